// dovetrace-search-dialog: the contact search dialog in a process of its own, for hosts whose own
// process runs another toolkit (the Writer extension). The answer goes to standard output.
#include <QApplication>
#include <iostream>
#include <string>

#include "apps/standard_options.h"
#include "smarttag/search_dialog/qt_search_dialog.h"
#include "smarttag/verb_context.h"

namespace {

constexpr const char* kUsage = R"usage(Usage: dovetrace-search-dialog [--transient-for WINDOW] [CAPTION]
   or: dovetrace-search-dialog --help | --version

Shows the contact search dialog with CAPTION as its title and waits until it closes. Prints
"search" and then the chosen state or province code (an empty line for all of them), or
"cancelled" when the user cancelled or closed it.

  --transient-for WINDOW
                the dialog stays in front of the X window WINDOW (a number, as the word
                processor's toolkit gives it), as a dialog of that window does

Exit status: 0 answered; 2 bad usage; anything else (no screen to show it on): no answer.
)usage";

// An X window id: decimal digits, at most 32 bits; 0 when the text is none.
unsigned long window_id(const std::string& text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const unsigned long long id = std::stoull(text);
  return id <= 0xffffffffULL ? static_cast<unsigned long>(id) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (dovetrace::apps::answered_help_or_version(argc, argv, "dovetrace-search-dialog", kUsage)) return 0;
  int first = 1;
  unsigned long parent = 0;
  if (argc >= 3 && std::string(argv[1]) == "--transient-for") {
    parent = window_id(argv[2]);
    if (parent == 0) {
      std::cerr << "dovetrace-search-dialog: --transient-for takes an X window number\n\n" << kUsage;
      return 2;
    }
    first = 3;
  }
  if (argc > first + 1 || (argc == first + 1 && std::string(argv[first]).starts_with("--"))) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string caption = argc == first + 1 ? argv[first] : "";
  // Qt sees the program's name only: a caption must not be taken for one of its options.
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  dovetrace::smarttag::QtSearchDialog dialog(parent);
  dialog.show(caption);
  const auto& values = dovetrace::smarttag::search_dialog_values();
  if (values.gSearchCancelled)
    std::cout << "cancelled\n";
  else
    std::cout << "search\n" << values.gSearchState << '\n';
  return 0;
}
