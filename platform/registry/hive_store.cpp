#include "platform/registry/hive_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fmt/format.h>

#include "platform/files/atomic_file.h"
#include "platform/registry/error.h"
#include "platform/registry/hive_text.h"

namespace dovetrace::registry {
namespace {

namespace fs = std::filesystem;

// File timestamps come from a clock that only advances every few milliseconds, so two saves in
// quick succession can leave the same mtime, size and even inode (freed and reused by the
// rename). A cached copy is only trusted once the file is older than this when it was loaded.
constexpr std::int64_t kTimestampGrainNs = 50'000'000;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

fs::path home_folder() {
  if (auto home = env("HOME"); !home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

bool overridden() { return !env("DOVETRACE_REGISTRY_DIR").empty(); }

std::string errno_text(int error) { return std::strerror(error); }

std::int32_t error_number(int error) {
  return error == EACCES || error == EPERM || error == EROFS ? errors::kAccessDenied : errors::kWriteFault;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The advisory lock that serializes every writer of one hive, across processes. It sits on a file
// of its own because the hive file itself is replaced on every save.
class HiveLock {
 public:
  explicit HiveLock(const fs::path& hive) : fd_(::open((hive.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_.get() < 0)
      throw RegistryError(error_number(errno), fmt::format("cannot lock {}: {}", hive.string(), errno_text(errno)), hive);
    while (::flock(fd_.get(), LOCK_EX) != 0)
      if (errno != EINTR)
        throw RegistryError(errors::kWriteFault, fmt::format("cannot lock {}: {}", hive.string(), errno_text(errno)), hive);
  }  // the lock goes with the descriptor

 private:
  Fd fd_;
};

std::string temp_prefix(const fs::path& hive) { return "." + hive.filename().string() + ".tmp-"; }

// Temporary files are only ever written under the lock, so one found while holding it was left
// by a writer that died; it never was the hive and can go.
void remove_stale_temporaries(const fs::path& hive) {
  auto prefix = temp_prefix(hive);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(hive.parent_path(), ec))
    if (entry.path().filename().string().starts_with(prefix)) fs::remove(entry.path(), ec);
}

// A crash mid-save leaves either the old hive or the new one.
void replace_file(const fs::path& hive, std::string_view text, mode_t mode_if_new) {
  try {
    files::write_file_atomically(hive, text, mode_if_new, temp_prefix(hive));
  } catch (const std::system_error& e) {
    throw RegistryError(error_number(e.code().value()), e.what(), hive);
  }
}

void ensure_folder(Root root, const fs::path& hive) {
  auto folder = hive.parent_path();
  if (root == Root::LocalMachine && !overridden()) {
    if (!fs::is_directory(folder))
      throw RegistryError(errors::kPathNotFound,
                          fmt::format("cannot save {} settings: the folder {} does not exist (it is created by the "
                                      "administrator; writing machine settings needs root)",
                                      root_name(root), folder.string()),
                          hive);
    return;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    throw RegistryError(error_number(ec.value()), fmt::format("cannot create the settings folder {}: {}", folder.string(), ec.message()),
                        hive);
}

}  // namespace

fs::path hive_path(Root root) {
  fs::path folder;
  if (overridden()) {
    folder = env("DOVETRACE_REGISTRY_DIR");
  } else if (root == Root::LocalMachine) {
    folder = "/etc/quorvel";
  } else {
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    fs::path config = env("XDG_CONFIG_HOME");
    folder = (config.is_absolute() ? config : home_folder() / ".config") / "quorvel";
  }
  return folder / (std::string(root_name(root)) + ".reg");
}

HiveStore& HiveStore::instance() {
  static HiveStore store;
  return store;
}

HiveStore::Stamp HiveStore::stamp_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    throw RegistryError(error_number(errno), fmt::format("cannot read {}: {}", path.string(), errno_text(errno)), path);
  }
  return {true, st.st_dev, st.st_ino, st.st_size, std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::shared_ptr<const Hive> HiveStore::read(Root root) {
  auto path = hive_path(root);
  auto stamp = stamp_of(path);
  {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(path.string());
    if (it != cache_.end() && it->second.trusted && it->second.stamp == stamp) return it->second.hive;
  }
  return load(path);
}

std::shared_ptr<const Hive> HiveStore::load(const fs::path& path) {
  // Taken before opening: a save that lands after this point always leaves a newer mtime.
  std::int64_t opened_at = now_ns();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno != ENOENT && errno != ENOTDIR)
      throw RegistryError(error_number(errno), fmt::format("cannot read {}: {}", path.string(), errno_text(errno)), path);
    auto empty = std::make_shared<const Hive>();
    remember(path, {}, empty, opened_at);
    return empty;
  }
  // The stamp of the very file that was opened: saves replace the file, they never change it.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    throw RegistryError(error_number(errno), fmt::format("cannot read {}: {}", path.string(), errno_text(errno)), path);
  Stamp stamp{true, st.st_dev, st.st_ino, st.st_size, std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};

  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw RegistryError(error_number(errno), fmt::format("cannot read {}: {}", path.string(), errno_text(errno)), path);
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  auto hive = std::make_shared<const Hive>(parse_hive(text, path.string()));
  remember(path, stamp, hive, opened_at);
  return hive;
}

void HiveStore::remember(const fs::path& path, const Stamp& stamp, std::shared_ptr<const Hive> hive,
                         std::int64_t loaded_at_ns) {
  bool trusted = !stamp.exists || stamp.mtime_ns + kTimestampGrainNs < loaded_at_ns;
  std::lock_guard lock(mutex_);
  cache_[path.string()] = Cached{stamp, trusted, std::move(hive)};
}

bool HiveStore::modify(Root root, const std::function<bool(Hive&)>& change) {
  auto path = hive_path(root);
  ensure_folder(root, path);
  HiveLock lock(path);
  remove_stale_temporaries(path);

  Hive hive = *load(path);
  if (!change(hive)) return false;

  // The user's hive may hold secrets: only its owner reads it.
  const mode_t mode_if_new = root == Root::CurrentUser ? 0600 : 0644;
  replace_file(path, format_hive(hive, fmt::format("Dovetrace settings: {}", root_name(root))), mode_if_new);
  remember(path, stamp_of(path), std::make_shared<const Hive>(std::move(hive)), now_ns());
  return true;
}

}  // namespace dovetrace::registry
