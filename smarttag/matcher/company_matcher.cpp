#include "smarttag/matcher/company_matcher.h"

#include <string.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/text/text_units_p.h"
#include "smarttag/matcher/matcher_cache_p.h"
#include "smarttag/matcher/name_set_p.h"

namespace dovetrace::smarttag {

namespace text_detail = text::detail;
using detail::NameSet;

namespace {

// Part of the cache key: a set written by another layout of the automaton is never read.
constexpr std::string_view kSetFormat = "name-set 3";

struct Hit {
  std::uint32_t pattern;  // across the parts: a part's patterns count on from
                          // the ones before
  std::uint32_t start;    // byte offset

  friend bool operator<(const Hit& a, const Hit& b) {
    return a.pattern != b.pattern ? a.pattern < b.pattern : a.start < b.start;
  }
};

// One entry's run of hits, ready to be written out in entry order.
struct Emission {
  std::uint32_t entry_index;
  std::uint32_t first_hit;
  std::uint32_t end_hit;
};

// What one search needs besides the sets, kept in a pool and reused so that a warm matcher does not
// allocate.
struct Workspace {
  std::string upper_text;
  std::vector<std::uint32_t> starts;  // of the hits, increasing, each once
  std::vector<std::uint32_t> units_before;  // of each start
  std::vector<Hit> hits;
  std::vector<Emission> emissions;
  // Per pattern, where the search for it resumes (the end of its last hit kept, plus one; 0 before
  // any), and the patterns that have one, to clear after the search.
  std::vector<std::uint32_t> resume_at;
  std::vector<std::uint32_t> touched;
  // The hits of a long text's second half, while the first half's are taken.
  NameSet::Later later;
};

}  // namespace

class CompanyMatcher::Engine {
 public:
  // One part of the dictionary: entries [first_entry, end_entry), compiled into one set.
  struct Part {
    std::size_t first_entry = 0, end_entry = 0;
    std::shared_ptr<const NameSet> set;  // shared with the matcher that reloads after this one
    std::uint32_t first_pattern = 0;
    detail::Key key{};  // of the dictionary's first end_entry entries
  };

  Engine(std::vector<std::string> entries, const MatcherCache* cache, const Engine* previous)
      : entries_(std::move(entries)) {
    if (entries_.size() > std::numeric_limits<std::uint32_t>::max() / 2)
      throw std::length_error("too many company names");
    if (cache == nullptr || cache->folder.empty() || entries_.size() < cache->min_entries) {
      add_part(0, entries_.size(), {}, NameSet::build(entries_, 0));
    } else {
      build_with_cache(*cache, previous);
    }
  }

  [[nodiscard]] std::size_t entry_count() const { return entries_.size(); }
  [[nodiscard]] const MatcherOrigin& origin() const { return origin_; }

  void find_all(std::string_view text, std::vector<CompanyMatch>& matches) const {
    matches.clear();
    if (text.empty() || patterns_ == 0) return;
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("text too long to search");
    Lease lease(*this);
    Workspace& work = lease.workspace();
    if (work.resume_at.size() < patterns_) work.resume_at.assign(patterns_, 0);
    work.hits.clear();
    // The scan folds letter case as it goes, but for U+00FF, whose capital is written with another
    // first byte: a text with it is upper-cased first (which keeps every offset).
    const bool has_y_diaeresis = holds_y_diaeresis(text);
    const std::string_view compared = has_y_diaeresis ? upper_cased(text, work.upper_text) : text;
    for (const Part& part : parts_) {
      const auto on_hit = [&](std::uint32_t local, std::size_t end) {
        const std::uint32_t length = part.set->pattern_bytes(local);
        if (length > end) return;  // not from a set we built; never for one that loaded
        const auto start = static_cast<std::uint32_t>(end - length);
        const std::uint32_t pattern = part.first_pattern + local;
        // The search this stands for takes an entry's hits left to right and resumes after each, so
        // a hit that overlaps the last one kept for its name is not one.
        std::uint32_t& resume = work.resume_at[pattern];
        if (resume == 0) work.touched.push_back(pattern);
        if (resume != 0 && start < resume - 1) return;
        resume = static_cast<std::uint32_t>(end) + 1;
        work.hits.push_back({pattern, start});
      };
      if (has_y_diaeresis)
        part.set->scan<true>(compared, work.later, on_hit);
      else
        part.set->scan(compared, work.later, on_hit);
    }
    for (const std::uint32_t pattern : work.touched) work.resume_at[pattern] = 0;
    work.touched.clear();
    if (work.hits.empty()) return;
    const bool non_ascii = has_non_ascii(text);
    if (non_ascii) {
      // Units are counted only where hits start.
      work.starts.clear();
      for (const Hit& hit : work.hits) work.starts.push_back(hit.start);
      std::sort(work.starts.begin(), work.starts.end());
      work.starts.erase(std::unique(work.starts.begin(), work.starts.end()), work.starts.end());
      text_detail::utf16_offsets(text, work.starts, work.units_before);
    }
    const auto units_at = [&](std::uint32_t start) {
      return work.units_before[static_cast<std::size_t>(
          std::lower_bound(work.starts.begin(), work.starts.end(), start) - work.starts.begin())];
    };
    std::sort(work.hits.begin(), work.hits.end());
    collect_emissions(work.hits, work.emissions);
    for (const Emission& emission : work.emissions) {
      for (std::uint32_t h = emission.first_hit; h < emission.end_hit; ++h) {
        const Hit& hit = work.hits[h];
        const std::int64_t start = non_ascii ? units_at(hit.start) : hit.start;
        matches.push_back({emission.entry_index, start + 1, units_of(hit.pattern)});
      }
    }
  }

 private:
  static bool has_non_ascii(std::string_view text) {
    unsigned char any = 0;
    for (const char c : text) any |= static_cast<unsigned char>(c);
    return (any & 0x80) != 0;
  }

  // Looks for its rare second byte first: memchr is several times faster than memmem on a pair.
  static bool holds_y_diaeresis(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* at = begin + 1; at < end;) {
      const auto* found = static_cast<const char*>(::memchr(at, 0xBF, static_cast<std::size_t>(end - at)));
      if (found == nullptr) return false;
      if (static_cast<unsigned char>(found[-1]) == 0xC3) return true;
      at = found + 1;
    }
    return false;
  }

  static std::string_view upper_cased(std::string_view text, std::string& buffer) {
    text_detail::upper_case_latin1_into(text, buffer);
    return buffer;
  }

  const Part& part_of(std::uint32_t pattern) const {
    return parts_.size() == 1 || pattern < parts_[1].first_pattern ? parts_[0] : parts_[1];
  }
  std::int64_t units_of(std::uint32_t pattern) const {
    const Part& part = part_of(pattern);
    return part.set->pattern_units(pattern - part.first_pattern);
  }

  void add_part(std::size_t first, std::size_t end, const detail::Key& key, std::shared_ptr<const NameSet> set) {
    Part part{first, end, std::move(set), patterns_, key};
    patterns_ += part.set->pattern_count();
    parts_.push_back(std::move(part));
  }

  // A set read from the cache, or nothing when its bytes are not a set of these entries.
  std::shared_ptr<const NameSet> load(const detail::CachedSet& cached) const {
    return NameSet::load(cached.automaton, cached.storage, entries_.size());
  }

  // The main set from the cache or the previous matcher when they hold it, a small second set for
  // names added since, and the whole dictionary compiled (and cached) only when neither fits.
  void build_with_cache(const MatcherCache& cache, const Engine* previous) {
    const std::size_t count = entries_.size();
    // Where a main set could come from: the previous matcher's, then the one the cache wrote last.
    const Part* previous_base = previous != nullptr && !previous->parts_.empty() ? &previous->parts_[0] : nullptr;
    const auto latest = detail::read_latest_set(cache);
    std::optional<detail::Key> previous_prefix, latest_prefix;
    detail::DictionaryKeys keys(kSetFormat);
    for (std::size_t index = 0; index <= count; ++index) {
      if (previous_base != nullptr && index == previous_base->end_entry) previous_prefix = keys.key();
      if (latest && index == latest->end) latest_prefix = keys.key();
      if (index < count) keys.add(entries_[index]);
    }
    const detail::Key whole = keys.key();

    // A main set for the first `end` entries, with key `key`: from memory or from its cache file.
    auto base_for = [&](std::size_t end, const detail::Key& key) -> std::shared_ptr<const NameSet> {
      if (previous_base != nullptr && previous_base->end_entry == end && previous_base->key == key) {
        origin_.reused_base = true;
        return previous_base->set;
      }
      auto cached = detail::read_cached_set(cache, key);
      if (!cached || cached->from != 0 || cached->end != end) return nullptr;
      auto set = load(*cached);
      origin_.cached_base = set != nullptr;
      return set;
    };

    // 1. This very dictionary is cached: a main set alone, or a main set and recent additions.
    if (auto cached = detail::read_cached_set(cache, whole); cached && cached->end == count) {
      if (cached->from == 0) {
        if (auto set = load(*cached)) {
          origin_.cached_base = true;
          add_part(0, count, whole, std::move(set));
          return;
        }
      } else if (cached->from < count) {
        detail::DictionaryKeys prefix(kSetFormat);
        for (std::size_t index = 0; index < cached->from; ++index) prefix.add(entries_[index]);
        if (prefix.key() == cached->base) {
          auto base = base_for(cached->from, cached->base);
          auto recent = base ? load(*cached) : nullptr;
          if (recent) {
            add_part(0, cached->from, cached->base, std::move(base));
            add_part(cached->from, count, whole, std::move(recent));
            origin_.recent_entries = count - cached->from;
            return;
          }
          origin_ = {};
        }
      }
    }

    // 2. A main set for the first entries, and few names added since: compile only those.
    struct Candidate {
      std::size_t end;
      detail::Key key;
    };
    std::vector<Candidate> candidates;
    if (previous_prefix && *previous_prefix == previous_base->key)
      candidates.push_back({previous_base->end_entry, previous_base->key});
    if (latest_prefix && *latest_prefix == latest->key) candidates.push_back({latest->end, latest->key});
    for (const Candidate& candidate : candidates) {
      if (count - candidate.end > kMaxRecentEntries) continue;
      auto base = base_for(candidate.end, candidate.key);
      if (!base) continue;
      add_part(0, candidate.end, candidate.key, std::move(base));
      if (candidate.end == count) return;
      const std::span<const std::string> added(entries_.data() + candidate.end, count - candidate.end);
      add_part(candidate.end, count, whole, NameSet::build(added, candidate.end));
      origin_.recent_entries = count - candidate.end;
      detail::write_cached_set(cache, whole,
                               {candidate.end, count, candidate.key, parts_.back().set->bytes(), nullptr});
      return;
    }

    // 3. Everything compiled; cached as the main set for the next run and the next additions.
    origin_ = {};
    add_part(0, count, whole, NameSet::build(entries_, 0));
    detail::write_cached_set(cache, whole, {0, count, {}, parts_.back().set->bytes(), nullptr});
    detail::write_latest_set(cache, {count, whole});
  }

  // Each pattern's run of hits, once for every entry that shares it, in entry order.
  void collect_emissions(const std::vector<Hit>& hits, std::vector<Emission>& emissions) const {
    emissions.clear();
    std::uint32_t run = 0;
    while (run < hits.size()) {
      const std::uint32_t pattern = hits[run].pattern;
      std::uint32_t end = run;
      while (end < hits.size() && hits[end].pattern == pattern) ++end;
      const Part& part = part_of(pattern);
      for (const std::uint32_t entry : part.set->entries_of(pattern - part.first_pattern))
        emissions.push_back({entry, run, end});
      run = end;
    }
    std::sort(emissions.begin(), emissions.end(),
              [](const Emission& a, const Emission& b) { return a.entry_index < b.entry_index; });
  }

  // Each concurrent caller borrows a workspace of its own.
  class Lease {
   public:
    explicit Lease(const Engine& engine) : engine_(engine) {
      {
        const std::lock_guard lock(engine_.pool_mutex_);
        if (!engine_.pool_.empty()) {
          workspace_ = std::move(engine_.pool_.back());
          engine_.pool_.pop_back();
          return;
        }
      }
      workspace_ = std::make_unique<Workspace>();
    }
    ~Lease() {
      const std::lock_guard lock(engine_.pool_mutex_);
      engine_.pool_.push_back(std::move(workspace_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Workspace& workspace() { return *workspace_; }

   private:
    const Engine& engine_;
    std::unique_ptr<Workspace> workspace_;
  };

  std::vector<std::string> entries_;
  std::vector<Part> parts_;  // the main set, then maybe the recent additions
  std::uint32_t patterns_ = 0;
  MatcherOrigin origin_;
  mutable std::mutex pool_mutex_;
  mutable std::vector<std::unique_ptr<Workspace>> pool_;
};

CompanyMatcher::CompanyMatcher(std::vector<std::string> entries)
    : engine_(std::make_unique<Engine>(std::move(entries), nullptr, nullptr)) {}
CompanyMatcher::CompanyMatcher(std::vector<std::string> entries, const MatcherCache& cache,
                               const CompanyMatcher* previous)
    : engine_(std::make_unique<Engine>(std::move(entries), &cache,
                                       previous != nullptr ? previous->engine_.get() : nullptr)) {}
CompanyMatcher::~CompanyMatcher() = default;
CompanyMatcher::CompanyMatcher(CompanyMatcher&&) noexcept = default;
CompanyMatcher& CompanyMatcher::operator=(CompanyMatcher&&) noexcept = default;

std::vector<CompanyMatch> CompanyMatcher::find_all(std::string_view text) const {
  std::vector<CompanyMatch> matches;
  engine_->find_all(text, matches);
  return matches;
}

void CompanyMatcher::find_all(std::string_view text, std::vector<CompanyMatch>& matches) const {
  engine_->find_all(text, matches);
}

std::ostream& operator<<(std::ostream& out, const CompanyMatch& match) {
  return out << "{entry " << match.entry_index << ", start " << match.start << ", length " << match.length << "}";
}

std::size_t CompanyMatcher::entry_count() const { return engine_->entry_count(); }
const MatcherOrigin& CompanyMatcher::origin() const { return engine_->origin(); }

}  // namespace dovetrace::smarttag
