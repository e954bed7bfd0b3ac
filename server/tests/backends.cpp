#include "server/tests/backends.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <stdexcept>

namespace dovetrace::server::testing {

std::string postgres_test_uri() {
  const char* uri = std::getenv("DOVETRACE_TEST_PG_URI");
  return uri ? uri : "";
}

DatabaseLocation fresh_database(const std::string& backend, const dovetrace::testing::TempDir& folder) {
  if (backend == "sqlite") return folder.path() / "Rolvane.sqlite";

  // The product never drops tables, so the reset speaks to the server directly.
  const std::string uri = postgres_test_uri();
  PGconn* conn = PQconnectdb(uri.c_str());
  std::string error = PQstatus(conn) == CONNECTION_OK ? "" : PQerrorMessage(conn);
  if (error.empty()) {
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    PGresult* result = PQexec(conn, "DROP TABLE IF EXISTS \"Contacts\", \"Companies\"");
    if (PQresultStatus(result) != PGRES_COMMAND_OK) error = PQresultErrorMessage(result);
    PQclear(result);
  }
  PQfinish(conn);
  if (!error.empty()) throw std::runtime_error("cannot reset the test database: " + error);

  DatabaseLocation location = location_from_argument(uri);
  database_factory(location)()->create_tables();
  return location;
}

}  // namespace dovetrace::server::testing
