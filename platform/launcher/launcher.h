#pragma once

#include <cstddef>
#include <string>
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
  // Opens a document or web address with the desktop's default program (xdg-open).
  virtual void open_default(const std::string& document_or_address) = 0;
};

// Error numbers start() raises, in the classic form so callers can tell the cases apart.
namespace errors {
inline constexpr std::int32_t kFileNotFound = static_cast<std::int32_t>(0x80070002);
inline constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005);
}  // namespace errors

// The error for a program that could not be started; `error_code` is the errno of the attempt.
[[nodiscard]] automation::AutomationError start_error(const std::string& program, int error_code);

// Starts programs with posix_spawnp. The child gets its own process group (so Ctrl+C in a terminal
// stops us, not the browser we opened), standard input from /dev/null and default signal handling.
class SystemLauncher : public Launcher {
 public:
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
