#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The dovetrace-directory program: arguments in, the server running until SIGTERM or SIGINT.
namespace dovetrace::directory {

// Runs the program with its arguments (without the program name); returns the exit code:
// 0 stopped by a signal or --help, 1 the server could not start, 2 a usage error.
int run_program(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace dovetrace::directory
