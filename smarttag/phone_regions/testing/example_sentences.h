#pragma once

// What the tests and the benchmark put the regions' example numbers in: twenty regions and a few
// sentences ("{}" stands for the number), shared so that the recall measured is of the cases tested.

#include <string>
#include <vector>

namespace dovetrace::smarttag::testing {

inline const std::vector<std::string> kTwentyRegions = {"GB", "DE", "FR", "AU", "IT", "ES", "NL", "BE", "CH", "AT",
                                                        "SE", "IE", "PL", "BR", "IN", "JP", "MX", "ZA", "NZ", "SG"};

inline const std::vector<std::string> kSentences = {
    "Please call {} before noon.",  "Rufen Sie {} an, danke.",  "Téléphone : {}.",
    "Reach Anna at {}, or write.",  "Tel. {}",                  "{} is the switchboard.",
};

// The twenty regions with `region` listed first: its national numbers are read as its own.
inline std::vector<std::string> twenty_regions_first(const std::string& region) {
  std::vector<std::string> regions{region};
  for (const auto& other : kTwentyRegions)
    if (other != region) regions.push_back(other);
  return regions;
}

}  // namespace dovetrace::smarttag::testing
