#include "platform/registry/hive.h"

#include <algorithm>

#include "platform/registry/case_fold.h"
#include "platform/registry/error.h"

namespace dovetrace::registry {
namespace {

std::string join(const std::vector<std::string_view>& segments) {
  std::string out;
  for (auto s : segments) {
    if (!out.empty()) out += '\\';
    out += s;
  }
  return out;
}

std::string folded_path(std::string_view path) { return fold_case(join(split_key_path(path))); }

std::string_view last_segment(std::string_view path) {
  auto pos = path.rfind('\\');
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

// Every key whose folded path starts with `prefix` lies in one run of the sorted map.
template <class Map, class Fn>
void for_each_with_prefix(Map& keys, const std::string& prefix, Fn fn) {
  for (auto it = keys.lower_bound(prefix); it != keys.end() && it->first.starts_with(prefix); ++it) fn(*it);
}

}  // namespace

std::vector<std::string_view> split_key_path(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = std::min(path.find('\\', start), path.size());
    if (end > start) segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

const Hive::Key* Hive::find_key(std::string_view path) const {
  auto it = keys_.find(folded_path(path));
  return it == keys_.end() ? nullptr : &it->second;
}

const Hive::Value* Hive::find_value(std::string_view path, std::string_view name) const {
  const Key* key = find_key(path);
  if (!key) return nullptr;
  auto it = key->values.find(fold_case(name));
  return it == key->values.end() ? nullptr : &it->second;
}

bool Hive::key_exists(std::string_view path) const { return split_key_path(path).empty() || find_key(path); }

Hive::Key& Hive::create_key(std::string_view path) {
  auto segments = split_key_path(path);
  if (segments.empty()) throw RegistryError(errors::kInvalidName, "a key path is needed");
  for (auto s : segments)
    if (std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
      throw RegistryError(errors::kInvalidName, "a key name cannot hold control characters");

  // Each level keeps the spelling of whoever created it first.
  Key* key = nullptr;
  std::string display;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::vector<std::string_view> head(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    std::string spelled = display.empty() ? std::string(segments[i]) : display + '\\' + std::string(segments[i]);
    key = &keys_.try_emplace(fold_case(join(head)), Key{spelled, {}}).first->second;
    display = key->path;
  }
  return *key;
}

void Hive::set_value(std::string_view path, std::string_view name, std::string data) {
  Key& key = create_key(path);
  auto [it, inserted] = key.values.try_emplace(fold_case(name), Value{std::string(name), {}});
  it->second.data = std::move(data);
}

bool Hive::delete_value(std::string_view path, std::string_view name) {
  auto it = keys_.find(folded_path(path));
  return it != keys_.end() && it->second.values.erase(fold_case(name)) > 0;
}

bool Hive::delete_key(std::string_view path) {
  auto folded = folded_path(path);
  if (folded.empty()) throw RegistryError(errors::kInvalidName, "the root of a hive cannot be deleted");
  auto first = keys_.find(folded);
  if (first == keys_.end()) return false;
  std::vector<std::string> doomed{folded};
  for_each_with_prefix(keys_, folded + '\\', [&](const auto& entry) { doomed.push_back(entry.first); });
  for (const auto& k : doomed) keys_.erase(k);
  return true;
}

std::vector<std::string> Hive::subkey_names(std::string_view path) const {
  auto folded = folded_path(path);
  auto prefix = folded.empty() ? folded : folded + '\\';
  std::vector<std::string> names;
  for_each_with_prefix(keys_, prefix, [&](const auto& entry) {
    if (entry.first.find('\\', prefix.size()) == std::string::npos)
      names.emplace_back(last_segment(entry.second.path));
  });
  return names;
}

std::vector<std::string> Hive::value_names(std::string_view path) const {
  std::vector<std::string> names;
  if (const Key* key = find_key(path))
    for (const auto& [folded, value] : key->values) names.push_back(value.name);
  return names;
}

}  // namespace dovetrace::registry
