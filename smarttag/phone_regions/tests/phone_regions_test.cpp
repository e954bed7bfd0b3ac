// Telephone numbers of other countries: the library's readings checked against the plans as
// written, the example numbers of twenty regions in sentences, digits that are no telephone number,
// and how the regions' numbers and the North American expression's share a text.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <stdexcept>

#include "platform/hosts/memory/memory_word.h"
#include "platform/hosts/memory/recording_site.h"
#include "platform/testing/temp_dir.h"
#include "platform/text/utf16.h"
#include "service/settings/settings.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/phone_regions/phone_regions.h"
#include "smarttag/phone_regions/region_numbers.h"
#include "smarttag/phone_regions/testing/example_sentences.h"
#include "smarttag/smart_tag_recognizer.h"
#include "smarttag/tag_types.h"

namespace dovetrace::smarttag {
namespace {

using hosts::memory::Commit;
using hosts::memory::MemoryApplication;
using hosts::memory::MemoryDocument;
using hosts::memory::RecordingSite;

const std::string kPhone(kPhoneUrn), kCompany(kCompanyUrn);

using testing::kSentences;
using testing::kTwentyRegions;

// The library's answers on this machine, against numbers read by hand from the regions' plans: a
// London number is 020 and eight digits, Manchester 0161 and seven, Berlin 030 and six to eight, a
// French number 0 and nine digits in pairs, Sydney (02) and eight, Dublin 01 and seven.
TEST(RegionNumbers, TheLibraryReadsThePlansAsWritten) {
  const struct {
    const char* region;
    const char* written;
    const char* e164;  // "" when the plan has no such number
  } kCases[] = {
      {"GB", "020 7946 0958", "+442079460958"},  {"GB", "0161 496 0000", "+441614960000"},
      {"GB", "020 7946 095", ""},                {"DE", "030 901820", "+4930901820"},
      {"DE", "030 90182012", "+493090182012"},   {"FR", "01 23 45 67 89", "+33123456789"},
      {"FR", "01 23 45 67", ""},                 {"AU", "(02) 9374 4000", "+61293744000"},
      {"IE", "(01) 234 5678", "+35312345678"},   {"GB", "+44 20 7946 0958", "+442079460958"},
      {"DE", "+44 20 7946 0958", "+442079460958"}, {"FR", "00 44 20 7946 0958", "+442079460958"},
  };
  for (const auto& c : kCases) {
    RegionNumberFinder finder({c.region});
    std::vector<RegionNumber> found;
    const std::string text = fmt::format("Ring {} today.", c.written);
    finder.find(text, 0, found);
    if (*c.e164 == 0) {
      EXPECT_TRUE(found.empty()) << c.region << " " << c.written;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.region << " " << c.written;
    EXPECT_EQ(found[0].e164, c.e164) << c.written;
    EXPECT_EQ(text.substr(found[0].begin, found[0].end - found[0].begin), c.written);
  }
  EXPECT_THROW(RegionNumberFinder({"XX"}), std::invalid_argument);
}

TEST(PhoneRegionList, CodesInAnyCaseAndSeparationEachOnce) {
  EXPECT_EQ(parse_phone_regions("GB, de;FR  au,gb"), (std::vector<std::string>{"GB", "DE", "FR", "AU"}));
  EXPECT_EQ(parse_phone_regions(""), std::vector<std::string>{});
  EXPECT_EQ(parse_phone_regions(" , ;"), std::vector<std::string>{});
  EXPECT_THROW((void)parse_phone_regions("GB,UK"), std::invalid_argument);
  std::vector<std::string> unknown;
  EXPECT_EQ(parse_phone_regions("GB,UK,Germany,DE", &unknown), (std::vector<std::string>{"GB", "DE"}));
  EXPECT_EQ(unknown, (std::vector<std::string>{"UK", "GERMANY"}));
}

class PhoneRegionsRecognizer : public ::testing::Test {
 protected:
  void SetUp() override {
    settings::SaveSetting("Quorvel", "Dovetrace", "CommonPath", folder.path().string());
    settings::SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2");
    create_company_dictionary(dictionary_path(folder.path().string()));
    hosts::word::install_global_application(std::make_shared<MemoryApplication>("Microsoft Word", MemoryDocument::create("")));
  }
  void TearDown() override { hosts::word::install_global_application(nullptr); }

  static std::vector<Commit> run(SmartTagRecognizer& recognizer, const std::string& text, int version = 2) {
    RecordingSite site;
    if (version == 1) recognizer.Recognize(text, 1, 1033, site);
    else recognizer.Recognize2(text, 1, 1033, site, "Word.Application.11");
    return site.commits();
  }
  static std::vector<Commit> run(const std::vector<std::string>& regions, const std::string& text, int version = 2) {
    SmartTagRecognizer recognizer;
    recognizer.set_phone_regions(regions);
    return run(recognizer, text, version);
  }

  dovetrace::testing::ScopedRegistry registry;
  dovetrace::testing::TempDir folder;
  dovetrace::testing::TempDir cache;
  dovetrace::testing::ScopedEnv cache_home{"XDG_CACHE_HOME", cache.path().string()};
};

Commit region_tag(std::int64_t start, std::int64_t length, const std::string& e164) {
  return {kPhone, start, length, 2, 1, {{"E164", e164}}};
}

// Where `number` stands in `text`, as a tag would cover it.
Commit tag_over(const std::string& text, const std::string& number, const std::string& e164) {
  const auto at = text.find(number);
  return region_tag(static_cast<std::int64_t>(text::utf16_length(text.substr(0, at))) + 1,
                    static_cast<std::int64_t>(text::utf16_length(number)), e164);
}

// Each region's fixed-line and mobile example numbers in its national form, international and
// E.164, with that region listed first and the other nineteen after it: one tag exactly over the
// number, with the number in E.164 form.
TEST_F(PhoneRegionsRecognizer, ExampleNumbersOfTwentyRegionsInEveryForm) {
  std::size_t sentence = 0;
  for (const auto& region : kTwentyRegions) {
    SmartTagRecognizer recognizer;
    recognizer.set_phone_regions(testing::twenty_regions_first(region));
    const auto examples = example_numbers(region);
    ASSERT_FALSE(examples.empty()) << region;
    for (const auto& example : examples)
      for (const auto& written : {example.national, example.international, example.e164}) {
        const std::string text = fmt::format(fmt::runtime(kSentences[sentence++ % kSentences.size()]), written);
        EXPECT_EQ(run(recognizer, text), std::vector{tag_over(text, written, example.e164)}) << region << ": " << text;
      }
  }
}

// Dates, times, versions, addresses of machines, ISBNs, prices, decimals, postal codes and digits in
// web addresses: the regions add no tag, whatever the North American expression makes of them.
TEST_F(PhoneRegionsRecognizer, DigitsThatAreNoTelephoneNumberGetNoTag) {
  const char* const kTexts[] = {
      "The meeting is on 2023-10-05 at 10:30:15, or 05.10.2023 at 14.30.",
      "Released 12/04/2023 as build 3.14.159 (version 2.4.10, kernel 10.0.19045).",
      "Servers at 192.168.100.200, 10.0.0.1 and 172.16.52.254 answered.",
      "ISBN 978-3-16-148410-0 and ISBN 0-596-00317-4 are on order.",
      "Price: EUR 1,234,567.89, or $ 12,345.00, or 1.299,00 €.",
      "Date: Thu, 22 Aug 2002 12:36:23 -0500 and 07:35:02 +0100 (IST).",
      "Load 0.57 0.42 0.42; scores 0.0483425 and 3.09090909091.",
      "Boston, MA 02111-1307 USA; Aug 02 2002 12:00AM.",
      "See http://example.com/020917/5/news.html?id=0140447695 and road/02100401.shtml today.",
      "Invoice 333333 of 330066 items, ref 01640.",
      "Coordinates 51.507351, -0.127758; 48.8566° N, 2.3522° E.",
  };
  for (const char* text : kTexts) {
    const auto without = run({}, text);
    EXPECT_EQ(run({"GB", "DE", "FR", "AU"}, text), without) << text;
    EXPECT_EQ(run(kTwentyRegions, text), without) << text;
  }
  // Regions whose short numbers a decimal, a date with a two-digit year or an address of a machine
  // would be read as.
  const struct {
    const char* region;
    const char* text;
  } kShortNumbers[] = {
      {"GL", "A sum of 321234,56 kroner."},
      {"FO", "A sum of 321234,56 kroner."},
      {"GL", "Due on 31-12-20 at noon."},
      {"DK", "The server 32.12.34.56 answered."},
  };
  for (const auto& c : kShortNumbers) EXPECT_EQ(run({c.region}, c.text), run({}, c.text)) << c.region << ": " << c.text;
}

TEST_F(PhoneRegionsRecognizer, NumbersBesideOtherDigitsAreTaggedAlone) {
  const struct {
    const char* region;
    std::string text, number, e164;
  } kCases[] = {
      {"DE", "Termin 05.10.2023 um 14:30, Tel. 030 901820, Raum 1.12", "030 901820", "+4930901820"},
      {"FR", "ISBN 978-3-16-148410-0 ; commandes au 01 23 45 67 89.", "01 23 45 67 89", "+33123456789"},
      {"AU", "AUD 1,299.00 - call (02) 9374 4000 by 5 pm", "(02) 9374 4000", "+61293744000"},
      {"GB", "v10.2.1 on 10.0.0.7; support +44 161 496 0000 (24h)", "+44 161 496 0000", "+441614960000"},
      {"GB", "Date: 22 Aug 2002 12:36:23 -0500, phone 020 7946 0958", "020 7946 0958", "+442079460958"},
      // Six digits, the fewest a number that is kept has.
      {"AD", "Telefon 712 345 a Andorra", "712 345", "+376712345"},
      {"GL", "Ring 32 12 34 i Nuuk", "32 12 34", "+299321234"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(run({c.region}, c.text), std::vector{tag_over(c.text, c.number, c.e164)}) << c.text;
}

// The expression tags a piece of a foreign number ("946 0958" and the like): with the region listed
// the whole number replaces it; a number that another tag overlaps is left to that tag.
TEST_F(PhoneRegionsRecognizer, TheWholeNumberWinsOverTheExpressionsPieceAndGivesWayToOtherTags) {
  const std::string london = "Ring +44 20 7946 0958 now";
  const auto alone = run({}, london);
  ASSERT_EQ(alone.size(), 1u);  // the expression's piece of it
  EXPECT_EQ(run({"GB"}, london), std::vector{tag_over(london, "+44 20 7946 0958", "+442079460958")});
  EXPECT_EQ(run({"GB"}, london, 1)[0].values, (std::map<std::string, std::string>{{"E164", "+442079460958"}}));

  // Every number the regions read, not only the first; the expression's own first number stays.
  const std::string several = "Call 555-1234, 020 7946 0958 or 030 901820.";
  EXPECT_EQ(run({"GB", "DE"}, several),
            (std::vector<Commit>{{kPhone, 6, 8, 2, 0, {}}, tag_over(several, "020 7946 0958", "+442079460958"),
                                 tag_over(several, "030 901820", "+4930901820")}));
  // A national number that two regions read goes to the one listed first.
  const std::string sydney = "Office: (02) 9374 4000";
  EXPECT_EQ(run({"AU", "DE"}, sydney), std::vector{tag_over(sydney, "(02) 9374 4000", "+61293744000")});
  EXPECT_EQ(run({"DE", "AU"}, sydney), std::vector{tag_over(sydney, "(02) 9374 4000", "+49293744000")});

  folder.write("CompanyDictionary.xml",
               "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Companies><Company>Taxi 020</Company></Companies>\r\n");
  const std::string taxi = "Taxi 020 7946 0958 any time";
  EXPECT_EQ(run({"GB"}, taxi), run({}, taxi));
}

// The North American numbers keep their tags, with and without regions listed.
TEST_F(PhoneRegionsRecognizer, NorthAmericanNumbersAreTaggedAsBefore) {
  const char* const kTexts[] = {
      "Call 555-1234 now", "call (206) 555-1234.", "1-800-FLOWERS", "Tel 206.555.1234 or 555-9876",
      "12345-12345", "555-12345", "a\r\nb 555-1234", "x\t555-1234", "x\xFF 555-1234", "é555-1234 and 555-9876",
      "Señor 1 (206) 555-1234", "Call (253) 555-0187 or 1 (253) 555-0188", "  ",
  };
  for (const char* text : kTexts)
    for (int version : {1, 2}) {
      const auto without = run({}, text, version);
      EXPECT_EQ(run({"GB", "DE", "FR", "AU"}, text, version), without) << text;
      EXPECT_EQ(run(kTwentyRegions, text, version), without) << text;
      // Listed, North America's own plan reads the same numbers, and gives them their E.164 form.
      auto north_american = run({"US", "CA"}, text, version);
      for (auto& commit : north_american) commit.values.clear(), commit.properties = 0;
      EXPECT_EQ(north_american, without) << text;
    }
}

TEST_F(PhoneRegionsRecognizer, TheSettingListsTheRegions) {
  const std::string text = "Ring 020 7946 0958";
  settings::SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "PhoneRegions", "gb, nowhere");
  SmartTagRecognizer listed;
  EXPECT_EQ(listed.phone_regions(), std::vector<std::string>{"GB"});
  EXPECT_EQ(run(listed, text), std::vector{tag_over(text, "020 7946 0958", "+442079460958")});
  settings::SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "PhoneRegions", "");
  SmartTagRecognizer none;
  EXPECT_TRUE(none.phone_regions().empty());
  EXPECT_EQ(run(none, text).size(), 1u);
  EXPECT_TRUE(run(none, text)[0].values.empty());
}

// The plans run only around stretches of digits; they must find what they find over the whole text.
TEST(PhoneRegionsScan, AroundDigitsAgreesWithTheWholeText) {
  const PhoneRegions regions({"GB", "DE", "FR", "AU"});
  std::vector<std::string> texts = {
      "Ring +44 20 7946 0958 or 030 901820, fax (02) 9374 4000; 01 23 45 67 89!",
      "Termin 05.10.2023 um 14:30, Tel. 030 901820, Raum 1.12",
      "Ümlaut 0049 30 901820 ünd ％ 030 901820 x 12",
  };
  std::mt19937 random(28);
  const std::string alphabet = "0123456789012345678901234567890123456789 +()-./,:x a";
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int n = 0; n < 60; ++n) text += alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  std::vector<PhoneNumberFound> around, whole;
  for (const auto& text : texts) {
    regions.find(text, around, PhoneRegions::Scan::AroundDigits);
    regions.find(text, whole, PhoneRegions::Scan::WholeText);
    EXPECT_EQ(around, whole) << text;
  }

  // Paragraphs of numbers longer than a window, whatever joins them: every number the whole text gives
  // is found in windows too. Where the whole text's search gave up on a region after readings that were
  // no number, the windows find more, and read a number by the first region listed that reads it.
  const std::vector<std::string> numbers = {"020 7946 0958", "+49 30 901820", "01 23 45 67 89", "(02) 9374 4000",
                                            "030 901820"};
  for (const std::string between : {", ", " / ", " or ", "; tel. ", "\t"}) {
    std::string text;
    for (int n = 0; n < 30; ++n) text += numbers[random() % numbers.size()] + between;
    regions.find(text, around, PhoneRegions::Scan::AroundDigits);
    regions.find(text, whole, PhoneRegions::Scan::WholeText);
    for (const auto& number : whole)
      EXPECT_TRUE(std::any_of(around.begin(), around.end(), [&](const PhoneNumberFound& found) {
        return found.begin == number.begin && found.end == number.end;
      })) << number.begin << " in " << text;
  }
}

// A paragraph full of numbers is searched in windows: every number is found, each once, as it is found
// on its own (over the whole text, the plans give up after so many readings that were no number).
TEST(PhoneRegionsScan, AParagraphFullOfNumbersFindsEachAsAlone) {
  const PhoneRegions regions({"GB", "DE", "FR", "AU"});
  const std::vector<std::string> numbers = {"020 7946 0958", "+49 30 901820", "01 23 45 67 89", "(02) 9374 4000",
                                            "030 901820"};
  std::mt19937 random(36);
  for (const std::string between : {", ", " or ", "; tel. ", "\t"}) {
    SCOPED_TRACE(between);
    std::string text;
    std::vector<PhoneNumberFound> expected, alone;
    for (int n = 0; n < 400; ++n) {
      const std::string& number = numbers[random() % numbers.size()];
      regions.find(number, alone, PhoneRegions::Scan::WholeText);
      ASSERT_EQ(alone.size(), 1u) << number;
      expected.push_back({text.size() + alone[0].begin, text.size() + alone[0].end, alone[0].e164});
      text += number + between;
    }
    std::vector<PhoneNumberFound> found;
    regions.find(text, found);
    EXPECT_EQ(found, expected);
  }
}

// A number after a long run of digits that read as no number is still tried (the plans give up on a
// text after so many readings that were no number).
TEST(PhoneRegionsScan, ANumberAfterManyThatAreNotIsFound) {
  const PhoneRegions regions({"GB"});
  std::string text;
  for (int n = 0; n < 200; ++n) text += "ref 99999999, ";
  const std::size_t at = text.size();
  text += "020 7946 0958.";
  std::vector<PhoneNumberFound> found;
  regions.find(text, found);
  EXPECT_EQ(found, (std::vector<PhoneNumberFound>{{at, at + 13, "+442079460958"}}));
}

}  // namespace
}  // namespace dovetrace::smarttag
