#pragma once

#include <cstddef>
#include <string_view>

namespace dovetrace::text {

// ASCII letters compared without their case, every other byte as it is: the way HTTP compares header
// names and media types, and our services their own paths.
[[nodiscard]] inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace dovetrace::text
