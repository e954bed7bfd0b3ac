#pragma once

// Building blocks of text_units.h that the matcher runs on every text, written into buffers the
// caller keeps so that a warm matcher allocates nothing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovetrace::text::detail {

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
