#include <algorithm>
#include <cstdint>
#include <functional>

#include "platform/text/text_units.h"
#include "smarttag/people_and_places/people_and_places.h"
#include "smarttag/tag_types.h"

namespace dovetrace::smarttag {
namespace {

struct Found {
  std::size_t begin = 0, end = 0;
  std::string_view urn;
};

// UTF-16 units of `text` without its CR and LF characters, as the recognizer counts positions.
std::int64_t units_without_line_ends(std::string_view text) {
  const auto line_ends = std::count_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
  return text::utf16_length(text) - line_ends;
}

void commit_found(std::string_view text,
                  const std::function<void(const std::string&, std::int64_t, std::int64_t)>& commit) {
  std::vector<Found> found;
  const auto addresses = find_street_addresses(text);
  for (const auto& address : addresses) found.push_back({address.begin, address.end, kAddressUrn});
  // Addresses come in order and do not overlap, so a name inside one is found by a binary search.
  for (const auto& name : find_person_names(text)) {
    const auto after = std::upper_bound(addresses.begin(), addresses.end(), name.begin,
                                        [](std::size_t at, const StreetAddress& a) { return at < a.end; });
    if (after != addresses.end() && after->begin < name.end) continue;
    found.push_back({name.begin, name.end, kPersonUrn});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.begin < b.begin; });

  // Positions counted on from one tag to the next, so the whole text is measured once.
  std::size_t counted_to = 0;
  std::int64_t units_before = 0;
  for (const auto& tag : found) {
    units_before += units_without_line_ends(text.substr(counted_to, tag.begin - counted_to));
    counted_to = tag.begin;
    const auto length = units_without_line_ends(text.substr(tag.begin, tag.end - tag.begin));
    commit(std::string(tag.urn), units_before + 1, length);
  }
}

}  // namespace

void commit_people_and_addresses(std::string_view text, hosts::RecognizerSite2& site) {
  commit_found(text, [&](const std::string& urn, std::int64_t start, std::int64_t length) {
    site.CommitSmartTag2(urn, start, length, site.GetNewPropertyBag());
  });
}

void commit_people_and_addresses(std::string_view text, hosts::RecognizerSite& site) {
  commit_found(text, [&](const std::string& urn, std::int64_t start, std::int64_t length) {
    site.CommitSmartTag(urn, start, length, site.GetNewPropertyBag());
  });
}

}  // namespace dovetrace::smarttag
