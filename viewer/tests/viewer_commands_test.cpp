// The viewer's commands that hand records to other programs, run on the real window offscreen and
// driven through the forms automation layer.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/automation/class_registry.h"
#include "platform/automation/error.h"
#include "platform/forms/resolve.h"
#include "platform/hosts/address_book.h"
#include "platform/hosts/memory/memory_word.h"
#include "platform/hosts/memory/recording_address_book.h"
#include "platform/hosts/word.h"
#include "platform/launcher/launcher.h"
#include "platform/launcher/recording_launcher.h"
#include "platform/registry/registry.h"
#include "platform/testing/loopback_http_server.h"
#include "platform/testing/temp_dir.h"
#include "platform/time/fake_clock.h"
#include "platform/forms/twips.h"
#include "directory/directory_server.h"
#include "directory/listing_store.h"
#include "directory/testing/sample_database.h"
#include "platform/ui/fake_ui.h"
#include "records/collections.h"
#include "records/text_rules.h"
#include "service/settings/settings.h"
#include "picturecontrol/user_control.h"
#include "viewer/command_windows.h"
#include "viewer/tests/viewer_test_support.h"
#include "viewer/results_tree.h"
#include "viewer/viewer.h"
#include "viewer/viewer_commands.h"
#include "viewer/viewer_window.h"
#include "viewer/web_engine_view.h"
#include "viewer/web_pane.h"

namespace dovetrace::viewer {
namespace {

namespace address_book = hosts::address_book;
using automation::Variant;
using ui::Button;

using viewer::testing::application;
using viewer::testing::get;
using viewer::testing::put;
using viewer::testing::save_screenshot;

// Runs `step` from the event loop once `ready` holds, while a modal window is open.
void when(std::function<bool()> ready, std::function<void()> step) {
  // Polls every 10 ms from whatever event loop is running, including the nested loop a modal
  // window runs, so a step can act on a window while the call that opened it still blocks the
  // test. The timer has no parent and removes itself with deleteLater the first time ready()
  // holds.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, ready = std::move(ready), step = std::move(step)] {
    if (!ready()) return;
    // Stopped before the step runs, so the step happens at most once even when it clicks something
    // that starts another nested loop; a step may call when() again to chain further steps.
    timer->stop();
    timer->deleteLater();
    step();
  });
  timer->start();
}

// The window with a tree whose node order is set by hand: a company first, then a country group,
// then the contacts in reverse list order, so node order differs from list order.
class ViewerCommandsTest : public ::testing::Test {
 protected:
  // Each record is added with its place, phone and search fields; "S1" reaches the more-info
  // address as its search_id. Both contacts are in Seattle and the company in Tacoma, which is how
  // expected texts tell a company's line from a contact's.
  ViewerCommandsTest() {
    application();
    // Mary has title, employer, fax and e-mail filled while John leaves them empty, so the field
    // mappings are checked with both filled and empty values.
    contacts_->Add("1", "Mary Smith", "Mary", "Smith", "Engineer", "Smith & Co", "47 Cedar Ln", "Seattle", "WA",
                   "United States", "98103", "(206) 555-0151", "206-555-0199", "mary@example.com", "", "S1", "0", "");
    contacts_->Add("2", "John Smith", "John", "Smith", "", "", "812 Pine St", "Seattle", "WA", "United States",
                   "98101", "(206) 555-0150", "", "", "", "S1", "1", "");
    companies_->Add("9", "Acme Tools", "", "Sales", "1 Main St", "Tacoma", "WA", "United States", "98402",
                    "(253) 555-0100", "(253) 555-0101", "info@acme.example", "", "S2", "4", "");
    // The fixture's own window; tests that loop over cases call open_window() again for each case.
    open_window();
  }
  // A new window (the previous one unloaded) with nothing ticked or highlighted.
  void open_window() {
    // The old window goes first so each case starts with an untouched tree; gSelectionType is
    // reset to 2 before the load on every open, and single-selection tests set 1 after this
    // returns.
    ViewerWindow::unload();
    gSelectionType = 2;
    window_ = &ViewerWindow::load();
    window_->set_contacts_list(contacts_);
    window_->set_companies_list(companies_);
    ResultsTree& tree = window_->tree();
    // Top-level nodes are appended in the order company, country group, John, Mary, while the
    // contacts list holds Mary before John, so any output in node order differs from list order.
    tree.add_node(nullptr, Relationship::Last, "kcomp:1", "Acme Tools", 5);
    tree.add_node(nullptr, Relationship::Last, "kCountry:United States", "United States", 1);
    tree.add_node(nullptr, Relationship::Last, "kc:2", "Smith, John", 4);
    tree.add_node(nullptr, Relationship::Last, "kc:1", "Smith, Mary", 4);
    // Events are pumped once so the window is visible and laid out before a test reads its
    // geometry or checks window_open().
    window_->show();
    QCoreApplication::processEvents();
  }
  // The global word processor and address book factory are cleared so a later test never sees this
  // test's fakes.
  ~ViewerCommandsTest() override {
    ViewerWindow::unload();
    hosts::word::install_global_application(nullptr);
    address_book::install_factory(nullptr);
  }

  // Ticks the keys (without touching other nodes) and highlights `highlighted` as a click does.
  void choose(const std::vector<std::string>& checked, const std::string& highlighted) {
    // Each listed node is ticked through the automation path, leaving every other node's tick as
    // it was; an empty `highlighted` skips the NodeClick, so nothing is highlighted.
    for (const auto& key : checked) put("frmViewer.trvContacts.Nodes(\"" + key + "\").Checked", true);
    if (!highlighted.empty()) forms::resolve_call("frmViewer.trvContacts.NodeClick", {highlighted});
  }
  // False once a command has unloaded or hidden the viewer, which is how the tests see that Yes
  // closed it.
  bool window_open() const { return ViewerWindow::loaded() && ViewerWindow::loaded()->isVisible(); }
  static void save(std::string_view section, std::string_view key, std::string_view value) {
    settings::SaveSetting(settings::kApplication, section, key, value);
  }

  // Declared before the UI and the record lists, so the scoped registry outlives everything that
  // reads settings and is torn down last.
  dovetrace::testing::ScopedRegistry registry_;
  ui::FakeUi user_;
  // Installs user_ as the UI for the fixture's whole life; a case that declares its own FakeUi and
  // ScopedUi takes over until that scope ends.
  ui::ScopedUi scoped_user_{user_};
  // Shared with the window through set_contacts_list, so records added in the constructor are what
  // every command reads.
  std::shared_ptr<records::Contacts> contacts_ = std::make_shared<records::Contacts>();
  std::shared_ptr<records::Companies> companies_ = std::make_shared<records::Companies>();
  ViewerWindow* window_ = nullptr;
};

// The tests' word processor is a document in memory.
constexpr std::string_view kInsertQuestion =
    "Do you want to close Dovetrace after inserting the selected contacts into the document?";
constexpr std::string_view kInsertNothing = "You must check or highlight the contact(s) you want to insert.";
constexpr std::string_view kAddNothing =
    "You must check or highlight the contact(s) you want to add to your Outlook address book.";

// One case serves both the insert test and the address book test: the same ticks and highlight
// must pick the same records in the same order for both commands.
struct ChoiceCase {
  const char* name;
  std::vector<std::string> checked;
  std::string highlighted;
  std::vector<Button> answers;
  // What reaches the document (insert) or the address book's full names (add), in order.
  std::vector<std::string> records;
  // When set, the command only warns with an Ok box, and no answers are queued.
  bool nothing_chosen = false;
  // Answering Yes closes the viewer, so the cases answered Yes set this false.
  bool stays_open = true;
};

// Traced against the tree: ticking kc:1, kc:2 and kcomp:1 gives company, John, Mary in node order,
// not Mary first as in the list. A tick on a contact outranks a highlighted contact, and a country
// group alone picks nothing, so a highlighted contact is used when only the group is ticked.
const std::vector<ChoiceCase>& choice_cases() {
  static const std::vector<ChoiceCase> cases = {
      {"nothing chosen", {}, "", {}, {}, true},
      {"only a country highlighted", {}, "kCountry:United States", {}, {}, true},
      {"a ticked contact wins over another highlighted one", {"kc:1"}, "kc:2", {Button::Yes}, {"Mary Smith"}, false, false},
      {"only groups ticked: the highlighted contact", {"kCountry:United States"}, "kc:2", {Button::No}, {"John Smith"}},
      {"companies and contacts in node order", {"kc:1", "kc:2", "kcomp:1"}, "", {Button::No},
       {"Acme Tools", "John Smith", "Mary Smith"}},
      {"a highlighted company", {}, "kcomp:1", {Button::Yes}, {"Acme Tools"}, false, false},
      {"cancel does nothing", {"kc:1"}, "", {Button::Cancel}, {}},
  };
  return cases;
}

TEST_F(ViewerCommandsTest, InsertTypesTheChosenRecordsInNodeOrderAndAsksBeforeClosing) {
  // Each case gets a fresh window, an empty in-memory document and its own FakeUi, so typed text,
  // messages and queued answers never carry over between cases.
  for (const auto& c : choice_cases()) {
    SCOPED_TRACE(c.name);
    open_window();
    auto word = std::make_shared<hosts::memory::MemoryApplication>("Word", hosts::memory::MemoryDocument::create(""));
    hosts::word::install_global_application(word);
    ui::FakeUi user;
    ui::ScopedUi scoped(user);
    for (Button b : c.answers) user.queue_answer(b);
    // The insert template is saved for each case so every record types as one short line.
    save("Dovetrace", "InsertFormat", "<FullName>, <City>");
    choose(c.checked, c.highlighted);
    // Goes through the menu's Click by name, the same path the form's own menu takes.
    forms::resolve_call("frmViewer.mnuInsert.Click");

    std::string expected;
    // Each record types as name, comma, city and then "\r\r"; the node-order case gives "Acme
    // Tools, Tacoma\r\rJohn Smith, Seattle\r\rMary Smith, Seattle\r\r". Cancel has no records, so
    // nothing is expected to be typed.
    for (const auto& r : c.records) expected += r + ", " + (r == "Acme Tools" ? "Tacoma" : "Seattle") + "\r\r";
    EXPECT_EQ(word->selection()->typed(), expected);
    // Exactly one message shows that the command asks once, or warns once, and never does both.
    ASSERT_EQ(user.messages().size(), 1u);
    EXPECT_EQ(user.messages()[0].text, c.nothing_chosen ? kInsertNothing : kInsertQuestion);
    EXPECT_EQ(user.messages()[0].buttons, c.nothing_chosen ? ui::Buttons::Ok : ui::Buttons::YesNoCancel);
    EXPECT_EQ(window_open(), c.stays_open);
    // The busy pointer must be set back however the command ends, including after Cancel or the
    // warning.
    EXPECT_EQ(user.mouse_pointer(), ui::MousePointer::Default);
    // Zero unused answers shows the command asked exactly as many questions as the case queued.
    EXPECT_EQ(user.unused_answers(), 0u);
  }
}

// The question names the word processor the viewer was opened from, by the name it gives itself.
TEST_F(ViewerCommandsTest, TheInsertQuestionNamesTheHostTheViewerWasOpenedFrom) {
  // The two full host names listed are quoted as given; any other name a host gives itself, or no
  // host at all, reads "the document".
  const struct {
    const char* application;  // nullptr: none
    const char* named;
  } cases[] = {
      {"LibreOffice Writer", "LibreOffice Writer"},
      {"Microsoft Word", "Microsoft Word"},
      {"Text file", "the document"},
      {"Word", "the document"},
      {nullptr, "the document"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.application ? c.application : "no word processor");
    open_window();
    hosts::word::install_global_application(
        c.application ? std::make_shared<hosts::memory::MemoryApplication>(c.application,
                                                                           hosts::memory::MemoryDocument::create(""))
                      : nullptr);
    ui::FakeUi user;
    ui::ScopedUi scoped(user);
    // Cancel is answered so nothing is typed and the window stays for the next case.
    user.queue_answer(Button::Cancel);
    choose({"kc:1"}, "");
    // The toolbar key reaches the same question as the menu's Click.
    window_->toolbar_command("kInsert");
    ASSERT_EQ(user.messages().size(), 1u);
    EXPECT_EQ(user.messages()[0].text, "Do you want to close Dovetrace after inserting the selected contacts into " +
                                           std::string(c.named) + "?");
  }
}

// No InsertFormat is saved here, so the command falls back to records::kDefaultInsertFormat.
TEST_F(ViewerCommandsTest, InsertUsesTheDefaultTemplateAndGoesOnWithoutAWordProcessor) {
  auto word = std::make_shared<hosts::memory::MemoryApplication>("Word", hosts::memory::MemoryDocument::create(""));
  hosts::word::install_global_application(word);
  choose({"kc:1"}, "");
  user_.queue_answer(Button::No);
  window_->toolbar_command("kInsert");
  // Item(1) is Mary, whose address block the next check looks for inside the typed text: lines
  // joined by "\r\n", two spaces before the postal code, and "\r\r" after the whole record.
  EXPECT_EQ(word->selection()->typed(),
            records::FormatInsertText(*contacts_->Item(1), records::kDefaultInsertFormat) + "\r\r");
  EXPECT_NE(word->selection()->typed().find("Mary Smith\r\n47 Cedar Ln\r\nSeattle, WA  98103"), std::string::npos);

  // No word processor: nothing typed, no error shown, and Yes still closes the window.
  hosts::word::install_global_application(nullptr);
  user_.queue_answer(Button::Yes);
  window_->toolbar_command("kInsert");
  // Two messages in total are the first question and this one; no error box is added when there is
  // no word processor.
  EXPECT_EQ(user_.messages().size(), 2u);
  EXPECT_FALSE(window_open());
}

TEST_F(ViewerCommandsTest, AddToAddressBookMakesOneItemPerChosenRecordInTheMappingsOrder) {
  // The same choices as the insert test, now counting how often the address book is created and
  // what it receives.
  for (const auto& c : choice_cases()) {
    SCOPED_TRACE(c.name);
    open_window();
    auto book = std::make_shared<hosts::memory::RecordingAddressBook>();
    int created = 0;
    // The factory counts its calls and always hands back the same recording book, so items from
    // one case can be read after the command ends.
    address_book::install_factory([&] {
      ++created;
      return book;
    });
    ui::FakeUi user;
    ui::ScopedUi scoped(user);
    for (Button b : c.answers) user.queue_answer(b);
    choose(c.checked, c.highlighted);
    forms::resolve_call("frmViewer.mnuAddOutlook.Click");

    std::vector<std::string> names;
    for (const auto& item : book->items()) {
      // The first property of each item is its full name, which the case's records list in order.
      names.push_back(item.properties.front().second);
      EXPECT_EQ(item.saves, 1);
    }
    EXPECT_EQ(names, c.records);
    ASSERT_EQ(user.messages().size(), 1u);
    EXPECT_EQ(user.messages()[0].text.starts_with("You must"), c.nothing_chosen);
    if (c.nothing_chosen) {
      EXPECT_EQ(user.messages()[0].text, kAddNothing);
    }
    // The book is made only after a record was chosen and the question was not cancelled, so the
    // question comes before any contact with the address book. The nothing-chosen check comes
    // first because those cases queue no answers, and front() on an empty list is never reached.
    const bool contacted = !c.nothing_chosen && c.answers.front() != Button::Cancel;
    EXPECT_EQ(created, contacted ? 1 : 0);
    // One logoff per created book shows that each session is closed however the command ends.
    EXPECT_EQ(book->logoffs(), contacted ? 1 : 0);
    EXPECT_EQ(window_open(), c.stays_open);
    EXPECT_EQ(user.mouse_pointer(), ui::MousePointer::Default);
  }
}

// Three runs with the same choice record the logon profile: with no key set it is empty; with only
// nt_key set its value is used; once the other key is set too, that key's value wins.
TEST_F(ViewerCommandsTest, AddressBookItemsCarryTheFieldsInOrderAndTheProfileFromEitherKey) {
  using Props = std::vector<std::pair<std::string, std::string>>;
  auto book = std::make_shared<hosts::memory::RecordingAddressBook>();
  address_book::install_factory([&] { return book; });
  const std::string nt_key =
      "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
  const std::string key = "Software\\Microsoft\\Windows Messaging Subsystem\\Profiles";

  choose({"kc:1", "kcomp:1"}, "");
  user_.queue_answer(Button::No);
  // No means the viewer stays open, so the same window takes all three runs.
  window_->toolbar_command("kAddContact");  // neither key: an empty profile
  registry::set_value(registry::Root::CurrentUser, nt_key, "DefaultProfile", "work");
  user_.queue_answer(Button::No);
  window_->toolbar_command("kAddContact");  // the second key only
  registry::set_value(registry::Root::CurrentUser, key, "DefaultProfile", "home");
  user_.queue_answer(Button::No);
  window_->toolbar_command("kAddContact");  // the first key wins

  EXPECT_EQ(book->logons(), (std::vector<std::string>{"", "work", "home"}));
  const auto items = book->items();
  // Each run makes two new items rather than updating earlier ones, so three runs give six.
  ASSERT_EQ(items.size(), 6u);  // every run adds new items
  // The company comes first, in node order, and fills business fields, with its name as both full
  // and company name and empty first and last names.
  EXPECT_EQ(items[0].properties, (Props{{"FullName", "Acme Tools"},
                                        {"CompanyName", "Acme Tools"},
                                        {"FirstName", ""},
                                        {"LastName", ""},
                                        {"BusinessAddressStreet", "1 Main St"},
                                        {"BusinessAddressCity", "Tacoma"},
                                        {"BusinessAddressState", "WA"},
                                        {"BusinessAddressPostalCode", "98402"},
                                        {"BusinessAddressCountry", "United States"},
                                        {"BusinessTelephoneNumber", "(253) 555-0100"}}));
  // A contact fills home fields only; Mary's title, employer, fax and e-mail are not among the
  // properties.
  EXPECT_EQ(items[1].properties, (Props{{"FullName", "Mary Smith"},
                                        {"FirstName", "Mary"},
                                        {"LastName", "Smith"},
                                        {"HomeAddressStreet", "47 Cedar Ln"},
                                        {"HomeAddressCity", "Seattle"},
                                        {"HomeAddressState", "WA"},
                                        {"HomeAddressPostalCode", "98103"},
                                        {"HomeAddressCountry", "United States"},
                                        {"HomeTelephoneNumber", "(206) 555-0151"}}));
  // The third run's contact item equals the first run's, so the profile changes nothing in the
  // fields.
  EXPECT_EQ(items[5].properties, items[1].properties);
}

// The detail frame, the current record and the commands follow the highlight however the user moves
// it, not only a mouse click on a node.
TEST_F(ViewerCommandsTest, TheHighlightIsTheCurrentRecordHoweverItMoves) {
  // Sends the key straight to the tree; the text argument is what type-to-find matches against.
  const auto key = [](ResultsTree& tree, int code, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(&tree, &press);
  };
  // The press and the release go to the viewport at the centre of the node's rectangle, since that
  // is where the item view takes mouse input.
  const auto press = [](ResultsTree& tree, const std::string& node_key, Qt::MouseButton button) {
    const QPoint at = tree.visualItemRect(tree.find_node(node_key)).center();
    QMouseEvent down(QEvent::MouseButtonPress, at, tree.viewport()->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, tree.viewport()->mapToGlobal(at), button, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &up);
  };
  struct Case {
    const char* name;
    // From John the order is company, country, John, Mary: Down lands on Mary, Up on the country
    // group, and typing "A" finds Acme Tools.
    std::function<void(ResultsTree&)> move;  // from "Smith, John" (kc:2), in node order
    std::string highlighted, caption, typed;  // typed: "" when the highlight is no record
  } cases[] = {
      {"arrow down", [&](ResultsTree& t) { key(t, Qt::Key_Down); }, "kc:1", "Mary Smith", "Mary Smith, Seattle\r\r"},
      // The frame names the company's department.
      {"type-to-find", [&](ResultsTree& t) { key(t, Qt::Key_A, "A"); }, "kcomp:1", "Acme Tools - Sales",
       "Acme Tools, Tacoma\r\r"},
      {"arrow up onto a group", [&](ResultsTree& t) { key(t, Qt::Key_Up); }, "kCountry:United States", "", ""},
      {"right-button press", [&](ResultsTree& t) { press(t, "kc:1", Qt::RightButton); }, "kc:1", "Mary Smith",
       "Mary Smith, Seattle\r\r"},
      {"left click", [&](ResultsTree& t) { press(t, "kc:1", Qt::LeftButton); }, "kc:1", "Mary Smith",
       "Mary Smith, Seattle\r\r"},
  };
  // For each case a record that ends highlighted must be typed by the insert command, and a
  // highlighted group must give the nothing-chosen warning.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_window();
    // Set after open_window(), which resets it to 2.
    gSelectionType = 1;
    choose({}, "kc:2");
    // Asserted so that each case starts from John, both in the highlight and in the detail frame's
    // caption.
    ASSERT_EQ(get("frmViewer.fraRolvane.Caption").to_string(), "John Smith");
    // Key presses move the highlight only when the tree has focus.
    window_->tree().setFocus();
    c.move(window_->tree());
    EXPECT_EQ(get("frmViewer.trvContacts.SelectedItem.Key").to_string(), c.highlighted);
    EXPECT_EQ(get("frmViewer.fraRolvane.Caption").to_string(), c.caption);

    auto word = std::make_shared<hosts::memory::MemoryApplication>("Word", hosts::memory::MemoryDocument::create(""));
    hosts::word::install_global_application(word);
    ui::FakeUi user;
    ui::ScopedUi scoped(user);
    user.queue_answer(Button::No);
    save("Dovetrace", "InsertFormat", "<FullName>, <City>");
    window_->toolbar_command("kInsert");
    EXPECT_EQ(word->selection()->typed(), c.typed);
    ASSERT_FALSE(user.messages().empty());
    EXPECT_EQ(user.messages()[0].text, c.typed.empty() ? kInsertNothing : kInsertQuestion);
  }
}

// Three ways of having no address book: no factory at all, a factory that returns an empty
// pointer, and one that throws. In each case the question is still asked, no error is shown, and
// Yes closes the window.
TEST_F(ViewerCommandsTest, WithoutAnAddressBookEveryStepFailsQuietlyAndYesStillCloses) {
  struct Case {
    const char* name;
    address_book::Factory factory;
  } cases[] = {
      {"no address book installed", nullptr},
      {"the address book cannot be created", [] { return address_book::ApplicationPtr(); }},
      {"creating it fails", []() -> address_book::ApplicationPtr {
         throw automation::AutomationError(automation::errors::kFail, "Outlook.Application", "unreadable settings");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_window();
    address_book::install_factory(c.factory);
    ui::FakeUi user;
    ui::ScopedUi scoped(user);
    // Yes is queued, so in each case the window must close even though nothing was added.
    user.queue_answer(Button::Yes);
    choose({"kc:1", "kcomp:1"}, "");
    forms::resolve_call("frmViewer.mnuAddOutlook.Click");
    ASSERT_EQ(user.messages().size(), 1u);  // the question, nothing else
    EXPECT_EQ(user.messages()[0].buttons, ui::Buttons::YesNoCancel);
    EXPECT_FALSE(window_open());
    EXPECT_EQ(user.mouse_pointer(), ui::MousePointer::Default);
  }
}

// ----- companion documents -------------------------------------------------------------------

std::vector<std::vector<std::string>> query(const std::filesystem::path& file, const std::string& sql) {
  // Opens the file read-only and returns every row as strings, with NULL columns as "". A failed
  // open or prepare is recorded as a test failure and yields no rows, since stepping an unprepared
  // statement never returns a row.
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::vector<std::vector<std::string>> rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    auto& row = rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const auto* text = sqlite3_column_text(statement, i);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

class CompanionTest : public ViewerCommandsTest {
 protected:
  CompanionTest() {
    std::filesystem::create_directories(program_dir());
    std::filesystem::create_directories(database_dir());
    std::ofstream script(program_dir() / "scrivet");
    // Records its arguments one a line, then renames the file into place so a reader never sees half.
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n";
    script.close();
    // The script gets owner read, write and execute rights so the command can start it.
    std::filesystem::permissions(program_dir() / "scrivet", std::filesystem::perms::owner_all);
    registry::set_value(registry::Root::LocalMachine, "Software\\Quorvel\\Scrivet", "DefaultDir",
                        program_dir().string());
    save("Scrivet", "DatabaseDir", database_dir().string());
    save("Scrivet", "ContactID", "41");
  }
  std::filesystem::path program_dir() const { return files_.path() / "Scrivet Program"; }
  std::filesystem::path database_dir() const { return files_.path() / "data"; }
  std::filesystem::path database() const { return database_dir() / "Scrivet.sqlite"; }
  // Waits up to 500 × 10 ms, five seconds, for the started program's file. The file is deleted
  // after reading so a later run cannot return these arguments again; if it never appears, the
  // result is empty.
  std::vector<std::string> program_arguments() const {
    const auto file = program_dir() / "scrivet.args";
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(file);
    return lines;
  }
  // The members of the temporary group, sorted by id, so tests can see what the last run put in
  // it.
  std::vector<std::vector<std::string>> members() const {
    return query(database(),
                 "SELECT ContactID, GroupName, RecipientType FROM GroupTable WHERE GroupName = 'Dovetrace_Temporary' "
                 "ORDER BY ContactID");
  }
  // Each record written takes the next number, and the last number used is saved back here.
  static std::string contact_id() { return settings::GetSetting(settings::kApplication, "Scrivet", "ContactID"); }

  dovetrace::testing::TempDir files_;
};

TEST_F(CompanionTest, TwoContactsAndACompanyGetTheNextIdsAndTheProgramItsArguments) {
  // Two contacts and a company are ticked, and nothing is highlighted.
  choose({"kc:1", "kc:2", "kcomp:1"}, "");
  forms::resolve_call("frmViewer.mnuLetter.Click");

  // The program is started with "WD", the document kind, the count "2" and the temporary group's
  // name, and the window closes without a message.
  EXPECT_EQ(program_arguments(), (std::vector<std::string>{"WD", "Letter", "2", "Dovetrace_Temporary"}));
  EXPECT_FALSE(window_open());
  EXPECT_TRUE(user_.messages().empty());
  // From the saved 41 the three records take 42, 43 and 44, and 44 is saved back.
  EXPECT_EQ(contact_id(), "44");
  const std::string block_mary = "47 Cedar Ln\r\nSeattle, WA  98103";
  const std::string block_acme = "1 Main St\r\nTacoma, WA  98402";
  // The collector takes ticked contacts in the order their nodes were added (John's first), then the
  // companies.
  EXPECT_EQ(query(database(), "SELECT * FROM \"Group\" ORDER BY ContactID"),
            (std::vector<std::vector<std::string>>{
                {"k42", "John Smith", "", "812 Pine St\r\nSeattle, WA  98101", "(206) 555-0150", "", "", "", "", "",
                 "John", "Smith"},
                {"k43", "Mary Smith", "Smith & Co", block_mary, "(206) 555-0151", "206-555-0199", "Engineer",
                 "mary@example.com", "", "", "Mary", "Smith"},
                {"k44", "Acme Tools", "Acme Tools", block_acme, "(253) 555-0100", "(253) 555-0101", "",
                 "info@acme.example", "Sales", "", "", ""}}));
  EXPECT_EQ(members(), (std::vector<std::vector<std::string>>{{"k42", "Dovetrace_Temporary", "To"},
                                                               {"k43", "Dovetrace_Temporary", "To"},
                                                               {"k44", "Dovetrace_Temporary", "To"}}));
  // Only the company gets a custom field, holding its mailing address without the country.
  EXPECT_EQ(query(database(), "SELECT ContactID, GroupName, CustomFieldName, Value FROM GroupCustomFields "
                              "WHERE ContactID = 'k44'"),
            (std::vector<std::vector<std::string>>{
                {"k44", "Dovetrace_Temporary", "Mailing_FullAddressWithoutCountry", block_acme}}));
}

TEST_F(CompanionTest, ASecondRunReplacesTheTemporaryGroupAndKeepsEarlierRecipients) {
  // The first run writes John and Mary as k42 and k43 and leaves the saved number at 43.
  choose({"kc:1", "kc:2"}, "");
  forms::resolve_call("frmViewer.mnuEmail.Click");
  EXPECT_EQ(program_arguments(), (std::vector<std::string>{"WD", "E-mail", "2", "Dovetrace_Temporary"}));

  open_window();
  // Nothing is ticked, so the highlighted company is taken and becomes k44.
  choose({}, "kcomp:1");  // nothing ticked: the highlighted company
  window_->toolbar_command("kLabel");
  EXPECT_EQ(program_arguments(), (std::vector<std::string>{"WD", "Label", "2", "Dovetrace_Temporary"}));
  // The temporary group now holds only the second run's record: the group's members are replaced
  // on each run.
  EXPECT_EQ(members(), (std::vector<std::vector<std::string>>{{"k44", "Dovetrace_Temporary", "To"}}));
  // All three records are still in the table, and only the company's custom field exists.
  EXPECT_EQ(query(database(), "SELECT count(*) FROM \"Group\""), (std::vector<std::vector<std::string>>{{"3"}}));
  EXPECT_EQ(query(database(), "SELECT count(*) FROM GroupCustomFields"),
            (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST_F(CompanionTest, FailuresSayWhyAndLeaveTheDatabaseAsItWas) {
  // The recording launcher takes the place of starting programs, so started() shows whether the
  // program would have run.
  launcher::RecordingLauncher launcher;
  launcher::ScopedLauncher scoped(launcher);
  struct Case {
    const char* name;
    std::string database_dir, contact_id;
    std::string message;
    std::string contact_id_after;
  } cases[] = {
      {"the database folder is missing", (files_.path() / "nowhere").string(), "41",
       "Cannot find Scrivet Default Directory.", "41"},
      {"the running number passes 32767 at the second record", database_dir().string(), "32766",
       "Error Number: 6\r\nError Description: Overflow\r\nin module: frmViewer:PopulateScrivetDatabase", "32767"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_window();
    ui::FakeUi user;
    ui::ScopedUi scoped_user(user);
    // The settings are saved after open_window() and before the command, so each case reads its
    // own folder and running number.
    save("Scrivet", "DatabaseDir", c.database_dir);
    save("Scrivet", "ContactID", c.contact_id);
    choose({"kc:1", "kc:2"}, "");
    forms::resolve_call("frmViewer.mnuFax.Click");
    ASSERT_EQ(user.messages().size(), 1u);
    EXPECT_EQ(user.messages()[0].text, c.message);
    EXPECT_EQ(user.messages()[0].icon, ui::Icon::Critical);
    EXPECT_TRUE(launcher.started().empty());
    // A failure keeps the viewer open, with nothing started.
    EXPECT_TRUE(window_open());
    EXPECT_EQ(contact_id(), c.contact_id_after);
  }
  // The run that failed half-way wrote no row: its transaction was never committed.
  EXPECT_EQ(query(database(), "SELECT count(*) FROM \"Group\""), (std::vector<std::vector<std::string>>{{"0"}}));
}

// A database whose collections lack an item until the history query exists (or for good). What it
// saw outlives it: the command closes the database before it returns.
struct MissingItemLog {
  // Each call to add a row counts as an attempt, and each query made and each row accepted is
  // recorded.
  int attempts = 0;
  std::vector<std::string> queries, rows;
  bool committed = false;
};

// Adding a row fails with the item-not-found error until a query exists, or always when
// fixed_by_query is false. Making a second query throws, so a code path that made the query twice
// would also fail.
class MissingItemDatabase : public hosts::companion::Database {
 public:
  MissingItemDatabase(bool fixed_by_query, MissingItemLog& log) : fixed_by_query_(fixed_by_query), log_(log) {}
  // No earlier members are removed; the count is always 0.
  std::int64_t delete_group_members(const std::string&) override { return 0; }
  void add_group_row(const hosts::companion::GroupRow& row) override {
    ++log_.attempts;
    if (!fixed_by_query_ || log_.queries.empty())
      throw automation::AutomationError(hosts::companion::kItemNotFound, "DAO", "Item not found in this collection.");
    log_.rows.push_back(row.ContactID);
  }
  void add_group_member(const std::string&, const std::string&, const std::string&) override {}
  void set_custom_field(const std::string&, const std::string&, const std::string&, const std::string&) override {}
  void create_query(const std::string& name, const std::string&) override {
    if (!log_.queries.empty()) throw automation::AutomationError(3012, "DAO", "Object already exists.");
    log_.queries.push_back(name);
  }
  void commit() override { log_.committed = true; }

 private:
  bool fixed_by_query_;
  MissingItemLog& log_;
};

TEST_F(CompanionTest, AMissingItemMakesTheHistoryQueryOnceAndASecondMissFailsInsteadOfLooping) {
  for (const bool fixed : {true, false}) {
    SCOPED_TRACE(fixed ? "fixed by the query" : "still missing");
    ui::FakeUi user;
    ui::ScopedUi scoped_user(user);
    MissingItemLog seen;
    bool opened = false;
    // Called directly with an opener, so the test supplies the database object and checks the path
    // it is asked to open.
    const bool written = PopulateScrivetDatabase(contacts_, companies_, [&](const std::filesystem::path& file) {
      EXPECT_EQ(file, database());
      opened = true;
      return std::make_unique<MissingItemDatabase>(fixed, seen);
    });
    ASSERT_TRUE(opened);
    // In both runs the history query is made exactly once.
    EXPECT_EQ(seen.queries, (std::vector<std::string>{"GetHistoricalContactCustomFieldsByContactID"}));
    EXPECT_EQ(written, fixed);
    EXPECT_EQ(seen.committed, fixed);
    if (fixed) {
      // After the first miss and the query, the rows go in with ids 42 to 44 from the saved 41,
      // and the run commits without a message.
      EXPECT_EQ(seen.rows, (std::vector<std::string>{"k42", "k43", "k44"}));
      EXPECT_TRUE(user.messages().empty());
      // The fixed run advanced the saved number, so it is set back to 41 for the second pass.
      save("Scrivet", "ContactID", "41");
    } else {
      // Two attempts mean one retry after making the query; the second miss ends the run with an
      // error message and no commit instead of retrying again.
      EXPECT_EQ(seen.attempts, 2);
      ASSERT_EQ(user.messages().size(), 1u);
      EXPECT_TRUE(user.messages()[0].text.starts_with("Error Number: 3265\r\n")) << user.messages()[0].text;
    }
  }
}

TEST_F(CompanionTest, WithoutTheProgramTheUserIsOfferedTheInstallAndWaitsInTheInstallWindow) {
  launcher::RecordingLauncher launcher;
  launcher::ScopedLauncher scoped(launcher);
  // A folder of only spaces counts as no program installed.
  registry::set_value(registry::Root::LocalMachine, "Software\\Quorvel\\Scrivet", "DefaultDir", "  ");
  save("Dovetrace", "MakerSite", "http://maker.example/");

  // Declined: nothing happens.
  user_.queue_answer(Button::No);
  // Declining the install offer returns the empty folder and opens no page.
  EXPECT_EQ(GetScrivetFolder(window_, "Letter"), "");
  EXPECT_TRUE(launcher.opened().empty());

  // Accepted: the download page opens; Continue before the install shows the window again, Continue
  // after it gives the folder, with a separator added.
  user_.queue_answer(Button::Yes);
  int shown = 0;
  // Declared first so the lambda can call itself by reference and arm the next wait before
  // pressing Continue.
  std::function<void()> press;
  press = [&] {
    when([] { return InstallWaitWindow::loaded() && InstallWaitWindow::loaded()->isVisible(); },
         [&] {
           auto& wait = *InstallWaitWindow::loaded();
           ++shown;
           // While the install window waits, the viewer is hidden.
           EXPECT_FALSE(window_->isVisible());
           EXPECT_EQ(get("frmMsgBox.Caption").to_string(), "Installing ...");
           EXPECT_EQ(get("frmMsgBox.lblMessage.Caption").to_string(),
                     "When the Scrivet installation is completed, select continue to finnish creating your Letter.");
           EXPECT_EQ(wait.pos(), QPoint(100, 100));
           EXPECT_TRUE(wait.windowFlags() & Qt::WindowStaysOnTopHint);
           // On the first showing the program is still absent, so press() is armed again before
           // Continue, which shows the window a second time. On the second showing the folder is
           // set first, so Continue returns it.
           if (shown == 1) {
             save_screenshot(wait, "frmMsgBox.png");
             press();
           } else {
             registry::set_value(registry::Root::LocalMachine, "Software\\Quorvel\\Scrivet", "DefaultDir", "/opt/scrivet");
           }
           forms::resolve_call("frmMsgBox.cmdContinue.Click");
         });
  };
  press();
  // The folder comes back with a trailing "/" added.
  EXPECT_EQ(GetScrivetFolder(window_, "Letter"), "/opt/scrivet/");
  EXPECT_EQ(shown, 2);
  // The download page address is the saved site followed by the fixed page path.
  EXPECT_EQ(launcher.opened(), (std::vector<std::string>{"http://maker.example/dovetrace/scrivet_dl.asp"}));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(InstallWaitWindow::loaded(), nullptr);

  // Cancelled: the empty folder, and the command starts nothing.
  registry::set_value(registry::Root::LocalMachine, "Software\\Quorvel\\Scrivet", "DefaultDir", "");
  user_.queue_answer(Button::Yes);
  when([] { return InstallWaitWindow::loaded() && InstallWaitWindow::loaded()->isVisible(); },
       [] { forms::resolve_call("frmMsgBox.cmdCancel.Click"); });
  choose({"kc:1"}, "");
  window_->toolbar_command("kMemo");
  EXPECT_TRUE(gInstallCancelled);
  EXPECT_TRUE(launcher.started().empty());
  EXPECT_TRUE(window_open());
}

// The install offer sets the viewer aside while the user installs; shown modally, as callers show it,
// the viewer is still open with its results and ticks afterwards when no document was made.
TEST_F(CompanionTest, TheInstallOfferKeepsTheModalViewerOpen) {
  struct Case {
    const char* name;
    bool installs;  // Continue once the program is there, but its database folder is missing
    std::vector<std::string> messages;
  } cases[] = {
      {"cancelled in the install window", false, {}},
      {"installed, but no database folder", true, {"Cannot find Scrivet Default Directory."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Unloaded and the classes registered again, so ShowMultiView loads a window of its own rather
    // than reusing the fixture's.
    ViewerWindow::unload();
    register_viewer_classes();
    launcher::RecordingLauncher launcher;
    launcher::ScopedLauncher scoped(launcher);
    ui::FakeUi user;
    ui::ScopedUi scoped_user(user);
    // No program folder and a database folder that does not exist, so Yes to the offer leads to
    // the install window, and a completed install still fails on the database.
    registry::set_value(registry::Root::LocalMachine, "Software\\Quorvel\\Scrivet", "DefaultDir", "");
    save("Scrivet", "DatabaseDir", (files_.path() / "nowhere").string());
    user.queue_answer(Button::Yes);
    bool open_after = false, ticks_kept = false;
    when([] { return ViewerWindow::loaded() && ViewerWindow::loaded()->isVisible(); },
         [&] {
           ViewerWindow& window = *ViewerWindow::loaded();
           // Ticked through the automation path once the modal viewer is showing, so the check
           // afterwards can see that the tick was kept.
           put("frmViewer.trvContacts.Nodes(\"kc:1\").Checked", true);
           when([] { return InstallWaitWindow::loaded() && InstallWaitWindow::loaded()->isVisible(); },
                [&] {
                  if (c.installs) {
                    registry::set_value(registry::Root::LocalMachine, "Software\\Quorvel\\Scrivet", "DefaultDir",
                                        program_dir().string());
                    forms::resolve_call("frmMsgBox.cmdContinue.Click");
                  } else {
                    forms::resolve_call("frmMsgBox.cmdCancel.Click");
                  }
                });
           // Blocks inside the install window's loop until the inner step presses Continue or
           // Cancel.
           window.toolbar_command("kLetter");
           // Looked at once the window's own loop has run again; the timer dies with the window.
           QTimer::singleShot(100, &window, [&] {
             open_after = ViewerWindow::loaded() && ViewerWindow::loaded()->isVisible();
             ticks_kept = get("frmViewer.trvContacts.Nodes(\"kc:1\").Checked").to_bool() &&
                          get("frmViewer.trvContacts.Nodes.Count").to_int32() > 0;
             ViewerWindow::loaded()->close();
           });
         });
    std::vector<Variant> args{std::int32_t{2}, std::int32_t{1}, contacts_, companies_};
    automation::ClassRegistry::instance().create(kViewerClassId)->invoke(kShowMultiViewId,
                                                                          automation::CallKind::Method, args);
    EXPECT_TRUE(open_after);
    EXPECT_TRUE(ticks_kept);
    std::vector<std::string> shown;
    for (const auto& m : user.messages()) shown.push_back(m.text);
    // The first message is always the install offer; the installing case adds the missing-folder
    // error.
    shown.erase(shown.begin());  // the install offer
    EXPECT_EQ(shown, c.messages);
    EXPECT_TRUE(launcher.started().empty());
  }
}

// With a single selection one collector finds no record of its kind; that is no error.
TEST_F(CompanionTest, ASingleSelectionMakesTheDocumentForTheHighlightedRecord) {
  struct Case {
    const char* name;
    std::string highlighted;
    std::vector<std::string> full_names;
  } cases[] = {
      {"a contact", "kc:1", {"Mary Smith"}},
      {"a company", "kcomp:1", {"Acme Tools"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_window();
    gSelectionType = 1;
    // The database file is removed, and the number is set back to 41, so each case writes a fresh
    // database whose only record is 42.
    std::filesystem::remove(database());
    save("Scrivet", "ContactID", "41");
    ui::FakeUi user;
    ui::ScopedUi scoped_user(user);
    choose({}, c.highlighted);
    window_->toolbar_command("kLetter");
    EXPECT_EQ(program_arguments(), (std::vector<std::string>{"WD", "Letter", "2", "Dovetrace_Temporary"}));
    EXPECT_TRUE(user.messages().empty());
    EXPECT_FALSE(window_open());
    EXPECT_EQ(contact_id(), "42");
    std::vector<std::string> names;
    // Joins the record table to the temporary group's members to get the full names of the records
    // in the group.
    for (const auto& row : query(database(), "SELECT \"Group\".FullName FROM \"Group\" JOIN GroupTable USING "
                                             "(ContactID) WHERE GroupName = 'Dovetrace_Temporary'"))
      names.push_back(row[0]);
    EXPECT_EQ(names, c.full_names);
  }
}

// ----- more info -----------------------------------------------------------------------------

TEST(MoreInfoAddress, EachLookupTypeHasItsPageAndListingsCountFromOne) {
  // The type picks the page, and the listing index, counted from 0, is sent as listing plus one,
  // so "4" becomes listing=5. A non-numeric index such as "x" reads as 0, and types outside 1 to 5
  // give an empty address.
  struct Case {
    std::int32_t type;
    std::string listing_index, expected;
  } cases[] = {
      {1, "0", "http://p.example/10142/more_info/Find_Person?search_id=S&sort=&alpha_limit=&listing=1&PARAM_page_name=PERS_MORE_INFO"},
      {2, "4", "http://p.example/10142/more_info/Find_Business?search_id=S&sort=&alpha_limit=&listing=5&PARAM_page_name=BIZ_MORE_INFO"},
      {3, "9", "http://p.example/10142/more_info/Reverse_Phone?search_id=S&sort=&alpha_limit=&listing=10&PARAM_page_name=PHONE_MORE_INFO"},
      {4, "1", "http://p.example/10142/more_info/Reverse_Address?search_id=S&sort=&alpha_limit=&listing=2&PARAM_page_name=ADDR_MORE_INFO"},
      {5, "2", "http://p.example/10142/more_info/Find_Neighbors?search_id=S&sort=&alpha_limit=&listing=3&PARAM_page_name=NBOR_MORE_INFO"},
      {1, "x", "http://p.example/10142/more_info/Find_Person?search_id=S&sort=&alpha_limit=&listing=1&PARAM_page_name=PERS_MORE_INFO"},
      {0, "0", ""},
      {6, "0", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(more_info_address(c.type, "http://p.example/", "S", c.listing_index), c.expected) << c.type;

  // A company name of up to 25 characters makes the caption; at 26 the department is used instead.
  // Length is counted in characters, so the last name, at 25 characters but more bytes, is kept.
  records::Company company;
  company.Department = "Sales";
  company.Company = "Twenty-five characters ok";
  EXPECT_EQ(more_info_caption(company), "More Info on Twenty-five characters ok");
  company.Company = "Twenty-six characters here";
  EXPECT_EQ(more_info_caption(company), "More Info on Sales");
  company.Company = "Zwanzig Zeichen müßig äää";  // 25 characters in more bytes
  EXPECT_EQ(more_info_caption(company), "More Info on Zwanzig Zeichen müßig äää");
}

TEST_F(ViewerCommandsTest, MoreInfoShowsThePartnersPageForTheClickedRecordInAModalWindow) {
  // The partner's server: one page for every listing, naming what was asked for.
  using dovetrace::testing::LoopbackHttpServer;
  // The loopback server answers every path with one page whose title is "Listing details" and
  // whose text is the path up to its first '&'.
  LoopbackHttpServer partner([](const LoopbackHttpServer::Request& request) {
    LoopbackHttpServer::Reply reply;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    reply.body = "<html><head><title>Listing details</title></head><body style='font-family:sans-serif'><h2>Listing details</h2><p>Neighbours of the listing"
                 "</p><p>" + request.path.substr(0, request.path.find('&')) + "</p></body></html>";
    return reply;
  });
  save("Dovetrace\\Bluemarrow", "PartnerSiteURL", partner.url(""));
  // Type 5 selects the neighbours page.
  window_->LookupType = 5;
  // Before any node click there is no record to show, so no window opens.
  forms::resolve_call("frmViewer.cmdMoreInfo.Click");  // nothing clicked yet: nothing happens
  EXPECT_EQ(MoreInfoWindow::loaded(), nullptr);

  forms::resolve_call("frmViewer.trvContacts.NodeClick", {std::string("kc:1")});
  bool seen = false;
  // The more-info window is modal, so the checks run from a when() step inside its loop.
  when([] { return MoreInfoWindow::loaded() && MoreInfoWindow::loaded()->isVisible(); },
       [&] {
         seen = true;
         auto& window = *MoreInfoWindow::loaded();
         EXPECT_EQ(get("frmMoreInfo.Caption").to_string(), "More Info on Mary Smith");
         // The search id comes from Mary's record, and her listing field, 0, becomes listing=1.
         EXPECT_EQ(get("frmMoreInfo.WebBrowser1.LocationURL").to_string(),
                   partner.url("/10142/more_info/Find_Neighbors?search_id=S1&sort=&alpha_limit=&listing=1"
                   "&PARAM_page_name=NBOR_MORE_INFO"));
         // Waits up to 2000 × 10 ms, twenty seconds, for the page to load, then pumps 30 more
         // times so the page is painted before the screenshot.
         for (int i = 0; i < 2000 && !window.browser().loaded(); ++i) {
           QCoreApplication::processEvents();
           std::this_thread::sleep_for(std::chrono::milliseconds(10));
         }
         for (int i = 0; i < 30; ++i) {  // let the page paint
           QCoreApplication::processEvents();
           std::this_thread::sleep_for(std::chrono::milliseconds(10));
         }
         // The browser's location name is the loaded page's title.
         EXPECT_EQ(get("frmMoreInfo.WebBrowser1.LocationName").to_string(), "Listing details");
         save_screenshot(window, "frmMoreInfo.png");
         // Closing ends the modal call, which then finds the window unloaded.
         window.close();
       });
  forms::resolve_call("frmViewer.cmdMoreInfo.Click");
  EXPECT_TRUE(seen);
  EXPECT_EQ(MoreInfoWindow::loaded(), nullptr);
}


// ----- map panel -----------------------------------------------------------------------------

// Each pump lets 100 ms pass on the clock but only a few real milliseconds, in which the window
// and the fetches over the loopback get on: the map's waits of 5 and 30 seconds take a fraction.
class QuickClock : public time::FakeClock {
 public:
  // The fake clock moves first, then pending events and network replies are handled, and a short
  // real sleep lets the loopback fetches progress.
  void pump() override {
    FakeClock::pump();
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

// The sample directory as the map service, on the quick clock.
class MapPanelTest : public ViewerCommandsTest {
 protected:
  // The server's address ends in '/', which is cut off so the saved service, picture server and
  // expected picture prefix each add their own path.
  MapPanelTest() : server_({.database = database()}) {
    const std::string base = server_.url().substr(0, server_.url().size() - 1);
    save("Dovetrace\\Bluemarrow", "MapServiceURL", base + "/bluemarrow");
    save("Dovetrace\\Bluemarrow", "MapPictureServerURL", base);
    picture_prefix_ = base + "/mqmapgend?";
  }
  static const std::filesystem::path& database() { return directory::testing::sample_database(); }
  void wait_for_picture() {
    // Waits up to 1500 × 10 ms, fifteen seconds, while the map control still has downloads
    // pending.
    for (int i = 0; i < 1500 && get("frmViewer.ucGlimmet.PendingDownloads").to_int32() > 0; ++i) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The place a twips position lands on once drawn in whole pixels.
  static std::int32_t drawn(int twips) { return forms::twips_of_pixels(forms::pixels_of_twips(twips)); }
  // Left, top, width and height in that order, matching the expected vectors in the zoom test.
  std::vector<std::int32_t> map_place() const {
    return {get("frmViewer.ucGlimmet.Left").to_int32(), get("frmViewer.ucGlimmet.Top").to_int32(),
            get("frmViewer.ucGlimmet.Width").to_int32(), get("frmViewer.ucGlimmet.Height").to_int32()};
  }

  // Declared before server_, so the quick clock is installed before the server is built.
  QuickClock clock_;
  time::ScopedClock scoped_clock_{clock_};
  directory::DirectoryServer server_;
  std::string picture_prefix_;
};

TEST_F(MapPanelTest, OnlyTheHighlightedRecordGetsAMapShownInPlaceOfTheAdvertisement) {
  constexpr std::string_view kHighlight = "You must highlight the contact you want to view a map for.";
  constexpr std::string_view kNoMap = "Map Data Not Available";
  struct Case {
    const char* name;
    std::vector<std::string> checked;
    std::string highlighted;
    std::string message;
    bool map_shown;
    bool no_picture_server = false;
  } cases[] = {
      {"nothing chosen", {}, "", std::string(kHighlight), false},
      {"a ticked contact, nothing highlighted: no map and nothing said", {"kc:1"}, "", "", false},
      {"a country highlighted, a contact ticked", {"kc:1"}, "kCountry:United States", std::string(kNoMap), false},
      {"a highlighted contact", {}, "kc:1", "", true},
      {"a highlighted company, another contact ticked", {"kc:2"}, "kcomp:1", "", true},
      {"the page names no picture of the picture server", {}, "kc:1", std::string(kNoMap), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_window();
    ui::FakeUi user;
    ui::ScopedUi scoped(user);
    // Ok answers any message the case shows.
    user.queue_answer(Button::Ok);
    // The picture server setting points away from the sample server only for the command and is
    // set back afterwards, so the map is refused with the no-data message.
    if (c.no_picture_server) save("Dovetrace\\Bluemarrow", "MapPictureServerURL", "http://127.0.0.1:9");
    choose(c.checked, c.highlighted);
    forms::resolve_call("frmViewer.mnuDisplayMap.Click");
    if (c.no_picture_server) save("Dovetrace\\Bluemarrow", "MapPictureServerURL", picture_prefix_.substr(0, picture_prefix_.find("/mqmapgend?")));

    std::vector<std::string> said;
    for (const auto& m : user.messages()) said.push_back(m.text);
    EXPECT_EQ(said, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    // The map and the advertisement are shown in turn: exactly one of the two is visible, and the
    // wait bar is hidden afterwards.
    EXPECT_EQ(get("frmViewer.ucGlimmet.Visible").to_bool(), c.map_shown);
    EXPECT_EQ(get("frmViewer.WebBrowser1.Visible").to_bool(), !c.map_shown);
    EXPECT_FALSE(get("frmViewer.prbWait.Visible").to_bool());
    EXPECT_EQ(user.mouse_pointer(), ui::MousePointer::Default);
    if (!c.map_shown) continue;
    const std::string address = get("frmViewer.ucGlimmet.PictureFromURL").to_string();
    EXPECT_TRUE(address.starts_with(picture_prefix_)) << address;
    // Street and city are sent URL-encoded, with spaces as %20, and the country is sent as US
    // rather than its full name.
    EXPECT_NE(address.find(c.highlighted == "kc:1" ? "QA=47%20Cedar%20Ln&QC=Seattle" : "QA=1%20Main%20St&QC=Tacoma"),
              std::string::npos)
        << address;
    EXPECT_NE(address.find("&QO=US"), std::string::npos) << "the country as the map service wants it: " << address;
    wait_for_picture();
    const auto picture = get("frmViewer.ucGlimmet.Picture").to_object();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->get("Width").to_int32(), 360 * 15);
    // Another click on the tree puts the advertisement back.
    forms::resolve_call("frmViewer.trvContacts.NodeClick", {std::string("kc:2")});
    EXPECT_FALSE(get("frmViewer.ucGlimmet.Visible").to_bool());
    EXPECT_TRUE(get("frmViewer.WebBrowser1.Visible").to_bool());
  }
}

TEST_F(MapPanelTest, AClickZoomsTheMapOverTheTreeAndTheNextBringsItBack) {
  // Each layout is checked from a fresh window, with the map fetched for Mary through the toolbar
  // button.
  for (const bool search_layout : {false, true}) {
    SCOPED_TRACE(search_layout ? "search layout" : "results layout");
    open_window();
    choose({}, "kc:1");
    forms::resolve_call("frmViewer.Toolbar1.Buttons(\"kGetMap\").Click");
    wait_for_picture();
    if (search_layout) window_->open_search_layout();
    // The map sits in the same column as the browser, which the search layout moves left.
    const int column = search_layout ? 60 : 4650;
    // Expected places are passed through the same twips-to-pixels conversion as the window, so
    // rounding to whole pixels cannot cause a mismatch.
    const std::vector<std::int32_t> small{drawn(column), drawn(2550), drawn(4515), drawn(3795)};
    const std::vector<std::int32_t> zoomed{drawn(50), drawn(380), drawn(9255), drawn(5895)};
    EXPECT_EQ(map_place(), small);
    EXPECT_EQ(get("frmViewer.ucGlimmet.ToolTipText").to_string(), "Click to Zoom in...");
    if (!search_layout) save_screenshot(*window_, "viewer-map-small.png");

    // The first click enlarges the map over the tree and detail frame, hiding them and, in the
    // search layout, the search button too.
    forms::resolve_call("frmViewer.ucGlimmet.Click");
    EXPECT_EQ(map_place(), zoomed);
    EXPECT_EQ(get("frmViewer.ucGlimmet.ToolTipText").to_string(), "Click to Zoom out...");
    EXPECT_FALSE(get("frmViewer.trvContacts.Visible").to_bool());
    EXPECT_FALSE(get("frmViewer.fraRolvane.Visible").to_bool());
    if (search_layout) {
      EXPECT_FALSE(get("frmViewer.cmdSearch.Visible").to_bool());
    }
    if (!search_layout) save_screenshot(*window_, "viewer-map-zoomed.png");

    // The second click puts the map and the browser back in their column and shows the hidden
    // controls again.
    forms::resolve_call("frmViewer.ucGlimmet.Click");
    EXPECT_EQ(map_place(), small);
    EXPECT_EQ(get("frmViewer.WebBrowser1.Left").to_int32(), drawn(column));
    EXPECT_TRUE(get("frmViewer.trvContacts.Visible").to_bool());
    EXPECT_TRUE(get("frmViewer.fraRolvane.Visible").to_bool());
    if (search_layout) {
      EXPECT_TRUE(get("frmViewer.cmdSearch.Visible").to_bool());
    }
    EXPECT_EQ(get("frmViewer.ucGlimmet.ToolTipText").to_string(), "Click to Zoom in...");
  }
}

}  // namespace
}  // namespace dovetrace::viewer
