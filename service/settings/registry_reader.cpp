/*
 * Reads one string from either hive for the viewer. Every missing case becomes an empty string.
 * Every thrown error becomes a message box followed by an empty string, so callers never see an
 * exception from this reader.
 */
#include "service/settings/registry_reader.h"

#include <fmt/format.h>

#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

namespace dovetrace::settings {
namespace {

std::string empty_after_message(std::int32_t number, std::string_view description) {
  ui::current().message_box(fmt::format("Error in module: CRegistry::QuorvelGetSetting\r\nError Number: {}\r\n"
                                        "Error Description: {}",
                                        number, description),
                            kRegistryReaderTitle, ui::Icon::Exclamation, ui::Buttons::Ok);
  return {};
}

}  // namespace

std::string QuorvelGetSetting(std::int32_t root, std::string_view key_path, std::string_view value_name,
                              std::string_view /*default_value*/) {
  try {
    auto hive = registry::root_from_handle(root);
    if (!hive || !registry::key_exists(*hive, key_path)) return {};
    // Reading drops the terminating zero when the data has one and keeps all of it otherwise.
    return registry::get_value(*hive, key_path, value_name).value_or("");
  } catch (const automation::AutomationError& e) {
    // An AutomationError carries its own number. Any other exception is reported with the generic
    // failure code and its what() text.
    return empty_after_message(e.number(), e.description());
  } catch (const std::exception& e) {
    return empty_after_message(automation::errors::kFail, e.what());
  }
}

}  // namespace dovetrace::settings
