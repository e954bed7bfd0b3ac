#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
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

// Calls accept(offset) for each byte offset where `needle` occurs in `text`, left to right. When
// accept returns true the search resumes after that occurrence, otherwise at the next byte. An
// empty needle occurs nowhere. Linear in the text for any needle (glibc's memmem bounds its work),
// so a hostile name or tag cannot make a search quadratic.
template <class Accept>
void for_each_occurrence(std::string_view text, std::string_view needle, Accept&& accept) {
  if (needle.empty()) return;
  std::size_t from = 0;
  while (from + needle.size() <= text.size()) {
    const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    if (hit == nullptr) return;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    from = accept(at) ? at + needle.size() : at + 1;
  }
}

// Where compiled dictionaries are kept between runs: one file per dictionary content, written
// atomically, read only when its checks pass (a file that does not load is ignored and rebuilt).
struct MatcherCache {
  std::filesystem::path folder;
  // Dictionaries smaller than this compile faster than a cache file is read and checked.
  std::size_t min_entries = 2000;

  // $XDG_CACHE_HOME/quorvel, or ~/.cache/quorvel when the variable is unset or not absolute.
  [[nodiscard]] static MatcherCache user_default();
};

// A digest of a file's bytes, read in pieces; empty when the file cannot be read or is not a regular
// file of at most `max_size` bytes (a FIFO or a device is never waited for nor read).
struct FileDigest {
  std::array<std::uint8_t, 16> bytes{};
  friend bool operator==(const FileDigest&, const FileDigest&) = default;
};
[[nodiscard]] std::optional<FileDigest> file_digest(const std::filesystem::path& path, std::uint64_t max_size);

// The names read before from a dictionary file with exactly these bytes, when the cache holds them:
// a large dictionary then starts without being parsed again. Empty when it does not.
[[nodiscard]] std::optional<std::vector<std::string>> cached_names(const MatcherCache& cache, const FileDigest& file);
// Keeps the names read from a file with these bytes (dictionaries of at least min_entries names).
void cache_names(const MatcherCache& cache, const FileDigest& file, const std::vector<std::string>& names);

// How a matcher came to be, for the benchmark and the tests.
struct MatcherOrigin {
  bool cached_base = false;          // the main set was read from the cache, not compiled
  bool reused_base = false;          // the main set was taken over from the previous matcher
  std::size_t recent_entries = 0;    // entries in the small second set of recent additions
};

// The company search: for each entry in order (empty ones passed over), every place where the
// upper-cased entry occurs in the upper-cased text (upper_case_latin1), left to right, each search
// resuming after the end of the hit before. So: letter case ignored, no word boundaries, no
// overlapping hits of one entry, and entries equal apart from letter case find the same places
// again. Matches come by entry, then by place.
//
// Done for the whole dictionary in one pass over the text: the entries are compiled once into an
// Aho-Corasick automaton over the upper-cased bytes (a name of any length, any number of names), and
// each hit is kept or passed over by the rule above. Immutable once built; find_all may be called
// from several threads at once.
class CompanyMatcher {
 public:
  // Compiles every entry (no cache).
  explicit CompanyMatcher(std::vector<std::string> entries);
  // Uses the cache when it holds this dictionary; otherwise, when `previous` (or the cache) holds a
  // compiled dictionary whose entries begin this one, compiles only the names added since into a
  // small second set, as long as that set stays small; otherwise compiles everything and caches it.
  CompanyMatcher(std::vector<std::string> entries, const MatcherCache& cache, const CompanyMatcher* previous = nullptr);
  ~CompanyMatcher();
  CompanyMatcher(CompanyMatcher&&) noexcept;
  CompanyMatcher& operator=(CompanyMatcher&&) noexcept;
  CompanyMatcher(const CompanyMatcher&) = delete;
  CompanyMatcher& operator=(const CompanyMatcher&) = delete;

  // Every match of the text, in the order above.
  [[nodiscard]] std::vector<CompanyMatch> find_all(std::string_view text) const;
  // The same into the caller's vector (cleared first), so that a caller who keeps it allocates
  // nothing once warm.
  void find_all(std::string_view text, std::vector<CompanyMatch>& matches) const;

  [[nodiscard]] std::size_t entry_count() const;
  [[nodiscard]] const MatcherOrigin& origin() const;

  // Most names a second set of recent additions holds before the whole dictionary is compiled again.
  static constexpr std::size_t kMaxRecentEntries = 1000;

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace dovetrace::smarttag
