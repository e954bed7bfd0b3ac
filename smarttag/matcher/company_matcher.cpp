#include "smarttag/matcher/company_matcher.h"

#include <hs.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "platform/text/text_units.h"
#include "platform/text/text_units_p.h"

namespace dovetrace::smarttag {

using text::upper_case_latin1;
using text::utf16_length;
namespace detail = text::detail;

namespace {

// Hyperscan ignores letter case for ASCII only, so names and text are upper-cased by us first
// (one-for-one, offsets kept) and the automaton matches the upper-cased bytes exactly. Entries
// that upper-case alike share one pattern; a literal's start is its end minus its byte length.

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

// Everything one scan needs besides the database. Kept in a pool and reused, so that a warm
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
  const std::vector<std::uint32_t>* pattern_bytes;
};

int on_match(unsigned int id, unsigned long long /*from*/, unsigned long long to, unsigned int /*flags*/,
             void* context) {
  auto& scan = *static_cast<ScanContext*>(context);
  scan.hits->push_back({id, static_cast<std::uint32_t>(to - (*scan.pattern_bytes)[id])});
  return 0;
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("company matcher: " + what); }

}  // namespace

class CompanyMatcher::Engine {
 public:
  explicit Engine(const std::vector<std::string>& entries) : entries_(entries) {
    std::vector<std::string> patterns;
    std::vector<std::vector<std::size_t>> pattern_entries;
    std::unordered_map<std::string, std::uint32_t> pattern_of;
    for (std::size_t index = 0; index < entries.size(); ++index) {
      if (entries[index].empty()) continue;
      std::string upper = upper_case_latin1(entries[index]);
      const auto [it, added] = pattern_of.try_emplace(upper, static_cast<std::uint32_t>(patterns.size()));
      if (added) {
        pattern_bytes_.push_back(static_cast<std::uint32_t>(upper.size()));
        pattern_units_.push_back(utf16_length(upper));
        patterns.push_back(std::move(upper));
        pattern_entries.emplace_back();
      }
      pattern_entries[it->second].push_back(index);
    }
    // Entries of each pattern, flattened: entries_of_[first_entry_[p] .. first_entry_[p + 1]).
    for (const auto& list : pattern_entries) {
      first_entry_.push_back(static_cast<std::uint32_t>(entries_of_.size()));
      entries_of_.insert(entries_of_.end(), list.begin(), list.end());
    }
    first_entry_.push_back(static_cast<std::uint32_t>(entries_of_.size()));
    if (patterns.empty()) return;

    std::vector<const char*> expressions;
    std::vector<std::size_t> lengths;
    std::vector<unsigned> ids;
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      expressions.push_back(patterns[p].data());
      lengths.push_back(patterns[p].size());
      ids.push_back(static_cast<unsigned>(p));
    }
    const std::vector<unsigned> flags(patterns.size(), 0);
    hs_compile_error_t* error = nullptr;
    if (hs_compile_lit_multi(expressions.data(), flags.data(), ids.data(), lengths.data(),
                             static_cast<unsigned>(patterns.size()), HS_MODE_BLOCK, nullptr, &database_,
                             &error) != HS_SUCCESS) {
      const std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown error";
      hs_free_compile_error(error);
      fail("cannot compile the dictionary: " + message);
    }
    if (hs_alloc_scratch(database_, &prototype_) != HS_SUCCESS) {
      hs_free_database(database_);
      fail("cannot allocate scratch space");
    }
  }

  ~Engine() {
    pool_.clear();
    hs_free_scratch(prototype_);
    hs_free_database(database_);
  }

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  [[nodiscard]] std::size_t entry_count() const { return entries_.size(); }

  void find_all(std::string_view text, std::vector<CompanyMatch>& matches) const {
    matches.clear();
    if (database_ == nullptr || text.empty()) return;
    if (text.size() > std::numeric_limits<unsigned int>::max()) {  // beyond what one block scan takes
      matches = literal_company_matches(entries_, text);
      return;
    }
    Lease lease(*this);
    Workspace& work = lease.workspace();
    const bool non_ascii = detail::upper_case_latin1_into(text, work.upper_text);
    work.hits.clear();
    ScanContext context{&work.hits, &pattern_bytes_};
    if (hs_scan(database_, work.upper_text.data(), static_cast<unsigned int>(work.upper_text.size()), 0,
                work.scratch, on_match, &context) != HS_SUCCESS) {
      fail("scan failed");
    }
    if (work.hits.empty()) return;
    if (non_ascii) detail::utf16_offsets(text, work.units_before);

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

 private:
  // The automaton reports every occurrence, overlapping ones too; the search it stands for resumes
  // after the end of each hit, so per pattern keep a hit only if it starts at or after the end of
  // the last one kept.
  void keep_non_overlapping(std::vector<Hit>& hits) const {
    std::sort(hits.begin(), hits.end());
    std::size_t kept = 0;
    std::uint32_t pattern = 0;
    std::uint64_t resume_at = 0;
    for (const Hit hit : hits) {
      if (hit.pattern != pattern) {
        pattern = hit.pattern;
        resume_at = 0;
      }
      if (hit.start < resume_at) continue;
      resume_at = std::uint64_t{hit.start} + pattern_bytes_[hit.pattern];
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

  // Hyperscan's scratch space serves one scan at a time; each concurrent caller borrows its own.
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
      if (hs_clone_scratch(engine_.prototype_, &workspace_->scratch) != HS_SUCCESS) {
        fail("cannot allocate scratch space");
      }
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

  std::vector<std::string> entries_;            // as given, for texts too long for one scan
  std::vector<std::uint32_t> pattern_bytes_;    // per pattern
  std::vector<std::int64_t> pattern_units_;     // per pattern, UTF-16
  std::vector<std::uint32_t> first_entry_;      // per pattern + 1, into entries_of_
  std::vector<std::size_t> entries_of_;
  hs_database_t* database_ = nullptr;
  hs_scratch_t* prototype_ = nullptr;
  mutable std::mutex pool_mutex_;
  mutable std::vector<std::unique_ptr<Workspace>> pool_;
};

CompanyMatcher::CompanyMatcher(const std::vector<std::string>& entries) : engine_(std::make_unique<Engine>(entries)) {}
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

}  // namespace dovetrace::smarttag
