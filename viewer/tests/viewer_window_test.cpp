// The viewer window driven offscreen through the same automation layer scripts use.
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "platform/forms/control_object.h"
#include "platform/forms/form_registry.h"
#include "platform/forms/twips.h"
#include "platform/time/fake_clock.h"
#include "records/collections.h"
#include "viewer/hover_button.h"
#include "viewer/results_tree.h"
#include "viewer/tests/viewer_test_support.h"

namespace dovetrace::viewer {
namespace {

using automation::Variant;
using namespace viewer::testing;

// Adds a helper that opens the search window the way the add-in does, a pair of sample contacts,
// and a reader for the result tree's node texts.
class ViewerWindowTest : public ViewerTest {
 protected:
  // Opens the search window as the add-in does and runs `script` in it.
  void show_search(std::int32_t type, const std::string& name, const std::string& state, const std::string& caption,
                   std::function<void(ViewerWindow&)> script) {
    // Registered before ShowSearch, which runs the window modally and returns only after the
    // script has closed it.
    when_shown(std::move(script));
    const auto viewer = automation::ClassRegistry::instance().create(kViewerProgId);
    // ShowSearch returns an empty value. The type picks the form, as the prefill cases show: 1 is
    // residential and any other value is business.
    EXPECT_TRUE(viewer->call("ShowSearch", {type, name, state, caption}).is_empty());
  }

  // Two contacts sharing country, state, city and last name, so they nest under one branch of
  // each. Their ids "1" and "2" are the keys clicked later as "kc:1" and "kc:2".
  static std::shared_ptr<records::Contacts> two_contacts() {
    auto contacts = std::make_shared<records::Contacts>();
    contacts->Add("1", "Mary Smith", "Mary", "Smith", "", "", "47 Cedar Ln", "Seattle", "WA", "United States",
                  "98103", "(206) 555-0151", "", "", "", "", "", "");
    contacts->Add("2", "John Smith", "John", "Smith", "", "", "812 Pine St", "Seattle", "WA", "United States",
                  "98101", "(206) 555-0150", "", "", "", "", "", "");
    return contacts;
  }

  // Nodes are numbered from 1, so the loop reads Nodes(1) through Nodes(Count).
  static std::vector<std::string> node_texts() {
    std::vector<std::string> out;
    const auto count = get("frmViewer.trvContacts.Nodes.Count").to_int32();
    for (std::int32_t i = 1; i <= count; ++i)
      out.push_back(text("frmViewer.trvContacts.Nodes(" + std::to_string(i) + ").Text"));
    return out;
  }
};

// A residential name is split at its first space, so "Mary Ann Van" gives "Mary" and "Ann Van".
// One word is taken as the last name, and a name of spaces fills neither box. A business name goes
// whole into the company box. A caption that is empty or only spaces gives the default title; any
// other caption follows a dash with its spaces kept.
TEST_F(ViewerWindowTest, ShowSearchPrefillsTheFormAndCaption) {
  struct Case {
    const char* name;
    std::int32_t type;
    std::string search_name, state, caption;
    bool residential;
    std::string first, last, company, title;
  } cases[] = {
      {"three words: first word, then the rest", 1, "Mary Ann Van", "WA", "Residential Search", true, "Mary", "Ann Van",
       "", "Dovetrace - Residential Search"},
      {"one word is the last name", 1, "Smith", "ON", "", true, "", "Smith", "", "Quorvel's Dovetrace"},
      {"blank name leaves both empty", 1, "   ", "", "   ", true, "", "", "", "Quorvel's Dovetrace"},
      {"caption keeps its spaces", 1, "", "", " Find ", true, "", "", "", "Dovetrace -  Find "},
      {"business", 2, "Acme Tools", "BC", "", false, "", "", "Acme Tools", "Quorvel's Dovetrace"},
      {"any other type is business", 7, "Acme", "", "", false, "", "", "Acme", "Quorvel's Dovetrace"},
  };
  for (const auto& c : cases) {
    bool ran = false;
    show_search(c.type, c.search_name, c.state, c.caption, [&](ViewerWindow& window) {
      ran = true;
      EXPECT_EQ(text("frmViewer.Caption"), c.title) << c.name;
      EXPECT_EQ(get("frmViewer.txtLastName.Visible").to_bool(), c.residential) << c.name;
      EXPECT_EQ(get("frmViewer.txtCompany.Visible").to_bool(), !c.residential) << c.name;
      EXPECT_EQ(text("frmViewer.txtFirstName.Text"), c.first) << c.name;
      EXPECT_EQ(text("frmViewer.txtLastName.Text"), c.last) << c.name;
      EXPECT_EQ(text("frmViewer.txtCompany.Text"), c.company) << c.name;
      EXPECT_EQ(text("frmViewer.txtState.Text"), c.state) << c.name;
      // In every case the tree has checkboxes and stays disabled until results arrive.
      EXPECT_TRUE(get("frmViewer.trvContacts.Checkboxes").to_bool()) << c.name;
      EXPECT_FALSE(get("frmViewer.trvContacts.Enabled").to_bool()) << c.name;
      // The window opens in the search layout, marked by the Tag "Search", with bSearchUI false.
      EXPECT_FALSE(window.bSearchUI) << c.name;
      EXPECT_EQ(text("frmViewer.cmdDefault.Tag"), "Search") << c.name;
      // Screenshots are taken for one residential case and the business case only.
      if (c.type == 1 && c.search_name == "Mary Ann Van") save_screenshot(window, "viewer-residential-search.png");
      if (c.type == 2) save_screenshot(window, "viewer-business-search.png");
    });
    EXPECT_TRUE(ran) << c.name;
    // ShowSearch has returned, so the window has closed and unloaded by now.
    EXPECT_EQ(ViewerWindow::loaded(), nullptr) << c.name << ": the window unloads when it closes";
  }
}

// ShowMultiView takes the selection type, a lookup type, the contacts and companies lists, and a
// caption. Lists passed in are shown as the very same objects. Lists left out are replaced in the
// argument vector by new, empty ones.
TEST_F(ViewerWindowTest, ShowMultiViewShowsTheCallersListsAndWritesBackMissingOnes) {
  struct Case {
    const char* name;
    SelectionType selection;
    bool pass_lists;
    bool checkboxes;
  } cases[] = {
      {"multiple selection ticks", SelectionType::MultipleSelection, true, true},
      {"single selection shows no boxes", SelectionType::SingleSelection, true, false},
      {"lists left out", SelectionType::SingleSelection, false, false},
  };
  for (const auto& c : cases) {
    auto contacts = two_contacts();
    // The second argument, 4, is read back as the window's LookupType.
    std::vector<Variant> args{static_cast<std::int32_t>(c.selection), std::int32_t{4}};
    if (c.pass_lists) {
      args.emplace_back(contacts);
      // An empty object reference for the companies list, which the call replaces with a new list.
      args.emplace_back(automation::ObjectPtr());
    } else {
      // Empty variants for both lists.
      args.emplace_back();
      args.emplace_back();
    }
    args.emplace_back("Contact Info");
    when_shown([&](ViewerWindow& window) {
      EXPECT_EQ(text("frmViewer.Caption"), "Dovetrace - Contact Info") << c.name;
      EXPECT_EQ(get("frmViewer.trvContacts.Checkboxes").to_bool(), c.checkboxes) << c.name;
      EXPECT_EQ(get("frmViewer.LookupType").to_int32(), 4) << c.name;
      if (c.pass_lists) {
        EXPECT_EQ(window.contacts_list(), contacts) << c.name << ": shown, not copied";
        // Two contacts give five nodes: the shared country, state and city, then one node per
        // contact as "last, first @ street".
        EXPECT_EQ(node_texts(), (std::vector<std::string>{"United States", "WA", "Seattle", "Smith, Mary @ 47 Cedar Ln",
                                                          "Smith, John @ 812 Pine St"}))
            << c.name;
        // Clicking John Smith's node fills the detail frame: the frame caption becomes the full
        // name and the street box gets the address.
        call("frmViewer.trvContacts.NodeClick", {"kc:2"});
        EXPECT_EQ(text("frmViewer.fraRolvane.Caption"), "John Smith");
        EXPECT_EQ(text("frmViewer.txtStreet.Text"), "812 Pine St");
      } else {
        EXPECT_EQ(get("frmViewer.trvContacts.Nodes.Count").to_int32(), 0) << c.name;
      }
      EXPECT_TRUE(user_.messages().empty()) << c.name;
    });
    // Created by class id and driven by dispatch id as a late-bound caller would be. The call
    // writes the lists back into args, which is read after the window closes.
    const auto viewer = automation::ClassRegistry::instance().create(kViewerClassId);
    // Nothing: an object reference that is empty, so `Set x = v.ShowMultiView(...)` works.
    const Variant result = viewer->invoke(kShowMultiViewId, automation::CallKind::Method, args);
    EXPECT_EQ(result.type(), Variant::Type::Object) << c.name;
    EXPECT_EQ(result.to_object(), nullptr) << c.name;
    // The selection type is still held in the global after the window has closed.
    EXPECT_EQ(gSelectionType, static_cast<std::int32_t>(c.selection)) << c.name;
    // args[2] and args[3] are the contacts and companies slots; both must hold lists now, even
    // when none were passed.
    const auto given_contacts = args[2].as<records::Contacts>();
    const auto given_companies = args[3].as<records::Companies>();
    ASSERT_TRUE(given_contacts && given_companies) << c.name << ": missing lists come back new and empty";
    EXPECT_EQ(given_companies->Count(), 0) << c.name;
    EXPECT_EQ(given_contacts->Count(), c.pass_lists ? 2 : 0) << c.name;
  }
}

// Both advertisement panes load pages served by the sample directory. A click on a result reloads
// the first pane from the setting, and an address nothing answers leaves that pane blank.
TEST_F(ViewerWindowTest, AdvertisementPanesShowTheSampleDirectorysPages) {
  auto contacts = two_contacts();
  when_shown([&](ViewerWindow& window) {
    EXPECT_EQ(text("frmViewer.WebBrowser1.LocationURL"), server_.url() + "Medium_RectAd.htm");
    EXPECT_EQ(text("frmViewer.WebBrowser2.LocationURL"), server_.url() + "BannerAd.htm");
    EXPECT_FALSE(get("frmViewer.ucGlimmet.Visible").to_bool());
    // Loading is asynchronous, so the page titles are read only after both panes stop being busy.
    ASSERT_TRUE(wait_for([] { return !get("frmViewer.WebBrowser1.Busy").to_bool() && !get("frmViewer.WebBrowser2.Busy").to_bool(); }));
    EXPECT_EQ(text("frmViewer.WebBrowser1.LocationName"), "Sample directory advertisement");
    EXPECT_EQ(text("frmViewer.WebBrowser2.LocationName"), "Sample directory banner");

    // A click on a result: the advertisement setting, else the test page on the local machine.
    save("AdvertisementURL", server_.url() + "TestAd.htm");
    call("frmViewer.trvContacts.NodeClick", {"kc:2"});
    EXPECT_EQ(text("frmViewer.WebBrowser1.LocationURL"), server_.url() + "TestAd.htm");
    ASSERT_TRUE(wait_for([] { return !get("frmViewer.WebBrowser1.Busy").to_bool(); }));
    EXPECT_EQ(text("frmViewer.WebBrowser1.LocationName"), "Sample directory test advertisement");
    wait_for([] { return false; }, std::chrono::milliseconds(300));  // let the page paint
    save_screenshot(window, "viewer-results.png");
    // With the setting deleted, the pane falls back to a fixed localhost page. Only its address
    // and visibility are checked, since nothing needs to answer there.
    settings::DeleteSetting(settings::kApplication, directory_client::kSection, std::string_view("AdvertisementURL"));
    call("frmViewer.trvContacts.NodeClick", {"kc:1"});
    EXPECT_EQ(text("frmViewer.WebBrowser1.LocationURL"), "http://localhost/TestAd.htm");
    EXPECT_TRUE(get("frmViewer.WebBrowser1.Visible").to_bool());

    // Nothing answers at the address (a closed port on loopback): a quiet empty pane, not the
    // engine's error page; the next click navigates again.
    save("AdvertisementURL", "http://127.0.0.1:9/TestAd.htm");
    call("frmViewer.trvContacts.NodeClick", {"kc:2"});
    EXPECT_EQ(text("frmViewer.WebBrowser1.LocationURL"), "http://127.0.0.1:9/TestAd.htm");
    ASSERT_TRUE(wait_for([] { return !get("frmViewer.WebBrowser1.Busy").to_bool(); }));
    wait_for([] { return false; }, std::chrono::milliseconds(500));  // let the pane paint
    auto* pane = window.findChild<QWidget*>("WebBrowser1");
    ASSERT_NE(pane, nullptr);
    const QImage shown = pane->grab().toImage();
    // Every pixel of the grabbed pane is compared with the top-left one; any other colour means
    // something was drawn.
    const QRgb corner = shown.pixel(0, 0);
    int other = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) other += shown.pixel(x, y) != corner;
    EXPECT_EQ(other, 0) << "the pane shows something where the page failed";
    save_screenshot(window, "viewer-results-unreachable-advertisement.png");
    call("frmViewer.trvContacts.NodeClick", {"kc:1"});
    EXPECT_EQ(text("frmViewer.WebBrowser1.LocationURL"), "http://127.0.0.1:9/TestAd.htm");
    // The address is unchanged, so only Busy can show that a fresh navigation started.
    EXPECT_TRUE(get("frmViewer.WebBrowser1.Busy").to_bool());
  });
  const auto viewer = automation::ClassRegistry::instance().create(kViewerProgId);
  // Selection 1 with the two contacts gives the window results to click.
  viewer->call("ShowMultiView", {std::int32_t{1}, std::int32_t{1}, contacts});
}

// ShowOptions opens the options window during activation; opened counts how often it became
// visible.
TEST_F(ViewerWindowTest, ShowOptionsOpensTheOptionsWindowOnce) {
  int opened = 0;
  when_shown([&](ViewerWindow& window) {
    EXPECT_TRUE(gOptionsShown);
    // Activating the window again (as closing the options window does) does not reopen it.
    window.form_activate();
    window.form_activate();
    // Handles pending events, so a reopened options window would be seen by the timer before the
    // script closes the viewer.
    QCoreApplication::processEvents();
  });
  // The options window is modal inside the activation: close it as soon as it shows.
  auto* timer = new QTimer;
  // Polls every 5 ms through both modal loops. The timer has no parent, so it is deleted by hand
  // once ShowMultiView returns.
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [&opened] {
    if (QWidget* options = forms::FormRegistry::instance().find("frmOptions"); options && options->isVisible()) {
      ++opened;
      options->close();
    }
  });
  timer->start();
  const auto viewer = automation::ClassRegistry::instance().create(kViewerProgId);
  viewer->call("ShowMultiView", {static_cast<std::int32_t>(SelectionType::ShowOptions), std::int32_t{1}});
  delete timer;
  EXPECT_EQ(opened, 1);
}

TEST_F(ViewerWindowTest, LayoutsPlaceTheFieldsInTwips) {
  // Whole pixels: a designed position that is not a multiple of 15 twips reads back rounded down.
  const auto on_screen = [](int twips) { return forms::twips_of_pixels(forms::pixels_of_twips(twips)); };
  // Label left, label top, box left, box top, box width for Street, City, State/Prov, Postal/Zip, Phone.
  const char* rows[] = {"Street", "City", "State", "Postal", "Phone"};
  // Matched to rows by index; the postal row's label is lblPostalZip while its box is txtPostal.
  const char* labels[] = {"lblStreet", "lblCity", "lblState", "lblPostalZip", "lblPhone"};
  struct Case {
    const char* name;
    const char* toolbar_key;  // "" for Back
    int tree_left, panes_left;
    // Rows follow rows[], and the five columns follow the order given in the comment above.
    int places[5][5];
  } cases[] = {
      {"residential search",
       "kSearch",
       4550,
       60,
       {{120, 630, 960, 600, 3285}, {120, 990, 960, 960, 1250}, {2340, 990, 3260, 960, 745},
        {120, 1350, 960, 1320, 1000}, {2100, 1350, 2700, 1320, 1545}}},
      {"results after Back",
       "",
       0,
       4650,
       {{210, 330, 1110, 300, 3045}, {210, 780, 1110, 750, 3045}, {210, 1200, 1110, 1170, 855},
        {2160, 1200, 3090, 1170, 1065}, {210, 1620, 1110, 1590, 1590}}},
  };
  when_shown([&](ViewerWindow&) {
    for (const auto& c : cases) {
      // An empty key means pressing Back instead of a toolbar button, so the results case must
      // follow the search case.
      if (*c.toolbar_key)
        call(std::string("frmViewer.Toolbar1.Buttons(\"") + c.toolbar_key + "\").Click");
      else
        call("frmViewer.cmdBack.Press");
      // In the search layout the tree moves right and the detail panes sit at the left edge; after
      // Back the tree is at 0 and the panes lie to its right.
      EXPECT_EQ(get("frmViewer.trvContacts.Left").to_int32(), on_screen(c.tree_left)) << c.name;
      for (const char* pane : {"fraRolvane", "WebBrowser1", "ucGlimmet", "imgMap"})
        EXPECT_EQ(get(std::string("frmViewer.") + pane + ".Left").to_int32(), on_screen(c.panes_left))
            << c.name << " " << pane;
      for (int i = 0; i < 5; ++i) {
        const std::string label = std::string("frmViewer.") + labels[i], box = std::string("frmViewer.txt") + rows[i];
        // Read in the table's column order: label left and top, then box left, top and width.
        const int got[5] = {get(label + ".Left").to_int32(), get(label + ".Top").to_int32(),
                            get(box + ".Left").to_int32(), get(box + ".Top").to_int32(), get(box + ".Width").to_int32()};
        for (int k = 0; k < 5; ++k)
          EXPECT_EQ(got[k], on_screen(c.places[i][k])) << c.name << " " << rows[i] << " value " << k;
      }
    }
  });
  const auto viewer = automation::ClassRegistry::instance().create(kViewerProgId);
  viewer->call("ShowMultiView", {std::int32_t{1}, std::int32_t{1}});
}

TEST_F(ViewerWindowTest, SwitchingFormsKeepsTheFieldsAndBackRestoresTheResults) {
  when_shown([&](ViewerWindow&) {
    // Whether each control shows in the results layout, on the residential search form and on the
    // business search form.
    struct Visibility {
      const char* control;
      bool results, residential, business;
    } controls[] = {
        {"txtFirstName", false, true, false}, {"lblLastName", false, true, false}, {"txtCompany", false, false, true},
        {"lblComany", false, false, true},    {"cmdSearch", false, true, true},    {"cmdClear", false, true, true},
        {"cmdBack", false, true, true},       {"picDropDown", false, true, true},  {"cmdMoreInfo", true, false, false},
        {"txtStreet", true, true, true},      {"txtCountry", true, true, true},
    };
    // Checks every listed control against the flag picked for the current layout.
    const auto check = [&](const char* state, auto pick) {
      for (const auto& v : controls)
        EXPECT_EQ(get(std::string("frmViewer.") + v.control + ".Visible").to_bool(), pick(v)) << state << " " << v.control;
    };
    check("results", [](const Visibility& v) { return v.results; });
    call("frmViewer.mnuResidentialSearch.Click");
    check("residential", [](const Visibility& v) { return v.residential; });
    put("frmViewer.txtStreet.Text", "12 Elm St");
    put("frmViewer.txtPhone.Text", "555");
    call("frmViewer.Toolbar1.Buttons(\"kSearchBus\").Click");
    check("business", [](const Visibility& v) { return v.business; });
    // Moving from the residential to the business form keeps the text of the boxes both forms
    // share.
    EXPECT_EQ(text("frmViewer.txtStreet.Text"), "12 Elm St");
    EXPECT_EQ(text("frmViewer.txtPhone.Text"), "555");
    // bResidentialSearch reads false on the business form.
    EXPECT_FALSE(get("frmViewer.bResidentialSearch").to_bool());
    call("frmViewer.cmdBack.Press");
    check("back", [](const Visibility& v) { return v.results; });
    EXPECT_EQ(text("frmViewer.cmdDefault.Tag"), "");
    // Nothing highlighted: the detail frame is emptied.
    EXPECT_EQ(text("frmViewer.txtStreet.Text"), "");
    call("frmViewer.Toolbar1.Buttons(\"kSearch\").Click");
    put("frmViewer.txtCity.Text", "Tacoma");
    // Clear empties every box, including the company box that is hidden on the residential form.
    call("frmViewer.cmdClear.Press");
    for (const char* box : {"txtFirstName", "txtLastName", "txtCompany", "txtStreet", "txtCity", "txtState",
                            "txtPostal", "txtPhone", "txtCountry"})
      EXPECT_EQ(text(std::string("frmViewer.") + box + ".Text"), "") << box;
  });
  const auto viewer = automation::ClassRegistry::instance().create(kViewerProgId);
  viewer->call("ShowMultiView", {std::int32_t{1}, std::int32_t{1}});
}

TEST_F(ViewerWindowTest, SmallHandlers) {
  show_search(1, "", "", "", [&](ViewerWindow& window) {
    // The state picker.
    struct Pick {
      const char* entry;
      std::string state;
    } picks[] = {{"Ontario - ON", "ON"}, {"All States", ""}, {"Dist. of Columbia - DC", "DC"}};
    // The picker has 64 entries with All States first. Choosing All States leaves the state box
    // empty, and any other entry puts only its code after the dash.
    auto* list = window.findChild<QListWidget*>("lstStates");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 64);
    EXPECT_EQ(list->item(0)->text(), "All States");
    for (const auto& p : picks) {
      // XX is written first, so each pick is seen to replace the box's text.
      put("frmViewer.txtState.Text", "XX");
      call("frmViewer.picDropDown.Click");
      EXPECT_TRUE(get("frmViewer.lstStates.Visible").to_bool()) << p.entry;
      const auto found = list->findItems(p.entry, Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1) << p.entry;
      // Scrolled into view, so the click point lies inside the viewport.
      list->scrollToItem(found.front());
      const QPoint at = list->visualItemRect(found.front()).center();
      // A real press and release on the viewport, so the list's own click handling selects the
      // item and hides the list.
      for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &click);
      }
      EXPECT_EQ(text("frmViewer.txtState.Text"), p.state) << p.entry;
      EXPECT_FALSE(get("frmViewer.lstStates.Visible").to_bool()) << p.entry;
    }

    // The first-name field drops full stops and commas as they are typed; the others keep them.
    for (const char* field : {"txtFirstName", "txtLastName"}) {
      const std::string path = std::string("frmViewer.") + field;
      call(path + ".SetFocus");
      // Each character goes through KeyPress as its code. The first-name box drops '.' and ',' to
      // leave "Joe", while the last-name box keeps all five characters.
      for (const char c : std::string("J.o,e")) call(path + ".KeyPress", {std::int32_t{c}});
    }
    EXPECT_EQ(text("frmViewer.txtFirstName.Text"), "Joe");
    EXPECT_EQ(text("frmViewer.txtLastName.Text"), "J.o,e");

    // Help shows only its message.
    call("frmViewer.Toolbar1.Buttons(\"kHelp\").Click");
    // Help shows one message and leaves the residential form up.
    ASSERT_EQ(user_.messages().size(), 1u);
    EXPECT_EQ(user_.messages()[0], (ui::ShownMessage{"Help not available in Pre-Release.", "Dovetrace",
                                                     ui::Icon::Information, ui::Buttons::Ok}));
    EXPECT_TRUE(get("frmViewer.txtLastName.Visible").to_bool());
  });
}

TEST_F(ViewerWindowTest, EnterOpensTheSearchMenuWithTheEntriesTheFieldsAllow) {
  when_shown([&](ViewerWindow& window) {
    auto* menu = window.findChild<QMenu*>("mnuSearchMenu");
    // cmdDefault takes the Enter key; its Tag is empty in the results layout.
    call("frmViewer.cmdDefault.Click");
    EXPECT_FALSE(menu->isVisible()) << "Enter does nothing in the results layout";

    struct Case {
      const char* name;
      const char* toolbar_key;
      const char* field;
      const char* value;
      // Same entry order and rules as the search-menu table in the search unit test, reached here
      // through the window's boxes.
      bool enabled[4];
    } cases[] = {
        {"nothing filled", "kSearch", "", "", {false, false, false, false}},
        {"first name only", "kSearch", "txtFirstName", "Ann", {false, false, false, false}},
        {"last name", "kSearch", "txtLastName", "Lee", {true, false, false, false}},
        {"phone", "kSearch", "txtPhone", "555", {false, true, false, false}},
        {"street", "kSearchBus", "txtStreet", "12 Elm", {false, false, true, true}},
        {"company", "kSearchBus", "txtCompany", "Acme", {true, false, false, false}},
    };
    for (const auto& c : cases) {
      // Cleared each time, so only this case's one field is filled.
      call("frmViewer.cmdClear.Press");
      call(std::string("frmViewer.Toolbar1.Buttons(\"") + c.toolbar_key + "\").Click");
      if (*c.field) put(std::string("frmViewer.") + c.field + ".Text", c.value);
      call("frmViewer.cmdDefault.Click");
      EXPECT_TRUE(menu->isVisible()) << c.name;
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(get("frmViewer.mnuSearch(" + std::to_string(i) + ").Enabled").to_bool(), c.enabled[i])
            << c.name << " entry " << i;
      // Hidden by hand, because nothing else closes the pop-up between cases.
      menu->hide();
    }
    // Cancel Search returns the window to the results layout, whose Tag is empty.
    call("frmViewer.mnuCancelSearch.Click");
    EXPECT_EQ(text("frmViewer.cmdDefault.Tag"), "");
  });
  const auto viewer = automation::ClassRegistry::instance().create(kViewerProgId);
  viewer->call("ShowMultiView", {std::int32_t{1}, std::int32_t{1}});
}

TEST_F(ViewerWindowTest, OverlaysForwardToTheirButtonsAndMovesResetTheHoverLook) {
  show_search(1, "", "", "", [&](ViewerWindow& window) {
    const char* buttons[] = {"cmdAction", "cmdSearch", "cmdClear", "cmdBack", "cmdMoreInfo"};
    // Delivers a mouse move to a control as Qt would. For a scroll area such as the tree, the
    // event goes to its viewport; the form's own name means the window itself.
    const auto move_over = [&](const char* control) {
      QWidget* target = window.findChild<QWidget*>(control);
      if (auto* tree = qobject_cast<QAbstractScrollArea*>(target)) target = tree->viewport();
      if (std::string_view(control) == "frmViewer") target = &window;
      ASSERT_NE(target, nullptr) << control;
      // A point of the control itself, not of a child laid over it.
      QPointF at;
      // Scans every third pixel from (1, 1) for a point with no child widget under it.
      for (int y = 1; y < target->height() && at.isNull(); y += 3)
        for (int x = 1; x < target->width() && at.isNull(); x += 3)
          if (!target->childAt(x, y)) at = QPointF(x, y);
      ASSERT_FALSE(at.isNull()) << control;
      QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(target, &move);
    };
    // For each control moved over, the buttons whose hover look the move resets; every other
    // button keeps it.
    struct Case {
      const char* over;
      std::vector<const char*> reset;
    } cases[] = {
        {"frmViewer", {"cmdAction", "cmdSearch", "cmdClear"}},
        {"fraRolvane", {"cmdAction", "cmdSearch", "cmdClear", "cmdMoreInfo", "cmdBack"}},
        {"trvContacts", {"cmdAction", "cmdSearch", "cmdClear", "cmdMoreInfo", "cmdBack"}},
        {"cbTop", {"cmdAction"}},
        {"Toolbar1", {"cmdAction"}},
        {"txtCountry", {"cmdSearch", "cmdClear"}},
        {"txtPhone", {"cmdMoreInfo"}},
        {"txtPostal", {"cmdMoreInfo", "cmdBack"}},
        {"lblPostalZip", {"cmdMoreInfo", "cmdBack"}},
        {"txtState", {}},
    };
    for (const auto& c : cases) {
      // Each button first gets a MouseMove call with zeroed arguments, so every case starts with
      // all five buttons hovered.
      for (const char* b : buttons) call(std::string("frmViewer.") + b + ".MouseMove", {std::int16_t{0}, std::int16_t{0}, 0.0, 0.0});
      move_over(c.over);
      for (const char* b : buttons) {
        // A button stays hovered unless this case lists it.
        const bool reset = std::find_if(c.reset.begin(), c.reset.end(), [&](const char* r) {
                             return std::string_view(r) == b;
                           }) != c.reset.end();
        EXPECT_EQ(get(std::string("frmViewer.") + b + ".Hovered").to_bool(), !reset) << "over " << c.over << ": " << b;
      }
    }

    // A click on a caption label presses the button under it: the Action label opens the pop-up menu.
    auto* label = window.findChild<QWidget*>("lblAction");
    auto* menu = window.findChild<QMenu*>("mnuRightClick");
    // Press and release at (3, 3) inside the label: the press alone gives the Action button its
    // pressed look, and the release runs its click.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), label->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &press);
    EXPECT_TRUE(window.findChild<HoverButton*>("cmdAction")->pressed_look());
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), label->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &release);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    // The Search button's dispatch ids work late-bound too.
    automation::ObjectPtr search = get("frmViewer.cmdSearch").to_object();
    search->invoke(kResetHoverId, automation::CallKind::Method, {});
    EXPECT_FALSE(get("frmViewer.cmdSearch.Hovered").to_bool());
    // Press on the Search button opens the search menu, as Enter does on a search form.
    search->invoke(kPressId, automation::CallKind::Method, {});
    EXPECT_TRUE(window.findChild<QMenu*>("mnuSearchMenu")->isVisible());
  });
}

}  // namespace
}  // namespace dovetrace::viewer
