/*
 * Reads files within a byte bound and reports refusals as ReadError with a "Cannot read PATH:
 * REASON" message. RegularFile opens without blocking, checks on the open descriptor that it is a
 * regular file within the limit, and read_pieces streams it in 64 KiB chunks counted against the
 * same limit. read_all and read_regular_file build on it. read_private_file adds an owner and mode
 * check on the same descriptor before reading. read_input reads any file or standard input with a
 * blocking open and enforces the limit as it appends. remove_stale_temporaries sweeps old
 * leftovers and ignores every error.
 */
#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace dovetrace::files {
namespace {

[[noreturn]] void refuse(const std::filesystem::path& path, std::errc error, std::string_view reason) {
  throw ReadError(fmt::format("Cannot read {}: {}", path.string(), reason), error);
}

// A system errno becomes both the errc and the message text, e.g. ENOENT gives "No such file or
// directory".
[[noreturn]] void refuse(const std::filesystem::path& path, int error) {
  refuse(path, static_cast<std::errc>(error), std::generic_category().message(error));
}

}  // namespace

// A unit is used only when it divides the count exactly: 268435456 gives "256 MB", 2048 gives "2
// KB", 1536 gives "1536 bytes".
std::string size_text(std::uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return fmt::format("{} MB", bytes >> 20);
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return fmt::format("{} KB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

RegularFile::RegularFile(const std::filesystem::path& path, std::uint64_t limit) : path_(path), limit_(limit) {
  // O_NONBLOCK lets a FIFO at the path open at once; the fstat below then refuses it.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) refuse(path, errno);
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    refuse(path, std::errc::invalid_argument, "it is not a regular file");
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
  // This is only the size at open time. read_pieces checks the limit again against the bytes
  // actually read.
  if (size_ > limit) {
    ::close(fd_);
    refuse(path, std::errc::file_too_large, fmt::format("it is larger than {}", size_text(limit)));
  }
}

RegularFile::~RegularFile() { ::close(fd_); }

// The view passed to piece points into this stack buffer and is valid only during that call, so a
// callback must copy what it keeps.
void RegularFile::read_pieces(const std::function<void(std::string_view)>& piece) {
  char buffer[1 << 16];
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) refuse(path_, errno);
    if (got == 0) return;
    total += static_cast<std::uint64_t>(got);
    // Counting the bytes read, not trusting size_, catches a file that grew after the open: with a
    // limit of 100 000, a second chunk that brings the total to 131 072 throws before it is handed
    // on.
    if (total > limit_)
      refuse(path_, std::errc::file_too_large, fmt::format("it is larger than {}", size_text(limit_)));
    piece(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
}

std::string RegularFile::read_all() {
  std::string bytes;
  // Reserving the size seen at open avoids regrowth for an unchanged file, and append still copes
  // if it grew.
  bytes.reserve(static_cast<std::size_t>(size_));
  read_pieces([&](std::string_view piece) { bytes.append(piece); });
  return bytes;
}

std::string read_private_file(const std::filesystem::path& path, std::uint64_t limit) {
  RegularFile file(path, limit);
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) refuse(path, errno);
  // Any group or other bit fails: 0640 leaves 040 and is refused, while 0600 and 0400 pass.
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    refuse(path, std::errc::permission_denied,
           fmt::format("it must be a file of your own that only you can read (chmod 600 {})", path.string()));
  return file.read_all();
}

std::string read_input(const std::filesystem::path& path, std::uint64_t limit) {
  const bool standard_input = path == "-";
  const std::filesystem::path name = standard_input ? "standard input" : path;
  // There is no O_NONBLOCK here, so a pipe or device the user names waits for its data.
  const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) refuse(name, errno);
  struct Close {
    int fd;
    bool owned;
    ~Close() {
      if (owned) ::close(fd);
    }
  } close_after{fd, !standard_input};
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) refuse(name, errno);
    if (got == 0) return bytes;
    // The bound is checked before appending, so the string never exceeds it: with a limit of 100
    // and 90 bytes held, a read of 20 is refused.
    if (bytes.size() + static_cast<std::uint64_t>(got) > limit)
      refuse(name, std::errc::file_too_large, fmt::format("it is larger than {}", size_text(limit)));
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
  return RegularFile(path, limit).read_all();
}

void remove_stale_temporaries(const std::filesystem::path& folder,
                              const std::function<bool(std::string_view name)>& is_temporary,
                              std::chrono::seconds age) {
  std::error_code error;
  const auto now = std::filesystem::file_time_type::clock::now();
  // If the folder cannot be read, error is set and the loop sees no entries, so nothing happens.
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    if (!is_temporary(item.path().filename().string())) continue;
    std::error_code ignored;
    // is_regular_file follows links, so is_symlink is needed to skip a link that points at a
    // regular file.
    if (!item.is_regular_file(ignored) || item.is_symlink(ignored)) continue;
    const auto written = item.last_write_time(ignored);
    // A file whose time cannot be read is kept. With the default age, a file written 90 seconds
    // ago is removed and one written 30 seconds ago is kept.
    if (!ignored && now - written > age) std::filesystem::remove(item.path(), ignored);
  }
}

}  // namespace dovetrace::files
