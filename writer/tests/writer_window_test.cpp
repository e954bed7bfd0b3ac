// The extension in a Writer with its windows, as a user sees it: the office runs on a virtual screen
// (Xvfb, started here) with the desktop's toolkit, the example letter is typed into a document, and
// the test checks through the extension's log and the office's own interfaces that every tag type
// is committed and that the Dovetrace menu sits in the menu bar. Screenshots of the letter and of the
// smart tag menu on a person go to build/screenshots for a person to look at.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <com/sun/star/awt/Key.hpp>
#include <com/sun/star/awt/KeyEvent.hpp>
#include <com/sun/star/awt/PosSize.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XMenuBar.hpp>
#include <com/sun/star/awt/XToolkitRobot.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/smarttags/XSmartTagAction.hpp>
#include <com/sun/star/accessibility/AccessibleRole.hpp>
#include <com/sun/star/accessibility/XAccessible.hpp>
#include <com/sun/star/accessibility/XAccessibleContext.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/ui/XUIElement.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/util/XSearchable.hpp>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "platform/hosts/writer/uno_strings.h"
#include "platform/launcher/launcher.h"
#include "platform/testing/temp_dir.h"
#include "directory/directory_server.h"
#include "service/settings/settings.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/tag_types.h"
#include "writer/components.h"
#include "writer/tests/office_process.h"

namespace dovetrace::writer {
namespace {

namespace fs = std::filesystem;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using hosts::writer::ustr;
using hosts::writer::utf8;

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// A virtual screen of our own: Xvfb picks a free display number and tells it on a pipe.
class VirtualScreen {
 public:
  VirtualScreen() {
    // Its standard output carries nothing else, so the number comes there.
    launcher::StartPlan plan("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x860x24", "-nolisten", "tcp"});
    plan.out = launcher::Stream::pipe();
    plan.lifetime = launcher::Lifetime::kDiesWithUs;
    xvfb_ = launcher::spawn(plan);
    std::string number;
    char c = 0;
    while (::read(xvfb_.out(), &c, 1) == 1 && c != '\n') number += c;
    xvfb_.close_out();
    if (number.empty()) throw std::runtime_error("Xvfb gave no display number");
    display_ = ":" + number;
  }
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  launcher::Child xvfb_;  // stopped with the object
  std::string display_;
};

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

std::string plain(const rtl::OUString& text) {
  std::string out = utf8(text);
  std::erase(out, '~');
  return out;
}

// The names of the menus on the first menu bar below `window` in the accessibility tree.
std::vector<std::string> menu_titles(const Reference<css::accessibility::XAccessible>& window, int depth = 0) {
  if (!window.is() || depth > 5) return {};
  const auto context = window->getAccessibleContext();
  if (!context.is()) return {};
  if (context->getAccessibleRole() == css::accessibility::AccessibleRole::MENU_BAR) {
    std::vector<std::string> titles;
    for (sal_Int32 i = 0; i < context->getAccessibleChildCount(); ++i)
      if (const auto child = context->getAccessibleChild(i); child.is())
        titles.push_back(plain(child->getAccessibleContext()->getAccessibleName()));
    return titles;
  }
  // The document's own content holds no menu bar and is large.
  if (context->getAccessibleRole() == css::accessibility::AccessibleRole::DOCUMENT_TEXT) return {};
  for (sal_Int32 i = 0; i < std::min<sal_Int32>(context->getAccessibleChildCount(), 50); ++i)
    if (auto titles = menu_titles(context->getAccessibleChild(i), depth + 1); !titles.empty()) return titles;
  return {};
}

class WriterWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(DOVETRACE_SOFFICE)) GTEST_SKIP() << "LibreOffice Writer is not installed; ./setup.sh installs it";
    registry_ = std::make_unique<::dovetrace::testing::ScopedEnv>("DOVETRACE_REGISTRY_DIR",
                                                                  (folder_.path() / "registry").string());
    const auto save = [](std::string_view section, std::string_view key, const std::string& value) {
      settings::SaveSetting(settings::kApplication, section, key, value);
    };
    save("Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2");
    save("Dovetrace", "CommonPath", (folder_.path() / "common").string());
    smarttag::create_company_dictionary(smarttag::dictionary_path_from_settings());
    save("Dovetrace", "AutoUpdate", "False");
    // The sample directory answers the look-ups and draws the maps.
    directory_ = std::make_unique<directory::DirectoryServer>(
        directory::DirectoryServerSettings{.database = folder_.path() / "listings.sqlite"});
    save("Dovetrace\\Bluemarrow", "WSDL_URL", directory_->wsdl_url());
    save("Dovetrace\\Bluemarrow", "MapServiceURL", directory_->url() + "bluemarrow");
    save("Dovetrace\\Bluemarrow", "MapPictureServerURL", directory_->url().substr(0, directory_->url().size() - 1));
    // The search dialog notes how it was started and answers at once.
    const auto dialog = folder_.write("search-dialog", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > '{}'\n"
                                                                   "printf 'search\\nOR\\n'\n",
                                                                   (folder_.path() / "dialog-args").string()));
    fs::permissions(dialog, fs::perms::owner_all);
    // A first start of an office with windows greets the user with a dialog that would hold every call up.
    folder_.write("office/profile/user/registrymodifications.xcu", R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema">
<item oor:path="/org.openoffice.Office.Common/Misc">
  <prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc">
  <prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office">
  <prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
</oor:items>
)");
    screen_ = std::make_unique<VirtualScreen>();
    office_ = std::make_unique<testing::OfficeProcess>(
        DOVETRACE_SOFFICE, DOVETRACE_WRITER_OXT, folder_.path() / "office",
        std::map<std::string, std::string>{{"DOVETRACE_REGISTRY_DIR", (folder_.path() / "registry").string()},
                                           {"DOVETRACE_WRITER_LOG", log_path().string()},
                                           {"DOVETRACE_WRITER_SEARCH_DIALOG", dialog.string()},
                                           {"DISPLAY", screen_->display()},
                                           // The office's own widgets: the test's keys reach its menus.
                                           {"SAL_USE_VCLPLUGIN", "gen"},
                                           {"NO_AT_BRIDGE", "1"}},
        std::vector<std::string>{}, false);
  }
  void TearDown() override {
    // The letter is left unsaved: an office with windows would ask whether to save it instead of quitting.
    if (const Reference<css::util::XModifiable> modified(document_, UNO_QUERY); modified.is())
      modified->setModified(false);
    document_.clear();
    if (office_) {
      EXPECT_EQ(office_->stop(), 0) << "the office did not quit cleanly";
    }
    office_.reset();
    screen_.reset();
    directory_.reset();
  }

  [[nodiscard]] fs::path log_path() const { return folder_.path() / "writer.log"; }
  [[nodiscard]] std::vector<std::vector<std::string>> log_lines() const {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(::dovetrace::testing::read_file(log_path()));
    for (std::string line; std::getline(in, line);) lines.push_back(fields_of(line));
    return lines;
  }

  // The whole virtual screen, as a person would see it.
  void screenshot(const std::string& file) const {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("DISPLAY", screen_->display().c_str(), 1);
    int argc = 1;
    char name[] = "writer_window_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const auto folder = fs::path(std::getenv("DOVETRACE_BUILD_DIR") ? std::getenv("DOVETRACE_BUILD_DIR") : ".") /
                        "screenshots";
    fs::create_directories(folder);
    const auto path = folder / file;
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(path.string()))) << path;
  }

  ::dovetrace::testing::TempDir folder_;
  std::unique_ptr<::dovetrace::testing::ScopedEnv> registry_;
  std::unique_ptr<directory::DirectoryServer> directory_;
  std::unique_ptr<VirtualScreen> screen_;
  std::unique_ptr<testing::OfficeProcess> office_;
  Reference<css::text::XTextDocument> document_;
};

TEST_F(WriterWindowTest, TheLetterGetsEveryTagTypeTheMenuBarHasDovetraceAndAPersonHasItsSmartTagMenu) {
  const auto letter = ::dovetrace::testing::read_file(fs::path(DOVETRACE_SOURCE_DIR) / "examples" / "letter.txt");
  document_ = office_->new_document(letter);
  const auto& document = document_;
  const auto controller = testing::controller_of(document);
  const auto frame = controller->getFrame();
  // No window manager places it: the document's window takes the whole screen.
  frame->getContainerWindow()->setPosSize(0, 0, 1280, 860, css::awt::PosSize::POSSIZE);
  frame->getContainerWindow()->setVisible(true);

  // Companies, phone numbers, persons and addresses.
  const std::set<std::string> every_type = {std::string(smarttag::kCompanyUrn), std::string(smarttag::kPhoneUrn),
                                            std::string(smarttag::kPersonUrn), std::string(smarttag::kAddressUrn)};
  std::set<std::string> committed;
  EXPECT_TRUE(eventually([&] {
    committed.clear();
    for (const auto& fields : log_lines())
      if (fields.size() == 4 && fields[0] == "commit") committed.insert(fields[1]);
    return committed == every_type;
  })) << ::dovetrace::testing::read_file(log_path());

  // The menu bar, as the office presents it to assistive tools: Dovetrace between Tools and Window.
  std::vector<std::string> titles;
  EXPECT_TRUE(eventually([&] {
    titles = menu_titles(Reference<css::accessibility::XAccessible>(frame->getContainerWindow(), UNO_QUERY));
    return std::find(titles.begin(), titles.end(), "Dovetrace") != titles.end();
  }, std::chrono::seconds(20))) << fmt::format("{}", fmt::join(titles, ", "));
  const auto dovetrace = std::find(titles.begin(), titles.end(), "Dovetrace");
  ASSERT_TRUE(dovetrace != titles.end() && dovetrace != titles.begin() && dovetrace + 1 != titles.end());
  EXPECT_EQ(*(dovetrace - 1), "Tools");
  EXPECT_EQ(*(dovetrace + 1), "Window");

  // Let the dotted lines under the tags be painted, then look.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  screenshot("writer-letter.png");

  // The context menu key with the cursor inside a person's name opens that tag's smart tag menu.
  const Reference<css::util::XSearchable> searchable(document, UNO_QUERY_THROW);
  const auto descriptor = searchable->createSearchDescriptor();
  descriptor->setSearchString("Laura Whitfield");
  const Reference<css::text::XTextRange> name(searchable->findFirst(descriptor), UNO_QUERY_THROW);
  const auto cursor = Reference<css::text::XTextViewCursorSupplier>(controller, UNO_QUERY_THROW)->getViewCursor();
  cursor->gotoRange(name->getStart(), false);
  cursor->goRight(3, false);
  const Reference<css::awt::XToolkitRobot> robot(css::awt::Toolkit::create(office_->context()), UNO_QUERY_THROW);
  css::awt::KeyEvent key;
  key.Source = frame->getComponentWindow();
  key.KeyCode = css::awt::Key::CONTEXTMENU;
  robot->keyPress(key);
  robot->keyRelease(key);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Smart Tags is the menu's second item from the bottom.
  for (const sal_Int16 step : {css::awt::Key::UP, css::awt::Key::UP, css::awt::Key::RIGHT}) {
    key.KeyCode = step;
    robot->keyPress(key);
    robot->keyRelease(key);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  screenshot("writer-tag-menu.png");
  key.KeyCode = css::awt::Key::ESCAPE;
  for (int i = 0; i < 3; ++i) {
    robot->keyPress(key);
    robot->keyRelease(key);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // Inserts from a tag, with Writer's cursor left inside it by the right-click: the person's address
  // block after the name, on a paragraph of its own, and the map of the address after it, at the
  // picture's own size. Each one is a single step of the undo list.
  const Reference<css::smarttags::XSmartTagAction> action(
      office_->context()->getServiceManager()->createInstanceWithContext(ustr(kActionName), office_->context()),
      UNO_QUERY_THROW);
  const auto found = [&](const char* text) {
    const auto search = searchable->createSearchDescriptor();
    search->setSearchString(ustr(text));
    return Reference<css::text::XTextRange>(searchable->findFirst(search), UNO_QUERY_THROW);
  };
  const auto undo = Reference<css::document::XUndoManagerSupplier>(document, UNO_QUERY_THROW)->getUndoManager();
  cursor->gotoRange(found("Priya Raman")->getStart(), false);
  cursor->goRight(3, false);
  action->invokeAction(2, "Writer", controller, found("Priya Raman"), {}, "Priya Raman", "", {});  // Insert Contact
  EXPECT_EQ(utf8(undo->getCurrentUndoActionTitle()), "Insert Contact");
  // The dialog was the document window's own, kept in front of it.
  const auto dialog_args = ::dovetrace::testing::read_file(folder_.path() / "dialog-args");
  EXPECT_TRUE(dialog_args.starts_with("--transient-for\n")) << dialog_args;
  const std::string address = "455 Alder St, Portland, OR 97204";
  cursor->gotoRange(found(address.c_str())->getStart(), false);
  cursor->goRight(5, false);
  action->invokeAction(9, "Writer", controller, found(address.c_str()), {}, ustr(address), "", {});  // Insert Map
  EXPECT_EQ(utf8(undo->getCurrentUndoActionTitle()), "Insert Map");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  screenshot("writer-inserted.png");
}

}  // namespace
}  // namespace dovetrace::writer
