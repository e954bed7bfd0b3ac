#pragma once

#include <string_view>

namespace dovetrace::smarttag {

// The given-name lists of data/, compiled into the library (given_names_data.cpp is generated from them).
extern const std::string_view kGivenNamesData;
extern const std::string_view kExtraGivenNamesData;

// Whether `word` is a listed given name, compared exactly ("Laura", not "laura").
[[nodiscard]] bool is_given_name(std::string_view word);

}  // namespace dovetrace::smarttag
