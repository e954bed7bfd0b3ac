#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/registry/hive.h"
#include "platform/registry/root.h"

namespace dovetrace::registry {

// Where each hive lives. Read on every use, so a test can point DOVETRACE_REGISTRY_DIR at a
// private folder without restarting anything.
[[nodiscard]] std::filesystem::path hive_path(Root root);

// The hive files of this process: reads come from memory until the file changes on disk; every
// change re-reads the file and replaces it under an advisory lock, so processes writing side by
// side never lose each other's values.
class HiveStore {
 public:
  static HiveStore& instance();

  // The hive as it is on disk now. Throws RegistryError when the file cannot be read or parsed.
  [[nodiscard]] std::shared_ptr<const Hive> read(Root root);

  // Applies `change` to the current content and saves the result when `change` returns true.
  // Returns what `change` returned. A hive file that cannot be parsed is left alone and the
  // parse error is thrown.
  bool modify(Root root, const std::function<bool(Hive&)>& change);

 private:
  struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Cached {
    Stamp stamp;
    bool trusted = false;  // false while the file is too young for its stamp to tell versions apart
    std::shared_ptr<const Hive> hive;
  };

  static Stamp stamp_of(const std::filesystem::path& path);
  std::shared_ptr<const Hive> load(const std::filesystem::path& path);
  void remember(const std::filesystem::path& path, const Stamp& stamp, std::shared_ptr<const Hive> hive,
                std::int64_t loaded_at_ns);

  std::mutex mutex_;
  std::map<std::string, Cached> cache_;  // by hive file path
};

}  // namespace dovetrace::registry
