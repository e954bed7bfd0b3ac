#pragma once

#include <span>
#include <string>
#include <string_view>

namespace dovetrace::ui {

// Message box icons and button sets; the numeric values are the classic ones so stored or
// scripted values keep their meaning.
enum class Icon { None = 0, Critical = 16, Question = 32, Exclamation = 48, Information = 64 };
enum class Buttons { Ok = 0, OkCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5 };
enum class Button { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
enum class MousePointer { Default = 0, Arrow = 1, Hourglass = 11 };

// What the components need of the desktop's user interface.
class Ui {
 public:
  virtual ~Ui() = default;
  // Shows a modal message and returns the button the user pressed.
  virtual Button message_box(std::string_view text, std::string_view title, Icon icon, Buttons buttons) = 0;
  virtual void set_mouse_pointer(MousePointer pointer) = 0;
  [[nodiscard]] virtual std::string clipboard_text() = 0;
  virtual void set_clipboard_text(const std::string& text) = 0;
};

// The buttons of a set, left to right as they are shown.
[[nodiscard]] std::span<const Button> buttons_of(Buttons buttons);

// Message texts are written with CR LF line ends; this turns CR LF and lone CR into LF for display.
[[nodiscard]] std::string with_lf_line_ends(std::string_view text);

// The process-wide user interface. Programs install the real one at start; tests install a fake.
// Without an installed one, a headless default writes "title: text" to standard error and answers Ok
// (never waiting for input, so unattended runs cannot hang on a question).
Ui& current();
void install(Ui* ui);

// Installs a user interface for the lifetime of the object and restores the previous one.
class ScopedUi {
 public:
  explicit ScopedUi(Ui& ui);
  ~ScopedUi();
  ScopedUi(const ScopedUi&) = delete;
  ScopedUi& operator=(const ScopedUi&) = delete;

 private:
  Ui* previous_;
};

}  // namespace dovetrace::ui
