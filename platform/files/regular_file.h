#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace dovetrace::files {

// Why a file is not read: its message names the path and the reason ("Cannot read PATH: REASON");
// `reason` is std::errc::invalid_argument for a file that is not a regular file, file_too_large past
// the bound, otherwise what the system said.
class ReadError : public std::runtime_error {
 public:
  ReadError(const std::string& message, std::errc reason) : std::runtime_error(message), reason_(reason) {}
  [[nodiscard]] std::errc reason() const { return reason_; }

 private:
  std::errc reason_;
};

// A file opened for reading that is known to be a regular file of at most the caller's bound.
// Opening never waits (a FIFO at the path would block the opener for ever) and the checks are made
// on the open file, so a path changed in between cannot slip a device or a FIFO past them.
class RegularFile {
 public:
  // Throws ReadError: missing or unreadable, not a regular file (a FIFO, a device, a folder), or
  // larger than `limit` bytes. A symbolic link is followed.
  RegularFile(const std::filesystem::path& path, std::uint64_t limit);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  // The size when opened.
  [[nodiscard]] std::uint64_t size() const { return size_; }
  // The whole file; a file that grew past the bound since it was opened fails as one that was too large.
  [[nodiscard]] std::string read_all();
  // Calls `piece` with the file's bytes in order, at most `limit` bytes in all (as read_all).
  void read_pieces(const std::function<void(std::string_view)>& piece);

 private:
  std::filesystem::path path_;
  std::uint64_t limit_;
  std::uint64_t size_ = 0;
  int fd_ = -1;
};

// RegularFile(path, limit).read_all().
[[nodiscard]] std::string read_regular_file(const std::filesystem::path& path, std::uint64_t limit);

// A secret of the user's (a password, a key), read as read_regular_file() reads, from a file that must be
// this user's own and that nobody else may read or write (mode 0600 or stricter); ReadError with
// std::errc::permission_denied otherwise, saying how to mend it. The checks are made on the open file.
[[nodiscard]] std::string read_private_file(const std::filesystem::path& path, std::uint64_t limit);

// What a program is handed to read: a file named on its command line ("-" for standard input), which
// may be a pipe or a device the user chose. Read up to `limit` bytes; past them ReadError with
// std::errc::file_too_large, so an endless or huge input costs the bound, not all memory.
[[nodiscard]] std::string read_input(const std::filesystem::path& path, std::uint64_t limit);

// The bound as people read it: "256 MB", "1 MB", "900 bytes".
[[nodiscard]] std::string size_text(std::uint64_t bytes);

// Removes the files of `folder` that `is_temporary` names (by file name) and that were last written
// longer than `age` ago: what a writer killed between its temporary file and the rename left behind.
// Younger ones may belong to a writer still at work. Failures are ignored; the next write tries again.
void remove_stale_temporaries(const std::filesystem::path& folder,
                              const std::function<bool(std::string_view name)>& is_temporary,
                              std::chrono::seconds age = std::chrono::minutes(1));

}  // namespace dovetrace::files
