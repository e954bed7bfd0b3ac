#pragma once

#include <string>
#include <string_view>

#include "platform/automation/variant.h"

namespace dovetrace::records {

class Contact;
class Company;

// The insert template used until the user sets "InsertFormat": name, street, city line, phone.
inline constexpr std::string_view kDefaultInsertFormat = "<FullName>\r\n<Street>\r\n<City>, <State>  <Zip>\r\n<Phone>";

// The text without leading and trailing spaces (only spaces, as the runtime's Trim does).
[[nodiscard]] std::string_view trim_spaces(std::string_view text);

// A lenient reading of a number, as the runtime's Val does: blanks are ignored wherever they stand,
// and reading stops at the first character that cannot continue the number ("12abc" is 12, "abc" 0).
[[nodiscard]] double leading_number(std::string_view text);

// Replaces or removes characters: each character of `source` found in `find` becomes the character
// at the same position of `replace`, or all of `replace` when that is too short (so an empty
// `replace` deletes and a one-character one maps every found character to it). Works on UTF-8
// characters; a stray byte that is not UTF-8 counts as one character. Any length is translated.
[[nodiscard]] std::string TranslateChars(std::string_view source, std::string_view find, std::string_view replace);

// Digits for a reverse look-up: punctuation and blanks dropped, keypad letters turned into digits.
[[nodiscard]] std::string NormalizePhone(std::string_view text);

// A text read as a number, written with `pattern`, whose '#' characters are digit positions: the
// digits fill them from the right, positions left over show nothing, surplus digits widen the
// first group; the other characters stay. The number is rounded to an integer, so leading zeros
// go. Text that does not read as a number is returned unchanged.
[[nodiscard]] std::string format_number(std::string_view text, std::string_view pattern);

// A phone field as the insert text shows it: a number fills "###-###-####" from the right
// ("5551234" gives "-555-1234", surplus digits widen the first group); anything that does not read
// as a number, such as "(206) 555-1234", is returned unchanged.
[[nodiscard]] std::string format_phone_text(std::string_view phone);

// The text block typed into a document for one record, following `format` (see
// kDefaultInsertFormat). Placeholders are case-sensitive; an empty line left by an empty field is
// dropped unless the template has empty lines of its own.
[[nodiscard]] std::string FormatInsertText(const Contact& record, std::string_view format);
[[nodiscard]] std::string FormatInsertText(const Company& record, std::string_view format);
// Any object: a Contact or a Company as above; any other object gives an empty name and the
// fields it answers to by name (those it lacks are empty).
[[nodiscard]] std::string FormatInsertText(const automation::ObjectPtr& record, std::string_view format);

}  // namespace dovetrace::records
