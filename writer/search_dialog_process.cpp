/*
 * Shows the search dialog through a separate program without stopping the office's events. The
 * program runs on its own thread while the current clock pumps, and the document's input is
 * blocked for the whole wait. The program's standard output then sets the shared search values,
 * which are reset before each showing.
 */
#include "writer/search_dialog_process.h"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "platform/launcher/launcher.h"
#include "platform/time/clock.h"

namespace dovetrace::writer {

void SearchDialogProcess::show(const std::string& caption) {
  auto& values = smarttag::search_dialog_values();
  values.gSearchState.clear();
  values.gSearchCancelled = false;
  std::vector<std::string> args;
  if (parent_)
    if (std::string window = parent_(); !window.empty()) args = {"--transient-for", std::move(window)};
  args.push_back(caption);
  if (observer_) observer_(program_, caption);
  launcher::ProgramOutput answer;
  std::atomic<bool> answered = false;
  std::thread dialog([&] {
    try {
      // A region code is a few letters: anything longer is not an answer.
      answer = launcher::run_for_output(program_, args, 256);
    } catch (const std::exception&) {
      answer = {};
    }
    answered = true;
  });
  if (input_) input_(false);
  auto& clock = time::current();
  while (!answered) clock.pump();
  dialog.join();
  if (input_) input_(true);
  const std::string& out = answer.out;
  // Only exact outputs count: "cancelled\n", or "search\n" followed by one line. "search\nUS\n"
  // gives the state "US". Any other output or a failed run leaves the state empty and not
  // cancelled.
  if (answer.exit_status == 0 && out == "cancelled\n") {
    values.gSearchCancelled = true;
  } else if (answer.exit_status == 0 && out.starts_with("search\n") && out.ends_with('\n') &&
             out.find('\n', 7) == out.size() - 1) {
    values.gSearchState = out.substr(7, out.size() - 8);
  }
  if (observer_) observer_("answer", values.gSearchCancelled ? "cancelled" : "search " + values.gSearchState);
}

}  // namespace dovetrace::writer
