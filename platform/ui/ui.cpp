/*
 * Holds the installed Ui in an atomic pointer and falls back to a headless one that writes to
 * standard error. It also supplies the button sets and the line-end conversion that every Ui uses.
 */
#include "platform/ui/ui.h"

#include <array>
#include <atomic>
#include <iostream>
#include <mutex>

namespace dovetrace::ui {
namespace {

// Stands in when no desktop is installed (command line, services, CI): messages go to standard error
// and every question is answered Ok without reading input.
class HeadlessUi : public Ui {
 public:
  Button message_box(std::string_view text, std::string_view title, Icon, Buttons) override {
    std::cerr << title << ": " << with_lf_line_ends(text) << '\n';
    return Button::Ok;
  }
  void set_mouse_pointer(MousePointer) override {}
  std::string clipboard_text() override {
    std::lock_guard lock(mutex_);
    return clipboard_;
  }
  void set_clipboard_text(const std::string& text) override {
    std::lock_guard lock(mutex_);
    clipboard_ = text;
  }

 private:
  // Guards clipboard_, since the one headless instance is shared by the whole process.
  std::mutex mutex_;
  std::string clipboard_;
};

HeadlessUi& headless() {
  static HeadlessUi ui;
  return ui;
}

std::atomic<Ui*> installed{nullptr};

}  // namespace

std::span<const Button> buttons_of(Buttons buttons) {
  using enum Button;
  // Static, so the returned spans outlive the call.
  static constexpr std::array<Button, 1> ok{Ok};
  static constexpr std::array<Button, 2> ok_cancel{Ok, Cancel};
  static constexpr std::array<Button, 3> abort_retry_ignore{Abort, Retry, Ignore};
  static constexpr std::array<Button, 3> yes_no_cancel{Yes, No, Cancel};
  static constexpr std::array<Button, 2> yes_no{Yes, No};
  static constexpr std::array<Button, 2> retry_cancel{Retry, Cancel};
  switch (buttons) {
    case Buttons::OkCancel: return ok_cancel;
    case Buttons::AbortRetryIgnore: return abort_retry_ignore;
    case Buttons::YesNoCancel: return yes_no_cancel;
    case Buttons::YesNo: return yes_no;
    case Buttons::RetryCancel: return retry_cancel;
    case Buttons::Ok: break;
  }
  // Ok and any value outside the enum get the single Ok button.
  return ok;
}

std::string with_lf_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      // Trace for a CR LF b: at the CR a LF is written and the following LF skipped, giving a LF
      // b. The bound check keeps a trailing CR from reading past the end.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

Ui& current() {
  // Loaded once so the null check and the returned reference use the same pointer.
  Ui* ui = installed.load();
  return ui ? *ui : headless();
}

void install(Ui* ui) { installed.store(ui); }

// exchange installs the new Ui and takes the previous one in one step. The destructor puts that
// one back, so nested scopes must end in reverse order.
ScopedUi::ScopedUi(Ui& ui) : previous_(installed.exchange(&ui)) {}
ScopedUi::~ScopedUi() { installed.store(previous_); }

}  // namespace dovetrace::ui
