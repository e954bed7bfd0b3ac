#include "server/sql_text.h"

#include <fmt/format.h>

namespace dovetrace::server::sql {

namespace {

std::string placeholder(Placeholder style, std::size_t number) {
  return fmt::format("{}{}", style == Placeholder::Question ? '?' : '$', number);
}

std::string column_list(const Table& table) {
  std::string out;
  for (const auto& column : table.columns) {
    if (!out.empty()) out += ", ";
    out += quoted(column);
  }
  return out;
}

}  // namespace

std::string quoted(std::string_view name) { return fmt::format("\"{}\"", name); }

std::string select_rows(const Table& table, std::span<const Criterion> criteria, Placeholder style,
                        std::optional<std::size_t> limit) {
  std::string text = fmt::format("SELECT {} FROM {}", column_list(table), quoted(table.name));
  for (std::size_t i = 0; i < criteria.size(); ++i) {
    text += i == 0 ? " WHERE " : " AND ";
    text += fmt::format("{} = {}", quoted(table.columns[criteria[i].column]), placeholder(style, i + 1));
  }
  if (limit) text += fmt::format(" LIMIT {}", *limit);
  return text;
}

std::string insert_row(const Table& table, std::span<const std::size_t> columns, Placeholder style) {
  std::string names, values;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) {
      names += ", ";
      values += ", ";
    }
    names += quoted(table.columns[columns[i]]);
    values += placeholder(style, i + 1);
  }
  return fmt::format("INSERT INTO {} ({}) VALUES ({})", quoted(table.name), names, values);
}

std::vector<std::string> create_table(const Table& table) {
  std::string columns;
  for (const auto& column : table.columns) {
    if (!columns.empty()) columns += ", ";
    columns += quoted(column) + " TEXT";
  }
  std::vector<std::string> statements{
      fmt::format("CREATE TABLE IF NOT EXISTS {} ({})", quoted(table.name), columns)};
  const auto names = index_names(table);
  for (std::size_t i = table.first_criterion; i <= table.last_criterion; ++i)
    statements.push_back(fmt::format("CREATE INDEX IF NOT EXISTS {} ON {} ({})",
                                     quoted(names[i - table.first_criterion]), quoted(table.name),
                                     quoted(table.columns[i])));
  return statements;
}

std::vector<std::string> index_names(const Table& table) {
  std::vector<std::string> names;
  for (std::size_t i = table.first_criterion; i <= table.last_criterion; ++i)
    names.push_back(fmt::format("{}_{}", table.name, table.columns[i]));
  return names;
}

}  // namespace dovetrace::server::sql
