/*
 * Runs a real slapd for tests and benchmarks. The Slapd constructor works in a fixed order: it
 * makes certificates with openssl, then writes slapd.conf and an LDIF of the listings (converted
 * by ldif_entry), loads them with slapadd while no server runs, writes a password file, and
 * finally starts slapd. start() picks ports with free_loopback_port() and waits until
 * accepts_connections() succeeds on both. source() and ldaps_source() give the source texts that
 * point an LDAP source at the server. pause() and resume() freeze and thaw the process, and the
 * destructor stops it.
 */
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "directory/listing.h"
#include "platform/launcher/launcher.h"
#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"

// A real OpenLDAP server for tests and benchmarks: slapd run as an ordinary process with its
// configuration, an mdb database and its certificates in a temporary folder, listening on loopback
// ports chosen free, loaded with listings before it starts. A certificate authority made here
// (openssl) signs the server's certificate for StartTLS and LDAPS.
namespace dovetrace::directory::testing {

// The suffix every entry is under, and the root DN and password that the sources bind with.
inline constexpr const char* kSlapdBase = "dc=example,dc=org";
inline constexpr const char* kSlapdAdmin = "cn=admin,dc=example,dc=org";
inline constexpr const char* kSlapdPassword = "Secret-4-tests";

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is then closed, so the port is only known free at that moment; start() retries when another
// process takes it first.
inline std::uint16_t free_loopback_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  close(s);
  return ntohs(address.sin_port);
}

// A successful TCP connect is the only sign of readiness start() uses.
inline bool accepts_connections(std::uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

// A listing as an LDAP entry: people under ou=people, businesses as organizations.
inline std::string ldif_entry(const Listing& l, std::size_t n) {
  // `n` makes each person's uid unique (p0, p1, ...). A business's DN is built from its name.
  std::string entry;
  if (l.is_business()) {
    entry = "dn: o=" + l.business + "," + kSlapdBase + "\nobjectClass: organization\no: " + l.business + "\n";
  } else {
    entry = "dn: uid=p" + std::to_string(n) + ",ou=people," + kSlapdBase + "\nobjectClass: inetOrgPerson\nuid: p" +
            std::to_string(n) + "\ncn: " + l.first + " " + l.last + "\nsn: " + l.last + "\ngivenName: " + l.first + "\n";
  }
  // An empty field produces no attribute at all; for example, the London listing with no state
  // gets no `st` line.
  const auto add = [&](const char* attribute, const std::string& value) {
    if (!value.empty()) entry += std::string(attribute) + ": " + value + "\n";
  };
  // House number and street share one `street` attribute, e.g. "1420 Harbor View Rd".
  add("street", l.number.empty() ? l.street : l.number + " " + l.street);
  add("l", l.city);
  add("st", l.state);
  add("postalCode", l.zip);
  add("telephoneNumber", l.phone);
  // The blank line ends the entry in LDIF.
  return entry + "\n";
}

class Slapd {
 public:
  explicit Slapd(const std::vector<Listing>& listings) {
    const auto& dir = dir_.path();
    make_certificates();
    std::filesystem::create_directories(dir / "db");
    // "sizelimit 500" caps each search's answer on the server side. The eq,sub indexes cover exact
    // and substring filters on names, places and postal codes. Access lets anonymous clients only
    // bind, so sources must bind to read.
    dir_.write("slapd.conf",
               "include /etc/ldap/schema/core.schema\ninclude /etc/ldap/schema/cosine.schema\n"
               "include /etc/ldap/schema/inetorgperson.schema\npidfile " + (dir / "slapd.pid").string() +
                   "\nmodulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                   "TLSCACertificateFile " + (dir / "ca.crt").string() + "\nTLSCertificateFile " +
                   (dir / "server.crt").string() + "\nTLSCertificateKeyFile " + (dir / "server.key").string() +
                   "\nsizelimit 500\ndatabase mdb\nmaxsize 4294967296\nsuffix \"" + kSlapdBase + "\"\nrootdn \"" +
                   kSlapdAdmin + "\"\nrootpw " + kSlapdPassword + "\ndirectory " + (dir / "db").string() +
                   "\nindex objectClass eq\nindex sn,givenName,o,ou,l,st,postalCode eq,sub\n"
                   "index street,telephoneNumber sub\naccess to * by anonymous auth by users read\n");
    {
      std::ofstream ldif(dir / "data.ldif");
      // The base entry and ou=people come first, ahead of the entries placed under them.
      ldif << "dn: " << kSlapdBase << "\nobjectClass: domain\ndc: example\n\ndn: ou=people," << kSlapdBase
           << "\nobjectClass: organizationalUnit\nou: people\n\n";
      for (std::size_t i = 0; i < listings.size(); ++i) ldif << ldif_entry(listings[i], i);
    }
    // slapadd writes the mdb database directly, which is why it runs before slapd starts.
    const auto loaded = dovetrace::testing::run_program(
        "/usr/sbin/slapadd", {"-q", "-f", (dir / "slapd.conf").string(), "-l", (dir / "data.ldif").string()});
    if (loaded.status != 0) throw std::runtime_error("slapadd failed: " + loaded.err);
    password_file_ = dir_.write("password", std::string(kSlapdPassword) + "\n");
    // Mode 0600 keeps the password file readable by its owner only.
    chmod(password_file_.c_str(), 0600);
    start();
  }

  ~Slapd() { stop(); }
  Slapd(const Slapd&) = delete;
  Slapd& operator=(const Slapd&) = delete;

  // "ldap://127.0.0.1:PORT/dc=example,dc=org?bind=...&password-file=...&starttls&ca=..."
  [[nodiscard]] std::string source(bool start_tls = true) const {
    return "ldap://127.0.0.1:" + std::to_string(port_) + "/" + kSlapdBase + "?bind=" + kSlapdAdmin +
           "&password-file=" + password_file_.string() + (start_tls ? "&starttls" : "") + "&ca=" + ca_file().string();
  }
  [[nodiscard]] std::string ldaps_source() const {
    return "ldaps://127.0.0.1:" + std::to_string(tls_port_) + "/" + kSlapdBase + "?bind=" + kSlapdAdmin +
           "&password-file=" + password_file_.string() + "&ca=" + ca_file().string();
  }
  [[nodiscard]] std::filesystem::path ca_file() const { return dir_.path() / "ca.crt"; }
  // "other-ca" never signs the server certificate, so trusting only it must fail verification.
  [[nodiscard]] std::filesystem::path other_ca_file() const { return dir_.path() / "other-ca.crt"; }
  [[nodiscard]] const std::filesystem::path& folder() const { return dir_.path(); }
  [[nodiscard]] std::uint16_t port() const { return port_; }

  // Stops answering without closing its port, as a hung server does, until resume().
  void pause() const { slapd_.signal(SIGSTOP); }
  void resume() const { slapd_.signal(SIGCONT); }

  // SIGCONT first, so a server left paused by pause() can act on being stopped rather than
  // ignoring it until the 30-second wait runs out.
  void stop() {
    slapd_.signal(SIGCONT);
    (void)slapd_.stop(std::chrono::seconds(30));
  }

 private:
  void openssl(const std::vector<std::string>& args) const {
    const auto run = dovetrace::testing::run_program("openssl", args);
    if (run.status != 0) throw std::runtime_error("openssl failed: " + run.err);
  }

  void make_certificates() const {
    const auto at = [&](const char* name) { return (dir_.path() / name).string(); };
    for (const char* ca : {"ca", "other-ca"})
      openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", std::string("/CN=Test ") + ca,
               "-keyout", at((std::string(ca) + ".key").c_str()), "-out", at((std::string(ca) + ".crt").c_str())});
    openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", at("server.key"), "-out",
             at("server.csr")});
    dir_.write("server.ext", "subjectAltName=IP:127.0.0.1\n");
    openssl({"x509", "-req", "-in", at("server.csr"), "-CA", at("ca.crt"), "-CAkey", at("ca.key"), "-CAcreateserial",
             "-days", "2", "-extfile", at("server.ext"), "-out", at("server.crt")});
  }

  // This makes up to five attempts, each with two fresh ports. Each attempt polls 300 times, 50 ms
  // apart (about 15 s), and ends early if slapd exits. The log is opened for appending, so the
  // error thrown after the fifth attempt carries every attempt's output.
  void start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = free_loopback_port();
      tls_port_ = free_loopback_port();
      const std::string urls =
          "ldap://127.0.0.1:" + std::to_string(port_) + "/ ldaps://127.0.0.1:" + std::to_string(tls_port_) + "/";
      dovetrace::launcher::StartPlan plan(
          "/usr/sbin/slapd", {"-f", (dir_.path() / "slapd.conf").string(), "-h", urls, "-d", "0"});
      plan.err = dovetrace::launcher::Stream::file((dir_.path() / "slapd.log").string(), O_WRONLY | O_CREAT | O_APPEND);
      // A test or benchmark that dies leaves no server behind.
      plan.lifetime = dovetrace::launcher::Lifetime::kDiesWithUs;
      slapd_ = dovetrace::launcher::spawn(plan);
      for (int i = 0; i < 300; ++i) {
        if (slapd_.try_wait()) break;  // a port taken meanwhile: try others
        if (accepts_connections(port_) && accepts_connections(tls_port_)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // This is reached when slapd exited or the wait ran out; it clears the child before the next
      // attempt.
      stop();
    }
    throw std::runtime_error("slapd did not start: " + dovetrace::testing::read_file(dir_.path() / "slapd.log"));
  }

  // Declared first, so the folder outlives slapd_, which is destroyed before it.
  dovetrace::testing::TempDir dir_;
  std::filesystem::path password_file_;
  dovetrace::launcher::Child slapd_;
  // Both ports stay zero until start() succeeds.
  std::uint16_t port_ = 0;
  std::uint16_t tls_port_ = 0;
};

}  // namespace dovetrace::directory::testing
