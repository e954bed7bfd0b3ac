#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <regex>

#include "platform/hosts/memory/memory_word.h"
#include "platform/hosts/memory/recording_site.h"
#include "platform/testing/temp_dir.h"
#include "service/settings/settings.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/smart_tag_recognizer.h"
#include "smarttag/tag_types.h"

namespace dovetrace::smarttag {
namespace {

using hosts::memory::Commit;
using hosts::memory::MemoryApplication;
using hosts::memory::MemoryDocument;
using hosts::memory::RecordingSite;

const std::string kCompany(kCompanyUrn), kPhone(kPhoneUrn), kPerson(kPersonUrn), kAddress(kAddressUrn);

class Recognizer : public ::testing::Test {
 protected:
  void SetUp() override {
    save("Dovetrace", "CommonPath", folder.path().string());
    save("Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2");
    create_company_dictionary(dictionary_path(folder.path().string()));
    use_document("");
  }
  void TearDown() override { hosts::word::install_global_application(nullptr); }

  static void save(const char* section, const char* key, const std::string& value) {
    settings::SaveSetting("Quorvel", section, key, value);
  }
  void use_document(std::string text, std::string app_name = "Microsoft Word") {
    document = MemoryDocument::create(std::move(text));
    hosts::word::install_global_application(std::make_shared<MemoryApplication>(std::move(app_name), document));
  }
  void write_dictionary(const std::string& companies) {
    folder.write("CompanyDictionary.xml",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Companies>" + companies + "</Companies>\r\n");
  }
  // Runs one version of recognition over the text and returns the commits, site version dropped.
  static std::vector<Commit> run(SmartTagRecognizer& recognizer, int version, const std::string& text,
                                 const std::string& app = "Word.Application.11") {
    RecordingSite site;
    if (version == 1) recognizer.Recognize(text, 1, 1033, site);
    else recognizer.Recognize2(text, 1, 1033, site, app);
    auto commits = site.commits();
    for (auto& c : commits) {
      EXPECT_EQ(c.site_version, version);
      EXPECT_EQ(c.properties, 0);  // bags are always committed empty
      c.site_version = 0;
    }
    return commits;
  }

  testing::ScopedRegistry registry;
  testing::TempDir folder;
  std::shared_ptr<MemoryDocument> document;
};

Commit tag(const std::string& urn, std::int64_t start, std::int64_t length) { return {urn, start, length, 0, 0}; }

TEST_F(Recognizer, FindsTheFirstPhoneNumberAndDictionaryCompaniesInBothVersions) {
  write_dictionary("<Company>Avery</Company><Company>Microsoft</Company><Company>Caf\xE9</Company><Company></Company>");  // the file is ISO-8859-1
  struct Case {
    const char* name;
    std::string text;
    std::vector<Commit> expected;
  } cases[] = {
      {"seven digits", "Call 555-1234 now", {tag(kPhone, 6, 8)}},
      {"area code in parentheses", "call (206) 555-1234.", {tag(kPhone, 6, 14)}},
      {"lettered number", "1-800-FLOWERS", {tag(kPhone, 1, 13)}},
      {"only the first number", "Tel 206.555.1234 or 555-9876", {tag(kPhone, 5, 12)}},
      {"five-hyphen-five digits", "12345-12345", {tag(kPhone, 3, 8)}},
      {"no boundary at the end", "555-12345", {tag(kPhone, 1, 8)}},
      {"line breaks removed one by one", "a\r\nb 555-1234", {tag(kPhone, 4, 8)}},
      {"lone CR and LF removed too", "\na\rb 555-1234", {tag(kPhone, 4, 8)}},
      {"a leading tab stays in", "x\t555-1234", {tag(kPhone, 2, 9)}},
      {"company in any case, no overlap", "AVERY and avery", {tag(kCompany, 1, 5), tag(kCompany, 11, 5)}},
      {"company inside a longer word", "Averyville", {tag(kCompany, 1, 5)}},
      {"dictionary order, then phone", "Microsoft, Avery: 555-1234",
       {tag(kCompany, 12, 5), tag(kCompany, 1, 9), tag(kPhone, 19, 8)}},
      {"Latin-1 letters ignore case", "CAFÉ and café", {tag(kCompany, 1, 4), tag(kCompany, 10, 4)}},
      {"nothing to find", "Dear Sir or Madam,", {}},
  };
  SmartTagRecognizer recognizer;
  for (int version : {1, 2})
    for (const auto& c : cases) EXPECT_EQ(run(recognizer, version, c.text), c.expected) << c.name << ", version " << version;
}

TEST_F(Recognizer, StaysIdleUnlessTheMenuLevelIsAnotherNumber) {
  struct Case {
    std::optional<std::string> level;
    bool works;
  } cases[] = {{std::nullopt, false}, {"1", false}, {"abc", false}, {"", false}, {"2", true}, {"0", true}, {"1.5", true}};
  for (const auto& c : cases) {
    if (c.level) save("Dovetrace\\Bluemarrow", "SmartTagMenuLevel", *c.level);
    else settings::DeleteSetting("Quorvel", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel");
    SmartTagRecognizer recognizer;
    EXPECT_EQ(recognizer.idle(), !c.works) << c.level.value_or("(absent)");
    for (int version : {1, 2})
      EXPECT_EQ(run(recognizer, version, "Avery 555-1234").size(), c.works ? 2u : 0u) << c.level.value_or("(absent)");
  }
}

TEST_F(Recognizer, WorksOnlyInsideTheWordProcessor) {
  SmartTagRecognizer recognizer;
  EXPECT_EQ(run(recognizer, 2, "555-1234", "Word.Application.10").size(), 0u);
  EXPECT_EQ(run(recognizer, 2, "555-1234", "Excel.Application.11").size(), 0u);
  use_document("", "Microsoft Excel");
  EXPECT_EQ(run(recognizer, 1, "555-1234").size(), 0u);
  EXPECT_EQ(run(recognizer, 2, "555-1234").size(), 1u);  // version 2 asks the argument, not the host
  hosts::word::install_global_application(nullptr);
  EXPECT_EQ(run(recognizer, 1, "555-1234").size(), 0u);
}

TEST_F(Recognizer, ReloadsTheDictionaryWhenACompanyWasSaved) {
  SmartTagRecognizer recognizer;
  EXPECT_EQ(run(recognizer, 2, "Northwind").size(), 0u);
  write_dictionary("<Company>Northwind</Company>");
  EXPECT_EQ(run(recognizer, 2, "Northwind").size(), 0u);  // unchanged until the flag is set
  save("Dovetrace", "LastSavedCompany", "Northwind");
  EXPECT_EQ(run(recognizer, 2, "Northwind"), std::vector{tag(kCompany, 1, 9)});
  EXPECT_EQ(settings::GetSetting("Quorvel", "Dovetrace", "LastSavedCompany", "?"), "");
  EXPECT_EQ(SmartTagRecognizer().company_count(), 1u);  // a new recognizer loads the file when created
}

TEST_F(Recognizer, MissingOrBrokenDictionariesLeaveNoCompanies) {
  for (const char* content : {"", "<Companies><Company>Avery</Company>", "<Other><Company>Avery</Company></Other>"}) {
    folder.write("CompanyDictionary.xml", content);
    SmartTagRecognizer recognizer;
    EXPECT_EQ(recognizer.company_count(), 0u) << content;
    EXPECT_EQ(run(recognizer, 2, "Avery 555-1234"), std::vector{tag(kPhone, 7, 8)}) << content;
  }
}

TEST_F(Recognizer, TakesOverOfficesPersonAndAddressTagsWhereverTheirTextOccurs) {
  use_document("Letter to John Smith at 12 Main St. Regards, John Smith");
  document->add_tag(std::string(kOfficePersonUrn), "John Smith");
  document->add_tag(std::string(kOfficeAddressUrn), "12 Main St");
  document->add_tag("urn:schemas-microsoft-com:office:smarttags#date", "Regards");
  document->add_tag(std::string(kOfficePersonUrn), "");  // an empty tag must not loop
  const std::string text = "John Smith, 12 Main St; John Smith";
  // Version 1 walks the document's tags in order; version 2 takes every address, then every person.
  EXPECT_EQ(run(*std::make_unique<SmartTagRecognizer>(), 1, text),
            (std::vector{tag(kPerson, 1, 10), tag(kPerson, 25, 10), tag(kAddress, 13, 10)}));
  EXPECT_EQ(run(*std::make_unique<SmartTagRecognizer>(), 2, text),
            (std::vector{tag(kAddress, 13, 10), tag(kPerson, 1, 10), tag(kPerson, 25, 10)}));
}

TEST_F(Recognizer, Version2ReplacesItsOwnAddressTagsInsideOfficesAddress) {
  use_document("Visit 12 Main St today; 12 Main St");
  document->add_tag(std::string(kOfficeAddressUrn), "12 Main St");
  document->add_tag(kAddress, "12 Main St");  // the system's own, from an earlier pass
  document->add_tag(kAddress, "Main");        // only those inside Office's address go
  document->add_tag(kPhone, "12");
  SmartTagRecognizer recognizer;
  run(recognizer, 1, "x");
  EXPECT_EQ(document->tag_names().size(), 4u);  // version 1 deletes nothing
  run(recognizer, 2, "x");
  EXPECT_EQ(document->tag_names(), (std::vector<std::string>{std::string(kOfficeAddressUrn), kPhone}));
}

TEST_F(Recognizer, SkipsTagsTheHostCannotReadAndGoesOn) {
  use_document("Ann Lee and Bo Kim");
  auto broken = document->add_tag(std::string(kOfficePersonUrn), "Ann Lee");
  document->add_tag(std::string(kOfficePersonUrn), "Bo Kim");
  document->make_unreadable(broken);
  for (int version : {1, 2})
    EXPECT_EQ(run(*std::make_unique<SmartTagRecognizer>(), version, "Bo Kim 555-1234"),
              (std::vector{tag(kPerson, 1, 6), tag(kPhone, 8, 8)}))
        << version;
}

TEST_F(Recognizer, PositionsBeyondSixteenBitsAreCommitted) {
  write_dictionary("<Company>Avery</Company>");
  use_document("Jo Ko");
  document->add_tag(std::string(kOfficePersonUrn), "Jo Ko");
  const std::string text = std::string(40000, 'x') + " Avery Jo Ko 555-1234";
  EXPECT_EQ(run(*std::make_unique<SmartTagRecognizer>(), 2, text),
            (std::vector{tag(kCompany, 40002, 5), tag(kPerson, 40008, 5), tag(kPhone, 40014, 8)}));
}

// The phone commit must equal the first match of the same expression under a second engine that
// follows the same rules on ASCII text.
TEST_F(Recognizer, PhoneCommitsAgreeWithASecondRegexEngine) {
  write_dictionary("");
  const std::regex reference(
      R"((^|\s)?((((1|9)(\s|-|\.)?)?((((\((\d{3})\))(\s|-|\.)?)|((\d{3}))(\s|-|\.)))?)?(\d{3})(\s|-|\.)(\d{4}))|(^|\s)?((((1|9)(\s|-|\.)?)?((((\((\d{3})\))(\s|-|\.)?)|((\d{3}))(-|\.))))(\w{3})(\s|-|\.)?(\w{4})))",
      std::regex::ECMAScript);
  const std::string alphabet = "0123456789012345678901234567890123456789--..()  \t\v\fABCxyz_Q19";
  std::mt19937 random(20261213);
  SmartTagRecognizer recognizer;
  int matched = 0;
  for (int line = 0; line < 2500; ++line) {
    std::string text(std::uniform_int_distribution<int>(0, 40)(random), ' ');
    for (auto& c : text) c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    std::vector<Commit> expected;
    if (std::smatch m; std::regex_search(text, m, reference)) {
      const std::string value = m.str();
      const auto first = value.find_first_not_of(' ');
      const auto last = value.find_last_not_of(' ');
      expected.push_back(tag(kPhone, m.position() + static_cast<std::int64_t>(first) + 1,
                             static_cast<std::int64_t>(last - first + 1)));
      ++matched;
    }
    ASSERT_EQ(run(recognizer, 2, text), expected) << '"' << text << '"';
  }
  EXPECT_GT(matched, 100);  // the corpus exercises matches, not only misses
}

TEST(CompanyDictionary, FirstFileAndPathRules) {
  testing::TempDir folder;
  const auto path = dictionary_path(folder.path().string() + "/");
  EXPECT_EQ(path, folder.path() / "CompanyDictionary.xml");
  EXPECT_EQ(dictionary_path("C:\\Common\\"), "C:\\Common\\CompanyDictionary.xml");
  EXPECT_EQ(dictionary_path("/opt/common"), "/opt/common/CompanyDictionary.xml");
  EXPECT_TRUE(create_company_dictionary(path));
  EXPECT_FALSE(create_company_dictionary(path));  // an existing dictionary is never replaced
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes,
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Companies><Company>Avery</Company><Company>Microsoft"
            "</Company><Company>Quorvel</Company></Companies>\r\n");
  EXPECT_EQ(load_company_names(path), (std::vector<std::string>{"Avery", "Microsoft", "Quorvel"}));
}

}  // namespace
}  // namespace dovetrace::smarttag
