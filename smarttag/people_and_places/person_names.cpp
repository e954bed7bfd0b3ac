#include <algorithm>
#include <array>

#include "smarttag/people_and_places/given_names_p.h"
#include "smarttag/people_and_places/people_and_places.h"
#include "smarttag/people_and_places/street_words_p.h"
#include "smarttag/people_and_places/words_p.h"

namespace dovetrace::smarttag {
namespace {

using namespace scan;

// Titles before a name; the dot after them is optional.
constexpr auto kTitles = sorted(std::to_array<std::string_view>(
    {"Capt", "Col", "Dame", "Doctor", "Dr", "Fr",   "Gen",       "Hon", "Judge", "Lt",
     "Miss", "Mr",  "Mrs",  "Ms",     "Mx", "Prof", "Professor", "Rev", "Sgt",   "Sir"}));

// Listed given names that are also everyday words, months or verbs: alone before a capitalised word
// they are more often not a name ("May Day", "Will Power", "Grant Street").
constexpr auto kEverydayGivenNames = sorted(std::to_array<std::string_view>(
    {"April",   "Art",   "Ash",       "August",   "Autumn", "Baron",  "Bay",    "Bill",    "Birch",   "Bliss",
     "Brook",   "Buck",  "Bud",       "Buddy",    "Candy",  "Carol",  "Cash",   "Chance",  "Charity", "Chase",
     "Cherry",  "Chip",  "Christian", "Clay",     "Cliff",  "Cookie", "Coral",  "Crystal", "Dawn",    "Dean",
     "Destiny", "Dot",   "Duke",      "Dusty",    "Earl",   "Easter", "Eve",    "Faith",   "Field",   "Ford",
     "Forest",  "Frank", "Gay",       "Ginger",   "Grace",  "Grant",  "Guy",    "Happy",   "Hill",    "Holly",
     "Honey",   "Hope",  "Hunter",    "Iris",     "Ivy",    "Jack",   "Jade",   "Jewel",   "Joy",     "June",
     "Justice", "King",  "Kit",       "Lane",     "Lee",    "Lucky",  "Major",  "Mark",    "Marshal", "Max",
     "May",     "Mercy", "Merry",     "Miles",    "Misty",  "Moss",   "Noble",  "Noel",    "North",   "Opal",
     "Page",    "Park",  "Pat",       "Patience", "Pearl",  "Penny",  "Porter", "Price",   "Prince",  "Red",
     "Rich",    "Rob",   "Robin",     "Rock",     "Rocky",  "Rose",   "Royal",  "Ruby",    "Rusty",   "Sandy",
     "Scarlet", "Sky",   "Star",      "Sterling", "Storm",  "Stormy", "Summer", "Sunny",   "Tuesday", "Will",
     "Windy",   "Wood",  "East",      "West",     "South"}));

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

// A given name as listed: a capital, the rest lower case ("Laura"; "LAURA" and "laura" are words).
bool is_listed_given_name(std::string_view word) {
  if (word.size() < 2 || !is_upper(word[0])) return false;
  if (is_given_name(word)) return true;
  // "Jean-Luc", "Mary-Kate": a listed first part and a capitalised second.
  const auto hyphen = word.find('-');
  return hyphen != std::string_view::npos && hyphen + 1 < word.size() && is_upper(word[hyphen + 1]) &&
         is_given_name(word.substr(0, hyphen));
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

// A middle initial at `at`: one capital and a dot ("K.").
bool initial_at(std::string_view text, std::size_t at) {
  return at + 1 < text.size() && is_upper(text[at]) && text[at + 1] == '.' &&
         (at + 2 == text.size() || !is_ascii_letter(text[at + 2]));
}

// The name whose given name is the word at `given`; nullopt when none starts there. `lenient` takes
// an everyday given name without a title or initial (a tag that was already found is read again).
std::optional<PersonName> name_at(std::string_view text, const Word& given, bool lenient) {
  if (!is_listed_given_name(given.text)) return std::nullopt;
  PersonName name;
  name.begin = given.begin;
  name.given_name = std::string(given.text);
  std::size_t at = given.end;

  // Middle: an initial, or a second given name that a surname follows ("Mary Ann Lee").
  bool initial = false;
  const auto blanks = blanks_at(text, at);
  if (blanks >= 1 && blanks <= 2 && initial_at(text, at + blanks)) {
    name.middle_name = std::string(text.substr(at + blanks, 2));
    at += blanks + 2;
    initial = true;
  } else if (const auto middle = next_word(text, at); is_listed_given_name(middle.text)) {
    const auto after = next_word(text, middle.end);
    if (is_capitalised_word(after.text) && !listed(kNotSurnames, after.text) && !is_plain_street_word(after.text)) {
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
  if (!is_capitalised_word(surname.text) || listed(kNotSurnames, surname.text) || is_plain_street_word(surname.text) ||
      is_company_word(surname.text) || listed(kPlaceAndOrganisationWords, surname.text))
    return std::nullopt;
  if (surname_begin != 0)
    surname = {surname_begin, surname.end, text.substr(surname_begin, surname.end - surname_begin)};
  if (listed(kParticles, surname.text)) {
    const auto rest = next_word(text, surname.end + (text.substr(surname.end, 1) == "." ? 1 : 0));
    if (!is_capitalised_word(rest.text) || listed(kNotSurnames, rest.text)) return std::nullopt;
    surname = {surname.begin, rest.end, text.substr(surname.begin, rest.end - surname.begin)};
  }

  // "Will Power Co.", "Laura Ashley Inc", "Grant Park Road": a company or a street, not a person.
  const auto following = next_word(text, surname.end);
  if (is_company_word(following.text) || is_plain_street_word(following.text) ||
      listed(kPlaceAndOrganisationWords, following.text))
    return std::nullopt;
  // Two-letter given names ("Hi", "My", "Ad") are words more often than names, as the everyday ones are.
  const bool everyday = listed(kEverydayGivenNames, given.text) || given.text.size() < 3;
  if (!lenient && everyday && !initial && !title_before(text, given.begin))
    return std::nullopt;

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
    if (number_before(text, at)) {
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
