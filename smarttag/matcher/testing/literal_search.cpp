#include "smarttag/matcher/testing/literal_search.h"

#include "platform/text/text_units.h"
#include "platform/text/text_units_p.h"

namespace dovetrace::smarttag {

using text::upper_case_latin1;
using text::utf16_length;

std::vector<CompanyMatch> literal_company_matches(const std::vector<std::string>& entries, std::string_view text) {
  std::vector<CompanyMatch> matches;
  // Upper-casing keeps every byte offset, so the offsets found in the upper-cased text are offsets
  // in the text itself.
  const std::string upper_text = upper_case_latin1(text);
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (entries[index].empty()) continue;  // an empty name would be found at the same place forever
    const std::string upper_name = upper_case_latin1(entries[index]);
    const std::int64_t length = utf16_length(upper_name);
    // One entry's hits come in text order: count the units before each from the last one, so that a
    // name found many times costs one pass over the text, not one per hit.
    std::size_t counted_bytes = 0;
    std::int64_t counted_units = 0;
    for_each_occurrence(upper_text, upper_name, [&](std::size_t at) {
      while (counted_bytes < at) {
        const auto step = text::detail::utf8_step(text, counted_bytes);
        if (counted_bytes + step.bytes > at) break;
        counted_bytes += step.bytes;
        counted_units += step.units;
      }
      // A hit inside a character counts that character's bytes before it one unit each, as the
      // length of the cut prefix does.
      const auto units_before = counted_units + static_cast<std::int64_t>(at - counted_bytes);
      matches.push_back({index, units_before + 1, length});
      return true;
    });
  }
  return matches;
}

}  // namespace dovetrace::smarttag
