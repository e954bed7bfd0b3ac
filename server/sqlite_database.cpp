#include "server/sqlite_database.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <map>
#include <vector>

#include "server/errors.h"
#include "server/sql_text.h"

namespace dovetrace::server {

namespace {

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Leaves a statement ready for its next use however the use ended.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* statement_;
};

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code ec;
    if (file_.has_parent_path() && !std::filesystem::exists(file_.parent_path(), ec))
      std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) fail(fmt::format("cannot create the folder {}: {}", file_.parent_path().string(), ec.message()));

    int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      fail(message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
    try {
      // WAL lets the service's workers read while an import writes; a file on a read-only
      // medium stays in its own mode, which is fine for reading.
      sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
      for (const Table* table : {&contacts_table(), &companies_table()})
        if (!has_table(*table)) create(*table);
    } catch (...) {
      sqlite3_close(db_);
      throw;
    }
  }

  ~SqliteDatabase() override {
    statements_.clear();
    sqlite3_close(db_);
  }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  void select(const Table& table, std::span<const Criterion> criteria, std::optional<std::size_t> limit,
              const RowSink& sink) override {
    sqlite3_stmt* statement = select_statement(table, criteria, limit);
    StatementUse use(statement);
    for (std::size_t i = 0; i < criteria.size(); ++i)
      check(sqlite3_bind_text(statement, static_cast<int>(i + 1), criteria[i].value.data(),
                              static_cast<int>(criteria[i].value.size()), SQLITE_STATIC));

    std::vector<std::string_view> row(table.columns.size());
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, static_cast<int>(i)));
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, static_cast<int>(i)));
        row[i] = text ? std::string_view(text, size) : std::string_view();
      }
      sink(row);
    }
    if (rc != SQLITE_DONE) check(rc);
  }

  void insert(const Table& table, std::span<const std::size_t> columns, const RowSource& rows) override {
    execute("BEGIN IMMEDIATE");
    try {
      // Filling an empty table: building each index once from the finished table is many times
      // faster than growing thirteen of them row by row. Inside the transaction, so a failed
      // import leaves the indexes as they were.
      const bool empty = is_empty(table);
      if (empty) drop_indexes(table);
      Statement statement = prepare(sql::insert_row(table, columns, sql::Placeholder::Question));
      std::vector<std::optional<std::string>> row;
      while (rows(row)) {
        StatementUse use(statement.get());
        row.resize(columns.size());  // missing values are Null
        for (std::size_t i = 0; i < columns.size(); ++i) {
          const auto& value = row[i];  // bound in place: it must live until the step
          check(value ? sqlite3_bind_text(statement.get(), static_cast<int>(i + 1), value->data(),
                                          static_cast<int>(value->size()), SQLITE_STATIC)
                      : sqlite3_bind_null(statement.get(), static_cast<int>(i + 1)));
        }
        int rc = sqlite3_step(statement.get());
        if (rc != SQLITE_DONE) check(rc);
      }
      if (empty) {
        for (const auto& text : sql::create_table(table)) execute(text);
        // Without figures the planner may pick State's index over LastName's for a query on both:
        // a sampled ANALYZE (a second or so for a million rows) gives it the figures.
        execute("PRAGMA analysis_limit = 1000");
        execute("ANALYZE " + sql::quoted(table.name));
      }
      execute("COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  void create_tables() override {
    for (const Table* table : {&contacts_table(), &companies_table()}) create(*table);
  }

 private:
  [[noreturn]] void fail(std::string_view message) const {
    throw DatabaseFailure(fmt::format("SQLite database {}: {}", file_.string(), message));
  }
  void check(int rc) const {
    if (rc != SQLITE_OK) fail(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
  }
  void execute(const std::string& text) const { check(sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr)); }

  Statement prepare(const std::string& text) const {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                             &statement, nullptr));
    return Statement(statement);
  }

  // A query is prepared once per table, set of criterion columns and limit, and then reused.
  sqlite3_stmt* select_statement(const Table& table, std::span<const Criterion> criteria,
                                 std::optional<std::size_t> limit) {
    StatementKey key{&table, {}, limit};
    for (const auto& criterion : criteria) key.columns.push_back(criterion.column);
    auto& slot = statements_[std::move(key)];
    if (!slot) slot = prepare(sql::select_rows(table, criteria, sql::Placeholder::Question, limit));
    return slot.get();
  }

  bool has_table(const Table& table) const {
    Statement statement = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    check(sqlite3_bind_text(statement.get(), 1, table.name.data(), static_cast<int>(table.name.size()),
                            SQLITE_STATIC));
    int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) check(rc);
    return rc == SQLITE_ROW;
  }

  bool is_empty(const Table& table) const {
    Statement statement = prepare(fmt::format("SELECT 1 FROM {} LIMIT 1", sql::quoted(table.name)));
    int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) check(rc);
    return rc == SQLITE_DONE;
  }

  void drop_indexes(const Table& table) const {
    for (const auto& name : sql::index_names(table)) execute("DROP INDEX IF EXISTS " + sql::quoted(name));
  }

  void create(const Table& table) const {
    execute("BEGIN IMMEDIATE");
    try {
      for (const auto& statement : sql::create_table(table)) execute(statement);
      execute("COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  struct StatementKey {
    const Table* table;
    std::vector<std::size_t> columns;
    std::optional<std::size_t> limit;
    auto operator<=>(const StatementKey&) const = default;
  };
  std::map<StatementKey, Statement> statements_;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::filesystem::path& file) {
  return std::make_unique<SqliteDatabase>(file);
}

}  // namespace dovetrace::server
