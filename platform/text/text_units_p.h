#pragma once

// Building blocks of text_units.h that the matcher runs on every text, written into buffers the
// caller keeps so that a warm matcher allocates nothing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovetrace::text::detail {

// Eight bytes at once, for the loops over every byte of a paragraph that stop at few of them.
inline std::uint64_t eight_bytes(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
// Whether a byte of `word` is above 0x7F.
inline bool any_non_ascii(std::uint64_t word) { return (word & (0x80 * kEveryByte)) != 0; }
// Whether a byte of `word` is 0x30..0x3F: the digits, and six other bytes that make a false alarm.
inline bool may_hold_digit(std::uint64_t word) {
  const std::uint64_t high = (word ^ (0x30 * kEveryByte)) & (0xF0 * kEveryByte);
  return ((high - kEveryByte) & ~high & (0x80 * kEveryByte)) != 0;
}

// Writes upper_case_latin1(text) into `out` (same size as text). Returns true when the text holds
// any byte above 0x7F, i.e. when byte offsets and UTF-16 offsets may differ.
bool upper_case_latin1_into(std::string_view text, std::string& out);

// Fills `units_before` with one entry per offset (increasing, at most text.size()): the entry of
// B is utf16_length(text.substr(0, B)). One pass as far as the last offset, runs of ASCII eight
// bytes at a time: a text is counted only where something was found in it.
void utf16_offsets(std::string_view text, std::span<const std::uint32_t> offsets,
                   std::vector<std::uint32_t>& units_before);

// Byte length and UTF-16 units of the sequence that starts text[at]: a well-formed UTF-8 sequence,
// or a single malformed byte (one unit).
struct Utf8Step {
  std::size_t bytes;
  std::uint32_t units;
};
Utf8Step utf8_step(std::string_view text, std::size_t at);

}  // namespace dovetrace::text::detail
