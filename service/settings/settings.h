#pragma once

#include <optional>
#include <string>
#include <string_view>

// The per-user settings store: named strings addressed by application, section and key, kept in
// the current user's hive under "Software\VB and VBA Program Settings\<application>\<section>".
// A section may hold a backslash (a subkey). Sections and keys compare without letter case.
namespace dovetrace::settings {

// The application every component of the system keeps its settings under.
inline constexpr std::string_view kApplication = "Quorvel";
// The key of HKEY_CURRENT_USER that holds every application's settings.
inline constexpr std::string_view kSettingsKey = "Software\\VB and VBA Program Settings";

// "Software\VB and VBA Program Settings\<app>\<section>".
[[nodiscard]] std::string settings_key_path(std::string_view app, std::string_view section);

// The same key path in HKEY_LOCAL_MACHINE holds machine-wide defaults (an administrator's or a
// package's, in /etc/quorvel): a value the user has not set is read there before `default_value`
// applies. A value the user set, even an empty one, always wins.
//
// A missing value gives `default_value`. Empty names throw AutomationError (invalid argument); a
// settings file that cannot be read throws RegistryError.
[[nodiscard]] std::string GetSetting(std::string_view app, std::string_view section, std::string_view key,
                                     std::string_view default_value = "");
void SaveSetting(std::string_view app, std::string_view section, std::string_view key, std::string_view value);

// Deletes one setting, or with no key the whole section with its subsections. Returns whether
// there was something to delete.
bool DeleteSetting(std::string_view app, std::string_view section, std::optional<std::string_view> key = std::nullopt);

}  // namespace dovetrace::settings
