/*
 * Turns a query's input node list into equality criteria, one per non-empty criterion column.
 * Phone and Fax values are normalized with MapChars before they are compared.
 */
#include "server/criteria.h"

#include <fmt/format.h>

#include "server/errors.h"

namespace dovetrace::server {

std::string MapChars(std::string_view source, std::string_view find, std::string_view replacement) {
  std::string out;
  out.reserve(source.size());
  // Works byte by byte, so a multi-byte UTF-8 character is matched one byte at a time. For
  // example, "(206)555" with find " ()" becomes "206555", because '(' and ')' are positions 1 and
  // 2, past the one-character replacement, and are dropped.
  for (char c : source) {
    auto k = find.find(c);
    if (k == std::string_view::npos)
      out += c;
    else if (k < replacement.size())
      out += replacement[k];
  }
  return out;
}

std::vector<Criterion> read_criteria(const Table& table, const xml::NodeList& input) {
  // The check counts every column and not only the criterion columns, and it keeps each
  // input.item(column) below in range.
  if (input.length() < table.columns.size())
    throw BadCriteria(fmt::format("{} criteria need {} input nodes, one per field from {} to {}; {} given",
                                  table.record_element, table.columns.size(), table.columns.front(),
                                  table.columns.back(), input.length()));
  // A table without Phone or Fax gets columns.size() from find, and no criterion column can equal
  // that.
  const std::size_t phone = table.find("Phone"), fax = table.find("Fax");
  std::vector<Criterion> criteria;
  for (std::size_t column = table.first_criterion; column <= table.last_criterion; ++column) {
    std::string value = input.item(column)->text();
    // Whitespace is not trimmed, so only truly empty text means no criterion.
    if (value.empty()) continue;
    if (column == phone || column == fax) value = MapChars(value, " ()", "-");
    criteria.push_back({column, std::move(value)});
  }
  return criteria;
}

}  // namespace dovetrace::server
