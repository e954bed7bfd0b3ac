#pragma once

#include <com/sun/star/uno/XComponentContext.hpp>

#include <string>

#include "platform/ui/ui.h"

namespace dovetrace::writer {

class WriterHost;

// The system's messages inside Writer: the office's own message box over the document's window,
// each message also written to the extension's log. Where no window of the office is visible (a
// headless office, or one still starting) nobody is asked: the answer is the one for closing the box.
class WriterUi : public ui::Ui {
 public:
  WriterUi(css::uno::Reference<css::uno::XComponentContext> context, WriterHost& host)
      : context_(std::move(context)), host_(host) {}

  ui::Button message_box(std::string_view text, std::string_view title, ui::Icon icon, ui::Buttons buttons) override;
  // Writer's pointer is the word processor's cursor (Application.SetSystemCursor).
  void set_mouse_pointer(ui::MousePointer) override {}
  // Kept in the process: the viewer's copy and paste happen between its own windows.
  std::string clipboard_text() override { return clipboard_; }
  void set_clipboard_text(const std::string& text) override { clipboard_ = text; }

 private:
  css::uno::Reference<css::uno::XComponentContext> context_;
  WriterHost& host_;
  std::string clipboard_;
};

}  // namespace dovetrace::writer
