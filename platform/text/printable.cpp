#include "platform/text/printable.h"

#include <cstdint>

namespace dovetrace::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void escape_byte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there does not start one.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t min = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, min = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, min = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, min = 0x10000;
  else return 0;
  if (at + length > text.size()) return 0;
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The bytes of a malformed sequence at `at` that are taken as one (the lead byte and the
// continuation bytes that were still possible after it), at least one.
std::size_t malformed_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
  else return 1;
  std::size_t taken = 1;
  while (taken < length && at + taken < text.size()) {
    const auto next = static_cast<unsigned char>(text[at + taken]);
    if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) break;
    ++taken;
  }
  return taken;
}

// Whether the valid sequence of `length` bytes at `at` is a control character or a noncharacter
// that XML refuses.
bool is_control(std::string_view text, std::size_t at, std::size_t length, bool keep_line_breaks) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (length == 1) return (c < 0x20 || c == 0x7F) && c != '\t' && !(keep_line_breaks && (c == '\n' || c == '\r'));
  if (length == 2) return c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
  return length == 3 && text.substr(at, 2) == "\xEF\xBF" && static_cast<unsigned char>(text[at + 2]) >= 0xBE;
}

}  // namespace

bool repair_text(std::string& text, bool keep_line_breaks) {
  std::size_t at = 0;
  // Most texts are fit: find the first thing to mend before copying anything.
  for (std::size_t length = 0; at < text.size(); at += length) {
    length = sequence_length(text, at);
    if (length == 0 || is_control(text, at, length, keep_line_breaks)) break;
  }
  if (at == text.size()) return false;
  std::string out(text, 0, at);
  while (at < text.size()) {
    const std::size_t length = sequence_length(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      at += malformed_length(text, at);
      continue;
    }
    if (!is_control(text, at, length, keep_line_breaks)) out.append(text, at, length);
    at += length;
  }
  text = std::move(out);
  return true;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    const std::size_t length = sequence_length(text, at);
    if (length == 0) {
      escape_byte(out, c);
      ++at;
      continue;
    }
    if (length == 1 && (c < 0x20 || c == 0x7F) && c != '\t') {
      switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: escape_byte(out, c);
      }
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      const auto code = static_cast<unsigned char>(text[at + 1]);  // U+0080 to U+009F
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 0xF];
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace dovetrace::text
