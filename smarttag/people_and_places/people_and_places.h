#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts/smart_tag_site.h"

// Person names and street addresses in plain text, for hosts whose word processor has no recognizers
// of its own (Writer, a plain-text file, the command line). Each finder reads its text once, looking
// a bounded number of words ahead of each place, so its time is linear in the text whatever it holds.
namespace dovetrace::smarttag {

// A person's name: where it lies in the text and its parts, each as written there (a middle initial
// keeps its dot), so each part can be found again inside the tagged text. A title before the name
// ("Ms.", "Dr.") is not part of it.
struct PersonName {
  std::size_t begin = 0, end = 0;  // byte offsets in the UTF-8 text
  std::string given_name, middle_name, surname;
  friend bool operator==(const PersonName&, const PersonName&) = default;
};

// Every name in the text, in order, none overlapping: a listed given name, optionally a middle
// initial or a second given name, then a surname of one capitalised word (two after a particle such
// as "Van" or "De"). A given name that is also an everyday word ("May", "Will", "June") counts only
// after a title or before a middle initial; a name followed by a company or street word ("Co.",
// "Inc", "Street") is not one.
[[nodiscard]] std::vector<PersonName> find_person_names(std::string_view text);

// The whole text (blanks and a title around it aside) read as one name, for the parts of a tag that
// has already been found; nullopt when the text is not one name.
[[nodiscard]] std::optional<PersonName> parse_person_name(std::string_view tagged_text);

// A street address and its parts, each as written in the text. `street` runs from the house number
// through the street suffix and any unit ("1420 Harbor View Rd, Apt 4"); `state` is the code or name
// as written; `country_region` is set only when the text names the country.
struct StreetAddress {
  std::size_t begin = 0, end = 0;  // byte offsets in the UTF-8 text
  std::string street, city, state, postal_code, country_region;
  friend bool operator==(const StreetAddress&, const StreetAddress&) = default;
};

// Every address in the text, in order: a house number, street words and a standard US or Canadian
// street suffix, optionally a unit, then optionally ", City, ST 12345" (or a Canadian postal code),
// also after a line break in place of the comma. A block over up to four lines of one paragraph (LF,
// CR, the line separator or a manual line break's vertical tab) is one address: the street, a unit,
// the city, the state and postal code. A count ("11 Access Points", "16 of 17 Wall Street") or a year
// before a name ("2002 David Meadows") is one only when a city and a state follow it.
[[nodiscard]] std::vector<StreetAddress> find_street_addresses(std::string_view text);

// The whole text (blanks aside) read as one address; nullopt when it is not one.
[[nodiscard]] std::optional<StreetAddress> parse_street_address(std::string_view tagged_text);

// Commits a Person tag (urn:...#Person) over each name and an Address tag (urn:...#Address) over each
// address of `text` through the site, in the order they appear; a name inside an address is left to
// the address. Positions are those of the recognizer's own commits: 1-based, in UTF-16 code units of
// the text with every CR and LF removed, so one text can go to SmartTagRecognizer::Recognize2 and
// here with the same site. Callers run it only when the recognizer is not idle (it does not read the
// menu-level setting itself).
void commit_people_and_addresses(std::string_view text, hosts::RecognizerSite2& site);
void commit_people_and_addresses(std::string_view text, hosts::RecognizerSite& site);

}  // namespace dovetrace::smarttag
