#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dovetrace::registry {

// One registry tree in memory. Keys are addressed by backslash-separated paths and values by name,
// both without letter case; names keep the spelling they were first created with. Value data is
// kept byte for byte, so text stored with or without a terminating zero stays as it was written.
class Hive {
 public:
  struct Value {
    std::string name;  // "" is the key's default value
    std::string data;
    bool operator==(const Value&) const = default;
  };
  struct Key {
    std::string path;                     // as first spelled, segments joined by one backslash
    std::map<std::string, Value> values;  // by folded name
    bool operator==(const Key&) const = default;
  };

  // Empty segments ("a\\b", a leading or closing backslash) are ignored; "" is the hive's root,
  // which always exists and holds no values.
  [[nodiscard]] const Key* find_key(std::string_view path) const;
  [[nodiscard]] const Value* find_value(std::string_view path, std::string_view name) const;
  [[nodiscard]] bool key_exists(std::string_view path) const;

  // Creates the key and every missing key above it. Throws RegistryError for the root or for a
  // name with control characters.
  Key& create_key(std::string_view path);
  void set_value(std::string_view path, std::string_view name, std::string data);
  // Both return whether something was there to delete; deleting a key takes its subkeys along.
  bool delete_value(std::string_view path, std::string_view name);
  bool delete_key(std::string_view path);

  [[nodiscard]] std::vector<std::string> subkey_names(std::string_view path) const;
  [[nodiscard]] std::vector<std::string> value_names(std::string_view path) const;

  // Every key in folded-path order: a key comes before its subkeys.
  [[nodiscard]] const std::map<std::string, Key>& keys() const { return keys_; }

  bool operator==(const Hive&) const = default;

 private:
  std::map<std::string, Key> keys_;  // by folded path
};

// The segments of a key path, empty ones dropped.
[[nodiscard]] std::vector<std::string_view> split_key_path(std::string_view path);

}  // namespace dovetrace::registry
