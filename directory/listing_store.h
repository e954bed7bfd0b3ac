#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "directory/listing.h"
#include "directory/match_rules.h"
#include "directory/sample_data.h"

// The sample directory's listings in an SQLite file: one row per listing, departments pointing at
// their parent. Values are always bound, never spliced into statements.
namespace dovetrace::directory {

namespace detail {
class SqliteDatabase;
}

class ListingStore {
 public:
  // Creates `file` with the sample listings of `seed` unless it exists already. The file appears
  // whole or not at all. Throws std::runtime_error when it cannot be written.
  static void create_if_missing(const std::filesystem::path& file, std::uint32_t seed = kDefaultSeed,
                                SampleSize size = {});

  // Opens an existing file for reading; throws std::runtime_error when it is not a sample directory.
  // One store per thread: a store is not shared between threads.
  explicit ListingStore(const std::filesystem::path& file);
  ~ListingStore();
  ListingStore(const ListingStore&) = delete;
  ListingStore& operator=(const ListingStore&) = delete;

  // Ids of matching listings in a stable order, at most `limit` of them.
  [[nodiscard]] std::vector<std::int64_t> find(const ListingFilter& filter, std::size_t limit) const;
  // Whether any listing is in that city (and state, when one is given).
  [[nodiscard]] bool has_city(const std::string& city, const std::string& state) const;
  // The listing with all its departments.
  [[nodiscard]] Listing load(std::int64_t id) const;
  // The top-level listing that holds `id`, with only the departments on the way down to it (and
  // everything below it).
  [[nodiscard]] Listing load_path(std::int64_t id) const;
  [[nodiscard]] std::int64_t count() const;

 private:
  std::unique_ptr<detail::SqliteDatabase> db_;
};

}  // namespace dovetrace::directory
