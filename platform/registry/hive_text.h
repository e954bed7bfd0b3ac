#pragma once

#include <string>
#include <string_view>

#include "platform/registry/hive.h"

namespace dovetrace::registry {

// The hive file format, meant to be read and edited by people:
//
//   ; comment
//   [Software\VB and VBA Program Settings\Quorvel\Dovetrace]
//   "DisplayBy"="FNLN"
//   @="the key's default value"
//
// Names and values are quoted UTF-8. Escapes: \\ \" \r \n \t \0 and \xHH for any other control
// character and for bytes that are not UTF-8, so every stored byte string survives a round trip.

[[nodiscard]] std::string format_hive(const Hive& hive, std::string_view heading);

// Throws RegistryError naming `file_name` and the line of the first fault.
[[nodiscard]] Hive parse_hive(std::string_view text, const std::string& file_name);

// The quoted-string body used for names and values (without the quotes).
[[nodiscard]] std::string escape_text(std::string_view data);

}  // namespace dovetrace::registry
