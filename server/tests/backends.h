#pragma once

// The two database back ends as the tests meet them: each test gets empty tables of its own.

#include <memory>
#include <string>

#include "platform/testing/temp_dir.h"
#include "server/connection.h"

namespace dovetrace::server::testing {

// The private test server's URI (scripts/with-postgres.sh sets it); empty when there is none.
[[nodiscard]] std::string postgres_test_uri();
inline constexpr const char* kNoPostgres =
    "DOVETRACE_TEST_PG_URI is not set: run the tests through scripts/with-postgres.sh to include PostgreSQL";

// A fresh database with both tables empty: an SQLite file in `folder`, or the test PostgreSQL
// database with its tables dropped and made again.
[[nodiscard]] DatabaseLocation fresh_database(const std::string& backend, const dovetrace::testing::TempDir& folder);

}  // namespace dovetrace::server::testing
