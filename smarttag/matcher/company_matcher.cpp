#include "smarttag/matcher/company_matcher.h"

#include <hs.h>
#include <xxhash.h>

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/text/text_units.h"
#include "platform/text/text_units_p.h"
#include "smarttag/matcher/matcher_cache_p.h"
#include "smarttag/matcher/matcher_p.h"

namespace dovetrace::smarttag {

using text::upper_case_latin1;
using text::utf16_length;
namespace text_detail = text::detail;

namespace {

// The automaton library ignores letter case for ASCII only, so names and text are upper-cased by
// us first (one-for-one, offsets kept) and the automaton matches the upper-cased bytes exactly.
// Entries of one set that upper-case alike share one pattern; a literal's start is its end minus
// its byte length.

struct Hit {
  std::uint32_t pattern;
  std::uint32_t start;  // byte offset; block-mode texts are below 4 GiB

  friend bool operator<(const Hit& a, const Hit& b) {
    return a.pattern != b.pattern ? a.pattern < b.pattern : a.start < b.start;
  }
};

// One entry's run of hits, ready to be written out in entry order.
struct Emission {
  std::size_t entry_index;
  std::size_t first_hit;
  std::size_t end_hit;
};

// Upper-cased patterns end to end in one buffer: a hundred thousand names cost a few allocations,
// not a hundred thousand.
struct Patterns {
  std::string bytes;
  std::vector<std::size_t> ends;  // pattern p is bytes [p ? ends[p - 1] : 0, ends[p])

  [[nodiscard]] std::size_t size() const { return ends.size(); }
  [[nodiscard]] std::string_view view(std::size_t p) const {
    const std::size_t begin = p == 0 ? 0 : ends[p - 1];
    return std::string_view(bytes).substr(begin, ends[p] - begin);
  }
  void add(std::string_view pattern) {
    bytes.append(pattern);
    ends.push_back(bytes.size());
  }
};

struct DatabaseDeleter {
  void operator()(hs_database_t* database) const { hs_free_database(database); }
};
// Shared with the matcher that reloads after this one, which keeps the main set as it is.
using Database = std::shared_ptr<hs_database_t>;

// Everything one scan needs besides the databases. Kept in a pool and reused, so that a warm
// matcher does not allocate.
struct Workspace {
  hs_scratch_t* scratch = nullptr;
  std::string upper_text;
  std::vector<std::uint32_t> units_before;
  std::vector<Hit> hits;
  std::vector<Emission> emissions;

  Workspace() = default;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace() { hs_free_scratch(scratch); }
};

struct ScanContext {
  std::vector<Hit>* hits;
  std::string_view text;  // upper-cased
  const Patterns* patterns;
  std::uint32_t first_pattern;  // of the set scanned, whose ids count from 0
  std::uint32_t pattern_count;
};

// Every hit is checked against the text before it counts: a set read from the cache could be
// another dictionary's, and then it must not report what is not there.
int on_match(unsigned int id, unsigned long long /*from*/, unsigned long long to, unsigned int /*flags*/,
             void* context) {
  auto& scan = *static_cast<ScanContext*>(context);
  if (id >= scan.pattern_count) return 0;
  const std::string_view pattern = scan.patterns->view(scan.first_pattern + id);
  if (to > scan.text.size() || to < pattern.size()) return 0;
  const auto start = static_cast<std::size_t>(to - pattern.size());
  if (scan.text.compare(start, pattern.size(), pattern) != 0) return 0;
  scan.hits->push_back({scan.first_pattern + id, static_cast<std::uint32_t>(start)});
  return 0;
}

// Said once per process and kind: the search stays right, only slower, and a note per text would
// bury the output.
void note_once(std::atomic<bool>& said, const std::string& what) {
  if (!said.exchange(true)) fmt::print(stderr, "dovetrace: {}; searching those names one by one instead\n", what);
}
std::atomic<bool> said_compile{false};
std::atomic<bool> said_scan{false};

std::string library_version() { return hs_version(); }

// A set of entries compiled into one database, or why not.
struct Compiled {
  Database database;
  std::string error;
};

// Patterns [first, end) as one set whose ids count from 0.
Compiled compile(const Patterns& patterns, std::uint32_t first, std::uint32_t end) {
  std::vector<const char*> expressions;
  std::vector<std::size_t> lengths;
  std::vector<unsigned> ids;
  expressions.reserve(end - first);
  lengths.reserve(end - first);
  ids.reserve(end - first);
  for (std::uint32_t p = first; p < end; ++p) {
    const std::string_view pattern = patterns.view(p);
    expressions.push_back(pattern.data());
    lengths.push_back(pattern.size());
    ids.push_back(p - first);
  }
  const std::vector<unsigned> flags(end - first, 0);
  hs_database_t* database = nullptr;
  hs_compile_error_t* error = nullptr;
  if (hs_compile_lit_multi(expressions.data(), flags.data(), ids.data(), lengths.data(),
                           static_cast<unsigned>(end - first), HS_MODE_BLOCK, nullptr, &database,
                           &error) != HS_SUCCESS) {
    Compiled failed{nullptr, error != nullptr && error->message != nullptr ? error->message : "unknown error"};
    hs_free_compile_error(error);
    return failed;
  }
  return {Database(database, DatabaseDeleter{}), {}};
}

Database deserialize(std::string_view bytes) {
  hs_database_t* database = nullptr;
  if (hs_deserialize_database(bytes.data(), bytes.size(), &database) != HS_SUCCESS) return nullptr;
  return Database(database, DatabaseDeleter{});
}

std::optional<std::string> serialize(const Database& database) {
  char* bytes = nullptr;
  std::size_t length = 0;
  if (hs_serialize_database(database.get(), &bytes, &length) != HS_SUCCESS) return std::nullopt;
  std::string out(bytes, length);
  std::free(bytes);  // the library's default allocator
  return out;
}

}  // namespace

class CompanyMatcher::Engine {
 public:
  // One part of the dictionary: entries [first_entry, end_entry) with patterns [first_pattern,
  // end_pattern), compiled into one database, or searched literally when the library refused it.
  struct Part {
    std::size_t first_entry = 0, end_entry = 0;
    std::uint32_t first_pattern = 0, end_pattern = 0;
    Database database;
    bool literal = false;
    detail::Key key{};  // of the dictionary's first end_entry entries
  };

  Engine(std::vector<std::string> entries, const MatcherCache* cache, const Engine* previous)
      : entries_(std::move(entries)) {
    first_entry_.push_back(0);
    if (cache == nullptr || cache->folder.empty() || entries_.size() < cache->min_entries) {
      add_part(0, entries_.size(), {});
      compile_part(parts_.back());
    } else {
      build_with_cache(*cache, previous);
    }
    for (Part& part : parts_) {
      if (part.database && hs_alloc_scratch(part.database.get(), &prototype_) != HS_SUCCESS) {
        note_once(said_compile, "the company matcher could not allocate its scratch space");
        part.database.reset();
        part.literal = true;
      }
      origin_.literal = origin_.literal || part.literal;
    }
  }

  ~Engine() {
    pool_.clear();
    hs_free_scratch(prototype_);
  }

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  [[nodiscard]] std::size_t entry_count() const { return entries_.size(); }
  [[nodiscard]] const MatcherOrigin& origin() const { return origin_; }

  void find_all(std::string_view text, std::vector<CompanyMatch>& matches) const {
    matches.clear();
    if (text.empty()) return;
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {  // beyond what one block scan takes
      matches = literal_company_matches(entries_, text);
      return;
    }
    std::optional<Lease> lease;
    bool non_ascii = false;
    bool counted = false;
    for (const Part& part : parts_) {
      if (part.literal) {
        append_literal_matches(std::span(entries_).subspan(part.first_entry, part.end_entry - part.first_entry),
                               part.first_entry, text, matches);
        continue;
      }
      if (!part.database) continue;  // no names in this part
      if (!lease) {
        lease.emplace(*this);
        non_ascii = text_detail::upper_case_latin1_into(text, lease->workspace().upper_text);
      }
      Workspace& work = lease->workspace();
      work.hits.clear();
      ScanContext context{&work.hits, work.upper_text, &patterns_, part.first_pattern,
                          part.end_pattern - part.first_pattern};
      if (hs_scan(part.database.get(), work.upper_text.data(), static_cast<unsigned int>(work.upper_text.size()), 0,
                  work.scratch, on_match, &context) != HS_SUCCESS) {
        note_once(said_scan, "the company matcher's scan failed");
        append_literal_matches(std::span(entries_).subspan(part.first_entry, part.end_entry - part.first_entry),
                               part.first_entry, text, matches);
        continue;
      }
      if (work.hits.empty()) continue;
      if (non_ascii && !counted) {
        text_detail::utf16_offsets(text, work.units_before);
        counted = true;
      }
      keep_non_overlapping(work.hits);
      collect_emissions(work.hits, work.emissions);
      for (const Emission& emission : work.emissions) {
        for (std::size_t h = emission.first_hit; h < emission.end_hit; ++h) {
          const Hit& hit = work.hits[h];
          const std::int64_t start = non_ascii ? work.units_before[hit.start] : hit.start;
          matches.push_back({emission.entry_index, start + 1, pattern_units_[hit.pattern]});
        }
      }
    }
  }

 private:
  // Patterns of entries [first, end), each upper-cased name once, appended to the tables. Names
  // that upper-case alike are found through an open-addressing table with a per-process seed, so a
  // dictionary cannot be made to collide (and the table costs a few allocations, not one a name).
  void add_part(std::size_t first, std::size_t end, const detail::Key& key) {
    Part part;
    part.first_entry = first;
    part.end_entry = end;
    part.first_pattern = static_cast<std::uint32_t>(patterns_.size());
    part.key = key;
    static const std::uint64_t seed = std::random_device{}() * 0x9E3779B97F4A7C15ull + std::random_device{}();
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, (end - first) * 2));
    std::vector<std::uint32_t> slots(capacity, 0);  // local pattern id + 1; 0 is free
    std::vector<std::uint32_t> pattern_of_entry(end - first, kNoPattern);
    std::vector<std::uint32_t> entries_per_pattern;
    std::string upper;
    for (std::size_t index = first; index < end; ++index) {
      if (entries_[index].empty()) continue;
      const bool non_ascii = text_detail::upper_case_latin1_into(entries_[index], upper);
      std::size_t slot = XXH3_64bits_withSeed(upper.data(), upper.size(), seed) & (capacity - 1);
      while (slots[slot] != 0 && patterns_.view(part.first_pattern + slots[slot] - 1) != upper)
        slot = (slot + 1) & (capacity - 1);
      if (slots[slot] == 0) {
        patterns_.add(upper);
        pattern_units_.push_back(non_ascii ? utf16_length(upper) : static_cast<std::int64_t>(upper.size()));
        entries_per_pattern.push_back(0);
        slots[slot] = static_cast<std::uint32_t>(patterns_.size() - part.first_pattern);
      }
      pattern_of_entry[index - first] = slots[slot] - 1;
      ++entries_per_pattern[slots[slot] - 1];
    }
    // Entries of each pattern, flattened: entries_of_[first_entry_[p] .. first_entry_[p + 1]), in
    // entry order.
    std::vector<std::size_t> next(entries_per_pattern.size());
    std::size_t total = entries_of_.size();
    for (std::size_t p = 0; p < entries_per_pattern.size(); ++p) {
      next[p] = total;
      total += entries_per_pattern[p];
      first_entry_.push_back(static_cast<std::uint32_t>(total));
    }
    entries_of_.resize(total);
    for (std::size_t index = first; index < end; ++index) {
      const std::uint32_t pattern = pattern_of_entry[index - first];
      if (pattern != kNoPattern) entries_of_[next[pattern]++] = index;
    }
    part.end_pattern = static_cast<std::uint32_t>(patterns_.size());
    parts_.push_back(std::move(part));
  }

  void compile_part(Part& part) {
    if (part.first_pattern == part.end_pattern) return;
    Compiled compiled = compile(patterns_, part.first_pattern, part.end_pattern);
    if (!compiled.database) {
      note_once(said_compile, "the company matcher could not compile the dictionary (" + compiled.error + ")");
      part.literal = true;
    }
    part.database = std::move(compiled.database);
  }

  // The main set from the cache or the previous matcher when they hold it, a small second set for
  // names added since, and the whole dictionary compiled (and cached) only when neither fits.
  void build_with_cache(const MatcherCache& cache, const Engine* previous) {
    const std::string library = library_version();
    const std::size_t count = entries_.size();
    // Where a main set could come from: the previous matcher's, then the one the cache wrote last.
    const Part* previous_base =
        previous != nullptr && !previous->parts_.empty() && previous->parts_[0].database ? &previous->parts_[0] : nullptr;
    const auto latest = detail::read_latest_set(cache);
    std::optional<detail::Key> previous_prefix, latest_prefix;
    detail::DictionaryKeys keys(library);
    for (std::size_t index = 0; index <= count; ++index) {
      if (previous_base != nullptr && index == previous_base->end_entry) previous_prefix = keys.key();
      if (latest && index == latest->end) latest_prefix = keys.key();
      if (index < count) keys.add(entries_[index]);
    }
    const detail::Key whole = keys.key();

    // A main set for the first `end` entries, with key `key`: from memory or from its cache file.
    auto base_for = [&](std::size_t end, const detail::Key& key) -> Database {
      if (previous_base != nullptr && previous_base->end_entry == end && previous_base->key == key) {
        origin_.reused_base = true;
        return previous_base->database;
      }
      auto set = detail::read_cached_set(cache, key);
      if (!set || set->from != 0 || set->end != end) return nullptr;
      Database database = deserialize(set->automaton);
      origin_.cached_base = database != nullptr;
      return database;
    };
    auto use_base = [&](std::size_t end, const detail::Key& key, Database database) {
      add_part(0, end, key);
      parts_.back().database = std::move(database);
    };

    // 1. This very dictionary is cached: a main set alone, or a main set and recent additions.
    if (auto set = detail::read_cached_set(cache, whole); set && set->end == count) {
      if (set->from == 0) {
        if (Database database = deserialize(set->automaton)) {
          origin_.cached_base = true;
          use_base(count, whole, std::move(database));
          return;
        }
      } else if (set->from < count) {
        detail::DictionaryKeys prefix(library);
        for (std::size_t index = 0; index < set->from; ++index) prefix.add(entries_[index]);
        if (prefix.key() == set->base) {
          Database base = base_for(set->from, set->base);
          Database recent = base ? deserialize(set->automaton) : nullptr;
          if (recent) {
            use_base(set->from, set->base, std::move(base));
            add_part(set->from, count, whole);
            parts_.back().database = std::move(recent);
            origin_.recent_entries = count - set->from;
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
      Database base = base_for(candidate.end, candidate.key);
      if (!base) continue;
      use_base(candidate.end, candidate.key, std::move(base));
      if (candidate.end == count) return;
      add_part(candidate.end, count, whole);
      compile_part(parts_.back());
      origin_.recent_entries = count - candidate.end;
      if (!parts_.back().literal) {
        if (auto bytes = serialize(parts_.back().database))
          detail::write_cached_set(cache, whole, {candidate.end, count, candidate.key, *bytes, nullptr});
      }
      return;
    }

    // 3. Everything compiled; cached as the main set for the next run and the next additions.
    origin_ = {};
    add_part(0, count, whole);
    compile_part(parts_.back());
    if (parts_.back().literal || !parts_.back().database) return;
    if (auto bytes = serialize(parts_.back().database)) {
      detail::write_cached_set(cache, whole, {0, count, {}, *bytes, nullptr});
      detail::write_latest_set(cache, {count, whole});
    }
  }

  // The automaton reports every occurrence, overlapping ones too; the search it stands for resumes
  // after the end of each hit, so per pattern keep a hit only if it starts at or after the end of
  // the last one kept.
  void keep_non_overlapping(std::vector<Hit>& hits) const {
    std::sort(hits.begin(), hits.end());
    std::size_t kept = 0;
    std::uint32_t pattern = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t resume_at = 0;
    for (const Hit hit : hits) {
      if (hit.pattern != pattern) {
        pattern = hit.pattern;
        resume_at = 0;
      }
      if (hit.start < resume_at) continue;
      resume_at = std::uint64_t{hit.start} + patterns_.view(hit.pattern).size();
      hits[kept++] = hit;
    }
    hits.resize(kept);
  }

  // Each pattern's run of hits, once for every entry that shares it, in entry order.
  void collect_emissions(const std::vector<Hit>& hits, std::vector<Emission>& emissions) const {
    emissions.clear();
    std::size_t run = 0;
    while (run < hits.size()) {
      const std::uint32_t pattern = hits[run].pattern;
      std::size_t end = run;
      while (end < hits.size() && hits[end].pattern == pattern) ++end;
      for (std::uint32_t e = first_entry_[pattern]; e < first_entry_[pattern + 1]; ++e) {
        emissions.push_back({entries_of_[e], run, end});
      }
      run = end;
    }
    std::sort(emissions.begin(), emissions.end(),
              [](const Emission& a, const Emission& b) { return a.entry_index < b.entry_index; });
  }

  // The library's scratch space serves one scan at a time; each concurrent caller borrows its own.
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
      if (hs_clone_scratch(engine_.prototype_, &workspace_->scratch) != HS_SUCCESS) throw std::bad_alloc();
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

  std::vector<std::string> entries_;            // as given, for the literal search
  static constexpr std::uint32_t kNoPattern = std::numeric_limits<std::uint32_t>::max();

  Patterns patterns_;                           // upper-cased
  std::vector<std::int64_t> pattern_units_;     // per pattern, UTF-16
  std::vector<std::uint32_t> first_entry_;      // per pattern + 1, into entries_of_
  std::vector<std::size_t> entries_of_;
  std::vector<Part> parts_;                     // the main set, then maybe the recent additions
  MatcherOrigin origin_;
  hs_scratch_t* prototype_ = nullptr;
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

std::size_t CompanyMatcher::entry_count() const { return engine_->entry_count(); }
const MatcherOrigin& CompanyMatcher::origin() const { return engine_->origin(); }

}  // namespace dovetrace::smarttag
