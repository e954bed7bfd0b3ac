/*
 * Implements Database over an SQLite file. The constructor opens or creates the file, makes the
 * tables outside any transaction, and then opens a write transaction that every later call writes
 * into. commit() ends that transaction; otherwise the destructor rolls it back. Each write goes
 * through run(), which binds every value as a text parameter, steps the statement once and
 * finalizes it, and any failure becomes an AutomationError carrying SQLite's message.
 */
#include "platform/hosts/companion/sqlite_companion_database.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <initializer_list>

#include "platform/automation/error.h"

namespace dovetrace::hosts::companion {

namespace {

using automation::AutomationError;

constexpr const char* kSource = "Companion database";

// IF NOT EXISTS lets an existing file keep its tables and rows. "Group" is quoted because GROUP is
// an SQL keyword. The primary key on QueryDefs.Name is what makes a second create_query with the
// same name fail.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS "Group" (
  ContactID TEXT, FullName TEXT, Company TEXT, Bus1_FullWithoutCountry TEXT, BusPhone1 TEXT, BusFax1 TEXT,
  JobTitle TEXT, EMail1 TEXT, Department TEXT, Prefix TEXT, FirstName TEXT, LastName TEXT);
CREATE TABLE IF NOT EXISTS GroupTable (ContactID TEXT, GroupName TEXT, RecipientType TEXT);
CREATE TABLE IF NOT EXISTS GroupCustomFields (ContactID TEXT, GroupName TEXT, CustomFieldName TEXT, Value TEXT);
CREATE TABLE IF NOT EXISTS HistoricalContact (ContactID TEXT);
CREATE TABLE IF NOT EXISTS QueryDefs (Name TEXT PRIMARY KEY, SQL TEXT);
)sql";

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(const std::filesystem::path& file) {
    // With CREATE a missing file is made, but a missing folder is not. SQLite may hand back a
    // handle even when the open fails, so its message is read before the handle is closed; a null
    // handle means allocation failed.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw AutomationError(automation::errors::kFail, kSource,
                            fmt::format("Cannot open {}: {}", file.string(), message));
    }
    // Another connection's lock is waited on for up to 5000 ms before a statement gives up as
    // busy.
    sqlite3_busy_timeout(db_, 5000);
    try {
      // The tables are made on their own, so a fresh install keeps them whatever becomes of the run.
      exec(kSchema);
      // IMMEDIATE takes the write lock now, so a second writer fails at open rather than half-way
      // through a run.
      exec("BEGIN IMMEDIATE");
    } catch (...) {
      sqlite3_close(db_);  // the destructor does not run for an object that was never made
      throw;
    }
  }
  ~SqliteDatabase() override {
    // The result is ignored because a destructor must not throw. A commit that threw leaves
    // committed_ false, so its work is rolled back here.
    if (!committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Custom values go first, because their subquery finds the members in GroupTable; deleting the
  // memberships first would leave it nothing to match. Both statements match on the group name, so
  // a contact's rows in other groups stay.
  std::int64_t delete_group_members(const std::string& group) override {
    run("DELETE FROM GroupCustomFields WHERE GroupName = ?1 AND ContactID IN "
        "(SELECT ContactID FROM GroupTable WHERE GroupName = ?1)",
        {group});
    run("DELETE FROM GroupTable WHERE GroupName = ?1", {group});
    // sqlite3_changes counts only the last statement, the GroupTable delete, so this returns the
    // number of memberships removed.
    return sqlite3_changes(db_);
  }

  void add_group_row(const GroupRow& r) override {
    // The twelve parameters follow GroupRow's field order, bound in the order the initializer list
    // gives them.
    run("INSERT INTO \"Group\" (ContactID, FullName, Company, Bus1_FullWithoutCountry, BusPhone1, BusFax1, JobTitle, "
        "EMail1, Department, Prefix, FirstName, LastName) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
        {r.ContactID, r.FullName, r.Company, r.Bus1_FullWithoutCountry, r.BusPhone1, r.BusFax1, r.JobTitle, r.EMail1,
         r.Department, r.Prefix, r.FirstName, r.LastName});
  }

  void add_group_member(const std::string& contact_id, const std::string& group,
                        const std::string& recipient_type) override {
    run("INSERT INTO GroupTable (ContactID, GroupName, RecipientType) VALUES (?1, ?2, ?3)",
        {contact_id, group, recipient_type});
  }

  void set_custom_field(const std::string& contact_id, const std::string& group, const std::string& name,
                        const std::string& value) override {
    // Only the matching row with the lowest rowid is edited, so duplicate rows left by other
    // writers keep their values.
    run("UPDATE GroupCustomFields SET Value = ?4 WHERE rowid = (SELECT min(rowid) FROM GroupCustomFields "
        "WHERE ContactID = ?1 AND GroupName = ?2 AND CustomFieldName = ?3)",
        {contact_id, group, name, value});
    // No row changed means no row matched, so one is added. Setting "old" then "new" on the same
    // key leaves one row holding "new".
    if (sqlite3_changes(db_) == 0)
      run("INSERT INTO GroupCustomFields (ContactID, GroupName, CustomFieldName, Value) VALUES (?1, ?2, ?3, ?4)",
          {contact_id, group, name, value});
  }

  void create_query(const std::string& name, const std::string& sql) override {
    // A name already stored breaks the primary key, sqlite3_step does not return SQLITE_DONE, and
    // run throws. Only that statement is undone; the transaction stays usable.
    run("INSERT INTO QueryDefs (Name, SQL) VALUES (?1, ?2)", {name, sql});
  }

  void commit() override {
    exec("COMMIT");
    committed_ = true;
  }

 private:
  // Builds the message as the step's name followed by SQLite's latest error text on this
  // connection.
  [[noreturn]] void fail(std::string_view step) const {
    throw AutomationError(automation::errors::kFail, kSource, fmt::format("{}: {}", step, sqlite3_errmsg(db_)));
  }

  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("database");
  }

  // Values bind to ?1, ?2 ... in list order. SQLITE_TRANSIENT has SQLite copy the bytes, so
  // temporaries in the list are safe to pass.
  void run(const char* sql, std::initializer_list<std::string> values) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) fail("prepare");
    int index = 1;
    for (const auto& value : values)
      sqlite3_bind_text(statement, index++, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    // Each statement is stepped once. Anything other than SQLITE_DONE, including a returned row,
    // is treated as a failed write.
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) fail("write");
  }

  sqlite3* db_ = nullptr;
  bool committed_ = false;
};

}  // namespace

// The constructor throws on any failure, so callers receive only an open database inside its
// transaction.
std::unique_ptr<Database> open_sqlite_database(const std::filesystem::path& file) {
  return std::make_unique<SqliteDatabase>(file);
}

}  // namespace dovetrace::hosts::companion
