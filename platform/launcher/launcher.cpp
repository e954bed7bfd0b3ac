#include "platform/launcher/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/time/clock.h"
#include "platform/ui/ui.h"

extern char** environ;

namespace dovetrace::launcher {
namespace {

std::atomic<Launcher*> installed{nullptr};

// posix_spawn's attribute and file-action objects, released on every path out.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    // Signals we ignore (a broken pipe while talking to a server) must not stay ignored in the child.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  posix_spawn_file_actions_t* mutable_actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// We do not wait for the programs we start, but someone must collect their exit status or they stay
// behind as zombies. A detached thread blocked in waitpid on that one pid does it: it never reaps a
// child that another part of the process (Qt, a test) is waiting for, needs no SIGCHLD handler that
// would fight theirs, and costs one sleeping thread per program still running. (A double fork would
// need fork() in a threaded process or a helper executable; neither is simpler.)
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

automation::AutomationError start_error(const std::string& program, int error_code) {
  std::int32_t number = automation::errors::kFail;
  if (error_code == ENOENT || error_code == ENOTDIR) number = errors::kFileNotFound;
  if (error_code == EACCES || error_code == EPERM) number = errors::kAccessDenied;
  return {number, "launcher", "Cannot start \"" + program + "\": " + std::strerror(error_code)};
}

namespace {

// xdg-open's exit status when no program on this machine opens the address.
constexpr int kNoMethodAvailable = 3;

// Starts `program` as SystemLauncher::start does and returns its process id, not yet waited for.
pid_t spawn(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const SpawnSetup setup;
  pid_t pid = 0;
  // glibc reports a failed exec (missing program, no permission) as the result of posix_spawnp.
  const int rc = posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  if (rc != 0) throw start_error(program, rc);
  return pid;
}

void tell_no_browser(const std::string& address) {
  try {
    ui::current().message_box(no_browser_message(address), "Dovetrace", ui::Icon::Exclamation, ui::Buttons::Ok);
  } catch (const std::exception&) {
    // The caller hears of it all the same.
  }
}

}  // namespace

std::string no_browser_message(std::string_view address) {
  return "No web browser is set up to open " + std::string(address) + ".";
}

void SystemLauncher::start(const std::string& program, const std::vector<std::string>& args) {
  reap_in_background(spawn(program, args));
}

void SystemLauncher::open_default(const std::string& document_or_address) {
  // xdg-open takes a leading "-" as an option; "./" keeps such a relative file name a file name.
  const bool looks_like_option = !document_or_address.empty() && document_or_address.front() == '-';
  pid_t pid = -1;
  try {
    pid = spawn("xdg-open", {looks_like_option ? "./" + document_or_address : document_or_address});
  } catch (const automation::AutomationError&) {
    tell_no_browser(document_or_address);
    throw;
  }
  int status = 0;
  const bool ended = time::wait_until(
      [&] {
        pid_t waited;
        while ((waited = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        return waited != 0;
      },
      kOpenCheck);
  if (!ended) return reap_in_background(pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoMethodAvailable) {
    tell_no_browser(document_or_address);
    throw automation::AutomationError(automation::errors::kFail, "launcher", no_browser_message(document_or_address));
  }
}

ProgramOutput run_for_output(const std::string& program, const std::vector<std::string>& args, std::size_t limit) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw start_error(program, errno);
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(setup.mutable_actions(), out[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw start_error(program, rc);
  }
  ProgramOutput result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const auto keep = std::min(static_cast<std::size_t>(n), limit - std::min(limit, result.out.size()));
    result.out.append(buffer, keep);
  }
  close(out[0]);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited == pid && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

namespace {

// A pipe's end for the helper's input: written without waiting, and a helper that is gone makes the
// write fail with EPIPE instead of raising SIGPIPE in our process.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  const ssize_t written = ::write(fd, data, size);
  if (written < 0 && errno == EPIPE) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
    errno = EPIPE;
  }
  const int saved = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return written;
}

}  // namespace

HelperRun run_helper(const std::string& program, const std::vector<std::string>& args, std::string_view input,
                     const HelperLimits& limits) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw start_error(program, errno);
  if (pipe2(out, O_CLOEXEC) != 0) {
    const int error = errno;
    close(in[0]);
    close(in[1]);
    throw start_error(program, error);
  }
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(setup.mutable_actions(), in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(setup.mutable_actions(), out[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    throw start_error(program, rc);
  }
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  int to_child = input.empty() ? (close(in[1]), -1) : in[1];

  HelperRun result;
  const auto deadline = std::chrono::steady_clock::now() + limits.wall_time;
  char buffer[65536];
  for (bool open = true; open;) {
    if ((limits.abandoned && limits.abandoned->load()) || std::chrono::steady_clock::now() >= deadline) {
      result.overran = true;
      break;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
    // Short waits, so that an abandoned helper is noticed soon.
    if (poll(fds, to_child >= 0 ? 2 : 1, 50) < 0 && errno != EINTR) break;
    if (to_child >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write_without_sigpipe(to_child, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) {
        close(to_child);  // all written, or the helper stopped reading: it sees the end of its input
        to_child = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        open = false;
      } else if (result.out.size() + static_cast<std::size_t>(n) > limits.max_output) {
        result.overran = true;
        break;
      } else {
        result.out.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  if (to_child >= 0) close(to_child);
  close(out[0]);
  // A helper may outlive its output: it still ends within the same bounds.
  int status = 0;
  while (!result.overran) {
    const pid_t waited = waitpid(pid, &status, WNOHANG);
    if (waited == pid) {
      if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
      return result;
    }
    if (waited < 0 && errno != EINTR) return result;
    if ((limits.abandoned && limits.abandoned->load()) || std::chrono::steady_clock::now() >= deadline)
      result.overran = true;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(-pid, SIGKILL);  // the helper leads a process group of its own: whatever it started goes too
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

std::string companion_program(const std::string& name, const char* variable, const std::string& built_folder) {
  if (const char* program = std::getenv(variable); program && *program) return program;
  // Beside the running program first: an installed program never looks into a build folder that
  // someone could make on another machine.
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::string beside = (self.parent_path() / name).string();
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  if (const std::string built = built_folder + "/" + name; ::access(built.c_str(), X_OK) == 0) return built;
  return name;
}

Launcher& current() {
  static SystemLauncher system;
  Launcher* launcher = installed.load();
  return launcher ? *launcher : system;
}

void install(Launcher* launcher) { installed.store(launcher); }

ScopedLauncher::ScopedLauncher(Launcher& launcher) : previous_(installed.exchange(&launcher)) {}
ScopedLauncher::~ScopedLauncher() { installed.store(previous_); }

}  // namespace dovetrace::launcher
