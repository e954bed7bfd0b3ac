#include "server/tests/backends.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace dovetrace::server::testing {

namespace {

// The product never creates or drops schemas, so the tests speak to the server directly.
void run(const std::string& uri, const std::string& statement) {
  PGconn* conn = PQconnectdb(uri.c_str());
  std::string error = PQstatus(conn) == CONNECTION_OK ? "" : PQerrorMessage(conn);
  if (error.empty()) {
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    PGresult* result = PQexec(conn, statement.c_str());
    if (PQresultStatus(result) != PGRES_COMMAND_OK) error = PQresultErrorMessage(result);
    PQclear(result);
  }
  PQfinish(conn);
  if (!error.empty()) throw std::runtime_error("test database: " + error);
}

}  // namespace

std::string postgres_test_uri() {
  const char* uri = std::getenv("DOVETRACE_TEST_PG_URI");
  return uri ? uri : "";
}

TestDatabase::TestDatabase(const std::string& backend) {
  if (backend == "sqlite") {
    location_ = folder_.path() / "Rolvane.sqlite";
    return;
  }
  static std::atomic<int> counter{0};
  const std::string base = postgres_test_uri();
  schema_ = fmt::format("test_{}_{}", getpid(), counter++);
  run(base, fmt::format("CREATE SCHEMA \"{}\"", schema_));
  // Every connection to the URI works inside the schema.
  uri_ = fmt::format("{}{}options=-csearch_path%3D{}", base, base.find('?') == std::string::npos ? '?' : '&', schema_);
  location_ = location_from_argument(uri_);
  database_factory(location_)()->create_tables();
}

TestDatabase::~TestDatabase() {
  if (schema_.empty()) return;
  try {
    run(postgres_test_uri(), fmt::format("DROP SCHEMA \"{}\" CASCADE", schema_));
  } catch (const std::exception&) {
    // The whole cluster goes when the test run ends.
  }
}

std::string TestDatabase::argument() const {
  return uri_.empty() ? std::get<std::filesystem::path>(location_).string() : uri_;
}

}  // namespace dovetrace::server::testing
