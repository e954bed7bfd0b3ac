#pragma once

#include <filesystem>

namespace dovetrace::files {

// An exclusive advisory lock that serializes every read-modify-write of one file, across processes
// and threads: whoever holds it reads the file, changes it and replaces it before the next one reads.
// It sits on a file of its own (the target's name + ".lock", created when missing) because the target
// itself is replaced on every save. Waits for the lock; released with the object. Throws
// std::system_error naming the file when the lock file cannot be opened or locked.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& target);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // The lock file's descriptor, open for reading and writing.
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace dovetrace::files
