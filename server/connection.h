#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "server/database.h"
#include "server/postgres_database.h"

namespace dovetrace::server {

// Where the server's data lives: an SQLite file or a PostgreSQL database.
using DatabaseLocation = std::variant<std::filesystem::path, PostgresTarget>;

// The settings, application "Quorvel", section "Kestrune".
inline constexpr std::string_view kSettingsSection = "Kestrune";

// A command line's `--db`: a "postgresql://" (or "postgres://") URI, or else an SQLite file path.
// A URI leaves nothing to the settings: what it leaves out takes the built-in defaults.
[[nodiscard]] DatabaseLocation location_from_argument(std::string_view db);

// "Connection" empty (the default): the SQLite file "DatabaseFile"; a "postgresql://" URI: that
// database, with "DatabaseHost", "DatabasePort", "DatabaseName", "DatabaseUser" and
// "DatabasePassword" filling in what the URI leaves out ("postgresql://" alone takes them all).
[[nodiscard]] DatabaseLocation location_from_settings();

// "DatabaseFile" when unset: $XDG_DATA_HOME/quorvel/kestrune/Rolvane.sqlite (~/.local/share when
// the variable is unset).
[[nodiscard]] std::filesystem::path default_database_file();

// For messages: the file path, or "postgresql://user@host:port/database"; never a password.
[[nodiscard]] std::string describe(const DatabaseLocation& location);

// Each call opens a new connection to the location.
[[nodiscard]] DatabaseFactory database_factory(DatabaseLocation location);

// Each call reads the settings, then opens a new connection; settings that cannot be read fail
// as the database would (DatabaseFailure).
[[nodiscard]] DatabaseFactory database_from_settings();

}  // namespace dovetrace::server
