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
// Given names this common ("John", "Frank", "Peter") are names first, though they are words too: before
// one of the most frequent surnames ("John Smith", "Jack White") or a surname the lists lack that is no
// word ("Peter Stuge"), they start a name.
constexpr std::int64_t kVeryCommonGivenName = 100000;
constexpr std::int32_t kVeryCommonSurnameRank = 300;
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

// What the text around a pair says of it. `context`: a place where real text writes names (after a
// year or a date, "Dear", "by", "from", "Thanks to", "cc:"; alone on a line; before a job title).
// `address`: before an e-mail address or "wrote:", which vouch for a given name the lists lack.
struct Evidence {
  bool context = false;
  bool address = false;
};

// Whether the run of digits and date marks ending at `end` ("2005", "1999-2004,", "2003-05-12",
// "12/05/2003") holds a year of four digits.
bool year_ends_at(std::string_view text, std::size_t end) {
  if (end > 0 && text[end - 1] == ',') --end;
  if (end == 0 || !is_digit(text[end - 1])) return false;
  std::size_t begin = end;
  while (begin > 0 && end - begin < 24 &&
         (is_digit(text[begin - 1]) || text[begin - 1] == '-' || text[begin - 1] == '/' || text[begin - 1] == '.'))
    --begin;
  if (!starts_word(text, begin)) return false;
  for (std::size_t at = begin; at + 4 <= end; ++at) {
    const bool run = (at == begin || !is_digit(text[at - 1])) && (at + 4 == end || !is_digit(text[at + 4]));
    const auto year = text.substr(at, 4);
    if (run && std::all_of(year.begin(), year.end(), is_digit) && (year.starts_with("19") || year.starts_with("20")))
      return true;
  }
  return false;
}

// Words after which a name follows: a greeting, a credit, a mail header (with its colon).
constexpr auto kWordsBeforeNames =
    sorted(std::to_array<std::string_view>({"By", "Dear", "From", "by", "from"}));
constexpr auto kHeadersBeforeNames = sorted(
    std::to_array<std::string_view>({"Author", "CC", "Cc", "From", "Maintainer", "To", "cc"}));
// Job titles after a comma that follow a person's name ("Jane Doe, CEO of ...").
constexpr auto kJobTitles = sorted(std::to_array<std::string_view>(
    {"CEO", "CFO", "COO", "CTO", "Chairman", "Chairwoman", "Director", "Editor", "Founder", "Manager", "President",
     "Professor", "VP"}));

// The word of letters that ends at `end`, or an empty one.
std::string_view word_ending_at(std::string_view text, std::size_t end) {
  std::size_t begin = end;
  while (begin > 0 && end - begin < 12 && is_ascii_letter(text[begin - 1])) --begin;
  return begin < end && starts_word(text, begin) ? text.substr(begin, end - begin) : std::string_view{};
}

bool line_break(char c) { return c == '\n' || c == '\r' || c == '\v'; }

// The evidence of the text before `begin` and after `end`, each looked at over a bounded stretch.
Evidence evidence_around(std::string_view text, std::size_t begin, std::size_t end) {
  Evidence evidence;
  std::size_t before = begin;
  while (before > 0 && begin - before < 4 && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
  const bool line_start = before == 0 || line_break(text[before - 1]);
  if (before < begin || line_start) {
    if (year_ends_at(text, before)) evidence.context = true;
    const auto word = word_ending_at(text, before);
    if (listed(kWordsBeforeNames, word)) evidence.context = true;
    if (word == "to" || word == "To") {
      const auto thanks = before - word.size();
      if (thanks > 0 && text[thanks - 1] == ' ' && word_ending_at(text, thanks - 1).starts_with("Thank"))
        evidence.context = true;
    }
    if (before > 0 && text[before - 1] == ':' && listed(kHeadersBeforeNames, word_ending_at(text, before - 1)))
      evidence.context = true;
  }

  std::size_t after = end + std::min<std::size_t>(blanks_at(text, end), 3);
  const auto rest = text.substr(after, 100);
  if (after == text.size() || line_break(text[after])) {
    evidence.context = evidence.context || line_start;
  } else if (rest[0] == '<' || rest[0] == '(') {
    // An e-mail address in brackets: an "@" before the closing bracket, with no blank on the way.
    const auto close = rest.find_first_of(rest[0] == '<' ? ">" : ")");
    const auto at = rest.find('@');
    if (close != std::string_view::npos && at < close && rest.substr(0, close).find_first_of(" \t\n") == rest.npos)
      evidence.context = evidence.address = true;
  } else if (rest.starts_with("wrote:") || rest.starts_with("writes:")) {
    evidence.context = evidence.address = true;
  } else if (end < text.size() && text[end] == ',') {
    if (listed(kJobTitles, letters_at(text, end + 1 + blanks_at(text, end + 1)))) evidence.context = true;
  }
  return evidence;
}

// What after the pair says it is no person: "&" ("Rex Huffman & Associates") or a web address's dot
// ("Jay Reding.com").
bool no_person_after(std::string_view text, std::size_t end) {
  if (end + 1 < text.size() && text[end] == '.' && is_lower(text[end + 1])) return true;
  const auto after = end + blanks_at(text, end);
  return after > end && after < text.size() && text[after] == '&';
}

// Whether the pair is listed as a brand, a firm or a place written like a person's name ("Hugo Boss",
// "Dow Jones", "Milton Keynes").
bool listed_as_no_person(std::string_view given, std::string_view surname) {
  if (given.size() + 1 + surname.size() > kLongestWord) return false;
  std::array<char, kLongestWord> pair{};
  std::copy(given.begin(), given.end(), pair.begin());
  pair[given.size()] = ' ';
  std::copy(surname.begin(), surname.end(), pair.begin() + static_cast<std::ptrdiff_t>(given.size()) + 1);
  return (facts_of(std::string_view(pair.data(), given.size() + 1 + surname.size())).kinds & WordFacts::kNotPerson) != 0;
}

// The name whose given name is the word at `given`; nullopt when none starts there. `lenient` takes
// the pair without asking how often its words are names or words (a tag that was already found is
// read again, without the text around it).
std::optional<PersonName> name_at(std::string_view text, const Word& given, bool lenient) {
  Given first = given_name(given.text);
  // An e-mail address after the pair vouches for a given name the lists lack ("Theppitak"), when it
  // is no word and no sentence word; which pair is known only once the surname is read.
  bool unlisted = false;
  if (first.births == 0) {
    if (lenient || !is_capitalised_word(given.text) || is_everyday_word(given.text) || listed(kNotSurnames, given.text) ||
        listed(kTitles, given.text))
      return std::nullopt;
    unlisted = true;
    first = {1, false};
  }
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
  const Evidence evidence = lenient ? Evidence{} : evidence_around(text, given.begin, surname.end);
  if (unlisted && !evidence.address) return std::nullopt;
  if (!lenient && (no_person_after(text, surname.end) || listed_as_no_person(given.text, surname.text)))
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
    const bool very_common_given = first.births >= kVeryCommonGivenName;
    const auto rank = surname_rank(last);
    const bool common_pair = very_common_given && rank > 0 && rank <= kVeryCommonSurnameRank;
    if (evidence.context) {
      // Where real text writes names, the lists need only say the surname is no everyday word, or a
      // known surname after a given name that is no everyday word ("Dear Rusty Wormald", not "by
      // Roman Empire" or "May Day" alone on a line).
      if (everyday_surname && (!known || (first.everyday && !common_pair))) return std::nullopt;
    } else {
      if (first.everyday && !common_pair &&
          (first.births < kCommonGivenName || (!known && !(very_common_given && last.find('-') == last.npos)) ||
           everyday_surname))
        return std::nullopt;
      if (first.births < kRareGivenName && (!known || everyday_surname)) return std::nullopt;
    }
  }

  name.surname = std::string(surname.text);
  name.end = surname.end;
  return name;
}

std::size_t blanks_before(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end > 0 && at - end < 3 && text[end - 1] == ' ') --end;
  return at - end;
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
    // A year before a name is the date of a copyright or a message ("(C) 2012 Moritz Muehlenhoff"),
    // not a count or a house number.
    const bool counted = number_before(text, at) && !year_ends_at(text, at - blanks_before(text, at));
    if (!may_start || counted || place_prefix_before(text, at) || listed(kPlacePrefixes, word)) {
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
