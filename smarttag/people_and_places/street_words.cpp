#include <algorithm>
#include <array>
#include <string>

#include "smarttag/people_and_places/street_words_p.h"
#include "smarttag/people_and_places/words_p.h"

namespace dovetrace::smarttag {
namespace {

// The standard street suffixes of US addresses, with the Canadian ones (English and French), as
// words and as their standard abbreviations; lower case.
constexpr auto kStreetSuffixWords = std::to_array<std::string_view>({
    "alley",     "annex",    "arcade",   "avenue",    "bay",       "beach",    "bluff",     "boulevard", "branch",
    "bridge",    "brook",    "bypass",   "byway",     "circle",    "cliff",    "close",     "common",    "concession",
    "corner",    "court",    "courts",   "cove",      "crescent",  "crest",    "croissant", "crossing",  "drive",
    "estates",   "expressway", "extension", "freeway", "gardens",  "gate",     "glen",      "green",     "grove",
    "harbor",    "harbour",  "heights",  "highway",   "hill",      "island",   "junction",  "key",       "knoll",
    "landing",   "lane",     "line",     "loop",      "mall",      "manor",    "meadow",    "meadows",   "mews",
    "montee",    "mount",    "mountain", "orchard",   "oval",      "park",     "parkway",   "pass",      "path",
    "pike",      "place",    "plaza",    "point",     "private",   "promenade", "rang",     "ridge",     "rise",
    "road",      "route",    "row",      "run",       "square",    "station",  "street",    "terrace",   "trail",
    "turnpike",  "vale",     "via",      "view",      "villas",    "vista",    "walk",      "way",       "wynd",
});
constexpr auto kStreetSuffixAbbreviations = std::to_array<std::string_view>({
    "aly",  "anx",  "arc",  "av",   "ave",  "bch",  "blf",  "blvd", "boul", "br",   "brg",  "brk",  "byp",
    "cir",  "circ", "cl",   "clf",  "conc", "cor",  "crcl", "cres", "crois", "crt", "ct",   "ctr",  "cv",
    "dr",   "drv",  "est",  "expy", "ext",  "fwy",  "gdns", "gln",  "grn",  "grv",  "hbr",  "hl",   "hts",
    "hwy",  "jct",  "knl",  "lndg", "ln",   "mdw",  "mnr",  "mt",   "mtn",  "orch", "pkwy", "pky",  "pl",
    "plz",  "prom", "pt",   "pvt",  "rd",   "rdg",  "rte",  "sq",   "st",   "sta",  "str",  "ter",  "terr",
    "tpke", "trl",  "vis",  "vw",   "wy",   "xing",
});

// Street types that come before the name in French ("Rue Sherbrooke", "Chemin du Lac").
constexpr auto kFrenchStreetTypes = std::to_array<std::string_view>({
    "av", "avenue", "boul", "boulevard", "ch", "chemin", "côte", "montée", "place", "rang", "route", "rue",
});

constexpr auto kPlainStreetWords = std::to_array<std::string_view>({
    "ave", "avenue", "blvd", "boulevard", "cir", "circle", "cres", "crescent", "ct", "dr", "drive", "hwy", "highway",
    "ln", "pkwy", "parkway", "pl", "rd", "road", "st", "street", "ter", "terrace",
});

constexpr auto kCompanyWords = std::to_array<std::string_view>({
    "associates", "co", "company", "corp", "corporation", "gmbh", "group", "inc", "incorporated", "limited", "llc",
    "llp", "ltd", "plc", "partners",
});

constexpr auto kDirections = std::to_array<std::string_view>({
    "e", "east", "n", "ne", "north", "northeast", "northwest", "nw", "s", "se", "south", "southeast", "southwest", "sw",
    "w", "west", "est", "ouest", "nord", "sud",
});

constexpr auto kUnitWords = std::to_array<std::string_view>({
    "apartment", "apt", "bldg", "building", "fl", "floor", "rm", "room", "ste", "suite", "unit",
});

constexpr auto kSuffixWordsSorted = scan::sorted(kStreetSuffixWords);
constexpr auto kAbbreviationsSorted = scan::sorted(kStreetSuffixAbbreviations);
constexpr auto kFrenchSorted = scan::sorted(kFrenchStreetTypes);
constexpr auto kPlainSorted = scan::sorted(kPlainStreetWords);
constexpr auto kCompanySorted = scan::sorted(kCompanyWords);
constexpr auto kDirectionsSorted = scan::sorted(kDirections);
constexpr auto kUnitsSorted = scan::sorted(kUnitWords);

template <typename Words>
bool listed_any_case(const Words& words, std::string_view word) {
  if (word.empty() || word.size() > scan::kLongestWord) return false;
  std::string lower(word);
  for (char& c : lower)
    if (scan::is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  return std::binary_search(words.begin(), words.end(), std::string_view(lower));
}

}  // namespace

bool is_street_suffix(std::string_view word) {
  return listed_any_case(kSuffixWordsSorted, word) || listed_any_case(kAbbreviationsSorted, word);
}
bool is_street_abbreviation(std::string_view word) { return listed_any_case(kAbbreviationsSorted, word); }
bool is_french_street_type(std::string_view word) { return listed_any_case(kFrenchSorted, word); }
bool is_plain_street_word(std::string_view word) { return listed_any_case(kPlainSorted, word); }
bool is_company_word(std::string_view word) { return listed_any_case(kCompanySorted, word); }
bool is_direction(std::string_view word) { return listed_any_case(kDirectionsSorted, word); }
bool is_unit_word(std::string_view word) { return listed_any_case(kUnitsSorted, word); }

}  // namespace dovetrace::smarttag
