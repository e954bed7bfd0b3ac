#pragma once

#include <memory>
#include <string>

#include "server/database.h"

namespace dovetrace::server {

// Where a PostgreSQL database is: the separate parts, and optionally a connection URI
// ("postgresql://user:password@host:port/db") whose parts take precedence over them. A URI may
// leave parts out ("postgresql://db.example.org"); the fields fill them in.
struct PostgresTarget {
  std::string uri;
  std::string host = "localhost";
  std::string port = "5432";
  std::string database = "Rolvane";
  std::string user = "RolvaneWebUser";
  std::string password = "PortalAccess";
};

// Connects through libpq. The password is never part of a message: error texts are scrubbed of it.
// The connection belongs to one thread at a time.
[[nodiscard]] std::unique_ptr<Database> open_postgres(const PostgresTarget& target);

// "postgresql://user@host:port/database" for messages: never the password.
[[nodiscard]] std::string describe(const PostgresTarget& target);

}  // namespace dovetrace::server
