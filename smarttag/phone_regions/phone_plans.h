#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "smarttag/phone_regions/region_numbers.h"

// The numbering plans are libphonenumber's, which brings protobuf and ICU with it: a tenth of a
// second's worth of loading and relocating for every program start. So they live in a module of
// their own, loaded the first time a region is asked about; this is what the module offers.
namespace dovetrace::smarttag::phone_plans {

// The module's file, found beside the program or library that loads it, or in ../lib/dovetrace
// from there (the installed programs in /usr/bin).
inline constexpr const char* kModuleFile = "libdovetrace_phone_plans.so";
// The module's one entry point. The name carries the table's version, so that a module of another
// build is refused rather than called through the wrong table.
inline constexpr const char* kEntryPoint = "dovetrace_phone_plans_v1";

struct Table {
  bool (*is_region)(std::string_view code);
  // The region's national (trunk) prefix; empty where it has none.
  std::string (*national_prefix)(const std::string& region);
  // The fewest digits of a number the region's plan reads, in international form or in national
  // form after a national prefix of `prefix_size` digits.
  std::size_t (*fewest_digits)(const std::string& region, std::size_t prefix_size);
  void (*find)(std::string_view text, const std::string& region, const std::string& national_prefix,
               std::vector<RegionNumber>& out);
  std::vector<ExampleNumber> (*example_numbers)(std::string_view region);
};

using Entry = const Table* (*)();

}  // namespace dovetrace::smarttag::phone_plans
