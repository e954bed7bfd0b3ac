#include "platform/registry/registry.h"

#include "platform/registry/hive_store.h"

#include <array>

namespace dovetrace::registry {

std::optional<Root> root_from_handle(std::int64_t handle) {
  auto bits = static_cast<std::uint32_t>(handle);
  if (handle != static_cast<std::int32_t>(bits) && handle != static_cast<std::int64_t>(bits)) return std::nullopt;
  if (bits == static_cast<std::uint32_t>(Root::CurrentUser)) return Root::CurrentUser;
  if (bits == static_cast<std::uint32_t>(Root::LocalMachine)) return Root::LocalMachine;
  return std::nullopt;
}

std::string_view root_name(Root root) {
  return root == Root::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::filesystem::path hive_file(Root root) { return hive_path(root); }

bool key_exists(Root root, std::string_view key_path) { return HiveStore::instance().read(root)->key_exists(key_path); }

namespace {

// This thread's last look-up. The recognizer asks for the same value on every piece of text the
// user types; while the hive is the same object, the answer is too. Holding the hive keeps the
// value alive and its address from being reused by a later hive.
struct LastLookup {
  Root root = Root::CurrentUser;
  std::shared_ptr<const Hive> hive;
  std::string key_path, value_name;
  const Hive::Value* value = nullptr;
};

const Hive::Value* find_value(Root root, std::string_view key_path, std::string_view value_name) {
  // One per hive: a setting the user has not set is looked up in both, one after the other.
  thread_local std::array<LastLookup, 2> lasts;
  LastLookup& last = lasts[root == Root::CurrentUser ? 0 : 1];
  auto hive = HiveStore::instance().read(root);
  if (hive == last.hive && root == last.root && key_path == last.key_path && value_name == last.value_name)
    return last.value;
  last.value = hive->find_value(key_path, value_name);
  last.root = root;
  last.key_path.assign(key_path);
  last.value_name.assign(value_name);
  last.hive = std::move(hive);
  return last.value;
}

}  // namespace

std::optional<std::string> get_raw_value(Root root, std::string_view key_path, std::string_view value_name) {
  if (const auto* value = find_value(root, key_path, value_name)) return value->data;
  return std::nullopt;
}

std::optional<std::string> get_value(Root root, std::string_view key_path, std::string_view value_name) {
  auto text = get_raw_value(root, key_path, value_name);
  if (text && !text->empty() && text->back() == '\0') text->pop_back();
  return text;
}

void set_value(Root root, std::string_view key_path, std::string_view value_name, std::string_view data) {
  HiveStore::instance().modify(root, [&](Hive& hive) {
    const auto* old = hive.find_value(key_path, value_name);
    if (old && old->data == data) return false;  // nothing to save
    hive.set_value(key_path, value_name, std::string(data));
    return true;
  });
}

bool delete_value(Root root, std::string_view key_path, std::string_view value_name) {
  return HiveStore::instance().modify(root, [&](Hive& hive) { return hive.delete_value(key_path, value_name); });
}

bool delete_key(Root root, std::string_view key_path) {
  return HiveStore::instance().modify(root, [&](Hive& hive) { return hive.delete_key(key_path); });
}

std::vector<std::string> subkey_names(Root root, std::string_view key_path) {
  return HiveStore::instance().read(root)->subkey_names(key_path);
}

std::vector<std::string> value_names(Root root, std::string_view key_path) {
  return HiveStore::instance().read(root)->value_names(key_path);
}

std::shared_ptr<const Hive> read_hive(Root root) { return HiveStore::instance().read(root); }

}  // namespace dovetrace::registry
