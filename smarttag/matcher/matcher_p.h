#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "smarttag/matcher/company_matcher.h"

namespace dovetrace::smarttag {

// literal_company_matches over a slice of a dictionary whose first entry has index `first_index`,
// appended to `out`.
void append_literal_matches(std::span<const std::string> entries, std::size_t first_index, std::string_view text,
                            std::vector<CompanyMatch>& out);

}  // namespace dovetrace::smarttag
