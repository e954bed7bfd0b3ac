#include "service/directory_client/local_directory.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/files/atomic_file.h"
#include "platform/launcher/launcher.h"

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
// address it prints. A directory that does not say where it listens in time is ended, not left
// running unrecorded where no later look-up would find it.
std::string start_directory(const fs::path& folder, pid_t& pid) {
  const fs::path log = folder / "directory.log";
  launcher::StartPlan plan(directory_program().string(),
                             {"--listen", "127.0.0.1:0", "--idle-minutes", kIdleMinutes});
  plan.err = launcher::Stream::file(log.string(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  plan.lifetime = launcher::Lifetime::kOwnSession;
  try {
    auto directory = launcher::start_listening(plan, std::chrono::seconds(kStartSeconds));
    directory.child.close_out();
    pid = directory.child.detach();
    return directory.address;
  } catch (const automation::AutomationError&) {
    throw;  // it could not be run at all: its log has nothing to add
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(fmt::format("{} (see {})", e.what(), log.string()));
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
