#pragma once

#include "platform/ui/ui.h"

namespace dovetrace::ui {

// The desktop user interface on Qt Widgets. Create it after the QApplication and call it from the
// thread that runs the application.
class QtUi : public Ui {
 public:
  QtUi();  // throws std::logic_error when no QApplication exists yet
  Button message_box(std::string_view text, std::string_view title, Icon icon, Buttons buttons) override;
  void set_mouse_pointer(MousePointer pointer) override;
  std::string clipboard_text() override;
  void set_clipboard_text(const std::string& text) override;

 private:
  // Qt stacks override cursors; we keep at most one of ours so Default always brings the normal one back.
  bool overriding_cursor_ = false;
};

}  // namespace dovetrace::ui
