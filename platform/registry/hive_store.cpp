#include "platform/registry/hive_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>
#include <fmt/format.h>

#include "platform/files/atomic_file.h"
#include "platform/files/regular_file.h"
#include "platform/files/file_lock.h"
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

// The machine hive's folder in place of /etc/quorvel, so a user can try machine-wide defaults (an
// unpacked package's, a test's) without root. Only an absolute folder counts.
fs::path machine_folder() {
  fs::path folder = env("DOVETRACE_MACHINE_REGISTRY_DIR");
  return folder.is_absolute() ? folder : fs::path("/etc/quorvel");
}

std::string errno_text(int error) { return std::strerror(error); }

std::int32_t error_number(int error) {
  return error == EACCES || error == EPERM || error == EROFS ? errors::kAccessDenied : errors::kWriteFault;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Read without a system call (the kernel maps this clock into every process); it advances every
// few milliseconds, plenty for deciding when to look at a file's stamp again.
std::int64_t coarse_now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::string_view env_view(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The lock file's content: a marker, then the save count as a native 64-bit number.
constexpr std::string_view kCountMarker = "Dovetrace hive changes 1";
constexpr std::size_t kCountOffset = 24;
constexpr off_t kCountFileSize = 32;
static_assert(kCountMarker.size() == kCountOffset && kCountOffset % alignof(std::uint64_t) == 0);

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

// The lock that serializes every writer of one hive, across processes.
class HiveLock {
 public:
  explicit HiveLock(const fs::path& hive) : lock_(take(hive)) {}

  [[nodiscard]] int fd() const { return lock_.fd(); }

 private:
  static files::FileLock take(const fs::path& hive) {
    try {
      return files::FileLock(hive);
    } catch (const files::LockBusy& e) {
      throw RegistryError(errors::kSharingViolation, e.what(), hive);
    } catch (const files::LockError& e) {
      throw RegistryError(error_number(e.code().value()), e.what(), hive);
    }
  }

  files::FileLock lock_;
};

// Adds one to the save count in the lock file, whose lock the caller holds, and returns the new
// count; nullopt when the file cannot hold one (readers then find no count to map and look at the
// hive's stamp on every read instead). Only an empty file (a new one, or one an older version left)
// starts a count, from the clock, so the count never comes back to a value a reader saw before; a
// file with anything else in it is not ours to cut or write, and is left as it is.
std::optional<std::uint64_t> count_save(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  char content[kCountFileSize];
  std::uint64_t count = 0;
  const bool valid = st.st_size == kCountFileSize && ::pread(fd, content, sizeof content, 0) == kCountFileSize &&
                     std::string_view(content, kCountOffset) == kCountMarker;
  if (!valid && st.st_size != 0) return std::nullopt;
  // Readers map the count only when nobody else can write it (and so shrink it under them).
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) (void)::fchmod(fd, st.st_mode & 07755);
  if (valid) {
    std::memcpy(&count, content + kCountOffset, sizeof count);
    ++count;
    std::memcpy(content + kCountOffset, &count, sizeof count);
    if (::pwrite(fd, content + kCountOffset, sizeof count, kCountOffset) != sizeof count) return std::nullopt;
    return count;
  }
  count = static_cast<std::uint64_t>(now_ns());
  std::memcpy(content, kCountMarker.data(), kCountOffset);
  std::memcpy(content + kCountOffset, &count, sizeof count);
  if (::pwrite(fd, content, sizeof content, 0) != kCountFileSize) return std::nullopt;
  return count;
}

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
  if (root == Root::LocalMachine && !overridden() && folder == "/etc/quorvel") {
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

fs::path machine_configuration_folder() { return hive_path(Root::LocalMachine).parent_path(); }

fs::path hive_path(Root root) {
  fs::path folder;
  if (overridden()) {
    folder = env("DOVETRACE_REGISTRY_DIR");
  } else if (root == Root::LocalMachine) {
    folder = machine_folder();
  } else {
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    fs::path config = env("XDG_CONFIG_HOME");
    folder = (config.is_absolute() ? config : home_folder() / ".config") / "quorvel";
  }
  return folder / (std::string(root_name(root)) + ".reg");
}

fs::path hive_lock_path(const fs::path& hive) { return hive.string() + ".lock"; }

// The save count as one reader sees it: the lock file mapped read-only, once. The file is outside
// input (whoever can write the folder can put anything there), so it is mapped only when it is a
// regular file of exactly the expected size that starts with the marker, owned by this user or
// root and writable by nobody else: only its owner could then shrink it under the mapping, and
// saves never do. Any other file gives no count, and reads fall back to the hive's stamp.
class HiveStore::SaveCount {
 public:
  static std::unique_ptr<SaveCount> map(const fs::path& lock_path) {
    // O_NONBLOCK: a pipe put in the file's place must not hold the reader up.
    Fd fd(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != kCountFileSize) return nullptr;
    if ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return nullptr;
    void* base = ::mmap(nullptr, kCountFileSize, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (base == MAP_FAILED) return nullptr;
    std::unique_ptr<SaveCount> count(new SaveCount(base, st));
    if (std::string_view(static_cast<const char*>(base), kCountOffset) != kCountMarker) return nullptr;
    return count;
  }

  ~SaveCount() { ::munmap(base_, kCountFileSize); }
  SaveCount(const SaveCount&) = delete;
  SaveCount& operator=(const SaveCount&) = delete;

  [[nodiscard]] std::uint64_t value() const {
    // Only loaded, never stored through this mapping (it is read-only).
    auto* count = reinterpret_cast<std::uint64_t*>(static_cast<char*>(base_) + kCountOffset);
    return std::atomic_ref<std::uint64_t>(*count).load(std::memory_order_acquire);
  }

  // Whether the lock file at its path is still the one mapped.
  [[nodiscard]] bool maps(const fs::path& lock_path) const {
    struct stat st {};
    return ::stat(lock_path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
  }

 private:
  SaveCount(void* base, const struct stat& st) : base_(base), device_(st.st_dev), inode_(st.st_ino) {}

  void* base_;
  dev_t device_;
  ino_t inode_;
};

HiveStore::HiveStore() = default;
HiveStore::~HiveStore() = default;

HiveStore& HiveStore::instance() {
  static HiveStore store;
  return store;
}

HiveStore::Place HiveStore::Place::current() {
  return {std::string(env_view("DOVETRACE_REGISTRY_DIR")), std::string(env_view("DOVETRACE_MACHINE_REGISTRY_DIR")),
          std::string(env_view("XDG_CONFIG_HOME")), std::string(env_view("HOME"))};
}

// Only what hive_path() would look at: each variable looked up costs a scan of the environment.
bool HiveStore::Place::is_current(Root root) const {
  if (env_view("DOVETRACE_REGISTRY_DIR") != registry_dir) return false;
  if (!registry_dir.empty()) return true;
  if (root == Root::LocalMachine) return env_view("DOVETRACE_MACHINE_REGISTRY_DIR") == machine_dir;
  if (env_view("XDG_CONFIG_HOME") != config_home) return false;
  return config_home.starts_with('/') || env_view("HOME") == home;
}

HiveStore::Stamp HiveStore::stamp_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    throw RegistryError(error_number(errno), fmt::format("cannot read {}: {}", path.string(), errno_text(errno)), path);
  }
  return {true, st.st_dev, st.st_ino, st.st_size, std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

HiveStore::Cached& HiveStore::entry(Root root) {
  Cached& cached = cache_[root == Root::CurrentUser ? 0 : 1];
  if (cached.path.empty() || !cached.place.is_current(root)) {
    cached = Cached{};
    cached.place = Place::current();
    cached.path = hive_path(root);
  }
  return cached;
}

std::shared_ptr<const Hive> HiveStore::read(Root root) {
  {
    std::lock_guard lock(mutex_);
    Cached& cached = entry(root);
    // The machine's hive is usually missing or in a folder the user cannot write, so no save count
    // can be mapped for it; it changes only when an administrator changes it, which is seen the way a
    // hand edit is, within kRecheckInterval. Without this, every read of a setting the user has not
    // set would look at the machine's file.
    const bool unsaved = cached.count ? cached.count_seen == cached.count->value() : root == Root::LocalMachine;
    if (cached.hive && cached.trusted && unsaved && coarse_now_ns() < cached.recheck_at_ns) return cached.hive;
  }
  return read_slowly(root);
}

std::shared_ptr<const Hive> HiveStore::read_slowly(Root root) {
  fs::path path;
  const SaveCount* count_source = nullptr;
  std::optional<std::uint64_t> count;
  {
    std::lock_guard lock(mutex_);
    Cached& cached = entry(root);
    path = cached.path;
    const auto lock_path = hive_lock_path(path);
    if (cached.count && coarse_now_ns() >= cached.recheck_at_ns && !cached.count->maps(lock_path)) {
      cached.count.reset();
      cached.count_seen.reset();
    }
    if (!cached.count) {
      cached.count = SaveCount::map(lock_path);
      cached.count_seen.reset();
    }
    // Taken before the stamp and the file: a save that lands after this moment moves it again.
    if (cached.count) count = cached.count->value();
    count_source = cached.count.get();

    const bool saved_since = cached.count_seen && count != cached.count_seen;
    if (cached.hive && cached.trusted && !saved_since && cached.stamp == stamp_of(path)) {
      cached.count_seen = count;
      cached.recheck_at_ns = coarse_now_ns() + kRecheckIntervalNs;
      return cached.hive;
    }
  }

  // Taken before opening: a save that lands after this point always leaves a newer mtime.
  const std::int64_t opened_at = now_ns();
  Stamp stamp;
  auto hive = std::make_shared<const Hive>(load(path, stamp));
  std::lock_guard lock(mutex_);
  Cached& cached = entry(root);
  if (cached.path == path)
    remember(cached, stamp, hive, opened_at, cached.count.get() == count_source ? count : std::nullopt);
  return hive;
}

Hive HiveStore::load(const fs::path& path, Stamp& stamp) {
  // Opened without waiting and checked on the open file: a FIFO, a device or a huge file at the
  // hive's path is refused, never waited on or read whole.
  std::optional<files::RegularFile> file;
  try {
    file.emplace(path, kLargestHive);
  } catch (const files::ReadError& e) {
    if (e.reason() == std::errc::no_such_file_or_directory || e.reason() == std::errc::not_a_directory) {
      stamp = {};
      return {};
    }
    throw RegistryError(error_number(static_cast<int>(e.reason())), e.what(), path);
  }
  // The stamp of the very file that was opened: saves replace the file, they never change it.
  struct stat st {};
  if (::fstat(file->fd(), &st) != 0)
    throw RegistryError(error_number(errno), fmt::format("cannot read {}: {}", path.string(), errno_text(errno)), path);
  stamp = {true, st.st_dev, st.st_ino, st.st_size, std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
  std::string text;
  try {
    text = file->read_all();
  } catch (const files::ReadError& e) {
    throw RegistryError(error_number(static_cast<int>(e.reason())), e.what(), path);
  }
  return parse_hive(text, path.string());
}

void HiveStore::remember(Cached& cached, const Stamp& stamp, std::shared_ptr<const Hive> hive,
                         std::int64_t loaded_at_ns, std::optional<std::uint64_t> count) {
  cached.stamp = stamp;
  cached.trusted = !stamp.exists || stamp.mtime_ns + kTimestampGrainNs < loaded_at_ns;
  cached.hive = std::move(hive);
  cached.count_seen = count;
  cached.recheck_at_ns = coarse_now_ns() + kRecheckIntervalNs;
}

bool HiveStore::modify(Root root, const std::function<bool(Hive&)>& change) {
  fs::path path;
  {
    std::lock_guard lock(mutex_);
    path = entry(root).path;
  }
  ensure_folder(root, path);
  HiveLock lock(path);
  remove_stale_temporaries(path);

  Stamp stamp;
  Hive hive = load(path, stamp);
  if (!change(hive)) return false;

  // The user's hive may hold secrets: only its owner reads it.
  const mode_t mode_if_new = root == Root::CurrentUser ? 0600 : 0644;
  replace_file(path, format_hive(hive, fmt::format("Dovetrace settings: {}", root_name(root))), mode_if_new);
  const auto count = count_save(lock.fd());
  const Stamp saved = stamp_of(path);
  auto shared = std::make_shared<const Hive>(std::move(hive));

  std::lock_guard guard(mutex_);
  Cached& cached = entry(root);
  if (cached.path == path) {
    // The count this process maps is the one just moved only when it maps this very lock file.
    const bool same_count = cached.count && count && cached.count->value() == *count;
    remember(cached, saved, std::move(shared), now_ns(), same_count ? count : std::nullopt);
  }
  return true;
}

}  // namespace dovetrace::registry
