#pragma once

#include <string_view>

#include "platform/automation/object.h"

namespace dovetrace::settings {

// The maker's registry access class, as the smart tags and the add-in create it by class id and
// call it by dispatch id:
//   1 KeyExists(root, keyPath) -> Boolean
//   2 QueryValue(root, keyPath, valueName, default) -> the stored text, or `default` when the key or
//     the value does not exist (unlike the viewer's reader, which gives "").
// `root` is the 32-bit hive handle; an unknown root counts as a missing key. Arguments are taken
// by reference and left unchanged. A settings file that cannot be read raises its RegistryError.
class QuorvelRegistry : public automation::Object {
 public:
  static constexpr std::string_view kProgId = "Quorvel.Registry";
  static constexpr std::string_view kClassId = "{9A3E946D-F5BF-483F-BADC-39F0D04EA1A4}";
  static constexpr std::string_view kInterfaceId = "{7A5E0410-186B-43A8-AD4D-3697F78B3CB7}";

  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
  automation::Variant invoke(automation::DispId id, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
};

// Makes the settings classes creatable through the class registry.
void register_settings_classes();

}  // namespace dovetrace::settings
