// The person-name and street-address finders over any text: every span lies inside the text, in
// order and apart; each found span's text reads back as the same parts; the commits lie inside the
// text as the recognizer counts it; and nothing escapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/hosts/memory/recording_site.h"
#include "platform/text/text_units.h"
#include "smarttag/people_and_places/people_and_places.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

template <typename Found>
void check_spans(std::string_view text, const Found& found) {
  std::size_t after = 0;
  for (const auto& item : found) {
    check(item.begin >= after && item.begin < item.end && item.end <= text.size());
    after = item.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace dovetrace::smarttag;

  const auto names = find_person_names(text);
  check_spans(text, names);
  for (const auto& name : names) {
    const auto again = parse_person_name(text.substr(name.begin, name.end - name.begin));
    check(again && again->given_name == name.given_name && again->middle_name == name.middle_name &&
          again->surname == name.surname);
  }
  const auto addresses = find_street_addresses(text);
  check_spans(text, addresses);
  for (const auto& address : addresses) {
    const auto again = parse_street_address(text.substr(address.begin, address.end - address.begin));
    check(again && again->street == address.street && again->city == address.city && again->state == address.state &&
          again->postal_code == address.postal_code && again->country_region == address.country_region);
  }

  dovetrace::hosts::memory::RecordingSite site;
  commit_people_and_addresses(text, static_cast<dovetrace::hosts::RecognizerSite2&>(site));
  const auto units = dovetrace::text::utf16_length(text);
  for (const auto& commit : site.commits())
    check(commit.start >= 1 && commit.length > 0 && commit.start + commit.length - 1 <= units);
  return 0;
}
