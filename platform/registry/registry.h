#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/error.h"
#include "platform/registry/hive.h"
#include "platform/registry/root.h"

// The registry model: two hives of keys holding named string values, kept in one text file per
// hive (see hive_text.h for the format and hive_store.h for where the files live). Key paths are
// separated by backslashes; key paths and value names compare without letter case; the value
// name "" is the key's default value. Every call may throw RegistryError (a hive file that cannot
// be read or parsed, a save that fails).
namespace dovetrace::registry {

// The file that holds the hive, as the environment says now.
[[nodiscard]] std::filesystem::path hive_file(Root root);

[[nodiscard]] bool key_exists(Root root, std::string_view key_path);

// The value as text: one terminating zero, if the data ends with one, is dropped.
[[nodiscard]] std::optional<std::string> get_value(Root root, std::string_view key_path, std::string_view value_name);
// The value's data byte for byte.
[[nodiscard]] std::optional<std::string> get_raw_value(Root root, std::string_view key_path,
                                                       std::string_view value_name);

// Stores `data` exactly as given (a caller may include a terminating zero), creating the key and
// the keys above it as needed.
void set_value(Root root, std::string_view key_path, std::string_view value_name, std::string_view data);

// Return whether there was something to delete. Deleting a key deletes its subkeys too.
bool delete_value(Root root, std::string_view key_path, std::string_view value_name);
bool delete_key(Root root, std::string_view key_path);

// Names spelled as first created; empty when the key does not exist. "" lists the top-level keys.
[[nodiscard]] std::vector<std::string> subkey_names(Root root, std::string_view key_path);
[[nodiscard]] std::vector<std::string> value_names(Root root, std::string_view key_path);

// The whole hive as it is now (to list or walk it); it stays as it was when read.
[[nodiscard]] std::shared_ptr<const Hive> read_hive(Root root);

}  // namespace dovetrace::registry
