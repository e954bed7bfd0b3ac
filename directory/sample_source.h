#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "directory/listing_store.h"
#include "directory/pool.h"
#include "directory/source.h"

namespace dovetrace::directory {

// "sample:FILE": the invented listings of the demo and the tests, in the SQLite file of ListingStore.
class SampleSource : public Source {
 public:
  // Creates the file with the sample listings when it is missing; throws std::runtime_error when
  // it cannot be made or is not a sample directory.
  explicit SampleSource(std::filesystem::path file);

  [[nodiscard]] const std::string& name() const override { return name_; }
  [[nodiscard]] std::vector<Listing> find(const ListingFilter& filter, std::size_t limit) const override;
  [[nodiscard]] bool has_city(const std::string& city, const std::string& state) const override;

 private:
  std::string name_;
  Pool<ListingStore> stores_;
};

}  // namespace dovetrace::directory
