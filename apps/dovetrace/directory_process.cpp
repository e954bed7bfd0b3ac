#include "apps/dovetrace/directory_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>


namespace dovetrace::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDemoFolderPrefix = "dovetrace-demo-";

// The lock a running demo holds in its folder.
fs::path owner_of(const fs::path& folder) { return folder / "owner"; }

// Folders of earlier demos that ended without removing theirs (killed outright, or the machine
// stopped): this user's own, whose lock nobody holds. A lock file younger than a second may belong
// to a demo starting this very moment, between making the file and locking it; a folder without a
// lock file (made by an older version, or killed at once) goes once it is an hour old.
void remove_abandoned_demo_folders(const fs::path& temporary) {
  std::error_code error;
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  for (const auto& entry : fs::directory_iterator(temporary, error)) {
    if (!entry.path().filename().string().starts_with(kDemoFolderPrefix)) continue;
    struct stat folder {};
    if (::lstat(entry.path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid())
      continue;
    struct stat lock {};
    if (::lstat(files::FileLock::path_for(owner_of(entry.path())).c_str(), &lock) != 0) {
      if (errno == ENOENT && now - folder.st_mtime > 3600) fs::remove_all(entry.path(), error);
      continue;
    }
    if (now - lock.st_ctime < 1) continue;
    try {
      const files::FileLock owner(owner_of(entry.path()), std::chrono::milliseconds(0));
      fs::remove_all(entry.path(), error);
    } catch (const files::LockError&) {
      // Held: that demo is running. Or not a lock file of ours: not ours to remove.
    }
  }
}

}  // namespace

ThrowawayFolder::ThrowawayFolder() {
  const auto temporary = fs::temp_directory_path();
  remove_abandoned_demo_folders(temporary);
  std::string pattern = (temporary / (std::string(kDemoFolderPrefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
  try {
    owner_.emplace(owner_of(path_), std::chrono::milliseconds(0));
  } catch (const files::LockError& e) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    throw std::runtime_error(e.what());
  }
}

ThrowawayFolder::~ThrowawayFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ThrowawayFolder::use_for_settings() const {
  std::filesystem::create_directories(path_ / "settings");
  setenv("DOVETRACE_REGISTRY_DIR", (path_ / "settings").c_str(), 1);
}

std::filesystem::path sample_directory_program() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::current_path() : self.parent_path()) / "dovetrace-directory";
}
DirectoryProcess::DirectoryProcess(const std::filesystem::path& program, const std::filesystem::path& database,
                                   std::chrono::seconds limit) {
  launcher::StartPlan plan(program.string(), {"--listen", "127.0.0.1:0", "--db", database.string()});
  // Ends when this program does, however it ends (a SIGKILL included). The signal comes when the
  // thread that started it ends, which is the one that stops it too.
  plan.lifetime = launcher::Lifetime::kDiesWithUs;
  // Its first line says where it listens; creating the listings the first time takes a moment. Its
  // output stays open until it is stopped.
  auto listening = launcher::start_listening(plan, limit);
  child_ = std::move(listening.child);
  url_ = listening.address + "/";
}

DirectoryProcess::~DirectoryProcess() { stop(); }

void DirectoryProcess::stop() { (void)child_.stop(std::chrono::seconds(5)); }

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
// How long the windows have to close before the demo is ended outright.
constexpr int kGraceMs = 5000;

// The write end of the live EndOnSignal's pipe: all a signal handler may touch.
std::atomic<int> signal_pipe{-1};
struct sigaction earlier_actions[std::size(kEndingSignals)];

void on_ending_signal(int signal) {
  const int saved = errno;
  const char number = static_cast<char>(signal);
  if (const int fd = signal_pipe.load(); fd >= 0) (void)!write(fd, &number, 1);
  errno = saved;
}

// The next byte from the pipe, waiting at most `timeout_ms` (-1: for ever); -1 when none came.
int next_byte(int fd, int timeout_ms) {
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, timeout_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled != 1) return -1;
    char byte;
    const ssize_t got = read(fd, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return got == 1 ? static_cast<unsigned char>(byte) : -1;
  }
}

}  // namespace

EndOnSignal::EndOnSignal(const ThrowawayFolder& folder) : folder_(folder.path()) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(fmt::format("pipe: {}", std::strerror(errno)));
  watcher_ = std::thread([this] { watch(); });
  signal_pipe.store(wake_[1]);
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &action, &earlier_actions[i]);
}

EndOnSignal::~EndOnSignal() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &earlier_actions[i], nullptr);
  signal_pipe.store(-1);
  const char stop = 0;
  (void)!write(wake_[1], &stop, 1);
  watcher_.join();
  close(wake_[0]);
  close(wake_[1]);
}

EndOnSignal::Closer::~Closer() {
  if (!owner_) return;
  std::lock_guard lock(owner_->mutex_);
  owner_->close_windows_ = nullptr;
}

EndOnSignal::Closer EndOnSignal::close_with(std::function<void()> close_windows) {
  std::lock_guard lock(mutex_);
  close_windows_ = std::move(close_windows);
  return Closer(this);
}

void EndOnSignal::watch() {
  const int signal = next_byte(wake_[0], -1);
  if (signal <= 0) return;  // the demo ended
  {
    std::lock_guard lock(mutex_);
    if (!close_windows_) end_now(signal);
    close_windows_();
  }
  // The demo ends the normal way, and this object with it; a second signal does not wait.
  if (next_byte(wake_[0], kGraceMs) != 0) end_now(signal);
}

void EndOnSignal::end_now(int signal) {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  ::signal(signal, SIG_DFL);
  kill(getpid(), signal);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  _exit(128 + signal);  // the signal was blocked everywhere
}

}  // namespace dovetrace::cli
