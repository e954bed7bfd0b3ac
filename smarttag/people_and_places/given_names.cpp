/*
 * Splits the two compiled-in name lists at line ends, dropping a trailing CR and any blank line,
 * into one sorted list without duplicates; it is built once, on the first lookup, and each lookup
 * is then an exact binary search.
 */
#include "smarttag/people_and_places/given_names_p.h"

#include <algorithm>
#include <vector>

namespace dovetrace::smarttag {
namespace {

// The lists as compiled in (given_names_data.cpp, made at build time from data/*.txt), one name a line.
std::vector<std::string_view> split_names() {
  std::vector<std::string_view> names;
  for (const std::string_view data : {kGivenNamesData, kExtraGivenNamesData}) {
    for (std::size_t from = 0; from < data.size();) {
      // On a last line with no newline, find gives npos; the min turns that into the text's end,
      // so from then passes the size and the loop stops.
      const auto end = std::min(data.find('\n', from), data.size());
      std::string_view name = data.substr(from, end - from);
      if (name.ends_with('\r')) name.remove_suffix(1);
      if (!name.empty()) names.push_back(name);
      from = end + 1;
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

bool is_given_name(std::string_view word) {
  static const std::vector<std::string_view> names = split_names();
  return std::binary_search(names.begin(), names.end(), word);
}

}  // namespace dovetrace::smarttag
