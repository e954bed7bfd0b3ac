#include "platform/launcher/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/launcher/listening_address.h"
#include "platform/time/clock.h"
#include "platform/ui/ui.h"

extern char** environ;

namespace dovetrace::launcher {
namespace {

std::atomic<Launcher*> installed{nullptr};

// We do not always wait for the programs we start, but someone must collect their exit status or they
// stay behind as zombies. A detached thread blocked in waitpid on that one pid does it: it never reaps
// a child that another part of the process (Qt, a test) is waiting for, needs no SIGCHLD handler that
// would fight theirs, and costs one sleeping thread per program still running.
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The argument and environment vectors of a start, made before it: a forked child may not allocate.
class Words {
 public:
  explicit Words(const StartPlan& plan) {
    words_.reserve(plan.args.size() + 1);
    words_.push_back(plan.program);
    words_.insert(words_.end(), plan.args.begin(), plan.args.end());
    for (auto& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
    if (plan.environment.empty()) return;
    for (char** entry = environ; *entry; ++entry) {
      const std::string_view variable(*entry);
      const auto name = variable.substr(0, variable.find('='));
      const bool changed = std::any_of(plan.environment.begin(), plan.environment.end(),
                                       [&](const auto& change) { return change.first == name; });
      if (!changed) environment_.emplace_back(variable);
    }
    // A name changed twice takes its last change.
    const auto& changes = plan.environment;
    for (auto change = changes.begin(); change != changes.end(); ++change) {
      const bool changed_again = std::any_of(change + 1, changes.end(),
                                             [&](const auto& later) { return later.first == change->first; });
      if (change->second && !changed_again) environment_.push_back(change->first + "=" + *change->second);
    }
    for (auto& entry : environment_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
  }
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.empty() ? environ : envp_.data(); }

 private:
  std::vector<std::string> words_, environment_;
  std::vector<char*> argv_, envp_;
};

// What becomes of descriptors 0, 1 and 2 in the child: a file opened there, or a descriptor of ours
// (the child's end of a pipe) put in place. Both ways of starting carry out the same list.
struct StreamSetup {
  struct Action {
    int target = -1;
    int source = -1;             // a descriptor of ours, or -1 to open `path`
    const char* path = nullptr;  // points into the plan, which outlives the start
    int flags = 0;
    mode_t mode = 0;
  };
  Action actions[3];
  int count = 0;
  int ours[3] = {-1, -1, -1};    // our ends of the pipes
  int theirs[3] = {-1, -1, -1};  // the child's ends, closed here once it has started

  StreamSetup(const StreamSetup&) = delete;
  StreamSetup& operator=(const StreamSetup&) = delete;
  StreamSetup(const StartPlan& plan) {
    const Stream* streams[3] = {&plan.in, &plan.out, &plan.err};
    for (int fd = 0; fd < 3; ++fd) {
      const Stream& stream = *streams[fd];
      switch (stream.kind) {
        case Stream::Kind::kInherit:
          break;
        case Stream::Kind::kNull:
          actions[count++] = {fd, -1, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0};
          break;
        case Stream::Kind::kFile:
          actions[count++] = {fd, -1, stream.path.c_str(), stream.flags, stream.mode};
          break;
        case Stream::Kind::kPipe: {
          int ends[2];
          if (pipe2(ends, O_CLOEXEC) != 0) {
            const int error = errno;
            close_all();
            throw start_error(plan.program, error);
          }
          // The reading end is ours for output, the child's for input.
          ours[fd] = fd == 0 ? ends[1] : ends[0];
          theirs[fd] = fd == 0 ? ends[0] : ends[1];
          actions[count++] = {fd, theirs[fd], nullptr, 0, 0};
          break;
        }
      }
    }
  }
  ~StreamSetup() {
    for (int& fd : theirs) close_fd(fd);
  }
  void close_all() {
    for (int& fd : ours) close_fd(fd);
    for (int& fd : theirs) close_fd(fd);
  }
};

// Signals we ignore (a broken pipe while talking to a server) must not stay ignored in the child.
constexpr int kDefaultInChild[] = {SIGPIPE, SIGCHLD};

pid_t start_with_posix_spawn(const StartPlan& plan, Words& words, const StreamSetup& streams) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int signal : kDefaultInChild) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (plan.lifetime == Lifetime::kOwnSession) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  for (int i = 0; i < streams.count; ++i) {
    const auto& action = streams.actions[i];
    if (action.source >= 0)
      posix_spawn_file_actions_adddup2(&actions, action.source, action.target);
    else
      posix_spawn_file_actions_addopen(&actions, action.target, action.path, action.flags, action.mode);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  // glibc reports a failed exec (missing program, no permission) as the result of posix_spawnp.
  const int rc = posix_spawnp(&pid, plan.program.c_str(), &actions, &attr, words.argv(), words.envp());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw start_error(plan.program, rc);
  return pid;
}

// posix_spawn cannot ask for the parent-death signal, so a child that dies with us is forked. The
// copy of a process with other threads may make only async-signal-safe calls until it runs the
// program: everything it needs was made before, and it tells a failed exec through a pipe that the
// exec closes.
pid_t start_with_fork(const StartPlan& plan, Words& words, const StreamSetup& streams) {
  int failed[2];
  if (pipe2(failed, O_CLOEXEC) != 0) throw start_error(plan.program, errno);
  // No handler of ours may run in the child before its handlers are reset.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction action {};
      if (sigaction(signal, nullptr, &action) != 0) continue;
      if (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN) {
        action.sa_handler = SIG_DFL;
        action.sa_flags = 0;
        sigaction(signal, &action, nullptr);
      }
    }
    for (const int number : kDefaultInChild) ::signal(number, SIG_DFL);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int error = 0;
    if (getppid() != parent) _exit(127);  // we died before the signal was asked for
    for (int i = 0; i < streams.count && error == 0; ++i) {
      const auto& action = streams.actions[i];
      const int fd = action.source >= 0 ? action.source : open(action.path, action.flags, action.mode);
      if (fd < 0 || dup2(fd, action.target) < 0) error = errno;
      if (action.source < 0 && fd >= 0 && fd != action.target) close(fd);
    }
    if (error == 0) {
      close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execvpe(plan.program.c_str(), words.argv(), words.envp());
      error = errno;
    }
    (void)!write(failed[1], &error, sizeof error);
    _exit(127);
  }
  const int fork_error = pid < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(failed[1]);
  int error = fork_error;
  if (pid > 0) {
    ssize_t got;
    while ((got = read(failed[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got != sizeof error) error = 0;
  }
  close(failed[0]);
  if (error != 0) {
    if (pid > 0)
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    throw start_error(plan.program, error);
  }
  return pid;
}

// Waits for `pid` without blocking; its status once it has ended (or is no child of ours any more).
bool reaped(pid_t pid, int& status, int options, struct rusage* usage) {
  for (;;) {
    const pid_t done = wait4(pid, &status, options, usage);
    if (done == pid) return true;
    if (done == 0) return false;
    if (errno != EINTR) {
      status = -1;
      return true;
    }
  }
}

}  // namespace

automation::AutomationError start_error(const std::string& program, int error_code) {
  std::int32_t number = automation::errors::kFail;
  if (error_code == ENOENT || error_code == ENOTDIR) number = errors::kFileNotFound;
  if (error_code == EACCES || error_code == EPERM) number = errors::kAccessDenied;
  return {number, "launcher", "Cannot start \"" + program + "\": " + std::strerror(error_code)};
}

Child spawn(const StartPlan& plan) {
  Words words(plan);
  StreamSetup streams(plan);
  pid_t pid = -1;
  try {
    pid = plan.lifetime == Lifetime::kDiesWithUs ? start_with_fork(plan, words, streams)
                                                 : start_with_posix_spawn(plan, words, streams);
  } catch (...) {
    streams.close_all();
    throw;
  }
  return Child(pid, streams.ours[0], streams.ours[1], streams.ours[2]);
}

int replace_process(const StartPlan& plan) {
  Words words(plan);
  execvpe(plan.program.c_str(), words.argv(), words.envp());
  return errno;
}

Listening start_listening(StartPlan plan, std::chrono::milliseconds limit, std::chrono::milliseconds grace) {
  plan.out = Stream::pipe();
  Child child = spawn(plan);
  try {
    std::string address = read_listening_address(child.out(), plan.program, limit);
    return {std::move(child), std::move(address)};
  } catch (const std::runtime_error&) {
    child.stop(grace);
    throw;
  }
}

int exit_code(int wait_status) { return wait_status >= 0 && WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

Child::~Child() { end_and_close(); }

void Child::end_and_close() {
  if (pid_ > 0) stop();
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    end_and_close();
    pid_ = std::exchange(other.pid_, -1);
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
  }
  return *this;
}

void Child::close_in() { close_fd(in_); }
void Child::close_out() { close_fd(out_); }

std::optional<int> Child::try_wait(struct rusage* usage) {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  if (!reaped(pid_, status, WNOHANG, usage)) return std::nullopt;
  pid_ = -1;
  return status;
}

int Child::wait(struct rusage* usage) {
  if (pid_ <= 0) return -1;
  int status = 0;
  reaped(pid_, status, 0, usage);
  pid_ = -1;
  return status;
}

void Child::signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

int Child::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return -1;
  const pid_t pid = pid_;
  // Its process group holds what it started too; it is still ours while we have not reaped its leader.
  const auto to_all = [pid](int signal) {
    if (::kill(-pid, signal) != 0) ::kill(pid, signal);
  };
  if (grace.count() > 0) {
    to_all(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
      if (const auto status = try_wait()) {
        // Its group keeps the number while any of it remains: what did not go with it goes now.
        ::kill(-pid, SIGKILL);
        return *status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  to_all(SIGKILL);
  return wait();
}

pid_t Child::detach() {
  const pid_t pid = std::exchange(pid_, -1);
  if (pid > 0) reap_in_background(pid);
  return pid;
}

namespace {

// xdg-open's exit status when no program on this machine opens the address.
constexpr int kNoMethodAvailable = 3;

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
  spawn(StartPlan(program, args)).detach();
}

void SystemLauncher::open_default(const std::string& document_or_address) {
  // xdg-open takes a leading "-" as an option; "./" keeps such a relative file name a file name.
  const bool looks_like_option = !document_or_address.empty() && document_or_address.front() == '-';
  Child xdg_open;
  try {
    xdg_open = spawn(StartPlan("xdg-open", {looks_like_option ? "./" + document_or_address : document_or_address}));
  } catch (const automation::AutomationError&) {
    tell_no_browser(document_or_address);
    throw;
  }
  std::optional<int> status;
  time::wait_until([&] { return (status = xdg_open.try_wait()).has_value(); }, kOpenCheck);
  if (!status) {
    xdg_open.detach();
    return;
  }
  if (exit_code(*status) == kNoMethodAvailable) {
    tell_no_browser(document_or_address);
    throw automation::AutomationError(automation::errors::kFail, "launcher", no_browser_message(document_or_address));
  }
}

ProgramOutput run_for_output(const std::string& program, const std::vector<std::string>& args, std::size_t limit) {
  StartPlan plan(program, args);
  plan.out = Stream::pipe();
  Child child = spawn(plan);
  ProgramOutput result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(child.out(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const auto keep = std::min(static_cast<std::size_t>(n), limit - std::min(limit, result.out.size()));
    result.out.append(buffer, keep);
  }
  child.close_out();
  result.exit_status = exit_code(child.wait());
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
  StartPlan plan(program, args);
  plan.in = Stream::pipe();
  plan.out = Stream::pipe();
  Child child = spawn(plan);
  fcntl(child.in(), F_SETFL, O_NONBLOCK);
  if (input.empty()) child.close_in();

  HelperRun result;
  const auto deadline = std::chrono::steady_clock::now() + limits.wall_time;
  const auto overrunning = [&] {
    return (limits.abandoned && limits.abandoned->load()) || std::chrono::steady_clock::now() >= deadline;
  };
  char buffer[65536];
  for (bool open = true; open;) {
    if (overrunning()) {
      result.overran = true;
      break;
    }
    pollfd fds[2] = {{child.out(), POLLIN, 0}, {child.in(), POLLOUT, 0}};
    // Short waits, so that an abandoned helper is noticed soon.
    if (poll(fds, child.in() >= 0 ? 2 : 1, 50) < 0 && errno != EINTR) break;
    if (child.in() >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write_without_sigpipe(child.in(), input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      // All written, or the helper stopped reading: it sees the end of its input.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) child.close_in();
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      const ssize_t n = read(child.out(), buffer, sizeof buffer);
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
  child.close_in();
  child.close_out();
  // A helper may outlive its output: it still ends within the same bounds.
  while (!result.overran) {
    if (const auto status = child.try_wait()) {
      result.exit_status = exit_code(*status);
      return result;
    }
    if (overrunning())
      result.overran = true;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Handling outside input, it gets no grace: whatever it started goes with it.
  child.stop(std::chrono::milliseconds(0));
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
