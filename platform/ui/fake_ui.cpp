/*
 * Answers a scripted message box and checks the answer against the buttons on offer.
 */
#include "platform/ui/fake_ui.h"

#include <algorithm>
#include <stdexcept>

namespace dovetrace::ui {

Button FakeUi::message_box(std::string_view text, std::string_view title, Icon icon, Buttons buttons) {
  // Recorded before answering, so a message whose scripted answer throws still shows in
  // messages().
  messages_.push_back({std::string(text), std::string(title), icon, buttons});
  // With no script the answer is Ok, even when Ok is not among the buttons.
  if (answers_.empty()) return Button::Ok;
  const Button answer = answers_.front();
  answers_.pop_front();
  const auto shown = buttons_of(buttons);
  if (std::find(shown.begin(), shown.end(), answer) == shown.end()) {
    throw std::logic_error("scripted answer " + std::to_string(static_cast<int>(answer)) +
                           " is not a button of message \"" + std::string(title) + "\"");
  }
  return answer;
}

}  // namespace dovetrace::ui
