#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

// The directory's configuration file: its sources, one a line, as open_source reads them.
namespace dovetrace::directory {

// The sources of a configuration file: one a line, blank lines and "#" comments left out. A file that
// is not there names none; one that cannot be read (not this user's to read, not a regular file, past
// 1 MB) is logged and names none, so the user's other sources still answer.
[[nodiscard]] std::vector<std::string> configured_sources(const std::filesystem::path& file);

// What tells a changed file from the one read before: an edit in place (size, time) or one saved by
// renaming a new file over it (device and inode), or a file that came or went.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
  }
};
[[nodiscard]] FileStamp stamp_of(const std::filesystem::path& file);

}  // namespace dovetrace::directory
