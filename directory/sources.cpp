/*
 * Opens each configured source from its text and asks all sources of a look-up at once, each on a
 * detached thread, waiting only until the look-up's deadline. ask_all gathers the answers into
 * state shared with those threads. Sources::find then mends each listing's text, merges listings
 * that are the same entry across sources, and names every source holding each one. The Lookup
 * records, once per source, which sources failed or answered in part, and skips a given-up source
 * on later asks within it.
 */
#include "directory/sources.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "directory/kestrune_source.h"
#include "directory/ldap_source.h"
#include "directory/sample_source.h"
#include "directory/vcard_source.h"
#include "platform/text/printable.h"

namespace dovetrace::directory {
namespace {

// What makes two listings the same entry, whichever source wrote them.
std::string identity(const Listing& l) {
  // Only the last ten characters of the phone's digits count: an eleven-digit "12065550142" keys
  // as "2065550142".
  std::string digits = rules::digits_of(l.phone);
  if (digits.size() > 10) digits.erase(0, digits.size() - 10);
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}", rules::folded(l.first), rules::folded(l.last),
                     rules::business_key(l.business), rules::folded(l.number), rules::folded(l.street),
                     rules::folded(l.city), rules::folded(l.state), rules::zip_key(l.zip), digits);
}

void log_failure(const Source& source, const std::string& message) {
  // A message that already begins with the source's name is printed as it is, so the name is never
  // doubled.
  if (message.starts_with(source.name()))
    std::fprintf(stderr, "dovetrace-directory: %s\n", message.c_str());
  else
    std::fprintf(stderr, "dovetrace-directory: %s: %s\n", source.name().c_str(), message.c_str());
}

// What the sources of one search have answered so far. Shared with the threads that ask them, which
// may outlive the search: a late source finishes on its own and its answer is dropped.
template <class Result>
struct Asked {
  // Guards every field below, for the asking side and the worker threads alike.
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::optional<Result>> results;
  std::vector<std::string> failures;  // why a source failed, "" while it has not
  // Threads not yet finished; the asking side wakes when this reaches zero.
  std::size_t pending = 0;
};

// Each source's answer, asked at the same time so that a slow source costs the look-up its
// deadline only; nullopt for a source that failed or had not answered by then (named in `lookup`).
template <class Result, class Ask>
std::vector<std::optional<Result>> ask_all(const std::vector<std::shared_ptr<Source>>& sources, Lookup& lookup,
                                           Ask ask) {
  // Held by shared_ptr in every thread, so a thread still running after the deadline writes into
  // state that outlives this call.
  auto asked = std::make_shared<Asked<Result>>();
  asked->results.resize(sources.size());
  asked->failures.resize(sources.size());
  asked->pending = sources.size();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // A source given up on earlier in this look-up is not asked again and counts as finished at
    // once.
    if (lookup.gave_up_on(*sources[i])) {
      --asked->pending;
      continue;
    }
    // Captures the source's shared_ptr, the ask callable and the index by value, because the
    // detached thread may run after this call returns.
    std::thread([asked, source = sources[i], ask, i] {
      std::optional<Result> result;
      std::string failure;
      try {
        result = ask(*source);
      } catch (const std::exception& e) {
        failure = e.what();
        log_failure(*source, failure);
      }
      std::lock_guard lock(asked->mutex);
      asked->results[i] = std::move(result);
      // An exception with an empty message still marks the source as failed, with "failed" as the
      // reason.
      asked->failures[i] = failure.empty() && !result ? "failed" : std::move(failure);
      if (--asked->pending == 0) asked->done.notify_all();
    }).detach();
  }
  std::unique_lock lock(asked->mutex);
  // Waits until every thread has finished or the look-up's deadline passes, whichever comes first.
  // The lock stays held while results are read, so a late thread blocks until then and its answer
  // goes unused.
  asked->done.wait_until(lock, lookup.wait_until(), [&] { return asked->pending == 0; });
  std::vector<std::optional<Result>> results;
  // One entry per source in source order, so answers[i] belongs to sources[i]. A source without a
  // result is reported to the lookup with its failure, or as having no answer in time if its
  // thread is still running.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (asked->results[i]) {
      results.push_back(std::move(asked->results[i]));
      continue;
    }
    results.emplace_back();
    // Given up on before this ask, so there is nothing new to record.
    if (lookup.gave_up_on(*sources[i])) continue;
    const std::string& name = sources[i]->name();
    if (!asked->failures[i].empty()) {
      const std::string& why = asked->failures[i];
      lookup.missed(*sources[i], why.starts_with(name) ? why : name + ": " + why);
    } else {
      std::fprintf(stderr, "dovetrace-directory: %s: no answer in the look-up's time\n", name.c_str());
      lookup.missed(*sources[i], name + ": no answer in time");
    }
  }
  return results;
}

// Mends every value of the listing and its departments in place; the names of the fields that needed it.
void repair_values(Listing& listing, std::set<std::string_view>& repaired) {
  const std::pair<std::string_view, std::string*> fields[] = {
      {"FIRST", &listing.first}, {"LAST", &listing.last}, {"BUS", &listing.business}, {"NUM", &listing.number},
      {"STREET", &listing.street}, {"CITY", &listing.city}, {"STATE", &listing.state}, {"ZIP", &listing.zip},
      {"PHONE", &listing.phone}};
  // Every field is one line of the answer.
  for (const auto& [name, value] : fields)
    if (text::repair_text(*value, false)) repaired.insert(name);
  // Departments at every depth are mended too, and their field names are pooled with the parent's.
  for (Listing& child : listing.children) repair_values(child, repaired);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::shared_ptr<Source> open_source(std::string_view text, const SourceOptions& options) {
  // substr(7) and substr(6) drop "sample:" and "vcard:", leaving the file or folder. The LDAP and
  // HTTP kinds get the whole text, options included.
  if (starts_with(text, "sample:")) return std::make_shared<SampleSource>(std::string(text.substr(7)));
  if (starts_with(text, "ldap://") || starts_with(text, "ldaps://"))
    return std::make_shared<LdapSource>(std::string(text), options);
  if (starts_with(text, "kestrune+http://")) return std::make_shared<KestruneSource>(std::string(text), options);
  if (starts_with(text, "vcard:")) return std::make_shared<VcardSource>(std::string(text.substr(6)));
  throw std::invalid_argument(fmt::format(
      "\"{}\" is no source: write sample:FILE, vcard:DIR, ldap://HOST/BASE-DN, ldaps://HOST/BASE-DN or "
      "kestrune+http://HOST:PORT",
      text));
}

std::string source_label(std::string_view text) { return std::string(text.substr(0, text.find('?'))); }

void Lookup::missed(const Source& source, std::string line) {
  // Only the first line for a source is kept. The source is then skipped by every later ask in
  // this look-up.
  if (given_up_.insert(&source).second) unanswered_.push_back(std::move(line));
}

void Lookup::answered_in_part(const Source& source, std::string line) {
  // Recorded once per source in a set of its own, so it does not stop the source from being asked
  // again.
  if (in_part_.insert(&source).second) unanswered_.push_back(std::move(line));
}

// Kept behind a shared_ptr and filled across look-ups, so each mended listing is reported once for
// the life of these sources.
struct Sources::Reported {
  std::mutex mutex;
  std::set<std::string> listings;
};

Sources::Sources(std::vector<std::shared_ptr<Source>> sources, std::chrono::milliseconds time_limit)
    : sources_(std::move(sources)), time_limit_(time_limit), reported_(std::make_shared<Reported>()) {}

void Sources::repair(Listing& listing, const Source& source) const {
  std::set<std::string_view> fields;
  repair_values(listing, fields);
  // Nothing was mended, so there is nothing to report.
  if (fields.empty()) return;
  // Named by where it is kept, never by its value: the value is what a terminal must not be sent.
  const std::string where = listing.origin.empty() ? "a listing" : listing.origin;
  {
    const std::lock_guard lock(reported_->mutex);
    // The key is the source's name with either where the listing is kept or, lacking that, its
    // identity after mending. A second sighting in any later look-up prints nothing.
    if (!reported_->listings.insert(source.name() + '\n' + (listing.origin.empty() ? identity(listing) : where)).second)
      return;
  }
  std::string names;
  // Joins the field names with commas, e.g. "FIRST, ZIP".
  for (const auto name : fields) names += (names.empty() ? "" : ", ") + std::string(name);
  std::fprintf(stderr,
               "dovetrace-directory: %s: %s holds bytes that are not UTF-8 text or control characters (%s); it is "
               "answered with those mended\n",
               source.name().c_str(), text::printable(where).c_str(), names.c_str());
}

std::vector<Listing> Sources::find(const ListingFilter& filter, std::size_t limit) const {
  Lookup lookup = start_lookup();
  return find(filter, limit, lookup);
}

std::vector<Listing> Sources::find(const ListingFilter& filter, std::size_t limit, Lookup& lookup) const {
  // The filter is copied into each asking thread: a late source may still be reading it after this returns.
  const auto answers = ask_all<std::vector<Listing>>(
      sources_, lookup, [filter, limit](const Source& source) { return source.find(filter, limit); });
  std::vector<Listing> merged;
  std::map<std::string, std::size_t> seen;
  bool any = false;
  // Sources are merged in their configured order: the first to return an entry supplies the
  // listing, and each later source returning the same identity is appended to its source, giving
  // e.g. "sample:a, vcard:b".
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (!answers[i]) continue;
    any = true;
    if (std::string reading = sources_[i]->still_reading(); !reading.empty())
      lookup.answered_in_part(*sources_[i], std::move(reading));
    // Taken by copy because the answers are const; each copy is mended and then moved into the
    // result.
    for (Listing listing : *answers[i]) {
      repair(listing, *sources_[i]);
      const auto [at, fresh] = seen.emplace(identity(listing), merged.size());
      if (!fresh) {
        merged[at->second].source += ", " + sources_[i]->name();
        continue;
      }
      listing.source = sources_[i]->name();
      merged.push_back(std::move(listing));
    }
  }
  // An empty answer still counts as answered; the search fails only when no source answered at
  // all.
  if (!any) throw SourceFailure(sources_.empty() ? "no source is configured" : "every source failed");
  return merged;
}

void Sources::stop() const {
  for (const auto& source : sources_) source->stop();
}

bool Sources::has_city(const std::string& city, const std::string& state, Lookup& lookup) const {
  const auto answers =
      ask_all<bool>(sources_, lookup, [city, state](const Source& source) { return source.has_city(city, state); });
  bool any = false;
  for (const auto& answer : answers) {
    // One source finding the city is enough. A false result needs at least one answer and none
    // finding it.
    if (answer && *answer) return true;
    any = any || answer.has_value();
  }
  if (!any) throw SourceFailure(sources_.empty() ? "no source is configured" : "every source failed");
  return false;
}

}  // namespace dovetrace::directory
