#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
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
  // The most entries an LDAP directory is asked for in one search; more are TOO MANY LISTINGS anyway.
  std::size_t size_limit = 1000;
};

// Opens a source from how it is written: "sample:FILE", "vcard:DIR", "ldap://HOST[:PORT]/BASE-DN?..."
// or "ldaps://..." (see ldap_source.h), "kestrune+http://HOST:PORT". Throws std::invalid_argument
// for a text that names no kind of source, std::runtime_error when the source cannot be opened.
[[nodiscard]] std::shared_ptr<Source> open_source(std::string_view text, const SourceOptions& options = {});

// How a source is named to people and in each listing's SOURCE: as written, without the options after
// "?" (an LDAP source's bind DN and file paths): scheme, host and base.
[[nodiscard]] std::string source_label(std::string_view text);

class Sources {
 public:
  explicit Sources(std::vector<std::shared_ptr<Source>> sources);

  // Every source's matches (each asked for at most `limit`), in the order of the sources; a listing
  // that several sources hold (the same name, address and number) comes once, its SOURCE naming
  // them all. A value that XML cannot carry (bytes that are not UTF-8, control characters) is
  // repaired and logged once per listing, naming where it is kept, so that the listing and the others
  // still come back. A source that fails is left out and logged; when every source fails, or there is
  // none, throws SourceFailure.
  [[nodiscard]] std::vector<Listing> find(const ListingFilter& filter, std::size_t limit) const;
  [[nodiscard]] bool has_city(const std::string& city, const std::string& state) const;

  [[nodiscard]] const std::vector<std::shared_ptr<Source>>& list() const { return sources_; }

 private:
  void repair(Listing& listing, const Source& source) const;

  std::vector<std::shared_ptr<Source>> sources_;
  struct Reported;
  std::shared_ptr<Reported> reported_;  // the listings whose values were repaired and logged already
};

}  // namespace dovetrace::directory
