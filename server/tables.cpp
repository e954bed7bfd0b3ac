#include "server/tables.h"

#include <algorithm>
#include <array>

namespace dovetrace::server {

namespace {

constexpr std::array<std::string_view, 15> kContactColumns = {
    "ContactID", "FullName", "FirstName",  "LastName", "Title", "Company", "Street",  "City",
    "State",     "Country",  "PostalCode", "Phone",    "Fax",   "Email",   "MapPath",
};

constexpr std::array<std::string_view, 13> kCompanyColumns = {
    "CompanyID", "Company", "Division",   "Department", "Street", "City",    "State",
    "Country",   "PostalCode", "Phone", "Fax",        "Email",  "MapPath",
};

}  // namespace

std::size_t Table::find(std::string_view column) const {
  return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), column) - columns.begin());
}

const Table& contacts_table() {
  static const Table table{"Contacts", "Contact", kContactColumns, 1, 13};
  return table;
}

const Table& companies_table() {
  static const Table table{"Companies", "Company", kCompanyColumns, 0, 11};
  return table;
}

}  // namespace dovetrace::server
