/*
 * Turns a command-line argument or the application settings into a DatabaseLocation, which is
 * either an SQLite path or a PostgresTarget, and turns a location into a factory that opens a new
 * Database on each call. location_from_settings reads "Connection" first, and that value decides
 * between the file setting and the five PostgreSQL settings. database_from_settings reads the
 * settings inside its factory, so they are read again at every connect and not when the factory is
 * built.
 */
#include "server/connection.h"

#include <cstdlib>

#include "server/errors.h"
#include "server/sqlite_database.h"
#include "service/settings/settings.h"

namespace dovetrace::server {

namespace {

bool is_postgres_uri(std::string_view text) {
  return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

std::string setting(std::string_view key, std::string_view default_value) {
  return settings::GetSetting(settings::kApplication, kSettingsSection, key, default_value);
}

}  // namespace

DatabaseLocation location_from_argument(std::string_view db) {
  if (is_postgres_uri(db)) return PostgresTarget{.uri = std::string(db)};
  return std::filesystem::path(db);
}

std::filesystem::path default_database_file() {
  std::filesystem::path data;
  // A relative XDG_DATA_HOME is to be ignored, as the XDG rules say.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && std::filesystem::path(xdg).is_absolute())
    data = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    data = std::filesystem::path(home) / ".local" / "share";
  else
    data = ".";
  // With XDG_DATA_HOME unset and HOME=/home/u this gives
  // /home/u/.local/share/quorvel/kestrune/Rolvane.sqlite. With neither variable usable, the path
  // is relative to the working directory.
  return data / "quorvel" / "kestrune" / "Rolvane.sqlite";
}

DatabaseLocation location_from_settings() {
  const std::string connection = setting("Connection", "");
  // The default file path is computed even when "DatabaseFile" is set, because it is passed as
  // that setting's fallback.
  if (connection.empty()) return std::filesystem::path(setting("DatabaseFile", default_database_file().string()));
  if (!is_postgres_uri(connection))
    throw DatabaseFailure("the \"Connection\" setting must be empty (the SQLite file \"DatabaseFile\") or a "
                          "postgresql:// URI");
  // A default-constructed PostgresTarget supplies the built-in value that each unset setting falls
  // back to.
  const PostgresTarget defaults;
  return PostgresTarget{
      .uri = connection,
      .host = setting("DatabaseHost", defaults.host),
      .port = setting("DatabasePort", defaults.port),
      .database = setting("DatabaseName", defaults.database),
      .user = setting("DatabaseUser", defaults.user),
      .password = setting("DatabasePassword", defaults.password),
  };
}

std::string describe(const DatabaseLocation& location) {
  if (const auto* file = std::get_if<std::filesystem::path>(&location)) return file->string();
  return describe(std::get<PostgresTarget>(location));
}

DatabaseFactory database_factory(DatabaseLocation location) {
  return [location = std::move(location)]() -> std::unique_ptr<Database> {
    if (const auto* file = std::get_if<std::filesystem::path>(&location)) return open_sqlite(*file);
    return open_postgres(std::get<PostgresTarget>(location));
  };
}

DatabaseFactory database_from_settings() {
  return [] {
    DatabaseLocation location;
    // A DatabaseFailure from the "Connection" check passes through unchanged. Any other error from
    // reading the settings is rewrapped, so callers catch only DatabaseFailure.
    try {
      location = location_from_settings();
    } catch (const DatabaseFailure&) {
      throw;
    } catch (const std::exception& e) {
      throw DatabaseFailure(std::string("the Kestrune settings cannot be read: ") + e.what());
    }
    // Builds a one-shot factory and calls it at once, so the choice between SQLite and PostgreSQL
    // is made only in database_factory.
    return database_factory(std::move(location))();
  };
}

}  // namespace dovetrace::server
