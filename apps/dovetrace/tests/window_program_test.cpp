#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/run_program.h"

namespace {

using dovetrace::testing::run_program;

// Every library the dynamic linker loads for the program (its whole closure, as ldd lists it),
// one name a line.
std::vector<std::string> loaded_libraries(const std::string& program) {
  const auto run = run_program("ldd", {program});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < run.out.size()) {
    std::size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    const std::string line = run.out.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos) names.push_back(line.substr(first, line.find(' ', first) - first));
    start = end + 1;
  }
  return names;
}

bool loads(const std::vector<std::string>& libraries, std::string_view prefix) {
  for (const auto& name : libraries)
    if (name.starts_with(prefix)) return true;
  return false;
}

// A script that runs the command line once per file must not pay for a window library it never
// uses; the window program is the one that loads them (which also shows that ldd sees Qt at all).
// Nor for the telephone numbering plans (libphonenumber, protobuf and ICU's larger half), which
// the command line loads only when asked for another country's numbers.
TEST(WindowProgram, OnlyTheWindowProgramLoadsQt) {
  const auto command_line = loaded_libraries(DOVETRACE_PROGRAM);
  ASSERT_FALSE(command_line.empty());
  std::string listed;
  for (const auto& name : command_line) listed += name + " ";
  for (const auto* library : {"libQt", "libphonenumber", "libprotobuf"}) EXPECT_FALSE(loads(command_line, library)) << listed;
  EXPECT_TRUE(loads(loaded_libraries(DOVETRACE_VIEWER_PROGRAM), "libQt"));
}

class ScopedWindowProgram {
 public:
  explicit ScopedWindowProgram(const char* program) { ::setenv("DOVETRACE_VIEWER_PROGRAM", program, 1); }
  ~ScopedWindowProgram() { ::unsetenv("DOVETRACE_VIEWER_PROGRAM"); }
  ScopedWindowProgram(const ScopedWindowProgram&) = delete;
  ScopedWindowProgram& operator=(const ScopedWindowProgram&) = delete;
};

TEST(WindowProgram, TheWindowCommandsRunThereWithTheSameWords) {
  // The real window program answers for the command: its usage, its errors, its exit status.
  const auto help = run_program(DOVETRACE_PROGRAM, {"viewer", "--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(help.out.starts_with("Usage: dovetrace viewer")) << help.out;
  const auto wrong = run_program(DOVETRACE_PROGRAM, {"about", "--nope"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_TRUE(wrong.err.starts_with("dovetrace about: unknown option --nope\n")) << wrong.err;

  {
    // Each word arrives as it was given, spaces and all.
    const ScopedWindowProgram echo("/bin/echo");
    const auto run = run_program(DOVETRACE_PROGRAM, {"automate", "--document", "a letter.txt", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "automate --document a letter.txt -\n");
  }
  const ScopedWindowProgram missing("/nonexistent/dovetrace-viewer");
  const auto run = run_program(DOVETRACE_PROGRAM, {"viewer"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "dovetrace viewer: cannot start /nonexistent/dovetrace-viewer: No such file or directory\n");
}

}  // namespace
