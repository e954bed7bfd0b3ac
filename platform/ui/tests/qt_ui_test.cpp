/*
 * Drives QtUi against a real QApplication on the offscreen platform. Because message_box blocks in
 * its own event loop, a polling timer started beforehand finds the visible box. It records the
 * title, text, format, icon and buttons, then presses a chosen button. The tests compare what was
 * shown and returned for each case, save one screenshot, and check the override cursor and the
 * clipboard.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/ui/qt/qt_ui.h"

namespace dovetrace::ui {
namespace {

// What the test saw of the message box before pressing one of its buttons.
struct Seen {
  QString title;
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Sorted so the comparison ignores the order in which Qt lays out the buttons.
  std::vector<int> buttons;  // QMessageBox::StandardButton values, sorted
};

class QtUiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Offscreen lets the suite run without a display; a platform already set in the environment is
    // kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps referring to argc and argv, and the application must
    // outlive every test in the suite.
    static int argc = 1;
    static char name[] = "ui_qt_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
  }

  // Waits (inside the box's own event loop) for the message box to appear, records it, optionally saves
  // a screenshot, then presses `press`.
  static void press_when_shown(QMessageBox::StandardButton press, Seen& seen, const QString& screenshot = {}) {
    // Parented to the application so it has an owner even if no box ever appears; it polls every
    // 10 ms.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    // press, screenshot and the timer pointer are copied because this function returns before the
    // box exists; only seen is taken by reference and must outlive the wait.
    QObject::connect(timer, &QTimer::timeout, [=, &seen] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        // Stopped at once so it does not act on this box again while it closes, or on a later box.
        timer->stop();
        timer->deleteLater();
        seen = {box->windowTitle(), box->text(), box->textFormat(), box->icon(), {}};
        for (QAbstractButton* b : box->buttons()) seen.buttons.push_back(box->standardButton(b));
        std::sort(seen.buttons.begin(), seen.buttons.end());
        if (!screenshot.isEmpty()) {
          EXPECT_TRUE(box->grab().save(screenshot)) << screenshot.toStdString();
        }
        if (QAbstractButton* b = box->button(press)) {
          b->click();
        } else {
          box->done(0);  // the button is missing: close anyway so the test fails instead of hanging
        }
        return;
      }
    });
    timer->start();
  }
};

TEST_F(QtUiTest, MessageBoxShowsTextsAndButtonsAndReturnsThePressedOne) {
  struct Case {
    const char* name;
    const char* text;
    Icon icon;
    Buttons buttons;
    QMessageBox::StandardButton press;
    Button expected;
    QMessageBox::Icon qt_icon;
    std::vector<int> qt_buttons;
  };
  using B = QMessageBox;
  const Case cases[] = {
      {"ok", "Saved.", Icon::Information, Buttons::Ok, B::Ok, Button::Ok, B::Information, {B::Ok}},
      {"ok cancel", "Continue?", Icon::Exclamation, Buttons::OkCancel, B::Cancel, Button::Cancel, B::Warning,
       {B::Ok, B::Cancel}},
      {"abort retry ignore", "Busy", Icon::Critical, Buttons::AbortRetryIgnore, B::Retry, Button::Retry, B::Critical,
       {B::Abort, B::Retry, B::Ignore}},
      {"yes no cancel", "Add \"Anna Berg\" to the address book?\r\nHer old entry is kept.", Icon::Question,
       Buttons::YesNoCancel, B::No, Button::No, B::Question, {B::Yes, B::No, B::Cancel}},
      {"yes no", "<b>Berg & Sons</b>", Icon::None, Buttons::YesNo, B::Yes, Button::Yes, B::NoIcon, {B::Yes, B::No}},
      {"retry cancel", "Offline", Icon::Exclamation, Buttons::RetryCancel, B::Retry, Button::Retry, B::Warning,
       {B::Retry, B::Cancel}},
  };
  QtUi ui;
  // Each case is copied so its expected buttons can be sorted in place.
  for (auto c : cases) {
    std::sort(c.qt_buttons.begin(), c.qt_buttons.end());
    Seen seen;
    // Scheduled before message_box because that call does not return until a button is pressed.
    press_when_shown(c.press, seen);
    const Button answer = ui.message_box(c.text, "Dovetrace", c.icon, c.buttons);
    EXPECT_EQ(answer, c.expected) << c.name;
    EXPECT_EQ(seen.title.toStdString(), "Dovetrace") << c.name;
    // The CR LF in one case must arrive as LF, the same conversion message_box applies.
    EXPECT_EQ(seen.text.toStdString(), with_lf_line_ends(c.text)) << c.name;
    EXPECT_EQ(seen.format, Qt::PlainText) << c.name;  // outside text is never read as markup
    EXPECT_EQ(seen.icon, c.qt_icon) << c.name;
    EXPECT_EQ(seen.buttons, c.qt_buttons) << c.name;
  }
}

TEST_F(QtUiTest, ScreenshotOfAMessageBox) {
  const char* build_dir = std::getenv("DOVETRACE_BUILD_DIR");
  if (!build_dir) GTEST_SKIP() << "DOVETRACE_BUILD_DIR is not set";
  const auto path = std::filesystem::path(build_dir) / "ui-message-box.png";
  // Removed first so the size check sees this run's file, not an older one.
  std::filesystem::remove(path);
  Seen seen;
  press_when_shown(QMessageBox::Yes, seen, QString::fromStdString(path.string()));
  QtUi ui;
  EXPECT_EQ(ui.message_box("Anna Berg was found twice in the directory.\r\nShow both entries?", "Dovetrace",
                           Icon::Question, Buttons::YesNoCancel),
            Button::Yes);
  EXPECT_GT(std::filesystem::file_size(path), 0u);
}

TEST_F(QtUiTest, HourglassOverridesTheCursorUntilDefault) {
  QtUi ui;
  ui.set_mouse_pointer(MousePointer::Hourglass);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  ui.set_mouse_pointer(MousePointer::Hourglass);  // repeated: still one override to undo
  ui.set_mouse_pointer(MousePointer::Arrow);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
  ui.set_mouse_pointer(MousePointer::Default);
  // After one Default the override stack is empty, even though Hourglass was set twice and Arrow
  // once.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ui.set_mouse_pointer(MousePointer::Default);  // nothing to restore: harmless
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtUiTest, ClipboardRoundTrip) {
  QtUi ui;
  // Non-ASCII text checks the UTF-8 conversion in both directions.
  ui.set_clipboard_text("Anna Berg\nÅkergatan 5");
  EXPECT_EQ(ui.clipboard_text(), "Anna Berg\nÅkergatan 5");
}

}  // namespace
}  // namespace dovetrace::ui
