#pragma once

#include <chrono>
#include <cstddef>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "directory/source.h"

// The directory as its searches see it: every configured source asked alike, the answers merged.
namespace dovetrace::directory {

struct SourceOptions {
  // How long one search may take in one source, connecting included; kept well below the
  // clients' "ServiceTimeout" (30 s by default) so a source that hangs is answered as a failure.
  std::chrono::milliseconds time_limit{std::chrono::seconds(8)};
  // The most entries an LDAP directory is asked for in one search, and read from one that sends more;
  // more are TOO MANY LISTINGS anyway.
  std::size_t size_limit = 1000;
};

// Opens a source from how it is written: "sample:FILE", "vcard:DIR", "ldap://HOST[:PORT]/BASE-DN?..."
// or "ldaps://..." (see ldap_source.h), "kestrune+http://HOST:PORT". Throws std::invalid_argument
// for a text that names no kind of source, std::runtime_error when the source cannot be opened.
[[nodiscard]] std::shared_ptr<Source> open_source(std::string_view text, const SourceOptions& options = {});

// How a source is named to people and in each listing's SOURCE: as written, without the options after
// "?" (an LDAP source's bind DN and file paths): scheme, host and base.
[[nodiscard]] std::string source_label(std::string_view text);

// One look-up's time, shared by its searches (a neighbourhood look-up asks for the city, then the
// street), and the sources that did not answer it, for the user to be told.
class Lookup {
 public:
  using Clock = std::chrono::steady_clock;
  // A step that starts near or past the deadline still waits `grace` for the sources that have not
  // let this look-up down, so that a source that hung in the first step does not fail the second.
  Lookup(Clock::time_point deadline, Clock::duration grace) : deadline_(deadline), grace_(grace) {}

  // When a step of the look-up stops waiting.
  [[nodiscard]] Clock::time_point wait_until() const { return std::max(deadline_, Clock::now() + grace_); }
  // One line a source, in words: "ldap://host/base: no answer in time".
  [[nodiscard]] const std::vector<std::string>& unanswered() const { return unanswered_; }
  // Sources that failed or were late are not asked again in the same look-up.
  [[nodiscard]] bool gave_up_on(const Source& source) const { return given_up_.contains(&source); }
  void missed(const Source& source, std::string line);
  // A source that answered with part of what it holds: named once, and asked again in later steps.
  void answered_in_part(const Source& source, std::string line);

 private:
  Clock::time_point deadline_;
  Clock::duration grace_;
  std::vector<std::string> unanswered_;
  std::set<const Source*> given_up_;
  std::set<const Source*> in_part_;
};

class Sources {
 public:
  // `time_limit` is one look-up's time across every source, within the clients' "ServiceTimeout".
  explicit Sources(std::vector<std::shared_ptr<Source>> sources,
                   std::chrono::milliseconds time_limit = SourceOptions{}.time_limit);

  // A look-up that starts now.
  [[nodiscard]] Lookup start_lookup() const { return Lookup(Lookup::Clock::now() + time_limit_, time_limit_ / 8); }

  // Every source's matches (each asked for at most `limit`), in the order of the sources; a listing
  // that several sources hold (the same name, address and number) comes once, its SOURCE naming
  // them all. All sources are asked at once and the answer is built from those that answered by the
  // look-up's deadline: a source that fails or is late is logged, named in `lookup`, and left to
  // finish on its own. When no source answered, or there is none, throws SourceFailure. A value that
  // XML cannot carry (bytes that are not UTF-8, control characters) is repaired and logged once per
  // listing, naming where it is kept, so that the listing and the others still come back.
  [[nodiscard]] std::vector<Listing> find(const ListingFilter& filter, std::size_t limit, Lookup& lookup) const;
  [[nodiscard]] bool has_city(const std::string& city, const std::string& state, Lookup& lookup) const;
  // The same, as a look-up of its own.
  [[nodiscard]] std::vector<Listing> find(const ListingFilter& filter, std::size_t limit) const;

  [[nodiscard]] const std::vector<std::shared_ptr<Source>>& list() const { return sources_; }

  // Stops every source (Source::stop): what is being asked of them fails now.
  void stop() const;

 private:
  void repair(Listing& listing, const Source& source) const;

  std::vector<std::shared_ptr<Source>> sources_;
  std::chrono::milliseconds time_limit_;
  struct Reported;
  std::shared_ptr<Reported> reported_;  // the listings whose values were repaired and logged already
};

}  // namespace dovetrace::directory
