#pragma once

// Statement text shared by the database adapters. Only the fixed names of `Table` are written into
// it; every value is a numbered placeholder ("?1" for SQLite, "$1" for PostgreSQL).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/database.h"

namespace dovetrace::server::sql {

enum class Placeholder { Question, Dollar };

[[nodiscard]] std::string select_rows(const Table& table, std::span<const Criterion> criteria, Placeholder style,
                                      std::optional<std::size_t> limit = std::nullopt);
[[nodiscard]] std::string insert_row(const Table& table, std::span<const std::size_t> columns, Placeholder style);
// Creation statements, each "IF NOT EXISTS": the table, then one index per criterion column.
[[nodiscard]] std::vector<std::string> create_table(const Table& table);
// The names of the indexes that create_table makes.
[[nodiscard]] std::vector<std::string> index_names(const Table& table);
// `"Name"`: the quoted form keeps the names' letter case in PostgreSQL.
[[nodiscard]] std::string quoted(std::string_view name);

}  // namespace dovetrace::server::sql
