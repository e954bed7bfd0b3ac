#include "writer/viewer_process.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "platform/automation/error.h"
#include "platform/launcher/launcher.h"
#include "platform/ui/ui.h"
#include "smarttag/verb_execution.h"
#include "viewer/viewer_types.h"

namespace dovetrace::writer {
namespace {

using automation::Variant;

// Address blocks chosen in one sitting; a file grown past this was not written by the window.
constexpr std::size_t kMostTyped = 1 << 20;

constexpr std::string_view kSeveralListings =
    "Several listings were found. Writer cannot show them in the results viewer: search for them with "
    "Residential Search or Business Search in the Dovetrace menu.";

std::string text_argument(std::span<Variant> args, std::size_t i) {
  return i < args.size() && !args[i].is_empty() ? args[i].to_string() : std::string();
}

}  // namespace

Variant ViewerProcess::invoke(std::string_view member, automation::CallKind, std::span<Variant> args) {
  if (member == "ShowSearch") {
    if (args.empty()) automation::expect_args(args, 1, member);
    std::vector<std::string> command = {"viewer"};
    if (args[0].to_int32() == static_cast<std::int32_t>(viewer::SearchType::SearchBusiness))
      command.push_back("--business");
    if (const auto name = text_argument(args, 1); !name.empty()) command.insert(command.end(), {"--name", name});
    if (const auto state = text_argument(args, 2); !state.empty()) command.insert(command.end(), {"--state", state});
    search(std::move(command));
  } else if (member == "ShowAbout") {
    start({"about"});
  } else if (member == "ShowMultiView") {
    // The records cannot follow the window into its process; saying so beats showing nothing.
    ui::current().message_box(kSeveralListings, smarttag::kVerbMessageTitle, ui::Icon::Information, ui::Buttons::Ok);
  } else {
    throw automation::AutomationError(automation::errors::kUnknownName, "Crestpane",
                                      "No member " + std::string(member));
  }
  return {};
}

Variant ViewerProcess::invoke(automation::DispId id, automation::CallKind kind, std::span<Variant> args) {
  if (id == viewer::kShowSearchId) return invoke("ShowSearch", kind, args);
  if (id == viewer::kShowAboutId) return invoke("ShowAbout", kind, args);
  if (id == viewer::kShowMultiViewId) return invoke("ShowMultiView", kind, args);
  throw automation::AutomationError(automation::errors::kUnknownName, "Crestpane", "No such member");
}

void ViewerProcess::start(std::vector<std::string> args) {
  if (observer_) {
    std::vector<std::string> command = {program_};
    command.insert(command.end(), args.begin(), args.end());
    observer_(command);
  }
  launcher::current().start(program_, args);
}

void ViewerProcess::search(std::vector<std::string> args) {
  std::string file = (std::filesystem::temp_directory_path() / "dovetrace-viewer-XXXXXX").string();
  const int made = ::mkstemp(file.data());
  if (made < 0) throw automation::AutomationError(automation::errors::kFail, "Crestpane", "No temporary file");
  ::close(made);
  args.insert(args.end(), {"--document", file});
  if (observer_) {
    std::vector<std::string> command = {program_};
    command.insert(command.end(), args.begin(), args.end());
    observer_(command);
  }
  // The window stays open beside Writer: a thread of its own waits for it to close.
  std::thread([program = program_, args = std::move(args), file = std::move(file), typed = typed_] {
    try {
      (void)launcher::run_for_output(program, args, 0);
    } catch (const std::exception&) {
      // No window: nothing was typed.
    }
    std::string text(kMostTyped, '\0');
    std::ifstream in(file, std::ios::binary);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    in.close();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (!text.empty() && typed) typed(text);
  }).detach();
}

}  // namespace dovetrace::writer
