#include "apps/dovetrace/window_program.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "apps/dovetrace/command_line.h"
#include "platform/launcher/launcher.h"

namespace dovetrace::cli {

int run_in_window_program(std::string_view command, std::span<const std::string> words, std::ostream& err) {
  const std::string program =
      launcher::companion_program(std::string(kWindowProgram), "DOVETRACE_VIEWER_PROGRAM", DOVETRACE_PROGRAM_DIR);
  std::vector<std::string> arguments{std::string(command)};
  arguments.insert(arguments.end(), words.begin(), words.end());
  launcher::StartPlan plan(program, std::move(arguments));
  std::cout.flush();
  // A bare name (nothing beside this program) is looked up on PATH, as a shell would.
  errno = launcher::replace_process(plan);
  err << "dovetrace " << command << ": cannot start " << program << ": " << std::strerror(errno) << '\n';
  return kExitFailure;
}

}  // namespace dovetrace::cli
