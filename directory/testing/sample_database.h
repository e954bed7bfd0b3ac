#pragma once

#include <filesystem>

#include "platform/testing/temp_dir.h"
#include "directory/listing_store.h"
#include "directory/sample_source.h"
#include "directory/sources.h"

namespace dovetrace::directory::testing {

// The sample listings in a temporary folder, generated once per test program and shared by its
// tests (generating them takes a while; every test only reads them).
inline const std::filesystem::path& sample_database() {
  static dovetrace::testing::TempDir dir;
  static const auto file = [] {
    auto path = dir.path() / "listings.sqlite";
    ListingStore::create_if_missing(path);
    return path;
  }();
  return file;
}

// The sample listings as the directory's only source.
inline const Sources& sample_sources() {
  static const Sources sources({std::make_shared<SampleSource>(sample_database())});
  return sources;
}

}  // namespace dovetrace::directory::testing
