/*
 * Reads the source lines of the configuration file. It also takes a stamp of the file, so a caller
 * can tell whether the file changed since its last read.
 */
#include "directory/configuration.h"

#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "platform/files/regular_file.h"

namespace dovetrace::directory {

std::vector<std::string> configured_sources(const std::filesystem::path& file) {
  constexpr std::uint64_t kLargestConfiguration = 1 << 20;
  std::vector<std::string> sources;
  std::string text;
  try {
    text = files::read_regular_file(file, kLargestConfiguration);
  } catch (const files::ReadError& e) {
    // A missing file is not logged, so running without one stays quiet; every other read failure
    // is reported on each call.
    if (e.reason() != std::errc::no_such_file_or_directory)
      std::fprintf(stderr, "dovetrace-directory: %s; its sources are left out\n", e.what());
    return sources;
  }
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    sources.push_back(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
  }
  return sources;
}

FileStamp stamp_of(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

}  // namespace dovetrace::directory
