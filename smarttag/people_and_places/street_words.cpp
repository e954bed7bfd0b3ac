/*
 * Answers, one word at a time, whether the word belongs to a class of address words, ignoring
 * letter case. Six word lists are kept here. Each list passes through scan::sorted at compile
 * time, and only those results are searched, through listed_any_case, which lowers the word's
 * capitals before calling scan::listed. Suffixes, short forms and French street types are not kept
 * here: those three checks hand the word to the matching is_listed_ function of the word lists.
 */
#include <algorithm>
#include <array>
#include <string>

#include "smarttag/people_and_places/street_words_p.h"
#include "smarttag/people_and_places/word_lists_p.h"
#include "smarttag/people_and_places/words_p.h"

namespace dovetrace::smarttag {
namespace {

// Entries stay in lower case, because listed_any_case lowers the word before the lookup and
// compares the lowered copy against them.
constexpr auto kPlainStreetWords = std::to_array<std::string_view>({
    "ave", "avenue", "blvd", "boulevard", "cir", "circle", "cres", "crescent", "ct", "dr", "drive", "hwy", "highway",
    "ln", "pkwy", "parkway", "pl", "rd", "road", "st", "street", "ter", "terrace",
});

// Street words that, after everyday words, still make a street ("Commerce Way", "Elm Court"), unlike
// "Access Points" or "Trading Range".
constexpr auto kStreetOnlyWords = std::to_array<std::string_view>({
    "alley", "court", "lane", "place", "plaza", "square", "trail", "way",
});

// Ordinals are spelled only up to "twentieth", so "Twenty-First" is not found. "ground", "lower",
// "main", "top" and "upper" count as floors too.
constexpr auto kSpelledFloors = std::to_array<std::string_view>({
    "eighteenth", "eighth", "eleventh", "fifteenth", "fifth", "first", "fourteenth", "fourth", "ground", "lower",
    "main", "nineteenth", "ninth", "second", "seventeenth", "seventh", "sixteenth", "sixth", "tenth", "third",
    "thirteenth", "top", "twelfth", "twentieth", "upper",
});

constexpr auto kCompanyWords = std::to_array<std::string_view>({
    "associates", "co", "company", "corp", "corporation", "gmbh", "group", "inc", "incorporated", "limited", "llc",
    "llp", "ltd", "plc", "partners",
});

// Holds English compass words with their one- and two-letter forms, plus the French "est", "o",
// "ouest", "nord" and "sud". Because of the single letters, a lone "E" or "O" counts as a
// direction.
constexpr auto kDirections = std::to_array<std::string_view>({
    "e", "east", "n", "ne", "north", "northeast", "northwest", "nw", "s", "se", "south", "southeast", "southwest", "sw",
    "w", "west", "est", "o", "ouest", "nord", "sud",
});

constexpr auto kUnitWords = std::to_array<std::string_view>({
    "apartment", "apt", "bldg", "building", "fl", "floor", "rm", "room", "ste", "suite", "unit",
});

// Every lookup below uses these compile-time results, never the raw lists above.
constexpr auto kPlainSorted = scan::sorted(kPlainStreetWords);
constexpr auto kStreetOnlySorted = scan::sorted(kStreetOnlyWords);
constexpr auto kSpelledFloorsSorted = scan::sorted(kSpelledFloors);
constexpr auto kCompanySorted = scan::sorted(kCompanyWords);
constexpr auto kDirectionsSorted = scan::sorted(kDirections);
constexpr auto kUnitsSorted = scan::sorted(kUnitWords);

template <typename Words>
bool listed_any_case(const Words& words, std::string_view word) {
  // Empty words and words longer than scan::kLongestWord are turned down before any copy is made,
  // so an overlong token never reaches a table.
  if (word.empty() || word.size() > scan::kLongestWord) return false;
  std::string lower(word);
  // Only bytes that scan::is_upper accepts are shifted down; every other byte is kept. "ST"
  // becomes "st" and is found in the plain table; "Ste" becomes "ste" and is found in the unit
  // table.
  for (char& c : lower)
    if (scan::is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  return scan::listed(words, std::string_view(lower));
}

}  // namespace

bool is_street_suffix(std::string_view word) { return is_listed_street_suffix(word); }
bool is_street_abbreviation(std::string_view word) { return is_listed_street_abbreviation(word); }
bool is_french_street_type(std::string_view word) { return is_listed_french_street_type(word); }
bool is_plain_street_word(std::string_view word) { return listed_any_case(kPlainSorted, word); }
// True when either table holds the lowered word. "Way" gives "way", which is absent from the plain
// table but present in the street-only one, so the result is true. "Points" is in neither, so the
// result is false.
bool is_street_only_word(std::string_view word) {
  return listed_any_case(kPlainSorted, word) || listed_any_case(kStreetOnlySorted, word);
}
bool is_spelled_floor(std::string_view word) { return listed_any_case(kSpelledFloorsSorted, word); }
bool is_company_word(std::string_view word) { return listed_any_case(kCompanySorted, word); }
bool is_direction(std::string_view word) { return listed_any_case(kDirectionsSorted, word); }
bool is_unit_word(std::string_view word) { return listed_any_case(kUnitsSorted, word); }

}  // namespace dovetrace::smarttag
