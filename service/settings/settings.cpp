/*
 * Implements the per-user settings store on the registry layer. Reads look in the current user's
 * hive, then in the machine hive, and only then fall back to the caller's default. Saves and
 * deletes touch only the current user's hive. Every entry point rejects an empty name with an
 * invalid-argument AutomationError before it reaches the registry.
 */
#include "service/settings/settings.h"

#include <fmt/format.h>

#include "platform/automation/error.h"
#include "platform/registry/registry.h"

namespace dovetrace::settings {
namespace {

using registry::Root;

void require(std::string_view what, std::string_view name) {
  if (name.empty())
    throw automation::AutomationError(automation::errors::kInvalidArgument, "settings",
                                      fmt::format("a setting needs a non-empty {}", what));
}

// Validates before building the path, so an empty application or section never yields a path with
// an empty segment.
std::string checked_path(std::string_view app, std::string_view section) {
  require("application", app);
  require("section", section);
  return settings_key_path(app, section);
}

}  // namespace

std::string settings_key_path(std::string_view app, std::string_view section) {
  return fmt::format("{}\\{}\\{}", kSettingsKey, app, section);
}

std::string GetSetting(std::string_view app, std::string_view section, std::string_view key,
                       std::string_view default_value) {
  require("application", app);
  require("section", section);
  require("key", key);
  // The recognizer reads a setting for every piece of text the user types: the key path is built
  // in a buffer this thread keeps, so a read from the cached hive allocates nothing.
  thread_local std::string path;
  // Builds the same text as settings_key_path, but in place; assign clears the path left by the
  // previous call.
  path.assign(kSettingsKey).append("\\").append(app).append("\\").append(section);
  if (auto value = registry::get_value(Root::CurrentUser, path, key)) return std::move(*value);
  // Reached only when the user holds no value. A stored empty string counts as a value and has
  // already returned above.
  if (auto value = registry::get_value(Root::LocalMachine, path, key)) return std::move(*value);
  return std::string(default_value);
}

void SaveSetting(std::string_view app, std::string_view section, std::string_view key, std::string_view value) {
  auto path = checked_path(app, section);
  require("key", key);
  registry::set_value(Root::CurrentUser, path, key, value);
}

bool DeleteSetting(std::string_view app, std::string_view section, std::optional<std::string_view> key) {
  auto path = checked_path(app, section);
  if (!key) return registry::delete_key(Root::CurrentUser, path);
  require("key", *key);
  return registry::delete_value(Root::CurrentUser, path, *key);
}

}  // namespace dovetrace::settings
