#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/error.h"

namespace dovetrace::launcher {

// Starts programs for the components. Never goes through a shell: the program and each
// argument are passed as they are.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts `program` (a path, or a name looked up on PATH) with `args` and does not wait for it.
  // Throws AutomationError when the program cannot be started.
  virtual void start(const std::string& program, const std::vector<std::string>& args) = 0;
  // Opens a document or web address with the desktop's default program (xdg-open). Throws
  // AutomationError when nothing opens it.
  virtual void open_default(const std::string& document_or_address) = 0;
};

// What the user is told when no program opens an address: "No web browser is set up to open <address>."
[[nodiscard]] std::string no_browser_message(std::string_view address);

// Error numbers start() raises, in the classic form so callers can tell the cases apart.
namespace errors {
inline constexpr std::int32_t kFileNotFound = static_cast<std::int32_t>(0x80070002);
inline constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005);
}  // namespace errors

// The error for a program that could not be started; `error_code` is the errno of the attempt.
[[nodiscard]] automation::AutomationError start_error(const std::string& program, int error_code);

// Starts programs with posix_spawnp. The child gets its own process group (so Ctrl+C in a terminal
// stops us, not the browser we opened), standard input from /dev/null and default signal handling.
// When xdg-open is missing or finds no program for an address (it says so within moments), the
// user is told through the current user interface (no_browser_message) as well as the caller.
class SystemLauncher : public Launcher {
 public:
  // How long open_default waits on the current clock (the windows keep painting) to hear that
  // nothing opened the address. Without a desktop, xdg-open runs as long as the browser it started,
  // so a launch that is still running then counts as one that worked.
  static constexpr std::chrono::seconds kOpenCheck{5};

  void start(const std::string& program, const std::vector<std::string>& args) override;
  void open_default(const std::string& document_or_address) override;
};

// What a program wrote to its standard output and how it ended.
struct ProgramOutput {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;       // the first `limit` bytes
};

// Starts `program` (a path, or a name looked up on PATH) as start() does and waits for it to end,
// keeping the first `limit` bytes of its standard output (the rest is read and dropped, so the
// program never blocks on a full pipe). For programs that answer on standard output, such as a
// dialog in a process of its own. Throws AutomationError when the program cannot be started.
[[nodiscard]] ProgramOutput run_for_output(const std::string& program, const std::vector<std::string>& args,
                                           std::size_t limit = 64 * 1024);

// Bounds on a helper program that handles outside input in a process of its own.
struct HelperLimits {
  std::chrono::milliseconds wall_time{5000};  // killed when it runs longer
  std::size_t max_output = 64 * 1024;         // killed when it writes more
  // Killed as soon as this turns true (its caller is going away).
  std::shared_ptr<const std::atomic<bool>> abandoned{};
};

struct HelperRun {
  int exit_status = -1;  // -1 when it did not exit normally (killed by us or by a signal)
  bool overran = false;  // we killed it: past its time or output, or abandoned
  std::string out;       // its standard output, complete when it exited normally
};

// Starts `program` as run_for_output() does, writes `input` to its standard input and waits for it to
// end, within `limits`; it is killed (SIGKILL) when it overruns them. Throws AutomationError when the
// program cannot be started.
[[nodiscard]] HelperRun run_helper(const std::string& program, const std::vector<std::string>& args,
                                   std::string_view input, const HelperLimits& limits);

// A program that ships with ours: the path in `variable` when set, else the file `name` beside the
// running program or in `built_folder` (the build's program folder, for tests) when it is there, else
// `name` for a search of PATH.
[[nodiscard]] std::string companion_program(const std::string& name, const char* variable,
                                            const std::string& built_folder);

// The process-wide launcher: a SystemLauncher unless a test installs a recorder.
Launcher& current();
void install(Launcher* launcher);

class ScopedLauncher {
 public:
  explicit ScopedLauncher(Launcher& launcher);
  ~ScopedLauncher();
  ScopedLauncher(const ScopedLauncher&) = delete;
  ScopedLauncher& operator=(const ScopedLauncher&) = delete;

 private:
  Launcher* previous_;
};

}  // namespace dovetrace::launcher
