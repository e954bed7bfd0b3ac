/*
 * Runs a program with its three standard streams tied to files in a temporary folder: the input is
 * written first, and the output and error files are read back after the program is waited for.
 */
#include "platform/testing/run_program.h"

#include <fcntl.h>

#include "platform/launcher/launcher.h"
#include "platform/testing/temp_dir.h"

namespace dovetrace::testing {
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
  TempDir files;
  const auto in = files.write("in", input);
  const auto out = files.path() / "out", err = files.path() / "err";
  launcher::StartPlan plan(program, args);
  plan.in = launcher::Stream::file(in.string(), O_RDONLY);
  plan.out = launcher::Stream::file(out.string(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  plan.err = launcher::Stream::file(err.string(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ProgramRun run;
  try {
    run.status = launcher::exit_code(launcher::spawn(plan).wait());
  } catch (const std::runtime_error&) {
    // A program that cannot be started did not run: status -1, nothing written.
  }
  // If the spawn threw, these files may not exist and come back empty, and status stays -1.
  run.out = read_file(out);
  run.err = read_file(err);
  return run;
}

}  // namespace dovetrace::testing
