#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace dovetrace::cli {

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
