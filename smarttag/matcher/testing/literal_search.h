#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "smarttag/matcher/company_matcher.h"

namespace dovetrace::smarttag {

// The company search, done literally: for each entry in order (empty ones passed over), search the
// upper-cased text for the upper-cased entry from the start; at every hit record it and search on
// from the end of the hit. So: letter case ignored (upper_case_latin1), no word boundaries, no
// overlapping hits of one entry, and entries equal apart from letter case find the same places
// again. This is the definition CompanyMatcher must agree with, and the baseline it is measured
// against; it costs one pass over the text per entry.
[[nodiscard]] std::vector<CompanyMatch> literal_company_matches(const std::vector<std::string>& entries,
                                                                std::string_view text);

}  // namespace dovetrace::smarttag
