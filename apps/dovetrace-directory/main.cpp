// dovetrace-directory: the local sample directory web service, for tests and demos.
#include <iostream>
#include <string>
#include <vector>

#include "directory/program.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "dovetrace-directory " DOVETRACE_VERSION "\n";
    return 0;
  }
  return dovetrace::directory::run_program(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
