#include <algorithm>
#include <array>
#include <string>

#include "smarttag/people_and_places/street_words_p.h"
#include "smarttag/people_and_places/words_p.h"

namespace dovetrace::smarttag {
namespace {

// The standard street suffixes of US addresses and their common abbreviations, with the Canadian
// ones (English and French), lower case, sorted.
constexpr auto kStreetSuffixes = std::to_array<std::string_view>({
    "aly",     "alley",    "anx",     "annex",     "arc",      "arcade",    "av",        "ave",       "avenue",
    "bay",     "bch",      "beach",   "blf",       "bluff",    "blvd",      "boul",      "boulevard", "br",
    "branch",  "brg",      "bridge",  "brk",       "brook",    "byp",       "bypass",    "byway",     "cir",
    "circ",    "circle",   "cl",      "clf",       "cliff",    "close",     "common",    "conc",      "concession",
    "cor",     "corner",   "crcl",    "cres",      "crescent", "crest",     "crois",     "croissant", "crossing",
    "crt",     "ct",       "ctr",     "cv",        "cove",     "court",     "courts",
    "dr",      "drive",    "drv",     "est",       "estates",  "expressway", "expy",     "ext",       "extension",
    "fwy",     "freeway",  "gardens", "gate",      "gdns",     "glen",      "gln",       "green",     "grn",
    "grove",   "grv",      "hbr",     "harbour",   "harbor",   "heights",   "hill",      "hl",        "hts",
    "highway", "hwy",      "island",    "jct",      "junction",  "key",       "knl",       "knoll",
    "landing", "lane",     "lndg",    "line",      "ln",       "loop",      "mall",      "manor",     "mdw",
    "meadow",  "meadows",  "mews",    "montee",    "mnr",      "mt",        "mtn",       "mount",     "mountain",
    "orch",    "orchard",  "oval",    "park",      "parkway",  "pass",      "path",      "pike",      "pkwy",
    "pky",     "pl",       "place",   "plaza",     "plz",      "point",     "pt",        "pvt",       "private",
    "prom",    "promenade", "rang",   "rd",        "rdg",      "ridge",     "rise",      "road",      "route",
    "row",     "rte",      "run",     "sq",        "square",   "st",        "sta",       "station",   "str",
    "street",  "ter",      "terr",    "terrace",   "tpke",     "trail",     "trl",       "turnpike",  "vale",
    "via",     "view",     "vw",      "villas",    "vista",    "vis",       "walk",      "way",       "wy",
    "wynd",    "xing",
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
    "w", "west",
});

constexpr auto kUnitWords = std::to_array<std::string_view>({
    "apartment", "apt", "bldg", "building", "fl", "floor", "rm", "room", "ste", "suite", "unit",
});

constexpr auto kSuffixesSorted = scan::sorted(kStreetSuffixes);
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

bool is_street_suffix(std::string_view word) { return listed_any_case(kSuffixesSorted, word); }
bool is_plain_street_word(std::string_view word) { return listed_any_case(kPlainSorted, word); }
bool is_company_word(std::string_view word) { return listed_any_case(kCompanySorted, word); }
bool is_direction(std::string_view word) { return listed_any_case(kDirectionsSorted, word); }
bool is_unit_word(std::string_view word) { return listed_any_case(kUnitsSorted, word); }

}  // namespace dovetrace::smarttag
