#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace dovetrace::files {
namespace {

std::atomic<std::int64_t> default_wait_ms{FileLock::kDefaultWait.count()};

[[noreturn]] void fail(int error, std::string what) { throw LockError(error, std::move(what)); }

// Why the file at the lock's path cannot be our lock, or nullptr when it can.
const char* refusal(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_uid != ::geteuid()) return "it belongs to another user";
  if (st.st_nlink != 1) return "it has another name (a hard link) elsewhere";
  return nullptr;
}

int open_lock_file(const std::filesystem::path& target) {
  const auto path = FileLock::path_for(target);
  // O_NOFOLLOW: a link planted at the lock's path is refused, never followed to (or creating) its
  // target. O_NONBLOCK: a pipe there must not hold up the open.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP)
      fail(error, fmt::format("cannot lock {}: refused the lock file {}: it is a symbolic link", target.string(),
                              path.string()));
    fail(error, fmt::format("cannot lock {}: cannot open {}: {}", target.string(), path.string(),
                            std::generic_category().message(error)));
  }
  struct stat st {};
  const char* why = ::fstat(fd, &st) != 0 ? "it cannot be examined" : refusal(st);
  if (why) {
    ::close(fd);
    fail(EPERM, fmt::format("cannot lock {}: refused the lock file {}: {}", target.string(), path.string(), why));
  }
  return fd;
}

// Wakes a waiter when the file at `path` is closed by anyone.
class CloseWatch {
 public:
  explicit CloseWatch(const std::filesystem::path& path) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_CLOSE | IN_DONT_FOLLOW) < 0) {
      ::close(fd_);
      fd_ = -1;  // no watch (out of watches): the waits below are then plain pauses
    }
  }
  ~CloseWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  CloseWatch(const CloseWatch&) = delete;
  CloseWatch& operator=(const CloseWatch&) = delete;

  // Returns when the file was closed, or after `longest`.
  void wait(std::chrono::steady_clock::duration longest) {
    const auto ms = std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(longest).count());
    if (fd_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(ms)) == 1) {
      alignas(inotify_event) char events[4096];
      while (::read(fd_, events, sizeof events) > 0) {
      }
    }
  }

 private:
  int fd_;
};

}  // namespace

LockBusy::LockBusy(const std::filesystem::path& target)
    : LockError(EWOULDBLOCK, fmt::format("Another Dovetrace program holds {}; try again.", target.string())) {}

std::filesystem::path FileLock::path_for(const std::filesystem::path& target) { return target.string() + ".lock"; }

std::chrono::milliseconds FileLock::default_wait() { return std::chrono::milliseconds(default_wait_ms.load()); }

void FileLock::set_default_wait(std::chrono::milliseconds wait) { default_wait_ms.store(wait.count()); }

FileLock::FileLock(const std::filesystem::path& target, std::chrono::milliseconds wait) : fd_(open_lock_file(target)) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // A blocking flock cannot be given a time limit without a signal, which a library must not take
  // over. Instead the waiter sleeps until the lock file is closed, which is when a holder lets go
  // (or at most a moment, in case that goes unseen), so a writer that saves over and over does not
  // keep the lock from the others.
  std::optional<CloseWatch> closes;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      ::close(fd_);
      fail(error, fmt::format("cannot lock {}: {}", target.string(), std::generic_category().message(error)));
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      ::close(fd_);
      throw LockBusy(target);
    }
    if (!closes) {
      closes.emplace(FileLock::path_for(target));
      continue;  // a close before the watch began would go unseen: try again first
    }
    closes->wait(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20)));
  }
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
}

}  // namespace dovetrace::files
