#pragma once

// The cache files of compiled dictionaries: what is in one, how it is named and checked. Only the
// matcher uses this; the automaton's own bytes are opaque here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "smarttag/matcher/company_matcher.h"

namespace dovetrace::smarttag::detail {

// 128-bit digest of a dictionary's first entries (and of the library that compiles them).
using Key = std::array<std::uint8_t, 16>;

// Digests of a list of entries, entry by entry, so that the digest of every prefix is at hand.
class DictionaryKeys {
 public:
  explicit DictionaryKeys(std::string_view library);
  ~DictionaryKeys();
  DictionaryKeys(const DictionaryKeys&) = delete;
  DictionaryKeys& operator=(const DictionaryKeys&) = delete;

  void add(std::string_view entry);
  // The digest of the entries added so far.
  [[nodiscard]] Key key() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One compiled set: entries [from, end) of the dictionary whose first `end` entries have the file's
// key; `base` is the key of the first `from` entries (whose own file holds the main set), zero when
// from is 0.
struct CachedSet {
  std::size_t from = 0;
  std::size_t end = 0;
  Key base{};
  std::string_view automaton;            // the library's serialized database
  std::shared_ptr<const void> storage;  // what `automaton` views when read (a private copy of the file)
};

// The set stored under `key`, or nothing when there is none or it fails any check: the folder or
// file not the user's own or writable by others, a size, magic, key or digest that does not match.
[[nodiscard]] std::optional<CachedSet> read_cached_set(const MatcherCache& cache, const Key& key);
// Written atomically (temporary file and rename); a cache that cannot be written is left alone.
void write_cached_set(const MatcherCache& cache, const Key& key, const CachedSet& set);

// The main set written last: its key and entry count, so that a dictionary that grew since finds it.
struct LatestSet {
  std::size_t end = 0;
  Key key{};
};
[[nodiscard]] std::optional<LatestSet> read_latest_set(const MatcherCache& cache);
void write_latest_set(const MatcherCache& cache, const LatestSet& latest);

}  // namespace dovetrace::smarttag::detail
