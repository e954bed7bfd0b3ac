#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/tables.h"

namespace dovetrace::server {

// Equality on one column, given by its position in the table.
struct Criterion {
  std::size_t column;
  std::string value;
};

// Receives one result row: every column of the table in table order, Null read as "".
using RowSink = std::function<void(std::span<const std::string_view> row)>;

// Hands out the rows of an import one at a time; false when there are no more. A value without
// text is stored as Null.
using RowSource = std::function<bool(std::vector<std::optional<std::string>>& row)>;

// The server's whole need of a database. Values always travel as bound parameters; statement text
// is made only from the fixed column names of `Table`. Every failure throws DatabaseFailure.
class Database {
 public:
  virtual ~Database() = default;

  // Every row whose columns equal all the criteria (none: every row), in the database's order;
  // with a limit, at most that many.
  virtual void select(const Table& table, std::span<const Criterion> criteria, std::optional<std::size_t> limit,
                      const RowSink& sink) = 0;

  // Appends rows with the given columns in one transaction: all of them or, on failure, none.
  virtual void insert(const Table& table, std::span<const std::size_t> columns, const RowSource& rows) = 0;

  // Creates the tables, and an index on every criterion column, where they are missing.
  virtual void create_tables() = 0;
};

// Creates a database connection for a worker; every worker gets its own.
using DatabaseFactory = std::function<std::unique_ptr<Database>()>;

}  // namespace dovetrace::server
