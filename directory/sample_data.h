#pragma once

#include <cstdint>
#include <vector>

#include "directory/listing.h"

// The invented listings that a new sample directory starts with: people and businesses across
// US states and Canadian provinces (a few under the old code "NF" beside "NL"), businesses with
// departments nested up to six levels, and the people of the example letter. The same seed always
// gives the same listings.
namespace dovetrace::directory {

inline constexpr std::uint32_t kDefaultSeed = 20261213;

struct SampleSize {
  int people = 3000;
  int businesses = 700;
};

[[nodiscard]] std::vector<Listing> sample_listings(std::uint32_t seed = kDefaultSeed, SampleSize size = {});

}  // namespace dovetrace::directory
