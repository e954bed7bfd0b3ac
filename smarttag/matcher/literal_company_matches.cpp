#include "smarttag/matcher/company_matcher.h"
#include "platform/text/text_units.h"

#include <ostream>

namespace dovetrace::smarttag {

using text::upper_case_latin1;
using text::utf16_length;

std::vector<CompanyMatch> literal_company_matches(const std::vector<std::string>& entries, std::string_view text) {
  // Upper-casing keeps every byte offset, so the offsets found in the upper-cased text are offsets
  // in the text itself.
  const std::string upper_text = upper_case_latin1(text);
  std::vector<CompanyMatch> matches;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (entries[index].empty()) continue;  // an empty name would be found at the same place forever
    const std::string upper_name = upper_case_latin1(entries[index]);
    const std::int64_t length = utf16_length(upper_name);
    for (std::size_t at = upper_text.find(upper_name); at != std::string::npos;
         at = upper_text.find(upper_name, at + upper_name.size())) {
      matches.push_back({index, utf16_length(std::string_view(text).substr(0, at)) + 1, length});
    }
  }
  return matches;
}

std::ostream& operator<<(std::ostream& out, const CompanyMatch& match) {
  return out << "{entry " << match.entry_index << ", start " << match.start << ", length " << match.length << "}";
}

}  // namespace dovetrace::smarttag
