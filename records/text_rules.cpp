#include "records/text_rules.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/text/replace.h"
#include "platform/automation/object.h"
#include "records/company.h"
#include "records/contact.h"

namespace dovetrace::records {

using text::replace_all;
namespace {

// ---- characters -------------------------------------------------------------------------------

// Length of the UTF-8 character starting at `i`; a byte that does not start a well-formed sequence
// is a character of its own, so malformed text is carried through rather than rejected.
std::size_t char_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

std::vector<std::string_view> split_chars(std::string_view text) {
  std::vector<std::string_view> chars;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = char_length(text, i);
    chars.push_back(text.substr(i, n));
    i += n;
  }
  return chars;
}

// ---- numbers ----------------------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number read from text exactly, as decimal digits times a power of ten, so that long digit
// strings keep every digit.
struct Decimal {
  bool negative = false;
  std::string digits;
  long exponent = 0;
};

// Blanks around, an optional sign, digits (optionally grouped in thousands with commas), an
// optional decimal part and an optional exponent.
std::optional<Decimal> read_decimal(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);

  Decimal d;
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') d.negative = text[i++] == '-';

  std::size_t group = 0;
  bool grouped = false;
  for (; i < text.size() && (is_digit(text[i]) || text[i] == ','); ++i) {
    if (is_digit(text[i])) {
      d.digits += text[i];
      ++group;
      continue;
    }
    if (group == 0 || group > 3 || (grouped && group != 3)) return std::nullopt;
    grouped = true;
    group = 0;
  }
  if (grouped && group != 3) return std::nullopt;

  std::size_t fraction = 0;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && is_digit(text[i]); ++i, ++fraction) d.digits += text[i];
  if (d.digits.empty()) return std::nullopt;

  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
    if (i == text.size() || !is_digit(text[i])) return std::nullopt;
    long exponent = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 100000L);
    d.exponent = negative_exponent ? -exponent : exponent;
  }
  if (i != text.size()) return std::nullopt;
  d.exponent -= static_cast<long>(fraction);
  return d;
}

void increment(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

// The integer digits of `d` rounded half away from zero; "" for zero. Values past the range of a
// double are not numbers to the formatter either.
std::optional<std::string> integer_digits(const Decimal& d) {
  const auto first_nonzero = std::min(d.digits.find_first_not_of('0'), d.digits.size());
  const std::string_view mantissa = std::string_view(d.digits).substr(first_nonzero);
  if (mantissa.empty()) return std::string();
  const long integer_length = static_cast<long>(mantissa.size()) + d.exponent;
  if (integer_length > 309) return std::nullopt;
  if (d.exponent >= 0) return std::string(mantissa) + std::string(static_cast<std::size_t>(d.exponent), '0');

  std::string integer;
  char first_dropped = '0';
  if (integer_length >= 0) {
    integer = mantissa.substr(0, static_cast<std::size_t>(integer_length));
    first_dropped = mantissa[static_cast<std::size_t>(integer_length)];
  }
  if (first_dropped >= '5') increment(integer);
  return integer;
}

// Digits fill the pattern's '#' positions from the right; a position with no digit left shows
// nothing while the other characters stay; digits the pattern has no room for widen the first
// group, standing where its leftmost '#' stands.
std::string fill_digit_pattern(std::string_view digits, std::string_view pattern) {
  std::string reversed;
  std::size_t left = digits.size();
  const std::size_t first_digit = pattern.find('#');
  for (std::size_t i = pattern.size(); i-- > 0;) {
    if (pattern[i] != '#')
      reversed += pattern[i];
    else if (left > 0)
      reversed += digits[--left];
    if (i == first_digit)
      while (left > 0) reversed += digits[--left];
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

// ---- insert text ------------------------------------------------------------------------------

struct InsertFields {
  std::string name, street, city, state, zip, country, phone;
};

// Every run of line breaks becomes one, however long: several empty fields in a row, or a value
// holding line breaks of its own, leave no empty line (which would read as the end of the block).
std::string without_empty_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at, 2) == "\r\n") {
      if (!out.ends_with("\r\n")) out += "\r\n";
      at += 2;
    } else {
      out += text[at++];
    }
  }
  return out;
}

std::string format_fields(const InsertFields& f, std::string_view format) {
  // The order matters: a value that happens to contain a later placeholder is replaced too.
  std::string text = replace_all(format, "<FullName>", f.name);
  text = replace_all(text, "<Street>", f.street);
  text = replace_all(text, "<City>", f.city);
  text = replace_all(text, "<State>", f.state);
  text = replace_all(text, "<Zip>", f.zip);
  text = replace_all(text, "<Country>", f.country);
  text = replace_all(text, "<Phone>", format_phone_text(f.phone));
  // An empty field alone on its line would leave an empty line; a template with empty lines of its
  // own wants them kept, so then nothing is collapsed.
  if (format.find("\r\n\r\n") == std::string_view::npos) text = without_empty_lines(text);
  return text;
}

// Fields of an object that is neither record: whatever it answers by name, nothing where it fails.
std::string read_by_name(automation::Object& object, std::string_view member) {
  try {
    return object.get(member).to_string();
  } catch (const automation::AutomationError&) {
    return {};
  }
}

}  // namespace

std::string_view trim_spaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

double leading_number(std::string_view text) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string number;
  bool seen_point = false, seen_exponent = false;
  for (char c : text) {
    if (is_blank(c)) continue;
    const bool at_start = number.empty();
    const bool after_exponent = !number.empty() && (number.back() == 'e');
    if (is_digit(c)) {
      number += c;
    } else if ((c == '+' || c == '-') && (at_start || after_exponent)) {
      number += c;
    } else if (c == '.' && !seen_point && !seen_exponent) {
      number += c;
      seen_point = true;
    } else if ((c == 'e' || c == 'E' || c == 'd' || c == 'D') && !seen_exponent &&
               number.find_first_of("0123456789") != std::string::npos) {
      number += 'e';
      seen_exponent = true;
    } else {
      break;
    }
  }
  if (number.empty()) return 0;
  // strtod stops at a trailing "e" or sign that has no digits after it, as Val does.
  return std::strtod(number.c_str(), nullptr);
}

std::string TranslateChars(std::string_view source, std::string_view find, std::string_view replace) {
  const auto find_chars = split_chars(find);
  const auto replace_chars = split_chars(replace);
  std::string out;
  out.reserve(source.size());
  for (std::size_t i = 0; i < source.size();) {
    const std::string_view c = source.substr(i, char_length(source, i));
    i += c.size();
    const auto at = std::find(find_chars.begin(), find_chars.end(), c);
    if (at == find_chars.end()) {
      out.append(c);
      continue;
    }
    const auto k = static_cast<std::size_t>(at - find_chars.begin());
    out.append(k < replace_chars.size() ? replace_chars[k] : replace);
  }
  return out;
}

std::string NormalizePhone(std::string_view text) {
  struct Step {
    std::string_view find, replace;
  };
  // "O" is already 6 when the last step runs, so that step only turns Z into 0; Q passes through.
  static constexpr Step kSteps[] = {
      {" ()-.", ""},   {"ABCabc", "2"}, {"DEFdef", "3"}, {"GHIghi", "4"}, {"JKLjkl", "5"},
      {"MNOmno", "6"}, {"PRSprs", "7"}, {"TUVtuv", "8"}, {"WXYwxy", "9"}, {"OZoz", "0"},
  };
  std::string result(text);
  for (const auto& step : kSteps) result = TranslateChars(result, step.find, step.replace);
  return result;
}

std::string format_number(std::string_view text, std::string_view pattern) {
  const auto number = read_decimal(text);
  if (!number) return std::string(text);
  const auto digits = integer_digits(*number);
  if (!digits) return std::string(text);
  const bool negative = number->negative && !digits->empty();
  return (negative ? "-" : "") + fill_digit_pattern(*digits, pattern);
}

std::string format_phone_text(std::string_view phone) { return format_number(phone, "###-###-####"); }

std::string FormatInsertText(const Contact& record, std::string_view format) {
  return format_fields({record.FullName, record.Street, record.City, record.State, record.PostalCode, record.Country,
                        record.Phone},
                       format);
}

std::string FormatInsertText(const Company& record, std::string_view format) {
  return format_fields({record.Company, record.Street, record.City, record.State, record.PostalCode, record.Country,
                        record.Phone},
                       format);
}

std::string FormatInsertText(const automation::ObjectPtr& record, std::string_view format) {
  if (const auto* contact = dynamic_cast<const Contact*>(record.get())) return FormatInsertText(*contact, format);
  if (const auto* company = dynamic_cast<const Company*>(record.get())) return FormatInsertText(*company, format);
  if (!record) return format_fields({}, format);
  auto& object = *record;
  return format_fields({"", read_by_name(object, "Street"), read_by_name(object, "City"),
                        read_by_name(object, "State"), read_by_name(object, "PostalCode"),
                        read_by_name(object, "Country"), read_by_name(object, "Phone")},
                       format);
}

}  // namespace dovetrace::records
