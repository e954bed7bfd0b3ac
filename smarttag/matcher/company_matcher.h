#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dovetrace::smarttag {

// One place where a dictionary entry occurs in a text. Start is 1-based and, like length, counts
// UTF-16 code units (of the text and of the entry), as the host's positions do.
struct CompanyMatch {
  std::size_t entry_index = 0;
  std::int64_t start = 0;
  std::int64_t length = 0;

  friend bool operator==(const CompanyMatch&, const CompanyMatch&) = default;
};
std::ostream& operator<<(std::ostream& out, const CompanyMatch& match);

// The company search, done literally: for each entry in order (empty ones passed over), search the
// upper-cased text for the upper-cased entry from the start; at every hit record it and search on
// from the end of the hit. So: letter case ignored (upper_case_latin1), no word boundaries, no
// overlapping hits of one entry, and entries equal apart from letter case find the same places
// again. This is the definition CompanyMatcher must agree with, and the baseline it is measured
// against; it costs one pass over the text per entry.
[[nodiscard]] std::vector<CompanyMatch> literal_company_matches(const std::vector<std::string>& entries,
                                                                std::string_view text);

// The same search for a whole dictionary in about one pass over the text: the entries are
// compiled once into a multi-literal automaton. Immutable once built; find_all may be called from
// several threads at once.
class CompanyMatcher {
 public:
  // Throws std::runtime_error when the automaton cannot be built (e.g. out of memory).
  explicit CompanyMatcher(const std::vector<std::string>& entries);
  ~CompanyMatcher();
  CompanyMatcher(CompanyMatcher&&) noexcept;
  CompanyMatcher& operator=(CompanyMatcher&&) noexcept;
  CompanyMatcher(const CompanyMatcher&) = delete;
  CompanyMatcher& operator=(const CompanyMatcher&) = delete;

  // Exactly literal_company_matches(entries, text), in the same order.
  [[nodiscard]] std::vector<CompanyMatch> find_all(std::string_view text) const;
  // The same into the caller's vector (cleared first), so that a caller who keeps it allocates
  // nothing once warm.
  void find_all(std::string_view text, std::vector<CompanyMatch>& matches) const;

  [[nodiscard]] std::size_t entry_count() const;

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace dovetrace::smarttag
