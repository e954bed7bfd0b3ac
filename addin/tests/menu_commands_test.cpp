/*
 * Tests the add-in's menu commands and the company dictionary writer. Buttons pressed by caption
 * are routed to the viewer and to the launcher, both recorded by the AddInTest fixture.
 * TagAsCompany acts on the host held in module_state(), tags the selection and adds the name to
 * the dictionary. add_company and remove_company are checked for escaping, Latin-1 output, the
 * start-up cache of large dictionaries, replacing the file whole, and refusing a path that is no
 * regular file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "addin/company_dictionary_writer.h"
#include "addin/menu_commands.h"
#include "addin/tests/add_in_fixture.h"
#include "platform/registry/registry.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/matcher/company_matcher.h"

namespace dovetrace::addin {
namespace {

using hosts::memory::standard_menu_bar;

// The smart tag name a tag made by TagAsCompany must carry.
constexpr const char* kCompany = "urn:schemas-quorvel-com:tagwell:smarttags#Company";

TEST_F(AddInTest, EachMenuCommandByItsCaption) {
  // The machine-wide UpdateURL is the address Check for Online Updates must open.
  registry::set_value(registry::Root::LocalMachine, "Software\\Quorvel\\Dovetrace", "UpdateURL",
                      "http://updates.test/Download/Tagwell.exe");
  const auto app = word();
  connect(app);
  // Each search and About click must leave exactly one recorded viewer call, in click order.
  click(app, "&Residential Search");
  click(app, "&Business Search");
  click(app, "&About Quorvel Dovetrace");
  EXPECT_EQ(viewer_calls_, (std::vector<std::string>{"ShowSearch(1, , , Residential Search)",
                                                     "ShowSearch(2, , , Business Search)", "ShowAbout()"}));
  click(app, "Check for Online &Updates");  // no question, even with nothing to compare
  EXPECT_EQ(launcher_.opened(), std::vector<std::string>{"http://updates.test/Download/Tagwell.exe"});

  // A button of the family with another caption does nothing; a button of another tag is not heard.
  const auto menu = app->CommandBars()->ActiveMenuBar()->FindControl("Dovetrace");
  // One extra button has the add-in's tag but an unknown caption; the other has a known caption
  // but a foreign tag. Neither may add a viewer call.
  for (const char* tag : {"Menuvane", "Other"}) {
    const auto extra = menu->Controls()->Add(hosts::word::MsoControlType::msoControlButton);
    extra->SetTag(tag);
    extra->SetCaption(std::string(tag) == "Other" ? "&Residential Search" : "Other");
    extra->Execute();
  }
  EXPECT_EQ(viewer_calls_.size(), 3u);

  // Without a viewer the searches and About show nothing and report nothing.
  automation::ClassRegistry::instance().remove(viewer::kViewerClassId);
  // The viewer class is unregistered by now, so these clicks test the path with no viewer.
  click(app, "&Residential Search");
  click(app, "&About Quorvel Dovetrace");
  EXPECT_EQ(viewer_calls_.size(), 3u);
  EXPECT_TRUE(ui_.messages().empty());

  // After quitting, the buttons are gone and nothing more is heard.
  app->quit();
  // After quit the temporary buttons can no longer be found.
  EXPECT_EQ(app->command_bars()->find_by_caption("&Business Search"), nullptr);
}

TEST_F(AddInTest, TagAsCompanyTagsJustTheNameAndAddsItOnce) {
  struct Case {
    const char* name;
    const char* text;
    const char* selected;
    const char* version;
    const char* tagged;  // "" for no tag
    const char* added;   // the dictionary's last entry afterwards
    // The LastSavedCompany setting afterwards, "" when no name was written.
    const char* last_saved;
  };
  // A selection of " Northwind\r" tags only "Northwind": the leading space and the paragraph mark
  // are left out. "Acme\rCorp" gets no tag, but the name is added without the mark as "AcmeCorp".
  // "Quorvel" as the last entry means the first dictionary was left as created.
  const Case cases[] = {
      {"a space, nine characters and a paragraph mark", "Ask Northwind\rnow", " Northwind\r", "11.0", "Northwind",
       "Northwind", "Northwind"},
      {"exactly the name", "We met Contoso today", "Contoso", "10.0", "Contoso", "Contoso", "Contoso"},
      {"already in the dictionary: tagged, the file not written", "Avery labels", "Avery", "11.0", "Avery",
       "Quorvel", ""},
      {"another letter case is another name", "AVERY labels", "AVERY", "11.0", "AVERY", "AVERY", "AVERY"},
      {"outside the first 128 characters of the code", "Über Café Ltd\r", "Café Ltd\r", "11.0", "Café Ltd",
       "Café Ltd", "Café Ltd"},
      {"a blank selection is ignored", "a  \r b", "  \r", "11.0", "", "Quorvel", ""},
      {"a line break inside leaves no place to tag", "Acme\rCorp", "Acme\rCorp", "11.0", "", "AcmeCorp",
       "AcmeCorp"},
      {"Word 2000 does nothing", "We met Contoso today", "Contoso", "9.0", "", "Quorvel", ""},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh first dictionary and notes its write time, to prove later that
    // an unchanged dictionary was not rewritten.
    std::filesystem::remove(dictionary());
    ASSERT_TRUE(smarttag::create_company_dictionary(dictionary()));
    const auto before = std::filesystem::last_write_time(dictionary());
    // Cleared so the setting reflects only this case's write.
    save("LastSavedCompany", "");
    const auto app = word(standard_menu_bar(), c.text, c.version);
    connect(app);
    ASSERT_TRUE(app->selection()->select_text(c.selected)) << c.name;
    // TagAsCompany takes no arguments and works on the host stored here.
    module_state().application = app;
    TagAsCompany();

    const auto tags = hosts::word::items(*app->document()->SmartTags());
    if (*c.tagged) {
      ASSERT_EQ(tags.size(), 1u) << c.name;
      EXPECT_EQ(tags[0]->Name(), kCompany) << c.name;
      EXPECT_EQ(tags[0]->Range()->Text(), c.tagged) << c.name;
    } else {
      EXPECT_TRUE(tags.empty()) << c.name;
    }
    EXPECT_EQ(smarttag::load_company_names(dictionary()).back(), c.added) << c.name;
    EXPECT_EQ(setting("LastSavedCompany"), c.last_saved) << c.name;
    // "Quorvel" is the first dictionary's last name, so here the file must keep its earlier write
    // time.
    if (std::string(c.added) == "Quorvel") {
      EXPECT_EQ(std::filesystem::last_write_time(dictionary()), before) << c.name;
    }
    EXPECT_TRUE(ui_.messages().empty()) << c.name;
  }
}

// A missing file, a wrong root element and malformed XML all keep the tag but give one OK message
// titled "Menuvane"; LastSavedCompany stays empty and the file's content is unchanged.
TEST_F(AddInTest, DictionaryThatCannotTakeTheNameIsReportedAndTheTagStays) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
  };
  const Case cases[] = {{"no file", nullptr}, {"no Companies element", "<Firms><Company>X</Company></Firms>"},
                        {"not XML", "<Companies><Company>"}};
  for (const auto& c : cases) {
    std::filesystem::remove(dictionary());
    if (c.content) dictionary_dir_.write("CompanyDictionary.xml", c.content);
    save("LastSavedCompany", "");
    const auto app = word(standard_menu_bar(), "Fabrikam", "11.0");
    app->selection()->select_text("Fabrikam");
    module_state().application = app;
    TagAsCompany();
    EXPECT_EQ(hosts::word::items(*app->document()->SmartTags()).size(), 1u) << c.name;
    ASSERT_EQ(ui_.messages().size(), 1u) << c.name;
    EXPECT_EQ(ui_.messages()[0], (ui::ShownMessage{"91 - Object variable or With block variable not set", "Menuvane",
                                                   ui::Icon::None, ui::Buttons::Ok}))
        << c.name;
    EXPECT_EQ(setting("LastSavedCompany"), "") << c.name;
    EXPECT_EQ(testing::read_file(dictionary()), c.content ? c.content : "") << c.name;
    // Resetting the fake UI lets each case count only its own message.
    ui_ = {};
  }
}

TEST_F(AddInTest, AnyNameIsAddedAsTextAndTheFileStaysWellFormedInItsEncoding) {
  ASSERT_TRUE(smarttag::create_company_dictionary(dictionary()));
  // Quotes, apostrophes, ampersands, brackets, path-like text, markup, text that looks like an
  // entity, accented and non-Latin letters must all be stored as plain text.
  const std::vector<std::string> hostile = {
      "Say \"Hi\" Inc",  "O'Brien & Sons", "A]B", "x\"] | //Company[\"", "<Company>Evil</Company>",
      "Fish &amp; Chips", "Café Crème",     "日本商事"};
  for (const auto& name : hostile) {
    EXPECT_TRUE(add_company(dictionary(), name)) << name;
    // A second add of the same name returns false and leaves the file as it was.
    EXPECT_FALSE(add_company(dictionary(), name)) << name << " twice";
    EXPECT_EQ(setting("LastSavedCompany"), name);
  }
  auto expected = std::vector<std::string>{"Avery", "Microsoft", "Quorvel"};
  expected.insert(expected.end(), hostile.begin(), hostile.end());
  // Names load back exactly, after the first dictionary's three names, in the order they were
  // added.
  EXPECT_EQ(smarttag::load_company_names(dictionary()), expected);

  const std::string bytes = testing::read_file(dictionary());
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0), 0u);
  EXPECT_NE(bytes.find("Caf\xE9 Cr\xE8me"), std::string::npos);  // Latin-1 bytes, as the file declares
  EXPECT_EQ(bytes.find("\xC3\xA9"), std::string::npos);

  // Matching is case-sensitive, so "a]b" is not found. The LastSavedCompany check then shows that
  // a removal records the removed name.
  EXPECT_TRUE(remove_company(dictionary(), "A]B"));
  EXPECT_FALSE(remove_company(dictionary(), "a]b"));
  EXPECT_EQ(setting("LastSavedCompany"), "A]B");
  expected.erase(std::find(expected.begin(), expected.end(), "A]B"));
  EXPECT_EQ(smarttag::load_company_names(dictionary()), expected);
}

// A large dictionary's names go into the recognizers' start-up cache under the file's new bytes with
// every change, exactly as they read from the file, so that the recognizer that reloads it next does not
// parse the file again.
TEST_F(AddInTest, ChangesToALargeDictionaryLeaveItsNamesInTheCache) {
  // A temporary XDG_CACHE_HOME keeps the recognizers' cache out of the user's own.
  testing::TempDir cache_home;
  testing::ScopedEnv cache_variable("XDG_CACHE_HOME", cache_home.path().string());
  std::string file = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Companies>";
  // 2100 entries, each holding an entity and a Latin-1 byte, so the cached names must be the
  // decoded ones.
  for (int n = 0; n < 2100; ++n) file += "<Company>Firm " + std::to_string(n) + " &amp; Caf\xE9</Company>";
  file += "</Companies>\r\n";
  dictionary_dir_.write("CompanyDictionary.xml", file);
  // Looks the cache up under the file's current digest and gives nullopt when no digest is
  // produced.
  const auto cached = [&] {
    const auto digest = smarttag::file_digest(dictionary(), smarttag::kLargestDictionary);
    return digest ? smarttag::cached_names(smarttag::MatcherCache::user_default(), *digest) : std::nullopt;
  };
  EXPECT_EQ(cached(), std::nullopt);
  for (const std::string name : {"Northwind <Traders>", "Fish &amp; Chips", "Café Crème"}) {
    ASSERT_TRUE(add_company(dictionary(), name));
    EXPECT_EQ(cached(), smarttag::load_company_names(dictionary())) << name;
  }
  // The name is given decoded, though the file holds "&amp;" and a Latin-1 byte.
  ASSERT_TRUE(remove_company(dictionary(), "Firm 7 & Café"));
  EXPECT_EQ(cached(), smarttag::load_company_names(dictionary()));
  // 2100 + 3 added − 1 removed = 2102.
  EXPECT_EQ(cached()->size(), 2102u);
}

TEST_F(AddInTest, SavingReplacesTheDictionaryWholeNeverWritingIntoIt) {
  ASSERT_TRUE(smarttag::create_company_dictionary(dictionary()));
  // A temporary copy that a killed save left a while ago goes with the next save; a young one may
  // still be another writer's.
  const auto stale = dictionary_dir_.write(".CompanyDictionary.xml.AbCdEf", "half a dictionary");
  // Backdated two minutes so this copy counts as stale; the young one keeps its current time.
  std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  const auto young = dictionary_dir_.write(".CompanyDictionary.xml.GhIjKl", "a save at work");
  // A second name for the same file: a save that wrote into the file would show through it.
  const auto old_name = dictionary_dir_.path() / "old.xml";
  // Both names share one file, so a save written in place would also change what old.xml reads.
  std::filesystem::create_hard_link(dictionary(), old_name);
  ASSERT_TRUE(add_company(dictionary(), "Northwind"));
  // old.xml still holds the first dictionary, so the save made a new file under the dictionary's
  // name rather than writing into it.
  EXPECT_EQ(testing::read_file(old_name), smarttag::kFirstDictionary);
  EXPECT_EQ(smarttag::load_company_names(dictionary()).back(), "Northwind");
  // The writers' lock file stays, as the settings store's does; no temporary file does.
  const auto lock = dictionary().string() + ".lock";
  // Only the dictionary, the hard link, the lock file and the young temporary may remain.
  for (const auto& entry : std::filesystem::directory_iterator(dictionary_dir_.path()))
    EXPECT_TRUE(entry.path() == dictionary() || entry.path() == old_name || entry.path() == lock ||
                entry.path() == young)
        << "left behind: " << entry.path();
  EXPECT_TRUE(std::filesystem::exists(young));
}

// A dictionary path that holds no file (a FIFO, a device) is refused with its path, never waited for.
TEST_F(AddInTest, ADictionaryThatIsNoFileIsRefusedAtOnce) {
  std::filesystem::remove(dictionary());
  // A FIFO at the dictionary path, which a read would block on.
  ASSERT_EQ(::mkfifo(dictionary().c_str(), 0600), 0);
  // Both add and remove must throw at once, with a description that names the path.
  for (const bool add : {true, false}) {
    try {
      (void)(add ? add_company(dictionary(), "Northwind") : remove_company(dictionary(), "Avery"));
      ADD_FAILURE() << "read a FIFO";
    } catch (const automation::AutomationError& e) {
      EXPECT_EQ(e.description(), "Cannot read " + dictionary().string() + ": it is not a regular file");
    }
  }
  EXPECT_EQ(setting("LastSavedCompany"), "<none>");  // nothing was saved
}

}  // namespace
}  // namespace dovetrace::addin
