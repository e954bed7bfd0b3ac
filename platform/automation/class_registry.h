#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/object.h"

namespace dovetrace::automation {

struct ClassInfo {
  std::string prog_id;  // "Tagwell.SmartTagAction"
  std::string class_id; // "{…}"; may be empty when the class has none
  std::function<ObjectPtr()> factory;
};

// Creates objects by ProgID or class id. The deliverables fill it when they are loaded;
// asking for anything else fails with "Class not registered".
class ClassRegistry {
 public:
  static ClassRegistry& instance();

  // Registering a ProgID or class id again replaces the earlier entry.
  void add(ClassInfo info);
  void remove(std::string_view prog_id_or_class_id);
  [[nodiscard]] bool contains(std::string_view prog_id_or_class_id) const;

  // Accepts a ProgID or a class id with or without braces; letter case is ignored.
  [[nodiscard]] ObjectPtr create(std::string_view prog_id_or_class_id) const;

 private:
  [[nodiscard]] const ClassInfo* find(std::string_view name) const;

  mutable std::mutex mutex_;
  std::vector<ClassInfo> classes_;
};

}  // namespace dovetrace::automation
