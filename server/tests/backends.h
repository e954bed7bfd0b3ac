#pragma once

// The two database back ends as the tests meet them: each test gets empty tables of its own.

#include <string>

#include "platform/testing/temp_dir.h"
#include "server/connection.h"

namespace dovetrace::server::testing {

// The private test server's URI (scripts/with-postgres.sh sets it); empty when there is none.
[[nodiscard]] std::string postgres_test_uri();
inline constexpr const char* kNoPostgres =
    "DOVETRACE_TEST_PG_URI is not set: run the tests through scripts/with-postgres.sh to include PostgreSQL";

// A database with both tables empty, for one test: "sqlite" is a file in a temporary folder;
// "postgresql" is a schema of its own in the test server's database (tests may run in parallel),
// dropped with everything in it at the end.
class TestDatabase {
 public:
  explicit TestDatabase(const std::string& backend);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  [[nodiscard]] const DatabaseLocation& location() const { return location_; }
  // The same database as kestrune's --db takes it.
  [[nodiscard]] std::string argument() const;

 private:
  dovetrace::testing::TempDir folder_;
  std::string schema_;
  std::string uri_;
  DatabaseLocation location_;
};

}  // namespace dovetrace::server::testing
