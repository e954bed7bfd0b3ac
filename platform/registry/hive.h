#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dovetrace::registry {

// The deepest key path a hive holds, counted in segments from the hive's root (the registry this
// models draws the line at the same depth). Deeper paths are refused when a key is created and
// when a hive file is read, so no settings file can make every later read slow.
inline constexpr std::size_t kMaxKeyDepth = 512;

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

  // A key holds its own name only, never its whole path: a deep key then costs memory in
  // proportion to its path, not to the path's square.
  struct Key {
    Key() = default;
    explicit Key(std::string spelled) : name(std::move(spelled)) {}
    Key(const Key& other);
    Key& operator=(const Key& other);
    Key(Key&&) noexcept = default;
    Key& operator=(Key&&) noexcept = default;
    ~Key() = default;

    [[nodiscard]] const Value* find_value(std::string_view value_name) const;
    void set_value(std::string_view value_name, std::string data);
    bool operator==(const Key& other) const;

    std::string name;                                     // as first spelled; "" for the hive's root
    std::map<std::string, Value> values;                  // by folded name
    std::map<std::string, std::unique_ptr<Key>> subkeys;  // by folded name
  };

  // Empty segments ("a\\b", a leading or closing backslash) are ignored; "" is the hive's root,
  // which always exists and holds no values.
  [[nodiscard]] const Key* find_key(std::string_view path) const;
  [[nodiscard]] const Value* find_value(std::string_view path, std::string_view name) const;
  [[nodiscard]] bool key_exists(std::string_view path) const;

  // Creates the key and every missing key above it. Throws RegistryError for the root, for a
  // name with control characters and for a path deeper than kMaxKeyDepth.
  Key& create_key(std::string_view path);
  void set_value(std::string_view path, std::string_view name, std::string data);
  // Both return whether something was there to delete; deleting a key takes its subkeys along.
  bool delete_value(std::string_view path, std::string_view name);
  bool delete_key(std::string_view path);

  [[nodiscard]] std::vector<std::string> subkey_names(std::string_view path) const;
  [[nodiscard]] std::vector<std::string> value_names(std::string_view path) const;

  // Calls `visit` for the key at `path` and every key below it, a key before its subkeys and
  // sibling keys in folded-name order, with the key's path relative to `path` as first spelled
  // ("" for the key at `path` itself; the hive's root is not visited). Nothing when there is no
  // such key.
  void for_each_key(std::string_view path,
                    const std::function<void(std::string_view relative_path, const Key& key)>& visit) const;

  bool operator==(const Hive&) const = default;

 private:
  Key root_;
};

// The segments of a key path, empty ones dropped.
[[nodiscard]] std::vector<std::string_view> split_key_path(std::string_view path);

}  // namespace dovetrace::registry
