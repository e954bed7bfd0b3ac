#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/registry/hive.h"
#include "platform/registry/root.h"

namespace dovetrace::registry {

// Where each hive lives. Read on every use, so a test can point DOVETRACE_REGISTRY_DIR at a
// private folder (both hives), or DOVETRACE_MACHINE_REGISTRY_DIR at another machine folder than
// /etc/quorvel, without restarting anything.
[[nodiscard]] std::filesystem::path hive_path(Root root);

// The folder of the machine-wide configuration, where the machine's hive lives: /etc/quorvel, or the
// folder that stands in for it (DOVETRACE_REGISTRY_DIR, DOVETRACE_MACHINE_REGISTRY_DIR), so that a
// test or a user trying a package's defaults reads none of the machine's files.
[[nodiscard]] std::filesystem::path machine_configuration_folder();

// The file beside each hive that serializes its writers (an advisory lock) and counts its saves:
// every save through a store adds one to the count while it still holds the lock.
[[nodiscard]] std::filesystem::path hive_lock_path(const std::filesystem::path& hive);

// The hive files of this process: reads come from memory until the file changes on disk; every
// change re-reads the file and replaces it under an advisory lock, so processes writing side by
// side never lose each other's values.
//
// A cached read makes no system call. Saves through any store are seen by the very next read in
// every process: each reader maps the save count once and compares it with the count its copy
// was read at. Changes made some other way (a person editing the file) are noticed by a look at
// the file's time stamp, which a reader takes at most every kRecheckInterval; so are changes to the
// machine's hive when no save count can be mapped for it (its folder missing or not the user's).
class HiveStore {
 public:
  static constexpr std::int64_t kRecheckIntervalNs = 100'000'000;
  // Settings are a few kilobytes; a hive past this is refused rather than read.
  static constexpr std::uint64_t kLargestHive = 16u << 20;

  static HiveStore& instance();

  // The hive as it is on disk now. Throws RegistryError when the file cannot be read or parsed.
  [[nodiscard]] std::shared_ptr<const Hive> read(Root root);

  // Applies `change` to the current content and saves the result when `change` returns true.
  // Returns what `change` returned. A hive file that cannot be parsed is left alone and the
  // parse error is thrown.
  bool modify(Root root, const std::function<bool(Hive&)>& change);

  HiveStore();
  ~HiveStore();
  HiveStore(const HiveStore&) = delete;
  HiveStore& operator=(const HiveStore&) = delete;

 private:
  struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  class SaveCount;
  // What one hive's location depends on: the environment variables as they were when resolved.
  struct Place {
    std::string registry_dir, machine_dir, config_home, home;
    [[nodiscard]] bool is_current(Root root) const;  // no allocation: runs on every read
    static Place current();
  };
  struct Cached {
    Place place;
    std::filesystem::path path;
    Stamp stamp;
    bool trusted = false;  // false while the file is too young for its stamp to tell versions apart
    std::shared_ptr<const Hive> hive;
    std::unique_ptr<SaveCount> count;         // mapped save count; null while there is none to map
    std::optional<std::uint64_t> count_seen;  // the count `hive` is known to be current for
    std::int64_t recheck_at_ns = 0;           // coarse monotonic time of the next stamp look
  };

  static Stamp stamp_of(const std::filesystem::path& path);
  Cached& entry(Root root);  // under mutex_, re-resolved when the environment moved the hive
  std::shared_ptr<const Hive> read_slowly(Root root);
  Hive load(const std::filesystem::path& path, Stamp& stamp);
  void remember(Cached& cached, const Stamp& stamp, std::shared_ptr<const Hive> hive, std::int64_t loaded_at_ns,
                std::optional<std::uint64_t> count);

  std::mutex mutex_;
  std::array<Cached, 2> cache_;  // by root: current user, local machine
};

}  // namespace dovetrace::registry
