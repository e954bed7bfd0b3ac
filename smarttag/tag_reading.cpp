#include "smarttag/tag_reading.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/automation/error.h"
#include "platform/automation/resume_next.h"
#include "platform/text/text_units.h"
#include "platform/text/utf16.h"
#include "records/regions.h"
#include "records/text_rules.h"
#include "smarttag/tag_types.h"

namespace dovetrace::smarttag {
namespace {

using automation::run_step;


// The namespace of the address parts in a web page; their tag names are the URNs' last parts.
constexpr std::string_view kOfficeTagsUrn = "urn:schemas-microsoft-com:office:smarttags";

// The names and codes of the provinces and territories (the codes as the pickers spell them, hence
// "NF"); a tag without a country that carries one of these is Canadian.
constexpr std::array<std::string_view, 26> kCanadianStates = {
    "ALBERTA", "BRITISH COLUMBIA", "MANITOBA", "NEW BRUNSWICK", "NEWFOUNDLAND", "NORTHWEST TERRITORIES",
    "NOVA SCOTIA", "NUNAVUT TERRITORY", "ONTARIO", "PRINCE EDWARD ISLAND", "QUEBEC", "SASKATCHEWAN",
    "YUKON TERRITORY",
    "AB", "BC", "MB", "NB", "NF", "NS", "NT", "NU", "ON", "PE", "QC", "SK", "YT",
};

bool is_word(const std::string& host) { return host == kWord10 || host == kWord11; }
bool is_browser(const std::string& host) { return host == kInternetExplorer; }

[[noreturn]] void object_required() {
  throw automation::AutomationError(automation::errors::kTypeMismatch, "Tagwell", "Object required");
}

// The target as the host's object. A target of the other kind (or none) fails the step that
// reads it, as a member call on the wrong object would.
hosts::word::Range& range_of(const VerbTarget& target) {
  const auto* range = std::get_if<hosts::word::RangePtr>(&target);
  if (!range || !*range) object_required();
  return **range;
}

hosts::html::Element& element_of(const VerbTarget& target) {
  const auto* element = std::get_if<hosts::html::ElementPtr>(&target);
  if (!element || !*element) object_required();
  return **element;
}

// Item 0 of the target's child nodes: in a page, the tag's own element inside the target.
hosts::html::ElementPtr first_child(const VerbTarget& target) {
  const auto nodes = element_of(target).ChildNodes();
  if (nodes.empty() || !nodes.front()) object_required();
  return nodes.front();
}

// Child element `index` (from 0) of the first child: the parts of the tag.
hosts::html::ElementPtr part_of_first_child(const VerbTarget& target, std::size_t index) {
  const auto parts = first_child(target)->Children();
  if (index >= parts.size() || !parts[index]) object_required();
  return parts[index];
}

// 1-based position of the first occurrence, 0 when there is none. An empty needle is found at 1
// in any text but the empty one, as the position search of the hosts' scripting language does.
std::size_t position_in(std::string_view text, std::string_view needle) {
  if (text.empty()) return 0;
  const auto at = text.find(needle);
  return at == std::string_view::npos ? 0 : at + 1;
}

bool occurs_in(std::string_view text, std::string_view needle) { return position_in(text, needle) > 0; }

std::string without(std::string_view text, std::string_view characters) {
  return records::TranslateChars(text, characters, "");
}

// `count` characters from the 1-based character position `from`; characters are counted as the
// hosts count them (UTF-16 units), so a stray non-ASCII character does not shift the split.
std::string characters(const std::string& text, std::size_t from, std::size_t count) {
  const auto begin = text::byte_offset_of_utf16(text, from - 1);
  const auto end = text::byte_offset_of_utf16(text, from - 1 + count);
  return text.substr(begin, end - begin);
}

// Walks the sub-tags of the target range by index (the count read once), handing each name and
// text to `take`; stops after a tag when `filled` says every field has a value. A sub-tag that
// cannot be read is passed over.
template <typename Take, typename Filled>
void walk_sub_tags(const VerbTarget& target, Take take, Filled filled) {
  hosts::word::SmartTagsPtr tags;
  std::int32_t count = 0;
  if (!run_step([&] {
        tags = range_of(target).SmartTags();
        count = tags->Count();
      }))
    return;
  for (std::int32_t i = 1; i <= count; ++i) {
    run_step([&] {
      const auto tag = tags->Item(i);
      const std::string name = tag->Name();
      take(name, tag->Range()->Text());
    });
    if (filled()) return;
  }
}

// The field an address part selects, by the part's name; nullptr for any other name.
std::string* address_field(TagTerms& terms, std::string_view part) {
  if (part == "Street") return &terms.Street;
  if (part == "City") return &terms.City;
  if (part == "State") return &terms.State;
  if (part == "country-region") return &terms.Country;
  if (part == "PostalCode") return &terms.PostalCode;
  return nullptr;
}

void read_word_address(const VerbTarget& target, const std::string& text, TagTerms& terms) {
  walk_sub_tags(
      target,
      [&](const std::string& name, const std::string& part) {
        if (!occurs_in(text, part)) return;
        for (auto [urn, field] : {std::pair{kStreetUrn, &terms.Street}, std::pair{kCityUrn, &terms.City},
                                  std::pair{kStateUrn, &terms.State}, std::pair{kCountryUrn, &terms.Country},
                                  std::pair{kPostalCodeUrn, &terms.PostalCode}})
          if (name == urn) *field = part;
      },
      [&] {
        return !terms.Street.empty() && !terms.City.empty() && !terms.State.empty() && !terms.Country.empty() &&
               !terms.PostalCode.empty();
      });
}

// The street sub-tag often stops short of an apartment number ("12 Main St Apt 4, Springfield"):
// the street is taken to run on to whichever of city, state and postal code comes after it.
void widen_street(const std::string& range_text, TagTerms& terms) {
  const std::size_t street_at = position_in(range_text, terms.Street);
  if (street_at > 0) {
    for (const std::string* next : {&terms.City, &terms.State, &terms.PostalCode}) {
      const std::size_t next_at = position_in(range_text, *next);
      if (next_at > street_at) {
        terms.Street = range_text.substr(street_at - 1, next_at - street_at);
        break;
      }
    }
  }
  terms.Street = std::string(records::trim_spaces(without(terms.Street, ",")));
}

void read_browser_address(const VerbTarget& target, TagTerms& terms) {
  for (std::size_t i = 0; i <= 4; ++i) {
    run_step([&] {
      const auto part = part_of_first_child(target, i);
      if (part->tagUrn() != kOfficeTagsUrn) return;
      if (std::string* field = address_field(terms, part->tagName())) *field = part->innerText();
    });
  }
}

void settle_country_and_state(TagTerms& terms) {
  const std::string state = text::upper_case_latin1(terms.State);
  if (records::trim_spaces(terms.Country).empty()) {
    if (std::find(kCanadianStates.begin(), kCanadianStates.end(), state) != kCanadianStates.end())
      terms.Country = "CA";
    else if (terms.State.empty())
      terms.Country = "US";
  }
  terms.State = records::StateCode(state);
}

void split_phone_digits(TagTerms& terms) {
  switch (text::utf16_length(terms.PhoneDigits)) {
    case 7:
      terms.AreaCode.clear();
      terms.LocalNumber = terms.PhoneDigits;
      break;
    case 10:
      terms.AreaCode = characters(terms.PhoneDigits, 1, 3);
      terms.LocalNumber = characters(terms.PhoneDigits, 4, 7);
      break;
    case 11:
      terms.AreaCode = characters(terms.PhoneDigits, 2, 3);
      terms.LocalNumber = characters(terms.PhoneDigits, 5, 7);
      terms.PhoneDigits = characters(terms.PhoneDigits, 2, 10);
      break;
    default:
      terms.AreaCode.clear();
      terms.LocalNumber.clear();
  }
}

}  // namespace

void ReadPersonTag(const std::string& host, const VerbTarget& target, const std::string& text, int entry_point,
                   TagTerms& terms) {
  const bool word = entry_point == kInvokeVerb2 ? host == kWord11 : is_word(host);
  if (word) {
    walk_sub_tags(
        target,
        [&](const std::string& name, const std::string& part) {
          if (name == kGivenNameUrn && occurs_in(text, part))
            terms.GivenName = without(part, ".");
          else if (name == kMiddleNameUrn && occurs_in(text, part))
            terms.MiddleName = without(part, ".");
          else if (name == kSurnameUrn && occurs_in(text, part))
            terms.Surname = part;
        },
        [&] { return !terms.GivenName.empty() && !terms.MiddleName.empty() && !terms.Surname.empty(); });
  } else if (is_browser(host)) {
    for (std::size_t i = 0; i <= 2; ++i) {
      run_step([&] {
        const auto part = part_of_first_child(target, i);
        const std::string name = part->nodeName();
        if (name == "GivenName")
          terms.GivenName = without(part->innerText(), ".");
        else if (name == "middlename")
          terms.MiddleName = without(part->innerText(), ".");
        else if (name == "Sn")
          terms.Surname = part->innerText();
      });
    }
  }
}

void ReadPhoneTag(const std::string& host, const VerbTarget& target, TagTerms& terms) {
  if (is_word(host))
    run_step([&] { terms.PhoneDigits = records::NormalizePhone(range_of(target).Text()); });
  else if (is_browser(host))
    run_step([&] { terms.PhoneDigits = records::NormalizePhone(first_child(target)->OuterText()); });
  else
    return;
  split_phone_digits(terms);
}

void ReadE164Number(const std::string& e164, TagTerms& terms) {
  const std::string_view digits = std::string_view(e164).substr(std::min<std::size_t>(1, e164.size()));
  const bool well_formed = e164.starts_with('+') && !digits.empty() && digits.size() <= 15 &&
                           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!well_formed) return;
  terms.PhoneDigits = std::string(digits);
  if (digits.starts_with('1') && digits.size() == 11) {
    split_phone_digits(terms);
    return;
  }
  terms.AreaCode.clear();
  terms.LocalNumber = terms.PhoneDigits;
}

void ReadCompanyTag(const std::string& host, const VerbTarget& target, TagTerms& terms) {
  if (is_word(host))
    run_step([&] { terms.BusinessName = without(range_of(target).Text(), " ()-"); });
  else if (is_browser(host))
    run_step([&] { terms.BusinessName = without(first_child(target)->OuterText(), " ()-"); });
}

void ReadAddressTag(const std::string& host, const VerbTarget& target, const std::string& text, int entry_point,
                    TagTerms& terms) {
  if (is_word(host)) {
    read_word_address(target, text, terms);
    if (entry_point == kInvokeVerb2) {
      std::string range_text;
      run_step([&] { range_text = range_of(target).Text(); });
      widen_street(range_text, terms);
    }
  } else if (is_browser(host)) {
    read_browser_address(target, terms);
  } else {
    return;
  }
  settle_country_and_state(terms);
}

}  // namespace dovetrace::smarttag
