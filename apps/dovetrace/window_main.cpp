// dovetrace-viewer: the commands of dovetrace that open windows (viewer, about, automate), in a
// program of their own so that the command line's other commands start without a window library.
// dovetrace runs it, in its own place, with the same words.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "apps/dovetrace/command_line.h"
#include "apps/dovetrace/commands.h"
#include "apps/standard_options.h"

namespace {

using namespace dovetrace::cli;

constexpr const char* kUsage = R"usage(Usage: dovetrace-viewer viewer|about|automate [ARGUMENTS...]
   or: dovetrace-viewer --help | --version

The windows of the dovetrace command: "dovetrace viewer", "dovetrace about" and "dovetrace automate"
run this program with the same words. "dovetrace COMMAND --help" describes one command.
)usage";

struct Entry {
  std::string_view name;
  Subcommand run;
};

constexpr Entry kWindowCommands[] = {
    {"viewer", viewer_command},
    {"about", about_command},
    {"automate", automate_command},
};

}  // namespace

int main(int argc, char** argv) {
  if (dovetrace::apps::answered_help_or_version(argc, argv, "dovetrace-viewer", kUsage)) return kExitOk;
  const std::vector<std::string> words(argv + 1, argv + argc);
  for (const auto& entry : kWindowCommands) {
    if (words.empty() || words[0] != entry.name) continue;
    return run_subcommand(entry.name, entry.run, std::span<const std::string>(words).subspan(1));
  }
  std::cerr << kUsage;
  return kExitUsage;
}
