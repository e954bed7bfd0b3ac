#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dovetrace::text {

// Upper case for matching names, one code point for one code point, so that every position in the
// upper-cased text is the same position in the original (byte offsets and UTF-16 offsets alike).
// Covers ASCII and Latin-1: a-z and U+00E0..U+00FE (except U+00F7, the division sign) move to
// their capitals, U+00FF (y with diaeresis) to U+0178. Letters without a single-letter capital
// stay as they are: U+00DF (sharp s; "SS" would change the length) and U+00B5 (micro sign; its
// capital is a Greek letter that a Latin-1 dictionary cannot hold). Everything else is unchanged,
// bytes of malformed UTF-8 included.
[[nodiscard]] std::string upper_case_latin1(std::string_view text);

// Length in UTF-16 code units of a UTF-8 text: 2 for a character beyond U+FFFF, 1 for any other.
// Each byte that does not begin a well-formed sequence counts as one unit, as if the host had
// replaced it by U+FFFD. The 1-based UTF-16 position of the byte at offset B is
// utf16_length(text.substr(0, B)) + 1.
[[nodiscard]] std::int64_t utf16_length(std::string_view text);

}  // namespace dovetrace::text
