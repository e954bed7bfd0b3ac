#include "platform/text/text_units.h"

#include "platform/text/text_units_p.h"

#include <stdexcept>

namespace dovetrace::text {
namespace detail {

namespace {

bool in_range(std::string_view text, std::size_t at, unsigned char low, unsigned char high) {
  if (at >= text.size()) return false;
  const auto c = static_cast<unsigned char>(text[at]);
  return c >= low && c <= high;
}

}  // namespace

Utf8Step utf8_step(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, 1};
  // Well-formed sequences as the Unicode standard tables them: the second byte's range depends on
  // the lead byte so that overlong forms and surrogates are rejected.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {1, 1};
  }
  if (!in_range(text, at + 1, second_low, second_high)) return {1, 1};
  for (std::size_t i = 2; i < length; ++i) {
    if (!in_range(text, at + i, 0x80, 0xBF)) return {1, 1};
  }
  return {length, length == 4 ? 2u : 1u};
}

bool upper_case_latin1_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  bool non_ascii = false;
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
      continue;
    }
    non_ascii = true;
    out[i] = static_cast<char>(c);
    // U+00E0..U+00FF are encoded C3 A0..C3 BF; 0xC3 is never a continuation byte, so looking at
    // the pair alone is safe even inside malformed text.
    if (c != 0xC3 || i + 1 == size) continue;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0xA0 && next <= 0xBE && next != 0xB7) {
      out[++i] = static_cast<char>(next - 0x20);
    } else if (next == 0xBF) {  // U+00FF -> U+0178, encoded C5 B8: still two bytes
      out[i] = static_cast<char>(0xC5);
      out[++i] = static_cast<char>(0xB8);
    }
  }
  return non_ascii;
}

void utf16_offsets(std::string_view text, std::span<const std::uint32_t> offsets,
                   std::vector<std::uint32_t>& units_before) {
  units_before.clear();
  std::uint32_t units = 0;
  std::size_t at = 0;
  for (const std::uint32_t offset : offsets) {
    while (at < offset) {
      if (at + 8 <= offset && !any_non_ascii(eight_bytes(text.data() + at))) {
        at += 8;
        units += 8;
        continue;
      }
      if (static_cast<unsigned char>(text[at]) < 0x80) {
        ++at;
        ++units;
        continue;
      }
      const Utf8Step step = utf8_step(text, at);
      // A prefix that ends inside a sequence leaves its bytes malformed: one unit each. The walk
      // stays at the sequence's start for the offsets after this one.
      if (at + step.bytes > offset) {
        units_before.push_back(units + static_cast<std::uint32_t>(offset - at));
        break;
      }
      units += step.units;
      at += step.bytes;
    }
    if (at >= offset) units_before.push_back(units);
  }
}

}  // namespace detail

std::string upper_case_latin1(std::string_view text) {
  std::string out;
  detail::upper_case_latin1_into(text, out);
  return out;
}

std::int64_t utf16_length(std::string_view text) {
  std::int64_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // ASCII, most of any text, eight bytes at a time.
    if (at + 8 <= text.size() && !detail::any_non_ascii(detail::eight_bytes(text.data() + at))) {
      at += 8;
      units += 8;
      continue;
    }
    const detail::Utf8Step step = detail::utf8_step(text, at);
    units += step.units;
    at += step.bytes;
  }
  return units;
}

std::size_t utf16_offset_of_byte(std::string_view utf8, std::size_t byte_offset) {
  if (byte_offset > utf8.size()) throw std::out_of_range("byte offset beyond the end of the text");
  // A byte inside a character counts that character as passed.
  std::size_t units = 0;
  for (std::size_t at = 0; at < byte_offset;) {
    if (at + 8 <= byte_offset && !detail::any_non_ascii(detail::eight_bytes(utf8.data() + at))) {
      at += 8;
      units += 8;
      continue;
    }
    const detail::Utf8Step step = detail::utf8_step(utf8, at);
    at += step.bytes;
    units += step.units;
  }
  return units;
}

std::size_t byte_offset_of_utf16(std::string_view utf8, std::size_t utf16_offset) {
  std::size_t units = 0, at = 0;
  while (units < utf16_offset && at < utf8.size()) {
    if (units + 8 <= utf16_offset && at + 8 <= utf8.size() &&
        !detail::any_non_ascii(detail::eight_bytes(utf8.data() + at))) {
      at += 8;
      units += 8;
      continue;
    }
    const detail::Utf8Step step = detail::utf8_step(utf8, at);
    at += step.bytes;
    units += step.units;
  }
  if (units < utf16_offset) throw std::out_of_range("UTF-16 offset beyond the end of the text");
  return at;
}

}  // namespace dovetrace::text
