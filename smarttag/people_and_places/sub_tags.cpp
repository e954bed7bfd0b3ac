/*
 * Splits the text of a person or address tag into labelled parts. The matching parser reads the
 * text again, and each part it returns is then found back in the text to learn its byte offset.
 */
#include "smarttag/people_and_places/sub_tags.h"

#include <utility>

#include "smarttag/people_and_places/people_and_places.h"
#include "smarttag/tag_types.h"

namespace dovetrace::smarttag {

std::vector<SubTag> sub_tags_of(std::string_view urn, std::string_view tagged_text) {
  std::vector<std::pair<std::string_view, std::string>> fields;
  if (urn == kOfficePersonUrn || urn == kPersonUrn) {
    if (auto name = parse_person_name(tagged_text))
      fields = {{kGivenNameUrn, std::move(name->given_name)},
                {kMiddleNameUrn, std::move(name->middle_name)},
                {kSurnameUrn, std::move(name->surname)}};
  } else if (urn == kOfficeAddressUrn || urn == kAddressUrn) {
    if (auto address = parse_street_address(tagged_text))
      fields = {{kStreetUrn, std::move(address->street)},
                {kCityUrn, std::move(address->city)},
                {kStateUrn, std::move(address->state)},
                {kPostalCodeUrn, std::move(address->postal_code)},
                {kCountryUrn, std::move(address->country_region)}};
  }
  std::vector<SubTag> parts;
  std::size_t from = 0;
  // Parts are searched in field order, each search starting where the last found part ended. For
  // "Anna Ann Lee", "Anna" is found at 0; the search then starts at 4 and finds "Ann" at 5, then
  // "Lee" at 9. A part that is empty, or not found after the previous one, is left out, and the
  // search start stays where it was.
  for (auto& [part_urn, value] : fields) {
    const auto at = value.empty() ? std::string_view::npos : tagged_text.find(value, from);
    if (at == std::string_view::npos) continue;
    parts.push_back({part_urn, at, std::move(value)});
    from = at + parts.back().text.size();
  }
  return parts;
}

}  // namespace dovetrace::smarttag
