/*
 * Tests the matching rules and Sources, which asks several Source objects, merges their listings
 * and reports which ones did not answer. MemorySource applies rules::matches to listings held in
 * memory and can be told to fail, hang or report partial reading, so each test controls how every
 * source behaves. check_contract holds Sources over a MemorySource to the shared contract. The
 * merge tests show duplicates across sources joined under both names, a single deadline for the
 * whole look-up, and failures surfacing as SourceFailure or as an INTERNAL SERVER ERROR status
 * from DirectoryService. The last test checks that values XML cannot carry are mended and logged
 * once per listing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "directory/directory_service.h"
#include "directory/match_rules.h"
#include "directory/sources.h"
#include "directory/testing/contract.h"

namespace dovetrace::directory {
namespace {

// Listings in memory, answered by the rules themselves: the reference every real source is held to.
class MemorySource : public Source {
 public:
  MemorySource(std::string name, std::vector<Listing> listings) : name_(std::move(name)), listings_(std::move(listings)) {}
  const std::string& name() const override { return name_; }
  // Counts the call first, so a failing or hanging call is still counted. It then throws, sleeps,
  // or filters by kind and by rules::matches, keeping at most limit listings in their stored
  // order.
  std::vector<Listing> find(const ListingFilter& filter, std::size_t limit) const override {
    ++asked_;
    if (fails_) throw SourceFailure(name_ + " is down");
    // Five seconds is far beyond the deadlines these tests give Sources, so a hanging source
    // always misses them.
    if (hangs_) std::this_thread::sleep_for(std::chrono::seconds(5));
    std::vector<Listing> found;
    for (const auto& l : listings_) {
      if ((filter.kind == ListingFilter::Kind::People && l.is_business()) ||
          (filter.kind == ListingFilter::Kind::Businesses && !l.is_business()))
        continue;
      if (rules::matches(filter, l) && found.size() < limit) found.push_back(l);
    }
    return found;
  }
  void fail() { fails_ = true; }
  void hang() { hangs_ = true; }
  void read_in_part(std::string note) { reading_ = std::move(note); }
  // A non-empty note means the source answered from only part of its data. The deadline test
  // expects the note among the UNANSWERED lines.
  std::string still_reading() const override { return reading_; }
  int asked() const { return asked_; }

 private:
  std::string name_;
  std::vector<Listing> listings_;
  bool fails_ = false;
  bool hangs_ = false;
  std::string reading_;
  // It is mutable so the const find can count, and atomic so calls running at the same time count
  // without a race.
  mutable std::atomic<int> asked_{0};
};

TEST(MatchRules, ReadNumbersAndNamesAsCallersSendThem) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<PhoneQuery> query;
  };
  // PhoneQuery holds the E.164 digits and then the North American digits; either is empty when the
  // number is not of that kind. Seven digits have no E.164 form, and a foreign number has no North
  // American one. A leading 0 is a national prefix, and 16 digits exceed E.164's limit of 15.
  const Case cases[] = {
      {"ten digits", "(206) 555-0142", PhoneQuery{"12065550142", "2065550142"}},
      {"North American with its 1", "1-206-555-0142", PhoneQuery{"12065550142", "2065550142"}},
      {"seven digits", "555-0142", PhoneQuery{"", "5550142"}},
      {"E.164 of another country", "442079460958", PhoneQuery{"442079460958", ""}},
      {"eleven digits of another country are no North American number", "+49 30 1234567",
       PhoneQuery{"49301234567", ""}},
      {"too few", "12", std::nullopt},
      {"national prefix is no E.164", "030901820", std::nullopt},
      {"too many", "1234567890123456", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::phone_query(c.text), c.query) << c.name;

  // A leading + or 00 marks the international form, and ten digits gain the country code 1. A
  // national number with a leading 0 has no E.164 form and gives "".
  EXPECT_EQ(rules::phone_e164("+44 20 7946 0958"), "442079460958");
  EXPECT_EQ(rules::phone_e164("0044 20 7946 0958"), "442079460958");
  EXPECT_EQ(rules::phone_e164("(206) 555-0142"), "12065550142");
  EXPECT_EQ(rules::phone_e164("020 7946 0958"), "");
  // A foreign query matches only the same E.164 digits, so the national spelling fails. A
  // ten-digit query compares the last ten digits instead, which the national spelling shares.
  EXPECT_TRUE(rules::phone_matches(*rules::phone_query("442079460958"), "+44 20 7946 0958"));
  EXPECT_FALSE(rules::phone_matches(*rules::phone_query("442079460958"), "020 7946 0958"));
  EXPECT_TRUE(rules::phone_matches(*rules::phone_query("2079460958"), "020 7946 0958")) << "last ten digits";

  // The key is lower case with every character that is not a letter or digit removed.
  EXPECT_EQ(rules::business_key("Alder (Street) Bakery-Cafe."), "alderstreetbakerycafe");

  // Postal codes compare with their spaces and letter case left out, on both sides.
  Listing ottawa;
  ottawa.zip = "K1A 0B1";
  for (const char* asked : {"K1A 0B1", "K1A0B1", "k1a 0b1"}) {
    ListingFilter filter;
    filter.zip_equal = asked;
    EXPECT_TRUE(rules::matches(filter, ottawa)) << asked;
  }
  ListingFilter elsewhere;
  elsewhere.zip_equal = "K1A 0B2";
  EXPECT_FALSE(rules::matches(elsewhere, ottawa));
  // Words split at a capital that follows a lower-case letter and at punctuation, and the
  // punctuation is dropped.
  EXPECT_EQ(rules::business_words("NorthgateSupplyCo."), (std::vector<std::string>{"Northgate", "Supply", "Co"}));
  EXPECT_EQ(rules::business_words("(A-1) Auto+Parts"), (std::vector<std::string>{"A", "1", "Auto", "Parts"}));
}

TEST(Sources, TheRulesAnswerTheContract) {
  testing::check_contract(Sources({std::make_shared<MemorySource>("memory:", testing::contract_listings(20))}),
                          "memory:");
}

TEST(Sources, MergeAnswersNameTheirSourcesAndFailOnlyWhenAllFail) {
  const auto all = testing::contract_listings(0);
  // a holds listings 0 and 1, while b holds 1 and 2 plus a business. Listing 1 is therefore shared
  // and must come back once.
  const auto a = std::make_shared<MemorySource>("a", std::vector<Listing>(all.begin(), all.begin() + 2));
  auto b_listings = std::vector<Listing>(all.begin() + 1, all.begin() + 3);
  b_listings[0].phone = "+1 206 555 0175";  // the same number written another way is the same listing
  b_listings.push_back(*std::find_if(all.begin(), all.end(), [](const Listing& l) { return l.is_business(); }));
  b_listings.back().business = "NORTHGATE SUPPLY CO";  // the same business, its punctuation and case aside
  const auto b = std::make_shared<MemorySource>("b", b_listings);
  const Sources both({a, b});
  ListingFilter on_the_street;
  on_the_street.street_prefix = "Harbor";
  // Three listings, not four, because the shared one merges despite b's rewritten phone. Here they
  // come as listing 0 from a, the shared listing, then listing 2 from b.
  const auto found = both.find(on_the_street, 10);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].source, "a");
  EXPECT_EQ(found[1].last, "Ostrowski");
  // A merged listing's source joins the names with ", " in the order the sources were given.
  EXPECT_EQ(found[1].source, "a, b");
  EXPECT_EQ(found[2].source, "b");
  ListingFilter in_tacoma;
  in_tacoma.city_equal = "Tacoma";
  in_tacoma.business_contains = "Northgate";
  // The business in b differs from a's only in case and punctuation, so the two merge.
  const auto northgate = Sources({std::make_shared<MemorySource>("a", all), b}).find(in_tacoma, 10);
  ASSERT_EQ(northgate.size(), 1u);
  EXPECT_EQ(northgate[0].source, "a, b");

  b->fail();
  // One failing source is dropped from the answer. find throws only when every source fails, and
  // an empty Sources throws as well.
  EXPECT_EQ(both.find(on_the_street, 10).size(), 2u) << "a failing source leaves the others' answer";
  a->fail();
  EXPECT_THROW((void)both.find(on_the_street, 10), SourceFailure);
  const DirectoryService service(both, {});
  // DirectoryService turns that SourceFailure into a status inside the result rather than a fault.
  const auto answer = testing::result_of(service.answer(testing::request("SearchByAddress", {{"str_Street", "Harbor"}})));
  EXPECT_EQ(answer.select_single_node("RESULTS/INFO/STATUS")->text(), "INTERNAL SERVER ERROR");
  EXPECT_THROW((void)Sources({}).find(on_the_street, 10), SourceFailure);

  // An unknown scheme is refused when the source is opened.
  EXPECT_THROW((void)open_source("gopher://example"), std::invalid_argument);
}

// One deadline for the whole look-up: a source that hangs costs the look-up that much and no more, the
// sources that answered by then make the answer, and the user is told which did not and why.
TEST(Sources, ALookUpAnswersByItsDeadlineAndNamesTheSourcesThatDidNot) {
  const auto all = testing::contract_listings(0);
  const auto answers = std::make_shared<MemorySource>("vcard:/home/ann/contacts", all);
  const auto hung = std::make_shared<MemorySource>("ldap://127.0.0.1:389/dc=example,dc=org", all);
  const auto down = std::make_shared<MemorySource>("kestrune+http://127.0.0.1:8080", all);
  hung->hang();
  down->fail();
  // A 300 ms deadline against a five-second hang. The 4 s bound leaves room for a slow machine
  // while still showing the hang was not waited out.
  const Sources sources({answers, hung, down}, std::chrono::milliseconds(300));
  const DirectoryService service(sources, {});
  const auto started = std::chrono::steady_clock::now();
  const auto answer =
      testing::result_of(service.answer(testing::request("SearchByAddress", {{"str_Street", "Harbor"}})));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << "not the hung source's time";
  EXPECT_EQ(answer.select_single_node("RESULTS/INFO/STATUS")->text(), "OK");
  EXPECT_GT(answer.select_nodes("RESULTS/LISTINGS/LISTING").length(), 0u);
  std::vector<std::string> unanswered;
  // Each UNANSWERED line names a source and why it did not answer. A timeout reads "<name>: no
  // answer in time", and a failure carries its SourceFailure message; here the lines follow the
  // order the sources were given.
  for (const auto& line : answer.select_nodes("RESULTS/INFO/UNANSWERED")) unanswered.push_back(line.text());
  EXPECT_EQ(unanswered, (std::vector<std::string>{"ldap://127.0.0.1:389/dc=example,dc=org: no answer in time",
                                                  "kestrune+http://127.0.0.1:8080 is down"}));

  // A neighbourhood look-up asks for the city, then the street: the hung source is given up on in the
  // first step and not asked again, and the second step still waits a little for the others.
  const auto hung_alone = std::make_shared<MemorySource>("ldap://127.0.0.1:389/dc=example,dc=org", all);
  hung_alone->hang();
  // The 800 ms covers the whole look-up across both steps.
  const Sources two_steps({answers, hung_alone}, std::chrono::milliseconds(800));
  const auto neighbours = testing::result_of(DirectoryService(two_steps, {}).answer(testing::request(
      "SearchByNeighborhood", {{"str_NumberOfRecords", "5"}, {"str_HouseNumber", "1420"},
                               {"str_Street", "Harbor"}, {"str_CityOrZip", "Seattle"}})));
  EXPECT_EQ(neighbours.select_single_node("RESULTS/INFO/STATUS")->text(), "OK");
  // One call only: the source that missed the first step's deadline is not asked in the second.
  EXPECT_EQ(hung_alone->asked(), 1);

  // A source still reading what it holds answers with part of it: the user is told, once, and it is
  // asked in every step.
  const auto reading = std::make_shared<MemorySource>("vcard:/home/bea/contacts", all);
  reading->read_in_part("vcard:/home/bea/contacts: still reading the address book (120 cards so far)");
  const auto in_part = testing::result_of(DirectoryService(Sources({reading}), {}).answer(testing::request(
      "SearchByNeighborhood", {{"str_NumberOfRecords", "5"}, {"str_HouseNumber", "1420"},
                               {"str_Street", "Harbor"}, {"str_CityOrZip", "Seattle"}})));
  EXPECT_EQ(in_part.select_single_node("RESULTS/INFO/STATUS")->text(), "OK");
  ASSERT_EQ(in_part.select_nodes("RESULTS/INFO/UNANSWERED").length(), 1u);
  EXPECT_EQ(in_part.select_single_node("RESULTS/INFO/UNANSWERED")->text(),
            "vcard:/home/bea/contacts: still reading the address book (120 cards so far)");
  // Two calls, one per step, yet only one UNANSWERED line, so a reading note is reported once
  // however often the source is asked.
  EXPECT_EQ(reading->asked(), 2);

  // Nothing answered in time: the error names them too.
  const Sources none({hung, down}, std::chrono::milliseconds(300));
  const auto failed = testing::result_of(
      DirectoryService(none, {}).answer(testing::request("SearchByAddress", {{"str_Street", "Harbor"}})));
  EXPECT_EQ(failed.select_single_node("RESULTS/INFO/STATUS")->text(), "INTERNAL SERVER ERROR");
  // Both sources are named even though the look-up as a whole failed.
  EXPECT_EQ(failed.select_nodes("RESULTS/INFO/UNANSWERED").length(), 2u);
}

// A value that XML cannot carry, from any source, is mended where the answers meet: the listing and
// the others of the same look-up still come back, and the log names where it is kept, not what it holds.
TEST(Sources, ValuesThatXmlCannotCarryAreMendedAndLoggedOnce) {
  auto listings = testing::contract_listings(0);
  // The business name holds control characters, and the person's first name holds a byte that is
  // not UTF-8.
  Listing evil = testing::business("Evil\x01 Co\x1b[2J", "1", "Alder St", "Tacoma", "WA", "98402", "253 555 0199");
  evil.origin = "/book/evil.vcf";
  Listing latin1 = testing::person("J\xFCrgen", "Whitfield", "8", "Main St", "Spokane", "WA", "99201", "(509) 555-0142");
  latin1.origin = "/book/latin1.vcf";
  listings.push_back(evil);
  listings.push_back(latin1);
  const Sources sources({std::make_shared<MemorySource>("vcard:/book", listings)});
  const DirectoryService service(sources, {});

  ::testing::internal::CaptureStderr();
  // Each of the two rounds finds both bad listings, so logging once per listing shows as exactly
  // two lines.
  for (int twice = 0; twice < 2; ++twice) {
    const auto businesses =
        testing::result_of(service.answer(testing::request("SearchByBusiness", {{"str_BusinessName", "Co"}})));
    // The control bytes are dropped from the name, and the rest of it stays.
    EXPECT_EQ(testing::names_of(businesses), (std::vector<std::string>{"Northgate Supply Co.", "Evil Co[2J"}));
    const auto people = testing::result_of(service.answer(testing::request(
        "SearchByName", {{"str_FirstNameMatch", "B"}, {"str_LastName", "Whitfield"}, {"str_LastNameMatch", "EQ"}})));
    auto names = testing::names_of(people);
    // The list is sorted because the merge order is not what is checked here. The expected list
    // holds one name twice because two separate listings carry it.
    std::sort(names.begin(), names.end());
    // The invalid byte is replaced by the three bytes shown rather than dropped.
    EXPECT_EQ(names, (std::vector<std::string>{"J\xEF\xBF\xBDrgen Whitfield", "Laura Whitfield", "Laura Whitfield",
                                               "Laurence Whitfield"}));
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  // The log line names the source, the listing's origin and the field, here BUS for the business
  // name.
  EXPECT_NE(log.find("vcard:/book: /book/evil.vcf holds bytes that are not UTF-8 text or control characters (BUS)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("/book/latin1.vcf"), std::string::npos) << log;
  // The offending value itself stays out of the log.
  EXPECT_EQ(log.find("Evil"), std::string::npos) << "the value itself is not logged: " << log;
}

}  // namespace
}  // namespace dovetrace::directory
