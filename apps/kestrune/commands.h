#pragma once

#include <optional>
#include <string>

#include "server/connection.h"

// The kestrune program's commands; main.cpp reads the command line and calls one of them.
namespace dovetrace::kestrune {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;    // a file that cannot be read, an address that cannot be used
inline constexpr int kExitBadInput = 2;   // usage, criteria that are not XML or too few, a malformed CSV
inline constexpr int kExitDatabase = 3;   // the database failed

struct Options {
  std::optional<std::string> db;  // --db: an SQLite file or a postgresql:// URI; else the settings
  std::string listen = "127.0.0.1:8080";
  unsigned workers = 4;
};

// --db when given, else the settings. Throws DatabaseFailure when the settings are unusable.
[[nodiscard]] server::DatabaseLocation database_location(const Options& options);

// Prints the answer document to stdout. `file` "-" or empty: stdin.
int query(const Options& options, const std::string& kind, const std::string& file);
// Imports a CSV file into the table, with progress on stderr.
int load(const Options& options, const std::string& kind, const std::string& file);
// Serves until SIGTERM or SIGINT; prints "listening on http://ADDRESS:PORT" on stdout once ready.
int serve(const Options& options);

}  // namespace dovetrace::kestrune
