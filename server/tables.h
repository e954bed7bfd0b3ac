#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace dovetrace::server {

// One table the server answers from. Column positions are the positions of the input nodes and
// the order of the output elements; the names are the only column names that ever reach SQL.
struct Table {
  std::string_view name;            // "Contacts"
  std::string_view record_element;  // "Contact": one row, and the empty result's root
  std::span<const std::string_view> columns;
  std::size_t first_criterion;  // positions first_criterion..last_criterion are criteria
  std::size_t last_criterion;

  [[nodiscard]] bool is_criterion(std::size_t column) const {
    return column >= first_criterion && column <= last_criterion;
  }
  // Position of a column by its exact name, or columns.size() when there is none.
  [[nodiscard]] std::size_t find(std::string_view column) const;
};

// ContactID and MapPath are never criteria: a contact's id is not searchable.
[[nodiscard]] const Table& contacts_table();
// CompanyID is a criterion here; MapPath is not.
[[nodiscard]] const Table& companies_table();

}  // namespace dovetrace::server
