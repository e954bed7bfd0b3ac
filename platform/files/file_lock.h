#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace dovetrace::files {

// A lock that could not be taken. what() is the whole sentence for the user, naming the path and
// the reason; code() is the error behind it.
class LockError : public std::system_error {
 public:
  LockError(int error, std::string message)
      : std::system_error(error, std::generic_category()), message_(std::move(message)) {}
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Another process (or another holder in this one) kept the lock past the wait.
class LockBusy : public LockError {
 public:
  explicit LockBusy(const std::filesystem::path& target);
};

// An exclusive advisory lock that serializes every read-modify-write of one file, across processes
// and threads: whoever holds it reads the file, changes it and replaces it before the next one reads.
// It sits on a file of its own (the target's name + ".lock", created when missing) because the target
// itself is replaced on every save. Released with the object.
//
// The lock file sits in a folder others may have written to, so only a regular file of this user's
// with no other name is taken as the lock: a link, a pipe, a device, another user's file or one with
// a second name is refused, never followed or opened for
// more than a look (LockError naming the path and why). Readers never take the lock, so only writers
// wait, and never for ever: after `wait` it throws LockBusy. Other failures throw LockError too.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& target) : FileLock(target, default_wait()) {}
  FileLock(const std::filesystem::path& target, std::chrono::milliseconds wait);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;

  // The lock file's descriptor, open for reading and writing.
  [[nodiscard]] int fd() const { return fd_; }

  [[nodiscard]] static std::filesystem::path path_for(const std::filesystem::path& target);

  // How long a writer waits for a lock held elsewhere: a few seconds, long enough for any save to end,
  // short enough that a stopped holder (Ctrl-Z, a debugger) is reported instead of hanging its waiters.
  // Process-wide, so tests can shorten it.
  static constexpr std::chrono::milliseconds kDefaultWait{5000};
  [[nodiscard]] static std::chrono::milliseconds default_wait();
  static void set_default_wait(std::chrono::milliseconds wait);

 private:
  int fd_;
};

}  // namespace dovetrace::files
