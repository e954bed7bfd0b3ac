#include "apps/dovetrace/window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "apps/dovetrace/command_line.h"
#include "platform/launcher/launcher.h"

namespace dovetrace::cli {

int run_in_window_program(std::string_view command, std::span<const std::string> words, std::ostream& err) {
  const std::string program =
      launcher::companion_program(std::string(kWindowProgram), "DOVETRACE_VIEWER_PROGRAM", DOVETRACE_PROGRAM_DIR);
  std::vector<std::string> arguments{std::string(kWindowProgram), std::string(command)};
  arguments.insert(arguments.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::cout.flush();
  // A bare name (nothing beside this program) is looked up on PATH, as a shell would.
  if (program.find('/') == std::string::npos)
    ::execvp(program.c_str(), argv.data());
  else
    ::execv(program.c_str(), argv.data());
  err << "dovetrace " << command << ": cannot start " << program << ": " << std::strerror(errno) << '\n';
  return kExitFailure;
}

}  // namespace dovetrace::cli
