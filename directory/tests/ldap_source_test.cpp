#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

#include "directory/ldap_source.h"
#include "directory/testing/contract.h"
#include "directory/testing/slapd.h"

namespace dovetrace::directory {
namespace {

using testing::Slapd;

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

}  // namespace
}  // namespace dovetrace::directory
