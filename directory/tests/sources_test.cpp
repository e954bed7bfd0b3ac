#include <gtest/gtest.h>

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
  std::vector<Listing> find(const ListingFilter& filter, std::size_t limit) const override {
    if (fails_) throw SourceFailure(name_ + " is down");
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

 private:
  std::string name_;
  std::vector<Listing> listings_;
  bool fails_ = false;
};

TEST(MatchRules, ReadNumbersAndNamesAsCallersSendThem) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<PhoneQuery> query;
  };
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

  EXPECT_EQ(rules::phone_e164("+44 20 7946 0958"), "442079460958");
  EXPECT_EQ(rules::phone_e164("0044 20 7946 0958"), "442079460958");
  EXPECT_EQ(rules::phone_e164("(206) 555-0142"), "12065550142");
  EXPECT_EQ(rules::phone_e164("020 7946 0958"), "");
  EXPECT_TRUE(rules::phone_matches(*rules::phone_query("442079460958"), "+44 20 7946 0958"));
  EXPECT_FALSE(rules::phone_matches(*rules::phone_query("442079460958"), "020 7946 0958"));
  EXPECT_TRUE(rules::phone_matches(*rules::phone_query("2079460958"), "020 7946 0958")) << "last ten digits";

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
  EXPECT_EQ(rules::business_words("NorthgateSupplyCo."), (std::vector<std::string>{"Northgate", "Supply", "Co"}));
  EXPECT_EQ(rules::business_words("(A-1) Auto+Parts"), (std::vector<std::string>{"A", "1", "Auto", "Parts"}));
}

TEST(Sources, TheRulesAnswerTheContract) {
  testing::check_contract(Sources({std::make_shared<MemorySource>("memory:", testing::contract_listings(20))}),
                          "memory:");
}

TEST(Sources, MergeAnswersNameTheirSourcesAndFailOnlyWhenAllFail) {
  const auto all = testing::contract_listings(0);
  const auto a = std::make_shared<MemorySource>("a", std::vector<Listing>(all.begin(), all.begin() + 2));
  auto b_listings = std::vector<Listing>(all.begin() + 1, all.begin() + 3);
  b_listings[0].phone = "+1 206 555 0175";  // the same number written another way is the same listing
  b_listings.push_back(*std::find_if(all.begin(), all.end(), [](const Listing& l) { return l.is_business(); }));
  b_listings.back().business = "NORTHGATE SUPPLY CO";  // the same business, its punctuation and case aside
  const auto b = std::make_shared<MemorySource>("b", b_listings);
  const Sources both({a, b});
  ListingFilter on_the_street;
  on_the_street.street_prefix = "Harbor";
  const auto found = both.find(on_the_street, 10);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].source, "a");
  EXPECT_EQ(found[1].last, "Ostrowski");
  EXPECT_EQ(found[1].source, "a, b");
  EXPECT_EQ(found[2].source, "b");
  ListingFilter in_tacoma;
  in_tacoma.city_equal = "Tacoma";
  in_tacoma.business_contains = "Northgate";
  const auto northgate = Sources({std::make_shared<MemorySource>("a", all), b}).find(in_tacoma, 10);
  ASSERT_EQ(northgate.size(), 1u);
  EXPECT_EQ(northgate[0].source, "a, b");

  b->fail();
  EXPECT_EQ(both.find(on_the_street, 10).size(), 2u) << "a failing source leaves the others' answer";
  a->fail();
  EXPECT_THROW((void)both.find(on_the_street, 10), SourceFailure);
  const DirectoryService service(both, {});
  const auto answer = testing::result_of(service.answer(testing::request("SearchByAddress", {{"str_Street", "Harbor"}})));
  EXPECT_EQ(answer.select_single_node("RESULTS/INFO/STATUS")->text(), "INTERNAL SERVER ERROR");
  EXPECT_THROW((void)Sources({}).find(on_the_street, 10), SourceFailure);

  EXPECT_THROW((void)open_source("gopher://example"), std::invalid_argument);
}

// A value that XML cannot carry, from any source, is mended where the answers meet: the listing and
// the others of the same look-up still come back, and the log names where it is kept, not what it holds.
TEST(Sources, ValuesThatXmlCannotCarryAreMendedAndLoggedOnce) {
  auto listings = testing::contract_listings(0);
  Listing evil = testing::business("Evil\x01 Co\x1b[2J", "1", "Alder St", "Tacoma", "WA", "98402", "253 555 0199");
  evil.origin = "/book/evil.vcf";
  Listing latin1 = testing::person("J\xFCrgen", "Whitfield", "8", "Main St", "Spokane", "WA", "99201", "(509) 555-0142");
  latin1.origin = "/book/latin1.vcf";
  listings.push_back(evil);
  listings.push_back(latin1);
  const Sources sources({std::make_shared<MemorySource>("vcard:/book", listings)});
  const DirectoryService service(sources, {});

  ::testing::internal::CaptureStderr();
  for (int twice = 0; twice < 2; ++twice) {
    const auto businesses =
        testing::result_of(service.answer(testing::request("SearchByBusiness", {{"str_BusinessName", "Co"}})));
    EXPECT_EQ(testing::names_of(businesses), (std::vector<std::string>{"Northgate Supply Co.", "Evil Co[2J"}));
    const auto people = testing::result_of(service.answer(testing::request(
        "SearchByName", {{"str_FirstNameMatch", "B"}, {"str_LastName", "Whitfield"}, {"str_LastNameMatch", "EQ"}})));
    auto names = testing::names_of(people);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"J\xEF\xBF\xBDrgen Whitfield", "Laura Whitfield", "Laura Whitfield",
                                               "Laurence Whitfield"}));
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find("vcard:/book: /book/evil.vcf holds bytes that are not UTF-8 text or control characters (BUS)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("/book/latin1.vcf"), std::string::npos) << log;
  EXPECT_EQ(log.find("Evil"), std::string::npos) << "the value itself is not logged: " << log;
}

}  // namespace
}  // namespace dovetrace::directory
