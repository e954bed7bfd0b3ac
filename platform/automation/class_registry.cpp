/*
 * Keeps the process-wide list of creatable classes and looks them up by ProgID or class id. Every
 * name passes through normalize before it is compared, so letter case and surrounding braces do
 * not matter. add, remove, contains and create take the mutex; find does not, and is only called
 * with it held. create copies the factory under the lock and runs it after the lock is released.
 */
#include "platform/automation/class_registry.h"

#include <algorithm>

namespace dovetrace::automation {
namespace {

// Class ids compare without braces and letter case; ProgIDs without letter case.
std::string normalize(std::string_view name) {
  // "{ABC}" becomes "ABC". A name that starts with a brace but does not end with one is kept as it
  // is.
  if (name.size() >= 2 && name.front() == '{' && name.back() == '}') name = name.substr(1, name.size() - 2);
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

bool names(const ClassInfo& info, const std::string& key) {
  // An entry without a class id matches only by its ProgID, so an empty class id never matches.
  return normalize(info.prog_id) == key || (!info.class_id.empty() && normalize(info.class_id) == key);
}

}  // namespace

ClassRegistry& ClassRegistry::instance() {
  static ClassRegistry registry;
  return registry;
}

void ClassRegistry::add(ClassInfo info) {
  std::lock_guard lock(mutex_);
  // Every entry that shares either name with the new one is removed, so registering again replaces
  // the entry instead of adding a duplicate.
  std::erase_if(classes_, [&](const ClassInfo& c) {
    return names(c, normalize(info.prog_id)) || (!info.class_id.empty() && names(c, normalize(info.class_id)));
  });
  classes_.push_back(std::move(info));
}

void ClassRegistry::remove(std::string_view prog_id_or_class_id) {
  std::lock_guard lock(mutex_);
  auto key = normalize(prog_id_or_class_id);
  std::erase_if(classes_, [&](const ClassInfo& c) { return names(c, key); });
}

const ClassInfo* ClassRegistry::find(std::string_view name) const {
  auto key = normalize(name);
  auto it = std::find_if(classes_.begin(), classes_.end(), [&](const ClassInfo& c) { return names(c, key); });
  return it == classes_.end() ? nullptr : &*it;
}

bool ClassRegistry::contains(std::string_view prog_id_or_class_id) const {
  std::lock_guard lock(mutex_);
  return find(prog_id_or_class_id) != nullptr;
}

ObjectPtr ClassRegistry::create(std::string_view prog_id_or_class_id) const {
  std::function<ObjectPtr()> factory;
  {
    std::lock_guard lock(mutex_);
    // Only the factory is copied out. Running it outside the lock means a factory that calls back
    // into the registry does not block on the mutex.
    if (const auto* info = find(prog_id_or_class_id)) factory = info->factory;
  }
  if (!factory)
    throw AutomationError(errors::kClassNotRegistered, std::string(prog_id_or_class_id), "Class not registered");
  return factory();
}

}  // namespace dovetrace::automation
