/*
 * Turns a hive into the people-editable text format and back. format_hive walks the keys and
 * writes each one that holds values or has no subkeys as a [path] line followed by its values,
 * with names and data passed through escape_text. parse_hive hands the text to a Parser, which
 * reads one line at a time, creates keys through Hive::create_key and stores the values. The
 * Parser turns every fault into a RegistryError that carries the file name and line number.
 */
#include "platform/registry/hive_text.h"

#include <fmt/format.h>


#include "platform/registry/error.h"

namespace dovetrace::registry {
namespace {

// Length of the well-formed UTF-8 sequence starting at data[i], or 0 when it is not one.
std::size_t utf8_length(std::string_view data, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(data[k]); };
  unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // Lead bytes 0xC0 and 0xC1 fall to the last branch, and the narrowed second-byte ranges refuse
  // overlong forms and surrogates: 0xED 0xA0 0x80 returns 0 because 0xA0 is above 0x9F, and after
  // 0xF4 the second byte may be at most 0x8F.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the data is not well-formed, so its lead byte gets escaped on
  // its own.
  if (i + length > data.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  // Only the second byte has a narrowed range; the third and fourth take any continuation byte
  // from 0x80 to 0xBF.
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

// The value of one hexadecimal digit in either letter case, or -1, which quoted treats as a
// malformed \x escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one line at a time and reports faults with the file name and line number.
class Parser {
 public:
  // Holds a reference to file_name, so the string must outlive the parser; the temporary parser in
  // parse_hive meets this.
  Parser(std::string_view text, const std::string& file_name) : text_(text), file_(file_name) {}

  Hive parse() {
    // A leading UTF-8 byte order mark, as some editors write, is dropped before the first line is
    // read.
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
    // The key the values below belong to, looked up once per [key] line: reading stays linear in
    // the file's size however long the key paths are.
    Hive::Key* section = nullptr;
    Hive hive;
    while (next_line()) {
      std::string_view rest = trim(line_);
      if (rest.empty() || rest.front() == ';' || rest.front() == '#') continue;
      if (rest.front() == '[') {
        if (rest.back() != ']') fail("a key line must end with ']'");
        std::string_view path = rest.substr(1, rest.size() - 2);
        // Catches both [] and paths made only of backslashes, such as [\], which name no key.
        if (path.find_first_not_of('\\') == std::string_view::npos) fail("empty key name");
        try {
          section = &hive.create_key(path);
        } catch (const RegistryError& e) {
          // Errors from create_key, such as too many levels or a control character, are rethrown
          // as a corrupt hive that names this line.
          fail(e.description());
        }
        continue;
      }
      if (!section) fail("a value must follow a [key] line");
      std::string name;
      // @ stands for the key's default value, whose name stays empty.
      if (rest.front() == '@') {
        rest.remove_prefix(1);
      } else if (rest.front() == '"') {
        name = quoted(rest);
      } else {
        fail("expected a quoted value name, '@' or a [key] line");
      }
      rest = trim(rest);
      if (rest.empty() || rest.front() != '=') fail("expected '=' after the value name");
      rest = trim(rest.substr(1));
      if (rest.empty() || rest.front() != '"') fail("expected a quoted text value");
      std::string data = quoted(rest);
      // quoted leaves rest just past the closing quote, so anything but spaces or tabs after it is
      // refused.
      if (!trim(rest).empty()) fail("unexpected text after the value");
      section->set_value(name, std::move(data));
    }
    return hive;
  }

 private:
  // A last line without a newline is still read; a final newline yields no extra empty line,
  // because pos_ then reaches the end.
  bool next_line() {
    if (pos_ >= text_.size()) return false;
    auto end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line_ = text_.substr(pos_, end - pos_);
    if (line_.ends_with('\r')) line_.remove_suffix(1);  // a file saved with CR LF line ends
    pos_ = end + 1;
    // Counts every line, blank and comment lines included; this is the number fail reports.
    ++line_number_;
    return true;
  }

  static std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  }

  // Consumes "…" from the front of `rest`, undoing the escapes.
  std::string quoted(std::string_view& rest) {
    std::string out;
    // Starts at 1 to skip the opening quote, which every caller has already checked for.
    std::size_t i = 1;
    for (;;) {
      // rest is a single line, so a string never spans lines and an unclosed quote fails on the
      // line where it opens.
      if (i >= rest.size()) fail("missing closing quote");
      char c = rest[i++];
      if (c == '"') break;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= rest.size()) fail("missing closing quote");
      char e = rest[i++];
      switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        // \0 takes no digits, so the text \01 reads as a zero byte followed by the character 1.
        case '0': out += '\0'; break;
        case 'x': {
          int hi = i < rest.size() ? hex_digit(rest[i]) : -1;
          int lo = i + 1 < rest.size() ? hex_digit(rest[i + 1]) : -1;
          if (hi < 0 || lo < 0) fail("\\x must be followed by two hexadecimal digits");
          // For example, \x7F gives 7*16 + 15 = 127.
          out += static_cast<char>(hi * 16 + lo);
          i += 2;
          break;
        }
        default: fail(fmt::format("unknown escape \\{}", e));
      }
    }
    rest.remove_prefix(i);
    return out;
  }

  // The message reads "file, line N: what", and the file and line are also stored as fields for
  // callers that report them separately.
  [[noreturn]] void fail(const std::string& what) const {
    throw RegistryError(errors::kCorruptHive, fmt::format("{}, line {}: {}", file_, line_number_, what), file_,
                        line_number_);
  }

  std::string_view text_;
  const std::string& file_;
  std::size_t pos_ = 0;
  std::string_view line_;
  int line_number_ = 0;
};

}  // namespace

// Each byte is written as itself, as a named escape, or as \x with two upper-case hex digits; a
// well-formed UTF-8 sequence is copied whole.
std::string escape_text(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size();) {
    auto c = static_cast<unsigned char>(data[i]);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\x{:02X}", c);
        } else if (c >= 0x80) {
          // Bad bytes are escaped one at a time: in \xC3 followed by ( there is no continuation
          // byte, so \xC3 is escaped and ( is copied on the next pass.
          std::size_t length = utf8_length(data, i);
          if (length == 0) {
            out += fmt::format("\\x{:02X}", c);
          } else {
            out.append(data.substr(i, length));
            i += length;
            // Skips the shared ++i, because i has already moved past the whole sequence.
            continue;
          }
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out;
}

std::string format_hive(const Hive& hive, std::string_view heading) {
  // The heading and the format notes are written as ; comment lines, which the parser skips.
  std::string out = fmt::format(
      "; {}\n; One [key] section per registry key; \"name\"=\"text\" per value, @=\"text\" for the key's default "
      "value.\n; Escapes: \\\\ \\\" \\r \\n \\t \\0 \\xHH. Saved atomically: edit only while no program writes "
      "settings.\n",
      heading);
  hive.for_each_key("", [&](std::string_view path, const Hive::Key& key) {
    // A key with subkeys and no values needs no line of its own: reading its subkeys creates it.
    // Writing one per level would make a deep key's file grow with the square of its depth.
    if (key.values.empty() && !key.subkeys.empty()) return;
    out += fmt::format("\n[{}]\n", path);
    for (const auto& [folded_name, value] : key.values) {
      if (value.name.empty())
        out += '@';
      else
        out += fmt::format("\"{}\"", escape_text(value.name));
      out += fmt::format("=\"{}\"\n", escape_text(value.data));
    }
  });
  return out;
}

Hive parse_hive(std::string_view text, const std::string& file_name) { return Parser(text, file_name).parse(); }

}  // namespace dovetrace::registry
