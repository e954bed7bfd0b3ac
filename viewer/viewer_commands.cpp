/*
 * Carries out the viewer window's commands: typing chosen records into the word processor, adding
 * them to the address book, and writing them to the companion program's database before launching
 * it. The chosen records are the ticked contact and company nodes of the results tree, or the
 * highlighted one when none is ticked. Host and settings calls run through run_step, so one
 * failing call skips only its own step. install_viewer_commands binds each command key to these
 * functions, which all act on the one window they are given.
 */
#include "viewer/viewer_commands.h"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "platform/automation/error.h"
#include "platform/automation/resume_next.h"
#include "platform/hosts/address_book.h"
#include "platform/hosts/companion/sqlite_companion_database.h"
#include "platform/hosts/word.h"
#include "platform/launcher/launcher.h"
#include "platform/ui/ui.h"
#include "records/text_rules.h"
#include "service/settings/catalogue.h"
#include "service/settings/registry_reader.h"
#include "service/settings/settings.h"
#include "viewer/command_windows.h"
#include "viewer/results_tree.h"
#include "viewer/viewer.h"
#include "viewer/viewer_window.h"

namespace dovetrace::viewer {
namespace {

using automation::AutomationError;
using automation::run_step;

constexpr std::string_view kTitle = "Dovetrace";
// Root selectors for QuorvelGetSetting: kCurrentUser for the profile lookups, kLocalMachine for
// the installed companion folder.
constexpr std::int32_t kCurrentUser = static_cast<std::int32_t>(0x80000001);
constexpr std::int32_t kLocalMachine = static_cast<std::int32_t>(0x80000002);
constexpr const char* kSource = "Crestpane";
// Error number raised when a needed object is missing, also used for a database that fails to open
// and a missing record list.
constexpr std::int32_t kObjectNotSet = 91;
namespace address_book = hosts::address_book;

// Folders read from settings may end in either separator; only a bare one gets "/" added.
std::string with_separator(std::string folder) {
  // "C:\x\" and "/opt/x/" stay as they are, "/opt/x" becomes "/opt/x/", and an empty folder stays
  // empty so callers can still tell there is none.
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

// Strips every trailing slash: "site//" becomes "site", so the page path appended after it starts
// with exactly one.
std::string without_trailing_slash(std::string address) {
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

// Runs a command with the hourglass shown, back to the default pointer however it ends.
template <class Body>
void with_hourglass(Body&& body) {
  // The pointer is set first; Restore's destructor puts it back when with_hourglass returns,
  // whatever the body did, and both pointer changes are steps that may fail alone.
  run_step([] { ui::current().set_mouse_pointer(ui::MousePointer::Hourglass); });
  struct Restore {
    ~Restore() {
      run_step([] { ui::current().set_mouse_pointer(ui::MousePointer::Default); });
    }
  } restore;
  run_step(std::forward<Body>(body));
}

}  // namespace

bool anything_chosen(const ResultsTree& tree) {
  const std::int32_t count = tree.node_count();
  // Node indexes run from 1 to count inclusive. A ticked node that is neither a contact nor a
  // company does not count.
  for (std::int32_t i = 1; i <= count; ++i) {
    const ResultsNode* node = tree.node_at(i);
    if (node && node->checked() && (node->is_contact() || node->is_company())) return true;
  }
  const ResultsNode* selected = tree.selected_node();
  // With nothing ticked, a highlighted contact or company is enough; no highlight gives false.
  return selected && (selected->is_contact() || selected->is_company());
}

namespace {

// Hands each ticked record to the callbacks in node order; when none was ticked, the highlighted
// node's last clicked record instead. A record that cannot be found is skipped.
void for_each_chosen(const ViewerWindow& window, const std::function<void(const records::Contact&)>& on_contact,
                     const std::function<void(const records::Company&)>& on_company) {
  const ResultsTree& tree = window.tree();
  int handled = 0;
  const std::int32_t count = tree.node_count();
  for (std::int32_t i = 1; i <= count; ++i) {
    const ResultsNode* node = tree.node_at(i);
    if (!node || !node->checked()) continue;
    // record_position maps the node key to a position in the matching list; an empty result makes
    // the step throw, run_step swallows it and the record is skipped.
    const auto position = record_position(node->key());
    if (node->is_contact()) {
      run_step([&] {
        const auto list = window.contacts_list();
        if (!list || !position) throw AutomationError(automation::errors::kInvalidArgument, kSource, "No such contact");
        on_contact(*list->Item(*position));
      });
      // Counted even when the step failed, so a ticked record that cannot be found still keeps the
      // highlight fallback from running.
      ++handled;
    }
    // Not an else: a node that reports both kinds reaches both callbacks.
    if (node->is_company()) {
      run_step([&] {
        const auto list = window.companies_list();
        if (!list || !position) throw AutomationError(automation::errors::kInvalidArgument, kSource, "No such company");
        on_company(*list->Item(*position));
      });
      ++handled;
    }
  }
  if (handled > 0) return;
  const ResultsNode* selected = tree.selected_node();
  if (!selected) return;
  // The fallback hands over the tree's current record, not one found through the node key.
  if (selected->is_contact() && tree.current_contact()) run_step([&] { on_contact(*tree.current_contact()); });
  if (selected->is_company() && tree.current_company()) run_step([&] { on_company(*tree.current_company()); });
}

// The closing question: Yes, No or Cancel.
ui::Button ask_to_close(std::string_view question) {
  // Cancel stays if the message box fails, so the command then stops.
  ui::Button answer = ui::Button::Cancel;
  run_step([&] { answer = ui::current().message_box(question, kTitle, ui::Icon::Question, ui::Buttons::YesNoCancel); });
  return answer;
}

hosts::word::SelectionPtr word_selection() {
  auto application = hosts::word::global_application();
  // Throws rather than returning null; callers run it inside run_step, so a missing word processor
  // skips just that step.
  if (!application)
    throw AutomationError(automation::errors::kClassNotRegistered, "Word.Global", "No word processor is reachable");
  auto selection = application->Selection();
  if (!selection) throw AutomationError(automation::errors::kFail, "Word.Global", "The document has no selection");
  return selection;
}

// The word processor the viewer types into, as the closing question names it: the host it was
// opened from by the name the host gives itself (Word, Writer); a stand-in for one (a plain-text
// file, a document in memory) is "the document".
std::string insert_target_name() {
  std::string name;
  run_step([&] {
    if (const auto application = hosts::word::global_application()) name = application->Name();
  });
  // Matches the one full name exactly, or any name ending in " Writer" with text before it: "X
  // Writer" (8 characters) passes, " Writer" alone (7) does not.
  if (name == "Microsoft Word" || (name.ends_with(" Writer") && name.size() > 7)) return name;
  return "the document";
}

// Each call fetches the selection again. A failed TypeText still gets both paragraph marks, so
// records stay separated by an empty line.
void type_record(const std::string& text) {
  run_step([&] { word_selection()->TypeText(text); });
  run_step([] { word_selection()->TypeParagraph(); });
  run_step([] { word_selection()->TypeParagraph(); });
}

}  // namespace

// ----- insert --------------------------------------------------------------------------------

void insert_in_word(ViewerWindow& window) {
  with_hourglass([&] {
    // Checked before the closing question, so nothing is asked when there is nothing to insert.
    if (!anything_chosen(window.tree())) {
      ui::current().message_box("You must check or highlight the contact(s) you want to insert.", kTitle,
                                ui::Icon::Information, ui::Buttons::Ok);
      return;
    }
    const ui::Button answer = ask_to_close("Do you want to close Dovetrace after inserting the selected contacts into " +
                                           insert_target_name() + "?");
    if (answer == ui::Button::Cancel) return;
    // The built-in format stays if reading the InsertFormat setting fails.
    std::string format(records::kDefaultInsertFormat);
    run_step([&] {
      format = settings::GetSetting(settings::kApplication, kCommandsSection, "InsertFormat",
                                    records::kDefaultInsertFormat);
    });
    for_each_chosen(
        window, [&](const records::Contact& c) { type_record(records::FormatInsertText(c, format)); },
        [&](const records::Company& c) { type_record(records::FormatInsertText(c, format)); });
    // Closes only on Yes and only after every chosen record was typed; No leaves the viewer open.
    if (answer == ui::Button::Yes) window.close();
  });
}

// ----- address book --------------------------------------------------------------------------

namespace {

address_book::NamespacePtr session_of(address_book::Application& application) {
  auto session = application.Session();
  // A null session raises kObjectNotSet, which the caller's step swallows.
  if (!session) throw AutomationError(kObjectNotSet, kSource, "The address book has no session");
  return session;
}

void fill_item(address_book::ContactItem& item, std::initializer_list<std::pair<std::string_view, std::string>> values) {
  // Each property is its own step, as is Save: one rejected property neither stops the rest nor
  // keeps the item from being saved.
  for (const auto& [name, value] : values) run_step([&] { item.set_property(name, value); });
  run_step([&] { item.Save(); });
}

}  // namespace

void add_to_outlook(ViewerWindow& window) {
  with_hourglass([&] {
    if (!anything_chosen(window.tree())) {
      ui::current().message_box(
          "You must check or highlight the contact(s) you want to add to your Outlook address book.", kTitle,
          ui::Icon::Information, ui::Buttons::Ok);
      return;
    }
    const ui::Button answer = ask_to_close(
        "Do you want to close Dovetrace after adding the selected contacts to your Outlook address book?");
    if (answer == ui::Button::Cancel) return;

    address_book::ApplicationPtr application;
    address_book::FolderPtr folder;
    std::string profile;
    run_step([&] { application = address_book::create_application(); });
    run_step([&] {
      profile = settings::QuorvelGetSetting(kCurrentUser, "Software\\Microsoft\\Windows Messaging Subsystem\\Profiles",
                                            "DefaultProfile");
    });
    // An empty profile, whether missing or unread, triggers the second key path; if that is empty
    // too, Logon gets an empty profile.
    if (profile.empty())
      run_step([&] {
        profile = settings::QuorvelGetSetting(
            kCurrentUser, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles",
            "DefaultProfile");
      });
    // Without the address book every later step fails alone, as the mail program's calls would.
    const auto reached = [&]() -> address_book::Application& {
      if (!application)
        throw AutomationError(kObjectNotSet, kSource, "Object variable or With block variable not set");
      return *application;
    };
    // Logon and the folder lookup are separate steps; if Logon fails the folder is still sought.
    run_step([&] { session_of(reached())->Logon(profile); });
    run_step([&] {
      auto mapi = reached().GetNamespace("MAPI");
      if (!mapi) throw AutomationError(kObjectNotSet, kSource, "No MAPI namespace");
      folder = mapi->GetDefaultFolder(address_book::kContactsFolder);
    });
    // Called once per record inside for_each_chosen's steps, so a missing folder or a failed Add
    // skips only that record.
    const auto new_item = [&] {
      if (!folder) throw AutomationError(automation::errors::kFail, kSource, "No contacts folder");
      auto item = folder->Items()->Add(address_book::kContactItem);
      if (!item) throw AutomationError(automation::errors::kFail, kSource, "No new contact item");
      return item;
    };
    for_each_chosen(
        window,
        [&](const records::Contact& c) {
          fill_item(*new_item(), {{"FullName", c.FullName},
                                  {"FirstName", c.FirstName},
                                  {"LastName", c.LastName},
                                  {"HomeAddressStreet", c.Street},
                                  {"HomeAddressCity", c.City},
                                  {"HomeAddressState", c.State},
                                  {"HomeAddressPostalCode", c.PostalCode},
                                  {"HomeAddressCountry", c.Country},
                                  {"HomeTelephoneNumber", c.Phone}});
        },
        [&](const records::Company& c) {
          // A company fills both FullName and CompanyName with its name, blanks the personal names
          // and uses the business address fields.
          fill_item(*new_item(), {{"FullName", c.Company},
                                  {"CompanyName", c.Company},
                                  {"FirstName", ""},
                                  {"LastName", ""},
                                  {"BusinessAddressStreet", c.Street},
                                  {"BusinessAddressCity", c.City},
                                  {"BusinessAddressState", c.State},
                                  {"BusinessAddressPostalCode", c.PostalCode},
                                  {"BusinessAddressCountry", c.Country},
                                  {"BusinessTelephoneNumber", c.Phone}});
        });
    // The folder is released before Logoff, and the application only after Logoff has gone through
    // its session.
    folder.reset();
    run_step([&] { session_of(reached())->Logoff(); });
    application.reset();
    if (answer == ui::Button::Yes) window.close();
  });
}

// ----- companion documents -------------------------------------------------------------------

namespace {

constexpr std::string_view kAddressField = "Mailing_FullAddressWithoutCountry";
// Name and text of the stored query that the step helper creates in a database that lacks it.
constexpr std::string_view kHistoryQuery = "GetHistoricalContactCustomFieldsByContactID";
constexpr std::string_view kHistoryQuerySql =
    "SELECT GroupCustomFields.* FROM (GroupTable INNER JOIN HistoricalContact ON GroupTable.ContactID = "
    "HistoricalContact.ContactID) INNER JOIN GroupCustomFields ON (GroupTable.GroupName = GroupCustomFields.GroupName) "
    "AND (GroupTable.ContactID = GroupCustomFields.ContactID) Where (((HistoricalContact.ContactID) = [ParaContactID]) "
    "And ((GroupTable.GroupName) = \"History\")) ORDER BY HistoricalContact.ContactID;";
// Error number thrown by next_contact_id when the next id leaves the allowed range.
constexpr std::int32_t kOverflow = 6;

// Trimmed of spaces, so a DefaultDir holding only spaces counts as not installed.
std::string installed_companion_folder() {
  return std::string(
      records::trim_spaces(settings::QuorvelGetSetting(kLocalMachine, "Software\\Quorvel\\Scrivet", "DefaultDir")));
}

std::string address_block(std::string_view street, std::string_view city, std::string_view state,
                          std::string_view postal_code) {
  // Street on its own line, then city, state and two spaces before the code: "S", "C", "T", "P"
  // give "S\r\nC, T  P".
  return fmt::format("{}\r\n{}, {}  {}", street, city, state, postal_code);
}

// The next id from the running number, saved before the record is written: ids are never reused,
// even when the run fails later.
std::string next_contact_id() {
  // The whole part of what is stored ("12abc" is 12), so an edited value never becomes a fraction.
  const double next =
      std::trunc(records::leading_number(settings::GetSetting(settings::kApplication, kCompanionSection, "ContactID",
                                                              "0"))) + 1;
  // The range of a 16-bit signed integer: a stored "32767" gives 32768 and throws before anything
  // is saved, while the default "0" gives the first id "k1".
  if (!(next <= 32767 && next >= -32768)) throw AutomationError(kOverflow, kSource, "Overflow");
  settings::SaveSetting(settings::kApplication, kCompanionSection, "ContactID",
                        std::to_string(static_cast<std::int32_t>(next)));
  return "k" + std::to_string(static_cast<std::int32_t>(next));
}

}  // namespace

// Maps a command key to the kind name shown in the wait message and passed to the companion
// program; an unknown key gives an empty view.
std::string_view companion_kind(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
      {"kEmail", "E-mail"}, {"kLetter", "Letter"},     {"kMemo", "Memo"},
      {"kFax", "Fax"},      {"kEnvelope", "Envelope"}, {"kLabel", "Label"}};
  for (const auto& [k, kind] : kKinds)
    if (k == key) return kind;
  return {};
}

// Returns the installed folder with a trailing separator, or offers an install and waits for it;
// empty when the user declines or cancels the wait.
std::string GetScrivetFolder(ViewerWindow* window, std::string_view kind) {
  if (auto folder = installed_companion_folder(); !folder.empty()) return with_separator(std::move(folder));
  const ui::Button answer = ui::current().message_box(
      "Scrivet was not detected. Do you want to install the functionality for creating VIP E-mails, Letters, Faxes, "
      "etc.?",
      kTitle, ui::Icon::Question, ui::Buttons::YesNo);
  if (answer != ui::Button::Yes) return {};
  run_step([] {
    // The download page comes from MakerSite, defaulting to the local web server; a failure to
    // open it does not stop the wait below.
    const auto site = settings::GetSetting(settings::kApplication, kCommandsSection, "MakerSite",
                                           settings::kLocalWebServer);
    launcher::current().open_default(without_trailing_slash(site) + "/dovetrace/scrivet_dl.asp");
  });
  auto& wait = InstallWaitWindow::load();
  // Reset before each wait: a cancel left over from an earlier install would otherwise skip the
  // loop at once.
  gInstallCancelled = false;
  // The viewer is hidden while the wait window is up and shown again afterwards, whether the
  // folder was found or not.
  if (window) window->hide();
  std::string result;
  // Each pass shows the wait window and then reads the setting again; only a found folder or
  // gInstallCancelled ends the loop.
  while (!gInstallCancelled) {
    wait.set_message(fmt::format(
        "When the Scrivet installation is completed, select continue to finnish creating your {}.", kind));
    wait.exec();
    if (auto folder = installed_companion_folder(); !folder.empty()) {
      result = with_separator(std::move(folder));
      break;
    }
  }
  InstallWaitWindow::unload();
  if (window) window->show();
  return result;
}

// Writes every record of both lists into the companion database's temporary group, each under a
// new id, then commits; any exception ends the run with an error box giving its number and
// description, and returns false.
bool PopulateScrivetDatabase(const std::shared_ptr<records::Contacts>& contacts,
                             const std::shared_ptr<records::Companies>& companies, const CompanionOpener& open) {
  namespace fs = std::filesystem;
  const std::string dir(
      records::trim_spaces(settings::GetSetting(settings::kApplication, kCompanionSection, "DatabaseDir")));
  std::error_code ec;
  // The error_code overload never throws: a lookup error counts as no directory.
  if (dir.empty() || !fs::is_directory(dir, ec)) {
    ui::current().message_box("Cannot find Scrivet Default Directory.", kTitle, ui::Icon::Critical, ui::Buttons::Ok);
    return false;
  }
  try {
    const std::string file = with_separator(dir) + settings::GetSetting(settings::kApplication, kCompanionSection,
                                                                        "DatabaseFile", "Scrivet.sqlite");
    // An empty opener falls back to opening the SQLite file directly.
    auto database = open ? open(file) : hosts::companion::open_sqlite_database(file);
    if (!database) throw AutomationError(kObjectNotSet, kSource, "The database could not be opened");
    auto& db = *database;
    // A collection missing from an older database is made once and the failed step tried again;
    // failing the same way a second time is an error like any other.
    bool query_made = false;
    // query_made is shared by every step, so only the first missing-item error of the whole run
    // creates the query; later ones are rethrown.
    const auto step = [&](const std::function<void()>& run) {
      try {
        run();
      } catch (const AutomationError& e) {
        if (e.number() != hosts::companion::kItemNotFound || query_made) throw;
        query_made = true;
        db.create_query(std::string(kHistoryQuery), std::string(kHistoryQuerySql));
        run();
      }
    };
    const std::string group(kTemporaryGroup);
    // Members left from an earlier run are removed first, so the records added below are not mixed
    // with them.
    step([&] { db.delete_group_members(group); });
    // Each row gets a fresh id before its three steps; that id is used up even if all three fail.
    const auto write = [&](hosts::companion::GroupRow row) {
      row.ContactID = next_contact_id();
      step([&] { db.add_group_row(row); });
      step([&] { db.add_group_member(row.ContactID, group, "To"); });
      step([&] { db.set_custom_field(row.ContactID, group, std::string(kAddressField), row.Bus1_FullWithoutCountry); });
    };
    if (!contacts) throw AutomationError(kObjectNotSet, kSource, "Object variable or With block variable not set");
    for (std::int32_t i = 1; i <= contacts->Count(); ++i) {
      const auto& c = *contacts->Item(i);
      // Fields in the table's order: id (given when written), names, address, phone, fax, title,
      // e-mail, department, prefix, first and last name.
      write({"", c.FullName, c.Company, address_block(c.Street, c.City, c.State, c.PostalCode), c.Phone, c.Fax,
             c.Title, c.Email, "", "", c.FirstName, c.LastName});
    }
    // Checked only after the contact rows are added, so a missing company list fails the run after
    // those writes, and commit is never reached.
    if (!companies) throw AutomationError(kObjectNotSet, kSource, "Object variable or With block variable not set");
    for (std::int32_t i = 1; i <= companies->Count(); ++i) {
      const auto& c = *companies->Item(i);
      write({"", c.Company, c.Company, address_block(c.Street, c.City, c.State, c.PostalCode), c.Phone, c.Fax, "",
             c.Email, c.Department, "", "", ""});
    }
    db.commit();
    return true;
  } catch (const std::exception& e) {
    const auto* error = dynamic_cast<const AutomationError*>(&e);
    // Exceptions that are not automation errors are reported with kFail and their what() text.
    const std::int32_t number = error ? error->number() : automation::errors::kFail;
    const std::string description = error ? error->description() : e.what();
    run_step([&] {
      ui::current().message_box(fmt::format("Error Number: {}\r\nError Description: {}\r\nin module: "
                                            "frmViewer:PopulateScrivetDatabase",
                                            number, description),
                                kTitle, ui::Icon::Critical, ui::Buttons::Ok);
    });
    return false;
  }
}

void create_companion_document(ViewerWindow& window, std::string_view kind) {
  std::string folder;
  run_step([&] { folder = GetScrivetFolder(&window, kind); });
  // A folder of spaces alone counts as none, as when the install was declined or cancelled.
  if (records::trim_spaces(folder).empty()) return;
  std::shared_ptr<records::Contacts> contacts;
  std::shared_ptr<records::Companies> companies;
  // Both collectors read gSelectionType, left by the last ShowMultiView.
  run_step([&] { contacts = window.tree().collect_contacts(gSelectionType); });
  run_step([&] { companies = window.tree().collect_companies(gSelectionType); });
  // With a single selection one collector always finds nothing (the highlight is a contact or a
  // company): a missing collection means no record of that kind, not a failed document.
  if (!contacts) contacts = std::make_shared<records::Contacts>();
  if (!companies) companies = std::make_shared<records::Companies>();
  bool written = false;
  // written stays false if the step throws, so the program is not started.
  run_step([&] { written = PopulateScrivetDatabase(contacts, companies); });
  if (!written) return;
  run_step([&] {
    const auto program = settings::GetSetting(settings::kApplication, kCompanionSection, "ProgramName", "scrivet");
    // The program is started from the companion folder, with the kind and the temporary group's
    // name among its arguments.
    launcher::current().start(folder + program, {"WD", std::string(kind), "2", std::string(kTemporaryGroup)});
  });
  // Closes the viewer once the launch step has run, whether or not starting succeeded.
  window.close();
}

// ----- wiring --------------------------------------------------------------------------------

void install_viewer_commands(ViewerWindow& window) {
  // Each command captures the window by reference, so the window must outlive its commands.
  window.set_command("kInsert", [&window] { insert_in_word(window); });
  window.set_command("kAddContact", [&window] { add_to_outlook(window); });
  for (const char* key : {"kEmail", "kLetter", "kMemo", "kFax", "kEnvelope", "kLabel"})
    window.set_command(key, [&window, kind = companion_kind(key)] { create_companion_document(window, kind); });
  window.set_command("MoreInfo", [&window] { more_info(window); });
}

}  // namespace dovetrace::viewer
