#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "smarttag/people_and_places/people_and_places.h"
#include "smarttag/people_and_places/street_words_p.h"
#include "smarttag/people_and_places/word_lists_p.h"
#include "smarttag/people_and_places/words_p.h"

namespace dovetrace::smarttag {
namespace {

using namespace scan;

// Titles before a name; the dot after them is optional.
constexpr auto kTitles = sorted(std::to_array<std::string_view>(
    {"Capt", "Col", "Dame", "Doctor", "Dr", "Fr",   "Gen",       "Hon", "Judge", "Lt",
     "Miss", "Mr",  "Mrs",  "Ms",     "Mx", "Prof", "Professor", "Rev", "Sgt",   "Sir"}));

// Capitalised words that end a name rather than being a surname: days, months, pronouns, and words
// that start a sentence or a heading.
constexpr auto kNotSurnames = sorted(std::to_array<std::string_view>(
    {"A",         "About",  "After",    "All",       "Also", "An",       "And",      "Any",      "April",   "As",
     "At",        "August", "Because",  "But",       "By",   "December", "Dear",     "February", "For",     "Friday",
     "From",      "He",     "Her",      "His",       "I",    "If",       "In",       "It",       "January", "July",
     "June",      "March",  "May",      "Monday",    "My",   "No",       "November", "October",  "Of",      "On",
     "Or",        "Our",    "Saturday", "September", "She",  "So",       "Sunday",   "Thank",    "Thanks",  "That",
     "The",       "Their",  "Then",     "There",     "They", "This",     "Thursday", "To",       "Tuesday", "We",
     "Wednesday", "When",   "With",     "Yes",       "You",  "Your"}));

// Nouns that end the name of a place or an organisation ("Georgia Tech", "Jordan River", "Chelsea
// Football Club"): a given name before one names a place, not a person.
constexpr auto kPlaceAndOrganisationWords = sorted(std::to_array<std::string_view>(
    {"Academy",  "Airlines",   "Airport",   "Arena",   "Associates", "Bank",    "Bay",     "Beach",   "Bridge",
     "Center",   "Centre",     "Church",    "City",    "Club",       "College", "County",  "Falls",   "Farms",
     "Football", "Foundation", "Garden",    "Gardens", "Hall",       "Harbor",  "Harbour", "Heights", "Hospital",
     "Hotel",    "House",      "Institute", "Island",  "Lake",       "Library", "Mall",    "Motors",  "Mountain",
     "Museum",   "News",       "Press",     "River",   "School",     "Springs", "Square",  "Stadium", "Station",
     "Team",     "Tech",       "Times",     "Tower",   "University", "Valley"}));

// Capitalised particles that join the next word to the surname ("Van Buren", "De Luca").
constexpr auto kParticles = sorted(std::to_array<std::string_view>(
    {"Da", "De", "Del", "Della", "Der", "Di", "Du", "La", "Le", "Mac", "St", "Van", "Von"}));
// Lower-case particles between a given name and a surname ("Ludwig van Beethoven", "Vincent van der Berg").
constexpr auto kLowerParticles =
    sorted(std::to_array<std::string_view>({"da", "de", "del", "della", "der", "di", "du", "la", "le", "van", "von"}));

// A capitalised word with at least one lower-case letter after its capital ("Okafor", "McDonald",
// "O'Brien", "Núñez"), not all capitals.
bool is_capitalised_word(std::string_view word) {
  if (word.size() < 2 || !is_upper(word[0])) return false;
  return std::any_of(word.begin() + 1, word.end(),
                     [](char c) { return is_lower(c) || static_cast<unsigned char>(c) >= 0x80; });
}

// Parts of a hyphenated word, each judged on its own ("Jean-Luc", "Smith-Jones", "Price-Fixing").
template <typename Each>
bool every_part(std::string_view word, Each&& each) {
  for (std::size_t from = 0;;) {
    const auto hyphen = word.find('-', from);
    if (!each(word.substr(from, hyphen == std::string_view::npos ? std::string_view::npos : hyphen - from)))
      return false;
    if (hyphen == std::string_view::npos) return true;
    from = hyphen + 1;
  }
}

// What the lists say of a word read as a given name: how often it is given (the least of its parts,
// 0 when it is no given name), and whether it is also an everyday word ("Grant", "May", "Will-Call").
struct Given {
  std::int64_t births = 0;
  bool everyday = false;
};

// Given names given fewer times than this are taken only before a known surname.
constexpr std::int64_t kRareGivenName = 2500;
// Street suffixes that are also common surnames ("Hill", "Brooks", "Wells") end a name when they
// are among this many of the most frequent surnames.
constexpr std::int32_t kCommonSurnameRank = 5000;

// A given name as listed: a capital, the rest lower case ("Laura"; "LAURA" and "laura" are words),
// each part of a hyphenated one a capitalised given name.
Given given_name(std::string_view word) {
  Given given{std::numeric_limits<std::int64_t>::max(), false};
  const bool listed = every_part(word, [&](std::string_view part) {
    if (part.size() < 2 || !is_upper(part[0]) || !std::none_of(part.begin() + 1, part.end(), is_upper)) return false;
    const auto& facts = facts_of(part);
    given.births = std::min<std::int64_t>(given.births, facts.births);
    // Two-letter given names ("Hi", "My", "Ad") are words more often than names, as the everyday ones are.
    given.everyday = given.everyday || (facts.kinds & WordFacts::kEveryday) != 0 || part.size() < 3;
    return given.births > 0;
  });
  if (!listed) return {};
  return given;
}

// A word that may end a name: capitalised, no unit word, no sentence word, no street word but the
// suffixes that are common surnames, and each part of a hyphenated one either a known surname or no
// everyday word ("Smith-Jones", not "Price-Fixing"). `known` is set when every part is a listed surname.
bool may_be_surname(std::string_view word, bool& known) {
  if (!is_capitalised_word(word) || listed(kNotSurnames, word) || is_unit_word(word) || is_plain_street_word(word) ||
      is_company_word(word) || listed(kPlaceAndOrganisationWords, word))
    return false;
  known = true;
  return every_part(word, [&](std::string_view part) {
    const auto& facts = facts_of(part);
    const auto rank = facts.surname_rank;
    known = known && rank > 0;
    const bool street = (facts.kinds & (WordFacts::kSuffix | WordFacts::kAbbreviation)) != 0;
    if (street && (rank == 0 || rank > kCommonSurnameRank)) return false;
    return rank > 0 || (facts.kinds & WordFacts::kEveryday) == 0;
  });
}

// Whether a title ends just before `at`, with one or two blanks between ("Ms. Laura").
bool title_before(std::string_view text, std::size_t at) {
  std::size_t end = at;
  std::size_t blanks = 0;
  while (end > 0 && text[end - 1] == ' ' && blanks < 2) --end, ++blanks;
  if (blanks == 0) return false;
  if (end > 0 && text[end - 1] == '.') --end;
  std::size_t begin = end;
  while (begin > 0 && end - begin < 10 && is_ascii_letter(text[begin - 1])) --begin;
  if (begin == end || !starts_word(text, begin)) return false;
  return listed(kTitles, text.substr(begin, end - begin));
}

struct Word {
  std::size_t begin = 0, end = 0;
  std::string_view text;
};

// The word after one or two blanks at `at` (no line break in a name), or an empty word.
Word next_word(std::string_view text, std::size_t at) {
  const auto blanks = blanks_at(text, at);
  if (blanks == 0 || blanks > 2) return {};
  const auto begin = at + blanks;
  const auto word = letters_at(text, begin);
  return {begin, begin + word.size(), word};
}

// A middle initial at `at`: one capital, with a dot ("K.") or without one ("K"); its length, or 0.
std::size_t initial_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || !is_upper(text[at])) return 0;
  const std::size_t end = at + 1 + (at + 1 < text.size() && text[at + 1] == '.' ? 1 : 0);
  if (end < text.size() && (is_ascii_letter(text[end]) || is_digit(text[end]) || latin_letter(text, end))) return 0;
  // Without its dot the initial is one only before a further word ("Laura K Whitfield").
  if (end == at + 1 && next_word(text, end).text.empty()) return 0;
  return end - at;
}

// The name whose given name is the word at `given`; nullopt when none starts there. `lenient` takes
// the pair without asking how often its words are names or words (a tag that was already found is
// read again, without the text around it).
std::optional<PersonName> name_at(std::string_view text, const Word& given, bool lenient) {
  const Given first = given_name(given.text);
  if (first.births == 0) return std::nullopt;
  PersonName name;
  name.begin = given.begin;
  name.given_name = std::string(given.text);
  std::size_t at = given.end;

  // Middle: an initial, or a second given name that a surname follows ("Mary Ann Lee").
  bool initial = false;
  bool known = false;
  const auto blanks = blanks_at(text, at);
  if (const auto length = blanks >= 1 && blanks <= 2 ? initial_at(text, at + blanks) : 0) {
    name.middle_name = std::string(text.substr(at + blanks, length));
    at += blanks + length;
    initial = true;
  } else if (const auto middle = next_word(text, at); given_name(middle.text).births > 0) {
    const auto after = next_word(text, middle.end);
    if (may_be_surname(after.text, known)) {
      name.middle_name = std::string(middle.text);
      at = middle.end;
    }
  }

  // "van", "van der" before the surname belong to it.
  std::size_t surname_begin = 0;
  for (int particles = 0; particles < 2; ++particles) {
    const auto particle = next_word(text, at);
    if (!listed(kLowerParticles, particle.text)) break;
    if (surname_begin == 0) surname_begin = particle.begin;
    at = particle.end;
  }
  auto surname = next_word(text, at);
  const bool particle = surname_begin == 0 && listed(kParticles, surname.text);
  const auto rest = particle ? next_word(text, surname.end + (text.substr(surname.end, 1) == "." ? 1 : 0)) : Word{};
  if (particle && may_be_surname(rest.text, known)) {
    // A particle joins the surname after it ("Van Buren"); with none after it, it is the surname ("Norris Von").
    surname = {surname.begin, rest.end, text.substr(surname.begin, rest.end - surname.begin)};
  } else if (particle) {
    known = surname_rank(surname.text) > 0;
  } else if (!may_be_surname(surname.text, known)) {
    return std::nullopt;
  }
  if (surname_begin != 0)
    surname = {surname_begin, surname.end, text.substr(surname_begin, surname.end - surname_begin)};

  // "Will Power Co.", "Laura Ashley Inc", "Grant Park Road": a company or a street, not a person.
  const auto following = next_word(text, surname.end);
  if (is_company_word(following.text) || is_plain_street_word(following.text) ||
      listed(kPlaceAndOrganisationWords, following.text))
    return std::nullopt;
  // An everyday given name ("Frank", "Grant", "Roman") starts a name when it is a common one and a
  // known surname that is no everyday word follows ("Frank Thompson", not "Roman Empire", "May Day" or
  // "General John"); a rare given name ("Perl", "Dutch") before such a surname only ("Perl Daily").
  // A title, an initial or a lower-case particle says it is a name whatever follows.
  // A lower-case particle before the surname ("Ludwig van Beethoven") vouches for it as an initial does.
  if (!lenient && !initial && surname_begin == 0 && !title_before(text, given.begin)) {
    const auto space = surname.text.rfind(' ');
    const auto last = space == std::string_view::npos ? surname.text : surname.text.substr(space + 1);
    const bool everyday_surname = !every_part(last, [](std::string_view part) { return !is_everyday_word(part); });
    if (first.everyday && (first.births < kCommonGivenName || !known || everyday_surname)) return std::nullopt;
    if (first.births < kRareGivenName && (!known || everyday_surname)) return std::nullopt;
  }

  name.surname = std::string(surname.text);
  name.end = surname.end;
  return name;
}

// Whether a number stands just before `at` ("5 Star Hotel", "12 Birch Lane"): what follows it is a
// quantity's or an address's words, not a person.
bool number_before(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end > 0 && at - end < 3 && text[end - 1] == ' ') --end;
  return end < at && end > 0 && is_digit(text[end - 1]);
}

// Words that start a place's name ("New York", "Port Allen", "San Jose"): a given name right after
// one is part of the place.
constexpr auto kPlacePrefixes = sorted(std::to_array<std::string_view>(
    {"East", "Fort", "Lake", "Las", "Los", "Mount", "New", "North", "Port", "Saint", "San", "Santa", "South", "St",
     "Ste", "West"}));

bool place_prefix_before(std::string_view text, std::size_t at) {
  if (at < 2 || text[at - 1] != ' ') return false;
  std::size_t end = at - 1;
  if (text[end - 1] == '.') --end;
  std::size_t begin = end;
  while (begin > 0 && end - begin < 6 && is_ascii_letter(text[begin - 1])) --begin;
  return begin < end && starts_word(text, begin) && listed(kPlacePrefixes, text.substr(begin, end - begin));
}

}  // namespace

std::vector<PersonName> find_person_names(std::string_view text) {
  std::vector<PersonName> names;
  for (std::size_t at = 0; at < text.size();) {
    if (!is_upper(text[at]) || !starts_word(text, at)) {
      ++at;
      continue;
    }
    const auto word = letters_at(text, at);
    if (word.empty()) {
      ++at;
      continue;
    }
    // Most capitalised words start a sentence and a lower-case word follows: no name starts there,
    // and the lists need not be asked.
    const auto after = next_word(text, at + word.size());
    const bool may_start = !after.text.empty() && (is_upper(after.text[0]) || listed(kLowerParticles, after.text));
    if (!may_start || number_before(text, at) || place_prefix_before(text, at) || listed(kPlacePrefixes, word)) {
      at += word.size();
    } else if (auto name = name_at(text, {at, at + word.size(), word}, false)) {
      at = name->end;
      names.push_back(std::move(*name));
    } else {
      at += word.size();
    }
  }
  return names;
}

std::optional<PersonName> parse_person_name(std::string_view tagged_text) {
  std::size_t at = 0;
  while (at < tagged_text.size() && (tagged_text[at] == ' ' || tagged_text[at] == '\t')) ++at;
  // A title written inside the tag is passed over.
  const auto first = letters_at(tagged_text, at);
  if (listed(kTitles, first)) {
    at += first.size();
    if (tagged_text.substr(at, 1) == ".") ++at;
    at += blanks_at(tagged_text, at);
  }
  const auto given = letters_at(tagged_text, at);
  auto name = name_at(tagged_text, {at, at + given.size(), given}, true);
  if (!name) return std::nullopt;
  std::size_t end = name->end;
  while (end < tagged_text.size() && (tagged_text[end] == ' ' || tagged_text[end] == '\t')) ++end;
  if (end != tagged_text.size()) return std::nullopt;
  return name;
}

}  // namespace dovetrace::smarttag
