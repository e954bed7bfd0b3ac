#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovetrace::regex {

struct RegexOptions {
  bool ignore_case = false;
  bool global = false;     // matches() returns every match instead of the first one only
  bool multiline = false;  // ^ and $ also match at line breaks (CR or LF)
};

struct Match {
  std::string value{};
  std::size_t first_index = 0;  // 0-based offset in UTF-16 code units, as hosts count
  std::size_t byte_offset = 0;  // 0-based offset in the UTF-8 subject

  friend bool operator==(const Match&, const Match&) = default;
};

// A compiled pattern with the matching rules of VBScript regular expressions: \s is space, tab, CR,
// LF, FF and VT; \w and \d are ASCII only; the leftmost match wins and alternatives are tried in
// order; \uXXXX and \xXX escapes as in script languages. Immutable once built, so one Regex may be
// shared by threads; every match call keeps its own state.
// Subjects and patterns are UTF-8; an invalid pattern, an invalid UTF-8 subject or a match that
// exceeds the engine's backtracking limit throws AutomationError (source "regex").
class Regex {
 public:
  explicit Regex(std::string_view pattern, RegexOptions options = {});

  [[nodiscard]] const std::string& pattern() const;
  [[nodiscard]] const RegexOptions& options() const;

  [[nodiscard]] std::optional<Match> first_match(std::string_view subject) const;
  // The first match that begins at one of `starts` (byte offsets in increasing order), for a caller
  // that knows every place where a match can begin (none begins between them) and how far from its
  // beginning any attempt at a match can look (`reach` bytes: a pattern without unbounded repeats):
  // the same answer as first_match, with the engine run only near those places.
  [[nodiscard]] std::optional<Match> first_match_starting_at(std::string_view subject,
                                                             std::span<const std::size_t> starts,
                                                             std::size_t reach) const;
  // Execute: all non-overlapping matches left to right when the pattern is global, otherwise the
  // first match only. An empty match moves the next search on by one character.
  [[nodiscard]] std::vector<Match> matches(std::string_view subject) const;

 private:
  struct Compiled;
  std::shared_ptr<const Compiled> compiled_;
};

// Error number of an invalid pattern ("Syntax error in regular expression").
inline constexpr std::int32_t kSyntaxError = static_cast<std::int32_t>(0x800A1399);

}  // namespace dovetrace::regex
