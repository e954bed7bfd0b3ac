/*
 * Tests SmartTagRecognizer end to end against an in-memory word-processor host. The fixture points
 * CommonPath at a temporary folder, sets the menu level to 2 and writes the default three-name
 * dictionary, all before any recognizer is built, because a recognizer reads them when created.
 * run() feeds text to Recognize (version 1) or Recognize2 (version 2) and returns what the
 * recording site collected. A commit's start is 1-based and counted in UTF-16 units of the text
 * with CR and LF removed. Cases cover the phone search, dictionary companies, taking over Office's
 * tags, host failures, and loading and caching the dictionary.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>

#include "platform/automation/error.h"
#include "platform/hosts/memory/memory_word.h"
#include "platform/hosts/memory/recording_site.h"
#include "platform/testing/temp_dir.h"
#include "service/settings/settings.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/matcher/testing/literal_search.h"
#include "smarttag/smart_tag_recognizer.h"
#include "smarttag/tag_types.h"

namespace dovetrace::smarttag {
namespace {

using hosts::memory::Commit;
using hosts::memory::MemoryApplication;
using hosts::memory::MemoryDocument;
using hosts::memory::RecordingSite;

// std::string copies so they compare directly with the urn field of a Commit.
const std::string kCompany(kCompanyUrn), kPhone(kPhoneUrn), kPerson(kPersonUrn), kAddress(kAddressUrn);

class Recognizer : public ::testing::Test {
 protected:
  // CommonPath is saved before dictionary_path is used, and both settings are saved before any
  // recognizer exists, because a recognizer reads them when it is constructed.
  // create_company_dictionary writes the three-name default file.
  void SetUp() override {
    save("Dovetrace", "CommonPath", folder.path().string());
    save("Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2");
    create_company_dictionary(dictionary_path(folder.path().string()));
    use_document("");
  }
  // Uninstalls the host so the next test, or code outside the fixture, does not see this test's
  // document.
  void TearDown() override { hosts::word::install_global_application(nullptr); }

  static void save(const char* section, const char* key, const std::string& value) {
    settings::SaveSetting("Quorvel", section, key, value);
  }
  // The application name is what version 1 checks. An installed "Microsoft Excel" host makes
  // version 1 commit nothing.
  void use_document(std::string text, std::string app_name = "Microsoft Word") {
    document = MemoryDocument::create(std::move(text));
    hosts::word::install_global_application(std::make_shared<MemoryApplication>(std::move(app_name), document));
  }
  // Builds the file with the same declaration and line ends as the default dictionary. The name
  // bytes are written as given, so a test can supply ISO-8859-1 bytes directly.
  void write_dictionary(const std::string& companies) {
    folder.write("CompanyDictionary.xml",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Companies>" + companies + "</Companies>\r\n");
  }
  // Runs one version of recognition over the text and returns the commits, site version dropped.
  static std::vector<Commit> run(SmartTagRecognizer& recognizer, int version, const std::string& text,
                                 const std::string& app = "Word.Application.11") {
    // A fresh site for each call, so the commits of one run never mix with another's.
    RecordingSite site;
    if (version == 1) recognizer.Recognize(text, 1, 1033, site);
    else recognizer.Recognize2(text, 1, 1033, site, app);
    auto commits = site.commits();
    for (auto& c : commits) {
      EXPECT_EQ(c.site_version, version);
      EXPECT_EQ(c.properties, 0);  // bags are always committed empty
      // Zeroed so the expected commits built with tag(), which carry 0, compare equal.
      c.site_version = 0;
    }
    return commits;
  }

  // Members are built in this order: the scoped registry first, so every setting saved in SetUp
  // stays inside the test. The cache home is redirected so the compiled-matcher cache is written
  // under a temporary folder.
  testing::ScopedRegistry registry;
  testing::TempDir folder;
  testing::TempDir cache;
  testing::ScopedEnv cache_home{"XDG_CACHE_HOME", cache.path().string()};
  std::shared_ptr<MemoryDocument> document;
};

// A host whose document is given by the test: none at all, or one whose tag collections fail.
class HostWithDocument : public MemoryApplication {
 public:
  // The memory document still backs the base class, while ActiveDocument answers `active`, which
  // may be null or a wrapper around that document.
  HostWithDocument(std::shared_ptr<MemoryDocument> memory, hosts::word::DocumentPtr active)
      : MemoryApplication("Microsoft Word", std::move(memory)), active_(std::move(active)) {}
  hosts::word::DocumentPtr ActiveDocument() override { return active_; }

 private:
  hosts::word::DocumentPtr active_;
};

// Item(1) of every collection raises "member missing", as the word processor does for a tag that
// went away while it was being read.
class FirstItemMissing : public hosts::word::SmartTags {
 public:
  explicit FirstItemMissing(hosts::word::SmartTagsPtr inner) : inner_(std::move(inner)) {}
  std::int32_t Count() override { return inner_->Count(); }
  // Only the first item fails; every other index reaches the wrapped collection unchanged.
  hosts::word::SmartTagPtr Item(std::int32_t index) override {
    if (index == 1) throw automation::AutomationError(hosts::word::kMemberMissing, "Word", "gone");
    return inner_->Item(index);
  }
  // Typed lookups are wrapped too, so a search by type name also hits the failing first item.
  hosts::word::SmartTagsPtr SmartTagsByType(const std::string& urn) override {
    return std::make_shared<FirstItemMissing>(inner_->SmartTagsByType(urn));
  }
  hosts::word::SmartTagPtr Add(const std::string& name, const hosts::word::RangePtr& range) override {
    return inner_->Add(name, range);
  }

 private:
  hosts::word::SmartTagsPtr inner_;
};

class DocumentWithMissingItems : public hosts::word::Document {
 public:
  explicit DocumentWithMissingItems(std::shared_ptr<MemoryDocument> inner) : inner_(std::move(inner)) {}
  // Only SmartTags is overridden; the collection it returns fails at item 1.
  hosts::word::SmartTagsPtr SmartTags() override { return std::make_shared<FirstItemMissing>(inner_->SmartTags()); }

 private:
  std::shared_ptr<MemoryDocument> inner_;
};

// The last two fields, site version and property count, are 0, matching what run() leaves.
Commit tag(const std::string& urn, std::int64_t start, std::int64_t length) { return {urn, start, length, 0, 0}; }

TEST_F(Recognizer, FindsTheFirstPhoneNumberAndDictionaryCompaniesInBothVersions) {
  // The empty entry must match nothing.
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
      {"a malformed byte does not hide the phone", "x\xFF 555-1234", {tag(kPhone, 4, 8)}},
      {"right after an accented letter", "é555-1234 and 555-9876", {tag(kPhone, 2, 8)}},
      {"the four characters before the digits", "Señor 1 (206) 555-1234", {tag(kPhone, 7, 16)}},
      {"a malformed byte inside a company's line", "Avery\xC3 (206) 555-1234",
       {tag(kCompany, 1, 5), tag(kPhone, 8, 14)}},
      {"a ZIP+4 code inside an address is no phone", "455 Alder St, Portland, OR 97204-1234", {}},
      {"the first number outside an address", "455 Alder St, Portland, OR 97204-1234, tel 555-9876",
       {tag(kPhone, 44, 8)}},
      {"a year range is no phone", "Copyright 2015-2016, 1998-2003 and 1890-1910", {}},
      {"the tail of a ZIP+4 code is no phone", "Boston, MA 02110-1301", {}},
      {"the first number after a year range and a ZIP+4 code", "Señor (c) 1998-2003 Boston, MA 02110-1301, tel 555-9876",
       {tag(kPhone, 48, 8)}},
      {"the first number after year ranges enough for several searches",
       [] {
         // Each repeat is 12 UTF-16 units, é counting as one, so 40 repeats make 480. "tel " adds
         // 4, putting the phone at 485.
         std::string text;
         for (int i = 0; i < 40; ++i) text += "é 1998-2003 ";
         return text + "tel 555-9876";
       }(),
       {tag(kPhone, 485, 8)}},
  };
  // One recognizer serves every case in both versions, so no call may leave state that changes the
  // next.
  SmartTagRecognizer recognizer;
  for (int version : {1, 2})
    for (const auto& c : cases) EXPECT_EQ(run(recognizer, version, c.text), c.expected) << c.name << ", version " << version;
}

// The first company dictionary on long lines: "x" repeated 0-199 times, then " Avery zz", lost its
// company from 60 characters on with the matcher library used before; then its names planted at
// every distance into ordinary words, each line checked against the plain search.
TEST_F(Recognizer, TheFirstDictionaryIsFoundAnywhereInLongLines) {
  // The three names of the default dictionary written in SetUp.
  SmartTagRecognizer recognizer;
  ASSERT_EQ(recognizer.company_count(), 3u);
  for (std::int64_t run = 0; run < 200; ++run) {
    const std::string line = std::string(static_cast<std::size_t>(run), 'x') + " Avery zz";
    // `run` x's and a space come before the name, so a name at position run + 2 is expected.
    ASSERT_EQ(this->run(recognizer, 2, line), std::vector{tag(kCompany, run + 2, 5)}) << run << " x";
  }
  const std::vector<std::string> names = load_company_names(dictionary_path(folder.path().string()));
  const std::vector<std::string> words = {"Dear", "team,", "we", "met", "the", "partners", "at", "QUORVEL's",
                                          "office", "on", "Main", "St", "and", "talked", "about", "software."};
  // A fixed seed, printed with every failure, so a failing line can be rebuilt.
  const std::uint32_t seed = 4242;
  std::mt19937 random(seed);
  for (int line_number = 0; line_number < 300; ++line_number) {
    std::string line;
    // Whole words are added until the line reaches 0 to 400 bytes, so the last word may go past
    // that length.
    const std::size_t before = random() % 401;
    while (line.size() < before) line += words[random() % words.size()] + ' ';
    // Half the lines end with the name itself and half put " zz" after it. The expected commits
    // come from the plain literal search, not from a fixed position.
    line += names[random() % names.size()] + (random() % 2 ? " zz" : "");
    std::vector<Commit> expected;
    for (const auto& match : literal_company_matches(names, line)) expected.push_back(tag(kCompany, match.start, match.length));
    ASSERT_EQ(run(recognizer, 2, line), expected) << '"' << line << "\" (seed " << seed << ")";
  }
}

// The absent setting counts as "1". A new recognizer is built for each case because the level is
// read on construction.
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

// Version 2 goes by its application argument, and only "Word.Application.11" passes, here and in
// the other tests of this file. Version 1 goes by the installed host's name, and with no host
// installed it commits nothing.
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

// The recognizer reloads only when LastSavedCompany is non-empty, and it clears the setting once
// it has reloaded.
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

// An empty file, a file cut short, and self-referring entities all fail to load and report an
// error. In every case the phone is still committed.
TEST_F(Recognizer, MissingOrBrokenDictionariesLeaveNoCompanies) {
  struct Case {
    const char* content;
    bool loads;  // a well-formed file without a Companies root loads, with no companies in it
  } cases[] = {{"", false},
               {"<Companies><Company>Avery</Company>", false},
               {"<!DOCTYPE C [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><Companies><Company>&a;</Company></Companies>", false},
               {"<Other><Company>Avery</Company></Other>", true}};
  for (const auto& c : cases) {
    folder.write("CompanyDictionary.xml", c.content);
    SmartTagRecognizer recognizer;
    EXPECT_EQ(recognizer.company_count(), 0u) << c.content;
    EXPECT_EQ(recognizer.dictionary_error().empty(), c.loads) << c.content;
    EXPECT_EQ(run(recognizer, 2, "Avery 555-1234"), std::vector{tag(kPhone, 7, 8)}) << c.content;
  }
}

// A dictionary path is the user's setting: whatever sits there that is no dictionary file is refused
// at once with the path and the reason, never waited for or read without end, and phones still go.
TEST_F(Recognizer, DictionariesThatAreNoFilesAreRefusedAtOnce) {
  // The path comes from the CommonPath folder set in SetUp.
  const auto path = dictionary_path(folder.path().string());
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "it is not a regular file"},
      {"a link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", path); },
       "it is not a regular file"},
      {"a folder", [&] { std::filesystem::create_directory(path); }, "it is not a regular file"},
      {"past the bound", [&] {
         std::ofstream(path) << "<Companies>";
         std::filesystem::resize_file(path, kLargestDictionary + 1);
       }, "it is larger than 256 MB"},
  };
  for (const auto& c : cases) {
    // The path is cleared first, because each case leaves a FIFO, link, folder or file behind
    // there.
    std::filesystem::remove_all(path);
    c.make();
    SmartTagRecognizer recognizer;
    EXPECT_EQ(recognizer.company_count(), 0u) << c.name;
    EXPECT_EQ(recognizer.dictionary_error(), "Cannot read " + path.string() + ": " + c.reason) << c.name;
    EXPECT_EQ(run(recognizer, 2, "Avery 555-1234"), std::vector{tag(kPhone, 7, 8)}) << c.name;
  }
  std::filesystem::remove_all(path);
}

// A dictionary large enough to be cached: created once, read from the cache by the next recognizer,
// and a running recognizer that reloads after an added name compiles that name alone.
TEST_F(Recognizer, LargeDictionariesAreCachedAndGrowWithoutACompleteRebuild) {
  std::string companies;
  // Exactly min_entries names, the smallest count this test relies on being cached.
  const std::size_t count = MatcherCache::user_default().min_entries;
  for (std::size_t i = 0; i < count; ++i) companies += "<Company>Firm " + std::to_string(i) + " Ltd</Company>";
  write_dictionary(companies);
  SmartTagRecognizer first;
  ASSERT_NE(first.companies(), nullptr);
  // The first recognizer compiles from the file and writes the cache; the second reads its base
  // from that cache.
  EXPECT_FALSE(first.companies()->origin().cached_base);
  EXPECT_TRUE(std::filesystem::exists(cache.path() / "quorvel"));
  SmartTagRecognizer second;
  EXPECT_TRUE(second.companies()->origin().cached_base);
  EXPECT_EQ(run(second, 2, "firm 17 LTD"), std::vector{tag(kCompany, 1, 11)});

  // Adding one name and setting the flag makes the running recognizer reload. It reuses its
  // compiled base and compiles only the one new entry.
  write_dictionary(companies + "<Company>Northwind</Company>");
  save("Dovetrace", "LastSavedCompany", "Northwind");
  EXPECT_EQ(run(second, 2, "Northwind"), std::vector{tag(kCompany, 1, 9)});
  EXPECT_TRUE(second.companies()->origin().reused_base);
  EXPECT_EQ(second.companies()->origin().recent_entries, 1u);
  SmartTagRecognizer third;
  EXPECT_TRUE(third.companies()->origin().cached_base);
  EXPECT_EQ(third.company_count(), count + 1);

  // The names kept for the file are checked like the compiled sets: a damaged list is not used.
  std::size_t lists = 0;
  for (const auto& item : std::filesystem::directory_iterator(cache.path() / "quorvel")) {
    if (!item.path().filename().string().starts_with("names-")) continue;
    ++lists;
    const auto bytes = testing::read_file(item.path());
    // Each names list is damaged by cutting its last 20 bytes and adding "xxxx", keeping the file
    // present but invalid.
    std::ofstream(item.path(), std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() - 20) + "xxxx";
  }
  // Two lists, one for the file before the name was added and one for after.
  EXPECT_EQ(lists, 2u);  // one per file content
  SmartTagRecognizer fourth;
  EXPECT_EQ(fourth.company_count(), count + 1);
  // Companies come in dictionary order, so the earlier name found at 15 is committed before the
  // added one at 1.
  EXPECT_EQ(run(fourth, 2, "Northwind and firm 17 LTD"), (std::vector{tag(kCompany, 15, 11), tag(kCompany, 1, 9)}));
}

TEST_F(Recognizer, TakesOverOfficesPersonAndAddressTagsWhereverTheirTextOccurs) {
  // The document holds the tags; their text is then searched for in `text`, not in the document. A
  // tag of another type, like the date tag here, is ignored.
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
  // The text passed in does not matter here; what is checked is which of the document's tags each
  // version deletes.
  run(recognizer, 1, "x");
  EXPECT_EQ(document->tag_names().size(), 4u);  // version 1 deletes nothing
  run(recognizer, 2, "x");
  // Both own address tags lie inside Office's address and are deleted, even "Main". The phone tag
  // lies inside it too but stays, as do Office's tags.
  EXPECT_EQ(document->tag_names(), (std::vector<std::string>{std::string(kOfficeAddressUrn), kPhone}));
}

TEST_F(Recognizer, SkipsTagsTheHostCannotReadAndGoesOn) {
  use_document("Ann Lee and Bo Kim");
  // Only the unreadable tag is skipped; the next person tag is still read and found in the text.
  auto broken = document->add_tag(std::string(kOfficePersonUrn), "Ann Lee");
  document->add_tag(std::string(kOfficePersonUrn), "Bo Kim");
  document->make_unreadable(broken);
  for (int version : {1, 2})
    EXPECT_EQ(run(*std::make_unique<SmartTagRecognizer>(), version, "Bo Kim 555-1234"),
              (std::vector{tag(kPerson, 1, 6), tag(kPhone, 8, 8)}))
        << version;
}

// "Member missing" skips the one tag it came from; a document that cannot be reached at all ends
// the call, keeping what was committed before (the companies) and committing nothing after.
TEST_F(Recognizer, HostFailuresSkipOneTagOrEndTheCall) {
  write_dictionary("<Company>Avery</Company>");
  use_document("Ann Lee and Bo Kim");
  document->add_tag(std::string(kOfficePersonUrn), "Ann Lee");
  document->add_tag(std::string(kOfficePersonUrn), "Bo Kim");
  // Positions in the text are: company 1, first person 8, second person 17, phone 24.
  const std::string text = "Avery, Ann Lee, Bo Kim 555-1234";
  struct Case {
    const char* name;
    std::function<void()> host;
    std::vector<Commit> expected;
    // By default each case runs in both versions.
    std::vector<int> versions = {1, 2};
  } cases[] = {
      {"first tag's Item raises 5941",
       [&] {
         hosts::word::install_global_application(
             std::make_shared<HostWithDocument>(document, std::make_shared<DocumentWithMissingItems>(document)));
       },
       {tag(kCompany, 1, 5), tag(kPerson, 17, 6), tag(kPhone, 24, 8)}},
      {"no active document",
       [&] { hosts::word::install_global_application(std::make_shared<HostWithDocument>(document, nullptr)); },
       {tag(kCompany, 1, 5)}},
      {"no application object (version 2 does not ask it for its name)",
       [&] { hosts::word::install_global_application(nullptr); }, {tag(kCompany, 1, 5)}, {2}},
  };
  SmartTagRecognizer recognizer;
  for (const auto& c : cases) {
    c.host();
    for (int version : c.versions) EXPECT_EQ(run(recognizer, version, text), c.expected) << c.name << ", version " << version;
  }
}

// A tag's text is found only where it is whole characters of the text; a byte match that starts or
// ends inside a character is not the tag's text (and once committed a range past the text's end).
TEST_F(Recognizer, OfficeTagsAreFoundAsWholeCharacters) {
  // An empty dictionary, so only the person tag can be committed.
  write_dictionary("");
  struct Case {
    const char* name;
    std::string tag_text;
    std::string text;
    std::vector<Commit> expected;
  } cases[] = {
      {"whole characters", "é Lee", "Café Lee", {tag(kPerson, 4, 5)}},
      {"starts with a continuation byte", "\xA9 Lee", "Café Lee", {}},
      {"ends with a lead byte", "Caf\xC3", "Café Lee", {}},
      {"stray byte before it", "\xA9 Lee", "\xFF\xA9 Lee", {tag(kPerson, 2, 5)}},
      {"after a four-byte character", "Lee", "😀 Lee", {tag(kPerson, 4, 3)}},
      {"many occurrences, counted on", "a", "éaéa😀a", {tag(kPerson, 2, 1), tag(kPerson, 4, 1), tag(kPerson, 7, 1)}},
      {"does not overlap itself", "aa", "aaaaa", {tag(kPerson, 1, 2), tag(kPerson, 3, 2)}},
  };
  for (const auto& c : cases) {
    use_document("");
    document->add_tag(std::string(kOfficePersonUrn), c.tag_text);
    SmartTagRecognizer recognizer;
    for (int version : {1, 2}) EXPECT_EQ(run(recognizer, version, c.text), c.expected) << c.name << ", version " << version;
  }
}

TEST_F(Recognizer, PositionsBeyondSixteenBitsAreCommitted) {
  write_dictionary("<Company>Avery</Company>");
  use_document("Jo Ko");
  document->add_tag(std::string(kOfficePersonUrn), "Jo Ko");
  // 40000 is past the largest signed 16-bit value. The company then starts at 40002, the person at
  // 40008 and the phone at 40014.
  const std::string text = std::string(40000, 'x') + " Avery Jo Ko 555-1234";
  EXPECT_EQ(run(*std::make_unique<SmartTagRecognizer>(), 2, text),
            (std::vector{tag(kCompany, 40002, 5), tag(kPerson, 40008, 5), tag(kPhone, 40014, 8)}));
}

// The phone commit must equal the first match of the same expression under a second engine that
// follows the same rules on ASCII text, with the matches that are years or a ZIP+4 code's tail
// passed over.
TEST_F(Recognizer, PhoneCommitsAgreeWithASecondRegexEngine) {
  write_dictionary("");
  // The same phone expression, run by std::regex with ECMAScript rules.
  const std::regex reference(
      R"((^|\s)?((((1|9)(\s|-|\.)?)?((((\((\d{3})\))(\s|-|\.)?)|((\d{3}))(\s|-|\.)))?)?(\d{3})(\s|-|\.)(\d{4}))|(^|\s)?((((1|9)(\s|-|\.)?)?((((\((\d{3})\))(\s|-|\.)?)|((\d{3}))(-|\.))))(\w{3})(\s|-|\.)?(\w{4})))",
      std::regex::ECMAScript);
  const std::regex year_pair(R"((\d{4})-(\d{4}))"), zip_plus_four(R"(\d{5}-\d{4})");
  // Digits are repeated in the alphabet so that number-like runs are common. Separators, other
  // whitespace, letters and the underscore exercise the \s and \w parts.
  const std::string alphabet = "0123456789012345678901234567890123456789--..()  \t\v\fABCxyz_Q19";
  std::mt19937 random(20261213);
  SmartTagRecognizer recognizer;
  int matched = 0;
  for (int line = 0; line < 2500; ++line) {
    // Lines are 0 to 120 characters long, drawn one character at a time from the alphabet.
    std::string text(std::uniform_int_distribution<int>(0, 120)(random), ' ');
    for (auto& c : text) c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    std::vector<Commit> expected;
    std::smatch m;
    // A match is passed over when its digits, with the digits right around them, are the tail of a
    // ZIP+4 code or a range of years; the search goes on at the next character.
    for (auto from = text.cbegin(); std::regex_search(from, text.cend(), m, reference,
                                                       from == text.cbegin() ? std::regex_constants::match_default
                                                                             : std::regex_constants::match_prev_avail);
         from = m[0].first + 1) {
      // The match's digits are widened to the whole digit run around them, so "1998-2003" is
      // judged as a pair of years even when the match starts inside it.
      auto begin = std::find_if(m[0].first, m[0].second, [](char c) { return c >= '0' && c <= '9'; });
      auto end = m[0].second;
      while (begin != text.cbegin() && std::isdigit(static_cast<unsigned char>(begin[-1]))) --begin;
      while (end != text.cend() && std::isdigit(static_cast<unsigned char>(*end))) ++end;
      const std::string around(begin, end);
      std::smatch years;
      // Both years must lie in 1800 to 2099. For example, 1700-2003 is not a year range and stays
      // a phone.
      const bool year_range = std::regex_match(around, years, year_pair) &&
                              std::stoi(years[1]) >= 1800 && std::stoi(years[1]) <= 2099 &&
                              std::stoi(years[2]) >= 1800 && std::stoi(years[2]) <= 2099;
      // A match that is neither kind is accepted. If regex_search finds nothing more, m is left
      // empty and no commit is expected.
      if (!year_range && !std::regex_match(around, zip_plus_four)) break;
    }
    if (!m.empty()) {
      const std::string value = m.str();
      // Only spaces are trimmed. The start is the match's offset plus the leading spaces plus 1;
      // for example, " 555-1234" at offset 0 gives start 2 and length 8.
      const auto first = value.find_first_not_of(' ');
      const auto last = value.find_last_not_of(' ');
      expected.push_back(tag(kPhone, (m[0].first - text.cbegin()) + static_cast<std::int64_t>(first) + 1,
                             static_cast<std::int64_t>(last - first + 1)));
      ++matched;
    }
    ASSERT_EQ(run(recognizer, 2, text), expected) << '"' << text << '"';
  }
  EXPECT_GT(matched, 100);  // the corpus exercises matches, not only misses
}

TEST(CompanyDictionary, FirstFileAndPathRules) {
  testing::TempDir folder;
  // A trailing separator on the folder is not doubled. A backslash path keeps backslashes, and
  // otherwise a slash is used.
  const auto path = dictionary_path(folder.path().string() + "/");
  EXPECT_EQ(path, folder.path() / "CompanyDictionary.xml");
  EXPECT_EQ(dictionary_path("C:\\Common\\"), "C:\\Common\\CompanyDictionary.xml");
  EXPECT_EQ(dictionary_path("/opt/common"), "/opt/common/CompanyDictionary.xml");
  // The first call creates the default file.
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
