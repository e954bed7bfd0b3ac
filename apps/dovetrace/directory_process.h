#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace dovetrace::cli {

// A folder for a demonstration's settings and listings, removed with everything in it.
class ThrowawayFolder {
 public:
  ThrowawayFolder();  // throws std::runtime_error when no folder can be made
  ~ThrowawayFolder();
  ThrowawayFolder(const ThrowawayFolder&) = delete;
  ThrowawayFolder& operator=(const ThrowawayFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // From now on this process keeps its settings in the folder's "settings" folder, so the user's own
  // stay as they are.
  void use_for_settings() const;

 private:
  std::filesystem::path path_;
};

// dovetrace-directory beside this program.
[[nodiscard]] std::filesystem::path sample_directory_program();

// The local sample directory (dovetrace-directory) run as a child process on a free loopback port,
// for the demo. Stopped with SIGTERM and waited for when the object goes, on every way out.
class DirectoryProcess {
 public:
  // Starts `program` with its listings in `database` and waits, at most `limit`, for the address it
  // prints on its first line. Throws std::runtime_error when it cannot be started, ends early or
  // does not say where it listens in time.
  DirectoryProcess(const std::filesystem::path& program, const std::filesystem::path& database,
                   std::chrono::seconds limit = std::chrono::seconds(60));
  ~DirectoryProcess();
  DirectoryProcess(const DirectoryProcess&) = delete;
  DirectoryProcess& operator=(const DirectoryProcess&) = delete;

  // "http://127.0.0.1:PORT/".
  [[nodiscard]] const std::string& url() const { return url_; }

  // Asks it to stop and waits; a process that has not ended after a few seconds is killed. Safe to
  // call twice.
  void stop();

 private:
  pid_t pid_ = -1;
  int output_ = -1;  // read end of the pipe on its standard output
  std::string url_;
};

}  // namespace dovetrace::cli
