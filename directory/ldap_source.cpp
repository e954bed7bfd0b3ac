#include "directory/ldap_source.h"

#include <fmt/format.h>
#include <ldap.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <stdexcept>

#include "directory/sources.h"
#include "platform/files/regular_file.h"

namespace dovetrace::directory {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The bind password: the first line of a file that only its owner, this user, can read or write.
// "~/" is the user's home, so one line in the machine's configuration serves every user.
std::string read_password(std::string file) {
  if (const char* home = std::getenv("HOME"); file.starts_with("~/") && home) file = home + file.substr(1);
  constexpr std::uint64_t kLargestPasswordFile = 4096;
  std::string password;
  try {
    password = files::read_private_file(file, kLargestPasswordFile);
  } catch (const files::ReadError& e) {
    throw std::runtime_error(fmt::format("the password file: {}", e.what()));
  }
  password.erase(std::min(password.find('\n'), password.size()));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

timeval as_timeval(std::chrono::milliseconds limit) {
  return {static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
}

const char* const kAttributes[] = {"objectClass", "givenName", "sn", "cn", "o", "ou", "street", "postalAddress",
                                   "l", "st", "postalCode", "telephoneNumber", nullptr};

constexpr int kPageSize = 200;

// A filter's "any" parts of a number: its last four digits and the three before them (written
// "555-0142", "555 0142" or "5550142", a number keeps those two groups whole).
std::string phone_assertion(const PhoneQuery& phone) {
  const std::string& digits = phone.suffix.empty() ? phone.e164 : phone.suffix;
  const std::size_t n = digits.size();
  return fmt::format("(telephoneNumber=*{}*{})", digits.substr(n - 7, 3), digits.substr(n - 4));
}

std::string street_assertion(const ListingFilter& f) {
  const std::string street = escape_filter_value(f.street_prefix);
  const std::string house = escape_filter_value(f.house_equal);
  std::string value;
  if (!house.empty()) value = house + " " + street + "*";
  else value = "*" + street + "*";
  return fmt::format("(|(street={0})(postalAddress={0}))", value);
}

}  // namespace

LdapTarget parse_ldap_source(std::string_view text) {
  LdapTarget target;
  const auto scheme_end = text.find("://");
  const auto path = text.find('/', scheme_end == std::string_view::npos ? 0 : scheme_end + 3);
  if (scheme_end == std::string_view::npos || path == std::string_view::npos)
    throw std::invalid_argument(fmt::format("\"{}\" needs the base DN: ldap://HOST[:PORT]/BASE-DN", text));
  target.uri = std::string(text.substr(0, path));
  const auto query = text.find('?', path);
  target.base = percent_decoded(text.substr(path + 1, query == std::string_view::npos ? query : query - path - 1));
  if (target.base.empty()) throw std::invalid_argument(fmt::format("\"{}\" needs the base DN after the host", text));
  if (query == std::string_view::npos) return target;
  std::string_view options = text.substr(query + 1);
  while (!options.empty()) {
    const auto amp = options.find('&');
    const std::string_view option = options.substr(0, amp);
    options = amp == std::string_view::npos ? std::string_view() : options.substr(amp + 1);
    const auto equals = option.find('=');
    const std::string_view key = option.substr(0, equals);
    const std::string value = equals == std::string_view::npos ? "" : percent_decoded(option.substr(equals + 1));
    if (key == "bind") target.bind_dn = value;
    else if (key == "password-file") target.password_file = value;
    else if (key == "ca") target.ca_file = value;
    else if (key == "starttls" && equals == std::string_view::npos) target.start_tls = true;
    else if (!option.empty())
      throw std::invalid_argument(fmt::format("unknown LDAP source option \"{}\" (bind=, password-file=, ca=, starttls)",
                                              option));
  }
  if (target.start_tls && target.uri.starts_with("ldaps:"))
    throw std::invalid_argument("starttls is for ldap:// addresses; ldaps:// is TLS already");
  if (!target.bind_dn.empty() && target.password_file.empty())
    throw std::invalid_argument("bind= needs password-file=FILE (a password never goes on a command line)");
  return target;
}

std::string escape_filter_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '*': out += "\\2a"; break;
      case '(': out += "\\28"; break;
      case ')': out += "\\29"; break;
      case '\\': out += "\\5c"; break;
      case '\0': out += "\\00"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ldap_filter(const ListingFilter& f) {
  std::string all;
  switch (f.kind) {
    case ListingFilter::Kind::People: all = "(objectClass=inetOrgPerson)"; break;
    case ListingFilter::Kind::Businesses: all = "(|(objectClass=organization)(objectClass=organizationalUnit))"; break;
    case ListingFilter::Kind::Any:
      all = "(|(objectClass=inetOrgPerson)(objectClass=organization)(objectClass=organizationalUnit))";
  }
  const auto add = [&](std::string_view attribute, std::string_view before, const std::string& value,
                       std::string_view after) {
    if (!value.empty()) all += fmt::format("({}={}{}{})", attribute, before, escape_filter_value(value), after);
  };
  add("sn", "", f.last_equal, "");
  add("sn", "", f.last_prefix, "*");
  add("givenName", "", f.first_prefix, "*");
  add("givenName", "", f.first_equal, "");
  if (!f.business_contains.empty()) {
    std::string any;
    for (const auto& word : rules::business_words(f.business_contains)) any += "*" + escape_filter_value(word);
    all += fmt::format("(|(o={0}*)(ou={0}*))", any);
  }
  if (!f.street_prefix.empty() || !f.house_equal.empty()) all += street_assertion(f);
  add("l", "", f.city_equal, "");
  add("st", "", f.state_equal, "");
  add("postalCode", "", f.zip_equal, "");
  if (f.phone) all += phone_assertion(*f.phone);
  return "(&" + all + ")";
}

namespace detail {

// One bound session.
class LdapConnection {
 public:
  LdapConnection(const std::string& name, const LdapTarget& target, const std::string& password,
                 std::chrono::milliseconds limit)
      : name_(name) {
    try {
      open(target, password, limit);
    } catch (...) {
      // A session that failed to open (no server, a wrong password, a certificate that does not
      // check out) is released here: the destructor does not run for it.
      if (ld_) ldap_unbind_ext_s(ld_, nullptr, nullptr);
      ld_ = nullptr;
      throw;
    }
  }
  ~LdapConnection() {
    if (ld_) ldap_unbind_ext_s(ld_, nullptr, nullptr);
  }
  LdapConnection(const LdapConnection&) = delete;
  LdapConnection& operator=(const LdapConnection&) = delete;

 private:
  void open(const LdapTarget& target, const std::string& password, std::chrono::milliseconds limit) {
    check(ldap_initialize(&ld_, target.uri.c_str()), "cannot use the address");
    int version = LDAP_VERSION3;
    ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld_, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    const timeval limit_time = as_timeval(limit);
    ldap_set_option(ld_, LDAP_OPT_NETWORK_TIMEOUT, &limit_time);
    ldap_set_option(ld_, LDAP_OPT_TIMEOUT, &limit_time);
    int demand = LDAP_OPT_X_TLS_DEMAND;
    ldap_set_option(ld_, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    if (!target.ca_file.empty()) ldap_set_option(ld_, LDAP_OPT_X_TLS_CACERTFILE, target.ca_file.c_str());
    int is_server = 0;
    ldap_set_option(ld_, LDAP_OPT_X_TLS_NEWCTX, &is_server);
    if (target.start_tls) check(ldap_start_tls_s(ld_, nullptr, nullptr), "StartTLS failed");
    berval credentials{static_cast<ber_len_t>(password.size()), const_cast<char*>(password.data())};
    check(ldap_sasl_bind_s(ld_, target.bind_dn.empty() ? nullptr : target.bind_dn.c_str(), LDAP_SASL_SIMPLE,
                           &credentials, nullptr, nullptr, nullptr),
          "cannot bind");
  }

 public:
  // Calls `take` with each entry of the search, page by page, until it returns false, the pages
  // end or `most` entries were read.
  template <class Take>
  void search(const std::string& base, const std::string& filter, std::size_t most, std::chrono::milliseconds limit,
              Take take) {
    berval cookie{0, nullptr};
    std::size_t read = 0;
    timeval limit_time = as_timeval(limit);
    for (;;) {
      LDAPControl* page = nullptr;
      check(ldap_create_page_control(ld_, kPageSize, &cookie, 0, &page), "cannot page the search");
      ber_memfree(cookie.bv_val);
      cookie = {0, nullptr};
      LDAPControl* controls[] = {page, nullptr};
      LDAPMessage* result = nullptr;
      const int rc = ldap_search_ext_s(ld_, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(),
                                       const_cast<char**>(kAttributes), 0, controls, nullptr, &limit_time,
                                       static_cast<int>(most), &result);
      ldap_control_free(page);
      if (rc != LDAP_SUCCESS && rc != LDAP_SIZELIMIT_EXCEEDED) {
        ldap_msgfree(result);
        check(rc, "the search failed");
      }
      bool more = true;
      for (LDAPMessage* entry = ldap_first_entry(ld_, result); entry && more; entry = ldap_next_entry(ld_, entry)) {
        more = take(*this, entry) && ++read < most;
      }
      if (more && rc == LDAP_SUCCESS) more = next_cookie(result, cookie);
      else more = false;
      ldap_msgfree(result);
      if (!more) break;
    }
    ber_memfree(cookie.bv_val);
  }

  // The values of one attribute of an entry.
  std::vector<std::string> values(LDAPMessage* entry, const char* attribute) {
    std::vector<std::string> out;
    berval** found = ldap_get_values_len(ld_, entry, attribute);
    for (berval** value = found; value && *value; ++value) out.emplace_back((*value)->bv_val, (*value)->bv_len);
    ldap_value_free_len(found);
    return out;
  }

 private:
  bool next_cookie(LDAPMessage* result, berval& cookie) {
    LDAPControl** returned = nullptr;
    int code = 0;
    if (ldap_parse_result(ld_, result, &code, nullptr, nullptr, nullptr, &returned, 0) != LDAP_SUCCESS) return false;
    bool more = false;
    if (LDAPControl* page = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr)) {
      ber_int_t estimate = 0;
      if (ldap_parse_pageresponse_control(ld_, page, &estimate, &cookie) == LDAP_SUCCESS)
        more = cookie.bv_len > 0;
    }
    ldap_controls_free(returned);
    return more;
  }

  void check(int rc, std::string_view what) const {
    if (rc == LDAP_SUCCESS) return;
    std::string detail;
    char* diagnostic = nullptr;
    if (ld_ && ldap_get_option(ld_, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS && diagnostic) {
      if (*diagnostic) detail = fmt::format(" ({})", diagnostic);
      ldap_memfree(diagnostic);
    }
    throw SourceFailure(fmt::format("{}: {}: {}{}", name_, what, ldap_err2string(rc), detail));
  }

  std::string name_;
  LDAP* ld_ = nullptr;
};

}  // namespace detail

namespace {

bool has_value(const std::vector<std::string>& values, std::string_view wanted) {
  for (const auto& value : values)
    if (rules::folded(value) == rules::folded(wanted)) return true;
  return false;
}

std::string first_of(const std::vector<std::string>& values) { return values.empty() ? "" : values.front(); }

// An entry as a listing; nullopt for an entry that is no person and no organisation.
std::optional<Listing> listing_of(detail::LdapConnection& connection, LDAPMessage* entry,
                                  std::vector<std::string>& phones) {
  const auto classes = connection.values(entry, "objectClass");
  Listing listing;
  if (has_value(classes, "inetOrgPerson") || has_value(classes, "person")) {
    listing.first = first_of(connection.values(entry, "givenName"));
    listing.last = first_of(connection.values(entry, "sn"));
  } else if (has_value(classes, "organization")) {
    listing.business = first_of(connection.values(entry, "o"));
  } else if (has_value(classes, "organizationalUnit")) {
    listing.business = first_of(connection.values(entry, "ou"));
  } else {
    return std::nullopt;
  }
  std::string street = first_of(connection.values(entry, "street"));
  if (street.empty()) {
    street = first_of(connection.values(entry, "postalAddress"));
    street = street.substr(0, street.find('$'));
  }
  set_street_line(listing, street);
  listing.city = first_of(connection.values(entry, "l"));
  listing.state = first_of(connection.values(entry, "st"));
  listing.zip = first_of(connection.values(entry, "postalCode"));
  phones = connection.values(entry, "telephoneNumber");
  listing.phone = first_of(phones);
  // Folders of the tree (ou=people, o=the company itself at the top) are organisations too, but
  // with no way to reach them they are no one's listing.
  if (listing.is_business() && phones.empty() && listing.street.empty() && listing.city.empty()) return std::nullopt;
  return listing;
}

}  // namespace

LdapSource::LdapSource(std::string text, const SourceOptions& options)
    : name_(source_label(text)),
      target_(parse_ldap_source(text)),
      options_(options),
      password_(target_.password_file.empty() ? "" : read_password(target_.password_file)),
      connections_([this] {
        return std::make_unique<detail::LdapConnection>(name_, target_, password_, options_.time_limit);
      }) {
  // The library writes to its sockets without MSG_NOSIGNAL: a server that went away must fail the
  // search, not end the program.
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
}

LdapSource::~LdapSource() = default;

std::vector<Listing> LdapSource::search(const ListingFilter& filter, std::size_t limit) const {
  const std::string text = ldap_filter(filter);
  return connections_.with([&](detail::LdapConnection& connection) {
    std::vector<Listing> found;
    connection.search(target_.base, text, options_.size_limit, options_.time_limit,
                      [&](detail::LdapConnection& c, LDAPMessage* entry) {
                        std::vector<std::string> phones;
                        auto listing = listing_of(c, entry, phones);
                        if (!listing) return true;
                        if (filter.phone) {
                          // Any of the entry's numbers finds it, and the answer shows the one that did.
                          for (const auto& number : phones) {
                            if (!rules::phone_matches(*filter.phone, number)) continue;
                            listing->phone = number;
                            break;
                          }
                        }
                        if (rules::matches(filter, *listing)) found.push_back(std::move(*listing));
                        return found.size() < limit;
                      });
    return found;
  });
}

std::vector<Listing> LdapSource::find(const ListingFilter& filter, std::size_t limit) const {
  if (limit == 0) return {};
  try {
    return search(filter, limit);
  } catch (const SourceFailure&) {
    // A kept session may have been closed by the server since: one more try on a new one.
    return search(filter, limit);
  }
}

}  // namespace dovetrace::directory
