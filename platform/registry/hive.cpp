/*
 * Implements the case-insensitive key tree. Each lookup splits a backslash path, folds every
 * segment and descends through subkey maps keyed by the folded name, while each Key keeps its
 * first spelling for display. create_key checks the whole path before inserting anything, so a
 * refused path leaves the tree unchanged. Deleting erases the owning unique_ptr, which frees the
 * whole subtree. walk rebuilds relative paths from the stored spellings in one shared string.
 */
#include "platform/registry/hive.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/registry/case_fold.h"
#include "platform/registry/error.h"

namespace dovetrace::registry {
namespace {

// Calls `fn` with each non-empty segment of `path` until it returns false; returns whether every
// segment was seen.
template <class Fn>
bool for_each_segment(std::string_view path, Fn&& fn) {
  std::size_t start = 0;
  while (start < path.size()) {
    auto end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    // The end > start test skips empty segments, so "a\\\\b" and "\\a\\" yield only the non-empty
    // names.
    if (end > start && !fn(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// The folded form of one name in a buffer reused by every look-up of this thread: reads run on
// every piece of text the user types and need no allocation. Valid until the next call.
const std::string& folded(std::string_view name) {
  thread_local std::string buffer;
  buffer.assign(name);
  fold_case_in_place(buffer);
  return buffer;
}

template <class KeyType>
KeyType* find_in(KeyType& root, std::string_view path) {
  KeyType* key = &root;
  for_each_segment(path, [&](std::string_view segment) {
    // The folded buffer is used only inside this find, before the next segment overwrites it.
    auto it = key->subkeys.find(folded(segment));
    key = it == key->subkeys.end() ? nullptr : it->second.get();
    return key != nullptr;
  });
  return key;
}

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

void walk(const Hive::Key& key, std::string& path,
          const std::function<void(std::string_view, const Hive::Key&)>& visit) {
  for (const auto& [folded_name, subkey] : key.subkeys) {
    // The path is restored to this size after each subkey, so the next sibling's path starts from
    // the parent's.
    const auto size = path.size();
    if (size != 0) path += '\\';
    path += subkey->name;
    visit(path, *subkey);
    walk(*subkey, path, visit);
    path.resize(size);
  }
}

}  // namespace

std::vector<std::string_view> split_key_path(std::string_view path) {
  std::vector<std::string_view> segments;
  for_each_segment(path, [&](std::string_view segment) {
    segments.push_back(segment);
    return true;
  });
  return segments;
}

Hive::Key::Key(const Key& other) : name(other.name), values(other.values) {
  // Copies the subtree deeply, one new Key per subkey, since unique_ptr cannot be shared.
  for (const auto& [folded_name, subkey] : other.subkeys) subkeys.emplace(folded_name, std::make_unique<Key>(*subkey));
}

Hive::Key& Hive::Key::operator=(const Key& other) {
  // The copy is built first and then moved in, so a copy that throws leaves this key unchanged.
  if (this != &other) *this = Key(other);
  return *this;
}

bool Hive::Key::operator==(const Key& other) const {
  // Both maps are ordered by folded name, so pairwise comparison in order matches equal trees.
  return name == other.name && values == other.values &&
         std::equal(subkeys.begin(), subkeys.end(), other.subkeys.begin(), other.subkeys.end(),
                    [](const auto& a, const auto& b) { return a.first == b.first && *a.second == *b.second; });
}

const Hive::Value* Hive::Key::find_value(std::string_view value_name) const {
  auto it = values.find(folded(value_name));
  return it == values.end() ? nullptr : &it->second;
}

void Hive::Key::set_value(std::string_view value_name, std::string data) {
  // try_emplace keeps an existing entry's spelling; only the data is replaced.
  auto [it, inserted] = values.try_emplace(fold_case(value_name), Value{std::string(value_name), {}});
  it->second.data = std::move(data);
}

const Hive::Key* Hive::find_key(std::string_view path) const { return find_in(root_, path); }

const Hive::Value* Hive::find_value(std::string_view path, std::string_view name) const {
  const Key* key = find_key(path);
  return key ? key->find_value(name) : nullptr;
}

bool Hive::key_exists(std::string_view path) const { return find_key(path) != nullptr; }

Hive::Key& Hive::create_key(std::string_view path) {
  std::size_t depth = 0;
  for_each_segment(path, [&](std::string_view segment) {
    if (std::any_of(segment.begin(), segment.end(), is_control))
      throw RegistryError(errors::kInvalidName, "a key name cannot hold control characters");
    ++depth;
    return true;
  });
  // A path such as "" or "\\\\" has no segments and would name the root.
  if (depth == 0) throw RegistryError(errors::kInvalidName, "a key path is needed");
  // For example, a path of 513 segments is refused here, before any key is added.
  if (depth > kMaxKeyDepth)
    throw RegistryError(errors::kInvalidName,
                        fmt::format("a key path may have at most {} levels; this one has {}", kMaxKeyDepth, depth));

  // Each level keeps the spelling of whoever created it first.
  Key* key = &root_;
  for_each_segment(path, [&](std::string_view segment) {
    // emplace copies folded_name into the map before the next segment reuses the buffer.
    const std::string& folded_name = folded(segment);
    auto it = key->subkeys.find(folded_name);
    if (it == key->subkeys.end()) it = key->subkeys.emplace(folded_name, std::make_unique<Key>(std::string(segment))).first;
    key = it->second.get();
    return true;
  });
  return *key;
}

void Hive::set_value(std::string_view path, std::string_view name, std::string data) {
  create_key(path).set_value(name, std::move(data));
}

bool Hive::delete_value(std::string_view path, std::string_view name) {
  Key* key = find_in(root_, path);
  // The root is excluded because it holds no values.
  return key && key != &root_ && key->values.erase(fold_case(name)) > 0;
}

bool Hive::delete_key(std::string_view path) {
  auto segments = split_key_path(path);
  if (segments.empty()) throw RegistryError(errors::kInvalidName, "the root of a hive cannot be deleted");
  Key* parent = &root_;
  // Descends through every segment but the last: for "a\\b" it finds a, then erases b from it.
  for (std::size_t i = 0; parent && i + 1 < segments.size(); ++i) {
    auto it = parent->subkeys.find(fold_case(segments[i]));
    parent = it == parent->subkeys.end() ? nullptr : it->second.get();
  }
  return parent && parent->subkeys.erase(fold_case(segments.back())) > 0;
}

std::vector<std::string> Hive::subkey_names(std::string_view path) const {
  std::vector<std::string> names;
  if (const Key* key = find_key(path))
    for (const auto& [folded_name, subkey] : key->subkeys) names.push_back(subkey->name);
  return names;
}

std::vector<std::string> Hive::value_names(std::string_view path) const {
  std::vector<std::string> names;
  if (const Key* key = find_key(path))
    for (const auto& [folded_name, value] : key->values) names.push_back(value.name);
  return names;
}

void Hive::for_each_key(std::string_view path,
                        const std::function<void(std::string_view relative_path, const Key& key)>& visit) const {
  const Key* start = find_key(path);
  if (!start) return;
  std::string relative;
  // relative stays empty for the start key, so walk adds no leading backslash to its children.
  if (start != &root_) visit(relative, *start);
  walk(*start, relative, visit);
}

}  // namespace dovetrace::registry
