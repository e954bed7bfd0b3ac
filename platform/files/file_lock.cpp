#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace dovetrace::files {

FileLock::FileLock(const std::filesystem::path& target)
    : fd_(::open((target.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
  const auto fail = [&](int error) {
    throw std::system_error(error, std::generic_category(), fmt::format("cannot lock {}", target.string()));
  };
  if (fd_ < 0) fail(errno);
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd_);
    fail(error);
  }
}

FileLock::~FileLock() { ::close(fd_); }  // the lock goes with the descriptor

}  // namespace dovetrace::files
