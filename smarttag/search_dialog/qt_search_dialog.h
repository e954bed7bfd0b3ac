#pragma once

#include <cstdint>
#include <string>

#include "smarttag/verb_context.h"

namespace dovetrace::smarttag {

// The contact search dialog (frmRolvane) as a modal Qt window: a list of regions, Search and
// Cancel. Create it after the QApplication and show it from the thread that runs the application.
// Install it with install_search_dialog() in programs that have a screen.
class QtSearchDialog : public SearchDialogPort {
 public:
  // Throws std::logic_error when no QApplication exists yet. With `parent_window` (a native window of
  // another program, on X its window id) the dialog stays in front of that window as its dialog.
  explicit QtSearchDialog(std::uintptr_t parent_window = 0);

  // Shows the window with `caption` as its title ("Dovetrace - Contact Info" when empty) and
  // returns when it has closed, with the shared values set.
  void show(const std::string& caption) override;

 private:
  std::uintptr_t parent_window_ = 0;
};

}  // namespace dovetrace::smarttag
