#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

// Reading words for the name and address finders. Every step looks at a bounded stretch of text:
// a word longer than kLongestWord is no name, street or city, and reading stops there.
namespace dovetrace::smarttag::scan {

inline constexpr std::size_t kLongestWord = 40;

[[nodiscard]] inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
[[nodiscard]] inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
[[nodiscard]] inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] inline bool is_ascii_letter(char c) { return is_upper(c) || is_lower(c); }

// Length of the accented Latin letter (U+00C0..U+024F, lead bytes C3..C9) at `at`, or 0.
[[nodiscard]] inline std::size_t latin_letter(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[at]);
  const auto next = static_cast<unsigned char>(text[at + 1]);
  if (lead < 0xC3 || lead > 0xC9 || (next & 0xC0) != 0x80) return 0;
  if (lead == 0xC3 && (next == 0x97 || next == 0xB7)) return 0;  // multiplication and division signs
  return 2;
}

// True when `at` starts a word: the text before it ends in neither a letter nor a digit.
[[nodiscard]] inline bool starts_word(std::string_view text, std::size_t at) {
  if (at == 0) return true;
  const char before = text[at - 1];
  if (is_ascii_letter(before) || is_digit(before)) return false;
  return static_cast<unsigned char>(before) < 0x80 || (at < 2 || latin_letter(text, at - 2) == 0);
}

// The run of letters at `at` (ASCII or accented Latin), with inner apostrophes and hyphens that have
// a letter on both sides ("O'Brien", "Smith-Jones"), but not a possessive "'s". Empty when there is
// no letter at `at` or the run is longer than kLongestWord.
[[nodiscard]] inline std::string_view letters_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  const auto letter = [&](std::size_t i) -> std::size_t {
    if (i >= text.size()) return 0;
    if (is_ascii_letter(text[i])) return 1;
    return latin_letter(text, i);
  };
  while (end < text.size() && end - at <= kLongestWord) {
    if (const auto n = letter(end)) {
      end += n;
      continue;
    }
    const char c = text[end];
    if ((c == '\'' || c == '-') && end > at && letter(end + 1)) {
      const bool possessive = c == '\'' && (text[end + 1] == 's' || text[end + 1] == 'S') && letter(end + 2) == 0;
      if (possessive) break;
      end += 1;
      continue;
    }
    break;
  }
  if (end == at || end - at > kLongestWord) return {};
  return text.substr(at, end - at);
}

// The number of blanks (spaces, tabs, no-break spaces) at `at`, in bytes.
[[nodiscard]] inline std::size_t blanks_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && end - at <= kLongestWord) {
    if (text[end] == ' ' || text[end] == '\t') {
      ++end;
    } else if (text.substr(end, 2) == "\xC2\xA0") {
      end += 2;
    } else {
      break;
    }
  }
  return end - at;
}

// A word list sorted at compile time, for `listed`.
template <std::size_t N>
[[nodiscard]] constexpr std::array<std::string_view, N> sorted(std::array<std::string_view, N> words) {
  std::sort(words.begin(), words.end());
  return words;
}

// Whether `a` sorts before `b`, byte by byte as unsigned values (as std::string_view's own order),
// inline: the lists hold short words, for which a call of the library's compare costs more than it.
[[nodiscard]] inline bool before(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  return a.size() < b.size();
}

// Whether `word` is one of `words` (sorted), compared exactly.
template <typename Words>
[[nodiscard]] bool listed(const Words& words, std::string_view word) {
  const auto at = std::lower_bound(std::begin(words), std::end(words), word, before);
  return at != std::end(words) && !before(word, *at);
}

}  // namespace dovetrace::smarttag::scan
