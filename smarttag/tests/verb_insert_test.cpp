// The insert verbs against the sample directory: what goes on the wire, what each answer status
// shows, and where the records end up.
#include "smarttag/tests/verb_test_support.h"

#include "directory/testing/slapd.h"

namespace dovetrace::smarttag::testing {
namespace {

using hosts::word::Cursor;

// One insert verb and the exact call text that the test service records for it.
struct WireCase {
  const char* name;
  std::int32_t verb;
  Tag tag;
  const char* region;  // answered in the search dialog, for the person and company verbs
  std::string sent;
};

// Every row stores a click count of 3 and expects it as each call's last argument, with the stored
// count back at 0 afterwards.
TEST_F(VerbTest, InsertVerbsSendTheirSearchTermsToTheService) {
  // The result count of 25 shows up only in the neighbourhood search, as its first argument.
  save("NumberOfSearchResultsReturned", "25");
  // Worked rows: "Washington - WA" gives WA and "All States" gives an empty state. An address with
  // a city sends the city; one without sends "K1A 0B1" as K1A0B1. The neighbourhood search turns
  // the spaces in "Salt Lake City" into '+'. The 11 digits of "1 (253) 555-0187" keep their last
  // 10, 2535550187. The business name loses its spaces and parentheses.
  const WireCase cases[] = {
      {"name with a state", 2, person("Laura", "Whitfield"), "Washington - WA",
       "SearchByName(Laura, B, Whitfield, EQ, , , , WA, 3)"},
      {"name, all states", 2, person("Priya", "Raman"), "All States", "SearchByName(Priya, B, Raman, EQ, , , , , 3)"},
      {"address: house number split off, city preferred", 5, address("455 Alder St", "Portland", "OR", "97204"), nullptr,
       "SearchByAddress(455, Alder+St, Portland, OR, 3)"},
      {"address without a city: the postal code without its space", 5, address("24 Sussex Dr", "", "ON", "K1A 0B1"),
       nullptr, "SearchByAddress(24, Sussex+Dr, K1A0B1, ON, 3)"},
      {"neighbours: the record count first, city spaces as plus signs", 7,
       address("1420 Harbor View Rd", "Salt Lake City", "UT", ""), nullptr,
       "SearchByNeighborhood(25, 1420, Harbor+View+Rd, Salt+Lake+City, UT, 3)"},
      {"phone of 11 digits: the last 10", 12, plain("1 (253) 555-0187"), nullptr, "SearchByPhone(2535550187, 3)"},
      {"business with the dialog's state", 15, plain("Quorvel Field (Services)"), "Quebec - QC",
       "SearchByBusiness(QuorvelFieldServices, , QC, 3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    save("ClickThroNum", "3");
    if (c.region) dialog_.answer_search(c.region);
    const auto before = wire().size();
    invoke(c.verb, c.tag);
    const auto sent = wire();
    // ASSERT exactly one new call, so back() is this row's.
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back(), c.sent);
    EXPECT_EQ(stored("ClickThroNum"), "0");
  }
}

// A number of another country carries its E.164 form in the tag's properties (phone_regions.h): the
// reverse look-ups send those digits, not what the North American split of the text would give.
TEST_F(VerbTest, PhoneVerbsSendTheE164DigitsOfATagThatHasThem) {
  // Builds a property bag holding only the E164 entry, the one property the phone verbs read here.
  const auto with_e164 = [](const std::string& e164) {
    auto bag = std::make_shared<hosts::PropertyBag>();
    bag->Write("E164", e164);
    return bag;
  };
  // Calls InvokeVerb2 directly with a stored count of 0, which is why every search below ends in
  // ", 0".
  const auto run = [&](std::int32_t verb, const std::string& text, const hosts::PropertyBagPtr& bag) {
    save("ClickThroNum", "0");
    const Tag tag = plain(text);
    SmartTagAction(false).InvokeVerb2(verb, "Word.Application.11", tag.target, bag, tag.text, "", 1033);
  };
  // The '+' is dropped: "+442079460958" is sent as 442079460958.
  run(12, "+44 20 7946 0958", with_e164("+442079460958"));
  run(12, "0161 496 0000", with_e164("+441614960000"));
  run(12, "+1 253 555 0187", with_e164("+12535550187"));  // North America: split as 11 digits
  run(12, "(253) 555-0187", with_e164("not a number"));   // ignored: the text decides
  // A null bag falls back to the text, just as an unparsable E164 does.
  run(12, "(253) 555-0187", nullptr);
  EXPECT_EQ(wire(), (std::vector<std::string>{"SearchByPhone(442079460958, 0)", "SearchByPhone(441614960000, 0)",
                                              "SearchByPhone(2535550187, 0)", "SearchByPhone(2535550187, 0)",
                                              "SearchByPhone(2535550187, 0)"}));
  // Display verb 11 with a German E164 puts all its digits in phone and leaves npa empty; the
  // InvokeVerb call below must build the identical page, so both entry points read the bag.
  run(11, "030 901820", with_e164("+4930901820"));
  SmartTagAction(false).InvokeVerb(11, "Word.Application.10", plain("030 901820").target, with_e164("+4930901820"),
                                   "030 901820", "");
  ASSERT_EQ(browser().navigations().size(), 2u);
  EXPECT_EQ(browser().navigations()[0], "http://partner.test/10142/search/Reverse_Phone?npa=&phone=4930901820");
  EXPECT_EQ(browser().navigations()[1], browser().navigations()[0]);
}

// 70000 does not fit sixteen bits, so the neighbourhood search carries 0 as its record count; the
// search itself still goes out.
TEST_F(VerbTest, ARecordCountThatDoesNotFitSixteenBitsIsSentAsZero) {
  save("NumberOfSearchResultsReturned", "70000");
  invoke(7, address("455 Alder St", "Portland", "OR", ""));
  ASSERT_EQ(wire().size(), 1u);
  EXPECT_EQ(wire()[0], "SearchByNeighborhood(0, 455, Alder+St, Portland, OR, 0)");
}

// Expected messages in the order they are shown, plus any viewer calls; statuses with no follow-up
// panel leave viewer_calls empty.
struct StatusCase {
  const char* name;
  std::int32_t verb;
  Tag tag;
  std::vector<std::string> messages;
  std::vector<std::string> viewer_calls = {};
};

// Each row names its tag after the answer it provokes. TooMany answers to the person,
// neighbourhood and business verbs open a search panel in the viewer (1 residential, 2 business)
// with the name and state; the address verb has no such follow-up. A missing status shows the
// timeout message first. Faults, non-XML, non-SOAP, unknown statuses, NoCity and empty OK answers
// all end in the verb's generic "No ... Retrieved." message.
TEST_F(VerbTest, EveryAnswerStatusShowsItsMessage) {
  const std::string refine_residential = "Please provide more parameters to refine your Residential Search";
  const StatusCase cases[] = {
      {"person: too many, then the residential search panel", 2, person("Tom", "TooMany"),
       {"Sorry. Your search for Tom TooMany has resulted in too many listings.\r\nPlease try refining your search."},
       {"ShowSearch(1, Tom TooMany, WA, " + refine_residential + ")"}},
      {"person: partial", 2, person("Tom", "Partial"), {"Sorry. No listings for Tom Partial were found."}},
      {"person: none found", 2, person("Tom", "NoneFound"), {"Sorry. No listings for Tom NoneFound were found."}},
      {"person: multiple cities", 2, person("Tom", "MultipleCities"),
       {"The results matched multiple cites, a city name is now required."}},
      {"person: bad input", 2, person("Tom", "BadInput"),
       {"Unable to process your search due to incorrect or missing info."}},
      {"person: server error", 2, person("Tom", "ServerError"),
       {"There was an Internal Server Error. Please try again later."}},
      {"person: denied", 2, person("Tom", "Denied"), {"Access denied. No Contact Information Retrieved."}},
      {"person: no city found has no message of its own", 2, person("Tom", "NoCity"),
       {"No Contact Information Retrieved."}},
      {"person: a status nobody knows", 2, person("Tom", "OddStatus"), {"No Contact Information Retrieved."}},
      {"person: OK without listings", 2, person("Tom", "OkEmpty"), {"No Contact Information Retrieved."}},
      {"person: no status within 30 seconds", 2, person("Tom", "NoStatus"),
       {"Timed Out. Make sure you have a connection to the internet.", "No Contact Information Retrieved."}},
      {"person: a SOAP fault", 2, person("Tom", "Fault"), {"No Contact Information Retrieved."}},
      {"person: an answer that is not XML", 2, person("Tom", "Malformed"), {"No Contact Information Retrieved."}},
      {"person: an answer that is not SOAP", 2, person("Tom", "BadEnvelope"), {"No Contact Information Retrieved."}},
      {"address: too many, no follow-up", 5, address("1 TooMany", "Portland", "OR", ""),
       {"Sorry. Your search for the address:\r\n1 TooMany, Portland, OR\r\n has resulted in too many listings.\r\n"
        "Please try specifying a state/province."}},
      {"address: none found", 5, address("1 NoneFound", "Portland", "OR", ""),
       {"Sorry. No listings were found for the address:\r\n1 NoneFound, Portland, OR"}},
      {"address: nothing", 5, address("1 OkEmpty", "Portland", "OR", ""),
       {"No Address Reverse Lookup Information Retrieved."}},
      {"neighbours: too many, then the residential search panel without a name", 7,
       address("1 TooMany", "Portland", "OR", ""),
       {"Sorry. Your search for 1 TooMany, Portland, OR has resulted in too many listings.\r\n"
        "Please try specifying a state/province."},
       {"ShowSearch(1, , WA, " + refine_residential + ")"}},
      {"neighbours: partial", 7, address("1 Partial", "Portland", "OR", ""),
       {"Sorry. No listings for 1 Partial, Portland, OR were found."}},
      {"neighbours: nothing", 7, address("1 OkEmpty", "Portland", "OR", ""), {"No Neighbor Information Retrieved."}},
      {"phone: none found", 12, plain("(999) 555-0000"), {"Sorry. No listings for (999) 555-0000 were found."}},
      {"business: too many, then the business search panel", 15, plain("TooMany"),
       {"Sorry. Your search for TooMany has resulted in too many listings.\r\nPlease try specifying an area code."},
       {"ShowSearch(2, TooMany, WA, Please provide more parameters to refine your Business Search)"}},
      {"business: nothing", 15, plain("OkEmpty"), {"No Residential Information Retrieved."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The address and phone verbs show no dialog; they search in the state the last one left.
    search_dialog_values().gSearchState = "WA";
    // Only verbs 2 and 15 open the dialog, so only they get an answer queued.
    if (c.verb == 2 || c.verb == 15) dialog_.answer_search("Washington - WA");
    const auto messages_before = ui_.messages().size();
    const auto viewer_before = viewer_calls_.size();
    invoke(c.verb, c.tag);
    std::vector<std::string> shown;
    // Collects just this row's messages and checks that each one has the product title, the
    // Information icon and a single OK button.
    for (auto i = messages_before; i < ui_.messages().size(); ++i) {
      const auto& message = ui_.messages()[i];
      shown.push_back(message.text);
      EXPECT_EQ(message.title, "Quorvel Dovetrace for Bluemarrow");
      EXPECT_EQ(message.icon, ui::Icon::Information);
      EXPECT_EQ(message.buttons, ui::Buttons::Ok);
    }
    EXPECT_EQ(shown, c.messages);
    EXPECT_EQ(std::vector<std::string>(viewer_calls_.begin() + static_cast<long>(viewer_before), viewer_calls_.end()),
              c.viewer_calls);
  }
  // No status row types a record into the document.
  EXPECT_TRUE(typed().empty());
}

// A directory source that did not answer is named to the user: beside the no-listings message, and before
// the listings that the others found are inserted.
TEST_F(VerbTest, TheUserIsToldWhichSourcesDidNotAnswer) {
  // A source on a port taken from free_loopback_port, where no server answers.
  const std::string down = "kestrune+http://127.0.0.1:" + std::to_string(directory::testing::free_loopback_port());
  // A second server over the same database with the dead source added; WSDL_URL points the verbs
  // at it instead of the fixture's server.
  directory::DirectoryServer with_one_down({.database = database(), .sources = {down}});
  save("WSDL_URL", with_one_down.wsdl_url());
  // Runs insert verb 2 answered with WA and returns the texts of the messages it showed.
  const auto shown_for = [&](const Tag& tag) {
    const auto before = ui_.messages().size();
    dialog_.answer_search("Washington - WA");
    invoke(2, tag);
    std::vector<std::string> shown;
    for (auto i = before; i < ui_.messages().size(); ++i) shown.push_back(ui_.messages()[i].text);
    return shown;
  };
  // After the source and ": " comes a reason the test does not pin down, which is why the checks
  // use starts_with.
  const std::string notice = "Not every directory answered, so listings may be missing:\r\n" + down + ": ";
  // With a listing found, the notice is the only message and the record is still typed.
  const auto found = shown_for(person("Laura", "Whitfield"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].starts_with(notice)) << found[0];
  EXPECT_NE(typed().find("Whitfield"), std::string::npos) << typed();
  // With nothing found, the notice follows the no-listings message after a blank line.
  const auto none = shown_for(person("Tom", "Zyzzyvaquist"));
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].starts_with("Sorry. No listings for Tom Zyzzyvaquist were found.\r\n\r\n" + notice)) << none[0];
}

// The missing-status wait runs on the fixture's clock, which ends between 30 and 31 seconds, so no
// real time passes.
TEST_F(VerbTest, TheStatusWaitGivesUpAfterThirtySecondsOnTheClock) {
  invoke(2, person("Tom", "NoStatus"));
  EXPECT_GE(clock_.now(), std::chrono::seconds(30));
  EXPECT_LT(clock_.now(), std::chrono::seconds(31));
}

// For address verbs 5 and 7, the pointer and cursor are reset once when the search ends without a
// status message of its own: empty, unknown, missing and faulted answers. They are not reset when
// a Denied, NoneFound, TooMany or BadInput message ends it.
TEST_F(VerbTest, AddressVerbsResetThePointersUnlessAStatusMessageEndedThem) {
  struct Case {
    const char* street;
    bool reset;
  } cases[] = {{"1 OkEmpty", true}, {"1 OddStatus", true}, {"1 NoStatus", true}, {"1 Fault", true},
               {"1 Denied", false}, {"1 NoneFound", false}, {"1 TooMany", false}, {"1 BadInput", false}};
  for (const std::int32_t verb : {5, 7}) {
    for (const auto& c : cases) {
      const auto before = word_->cursors().size();
      const auto pointers_before = ui_.pointer_changes().size();
      invoke(verb, address(c.street, "Portland", "OR", ""));
      EXPECT_EQ(word_->cursors().size() - before, c.reset ? 1u : 0u) << verb << ' ' << c.street;
      EXPECT_EQ(ui_.pointer_changes().size() - pointers_before, c.reset ? 1u : 0u) << verb << ' ' << c.street;
    }
  }
  // Runs that skip the reset change nothing, so the last reset, Default and Normal, is still in
  // effect.
  EXPECT_EQ(ui_.mouse_pointer(), ui::MousePointer::Default);
  EXPECT_EQ(word_->cursors().back(), Cursor::Normal);
}

// One insert verb run and everything it must produce: the text typed into the document, the viewer
// calls and the messages.
struct RoutingCase {
  const char* name;
  std::int32_t verb;
  Tag tag;
  const char* region;
  std::string typed;
  std::vector<std::string> viewer_calls;
  std::vector<std::string> messages = {};
};

// One record is typed as its address block, followed by two paragraph marks ("\r\r"); a company
// block includes its department line. Two or more records, even one contact plus one company, go
// to ShowMultiView with their counts instead. No records give the verb's message.
TEST_F(VerbTest, OneRecordIsTypedAndSeveralGoToTheViewer) {
  const RoutingCase cases[] = {
      {"one contact: its block and two paragraph marks", 2, person("Laura", "Whitfield"), "All States",
       "Laura Whitfield\r\n1420 Harbor View Rd\r\nSeattle, WA  98101\r\n(206) 555-0142\r\r", {}},
      {"one company: its names on the way down, then two paragraph marks", 12, plain("(253) 555-0187"), nullptr,
       "Northgate Supply Co.\r\nSales\r\n88 Commerce Way\r\nTacoma, WA  98402\r\n(253) 555-0187\r\r", {}},
      {"several contacts", 2, person("", "Smith"), "Washington - WA", "",
       {"ShowMultiView(2, 1, 7 contacts, 0 companies, Contact Info From Bluemarrow)"}},
      {"one contact and one company make two", 5, address("455 Alder St", "Portland", "OR", "97204"), nullptr, "",
       {"ShowMultiView(2, 4, 1 contacts, 1 companies, Contact Info From Bluemarrow)"}},
      {"none", 15, plain("OkEmpty"), "All States", "", {}, {"No Residential Information Retrieved."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh empty Word document per row, installed as the global application, so typed() holds
    // only this row's text.
    word_ = std::make_shared<hosts::memory::MemoryApplication>("Microsoft Word", hosts::memory::MemoryDocument::create(""));
    hosts::word::install_global_application(word_);
    viewer_calls_.clear();
    const auto messages_before = ui_.messages().size();
    if (c.region) dialog_.answer_search(c.region);
    invoke(c.verb, c.tag);
    EXPECT_EQ(typed(), c.typed);
    EXPECT_EQ(viewer_calls_, c.viewer_calls);
    std::vector<std::string> shown;
    for (auto i = messages_before; i < ui_.messages().size(); ++i) shown.push_back(ui_.messages()[i].text);
    EXPECT_EQ(shown, c.messages);
  }
}

TEST_F(VerbTest, TheInsertFormatSettingShapesTheTypedText) {
  // The template's placeholders are filled from the phone's one record, "Priya Raman (OR)", then a
  // blank line, then the phone reformatted as (503) 555-0119; "\r\r" still follows the filled
  // template.
  settings::SaveSetting("Quorvel", "Dovetrace", "InsertFormat", "<FullName> (<State>)\r\n\r\n<Phone>");
  invoke(12, plain("503.555.0119"));
  EXPECT_EQ(typed(), "Priya Raman (OR)\r\n\r\n(503) 555-0119\r\r");
}

TEST_F(VerbTest, WithoutTheViewerOrTheWordProcessorNothingIsShown) {
  // Without the viewer class, several contacts show nothing, and a TooMany neighbourhood answer
  // shows its message but no panel.
  automation::ClassRegistry::instance().remove(viewer::kViewerClassId);
  search_dialog_values().gSearchState = "WA";
  dialog_.answer_search("Washington - WA");
  invoke(2, person("", "Smith"));
  invoke(7, address("1 TooMany", "Portland", "OR", ""));  // the follow-up has no viewer either
  // With no word processor installed, the one phone record cannot be typed; all three searches
  // were still sent.
  hosts::word::install_global_application(nullptr);
  invoke(12, plain("(253) 555-0187"));
  EXPECT_EQ(wire().size(), 3u);
  EXPECT_EQ(message_texts(), (std::vector<std::string>{
                                 "Sorry. Your search for 1 TooMany, Portland, OR has resulted in too many listings.\r\n"
                                 "Please try specifying a state/province."}));
  EXPECT_TRUE(typed().empty());
}

TEST_F(VerbTest, TheClickThroughCountGoesWithTheNextSearchAndStartsAgain) {
  save("ClickThroNum", "0");
  // Ten display clicks (verbs 1 and 11, five times each) take the count from 0 to 10; the next
  // insert sends 10 and sets it back to 0.
  for (int i = 0; i < 5; ++i) {
    dialog_.answer_search("All States");
    invoke(1, person("Laura", "Whitfield"));
    invoke(11, plain("(253) 555-0187"));
  }
  EXPECT_EQ(stored("ClickThroNum"), "10");
  invoke(12, plain("(253) 555-0187"));
  ASSERT_EQ(wire().size(), 1u);
  EXPECT_EQ(wire()[0], "SearchByPhone(2535550187, 10)");
  EXPECT_EQ(stored("ClickThroNum"), "0");

  // A failed search spends the count all the same.
  save("ClickThroNum", "4");
  dialog_.answer_search("All States");
  invoke(2, person("Tom", "Fault"));
  EXPECT_EQ(stored("ClickThroNum"), "0");
}

TEST_F(VerbTest, ACounterBeyondSixteenBitsIsNotSentButReset) {
  // Counts outside the signed sixteen-bit range stop the search before it is sent: the count goes
  // back to 0 and the verb's generic no-result message appears. Display verb 11 can still raise
  // 32767 to 32768.
  for (const char* counter : {"32768", "-40000", "1e9"}) {
    save("ClickThroNum", counter);
    const auto messages_before = ui_.messages().size();
    invoke(12, plain("(253) 555-0187"));
    EXPECT_TRUE(wire().empty()) << counter;
    EXPECT_EQ(stored("ClickThroNum"), "0") << counter;
    ASSERT_EQ(ui_.messages().size(), messages_before + 1) << counter;
    EXPECT_EQ(ui_.messages().back().text, "No Residential Information Retrieved.") << counter;
  }
  // Text that is no number counts as 0 and is sent.
  save("ClickThroNum", "lots");
  invoke(12, plain("(253) 555-0187"));
  ASSERT_EQ(wire().size(), 1u);
  EXPECT_EQ(wire()[0], "SearchByPhone(2535550187, 0)");
}

}  // namespace
}  // namespace dovetrace::smarttag::testing
