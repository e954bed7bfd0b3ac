#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dovetrace::settings {

// The viewer's reader of one string value of any key. `root` is the 32-bit handle
// (0x80000001 HKEY_CURRENT_USER, 0x80000002 HKEY_LOCAL_MACHINE). A missing key or value gives the
// empty string: `default_value` is ignored, as every caller passes "". An error is shown to the
// user in a message box (warning icon, OK) and also gives the empty string.
[[nodiscard]] std::string QuorvelGetSetting(std::int32_t root, std::string_view key_path, std::string_view value_name,
                                            std::string_view default_value = "");

// The title of that message box: the viewer's application title, which a message box without a
// title of its own shows.
inline constexpr std::string_view kRegistryReaderTitle = "Crestpane";

}  // namespace dovetrace::settings
