#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "directory/pool.h"
#include "directory/source.h"
#include "directory/sources.h"

namespace dovetrace::files {
class RegularFile;
}

// An organisation's LDAP directory (its white pages) through OpenLDAP's client library:
// inetOrgPerson entries become people, organization and organizationalUnit entries businesses
// (givenName, sn, cn, o, ou, street or postalAddress, l, st, postalCode, telephoneNumber).
namespace dovetrace::directory {

// How a source is written: ldap://HOST[:PORT]/BASE-DN or ldaps://..., then, after "?", options
// joined by "&" (values percent-decoded, as the base DN is):
//   bind=DN              simple bind as DN (anonymous without it)
//   password-file=FILE   the bind password: the file's first line; the file must be the user's own and
//                        mode 0600 (a password never goes on a command line); "~/" is the user's home
//   starttls             StartTLS on an ldap:// connection; certificates are always checked
//   ca=FILE              the certificate authorities to trust (default: the system's); opened once,
//                        when the source is, and read from that open file ever after
//
// A search has one deadline, the source's time limit, for all of it: connecting, StartTLS, the bind
// and every page. The directory is outside input: it is read up to the size limit in entries, a
// bounded number of pages and bounded bytes, and what it sends past those is not waited for.
struct LdapTarget {
  std::string uri;  // "ldap://HOST:PORT", what the library connects to
  std::string base;
  std::string bind_dn;
  std::string password_file;
  std::string ca_file;
  bool start_tls = false;
};
// Throws std::invalid_argument naming what is wrong.
[[nodiscard]] LdapTarget parse_ldap_source(std::string_view text);

// A value of an LDAP filter with every character that has a meaning in a filter escaped (RFC 4515:
// "*", "(", ")", "\" and NUL as \2a, \28, \29, \5c, \00).
[[nodiscard]] std::string escape_filter_value(std::string_view value);
// The filter the directory is asked: the filter's texts, escaped, as LDAP assertions that find at
// least what the rules match (answers are narrowed by the rules afterwards).
[[nodiscard]] std::string ldap_filter(const ListingFilter& filter);

namespace detail {
class LdapConnection;
class Watchdog;
}  // namespace detail

class LdapSource : public Source {
 public:
  // Reads the password file and opens the certificate authorities' file now (std::runtime_error
  // when either cannot be used); connects on the first search.
  LdapSource(std::string text, const SourceOptions& options);
  ~LdapSource() override;

  [[nodiscard]] const std::string& name() const override { return name_; }
  [[nodiscard]] std::vector<Listing> find(const ListingFilter& filter, std::size_t limit) const override;
  void stop() override;

 private:
  std::vector<Listing> search(const ListingFilter& filter, std::size_t limit,
                              std::chrono::steady_clock::time_point deadline) const;

  std::string name_;
  LdapTarget target_;
  SourceOptions options_;
  std::string password_;
  std::unique_ptr<files::RegularFile> ca_file_;
  std::string ca_path_;  // the open file as the library opens it again: never the path it was given
  std::unique_ptr<detail::Watchdog> watchdog_;
  Pool<detail::LdapConnection> connections_;
};

}  // namespace dovetrace::directory
