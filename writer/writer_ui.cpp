/*
 * Shows the system's messages as the office's own message box, parented to the container window of
 * the current frame, and logs each message first. The icon and button set are mapped to the
 * office's box type and button constants. The office's result is then mapped back to a ui::Button.
 * When there is no current frame, no visible window or a UNO error occurs, the answer is the one
 * for closing the box. While a box is open, the host's dialog counter stays raised.
 */
#include "writer/writer_ui.h"

#include <com/sun/star/awt/MessageBoxButtons.hpp>
#include <com/sun/star/awt/MessageBoxResults.hpp>
#include <com/sun/star/awt/MessageBoxType.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XMessageBox.hpp>
#include <com/sun/star/awt/XWindow2.hpp>
#include <com/sun/star/awt/XWindowPeer.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XFrame.hpp>

#include "platform/hosts/writer/uno_strings.h"
#include "writer/writer_host.h"

namespace dovetrace::writer {
namespace {

namespace awt = css::awt;
using css::uno::Reference;
using css::uno::UNO_QUERY;

// Icons without their own box type get a plain message box.
awt::MessageBoxType box_type(ui::Icon icon) {
  switch (icon) {
    case ui::Icon::Critical: return awt::MessageBoxType_ERRORBOX;
    case ui::Icon::Question: return awt::MessageBoxType_QUERYBOX;
    case ui::Icon::Exclamation: return awt::MessageBoxType_WARNINGBOX;
    case ui::Icon::Information: return awt::MessageBoxType_INFOBOX;
    default: return awt::MessageBoxType_MESSAGEBOX;
  }
}

// Any button set not listed here, Ok included, gets the single OK button.
sal_Int32 box_buttons(ui::Buttons buttons) {
  switch (buttons) {
    case ui::Buttons::OkCancel: return awt::MessageBoxButtons::BUTTONS_OK_CANCEL;
    case ui::Buttons::AbortRetryIgnore: return awt::MessageBoxButtons::BUTTONS_ABORT_IGNORE_RETRY;
    case ui::Buttons::YesNoCancel: return awt::MessageBoxButtons::BUTTONS_YES_NO_CANCEL;
    case ui::Buttons::YesNo: return awt::MessageBoxButtons::BUTTONS_YES_NO;
    case ui::Buttons::RetryCancel: return awt::MessageBoxButtons::BUTTONS_RETRY_CANCEL;
    default: return awt::MessageBoxButtons::BUTTONS_OK;
  }
}

// Maps the office's result to the button pressed. Any other result, such as CANCEL from a closed
// box, becomes the set's way out: Ok for Ok, Abort for AbortRetryIgnore, No for YesNo, and Cancel
// for the rest, so a closed YesNo box answers No.
ui::Button pressed(sal_Int16 result, ui::Buttons buttons) {
  switch (result) {
    case awt::MessageBoxResults::OK: return ui::Button::Ok;
    case awt::MessageBoxResults::YES: return ui::Button::Yes;
    case awt::MessageBoxResults::NO: return ui::Button::No;
    case awt::MessageBoxResults::RETRY: return ui::Button::Retry;
    case awt::MessageBoxResults::IGNORE: return ui::Button::Ignore;
    default:
      // The box was closed: the set's way out.
      if (buttons == ui::Buttons::Ok) return ui::Button::Ok;
      if (buttons == ui::Buttons::AbortRetryIgnore) return ui::Button::Abort;
      if (buttons == ui::Buttons::YesNo) return ui::Button::No;
      return ui::Button::Cancel;
  }
}

}  // namespace

ui::Button WriterUi::message_box(std::string_view text, std::string_view title, ui::Icon icon, ui::Buttons buttons) {
  host_.log({"message", title, text});
  // Nobody to ask: as if the box were closed, so that a question never says yes on its own.
  const ui::Button closed = pressed(awt::MessageBoxResults::CANCEL, buttons);
  try {
    // With no current frame, there is no window to put the box over.
    const auto frame = css::frame::Desktop::create(context_)->getCurrentFrame();
    if (!frame.is()) return closed;
    const Reference<awt::XWindow2> window(frame->getContainerWindow(), UNO_QUERY);
    const Reference<awt::XWindowPeer> parent(window, UNO_QUERY);
    // An office without a visible window (headless, or still starting) cannot ask anyone.
    if (!window.is() || !window->isVisible() || !parent.is()) return closed;
    const auto box = awt::Toolkit::create(context_)->createMessageBox(parent, box_type(icon), box_buttons(buttons),
                                                                      hosts::writer::ustr(title),
                                                                      hosts::writer::ustr(ui::with_lf_line_ends(text)));
    // While the box waits, the office's event loop runs: our menu and the tags' actions stay shut.
    struct Waiting {
      WriterHost& host;
      explicit Waiting(WriterHost& h) : host(h) { host.dialog_waits(true); }
      ~Waiting() { host.dialog_waits(false); }
      Waiting(const Waiting&) = delete;
      Waiting& operator=(const Waiting&) = delete;
    } waiting(host_);
    return pressed(box->execute(), buttons);
  } catch (const css::uno::Exception&) {
    // Any UNO failure while finding the window or showing the box counts as a closed box.
    return closed;
  }
}

}  // namespace dovetrace::writer
