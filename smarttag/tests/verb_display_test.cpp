// The verbs that open pages (display, map display, About) and what every verb does before its work:
// the search dialog, the ids it ignores, the entry point by name.
#include "smarttag/tests/verb_test_support.h"

namespace dovetrace::smarttag::testing {
namespace {

using hosts::word::Cursor;
using ui::MousePointer;

// One row of the display-verb table: the verb id run on the tag, the page the browser must reach,
// and whether the verb resets the pointers.
struct DisplayCase {
  const char* name;
  std::int32_t verb;
  Tag tag;
  // The row's expected state is what the dialog turns this answer into: "Quebec - QC" gives
  // state_id=QC and "All States" gives an empty state_id.
  const char* region;  // answered in the search dialog; nullptr: the verb shows no dialog
  std::string page;
  // True expects exactly one change back to MousePointer::Default and one Word cursor change to
  // Cursor::Normal; false expects neither to change at all.
  bool resets_pointers;
  // One row uses kInvokeVerb to show that the older entry point builds the same page as the
  // default kInvokeVerb2.
  int entry_point = kInvokeVerb2;
  // The Excel row shows that under another host the person's names are not read: firstname and
  // name stay empty, while the state from the dialog still arrives.
  std::string host = "Word.Application.11";
};

// Each row starts from a stored click count of 4 and must leave 5, so every display verb counts
// exactly one click and shows no message, sends nothing and types nothing.
TEST_F(VerbTest, DisplayVerbsOpenThePartnersPagesAndCountTheClick) {
  // The person, address, phone and business rows append their query to this prefix; the map rows
  // carry their own full address.
  const std::string search = "http://partner.test/10142/search/";
  // The rows trace each rule. "455 Alder St" splits at its first space into housenumber=455 and
  // street=Alder+St. Without a postal code, the city fills city_zip with its spaces kept, and a
  // one-word street leaves housenumber empty. Neighbours (6) leave housenumber empty and turn "K1A
  // 0B1" into K1A+0B1. For phones, "(253) 555-0187" gives npa=253&phone=5550187, and
  // "1-800-FLOWERS" spells 18003569377, whose leading 1 is dropped. For maps, "on" becomes QS=ON
  // with QO=CA and a space-free postal code, and city spaces become %20.
  const DisplayCase cases[] = {
      {"person with a state", 1, person("Laura", "Whitfield"), "Quebec - QC",
       search + "Find_Person?firstname_begins_with=1&name_begins_with=0&firstname=Laura&name=Whitfield&city_zip=&state_id=QC",
       false},
      {"person, all states, entry point 1", 1, person("Laura", "Whitfield"), "All States",
       search + "Find_Person?firstname_begins_with=1&name_begins_with=0&firstname=Laura&name=Whitfield&city_zip=&state_id=",
       false, kInvokeVerb},
      {"another host reads nothing", 1, person("Laura", "Whitfield"), "Quebec - QC",
       search + "Find_Person?firstname_begins_with=1&name_begins_with=0&firstname=&name=&city_zip=&state_id=QC", false,
       kInvokeVerb2, "Excel.Application.11"},
      {"reverse address with a postal code", 4, address("455 Alder St", "Portland", "OR", "97204"), nullptr,
       search + "Reverse_Address?housenumber=455&street=Alder+St&city_zip=97204&state_id=OR", true},
      {"reverse address without one: the city, spaces kept", 4, address("12 Main St", "Salt Lake City", "UT", ""), nullptr,
       search + "Reverse_Address?housenumber=12&street=Main+St&city_zip=Salt Lake City&state_id=UT", true},
      {"a street without a space has no house number", 4, address("Broadway", "Seattle", "WA", "98101"), nullptr,
       search + "Reverse_Address?housenumber=&street=Broadway&city_zip=98101&state_id=WA", true},
      {"neighbours: postal code spaces as plus signs", 6, address("24 Sussex Dr", "Ottawa", "ON", "K1A 0B1"), nullptr,
       search + "Reverse_Address?housenumber=&street=Sussex+Dr&city_zip=K1A+0B1&state_id=ON", true},
      {"reverse phone of 10 digits", 11, plain("(253) 555-0187"), nullptr, search + "Reverse_Phone?npa=253&phone=5550187",
       false},
      {"reverse phone of 11 digits", 11, plain("1-800-FLOWERS"), nullptr, search + "Reverse_Phone?npa=800&phone=3569377",
       false},
      {"reverse phone of 9 digits", 11, plain("(25) 555-0187"), nullptr, search + "Reverse_Phone?npa=&phone=", false},
      {"business", 14, plain("Quorvel (Field)-Services"), "Washington - WA",
       search + "Find_Business?firstname_begins_with=1&name_begins_with=0&firstname=&name=QuorvelFieldServices&city_zip=&state_id=WA",
       false},
      {"map of a US address: no country", 8, address("455 Alder St", "Portland", "OR", "97204"), nullptr,
       "http://maps.test/acct/kevmap?OP=GeoCode&OTMPL=%2Fkevmap%2Fmap-out.htm&QA=455+Alder+St&QC=Portland&QS=OR&QZ=97204"
       "&QO=&width=360&height=270&keepsize=1&seed=18237",
       true},
      {"map of a Canadian address", 8, address("24 Sussex Dr", "Ottawa", "on", "K1A 0B1"), nullptr,
       "http://maps.test/acct/kevmap?OP=GeoCode&OTMPL=%2Fkevmap%2Fmap-out.htm&QA=24+Sussex+Dr&QC=Ottawa&QS=ON&QZ=K1A0B1"
       "&QO=CA&width=360&height=270&keepsize=1&seed=18237",
       true},
      {"map, city with spaces", 8, address("1 Main St", "Salt Lake City", "UT", "84101"), nullptr,
       "http://maps.test/acct/kevmap?OP=GeoCode&OTMPL=%2Fkevmap%2Fmap-out.htm&QA=1+Main+St&QC=Salt%20Lake%20City&QS=UT"
       "&QZ=84101&QO=&width=360&height=270&keepsize=1&seed=18237",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting to 4 on every row keeps the expected "5" independent of earlier rows.
    save("ClickThroNum", "4");
    // Only rows with a region queue an answer; the check that no answers are left unused proves
    // that exactly those verbs opened the dialog.
    if (c.region) dialog_.answer_search(c.region);
    // The recorders grow across the loop, so counts are taken here and each check below compares
    // against this row alone.
    const auto navigations_before = browser().navigations().size();
    const auto fronts_before = browser().brought_to_front();
    const auto pointers_before = ui_.pointer_changes().size();
    const auto cursors_before = word_->cursors().size();
    // Hiding the browser first lets the Visible check prove that the verb shows it again.
    browser().Visible(false);

    invoke(c.verb, c.tag, c.entry_point, c.host);

    // ASSERT rather than EXPECT, so back() below is this row's own navigation.
    ASSERT_EQ(browser().navigations().size(), navigations_before + 1);
    EXPECT_EQ(browser().navigations().back(), c.page);
    EXPECT_TRUE(browser().Visible());
    EXPECT_EQ(browser().brought_to_front(), fronts_before + 1);
    EXPECT_EQ(stored("ClickThroNum"), "5");
    EXPECT_EQ(dialog_.unused_answers(), 0u);
    // Slices out the pointer and cursor changes made during this row only.
    const std::vector<MousePointer> pointers(ui_.pointer_changes().begin() + static_cast<long>(pointers_before),
                                             ui_.pointer_changes().end());
    const std::vector<Cursor> cursors(word_->cursors().begin() + static_cast<long>(cursors_before),
                                      word_->cursors().end());
    EXPECT_EQ(pointers, c.resets_pointers ? std::vector{MousePointer::Default} : std::vector<MousePointer>{});
    EXPECT_EQ(cursors, c.resets_pointers ? std::vector{Cursor::Normal} : std::vector<Cursor>{});
  }
  // Only the four rows that queue a region show the dialog: three person rows with the contact
  // caption, then the business row with its own caption.
  EXPECT_EQ(dialog_.captions(), (std::vector<std::string>{"Dovetrace - Contact Info", "Dovetrace - Contact Info",
                                                          "Dovetrace - Contact Info", "Dovetrace - Business Info"}));
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_TRUE(wire().empty());
  EXPECT_TRUE(typed().empty());
}

// Verbs 3, 10, 13 and 16 all open the home page with no dialog and no pointer change, and leave
// the stored count of 7 untouched.
TEST_F(VerbTest, AboutVerbsOpenTheHomePageWithoutCountingIt) {
  save("ClickThroNum", "7");
  for (const std::int32_t verb : {3, 10, 13, 16}) {
    browser().Visible(false);
    invoke(verb, person("Laura", "Whitfield"));
    EXPECT_EQ(browser().navigations().back(), "http://home.test/dovetrace") << verb;
    EXPECT_TRUE(browser().Visible()) << verb;
  }
  // Four calls, each navigating once and bringing the browser forward once.
  EXPECT_EQ(browser().navigations().size(), 4u);
  EXPECT_EQ(browser().brought_to_front(), 4);
  EXPECT_EQ(stored("ClickThroNum"), "7");
  EXPECT_TRUE(dialog_.captions().empty());
  EXPECT_TRUE(ui_.pointer_changes().empty());
  EXPECT_TRUE(word_->cursors().empty());
}

// Ids 0, 17 and -1 lie on either side of the 1 to 16 used elsewhere; none may navigate, prompt,
// message, send, open the viewer or count.
TEST_F(VerbTest, IdsOutsideTheVerbTableDoNothing) {
  save("ClickThroNum", "3");
  for (const std::int32_t verb : {0, 17, -1}) invoke(verb, person("Laura", "Whitfield"));
  EXPECT_TRUE(browser().navigations().empty());
  EXPECT_TRUE(dialog_.captions().empty());
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_TRUE(ui_.pointer_changes().empty());
  EXPECT_TRUE(word_->cursors().empty());
  EXPECT_TRUE(wire().empty());
  EXPECT_TRUE(viewer_calls_.empty());
  EXPECT_EQ(stored("ClickThroNum"), "3");
}

TEST_F(VerbTest, CancellingTheSearchDialogEndsTheVerb) {
  // close_box picks the dialog's close box over its Cancel button; caption is the title the dialog
  // must have shown.
  struct Case {
    const char* name;
    std::int32_t verb;
    bool close_box;
    const char* caption;
  } cases[] = {
      {"display contact, Cancel", 1, false, "Dovetrace - Contact Info"},
      {"insert contact, close box", 2, true, "Dovetrace - Contact Info"},
      {"display business, close box", 14, true, "Dovetrace - Business Info"},
      {"insert business, Cancel", 15, false, "Dovetrace - Business Info"},
  };
  save("ClickThroNum", "2");
  for (const auto& c : cases) {
    if (c.close_box)
      dialog_.answer_close();
    else
      dialog_.answer_cancel();
    // Ids below 14 are the person verbs and get a person tag; 14 and 15 are the business verbs and
    // get a plain company name.
    invoke(c.verb, c.verb < 14 ? person("Laura", "Whitfield") : plain("Quorvel"));
    EXPECT_EQ(dialog_.captions().back(), c.caption) << c.name;
    // Both ways of leaving set gSearchCancelled, and the checks below show that the verb stops
    // there: no page, no search, no message, nothing typed, and even display verb 1 adds no click.
    EXPECT_TRUE(search_dialog_values().gSearchCancelled) << c.name;
  }
  EXPECT_TRUE(browser().navigations().empty());
  EXPECT_TRUE(wire().empty());
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_TRUE(typed().empty());
  EXPECT_EQ(stored("ClickThroNum"), "2");
}

// Display verb 11 raises a count that parses as a number, after trimming spaces and allowing
// decimals and exponents: " 9 " gives "10", "1e1" gives "11" and "2.5" gives "3". Empty text, hex,
// inf, nan and partial forms such as "1e" or "5 pages" stay exactly as stored.
TEST_F(VerbTest, TheClickThroughCounterRisesOnlyWhenItHoldsANumber) {
  struct Case {
    const char* stored;
    const char* after;
  } cases[] = {{"0", "1"},         {"41", "42"},       {" 9 ", "10"},         {"32767", "32768"}, {"-3", "-2"},
               {"2.5", "3"},       {"1e1", "11"},      {"", ""},              {"5 pages", "5 pages"},
               {"abc", "abc"},     {"0x10", "0x10"},   {"0X1p3", "0X1p3"},    {"inf", "inf"},
               {"nan", "nan"},     {"1e", "1e"},       {".", "."},            {"+", "+"}};
  for (const auto& c : cases) {
    save("ClickThroNum", c.stored);
    invoke(11, plain("(253) 555-0187"));
    EXPECT_EQ(stored("ClickThroNum"), c.after) << '"' << c.stored << '"';
  }
  // A deleted setting differs from an empty one: a missing count starts from 0 and becomes "1",
  // while "" above stays "".
  settings::DeleteSetting("Quorvel", "Dovetrace\\Bluemarrow", "ClickThroNum");
  invoke(11, plain("(253) 555-0187"));
  EXPECT_EQ(stored("ClickThroNum"), "1") << "unset counts from its default 0";
}

TEST_F(VerbTest, WithoutABrowserADisplayVerbStillCountsTheClick) {
  save("ClickThroNum", "0");
  // With the browser's creation failing once, verb 11 navigates nowhere, yet still raises 0 to 1
  // and shows no error message.
  browsers_.fail_creations(1);
  invoke(11, plain("(253) 555-0187"));
  EXPECT_TRUE(browser().navigations().empty());
  EXPECT_EQ(stored("ClickThroNum"), "1");
  EXPECT_TRUE(ui_.messages().empty());
}

// Registers SmartTagAction under its ProgId and drives it through call() by method name, the way a
// host reaches it.
TEST_F(VerbTest, HostsReachTheVerbsByName) {
  automation::ClassRegistry::instance().add(
      {std::string(SmartTagAction::kProgId), "", [] { return std::make_shared<SmartTagAction>(false); }});
  const auto action = automation::ClassRegistry::instance().create(SmartTagAction::kProgId);
  const Tag tag = person("Laura", "Whitfield");
  const auto target = std::make_shared<VerbTargetObject>(tag.target);
  dialog_.answer_search("All States");
  // InvokeVerb2 takes seven arguments; the empty Variant stands in the property bag's place.
  action->call("InvokeVerb2", {std::int32_t{1}, "Word.Application.11", target, automation::Variant(), tag.text, "",
                               std::int32_t{1033}});
  dialog_.answer_search("All States");
  // Business verb 14 through the six-argument InvokeVerb: the text argument "Avery" is not what is
  // searched, as the last check shows.
  action->call("InvokeVerb", {std::int32_t{14}, "Word.Application.10", target, automation::Variant(), "Avery", ""});
  // Arguments that do not fit end the call quietly.
  action->call("InvokeVerb", {"not a number", 5});
  // An empty argument list also ends quietly, so exactly two navigations are counted below.
  action->call("InvokeVerb2", {});
  ASSERT_EQ(browser().navigations().size(), 2u);
  EXPECT_EQ(browser().navigations()[0],
            "http://partner.test/10142/search/"
            "Find_Person?firstname_begins_with=1&name_begins_with=0&firstname=Laura&name=Whitfield&city_zip=&state_id=");
  EXPECT_TRUE(browser().navigations()[1].find("&name=LauraWhitfield&") != std::string::npos)
      << "the company reader takes the range's text: " << browser().navigations()[1];
}

}  // namespace
}  // namespace dovetrace::smarttag::testing
