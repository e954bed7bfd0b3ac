#include "service/directory_client/local_directory.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/launcher/launcher.h"
#include "platform/launcher/listening_address.h"

extern char** environ;

namespace dovetrace::directory_client {
namespace {

namespace fs = std::filesystem;

constexpr int kStartSeconds = 20;
constexpr const char* kIdleMinutes = "60";

fs::path state_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path folder;
  if (runtime && fs::path(runtime).is_absolute()) {
    folder = fs::path(runtime) / "dovetrace";
  } else {
    const char* home = std::getenv("HOME");
    folder = fs::path(home ? home : "/nonexistent") / ".cache/dovetrace";
  }
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  return folder;
}

// Whether a process of this user listens on the loopback port (another user's program may have
// taken a port that our directory left).
bool ours_listening(unsigned port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    unsigned uid = 0;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid;
    const auto colon = local.find(':');
    if (state != "0A" || colon == std::string::npos) continue;
    if (local.substr(0, colon) == "0100007F" && std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port)
      return uid == geteuid();
  }
  return false;
}

unsigned port_of(const std::string& address) {
  const auto colon = address.rfind(':');
  return colon == std::string::npos ? 0 : static_cast<unsigned>(std::strtoul(address.c_str() + colon + 1, nullptr, 10));
}

fs::path directory_program() {
  return launcher::companion_program("dovetrace-directory", "DOVETRACE_DIRECTORY_PROGRAM", "/usr/bin");
}

// Starts the directory in a session of its own, so that it outlives this program, and reads the
// address it prints.
std::string start_directory(const fs::path& folder, pid_t& pid) {
  const fs::path program = directory_program();
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(fmt::format("pipe: {}", std::strerror(errno)));
  std::vector<std::string> words{program.string(), "--listen", "127.0.0.1:0", "--idle-minutes", kIdleMinutes};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, (folder / "directory.log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error(fmt::format("cannot start {}: {}", program.string(), std::strerror(spawned)));
  }
  // Reaped when it ends, so that it leaves no zombie behind while this program runs on.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();

  struct CloseOutput {
    int fd;
    ~CloseOutput() { close(fd); }
  } close_output{out[0]};
  try {
    return launcher::read_listening_address(out[0], program.string(), std::chrono::seconds(kStartSeconds));
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(fmt::format("{} (see {})", e.what(), (folder / "directory.log").string()));
  }
}

}  // namespace

std::string local_directory_server() {
  const fs::path folder = state_folder();
  const int lock = open((folder / "directory.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock < 0) throw std::runtime_error(fmt::format("cannot lock {}: {}", folder.string(), std::strerror(errno)));
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{lock};
  while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }

  const fs::path address_file = folder / "directory";
  std::string address;
  std::getline(std::ifstream(address_file) >> std::ws, address);
  if (address.starts_with("http://127.0.0.1:") && ours_listening(port_of(address))) return address;

  pid_t pid = -1;
  address = start_directory(folder, pid);
  // The address holds the directory's secret: only this user may read it.
  files::write_file_atomically(address_file, fmt::format("{}\n{}\n", address, pid), 0600);
  return address;
}

}  // namespace dovetrace::directory_client
