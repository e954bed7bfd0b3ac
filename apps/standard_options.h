#pragma once

// --help and --version, answered alike by the programs that take no other options of that form.

#include <iostream>
#include <string_view>

namespace dovetrace::apps {

// True when the only argument asked for the usage or the version and it was printed on standard
// output: the program then exits with status 0.
inline bool answered_help_or_version(int argc, char** argv, std::string_view program, std::string_view usage) {
  if (argc != 2) return false;
  const std::string_view option = argv[1];
  if (option == "--help") {
    std::cout << usage;
    return true;
  }
  if (option == "--version") {
    std::cout << program << " " << DOVETRACE_VERSION << "\n";
    return true;
  }
  return false;
}

}  // namespace dovetrace::apps
