#pragma once

#include <string>
#include <vector>

namespace dovetrace::testing {

struct ProgramRun {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out, err;
};

// Runs a program with an argument vector (no shell) in this process's environment, feeding it
// `input` on standard input, and waits for it.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& input = "");

}  // namespace dovetrace::testing
