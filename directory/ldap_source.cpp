#include "directory/ldap_source.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <ldap.h>
#include <netdb.h>
#include <openldap.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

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

// The certificate authorities' file, opened as any file from outside is (never waiting on a FIFO,
// checked on the open file); the library is given this open file, never the path again.
std::unique_ptr<files::RegularFile> open_certificates(const std::string& file) {
  constexpr std::uint64_t kLargestCertificates = 4 << 20;
  try {
    return std::make_unique<files::RegularFile>(file, kLargestCertificates);
  } catch (const files::ReadError& e) {
    throw std::runtime_error(fmt::format("the certificate authorities: {}", e.what()));
  }
}

using Clock = std::chrono::steady_clock;

std::chrono::microseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::microseconds(0),
                  std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()));
}

timeval as_timeval(std::chrono::microseconds time) {
  return {static_cast<time_t>(time.count() / 1'000'000), static_cast<suseconds_t>(time.count() % 1'000'000)};
}

// "8 s", "1.5 s".
std::string seconds_text(std::chrono::milliseconds time) {
  return fmt::format("{:g} s", static_cast<double>(time.count()) / 1000);
}

const char* const kAttributes[] = {"objectClass", "givenName", "sn", "cn", "o", "ou", "street", "postalAddress",
                                   "l", "st", "postalCode", "telephoneNumber", nullptr};

constexpr int kPageSize = 200;
// Pages beyond those the size limit needs when every page is full.
constexpr std::size_t kSparePages = 10;
// An entry of a person or an organisation with the attributes we ask for is a few hundred bytes.
constexpr ber_len_t kLargestMessage = 1 << 20;
// The values read in one search, kept or not.
constexpr std::uint64_t kLargestAnswer = 16 << 20;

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

// Shuts a session's socket down when its search runs out of time or the source stops. Waits that
// take a time limit are given what is left of the deadline; this is for the ones that take none
// (the TLS handshake inside the library, the rest of a message the server started and never
// finished): a socket shut down makes them fail at once. Shutting down, not closing, so that the
// descriptor stays the session's until the session itself closes it.
class Watchdog {
  struct Watched {
    int fd;
    Clock::time_point deadline;
    bool fired = false;
  };

 public:
  Watchdog() = default;
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // A socket watched for as long as this lives; it must go before the socket is closed.
  class Watch {
   public:
    Watch(Watchdog& dog, int fd, Clock::time_point deadline) : dog_(dog) {
      // Started with the first search, so that a source never searched costs no thread.
      std::lock_guard lock(dog_.mutex_);
      at_ = dog_.watched_.insert(dog_.watched_.end(), Watched{fd, deadline});
      if (!dog_.thread_.joinable()) dog_.thread_ = std::thread([&dog] { dog.run(); });
      dog_.changed_.notify_all();
    }
    ~Watch() {
      std::lock_guard lock(dog_.mutex_);
      dog_.watched_.erase(at_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Whether the socket was shut down: the failure the session saw is the deadline's or the stop's.
    [[nodiscard]] bool fired() const {
      std::lock_guard lock(dog_.mutex_);
      return at_->fired;
    }

   private:
    Watchdog& dog_;
    std::list<Watched>::iterator at_;
  };

  void stop() {
    {
      std::lock_guard lock(mutex_);  // else the thread could miss it between its look and its wait
      stopping_ = true;
    }
    changed_.notify_all();
  }
  [[nodiscard]] bool stopping() const { return stopping_; }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
      auto next = Clock::time_point::max();
      const auto now = Clock::now();
      for (auto& watched : watched_) {
        if (!watched.fired && (stopping_ || watched.deadline <= now)) {
          ::shutdown(watched.fd, SHUT_RDWR);
          watched.fired = true;
        }
        if (!watched.fired) next = std::min(next, watched.deadline);
      }
      // Woken for a new socket, a stop or the end as well as by the next deadline.
      if (next == Clock::time_point::max()) changed_.wait(lock);
      else changed_.wait_until(lock, next);
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Watched> watched_;
  std::atomic<bool> stopping_{false};
  bool ending_ = false;
  std::thread thread_;
};

// A search that failed on a session kept from an earlier one because the server had closed it
// meanwhile (servers close idle connections): worth one more try on a new session.
class ClosedWhileKept : public SourceFailure {
 public:
  using SourceFailure::SourceFailure;
};

// What every session of a source is opened and searched with.
struct SessionSetup {
  const std::string& name;
  const LdapTarget& target;
  const std::string& password;
  const std::string& ca_path;
  const SourceOptions& options;
  Watchdog& watchdog;
};

// One bound session, opened by the first search that needs it.
class LdapConnection {
 public:
  LdapConnection() = default;
  ~LdapConnection() { close(); }
  LdapConnection(const LdapConnection&) = delete;
  LdapConnection& operator=(const LdapConnection&) = delete;

  // Calls `take` with each entry of the search, page by page, until it returns false or the pages
  // end; at most `setup.options.size_limit` entries are read, whatever the server does, and all of
  // it ends by `deadline`. Throws SourceFailure.
  template <class Take>
  void search(const SessionSetup& setup, Clock::time_point deadline, const std::string& filter, Take take) {
    setup_ = &setup;
    deadline_ = deadline;
    bytes_ = 0;
    kept_ = ld_ != nullptr;
    if (ld_) watch_.emplace(setup.watchdog, fd_, deadline);
    else open();
    if (!run_pages(filter, take)) close();  // cut short: what the server still sends is no one's
    watch_.reset();
  }

  // The values of one attribute of an entry.
  std::vector<std::string> values(LDAPMessage* entry, const char* attribute) {
    std::vector<std::string> out;
    berval** found = ldap_get_values_len(ld_, entry, attribute);
    for (berval** value = found; value && *value; ++value) {
      bytes_ += (*value)->bv_len;
      out.emplace_back((*value)->bv_val, (*value)->bv_len);
    }
    ldap_value_free_len(found);
    if (bytes_ > kLargestAnswer)
      fail(fmt::format("it answered more than {} for one search", files::size_text(kLargestAnswer)));
    return out;
  }

 private:
  void open() {
    const int fd = connect_socket();
    if (ldap_init_fd(fd, LDAP_PROTO_TCP, setup_->target.uri.c_str(), &ld_) != LDAP_SUCCESS) {
      watch_.reset();
      ::close(fd);
      ld_ = nullptr;
      fail("cannot use the connection");
    }
    fd_ = fd;
    int version = LDAP_VERSION3;
    ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld_, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    // One message is read whole before anything sees it: a larger one fails the session instead.
    Sockbuf* socket = nullptr;
    ber_len_t largest = kLargestMessage;
    if (ldap_get_option(ld_, LDAP_OPT_SOCKBUF, &socket) != LDAP_OPT_SUCCESS ||
        ber_sockbuf_ctrl(socket, LBER_SB_OPT_SET_MAX_INCOMING, &largest) != 1)
      fail("cannot bound the size of an answer");
    int demand = LDAP_OPT_X_TLS_DEMAND;
    ldap_set_option(ld_, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    if (!setup_->ca_path.empty()) ldap_set_option(ld_, LDAP_OPT_X_TLS_CACERTFILE, setup_->ca_path.c_str());
    int is_server = 0;
    ldap_set_option(ld_, LDAP_OPT_X_TLS_NEWCTX, &is_server);
    if (setup_->target.uri.starts_with("ldaps:")) start_tls("TLS failed");
    if (setup_->target.start_tls) {
      int id = 0;
      check(ldap_start_tls(ld_, nullptr, nullptr, &id), "StartTLS failed");
      check_result(wait_for(id, "StartTLS failed"), "StartTLS failed");
      start_tls("StartTLS failed");
    }
    const std::string& password = setup_->password;
    const std::string& dn = setup_->target.bind_dn;
    berval credentials{static_cast<ber_len_t>(password.size()), const_cast<char*>(password.data())};
    int id = 0;
    check(ldap_sasl_bind(ld_, dn.empty() ? nullptr : dn.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, &id),
          "cannot bind");
    check_result(wait_for(id, "cannot bind"), "cannot bind");
  }

  // A TCP connection to the server, made here rather than by the library so that the watchdog has
  // the socket from its first moment: a connection that never completes ends with the deadline or
  // the stop like everything else.
  int connect_socket() {
    LDAPURLDesc* url = nullptr;
    if (ldap_url_parse(setup_->target.uri.c_str(), &url) != LDAP_URL_SUCCESS) fail("cannot use the address");
    const std::string host = url->lud_host && *url->lud_host ? url->lud_host : "localhost";
    const bool tls = url->lud_scheme && std::string_view(url->lud_scheme) == "ldaps";
    const std::string port = std::to_string(url->lud_port > 0 ? url->lud_port : tls ? 636 : 389);
    ldap_free_urldesc(url);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
      fail(fmt::format("cannot find {}: {}", host, gai_strerror(rc)));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    int error = ECONNREFUSED;
    for (const addrinfo* at = found; at; at = at->ai_next) {
      const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
      if (fd < 0) {
        error = errno;
        continue;
      }
      watch_.emplace(setup_->watchdog, fd, deadline_);
      error = ::connect(fd, at->ai_addr, at->ai_addrlen) == 0 ? 0 : errno;
      while (error == EINPROGRESS || error == EINTR) {
        pollfd ready{fd, POLLOUT, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(time_left()).count();
        const int polled = left > 0 ? ::poll(&ready, 1, static_cast<int>(left)) : 0;
        if (polled < 0 && errno == EINTR) continue;
        socklen_t size = sizeof error;
        if (polled <= 0 || watch_->fired()) error = ETIMEDOUT;
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
      if (error == 0 && !watch_->fired()) {
        // The library reads and writes as if the socket blocked; the watchdog ends what it waits for.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
      }
      const bool fired = watch_->fired();
      watch_.reset();
      ::close(fd);
      if (fired || error == ETIMEDOUT || time_left().count() == 0) ran_out();
    }
    fail(fmt::format("cannot connect to {} port {}: {}", host, port, std::generic_category().message(error)));
  }

  // TLS on the connection. The handshake is left to block on the socket, and the watchdog ends it
  // at the deadline: given a time limit of its own, the library polls a server that went silent in a
  // loop that burns a core.
  void start_tls(std::string_view what) { check(ldap_install_tls(ld_), what); }

  // Runs the search; false when it was cut short (the caller had enough, or the server sent more
  // than it was asked for) and the session is no longer in a known state.
  template <class Take>
  bool run_pages(const std::string& filter, Take& take) {
    const std::size_t most = setup_->options.size_limit;
    // A directory may fill its pages thinly, but one that keeps sending pages well past what the
    // size limit could fill is not going to end.
    const std::size_t most_pages = most / kPageSize + kSparePages;
    std::size_t read = 0;
    Cookie cookie;
    for (std::size_t pages = 0;; ++pages) {
      if (pages == most_pages) fail(fmt::format("it offered more than {} pages for one search", most_pages));
      LDAPControl* page = nullptr;
      check(ldap_create_page_control(ld_, kPageSize, &cookie.value, 0, &page), "cannot page the search");
      cookie.clear();
      LDAPControl* controls[] = {page, nullptr};
      timeval server_limit{static_cast<time_t>(std::chrono::ceil<std::chrono::seconds>(time_left()).count()), 0};
      int id = 0;
      const int sent = ldap_search_ext(ld_, setup_->target.base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(),
                                       const_cast<char**>(kAttributes), 0, controls, nullptr, &server_limit,
                                       static_cast<int>(most), &id);
      ldap_control_free(page);
      check(sent, "the search failed");
      for (;;) {
        Message message(wait_for(id, "the search failed"));
        const int type = ldap_msgtype(message.get());
        if (type == LDAP_RES_SEARCH_RESULT) {
          const int code = result_code(message.get(), &cookie.value);
          // The server's size limit, as ours: what came is the answer.
          if (code == LDAP_SIZELIMIT_EXCEEDED) return true;
          check(code, "the search failed");
          break;
        }
        // Entries, references and anything else alike count against the size limit: a server
        // that ignores it is read no further.
        if (read == most) {
          ldap_abandon_ext(ld_, id, nullptr, nullptr);
          return false;
        }
        ++read;
        if (type == LDAP_RES_SEARCH_ENTRY && !take(*this, message.get())) {
          ldap_abandon_ext(ld_, id, nullptr, nullptr);
          return false;
        }
      }
      if (cookie.value.bv_len == 0 || read == most) return cookie.value.bv_len == 0;
    }
  }

  // Where the server said the next page starts.
  struct Cookie {
    berval value{0, nullptr};
    Cookie() = default;
    ~Cookie() { clear(); }
    Cookie(const Cookie&) = delete;
    Cookie& operator=(const Cookie&) = delete;
    void clear() {
      ber_memfree(value.bv_val);
      value = {0, nullptr};
    }
  };

  struct FreeMessage {
    void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
  };
  using Message = std::unique_ptr<LDAPMessage, FreeMessage>;

  // The next message of request `id`, waiting at most what is left of the deadline.
  LDAPMessage* wait_for(int id, std::string_view what) {
    if (setup_->watchdog.stopping()) stopped();
    timeval left = as_timeval(time_left());
    LDAPMessage* message = nullptr;
    const int type = ldap_result(ld_, id, LDAP_MSG_ONE, &left, &message);
    if (type > 0) return message;
    const int error = errno;
    ldap_msgfree(message);
    if (type == 0) {
      ldap_abandon_ext(ld_, id, nullptr, nullptr);
      out_of_time();
    }
    int code = LDAP_OTHER;
    ldap_get_option(ld_, LDAP_OPT_RESULT_CODE, &code);
    // The library reports a message past the bound as a connection that failed; the bound is what
    // to name.
    if (code == LDAP_SERVER_DOWN && error == ERANGE && !(watch_ && watch_->fired()))
      fail(fmt::format("it sent a message larger than {}", files::size_text(kLargestMessage)));
    check(code == LDAP_SUCCESS ? LDAP_OTHER : code, what);
    fail(what);
  }

  // The result code of a final result (and, when asked, the paging cookie it carries).
  int result_code(LDAPMessage* result, berval* cookie) {
    int code = LDAP_OTHER;
    LDAPControl** returned = nullptr;
    char* diagnostic = nullptr;
    if (ldap_parse_result(ld_, result, &code, nullptr, &diagnostic, nullptr, &returned, 0) != LDAP_SUCCESS)
      fail("it sent a result that cannot be read");
    diagnostic_ = diagnostic && *diagnostic ? diagnostic : "";
    ldap_memfree(diagnostic);
    if (cookie) {
      if (LDAPControl* page = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr)) {
        ber_int_t estimate = 0;
        if (ldap_parse_pageresponse_control(ld_, page, &estimate, cookie) != LDAP_SUCCESS) *cookie = {0, nullptr};
      }
    }
    ldap_controls_free(returned);
    return code;
  }

  void check_result(LDAPMessage* result, std::string_view what) {
    const Message message(result);
    const int code = result_code(result, nullptr);
    if (code != LDAP_SUCCESS) fail(fmt::format("{}: {}{}", what, ldap_err2string(code),
                                               diagnostic_.empty() ? "" : fmt::format(" ({})", diagnostic_)));
  }

  void check(int rc, std::string_view what) {
    if (rc == LDAP_SUCCESS) return;
    if (watch_ && watch_->fired()) ran_out();
    std::string detail;
    char* diagnostic = nullptr;
    if (ld_ && ldap_get_option(ld_, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS && diagnostic) {
      if (*diagnostic) detail = fmt::format(" ({})", diagnostic);
      ldap_memfree(diagnostic);
    }
    const std::string message = fmt::format("{}: {}: {}{}", setup_->name, what, ldap_err2string(rc), detail);
    if (rc == LDAP_SERVER_DOWN && kept_) throw ClosedWhileKept(message);
    throw SourceFailure(message);
  }

  [[noreturn]] void fail(std::string_view what) const {
    throw SourceFailure(fmt::format("{}: {}", setup_->name, what));
  }
  [[noreturn]] void out_of_time() const {
    fail(fmt::format("no answer within the time limit of {}", seconds_text(setup_->options.time_limit)));
  }
  [[noreturn]] void stopped() const { fail("cut short: the directory is stopping"); }
  // The watchdog shut the socket down: which of its two reasons.
  [[noreturn]] void ran_out() const {
    if (setup_->watchdog.stopping()) stopped();
    out_of_time();
  }

  [[nodiscard]] std::chrono::microseconds time_left() const { return left_until(deadline_); }

  void close() {
    watch_.reset();
    if (ld_) ldap_unbind_ext_s(ld_, nullptr, nullptr);
    ld_ = nullptr;
    fd_ = -1;
  }

  const SessionSetup* setup_ = nullptr;
  Clock::time_point deadline_{};
  std::optional<Watchdog::Watch> watch_;
  std::string diagnostic_;
  std::uint64_t bytes_ = 0;  // of the values read in this search
  bool kept_ = false;        // the session was opened by an earlier search
  LDAP* ld_ = nullptr;
  int fd_ = -1;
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
      ca_file_(target_.ca_file.empty() ? nullptr : open_certificates(target_.ca_file)),
      ca_path_(ca_file_ ? fmt::format("/proc/self/fd/{}", ca_file_->fd()) : ""),
      watchdog_(std::make_unique<detail::Watchdog>()),
      connections_([] { return std::make_unique<detail::LdapConnection>(); }) {
  // The library writes to its sockets without MSG_NOSIGNAL: a server that went away must fail the
  // search, not end the program.
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
}

LdapSource::~LdapSource() = default;

void LdapSource::stop() { watchdog_->stop(); }

std::vector<Listing> LdapSource::search(const ListingFilter& filter, std::size_t limit,
                                        std::chrono::steady_clock::time_point deadline) const {
  const std::string text = ldap_filter(filter);
  const detail::SessionSetup setup{name_, target_, password_, ca_path_, options_, *watchdog_};
  return connections_.with([&](detail::LdapConnection& connection) {
    std::vector<Listing> found;
    connection.search(setup, deadline, text, [&](detail::LdapConnection& c, LDAPMessage* entry) {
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
  if (watchdog_->stopping()) throw SourceFailure(fmt::format("{}: cut short: the directory is stopping", name_));
  const auto deadline = Clock::now() + options_.time_limit;
  try {
    return search(filter, limit, deadline);
  } catch (const detail::ClosedWhileKept&) {
    // The server closed the session kept from an earlier search: one more try on a new one, within
    // the same deadline.
    return search(filter, limit, deadline);
  }
}

}  // namespace dovetrace::directory
