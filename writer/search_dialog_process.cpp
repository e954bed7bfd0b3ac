#include "writer/search_dialog_process.h"

#include <exception>

#include "platform/launcher/launcher.h"

namespace dovetrace::writer {

void SearchDialogProcess::show(const std::string& caption) {
  auto& values = smarttag::search_dialog_values();
  values.gSearchState.clear();
  values.gSearchCancelled = false;
  if (observer_) observer_(program_, caption);
  launcher::ProgramOutput answer;
  try {
    // A region code is a few letters: anything longer is not an answer.
    answer = launcher::run_for_output(program_, {caption}, 256);
  } catch (const std::exception&) {
    answer = {};
  }
  const std::string& out = answer.out;
  if (answer.exit_status == 0 && out == "cancelled\n") {
    values.gSearchCancelled = true;
  } else if (answer.exit_status == 0 && out.starts_with("search\n") && out.ends_with('\n') &&
             out.find('\n', 7) == out.size() - 1) {
    values.gSearchState = out.substr(7, out.size() - 8);
  }
  if (observer_) observer_("answer", values.gSearchCancelled ? "cancelled" : "search " + values.gSearchState);
}

}  // namespace dovetrace::writer
