// Searches run from the viewer window against the sample directory: what the directory received,
// what the user was told, and where the window ends up.
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/time/fake_clock.h"
#include "service/settings/settings.h"
#include "viewer/tests/viewer_test_support.h"

#include "directory/testing/slapd.h"

namespace dovetrace::viewer {
namespace {

using namespace viewer::testing;

class ViewerSearchTest : public ViewerTest {
 protected:
  // The status wait runs on a clock that moves on by itself, so a 30-second wait takes no real time.
  time::FakeClock clock_;
  // Declared after clock_, so it is built after the clock it refers to and destroyed before it.
  time::ScopedClock scoped_clock_{clock_};
};

// One text box to fill before the search, named by its control.
struct Field {
  const char* name;
  const char* value;
};

// Each case clears the form, picks the residential or business form and fills its boxes. It then
// presses Search and clicks one menu entry, and checks the single call the directory received, the
// dialog shown and the layout the window is left in. The values typed (NoneFound, TooMany, Denied
// and the rest) are the ones for which the expected outcome is the matching status message.
TEST_F(ViewerSearchTest, EachSearchSendsItsArgumentsAndEndsWithItsMessage) {
  const std::string none = "Sorry. No listings for ";
  struct Case {
    const char* name;
    const char* form;  // toolbar key
    std::vector<Field> fields;
    // Search-menu index: 0 name, 1 phone, 2 address, 3 neighbourhood.
    int entry;
    // Saved as the ClickThroNum setting before the search and read as a number. "5 apples" sends
    // 5, while "40000", past 16 bits, sends no call at all.
    const char* click_through;
    std::string wire;  // "" when no call reaches the directory
    std::string message, title;
    bool results;  // back in the results layout with the answer's tree
    // Lookup type expected after the call, as the cases pair them: 1 name, 2 business, 3 phone, 4
    // address, 5 neighbourhood.
    std::int32_t lookup;
  } cases[] = {
      {"name, with a street and a postal code holding a space", "kSearch",
       {{"txtFirstName", "John"}, {"txtLastName", "Smith"}, {"txtStreet", "812 Pine St"}, {"txtPostal", "98 101"},
        {"txtState", "WA"}},
       0, "3", "SearchByName(John, B, Smith, EQ, 812, Pine St, 98101, WA, 3)", "", "", true, 1},
      {"name: several Smiths of a state", "kSearch", {{"txtLastName", "Smith"}, {"txtState", "WA"}}, 0,
       "5 apples", "SearchByName(, B, Smith, EQ, , , , WA, 5)", "", "", true, 1},
      {"business with plus signs", "kSearchBus",
       {{"txtCompany", "Acme Tools"}, {"txtCity", "Saint Paul"}, {"txtState", "All States"}}, 0, "0",
       "SearchByBusiness(Acme+Tools, Saint+Paul, , 0)", "The given city name was not found.", "Dovetrace", false, 2},
      {"business: none found names the company", "kSearchBus", {{"txtCompany", "NoneFound"}}, 0, "0",
       "SearchByBusiness(NoneFound, , , 0)", none + "NoneFound were found.", "Dovetrace", false, 2},
      {"phone as typed", "kSearch", {{"txtPhone", "TooMany"}}, 1, "0", "SearchByPhone(TooMany, 0)",
       "Sorry. Your search for TooMany has resulted in too many listings.\r\nPlease try refining your search.",
       "Dovetrace", false, 3},
      {"address without a house number", "kSearch", {{"txtStreet", "Partial"}, {"txtCity", "New York"}}, 2, "0",
       "SearchByAddress(, Partial, New+York, , 0)", none + "Partial were found.", "Dovetrace", false, 4},
      {"neighbourhood: none found is quiet", "kSearch", {{"txtStreet", "12 NoneFound"}}, 3, "0",
       "SearchByNeighborhood(100, 12, NoneFound, , , 0)", "", "", false, 5},
      {"multiple cities", "kSearch", {{"txtLastName", "MultipleCities"}}, 0, "0",
       "SearchByName(, B, MultipleCities, EQ, , , , , 0)",
       "The results matched multiple cites, a city name is now required.", "Dovetrace", false, 1},
      {"bad input", "kSearch", {{"txtLastName", "BadInput"}}, 0, "0", "SearchByName(, B, BadInput, EQ, , , , , 0)",
       "Unable to process your search due to incorrect or missing info.", "Dovetrace", false, 1},
      {"server error", "kSearch", {{"txtLastName", "ServerError"}}, 0, "0",
       "SearchByName(, B, ServerError, EQ, , , , , 0)",
       "There was an Internal Server Error. Please try again later.", "Dovetrace", false, 1},
      {"no city", "kSearch", {{"txtLastName", "NoCity"}}, 0, "0", "SearchByName(, B, NoCity, EQ, , , , , 0)",
       "The given city name was not found.", "Dovetrace", false, 1},
      {"denied", "kSearch", {{"txtLastName", "Denied"}}, 0, "0", "SearchByName(, B, Denied, EQ, , , , , 0)",
       "Access denied.", "Dovetrace for Bluemarrow", false, 1},
      {"a status nobody knows", "kSearch", {{"txtLastName", "OddStatus"}}, 0, "0",
       "SearchByName(, B, OddStatus, EQ, , , , , 0)", "", "", false, 1},
      {"no status times out", "kSearch", {{"txtLastName", "NoStatus"}}, 0, "0",
       "SearchByName(, B, NoStatus, EQ, , , , , 0)", "Timed Out. Make sure you have a connection to the internet.",
       "Dovetrace", false, 1},
      {"a fault ends quietly", "kSearch", {{"txtLastName", "Fault"}}, 0, "0", "SearchByName(, B, Fault, EQ, , , , , 0)",
       "", "", false, 1},
      {"an answer that is not XML ends quietly", "kSearch", {{"txtLastName", "Malformed"}}, 0, "0",
       "SearchByName(, B, Malformed, EQ, , , , , 0)", "", "", false, 1},
      {"an answer too deep to read is refused aloud", "kSearch", {{"txtLastName", "Deep"}}, 0, "0",
       "SearchByName(, B, Deep, EQ, , , , , 0)",
       "The directory's answer is nested more than 1024 levels deep and cannot be shown.", "Dovetrace", false, 1},
      {"an answer too large to show is refused aloud", "kSearch", {{"txtLastName", "Amplified"}}, 0, "0",
       "SearchByName(, B, Amplified, EQ, , , , , 0)", "The directory's answer is too large to show (0.1 MB).",
       "Dovetrace", false, 1},
      {"OK without listings: an empty tree", "kSearch", {{"txtLastName", "OkEmpty"}}, 0, "0",
       "SearchByName(, B, OkEmpty, EQ, , , , , 0)", "", "", true, 1},
      {"a click-through count past 16 bits: no call", "kSearch", {{"txtLastName", "Smith"}}, 0, "40000", "", "", "",
       false, 1},
  };
  when_shown([&](ViewerWindow& window) {
    for (const auto& c : cases) {
      // Written before every case because each search sets the setting back to "0", whatever the
      // outcome, as checked below.
      save("ClickThroNum", c.click_through);
      // Reset so the lookup check sees the value set by this case's call, not the previous case's.
      window.LookupType = 0;
      call("frmViewer.cmdClear.Press");
      call(std::string("frmViewer.Toolbar1.Buttons(\"") + c.form + "\").Click");
      for (const auto& f : c.fields) put(std::string("frmViewer.") + f.name + ".Text", f.value);
      // Drains the calls recorded so far, so the comparison after the click sees only this
      // search's call.
      calls();
      // Messages pile up across cases; only those after this index belong to this search.
      const auto shown_before = user_.messages().size();
      call("frmViewer.cmdSearch.Press");
      // Pressing Search shows the menu, and the entry must be enabled by the fields filled. A
      // failed ASSERT returns from the script, which ends the remaining cases too.
      ASSERT_TRUE(get("frmViewer.mnuSearch(" + std::to_string(c.entry) + ").Enabled").to_bool()) << c.name;
      call("frmViewer.mnuSearch(" + std::to_string(c.entry) + ").Click");

      // At most one call per search; an empty wire string means the search stopped before reaching
      // the directory.
      EXPECT_EQ(calls(), c.wire.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.wire}) << c.name;
      EXPECT_EQ(settings::GetSetting(settings::kApplication, directory_client::kSection, "ClickThroNum"), "0")
          << c.name;
      const std::vector<ui::ShownMessage> shown(user_.messages().begin() + static_cast<long>(shown_before),
                                                user_.messages().end());
      if (c.message.empty()) {
        // On failure the first unexpected message is printed, to show what was said instead.
        EXPECT_TRUE(shown.empty()) << c.name << ": " << (shown.empty() ? "" : shown[0].text);
      } else {
        // Every message expected here is an information box with only an OK button.
        EXPECT_EQ(shown, (std::vector<ui::ShownMessage>{{c.message, c.title, ui::Icon::Information, ui::Buttons::Ok}}))
            << c.name;
      }
      // An empty Tag marks the results layout. "Search" means the window stayed on the search
      // form, which is where every case without a tree ends.
      EXPECT_EQ(text("frmViewer.cmdDefault.Tag"), c.results ? "" : "Search") << c.name;
      // Whatever the outcome, the progress bar is hidden and the pointer is back to default.
      // Pointer changes must come in pairs, so every busy pointer was set back.
      EXPECT_FALSE(get("frmViewer.prbWait.Visible").to_bool()) << c.name;
      EXPECT_EQ(user_.mouse_pointer(), ui::MousePointer::Default) << c.name;
      EXPECT_EQ(user_.pointer_changes().size() % 2, 0u) << c.name;
      // A case that makes no call leaves LookupType at the 0 set above, so it is checked only when
      // a call went out.
      if (!c.wire.empty()) {
        EXPECT_EQ(window.LookupType, c.lookup) << c.name;
      }
      if (c.results) {
        const auto nodes = get("frmViewer.trvContacts.Nodes.Count").to_int32();
        // Only the OK-without-listings case may leave the tree empty; every other results case
        // must show nodes.
        EXPECT_EQ(nodes > 0, std::string(c.name) != "OK without listings: an empty tree") << c.name;
        EXPECT_TRUE(get("frmViewer.trvContacts.Enabled").to_bool()) << c.name;
      }
    }
  });
  // ShowMultiView runs the window modally. The script given to when_shown runs inside that loop
  // and closes the window, so this call returns only after every case has run.
  const auto viewer = automation::ClassRegistry::instance().create(kViewerProgId);
  viewer->call("ShowMultiView", {std::int32_t{2}, std::int32_t{1}});
}

TEST_F(ViewerSearchTest, AWaitingSearchKeepsTheWindowWorkingAndEndsOnCancelOrClose) {
  // "Slow" answers only after a minute: the window must go on working, and either way out must end
  // the search at once, quietly.
  struct Case {
    const char* name;
    const char* action;  // what the user does while the search waits
    bool window_stays;
  } cases[] = {{"Cancel Search", "frmViewer.mnuCancelSearch.Click", true}, {"close box", "frmViewer.Unload", false}};
  // Each case opens a fresh window, because the close-box case unloads it.
  for (const auto& c : cases) {
    bool waited = false, stayed = false;
    // Time the blocking search click took. It must stay under ten seconds, far short of the minute
    // Slow takes, so the search ended on the user's action and not on an answer.
    std::chrono::steady_clock::duration took{};
    when_shown([&](ViewerWindow& window) {
      call("frmViewer.Toolbar1.Buttons(\"kSearch\").Click");
      put("frmViewer.txtLastName.Text", "Slow");
      call("frmViewer.cmdSearch.Press");
      // Runs inside the search's wait: the event loop is alive and the progress bar is up.
      QTimer::singleShot(300, [&] {
        // Recorded here because the wait can only be seen while the click below is still blocking.
        waited = window.searching() && get("frmViewer.prbWait.Visible").to_bool();
        // The cancel or unload runs from inside the wait, re-entering the window's handlers while
        // the search is in progress.
        call(c.action);
      });
      const auto start = std::chrono::steady_clock::now();
      // Blocks in the search's wait until the timer's action ends it.
      call("frmViewer.mnuSearch(0).Click");
      took = std::chrono::steady_clock::now() - start;
      // After the close box the window is unloaded, so its state can only be checked when it is
      // still loaded and visible.
      stayed = ViewerWindow::loaded() != nullptr && window.isVisible();
      if (stayed) {
        EXPECT_FALSE(window.searching()) << c.name;
        // A cancelled search returns the window to the results layout.
        EXPECT_EQ(text("frmViewer.cmdDefault.Tag"), "") << c.name;
        EXPECT_FALSE(get("frmViewer.prbWait.Visible").to_bool()) << c.name;
      }
    });
    const auto viewer = automation::ClassRegistry::instance().create(kViewerProgId);
    viewer->call("ShowMultiView", {std::int32_t{2}, std::int32_t{1}});
    EXPECT_TRUE(waited) << c.name;
    EXPECT_EQ(stayed, c.window_stays) << c.name;
    EXPECT_LT(took, std::chrono::seconds(10)) << c.name;
    // Neither way out shows a message, not even the time-out one.
    EXPECT_TRUE(user_.messages().empty()) << c.name;
    EXPECT_EQ(user_.mouse_pointer(), ui::MousePointer::Default) << c.name;
  }
}

// The caller's list holds one contact. A search must give the window a list of its own and leave
// the caller's object with its single entry.
TEST_F(ViewerSearchTest, ASearchReplacesTheShownListsWithoutTouchingTheCallers) {
  auto mine = std::make_shared<records::Contacts>();
  mine->Add("1", "Ann Lee", "Ann", "Lee", "", "", "1 Elm", "Tacoma", "WA", "United States", "", "", "", "", "", "",
            "", "");
  when_shown([&](ViewerWindow& window) {
    // One contact gives four nodes: its country, state and city, then the contact itself.
    EXPECT_EQ(get("frmViewer.trvContacts.Nodes.Count").to_int32(), 4);
    call("frmViewer.Toolbar1.Buttons(\"kSearch\").Click");
    put("frmViewer.txtLastName.Text", "Smith");
    put("frmViewer.txtState.Text", "WA");
    call("frmViewer.cmdSearch.Press");
    call("frmViewer.mnuSearch(0).Click");
    // After the search the window holds another list object, filled from the directory's answer.
    EXPECT_NE(window.contacts_list(), mine);
    EXPECT_GE(window.contacts_list()->Count(), 6);
    // The new tree's first node is the country, expanded after the search.
    EXPECT_EQ(text("frmViewer.trvContacts.Nodes(1).Text"), "United States");
    EXPECT_TRUE(get("frmViewer.trvContacts.Nodes(1).Expanded").to_bool());
  });
  const auto viewer = automation::ClassRegistry::instance().create(kViewerProgId);
  viewer->call("ShowMultiView", {std::int32_t{2}, std::int32_t{1}, mine});
  // Checked after the window has closed: the caller's list still has only the contact added above.
  EXPECT_EQ(mine->Count(), 1);
}

// A directory source that did not answer is named after the tree of what the others found, and beside the
// no-listings message.
TEST_F(ViewerSearchTest, TheUserIsToldWhichSourcesDidNotAnswer) {
  // A source address on a loopback port reported free, so nothing is expected to answer there.
  const std::string down = "kestrune+http://127.0.0.1:" + std::to_string(directory::testing::free_loopback_port());
  // A second server over the same sample database that also lists the unanswering source. The
  // settings are pointed at this server instead of the fixture's.
  directory::DirectoryServer with_one_down({.database = database(), .sources = {down}});
  save("WSDL_URL", with_one_down.wsdl_url(true));
  // The notice names each silent source after a CR LF. Only the start of the text after its colon
  // is compared, because messages are checked by prefix.
  const std::string notice = "Not every directory answered, so listings may be missing:\r\n" + down + ": ";
  when_shown([&](ViewerWindow&) {
    for (const auto& [last, said] : {std::pair<std::string, std::string>{"Smith", notice},
                                     {"Zyzzyvaquist", "Sorry. No listings for  Zyzzyvaquist were found.\r\n\r\n" + notice}}) {
      call("frmViewer.Toolbar1.Buttons(\"kSearch\").Click");
      put("frmViewer.txtLastName.Text", last);
      put("frmViewer.txtState.Text", "WA");
      const auto before = user_.messages().size();
      call("frmViewer.cmdSearch.Press");
      call("frmViewer.mnuSearch(0).Click");
      // Exactly one box per search: the notice shares the box with any other message.
      ASSERT_EQ(user_.messages().size(), before + 1) << last;
      EXPECT_TRUE(user_.messages().back().text.starts_with(said)) << user_.messages().back().text;
    }
    // Checked after both searches: the empty second search leaves Smith's tree from the first in
    // place.
    EXPECT_GE(get("frmViewer.trvContacts.Nodes.Count").to_int32(), 4) << "Smith's listings are shown";
  });
  const auto viewer = automation::ClassRegistry::instance().create(kViewerProgId);
  viewer->call("ShowMultiView", {std::int32_t{2}, std::int32_t{1}});
}

}  // namespace
}  // namespace dovetrace::viewer
