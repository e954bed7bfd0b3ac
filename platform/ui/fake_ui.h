#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace dovetrace::ui {

// One message box as it was shown.
struct ShownMessage {
  std::string text;
  std::string title;
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  bool operator==(const ShownMessage&) const = default;
};

// A scripted user: answers message boxes from a queue (Ok once the queue is empty) and records
// everything the code under test showed or changed.
class FakeUi : public Ui {
 public:
  // The next message box is answered with `answer`. A scripted answer that is not one of the shown
  // buttons throws std::logic_error: the code asked a different question than the test expected.
  void queue_answer(Button answer) { answers_.push_back(answer); }

  Button message_box(std::string_view text, std::string_view title, Icon icon, Buttons buttons) override;
  void set_mouse_pointer(MousePointer pointer) override { pointers_.push_back(pointer); }
  std::string clipboard_text() override { return clipboard_; }
  void set_clipboard_text(const std::string& text) override { clipboard_ = text; }

  [[nodiscard]] const std::vector<ShownMessage>& messages() const { return messages_; }
  // Every pointer change in order; the last one is the pointer now shown.
  [[nodiscard]] const std::vector<MousePointer>& pointer_changes() const { return pointers_; }
  [[nodiscard]] MousePointer mouse_pointer() const {
    return pointers_.empty() ? MousePointer::Default : pointers_.back();
  }
  [[nodiscard]] std::size_t unused_answers() const { return answers_.size(); }

 private:
  std::deque<Button> answers_;
  std::vector<ShownMessage> messages_;
  std::vector<MousePointer> pointers_;
  std::string clipboard_;
};

}  // namespace dovetrace::ui
