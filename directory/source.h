#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "directory/listing.h"
#include "directory/match_rules.h"

// The port every directory source sits behind: the five searches arrive as one filter, and each
// source turns it into its own query (SQL, an LDAP filter, kestrune criteria, an index lookup).
// What a filter means is defined once, in match_rules.h.
namespace dovetrace::directory {

// A source that could not answer: unreachable, too slow, refused our credentials, or answered
// something we cannot read. The message names the source and never carries a password.
class SourceFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sources are shared by the server's workers, so every member may be called from several threads.
class Source {
 public:
  virtual ~Source() = default;

  // How the source was given ("vcard:/home/ann/.local/share/contacts"): what each listing's
  // SOURCE says.
  [[nodiscard]] virtual const std::string& name() const = 0;

  // At most `limit` matches: top-level listings with all their departments, or, when the filter
  // also takes departments, each match as the way down to it from its top-level listing. Throws
  // SourceFailure.
  [[nodiscard]] virtual std::vector<Listing> find(const ListingFilter& filter, std::size_t limit) const = 0;

  // While the source is still reading what it holds (an address book's first reading), what the user is
  // told with its answers: they may be missing listings. "" once it holds everything.
  [[nodiscard]] virtual std::string still_reading() const { return {}; }

  // Whether any listing is in that city (and state, when one is given). Throws SourceFailure. By
  // default, whether a search for the place finds one.
  [[nodiscard]] virtual bool has_city(const std::string& city, const std::string& state) const {
    ListingFilter filter;
    filter.city_equal = city;
    filter.state_equal = state;
    return !find(filter, 1).empty();
  }

  // The program is ending: searches under way fail at once (SourceFailure) rather than run out their
  // time limit, and so do later ones. Safe from any thread, and more than once. By default nothing
  // (a source whose searches never wait on anyone).
  virtual void stop() {}
};

}  // namespace dovetrace::directory
