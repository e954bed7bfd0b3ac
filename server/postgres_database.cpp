#include "server/postgres_database.h"

#include <libpq-fe.h>

#include <fmt/format.h>

#include <vector>

#include "server/errors.h"
#include "server/sql_text.h"

namespace dovetrace::server {

namespace {

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

struct ConninfoDeleter {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

// The password as written in a URI's user part or in a "password=" parameter, before any decoding.
std::vector<std::string> written_passwords(std::string_view uri) {
  std::vector<std::string> found;
  if (auto scheme = uri.find("://"); scheme != std::string_view::npos) {
    auto rest = uri.substr(scheme + 3);
    auto end = rest.find_first_of("@/");
    if (end != std::string_view::npos && rest[end] == '@') {
      auto userinfo = rest.substr(0, end);
      if (auto colon = userinfo.find(':'); colon != std::string_view::npos)
        found.emplace_back(userinfo.substr(colon + 1));
    }
  }
  for (auto at = uri.find("password="); at != std::string_view::npos; at = uri.find("password=", at + 1)) {
    auto value = uri.substr(at + 9);
    found.emplace_back(value.substr(0, value.find_first_of("& ")));
  }
  return found;
}

using UriParts = std::vector<std::pair<std::string, std::string>>;

// The parts that the URI sets, as libpq reads them; nullopt when it cannot read the URI.
std::optional<UriParts> parsed_uri(const std::string& uri) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, ConninfoDeleter> options(PQconninfoParse(uri.c_str(), &error));
  PQfreemem(error);
  if (!options) return std::nullopt;
  UriParts parts;
  for (auto* option = options.get(); option->keyword; ++option)
    if (option->val) parts.emplace_back(option->keyword, option->val);
  return parts;
}

std::string part(const std::optional<UriParts>& parts, std::string_view key) {
  if (!parts) return {};
  for (const auto& [k, v] : *parts)
    if (k == key) return v;
  return {};
}

// Every text that would reveal the password.
std::vector<std::string> secrets_of(const PostgresTarget& target) {
  std::vector<std::string> secrets{target.password};
  if (!target.uri.empty()) {
    for (auto& written : written_passwords(target.uri)) secrets.push_back(std::move(written));
    secrets.push_back(part(parsed_uri(target.uri), "password"));
  }
  std::erase_if(secrets, [](const std::string& s) { return s.empty(); });
  return secrets;
}

std::string scrubbed(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets)
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// COPY's text format: backslash escapes, "\N" for Null.
void append_copy_value(std::string& line, const std::optional<std::string>& value) {
  if (!value) {
    line += "\\N";
    return;
  }
  for (char c : *value) {
    switch (c) {
      case '\\': line += "\\\\"; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      default: line += c;
    }
  }
}

class PostgresDatabase final : public Database {
 public:
  explicit PostgresDatabase(const PostgresTarget& target)
      : where_(describe(target)), secrets_(secrets_of(target)) {
    std::vector<const char*> keys, values;
    auto add = [&](const char* key, const std::string& value) {
      keys.push_back(key);
      values.push_back(value.c_str());
    };
    // libpq keeps the last value given for a key, and expands only the first "dbname" that holds a
    // URI: the parts go first so that the URI's own parts win over them.
    add("host", target.host);
    add("port", target.port);
    add("user", target.user);
    add("password", target.password);
    if (target.uri.empty()) {
      add("dbname", target.database);
    } else {
      add("dbname", target.uri);
      if (part(parsed_uri(target.uri), "dbname").empty()) add("dbname", target.database);
    }
    const std::string timeout = "10", encoding = "UTF8", application = "kestrune";
    add("connect_timeout", timeout);
    add("client_encoding", encoding);
    add("application_name", application);
    keys.push_back(nullptr);
    values.push_back(nullptr);

    conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn_) fail("out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string message = PQerrorMessage(conn_);
      PQfinish(conn_);
      conn_ = nullptr;
      fail(message);
    }
    // "already exists, skipping" and the like would otherwise go to stderr.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }

  ~PostgresDatabase() override { PQfinish(conn_); }
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  void select(const Table& table, std::span<const Criterion> criteria, std::optional<std::size_t> limit,
              const RowSink& sink) override {
    reconnect_if_lost();
    std::vector<const char*> values;
    for (const auto& criterion : criteria) values.push_back(criterion.value.c_str());
    const std::string text = sql::select_rows(table, criteria, sql::Placeholder::Dollar, limit);
    Result result(PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
    expect(result, PGRES_TUPLES_OK);

    const int rows = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    std::vector<std::string_view> row(table.columns.size());
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns && c < static_cast<int>(row.size()); ++c)
        row[static_cast<std::size_t>(c)] = std::string_view(PQgetvalue(result.get(), r, c),
                                                             static_cast<std::size_t>(PQgetlength(result.get(), r, c)));
      sink(row);
    }
  }

  // COPY keeps a large import to a handful of round trips.
  void insert(const Table& table, std::span<const std::size_t> columns, const RowSource& rows) override {
    reconnect_if_lost();
    run("BEGIN");
    try {
      // As in SQLite: an empty table gets its indexes built once, after the rows.
      const bool rebuild = is_empty(table) && try_drop_indexes(table);
      std::string names;
      for (auto column : columns) names += (names.empty() ? "" : ", ") + sql::quoted(table.columns[column]);
      Result start(PQexec(conn_, fmt::format("COPY {} ({}) FROM STDIN", sql::quoted(table.name), names).c_str()));
      expect(start, PGRES_COPY_IN);
      try {
        std::string buffer;
        std::vector<std::optional<std::string>> row;
        while (rows(row)) {
          row.resize(columns.size());  // missing values are Null
          for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) buffer += '\t';
            append_copy_value(buffer, row[i]);
          }
          buffer += '\n';
          if (buffer.size() >= 1 << 16) send(buffer);
        }
        send(buffer);
      } catch (...) {
        PQputCopyEnd(conn_, "import abandoned");
        drain();
        throw;
      }
      if (PQputCopyEnd(conn_, nullptr) != 1) fail(PQerrorMessage(conn_));
      Result end(PQgetResult(conn_));
      drain();
      expect(end, PGRES_COMMAND_OK);
      if (rebuild) {
        for (const auto& statement : sql::create_table(table)) run(statement);
        run("ANALYZE " + sql::quoted(table.name));  // the planner's figures for the new rows
      }
      run("COMMIT");
    } catch (...) {
      Result(PQexec(conn_, "ROLLBACK"));
      throw;
    }
  }

  void create_tables() override {
    reconnect_if_lost();
    for (const Table* table : {&contacts_table(), &companies_table()})
      for (const auto& statement : sql::create_table(*table)) run(statement);
  }

 private:
  [[noreturn]] void fail(std::string_view message) const {
    throw DatabaseFailure(scrubbed(fmt::format("PostgreSQL database {}: {}", where_, message), secrets_));
  }

  void expect(const Result& result, ExecStatusType status) const {
    if (!result) fail(PQerrorMessage(conn_));
    if (PQresultStatus(result.get()) != status) fail(PQresultErrorMessage(result.get()));
  }

  void run(const std::string& text) const {
    Result result(PQexec(conn_, text.c_str()));
    expect(result, PGRES_COMMAND_OK);
  }

  bool is_empty(const Table& table) const {
    Result result(PQexec(conn_, fmt::format("SELECT 1 FROM {} LIMIT 1", sql::quoted(table.name)).c_str()));
    expect(result, PGRES_TUPLES_OK);
    return PQntuples(result.get()) == 0;
  }

  // Only the owner may drop indexes; anyone else imports with the indexes in place.
  bool try_drop_indexes(const Table& table) const {
    run("SAVEPOINT drop_indexes");
    std::string statement;
    for (const auto& name : sql::index_names(table)) statement += "DROP INDEX IF EXISTS " + sql::quoted(name) + ";";
    Result result(PQexec(conn_, statement.c_str()));
    const bool dropped = result && PQresultStatus(result.get()) == PGRES_COMMAND_OK;
    run(dropped ? "RELEASE SAVEPOINT drop_indexes" : "ROLLBACK TO SAVEPOINT drop_indexes");
    return dropped;
  }

  void send(std::string& buffer) const {
    if (!buffer.empty() && PQputCopyData(conn_, buffer.data(), static_cast<int>(buffer.size())) != 1)
      fail(PQerrorMessage(conn_));
    buffer.clear();
  }

  void drain() const {
    while (Result(PQgetResult(conn_))) {
    }
  }

  // A server restart or a dropped connection costs one failed call, not the connection for good.
  void reconnect_if_lost() {
    if (PQstatus(conn_) == CONNECTION_OK) return;
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) fail(PQerrorMessage(conn_));
  }

  std::string where_;
  std::vector<std::string> secrets_;
  PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<Database> open_postgres(const PostgresTarget& target) {
  return std::make_unique<PostgresDatabase>(target);
}

std::string describe(const PostgresTarget& target) {
  std::optional<UriParts> parts;
  if (!target.uri.empty()) {
    parts = parsed_uri(target.uri);
    if (!parts) return "(a connection URI that cannot be read)";
  }
  auto pick = [&](std::string_view key, const std::string& fallback) {
    auto value = part(parts, key);
    return value.empty() ? fallback : value;
  };
  return fmt::format("postgresql://{}@{}:{}/{}", pick("user", target.user), pick("host", pick("hostaddr", target.host)),
                     pick("port", target.port), pick("dbname", target.database));
}

}  // namespace dovetrace::server
