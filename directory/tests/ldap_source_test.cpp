#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "directory/ldap_source.h"
#include "directory/testing/contract.h"
#include "directory/testing/hostile_ldap.h"
#include "directory/testing/slapd.h"
#include "platform/net/http_client.h"

namespace dovetrace::directory {
namespace {

using testing::HostileLdap;
using testing::Slapd;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class LdapSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { slapd_ = new Slapd(testing::contract_listings()); }
  static void TearDownTestSuite() {
    delete slapd_;
    slapd_ = nullptr;
  }
  static Slapd* slapd_;

  // What a caller sees of a search that the directory could not answer.
  static std::string status_of_a_search(const std::string& source_text, SourceOptions options = {}) {
    const Sources sources({std::make_shared<LdapSource>(source_text, options)});
    const DirectoryService service(sources, {});
    const auto answer = testing::result_of(service.answer(testing::request(
        "SearchByName", {{"str_FirstNameMatch", "B"}, {"str_LastName", "Whitfield"}, {"str_LastNameMatch", "EQ"}})));
    return answer.select_single_node("RESULTS/INFO/STATUS")->text();
  }
};

Slapd* LdapSourceTest::slapd_ = nullptr;

TEST(LdapFilter, EscapesEveryValueAndNarrowsOnTheServer) {
  struct Case {
    const char* value;
    const char* escaped;
  };
  const Case cases[] = {{"*)(uid=*", "\\2a\\29\\28uid=\\2a"}, {"a\\b", "a\\5cb"}, {"O'Neil", "O'Neil"},
                        {"Zoë", "Zoë"}};
  for (const auto& c : cases) EXPECT_EQ(escape_filter_value(c.value), c.escaped) << c.value;
  EXPECT_EQ(escape_filter_value(std::string_view("a\0b", 3)), "a\\00b");

  ListingFilter filter;
  filter.kind = ListingFilter::Kind::Businesses;
  filter.business_contains = "(Northgate)-Supply*";
  filter.city_equal = "Tacoma)(";
  filter.phone = rules::phone_query("(253) 555-0187");
  EXPECT_EQ(ldap_filter(filter),
            "(&(|(objectClass=organization)(objectClass=organizationalUnit))"
            "(|(o=*Northgate*Supply\\2a*)(ou=*Northgate*Supply\\2a*))(l=Tacoma\\29\\28)(telephoneNumber=*555*0187))");
}

TEST(LdapFilter, SourceTextsAreCheckedBeforeAnythingConnects) {
  const LdapTarget target = parse_ldap_source(
      "ldap://ldap.example.org:389/ou=people,dc=example%2Cx?bind=cn=reader,dc=example&password-file=/p&starttls");
  EXPECT_EQ(target.uri, "ldap://ldap.example.org:389");
  EXPECT_EQ(target.base, "ou=people,dc=example,x");
  EXPECT_EQ(target.bind_dn, "cn=reader,dc=example");
  EXPECT_TRUE(target.start_tls);
  for (const char* wrong : {"ldap://host", "ldap://host/", "ldap://host/dc=x?password=secret",
                            "ldap://host/dc=x?bind=cn=a", "ldaps://host/dc=x?starttls"})
    EXPECT_THROW((void)parse_ldap_source(wrong), std::invalid_argument) << wrong;
}

TEST_F(LdapSourceTest, AnswersTheContractOverStartTlsAndLdaps) {
  // Each listing names the directory by scheme, host and base: the bind DN and the files stay out of answers.
  const std::string source = slapd_->source();
  const std::string named = source.substr(0, source.find('?'));
  ASSERT_EQ(named, fmt::format("ldap://127.0.0.1:{}/dc=example,dc=org", slapd_->port()));
  testing::check_contract(Sources({std::make_shared<LdapSource>(source, SourceOptions{})}), named);

  const LdapSource ldaps(slapd_->ldaps_source(), {});
  ListingFilter whitfields;
  whitfields.last_equal = "Whitfield";
  EXPECT_EQ(ldaps.find(whitfields, 10).size(), 3u);

  // More matches than a page holds come page by page, up to the size limit.
  ListingFilter everyone;
  everyone.street_prefix = "Division";
  EXPECT_EQ(ldaps.find(everyone, 1000).size(), 300u);
  EXPECT_EQ(LdapSource(slapd_->ldaps_source(), {.size_limit = 120}).find(everyone, 1000).size(), 120u);
  // A caller that has enough is sent no further page, and the session stays good for the next search.
  EXPECT_EQ(ldaps.find(everyone, 5).size(), 5u);
  EXPECT_EQ(ldaps.find(whitfields, 10).size(), 3u);
}

TEST_F(LdapSourceTest, TrustsTheCertificateFileAsItWasWhenTheSourceOpened) {
  // The library reads the file that was opened and checked, never the path again: a file put in its
  // place later is not read, and a FIFO there never blocks the opening.
  dovetrace::testing::TempDir dir;
  const auto ca = dir.path() / "ca.crt";
  std::filesystem::copy_file(slapd_->ca_file(), ca);
  std::string source = slapd_->source();
  source.replace(source.find(slapd_->ca_file().string()), slapd_->ca_file().string().size(), ca.string());
  const LdapSource ldap(source, {});
  std::filesystem::copy_file(slapd_->other_ca_file(), dir.path() / "other.crt");
  std::filesystem::rename(dir.path() / "other.crt", ca);
  ListingFilter whitfields;
  whitfields.last_equal = "Whitfield";
  EXPECT_EQ(ldap.find(whitfields, 10).size(), 3u);

  std::filesystem::remove(ca);
  ASSERT_EQ(mkfifo(ca.c_str(), 0600), 0);
  try {
    (void)LdapSource(source, {});
    ADD_FAILURE() << "a FIFO was taken for the certificate authorities";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
  }
}

TEST_F(LdapSourceTest, FailuresAreTheDirectorysNeverAHang) {
  EXPECT_EQ(status_of_a_search(slapd_->source()), "OK");

  // A wrong password, a certificate from another authority, a port where nothing listens.
  dovetrace::testing::TempDir dir;
  const auto wrong = dir.write("wrong", "not-the-password\n");
  chmod(wrong.c_str(), 0600);
  std::string with_wrong_password = slapd_->source();
  with_wrong_password.replace(with_wrong_password.find("password-file=") + 14, slapd_->folder().string().size() + 9,
                              wrong.string());
  EXPECT_EQ(status_of_a_search(with_wrong_password), "INTERNAL SERVER ERROR");
  try {
    (void)LdapSource(with_wrong_password, {}).find(ListingFilter{}, 1);
    ADD_FAILURE() << "a wrong password was taken";
  } catch (const SourceFailure& e) {
    EXPECT_NE(std::string(e.what()).find("Invalid credentials"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find(testing::kSlapdPassword), std::string::npos);
  }
  std::string other_ca = slapd_->source();
  other_ca.replace(other_ca.find(slapd_->ca_file().string()), slapd_->ca_file().string().size(),
                   slapd_->other_ca_file().string());
  EXPECT_EQ(status_of_a_search(other_ca), "INTERNAL SERVER ERROR");
  std::string nothing_there = slapd_->source();
  nothing_there.replace(nothing_there.find(std::to_string(slapd_->port())), std::to_string(slapd_->port()).size(),
                        std::to_string(testing::free_loopback_port()));
  EXPECT_EQ(status_of_a_search(nothing_there), "INTERNAL SERVER ERROR");

  // A server that stops answering: the search gives up after its time limit.
  slapd_->pause();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(status_of_a_search(slapd_->source(), {.time_limit = std::chrono::seconds(1)}), "INTERNAL SERVER ERROR");
  slapd_->resume();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "well within ServiceTimeout";
  EXPECT_EQ(status_of_a_search(slapd_->source()), "OK");

  // A password file that others could read is refused before anything is sent.
  const auto open_file = dir.write("open", std::string(testing::kSlapdPassword) + "\n");
  chmod(open_file.c_str(), 0644);
  std::string readable = slapd_->source();
  readable.replace(readable.find("password-file=") + 14, slapd_->folder().string().size() + 9, open_file.string());
  EXPECT_THROW(LdapSource(readable, {}), std::runtime_error);
}


// A server that misbehaves costs a search its time limit at most, spent waiting, not spinning; a
// bounded answer or a clear failure, with a single connection (a time-out is not tried again) and no
// descriptor left open.
TEST(LdapHostileServer, EveryMisbehaviourEndsWithinTheDeadline) {
  struct Case {
    const char* name;
    const char* mode;
    std::vector<std::string> server_options{};
    SourceOptions options{.time_limit = milliseconds(1000)};
    const char* source_options = "";
    std::size_t listings = 0;    // the answer, when it answers
    const char* failure = "";    // else what its failure says
  };
  constexpr SourceOptions kLong{.time_limit = milliseconds(5000)};
  const Case cases[] = {
      {.name = "a good server", .mode = "ok", .options = kLong, .listings = 1},
      // Its milliseconds are counted as such: 2.9 s is not 2 s and 900 microseconds.
      {.name = "an answer late within the time limit", .mode = "slow", .server_options = {"--delay", "2.2"},
       .options = {.time_limit = milliseconds(2900)}, .listings = 1},
      {.name = "the size limit, when the server ignores it", .mode = "many",
       .options = {.time_limit = kLong.time_limit, .size_limit = 50}, .listings = 50},
      // Failures that come before any time limit are given a long one, so that a busy machine does
      // not turn them into time-outs.
      {.name = "empty pages with fresh cookies for ever", .mode = "endless", .options = kLong,
       .failure = "more than 15 pages"},
      {.name = "pages of one entry that is no listing", .mode = "endless1", .options = kLong,
       .failure = "more than 15 pages"},
      {.name = "slow pages, each within the time limit", .mode = "slowpages", .server_options = {"--delay", "0.3"},
       .failure = "time limit of 1 s"},
      {.name = "an entry of 4 MB", .mode = "huge", .server_options = {"--megabytes", "4"}, .options = kLong,
       .failure = "larger than 1 MB"},
      {.name = "a message that says it is 3 GB", .mode = "hugelen", .options = kLong, .failure = "larger than 1 MB"},
      {.name = "malformed BER", .mode = "garbage", .options = kLong, .failure = "larger than 1 MB"},
      {.name = "no answer to the bind", .mode = "nobind", .failure = "time limit of 1 s"},
      // Over a second: the library's own wait for a handshake spins once a whole second is left.
      {.name = "silence after StartTLS", .mode = "silent-starttls", .options = {.time_limit = milliseconds(2500)},
       .source_options = "starttls", .failure = "time limit of 2.5 s"},
      {.name = "answers to requests never made", .mode = "wrongid", .failure = "time limit of 1 s"},
      {.name = "a referral", .mode = "referral", .options = kLong, .failure = "Referral"},
  };
  const auto open_descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto descriptors = open_descriptors();
  const auto cpu_time = [] {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
  };
  ListingFilter smiths;
  smiths.last_equal = "Smith";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HostileLdap server(c.mode, c.server_options);
    const LdapSource ldap(server.source(c.source_options), c.options);
    const auto started = Clock::now();
    const auto cpu_before = cpu_time();
    try {
      const auto found = ldap.find(smiths, 1000);
      EXPECT_EQ(*c.failure, '\0') << "answered " << found.size();
      EXPECT_EQ(found.size(), c.listings);
    } catch (const SourceFailure& e) {
      EXPECT_NE(*c.failure, '\0') << e.what();
      EXPECT_TRUE(std::string(e.what()).starts_with(ldap.name() + ": ")) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
    }
    const auto waited = Clock::now() - started;
    EXPECT_LT(waited, c.options.time_limit + std::chrono::seconds(3)) << "it did not hang";
    EXPECT_LT(cpu_time() - cpu_before, waited / 2 + milliseconds(300)) << "it waited without spinning";
    EXPECT_EQ(server.connections(), 1);
  }
  EXPECT_EQ(open_descriptors(), descriptors);

  // A server whose queue of connections is full never completes one: the connection waits no longer
  // than the search may.
  const int full = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(full, 0), 0);
  getsockname(full, reinterpret_cast<sockaddr*>(&address), &size);
  const int queued = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const auto started = Clock::now();
  try {
    (void)LdapSource(fmt::format("ldap://127.0.0.1:{}/dc=x", ntohs(address.sin_port)),
                     {.time_limit = milliseconds(1000)})
        .find(smiths, 10);
    ADD_FAILURE() << "a connection that never completed answered";
  } catch (const SourceFailure& e) {
    EXPECT_NE(std::string(e.what()).find("time limit of 1 s"), std::string::npos) << e.what();
  }
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(4)) << "it did not hang";
  close(queued);
  close(full);
}

TEST(LdapHostileServer, ASessionTheServerClosedIsOpenedAgain) {
  // Servers close sessions that stay idle: the next search opens a new one within its deadline.
  const HostileLdap server("closes");
  const LdapSource ldap(server.source(), {.time_limit = milliseconds(2000)});
  ListingFilter smiths;
  smiths.last_equal = "Smith";
  for (int search = 0; search < 3; ++search) EXPECT_EQ(ldap.find(smiths, 10).size(), 1u) << search;
  EXPECT_EQ(server.connections(), 3);
}

// Whatever a search waits for, SIGTERM ends the directory at once, not when the search's time
// limit (here 30 s) runs out.
TEST(LdapHostileServer, SigtermEndsTheDirectoryWhateverASearchWaitsFor) {
  struct Case {
    const char* name;
    const char* mode;
    std::vector<std::string> server_options{};
    const char* source_options = "";
    int waits_after = 0x60;  // the request it has read when the search is waiting
  };
  const Case cases[] = {
      {.name = "no answer to the bind", .mode = "nobind"},
      {.name = "silence after StartTLS", .mode = "silent-starttls", .source_options = "starttls", .waits_after = 0x77},
      {.name = "a slow page", .mode = "slowpages", .server_options = {"--delay", "20"}, .waits_after = 0x63},
  };
  const dovetrace::testing::ScopedRegistry registry;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HostileLdap server(c.mode, c.server_options);
    dovetrace::testing::ListeningProcess directory(
        DOVETRACE_DIRECTORY_PROGRAM, {"--source", server.source(c.source_options), "--source-seconds", "30"});
    auto answer = std::async(std::launch::async, [&] {
      return net::HttpClient().post(directory.address() + "/WebServices/DirectoryAssistance2.asmx",
                                    testing::request("SearchByName", {{"str_FirstNameMatch", "B"},
                                                                      {"str_LastName", "Smith"},
                                                                      {"str_LastNameMatch", "EQ"}}),
                                    {{"Content-Type", "text/xml; charset=utf-8"},
                                     {"SOAPAction", "\"http://localhost/webservices/SearchByName\""}});
    });
    for (int i = 0; i < 200 && server.requests(c.waits_after) == 0; ++i)
      std::this_thread::sleep_for(milliseconds(25));
    ASSERT_EQ(server.requests(c.waits_after), 1);
    const auto started = Clock::now();
    EXPECT_EQ(directory.stop(), 0);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3)) << "the search held the directory";
    try {
      (void)answer.get();  // an answer or a closed connection: either way, one that came
    } catch (const std::exception&) {
    }
  }
}

}  // namespace
}  // namespace dovetrace::directory
