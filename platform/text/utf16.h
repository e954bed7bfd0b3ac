#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text/text_units.h"

// Hosts count text positions in UTF-16 code units; our strings are UTF-8. These convert between the two.
// Malformed UTF-8 counts one unit per stray byte, as a replacement character would.
namespace dovetrace::text {

// UTF-16 offset of the character that starts at byte_offset (byte_offset <= size; throws
// std::out_of_range otherwise). An offset inside a character counts that character as passed.
[[nodiscard]] std::size_t utf16_offset_of_byte(std::string_view utf8, std::size_t byte_offset);

// Byte offset of the UTF-16 offset (<= utf16_length; throws std::out_of_range otherwise). An offset
// that falls between the two halves of a surrogate pair gives the byte offset after that character.
[[nodiscard]] std::size_t byte_offset_of_utf16(std::string_view utf8, std::size_t utf16_offset);

}  // namespace dovetrace::text
