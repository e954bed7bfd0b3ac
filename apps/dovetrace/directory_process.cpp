#include "apps/dovetrace/directory_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace dovetrace::cli {

ThrowawayFolder::ThrowawayFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dovetrace-demo-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

ThrowawayFolder::~ThrowawayFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ThrowawayFolder::use_for_settings() const {
  std::filesystem::create_directories(path_ / "settings");
  setenv("DOVETRACE_REGISTRY_DIR", (path_ / "settings").c_str(), 1);
}

std::filesystem::path sample_directory_program() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::current_path() : self.parent_path()) / "dovetrace-directory";
}
namespace {

constexpr std::string_view kListeningOn = "listening on ";

// Waits for the child, retrying when a signal interrupts the wait; whether it has ended.
bool reap(pid_t pid, bool block) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, block ? 0 : WNOHANG);
    if (done == pid) return true;
    if (done == 0) return false;
    if (errno != EINTR) return true;  // not our child any more
  }
}

}  // namespace

DirectoryProcess::DirectoryProcess(const std::filesystem::path& program, const std::filesystem::path& database,
                                   std::chrono::seconds limit) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error(fmt::format("pipe: {}", std::strerror(errno)));
  output_ = pipe_ends[0];

  std::vector<std::string> words{program.string(), "--listen", "127.0.0.1:0", "--db", database.string()};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (spawned != 0) {
    pid_ = -1;
    close(output_);
    throw std::runtime_error(fmt::format("cannot start {}: {}", program.string(), std::strerror(spawned)));
  }

  // Its first line says where it listens; creating the listings the first time takes a moment.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{output_, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      stop();
      throw std::runtime_error(fmt::format("{} did not say where it listens within {} seconds", program.string(),
                                           limit.count()));
    }
    char buffer[256];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      stop();
      throw std::runtime_error(fmt::format("{} ended before it listened", program.string()));
    }
    line.append(buffer, static_cast<std::size_t>(got));
  }
  line.resize(line.find('\n'));
  if (!line.starts_with(kListeningOn)) {
    stop();
    throw std::runtime_error(fmt::format("{} said \"{}\" instead of where it listens", program.string(), line));
  }
  url_ = line.substr(kListeningOn.size());
}

DirectoryProcess::~DirectoryProcess() { stop(); }

void DirectoryProcess::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = reap(pid_, false);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      reap(pid_, true);
    }
    pid_ = -1;
  }
  if (output_ >= 0) {
    close(output_);
    output_ = -1;
  }
}

}  // namespace dovetrace::cli
