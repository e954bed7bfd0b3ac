/*
 * Implements the automation class QuorvelRegistry by sending both invoke overloads through one
 * static dispatch table. The table maps the names and dispatch ids 1 and 2 to key_exists and
 * query_value. register_settings_classes must run before the class can be created by prog id or
 * class id, and each creation makes a new shared instance.
 */
#include "service/settings/registry_class.h"

#include "platform/automation/class_registry.h"
#include "platform/registry/registry.h"

namespace dovetrace::settings {
namespace {

using automation::Variant;

Variant key_exists(QuorvelRegistry&, std::span<Variant> args) {
  automation::expect_args(args, 2, "KeyExists");
  auto root = registry::root_from_handle(args[0].to_int32());
  // An unknown root handle gives false rather than an error.
  return Variant(root.has_value() && registry::key_exists(*root, args[1].to_string()));
}

Variant query_value(QuorvelRegistry&, std::span<Variant> args) {
  automation::expect_args(args, 4, "QueryValue");
  auto root = registry::root_from_handle(args[0].to_int32());
  std::optional<std::string> text;
  if (root) text = registry::get_value(*root, args[1].to_string(), args[2].to_string());
  // Returns the caller's fourth argument both for an unknown root and for a missing key or value.
  return Variant(text ? std::move(*text) : args[3].to_string());
}

const automation::DispatchTable<QuorvelRegistry>& table() {
  // Function-local static, so the table is built once, on first use.
  static const auto t = automation::DispatchTable<QuorvelRegistry>()
                            .method("KeyExists", key_exists, 1)
                            .method("QueryValue", query_value, 2);
  return t;
}

}  // namespace

Variant QuorvelRegistry::invoke(std::string_view member, automation::CallKind kind, std::span<Variant> args) {
  return table().invoke(*this, member, kind, args);
}

Variant QuorvelRegistry::invoke(automation::DispId id, automation::CallKind kind, std::span<Variant> args) {
  return table().invoke(*this, id, kind, args);
}

void register_settings_classes() {
  automation::ClassRegistry::instance().add(
      {std::string(QuorvelRegistry::kProgId), std::string(QuorvelRegistry::kClassId),
       [] { return std::make_shared<QuorvelRegistry>(); }});
}

}  // namespace dovetrace::settings
