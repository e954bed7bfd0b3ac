/*
 * Converts between byte offsets in UTF-8 text and offsets in UTF-16 code units. It walks
 * characters from the start with step_at, which counts a four-byte sequence as two units (a
 * surrogate pair) and a malformed byte as one.
 */
#include "platform/regex/utf16.h"

#include <stdexcept>

namespace dovetrace::regex {
namespace {

struct Step {
  std::size_t bytes;
  std::size_t units;
};

// One character at utf8[i]: its length in bytes and in UTF-16 units. A malformed sequence counts
// its first byte alone, as one unit.
Step step_at(std::string_view utf8, std::size_t i) {
  const auto lead = static_cast<unsigned char>(utf8[i]);
  // Lead bytes C0, C1 and F5..FF, and stray continuation bytes 80..BF, get length 0 and so take
  // the malformed path.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                      : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                                                     : 0;
  if (length == 0 || i + length > utf8.size()) return {1, 1};
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) return {1, 1};
  }
  return {length, length == 4 ? 2u : 1u};
}

}  // namespace

std::size_t utf16_length(std::string_view utf8) { return utf16_offset_of_byte(utf8, utf8.size()); }

std::size_t utf16_offset_of_byte(std::string_view utf8, std::size_t byte_offset) {
  if (byte_offset > utf8.size()) throw std::out_of_range("byte offset beyond the end of the text");
  std::size_t units = 0;
  // A byte offset inside a character counts that whole character: offset 1 in "é" (C3 A9) gives 1.
  for (std::size_t i = 0; i < byte_offset;) {
    const Step s = step_at(utf8, i);
    i += s.bytes;
    units += s.units;
  }
  return units;
}

std::size_t byte_offset_of_utf16(std::string_view utf8, std::size_t utf16_offset) {
  std::size_t units = 0, i = 0;
  // An offset inside a surrogate pair moves to the character's end: offset 1 on a four-byte
  // character returns byte 4.
  while (units < utf16_offset && i < utf8.size()) {
    const Step s = step_at(utf8, i);
    i += s.bytes;
    units += s.units;
  }
  if (units < utf16_offset) throw std::out_of_range("UTF-16 offset beyond the end of the text");
  return i;
}

}  // namespace dovetrace::regex
