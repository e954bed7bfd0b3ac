/*
 * Drives the Qt search dialog through its real event loop on the offscreen platform and checks its
 * layout, its list and the shared search values that each way of closing leaves behind. Because
 * show() blocks inside the dialog's own loop, each test first arms when_shown. Its timer finds the
 * visible dialog by object name, acts on it and makes sure it ends up closed. The test then calls
 * show() and reads search_dialog_values() once it returns. The fixture clears those shared values
 * before and after every test, so no result carries over to the next test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "records/regions.h"
#include "smarttag/search_dialog/qt_search_dialog.h"
#include "smarttag/verb_context.h"

namespace dovetrace::smarttag {
namespace {

// Only a visible dialog with this object name counts, so a dialog from an earlier case that is
// already hidden is passed over.
QDialog* shown_dialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && w->objectName() == "frmRolvane")
      return dialog;
  return nullptr;
}

class QtSearchDialogTest : public ::testing::Test {
 protected:
  // The QApplication and its argc/argv are static: one application serves the whole suite and
  // outlives every test, and Qt keeps references to the argument variables. The offscreen platform
  // is set only when none was chosen, so the tests need no display.
  static void SetUpTestSuite() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "search_dialog_qt_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
  }
  void SetUp() override { search_dialog_values() = {"", false}; }
  void TearDown() override { search_dialog_values() = {"", false}; }

  // Once the dialog is up (inside its own event loop), runs `act` on it; a dialog that never shows
  // fails the test instead of hanging it.
  static void when_shown(std::function<void(QDialog&)> act) {
    // Parented to qApp so the timer lives on the application that runs the dialog's loop, not on
    // the test.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    auto rounds = std::make_shared<int>(0);
    // At 10 ms a round, 500 rounds give the dialog about five seconds to appear. Every earlier
    // tick returns without acting.
    QObject::connect(timer, &QTimer::timeout, [timer, rounds, act] {
      QDialog* dialog = shown_dialog();
      if (!dialog && ++*rounds < 500) return;
      timer->stop();
      // deleteLater, not delete, because this code runs inside the timer's own timeout slot.
      timer->deleteLater();
      if (!dialog) {
        ADD_FAILURE() << "the search dialog did not show";
        return;
      }
      act(*dialog);
      // A dialog still open after act would leave show() blocked forever, so it is rejected here
      // to end the loop after the failure is recorded.
      if (dialog->isVisible()) {
        ADD_FAILURE() << "the search dialog is still open";
        dialog->done(QDialog::Rejected);
      }
    });
    timer->start();
  }

  // The ASSERT_ macros return only from this helper; the act that called it goes on.
  static void choose(QDialog& dialog, const QString& entry) {
    auto* list = dialog.findChild<QComboBox*>("cboStateOrProvince");
    ASSERT_TRUE(list);
    // findText needs the whole entry text, for example "Quebec - QC"; a partial text gives -1.
    const int index = list->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    list->setCurrentIndex(index);
  }
  static void press(QDialog& dialog, const char* button) {
    auto* b = dialog.findChild<QPushButton*>(button);
    ASSERT_TRUE(b) << button;
    b->click();
  }
};

// The rectangles are x, y, width and height in pixels; the list's caption is its current text, the
// first entry.
TEST_F(QtSearchDialogTest, ControlsSitWhereTheDialogWasDesigned) {
  QtSearchDialog port;
  when_shown([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Dovetrace - Business Info");
    EXPECT_EQ(dialog.size(), QSize(220, 94));
    struct Control {
      const char* name;
      QRect rect;
      QString caption;
    };
    const Control controls[] = {
        {"lblStateOrProvince", {10, 10, 199, 13}, "Please specify a state/province to search:"},
        {"cboStateOrProvince", {10, 30, 201, 21}, "Select a state"},
        {"cmdSearch", {10, 60, 83, 25}, "&Search"},
        {"cmdCancel", {128, 60, 83, 25}, "&Cancel"},
    };
    for (const auto& c : controls) {
      auto* widget = dialog.findChild<QWidget*>(c.name);
      ASSERT_TRUE(widget) << c.name;
      EXPECT_EQ(widget->geometry(), c.rect) << c.name;
      QString caption;
      if (auto* label = qobject_cast<QLabel*>(widget)) caption = label->text();
      if (auto* button = qobject_cast<QPushButton*>(widget)) caption = button->text();
      if (auto* list = qobject_cast<QComboBox*>(widget)) caption = list->currentText();
      EXPECT_EQ(caption, c.caption) << c.name;
    }
    auto* label = dialog.findChild<QLabel*>("lblStateOrProvince");
    // The prompt must fit the label's width in the font actually used, or it would be clipped.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << "the prompt is cut short";

    auto* list = dialog.findChild<QComboBox*>("cboStateOrProvince");
    const auto& regions = records::state_picker_entries();
    // Two leading entries come before the regions: "Select a state" at 0 and "All States" at 1.
    // Index 2 is the first region and the last item is the last region.
    ASSERT_EQ(list->count(), static_cast<int>(regions.size()) + 2);
    EXPECT_EQ(list->itemText(1), "All States");
    EXPECT_EQ(list->itemText(2).toStdString(), regions.front());
    EXPECT_EQ(list->itemText(list->count() - 1).toStdString(), regions.back());
    EXPECT_FALSE(list->isEditable());

    choose(dialog, "Quebec - QC");
    // The screenshot is written only when the build folder is given in the environment; without it
    // the test still runs.
    if (const char* build_dir = std::getenv("DOVETRACE_BUILD_DIR")) {
      const auto path = std::filesystem::path(build_dir) / "search-dialog.png";
      EXPECT_TRUE(dialog.grab().save(QString::fromStdString(path.string()))) << path;
    }
    press(dialog, "cmdSearch");
  });
  port.show("Dovetrace - Business Info");
  // Choosing "Quebec - QC" and pressing Search leaves only the two-letter code and no cancel.
  EXPECT_EQ(search_dialog_values(), (SearchDialogValues{"QC", false}));
}

TEST_F(QtSearchDialogTest, EachWayOfClosingSetsTheSharedValues) {
  struct Case {
    const char* name;
    const char* entry;  // nullptr: the list as it opened
    std::function<void(QDialog&)> end;
    SearchDialogValues after;
  };
  // Search gives the chosen region's code, or an empty code for All States or the untouched first
  // entry. Every other ending cancels, whatever was chosen.
  const Case cases[] = {
      {"Search on a province", "Quebec - QC", [](QDialog& d) { press(d, "cmdSearch"); }, {"QC", false}},
      {"Search on All States", "All States", [](QDialog& d) { press(d, "cmdSearch"); }, {"", false}},
      {"Search without choosing", nullptr, [](QDialog& d) { press(d, "cmdSearch"); }, {"", false}},
      {"Cancel", "Ontario - ON", [](QDialog& d) { press(d, "cmdCancel"); }, {"", true}},
      {"the close box", "Ontario - ON", [](QDialog& d) { d.close(); }, {"", true}},
      // Escape, like the close box, ends in reject(). (A synthetic key event is not used: the keyboard
      // device it creates is destroyed twice when the test program exits.)
      {"Escape", "Texas - TX", [](QDialog& d) { d.reject(); }, {"", true}},
  };
  QtSearchDialog port;
  for (const auto& c : cases) {
    // One port is shown once per case, so the shared values are cleared for each case.
    search_dialog_values() = {"", false};
    // c is captured by reference; this is safe because the act runs inside port.show below, before
    // the loop moves on.
    when_shown([&c](QDialog& dialog) {
      if (c.entry) choose(dialog, c.entry);
      c.end(dialog);
    });
    port.show("");
    EXPECT_EQ(search_dialog_values(), c.after) << c.name;
  }
}

TEST_F(QtSearchDialogTest, InstalledAsThePortTheVerbsReachIt) {
  QtSearchDialog port;
  // While `installed` lives, search_dialog() hands out this port, which is how the verbs reach the
  // Qt dialog.
  const ScopedSearchDialog installed(port);
  when_shown([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Dovetrace - Contact Info");
    press(dialog, "cmdCancel");
  });
  search_dialog().show("Dovetrace - Contact Info");
  EXPECT_TRUE(search_dialog_values().gSearchCancelled);
}

}  // namespace
}  // namespace dovetrace::smarttag
