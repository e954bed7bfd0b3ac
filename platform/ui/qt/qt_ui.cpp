/*
 * Implements Ui on Qt Widgets. Message boxes map the portable icons and buttons to Qt's, run
 * modally and map the pressed button back. The pointer is kept as at most one application override
 * cursor, and the clipboard goes through the application clipboard.
 */
#include "platform/ui/qt/qt_ui.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <algorithm>
#include <stdexcept>

namespace dovetrace::ui {
namespace {

// Exclamation becomes Qt's Warning; None and any value outside the enum give NoIcon.
QMessageBox::Icon to_qt(Icon icon) {
  switch (icon) {
    case Icon::Critical: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    case Icon::None: break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton to_qt(Button button) {
  switch (button) {
    case Button::Ok: return QMessageBox::Ok;
    case Button::Cancel: return QMessageBox::Cancel;
    case Button::Abort: return QMessageBox::Abort;
    case Button::Retry: return QMessageBox::Retry;
    case Button::Ignore: return QMessageBox::Ignore;
    case Button::Yes: return QMessageBox::Yes;
    case Button::No: return QMessageBox::No;
  }
  return QMessageBox::NoButton;
}

// The length is passed explicitly because a string_view need not end in a null byte.
QString to_qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QtUi::QtUi() {
  // qobject_cast yields null both with no application and with a plain QCoreApplication, which has
  // no widgets.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw std::logic_error("QtUi needs a QApplication");
}

Button QtUi::message_box(std::string_view text, std::string_view title, Icon icon, Buttons buttons) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(to_qt(title));
  // Plain text: messages quote outside data (names, addresses) that must never be read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(to_qt(with_lf_line_ends(text)));
  box.setIcon(to_qt(icon));
  const auto shown = buttons_of(buttons);
  for (Button b : shown) box.addButton(to_qt(b));
  // The first button of the set is the default, so YesNoCancel defaults to Yes.
  box.setDefaultButton(to_qt(shown.front()));
  box.exec();

  // If the box was closed without a click, no shown button matches and the fallback below applies.
  const auto pressed = box.standardButton(box.clickedButton());
  const auto it = std::find_if(shown.begin(), shown.end(), [&](Button b) { return to_qt(b) == pressed; });
  if (it != shown.end()) return *it;
  // Closed without a button press (by the program, not the user): treat it as cancelling when possible.
  return std::find(shown.begin(), shown.end(), Button::Cancel) != shown.end() ? Button::Cancel : shown.front();
}

void QtUi::set_mouse_pointer(MousePointer pointer) {
  if (pointer == MousePointer::Default) {
    if (overriding_cursor_) QApplication::restoreOverrideCursor();
    overriding_cursor_ = false;
    return;
  }
  // Hourglass is the wait cursor; Arrow and any other non-Default value become the arrow.
  const QCursor cursor(pointer == MousePointer::Hourglass ? Qt::WaitCursor : Qt::ArrowCursor);
  // Changing the existing override instead of pushing another keeps a single entry for Default to
  // undo.
  if (overriding_cursor_)
    QApplication::changeOverrideCursor(cursor);
  else
    QApplication::setOverrideCursor(cursor);
  overriding_cursor_ = true;
}

std::string QtUi::clipboard_text() { return QGuiApplication::clipboard()->text().toStdString(); }

void QtUi::set_clipboard_text(const std::string& text) { QGuiApplication::clipboard()->setText(to_qt(text)); }

}  // namespace dovetrace::ui
