/*
 * Tests the options dialog as scripts and users meet it: controls are read and written through
 * form paths such as frmOptions.chkUpdates.Value, and what the dialog stores is then checked in
 * the settings. Each test runs with a scoped registry and a fake UI, so stored settings and
 * message boxes stay inside the test. OptionsDialog::load() creates the dialog and reads the
 * settings, loaded() gives the current instance or null, and TearDown deletes whatever is still
 * loaded so that the next test starts from a fresh load.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QTextEdit>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/forms/form_registry.h"
#include "platform/forms/resolve.h"
#include "platform/launcher/recording_launcher.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_dir.h"
#include "platform/ui/fake_ui.h"
#include "records/text_rules.h"
#include "service/settings/catalogue.h"
#include "service/settings/settings.h"
#include "viewer/options_dialog.h"

namespace dovetrace::viewer {
namespace {

using automation::Variant;

// Section for the result-count and partner-site settings, kept apart from the main section the
// other keys use.
constexpr const char* kService = "Dovetrace\\Bluemarrow";

class OptionsDialogTest : public ::testing::Test {
 protected:
  // One QApplication for the whole suite, created before any widget; its arguments are static
  // because QApplication keeps references to argc and argv for its lifetime.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "options_dialog_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
  }
  // delete on null does nothing, so tests that already closed the dialog end cleanly too.
  void TearDown() override { delete OptionsDialog::loaded(); }

  static Variant get(const std::string& path) { return forms::resolve_get("frmOptions." + path); }
  static void put(const std::string& path, Variant value) { forms::resolve_put("frmOptions." + path, std::move(value)); }
  static void click(const std::string& control) { forms::resolve_call("frmOptions." + control + ".Click"); }

  // "<absent>" as the default tells an unset key apart from one stored as an empty string, which
  // the template checks need.
  static std::string setting(const char* section, const char* key) {
    return settings::GetSetting(settings::kApplication, section, key, "<absent>");
  }
  static void save(const char* section, const char* key, const char* value) {
    settings::SaveSetting(settings::kApplication, section, key, value);
  }

  // Loads the dialog, which reads the settings, and returns what its controls show.
  static std::map<std::string, std::string> loaded_controls() {
    // The old instance is deleted first because load() is what reads the settings; values come
    // back as strings so each case compares against one map.
    delete OptionsDialog::loaded();
    OptionsDialog::load();
    return {
        {"optLNFN", get("optLNFN.Value").to_string()},
        {"optFNLN", get("optFNLN.Value").to_string()},
        {"chkShowAddress", get("chkShowAddress.Value").to_string()},
        {"chkUpdates", get("chkUpdates.Value").to_string()},
        {"txtInsertFormat", get("txtInsertFormat.Text").to_string()},
        {"lblProductVersion", get("lblProductVersion.Caption").to_string()},
        {"cboSearchResults", get("cboSearchResults.Text").to_string()},
    };
  }

  static void save_screenshot(const char* file) {
    // Screenshots are taken only when the build-directory variable is set, so ordinary runs write
    // no files; the dialog is shown only for the grab and hidden again.
    if (const char* build_dir = std::getenv("DOVETRACE_BUILD_DIR")) {
      auto* dialog = OptionsDialog::loaded();
      dialog->show();
      auto path = std::filesystem::path(build_dir) / "screenshots" / file;
      std::filesystem::create_directories(path.parent_path());
      EXPECT_TRUE(dialog->grab().save(QString::fromStdString(path.string()))) << path;
      dialog->hide();
    }
  }

  // Declaration order is construction order: scoped_ui_ is built after the ui_ it installs and
  // destroyed before it.
  testing::ScopedRegistry registry_;
  ui::FakeUi ui_;
  ui::ScopedUi scoped_ui_{ui_};
};

TEST_F(OptionsDialogTest, LoadShowsTheStoredSettingsOrTheirDefaults) {
  struct Case {
    const char* name;
    std::vector<std::array<const char*, 3>> stored;  // section, key, value
    std::map<std::string, std::string> changed;     // controls that differ from the no-settings state
  };
  // The controls after a load with neither section present; each case lists only what differs from
  // these.
  const std::map<std::string, std::string> defaults = {
      {"optLNFN", "True"},     {"optFNLN", "False"},         {"chkShowAddress", "1"},     {"chkUpdates", "1"},
      {"txtInsertFormat", "<FullName>\n<Street>\n<City>, <State>  <Zip>\n<Phone>"},
      // Without a version in the machine-wide settings: the version these programs were built as.
      {"lblProductVersion", "Dovetrace " + std::string(settings::build_version())},
      {"cboSearchResults", "100"},
  };
  // Reading is exact: "lnfn" and "true" are not the stored spellings, so the other option and
  // unchecked boxes result; a CRLF template shows with LF, an empty template stays empty instead
  // of reverting to the default, and 75 is shown though it is not a listed choice.
  const Case cases[] = {
      {"nothing stored", {}, {}},
      {"DisplayBy in lower case is not LNFN", {{"Dovetrace", "DisplayBy", "lnfn"}},
       {{"optLNFN", "False"}, {"optFNLN", "True"}}},
      {"FNLN", {{"Dovetrace", "DisplayBy", "FNLN"}}, {{"optLNFN", "False"}, {"optFNLN", "True"}}},
      {"only exact True keeps the boxes checked",
       {{"Dovetrace", "ShowAddress", "true"}, {"Dovetrace", "AutoUpdate", "False"}},
       {{"chkShowAddress", "0"}, {"chkUpdates", "0"}}},
      {"template lines", {{"Dovetrace", "InsertFormat", "<FullName>\r\n<Phone>"}},
       {{"txtInsertFormat", "<FullName>\n<Phone>"}}},
      {"an empty template stored on purpose stays empty", {{"Dovetrace", "InsertFormat", ""}},
       {{"txtInsertFormat", ""}}},
      {"listed result count", {{kService, "NumberOfSearchResultsReturned", "300"}}, {{"cboSearchResults", "300"}}},
      {"result count the list lacks is kept", {{kService, "NumberOfSearchResultsReturned", "75"}},
       {{"cboSearchResults", "75"}}},
  };
  for (const auto& c : cases) {
    // Both sections are dropped before each case so no value leaks into the next.
    settings::DeleteSetting(settings::kApplication, "Dovetrace");
    settings::DeleteSetting(settings::kApplication, kService);
    for (const auto& [section, key, value] : c.stored) save(section, key, value);
    auto expected = defaults;
    for (const auto& [control, value] : c.changed) expected[control] = value;
    EXPECT_EQ(loaded_controls(), expected) << c.name;
  }

  // A machine-wide installed version replaces the built version in the label.
  registry::set_value(registry::Root::LocalMachine, "Software\\Quorvel\\Dovetrace", "InstalledVersion", "9.0.4");
  EXPECT_EQ(loaded_controls()["lblProductVersion"], "Dovetrace 9.0.4");
  auto* dialog = OptionsDialog::loaded();
  EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(get("Caption").to_string(), "Dovetrace Options");
  EXPECT_EQ(get("SSTab1.TabCaption(0)").to_string(), "General");
  EXPECT_EQ(get("SSTab1.TabCaption(1)").to_string(), "About");
  EXPECT_EQ(get("lstFields.ToolTipText").to_string(), "Double Click or Drag and Drop desired field.");
  EXPECT_EQ(get("txtInsertFormat.ToolTipText").to_string(), "Arrange Fields to your desired format.");
  save_screenshot("viewer-options-general.png");
}

TEST_F(OptionsDialogTest, OkSavesEveryControlAndCancelSavesNothing) {
  save("Dovetrace", "InsertFormat", "<FullName>");
  OptionsDialog::load();
  put("optFNLN.Value", true);
  put("chkShowAddress.Value", std::int32_t{0});
  put("chkUpdates.Value", std::int32_t{0});
  put("txtInsertFormat.Text", "<FullName>\n<City>, <State>");
  put("cboSearchResults.Text", "200");
  // Cancel must write nothing: the keys were absent before and stay so, and the template saved at
  // the start keeps its value.
  click("cmdCancel");
  EXPECT_EQ(setting("Dovetrace", "DisplayBy"), "<absent>");
  EXPECT_EQ(setting("Dovetrace", "ShowAddress"), "<absent>");
  EXPECT_EQ(setting("Dovetrace", "AutoUpdate"), "<absent>");
  EXPECT_EQ(setting("Dovetrace", "InsertFormat"), "<FullName>");
  EXPECT_EQ(setting(kService, "NumberOfSearchResultsReturned"), "<absent>");

  delete OptionsDialog::loaded();
  OptionsDialog::load();
  put("optFNLN.Value", true);
  put("chkShowAddress.Value", std::int32_t{0});
  put("chkUpdates.Value", std::int32_t{0});
  put("txtInsertFormat.Text", "<FullName>\n<City>, <State>");
  put("cboSearchResults.Text", "200");
  // OK writes every control: the option as FNLN, unchecked boxes as "False", and the template's LF
  // line breaks as CRLF, the form load turns back into LF.
  click("cmdOK");
  EXPECT_EQ(setting("Dovetrace", "DisplayBy"), "FNLN");
  EXPECT_EQ(setting("Dovetrace", "ShowAddress"), "False");
  EXPECT_EQ(setting("Dovetrace", "AutoUpdate"), "False");
  EXPECT_EQ(setting("Dovetrace", "InsertFormat"), "<FullName>\r\n<City>, <State>");
  EXPECT_EQ(setting(kService, "NumberOfSearchResultsReturned"), "200");

  // Back to the designed choices; an empty template is stored empty.
  delete OptionsDialog::loaded();
  OptionsDialog::load();
  put("optLNFN.Value", true);
  put("chkShowAddress.Value", std::int32_t{1});
  put("chkUpdates.Value", std::int32_t{1});
  put("txtInsertFormat.Text", "");
  click("cmdOK");
  // Checked boxes store "True", the only spelling load takes as checked.
  EXPECT_EQ(setting("Dovetrace", "DisplayBy"), "LNFN");
  EXPECT_EQ(setting("Dovetrace", "ShowAddress"), "True");
  EXPECT_EQ(setting("Dovetrace", "AutoUpdate"), "True");
  EXPECT_EQ(setting("Dovetrace", "InsertFormat"), "");

  // With no template stored, OK pressed for another option stores the template Insert was using.
  settings::DeleteSetting(settings::kApplication, "Dovetrace");
  delete OptionsDialog::loaded();
  OptionsDialog::load();
  put("chkShowAddress.Value", std::int32_t{0});
  click("cmdOK");
  EXPECT_EQ(setting("Dovetrace", "ShowAddress"), "False");
  // The template box was left as loaded, yet OK still writes it, as records::kDefaultInsertFormat.
  EXPECT_EQ(setting("Dovetrace", "InsertFormat"), records::kDefaultInsertFormat);
}

TEST_F(OptionsDialogTest, ShownModallyItIsRegisteredUntilItClosesAndTheCloseBoxCancels) {
  // show_modal() blocks in its own event loop, so the checks run from a zero-delay timer, which
  // fires once that loop is running.
  QTimer::singleShot(0, [] {
    EXPECT_NE(forms::FormRegistry::instance().find("frmOptions"), nullptr);
    put("chkUpdates.Value", std::int32_t{0});
    OptionsDialog::loaded()->close();  // the close box
  });
  OptionsDialog::show_modal();
  // After the modal call returns the dialog is gone and unregistered, and the close box, like
  // Cancel, saved nothing.
  EXPECT_EQ(OptionsDialog::loaded(), nullptr);
  EXPECT_EQ(forms::FormRegistry::instance().find("frmOptions"), nullptr);
  EXPECT_EQ(setting("Dovetrace", "AutoUpdate"), "<absent>");
}

TEST_F(OptionsDialogTest, FieldsGoIntoTheTemplateByDoubleClickOrDrop) {
  auto* dialog = OptionsDialog::load();
  auto* fields = dialog->findChild<QListWidget*>("lstFields");
  auto* text = dialog->findChild<QTextEdit*>("txtInsertFormat");
  ASSERT_TRUE(fields && text);
  std::vector<std::string> items;
  // Seven fields in this order; the steps below pick them by row: 2 is <City>, 4 is <Zip>, 6 is
  // <Phone>.
  for (int i = 0; i < fields->count(); ++i) items.push_back(fields->item(i)->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"<FullName>", "<Street>", "<City>", "<State>", "<Zip>", "<Country>",
                                             "<Phone>"}));

  // Nothing selected: nothing happens.
  put("txtInsertFormat.Text", "<Street>");
  // The clipboard is set beforehand so the test can see that a paste with no selected field leaves
  // it alone.
  ui_.set_clipboard_text("earlier");
  dialog->paste_selected_field();
  EXPECT_EQ(get("txtInsertFormat.Text").to_string(), "<Street>");
  EXPECT_EQ(ui_.clipboard_text(), "earlier");

  // With the cursor after "<Street>", "<City>" goes in there and stays on the clipboard.
  auto cursor = text->textCursor();
  // Cursor placed after "<Street>".
  cursor.movePosition(QTextCursor::End);
  text->setTextCursor(cursor);
  fields->setCurrentRow(2);
  emit fields->itemDoubleClicked(fields->item(2));
  EXPECT_EQ(get("txtInsertFormat.Text").to_string(), "<Street><City>");
  EXPECT_EQ(ui_.clipboard_text(), "<City>");

  // A selection in the template is replaced.
  cursor.setPosition(0);
  // Positions 0 to 8 select all eight characters of "<Street>", which the pasted field replaces.
  cursor.setPosition(8, QTextCursor::KeepAnchor);
  text->setTextCursor(cursor);
  fields->setCurrentRow(6);
  dialog->paste_selected_field();
  EXPECT_EQ(get("txtInsertFormat.Text").to_string(), "<Phone><City>");

  // A dragged field travels as text and is copied, never moved out of the list.
  std::unique_ptr<QMimeData> dragged(
      fields->model()->mimeData({fields->model()->index(4, 0)}));
  // mimeData() returns a new object the caller owns, hence the unique_ptr.
  ASSERT_TRUE(dragged);
  EXPECT_EQ(dragged->text(), "<Zip>");
  // Move is not among the supported drag actions, so a drag can only copy out of the list.
  EXPECT_EQ(fields->model()->supportedDragActions() & Qt::MoveAction, Qt::DropActions());
  EXPECT_EQ(fields->defaultDropAction(), Qt::CopyAction);

  // Shown so that the viewport takes the events; the enter event goes before the drop, as in a
  // real drag.
  dialog->show();
  put("txtInsertFormat.Text", "");
  QPointF at(5, 5);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(text->viewport(), &enter);
  QDropEvent drop(at, Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(text->viewport(), &drop);
  EXPECT_EQ(get("txtInsertFormat.Text").to_string(), "<Zip>");
  // Still seven entries: the drop copied the field.
  EXPECT_EQ(fields->count(), 7);
}

TEST_F(OptionsDialogTest, TheAboutPageAloneAndItsWebLinks) {
  // The recording launcher collects the addresses the dialog asks to open instead of opening them,
  // and the scoped object installs it for this test only.
  launcher::RecordingLauncher launcher;
  launcher::ScopedLauncher scoped(launcher);
  save("Dovetrace", "MakerSite", "http://maker.example");
  save(kService, "PartnerSiteURL", "http://partner.example");
  save("Dovetrace", "MakerPhone", "555-0142");

  auto* dialog = OptionsDialog::load();
  // show_about_only hides the General tab, makes About the current tab and retitles the window.
  dialog->show_about_only();
  EXPECT_EQ(get("Caption").to_string(), "About Dovetrace");
  EXPECT_FALSE(get("SSTab1.TabVisible(0)").to_bool());
  EXPECT_TRUE(get("SSTab1.TabVisible(1)").to_bool());
  EXPECT_EQ(get("SSTab1.Tab").to_int32(), 1);
  EXPECT_EQ(get("lblMakerPhone.Caption").to_string(), "Telephone: 555-0142");
  EXPECT_EQ(get("lblWebService.Caption").to_string(), "Web Service 1.2");

  click("cmdMakerWebSite");
  click("cmdPartnerWebSite");
  // Both buttons open the addresses read from the settings, in click order.
  EXPECT_EQ(launcher.opened(), (std::vector<std::string>{"http://maker.example", "http://partner.example"}));

  // No browser at all: the link does nothing and says nothing.
  launcher.set_missing("xdg-open");
  // With the opener reported missing, the click shows no message box.
  click("cmdMakerWebSite");
  EXPECT_TRUE(ui_.messages().empty());
  save_screenshot("viewer-options-about.png");
}

}  // namespace
}  // namespace dovetrace::viewer
