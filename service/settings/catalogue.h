#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/root.h"

// Every registry value the system reads or writes, with the default its readers use. The command
// line lists them; components may look their defaults up here.
namespace dovetrace::settings {

// A setting of the store, application "Quorvel".
struct StoreSetting {
  std::string section;
  std::string key;
  // nullopt when the reader supplies its own default (described in `description`).
  std::optional<std::string> default_value;
  std::string description;
  // A password: never shown unless the user asks for it.
  bool secret = false;
};

// Any other registry value.
struct RegistryValue {
  registry::Root root;
  std::string key_path;
  std::string value_name;  // "" for the key's default value
  std::optional<std::string> default_value;
  std::string description;
};

// Built on each call: "CommonPath" follows XDG_DATA_HOME and HOME as they are now.
[[nodiscard]] std::vector<StoreSetting> store_settings();
[[nodiscard]] std::vector<RegistryValue> registry_values();

// Lookups without letter case; nullopt when the value is not catalogued.
[[nodiscard]] std::optional<StoreSetting> find_store_setting(std::string_view section, std::string_view key);
[[nodiscard]] std::optional<RegistryValue> find_registry_value(registry::Root root, std::string_view key_path,
                                                               std::string_view value_name);

// Key paths compare segment by segment without letter case, so "A\B" and "a\\b\" name one key.
[[nodiscard]] bool same_key_path(std::string_view a, std::string_view b);
// Whether `path` is `ancestor` or a key below it ("" is above every key).
[[nodiscard]] bool key_path_within(std::string_view path, std::string_view ancestor);

// The company dictionary's folder when "CommonPath" is not set: $XDG_DATA_HOME/quorvel/common,
// ~/.local/share/quorvel/common when the variable is unset.
[[nodiscard]] std::string default_common_path();
// $XDG_DATA_HOME/contacts (~/.local/share/contacts when the variable is unset): the address book's
// folder when "AddressBookDir" is not set.
[[nodiscard]] std::string default_address_book_dir();

// Defaults of services outside the system point at a web server on this machine until set.
inline constexpr std::string_view kLocalWebServer = "http://localhost";

// The version these programs were built as ("0.1.0").
[[nodiscard]] std::string_view build_version();
// The project's download page, as the build was configured (DOVETRACE_DOWNLOAD_PAGE); "" when none.
[[nodiscard]] std::string_view download_page();

}  // namespace dovetrace::settings
