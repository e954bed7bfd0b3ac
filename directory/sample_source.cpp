/*
 * Serves a sample file through a Pool of ListingStore handles; each call borrows one store for its
 * query.
 */
#include "directory/sample_source.h"

namespace dovetrace::directory {

SampleSource::SampleSource(std::filesystem::path file)
    : name_("sample:" + file.string()), stores_([file] { return std::make_unique<ListingStore>(file); }) {
  // Parent folders are made first so that create_if_missing can write the file. The store opened
  // just after stays in the pool for the first search.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  ListingStore::create_if_missing(file);
  (void)stores_.with([](const ListingStore&) { return 0; });  // a file that is no directory fails now
}

std::vector<Listing> SampleSource::find(const ListingFilter& filter, std::size_t limit) const {
  return stores_.with([&](const ListingStore& store) {
    std::vector<Listing> found;
    // A top-level-only filter loads each match alone; otherwise load_path gives the way down to
    // it.
    for (const auto id : store.find(filter, limit))
      found.push_back(filter.top_level_only ? store.load(id) : store.load_path(id));
    return found;
  });
}

bool SampleSource::has_city(const std::string& city, const std::string& state) const {
  return stores_.with([&](const ListingStore& store) { return store.has_city(city, state); });
}

}  // namespace dovetrace::directory
