// dovetrace-search-dialog: the contact search dialog in a process of its own, for hosts whose own
// process runs another toolkit (the Writer extension). The answer goes to standard output.
#include <QApplication>
#include <iostream>
#include <string>

#include "apps/standard_options.h"
#include "smarttag/search_dialog/qt_search_dialog.h"
#include "smarttag/verb_context.h"

namespace {

constexpr const char* kUsage = R"usage(Usage: dovetrace-search-dialog [CAPTION]
   or: dovetrace-search-dialog --help | --version

Shows the contact search dialog with CAPTION as its title and waits until it closes. Prints
"search" and then the chosen state or province code (an empty line for all of them), or
"cancelled" when the user cancelled or closed it.
Exit status: 0 answered; 2 bad usage; anything else (no screen to show it on): no answer.
)usage";

}  // namespace

int main(int argc, char** argv) {
  if (dovetrace::apps::answered_help_or_version(argc, argv, "dovetrace-search-dialog", kUsage)) return 0;
  if (argc > 2 || (argc == 2 && std::string(argv[1]).starts_with("--"))) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string caption = argc == 2 ? argv[1] : "";
  // Qt sees the program's name only: a caption must not be taken for one of its options.
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  dovetrace::smarttag::QtSearchDialog dialog;
  dialog.show(caption);
  const auto& values = dovetrace::smarttag::search_dialog_values();
  if (values.gSearchCancelled)
    std::cout << "cancelled\n";
  else
    std::cout << "search\n" << values.gSearchState << '\n';
  return 0;
}
