#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/files/file_lock.h"
#include "platform/launcher/launcher.h"

namespace dovetrace::cli {

// A folder for a demonstration's settings and listings, removed with everything in it. Its program
// holds the folder's lock while it lives, so that the folders of demos that were killed (or lost
// their machine) can be told from those still running: each new one removes them first.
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
  std::optional<files::FileLock> owner_;
};

// Ends a demonstration cleanly when it is told to stop from outside (TERM, INT or HUP: kill, Ctrl-C,
// a closed terminal) while the object lives. With windows open, the closer given to close_with()
// runs (on a thread of its own) and closes them as the user would, and the demo ends the normal way.
// Without one, or when the demo has not ended a few seconds later, the throwaway folder is removed
// and the program ends by the signal; the sample directory ends with it.
class EndOnSignal {
 public:
  explicit EndOnSignal(const ThrowawayFolder& folder);
  ~EndOnSignal();
  EndOnSignal(const EndOnSignal&) = delete;
  EndOnSignal& operator=(const EndOnSignal&) = delete;

  // Keeps `close_windows` in force until it goes.
  class Closer {
   public:
    Closer() = default;
    explicit Closer(EndOnSignal* owner) : owner_(owner) {}
    ~Closer();
    Closer(Closer&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    Closer& operator=(Closer&&) = delete;

   private:
    EndOnSignal* owner_ = nullptr;
  };
  [[nodiscard]] Closer close_with(std::function<void()> close_windows);

 private:
  void watch();
  [[noreturn]] void end_now(int signal);

  std::filesystem::path folder_;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::function<void()> close_windows_;
  std::thread watcher_;
};

// dovetrace-directory beside this program.
[[nodiscard]] std::filesystem::path sample_directory_program();

// The local sample directory (dovetrace-directory) run as a child process on a free loopback port,
// for the demo. Stopped with SIGTERM and waited for when the object goes, on every way out; and
// sent SIGTERM by the system when this program dies without a way out (SIGKILL).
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
  launcher::Child child_;  // with the read end of its standard output
  std::string url_;
};

}  // namespace dovetrace::cli
