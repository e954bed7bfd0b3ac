#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/error.h"

struct rusage;

namespace dovetrace::launcher {

// ---- Starting a program. Every program the system starts (a server, a helper, a window, a browser)
// is started by spawn() from a StartPlan; nothing else builds an argument vector.

// What one standard stream of a child is.
struct Stream {
  enum class Kind { kInherit, kNull, kPipe, kFile };
  Kind kind = Kind::kInherit;
  std::string path;  // kFile: opened in the child with `flags`, made with `mode`
  int flags = 0;
  mode_t mode = 0;

  static Stream inherit() { return Stream(Kind::kInherit); }
  static Stream null() { return Stream(Kind::kNull); }
  // A pipe whose other end is ours (Child::in(), out(), err()).
  static Stream pipe() { return Stream(Kind::kPipe); }
  static Stream file(std::string path, int flags, mode_t mode = 0600) {
    Stream stream(Kind::kFile);
    stream.path = std::move(path);
    stream.flags = flags;
    stream.mode = mode;
    return stream;
  }

 private:
  explicit Stream(Kind k) : kind(k) {}
};

// How long a child may live, beside what its caller does with it.
enum class Lifetime {
  // A process group of its own, so a Ctrl+C in our terminal reaches us and not it, and ending it ends
  // what it started too.
  kOwnGroup,
  // A session of its own: it outlives us and our terminal (a server that later programs reuse).
  kOwnSession,
  // A process group of its own, and SIGTERM from the kernel when the thread that started it ends,
  // however that happens (SIGKILL included). Start it from a thread that lives as long as it should.
  kDiesWithUs,
};

struct StartPlan {
  explicit StartPlan(std::string program_, std::vector<std::string> args_ = {})
      : program(std::move(program_)), args(std::move(args_)) {}

  std::string program;             // a path, or a name looked up on PATH
  std::vector<std::string> args;   // after the program's own name
  // Changes to our environment: a value sets the variable, nullopt removes it; the last change of a
  // name counts.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  Stream in = Stream::null();
  Stream out = Stream::inherit();
  Stream err = Stream::inherit();
  Lifetime lifetime = Lifetime::kOwnGroup;
};

// A program we started, and our ends of its pipes. It is ours to end: when the object goes while the
// program runs, the program is stopped and reaped, unless it was detached.
class Child {
 public:
  static constexpr std::chrono::milliseconds kStopGrace{2000};

  Child() = default;
  Child(pid_t pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {}
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // -1 once it has been reaped or detached.
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Our ends of its pipes, -1 where the stream is not a pipe or was closed.
  [[nodiscard]] int in() const { return in_; }
  [[nodiscard]] int out() const { return out_; }
  [[nodiscard]] int err() const { return err_; }
  void close_in();
  void close_out();
  // Our end of its standard output, closed by the caller from now on.
  [[nodiscard]] int release_out() { return std::exchange(out_, -1); }

  // Its wait status (as waitpid gives it) once it has ended, reaped now; nullopt while it runs.
  [[nodiscard]] std::optional<int> try_wait(struct rusage* usage = nullptr);
  // Waits for it to end; its wait status.
  int wait(struct rusage* usage = nullptr);
  // Sends `signal` to it alone.
  void signal(int signal) const;
  // Ends it and what it started (its process group): SIGTERM, then SIGKILL when it is still there after
  // `grace` (at once when `grace` is zero), and reaps it. Its wait status; -1 when it had been reaped.
  int stop(std::chrono::milliseconds grace = kStopGrace);
  // Lets it run on without us; a thread of ours reaps it if it ends while we run. Its process id.
  pid_t detach();

 private:
  void end_and_close();

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
};

// The exit status in a wait status; -1 when the program did not exit normally.
[[nodiscard]] int exit_code(int wait_status);

// Starts the program as `plan` says, never through a shell, with default signal handling and nothing
// of ours open beside its three streams. Throws start_error() when it cannot be started (missing, not
// executable).
[[nodiscard]] Child spawn(const StartPlan& plan);

// A server that said where it listens, still running.
struct Listening {
  Child child;  // its standard output is still open, as out()
  std::string address;
};

// Starts a server of ours (its standard output becomes a pipe) and waits at most `limit` for its
// "listening on ADDRESS" line (read_listening_address). A start that fails leaves nothing running:
// when the program ends first, says something else or says nothing in time, it is stopped (with
// `grace`), reaped and std::runtime_error names what happened; start_error() when it cannot start.
[[nodiscard]] Listening start_listening(StartPlan plan, std::chrono::milliseconds limit,
                                        std::chrono::milliseconds grace = Child::kStopGrace);

// Turns this process into the program (program, args, environment of `plan`; its streams and
// everything else are ours). Returns only when that fails, with the errno.
[[nodiscard]] int replace_process(const StartPlan& plan);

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

// Starts programs with spawn(), each in a process group of its own (so Ctrl+C in a terminal stops us,
// not the browser we opened), standard input from /dev/null.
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
