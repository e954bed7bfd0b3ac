/*
 * Builds a sample directory into an SQLite file once, then answers filtered searches over it
 * read-only. create_if_missing generates listings from a seed and writes them depth-first into one
 * table, where each row points at its parent; this happens in one transaction inside a side file
 * that is renamed into place. ListingStore opens that file read-only and checks that both tables
 * exist. find turns a ListingFilter into a WHERE clause with bound values and returns ids in id
 * order; load rebuilds an id into a listing with its subtree, and load_path into the chain from
 * its top ancestor down. SqliteDatabase wraps one connection and Statement one prepared statement,
 * and each turns a failing call into std::runtime_error.
 */
#include "directory/listing_store.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace dovetrace::directory {
namespace {

// Top-level listings have a NULL parent. The NOCASE indexes match the COLLATE NOCASE comparisons
// that find and has_city make.
constexpr const char* kSchema = R"sql(
CREATE TABLE sample_directory(seed INTEGER NOT NULL);
CREATE TABLE listing(
  id INTEGER PRIMARY KEY,
  parent INTEGER REFERENCES listing(id),
  first TEXT NOT NULL, last TEXT NOT NULL, business TEXT NOT NULL,
  num TEXT NOT NULL, street TEXT NOT NULL, city TEXT NOT NULL, state TEXT NOT NULL, zip TEXT NOT NULL,
  phone TEXT NOT NULL);
CREATE INDEX listing_last ON listing(last COLLATE NOCASE);
CREATE INDEX listing_parent ON listing(parent);
CREATE INDEX listing_city ON listing(city COLLATE NOCASE, state);
)sql";

// load stops descending and load_path stops climbing at this depth, so a cycle of parent links
// ends instead of recursing forever.
constexpr int kMaxDepth = 32;  // deeper than any listing the generator makes; guards a damaged file

// "a%b_" as a LIKE pattern that matches itself.
std::string like_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    // For example, "50%_off" becomes "50\%\_off". The result is only literal with the ESCAPE '\'
    // clause that find adds; callers append their own "%" wildcards.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The business name as rules::business_key compares it (ASCII case aside: LIKE ignores it).
constexpr std::string_view kBusinessKey =
    "replace(replace(replace(replace(replace(business, ' ', ''), '(', ''), ')', ''), '-', ''), '.', '')";
// The listing's number in E.164 form, as rules::phone_e164 reads the digits the sample keeps.
constexpr std::string_view kPhoneE164 =
    "(CASE WHEN length(phone) = 10 THEN '1' || phone WHEN length(phone) = 11 AND substr(phone, 1, 1) = '1' "
    "THEN phone END)";

}  // namespace

namespace detail {

// One connection and the statements it runs.
class SqliteDatabase {
 public:
  SqliteDatabase(const std::filesystem::path& file, int flags) {
    // A failed open can still hand back a handle, which carries the message and must be closed; a
    // null handle means SQLite could not allocate one.
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error(fmt::format("{}: {}", file.string(), message));
    }
    // Waits up to 5000 ms for another connection's lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
  }
  ~SqliteDatabase() { sqlite3_close(db_); }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  void exec(const char* sql) {
    char* error = nullptr;
    // Runs every statement in sql in turn. The error text SQLite allocates is freed before
    // throwing.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }

  class Statement {
   public:
    Statement(sqlite3* db, std::string_view sql) : db_(db) {
      // Only the first statement in sql is prepared; any text after it is ignored.
      if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away before
      // step.
      check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
      return *this;
    }
    Statement& bind(int index, std::int64_t value) {
      check(sqlite3_bind_int64(statement_, index, value));
      return *this;
    }
    Statement& bind_null(int index) {
      check(sqlite3_bind_null(statement_, index));
      return *this;
    }
    // True while there is a row.
    bool step() {
      const int result = sqlite3_step(statement_);
      if (result == SQLITE_ROW) return true;
      if (result == SQLITE_DONE) return false;
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
    // Clearing the bindings as well lets the same statement be reused with fresh values. insert
    // and the loader rebind it for every row.
    void reset() {
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
    [[nodiscard]] std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    [[nodiscard]] bool is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    [[nodiscard]] std::string text(int column) const {
      const auto* bytes = sqlite3_column_text(statement_, column);
      // A NULL column comes back as an empty string. The length comes from sqlite3_column_bytes,
      // so embedded NULs are kept.
      return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                   : std::string();
    }

   private:
    void check(int result) const {
      if (result != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
  };

  Statement prepare(std::string_view sql) { return Statement(db_, sql); }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace detail

namespace {

using detail::SqliteDatabase;
using Statement = SqliteDatabase::Statement;

// Writes in pre-order and assigns ids itself, so a parent's id is known before its children are
// written. For example, a business with two departments gets id 1, and the departments get ids 2
// and 3 with parent 1. The statement is reset after each row so the recursion can reuse it.
void insert(Statement& statement, const Listing& listing, std::optional<std::int64_t> parent, sqlite3_int64& next_id) {
  const std::int64_t id = next_id++;
  statement.bind(1, id);
  if (parent) statement.bind(2, *parent); else statement.bind_null(2);
  statement.bind(3, listing.first).bind(4, listing.last).bind(5, listing.business).bind(6, listing.number);
  statement.bind(7, listing.street).bind(8, listing.city).bind(9, listing.state).bind(10, listing.zip);
  statement.bind(11, listing.phone);
  statement.step();
  statement.reset();
  for (const Listing& child : listing.children) insert(statement, child, id, next_id);
}

// Reads columns 0 to 8 in the order of kSelectRow. Column 9 (parent) is read by load_path alone,
// and children, source and origin are left empty.
Listing row_listing(const Statement& row) {
  Listing listing;
  listing.first = row.text(0);
  listing.last = row.text(1);
  listing.business = row.text(2);
  listing.number = row.text(3);
  listing.street = row.text(4);
  listing.city = row.text(5);
  listing.state = row.text(6);
  listing.zip = row.text(7);
  listing.phone = row.text(8);
  return listing;
}

constexpr std::string_view kSelectRow =
    "SELECT first, last, business, num, street, city, state, zip, phone, parent FROM listing WHERE id = ?";

}  // namespace

void ListingStore::create_if_missing(const std::filesystem::path& file, std::uint32_t seed, SampleSize size) {
  namespace fs = std::filesystem;
  // An existing file is kept as it is, whatever it holds.
  if (fs::exists(file)) return;
  // Built beside the file and renamed into place, so a crash never leaves half a directory.
  const fs::path partial = file.string() + fmt::format(".partial-{}", ::getpid());
  fs::remove(partial);
  try {
    {
      SqliteDatabase db(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      // With journaling and syncing off, durability rests on the rename: the file only appears at
      // its final path after COMMIT.
      db.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN;");
      db.exec(kSchema);
      db.prepare("INSERT INTO sample_directory(seed) VALUES (?)").bind(1, std::int64_t{seed}).step();
      auto statement = db.prepare(
          "INSERT INTO listing(id, parent, first, last, business, num, street, city, state, zip, phone) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      sqlite3_int64 next_id = 1;
      for (const Listing& listing : sample_listings(seed, size)) insert(statement, listing, std::nullopt, next_id);
      // The inner block closes the database before the rename.
      db.exec("COMMIT;");
    }
    fs::rename(partial, file);
  } catch (...) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw;
  }
}

ListingStore::ListingStore(const std::filesystem::path& file)
    : db_(std::make_unique<SqliteDatabase>(file, SQLITE_OPEN_READONLY)) {
  // Each probe throws if its table is missing, and the error is rethrown with the file's name.
  try {
    (void)db_->prepare("SELECT seed FROM sample_directory").step();
    (void)db_->prepare("SELECT count(*) FROM listing").step();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(fmt::format("{} is not a sample directory ({})", file.string(), e.what()));
  }
}

ListingStore::~ListingStore() = default;

std::vector<std::int64_t> ListingStore::find(const ListingFilter& filter, std::size_t limit) const {
  // "1 = 1" lets every condition start with " AND". Each where() call appends a condition and its
  // value together, so placeholders and values stay in the same order for binding.
  std::string sql = "SELECT id FROM listing WHERE 1 = 1";
  std::vector<std::string> values;
  const auto where = [&](std::string_view condition, std::string value) {
    sql += condition;
    values.push_back(std::move(value));
  };
  if (filter.kind == ListingFilter::Kind::People) sql += " AND business = ''";
  if (filter.kind == ListingFilter::Kind::Businesses) sql += " AND business <> ''";
  if (filter.top_level_only) sql += " AND parent IS NULL";
  if (!filter.first_prefix.empty()) where(" AND first LIKE ? ESCAPE '\\'", like_literal(filter.first_prefix) + "%");
  if (!filter.first_equal.empty()) where(" AND first = ? COLLATE NOCASE", filter.first_equal);
  if (!filter.last_equal.empty()) where(" AND last = ? COLLATE NOCASE", filter.last_equal);
  if (!filter.last_prefix.empty()) where(" AND last LIKE ? ESCAPE '\\'", like_literal(filter.last_prefix) + "%");
  // Both sides are reduced the same way: the column by kBusinessKey, the text by
  // rules::business_key. The text is then wrapped in "%" so it matches anywhere in the name.
  if (!filter.business_contains.empty())
    where(fmt::format(" AND {} LIKE ? ESCAPE '\\'", kBusinessKey),
          "%" + like_literal(rules::business_key(filter.business_contains)) + "%");
  if (!filter.house_equal.empty()) where(" AND num = ?", filter.house_equal);
  if (!filter.street_prefix.empty()) where(" AND street LIKE ? ESCAPE '\\'", like_literal(filter.street_prefix) + "%");
  if (!filter.city_equal.empty()) where(" AND city = ? COLLATE NOCASE", filter.city_equal);
  // Spaces are stripped from the stored zip, and the wanted zip is normalised by rules::zip_key.
  if (!filter.zip_equal.empty()) where(" AND replace(zip, ' ', '') = ? COLLATE NOCASE", rules::zip_key(filter.zip_equal));
  if (!filter.state_equal.empty()) where(" AND state = ? COLLATE NOCASE", filter.state_equal);
  if (filter.phone) {
    // Each alternative is guarded by its own value being non-empty, so an empty suffix or e164
    // turns that half off. The suffix matches phones ending in it. kPhoneE164 turns "5551234567"
    // into "15551234567", and gives NULL for other lengths, which never compares equal.
    sql += fmt::format(" AND ((? <> '' AND phone LIKE ? ESCAPE '\\') OR (? <> '' AND {} = ?))", kPhoneE164);
    values.push_back(filter.phone->suffix);
    values.push_back("%" + like_literal(filter.phone->suffix));
    values.push_back(filter.phone->e164);
    values.push_back(filter.phone->e164);
  }
  sql += " ORDER BY id LIMIT ?";

  auto statement = db_->prepare(sql);
  int index = 1;
  for (const auto& value : values) statement.bind(index++, value);
  // The limit is bound last, after all filter values, and clamped because bind takes a signed
  // 64-bit integer.
  statement.bind(index, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
  std::vector<std::int64_t> ids;
  while (statement.step()) ids.push_back(statement.integer(0));
  return ids;
}

bool ListingStore::has_city(const std::string& city, const std::string& state) const {
  // An empty state matches any state. The state is bound twice because ?2 and ?3 are separate
  // parameters.
  auto statement = db_->prepare(
      "SELECT 1 FROM listing WHERE city = ? COLLATE NOCASE AND (? = '' OR state = ? COLLATE NOCASE) LIMIT 1");
  statement.bind(1, city).bind(2, state).bind(3, state);
  return statement.step();
}

// Both statements are prepared once and shared by the whole recursion. Depth starts at 1, so a
// listing at kMaxDepth is returned without children, and a missing id throws.
Listing ListingStore::load(std::int64_t id) const {
  auto row = db_->prepare(kSelectRow);
  auto children = db_->prepare("SELECT id FROM listing WHERE parent = ? ORDER BY id");
  struct Loader {
    Statement& row;
    Statement& children;
    Listing operator()(std::int64_t listing_id, int depth) {
      row.bind(1, listing_id);
      if (!row.step()) throw std::runtime_error(fmt::format("no listing {}", listing_id));
      Listing listing = row_listing(row);
      row.reset();
      if (depth >= kMaxDepth) return listing;
      children.bind(1, listing_id);
      std::vector<std::int64_t> child_ids;
      while (children.step()) child_ids.push_back(children.integer(0));
      children.reset();
      for (std::int64_t child : child_ids) listing.children.push_back((*this)(child, depth + 1));
      return listing;
    }
  };
  return Loader{row, children}(id, 1);
}

// Returns the top-level ancestor holding only the path down to id, with id's whole subtree at the
// bottom. For example, branch 7 under department 3 under business 1 gives path [7, 3, 1], which
// nests into 1{3{7{...}}}. A parent row that is not found stops the climb early.
Listing ListingStore::load_path(std::int64_t id) const {
  auto row = db_->prepare(kSelectRow);
  std::vector<Listing> path{load(id)};
  // The row for id is read again only to get its parent column.
  row.bind(1, id);
  std::optional<std::int64_t> parent = row.step() && !row.is_null(9) ? std::optional(row.integer(9)) : std::nullopt;
  row.reset();
  while (parent && path.size() < kMaxDepth) {
    row.bind(1, *parent);
    if (!row.step()) break;
    path.push_back(row_listing(row));
    parent = row.is_null(9) ? std::nullopt : std::optional(row.integer(9));
    row.reset();
  }
  Listing chain = std::move(path.front());
  for (std::size_t i = 1; i < path.size(); ++i) {
    path[i].children.push_back(std::move(chain));
    chain = std::move(path[i]);
  }
  return chain;
}

std::int64_t ListingStore::count() const {
  auto statement = db_->prepare("SELECT count(*) FROM listing");
  statement.step();
  return statement.integer(0);
}

}  // namespace dovetrace::directory
