// dovetrace-directory: the local sample directory web service, for tests and demos.
#include <iostream>
#include <string>
#include <vector>

#include "sample_directory/program.h"

int main(int argc, char** argv) {
  return dovetrace::sample_directory::run_program(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
