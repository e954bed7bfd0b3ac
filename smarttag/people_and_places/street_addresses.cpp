#include <algorithm>
#include <array>
#include <string>

#include "platform/text/text_units_p.h"
#include "records/regions.h"
#include "smarttag/people_and_places/people_and_places.h"
#include "smarttag/people_and_places/street_words_p.h"
#include "smarttag/people_and_places/word_lists_p.h"
#include "smarttag/people_and_places/words_p.h"

namespace dovetrace::smarttag {
namespace {

using namespace scan;

constexpr std::size_t kLongestHouseNumber = 6;
constexpr int kMostStreetWords = 6;
constexpr int kMostCityWords = 3;

// Lower-case words inside a French street name ("Chemin de la Côte").
constexpr auto kFrenchParticles = sorted(std::to_array<std::string_view>({"de", "des", "du", "la", "le"}));

// Two-letter state and province codes: the pickers' codes, and Newfoundland and Labrador's current one.
bool is_state_code(std::string_view word) {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> all{"NL"};
    for (const auto entry : records::state_picker_entries()) all.emplace_back(entry.substr(entry.rfind(' ') + 1));
    std::sort(all.begin(), all.end());
    return all;
  }();
  return word.size() == 2 && std::binary_search(codes.begin(), codes.end(), word);
}

// A word of a street's or city's name: a capital first ("Harbor", "MAIN", "O'Neil").
bool is_name_word(std::string_view word) { return !word.empty() && is_upper(word[0]); }

// An ordinal street name ("5th", "42nd", "101st") at `at`; its length, or 0.
std::size_t ordinal_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && end - at < 4 && is_digit(text[end])) ++end;
  if (end == at || end + 2 > text.size()) return 0;
  const auto ending = text.substr(end, 2);
  if (ending != "st" && ending != "nd" && ending != "rd" && ending != "th") return 0;
  end += 2;
  if (end < text.size() && (is_ascii_letter(text[end]) || is_digit(text[end]))) return 0;
  return end - at;
}

// Whether the text at `at` ends a word: its end, or neither a letter nor a digit.
bool word_ends(std::string_view text, std::size_t at) {
  return at >= text.size() || !(is_ascii_letter(text[at]) || is_digit(text[at]) || latin_letter(text, at));
}

// A line break at `at` (LF, CR LF, CR, the vertical tab of a word processor's manual line break, or
// the Unicode line separator), with blanks around it; its length, or 0.
std::size_t line_break_at(std::string_view text, std::size_t at) {
  std::size_t end = at + blanks_at(text, at);
  if (text.substr(end, 2) == "\r\n") end += 2;
  else if (end < text.size() && (text[end] == '\n' || text[end] == '\r' || text[end] == '\v')) end += 1;
  else if (text.substr(end, 3) == "\xE2\x80\xA8") end += 3;
  else return 0;
  return end + blanks_at(text, end) - at;
}

// The separator between the street and the city: a comma, a line break, or both; its length, or 0.
std::size_t city_separator_at(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == ',') {
    const auto after = at + 1;
    if (const auto line = line_break_at(text, after)) return 1 + line;
    const auto blanks = blanks_at(text, after);
    return blanks >= 1 && blanks <= 2 ? 1 + blanks : 0;
  }
  return line_break_at(text, at);
}

struct Token {
  std::size_t begin = 0, end = 0;  // end includes an abbreviation's dot
  std::string_view word;          // without the dot
};

// The word at `at` with the dot of an abbreviation after it ("St."), or an empty token.
Token token_at(std::string_view text, std::size_t at) {
  const auto word = letters_at(text, at);
  if (word.empty()) return {at, at, {}};
  std::size_t end = at + word.size();
  if (end < text.size() && text[end] == '.' && word.size() <= 5) ++end;
  return {at, end, word};
}

// The separator before a unit: blanks, a comma or a dash between blanks, or a line break (after a
// comma or not); its length, or 0.
std::size_t unit_separator_at(std::string_view text, std::size_t at) {
  std::size_t p = at;
  if (p < text.size() && text[p] == ',') ++p;
  if (const auto line = line_break_at(text, p)) return p + line - at;
  auto blanks = blanks_at(text, p);
  if (blanks == 0 || blanks > 2) return 0;
  if (p == at && p + blanks < text.size() && text[p + blanks] == '-') {
    // "59 Temple Place - Suite 330"
    p += blanks + 1;
    blanks = blanks_at(text, p);
    if (blanks == 0 || blanks > 2) return 0;
  }
  return p + blanks - at;
}

// A unit after the street ("Apt 4B", "Suite 200", "# 12", ", Unit 5", ", Fifth Floor", " - Suite
// 330", or on a line of its own); its end, or `at`.
std::size_t unit_end(std::string_view text, std::size_t at) {
  const auto separator = unit_separator_at(text, at);
  if (separator == 0) return at;
  std::size_t p = at + separator;
  const auto floor_after = [&](std::size_t from) {
    const auto floor = from + blanks_at(text, from);
    const auto word = token_at(text, floor);
    return floor != from && (word.word == "Floor" || word.word == "Fl") ? word.end : at;
  };
  if (p < text.size() && text[p] == '#') {
    ++p;
  } else if (const auto ordinal = ordinal_at(text, p)) {
    return floor_after(p + ordinal);  // "6th Floor"
  } else if (const auto spelled = letters_at(text, p); is_name_word(spelled) && is_spelled_floor(spelled)) {
    return floor_after(p + spelled.size());  // "Fifth Floor"
  } else {
    const auto word = token_at(text, p);
    if (!is_unit_word(word.word)) return at;
    p = word.end;
  }
  p += blanks_at(text, p) <= 2 ? blanks_at(text, p) : 0;
  std::size_t id = p;
  bool digit = false;
  while (id < text.size() && id - p < 8 && (is_digit(text[id]) || is_ascii_letter(text[id]) || text[id] == '-')) {
    digit = digit || is_digit(text[id]);
    ++id;
  }
  const bool one_letter = id - p == 1 && is_upper(text[p]);
  if (id == p || (!digit && !one_letter) || !word_ends(text, id)) return at;
  return id;
}

// A US ZIP code (12345, 12345-6789) or a Canadian postal code (K1A 0B1) at `at`; its length, or 0.
std::size_t postal_code_at(std::string_view text, std::size_t at) {
  const auto digits = [&](std::size_t from, std::size_t n) {
    return from + n <= text.size() && std::all_of(text.begin() + from, text.begin() + from + n, is_digit);
  };
  if (digits(at, 5)) {
    std::size_t end = at + 5;
    if (end < text.size() && text[end] == '-' && digits(end + 1, 4)) end += 5;
    return word_ends(text, end) ? end - at : 0;
  }
  const auto pattern = [&](std::size_t from) {
    return from + 3 <= text.size() && is_upper(text[from]) && is_digit(text[from + 1]) && is_upper(text[from + 2]);
  };
  const auto digit_letter_digit = [&](std::size_t from) {
    return from + 3 <= text.size() && is_digit(text[from]) && is_upper(text[from + 1]) && is_digit(text[from + 2]);
  };
  if (!pattern(at)) return 0;
  std::size_t second = at + 3;
  if (second < text.size() && (text[second] == ' ' || text[second] == '-')) ++second;
  if (!digit_letter_digit(second) || !word_ends(text, second + 3)) return 0;
  return second + 3 - at;
}

// The country written after the postal code or state ("USA", "Canada"); its length, or 0.
std::size_t country_at(std::string_view text, std::size_t at, std::string& country) {
  for (const std::string_view name : {"United States", "U.S.A.", "USA", "Canada"}) {
    if (text.substr(at, name.size()) == name && (name.back() == '.' || word_ends(text, at + name.size()))) {
      country = std::string(name);
      return name.size();
    }
  }
  return 0;
}

// ", City, ST 12345" (or its line-broken form) at `at`, filling the address; its end, or `at` when
// there is no city with a state after it.
std::size_t city_part_end(std::string_view text, std::size_t at, StreetAddress& address) {
  const auto separator = city_separator_at(text, at);
  if (separator == 0) return at;
  std::size_t p = at + separator;
  const std::size_t city_begin = p;
  std::size_t city_end = p;
  for (int words = 0; words < kMostCityWords; ++words) {
    const auto word = token_at(text, p);
    const bool capitalised = is_name_word(word.word) && word.word.size() >= 2 &&
                             std::any_of(word.word.begin() + 1, word.word.end(), is_lower);
    if (!capitalised) break;
    city_end = word.end;
    if (text.substr(city_end, 2) == "'s" && word_ends(text, city_end + 2)) city_end += 2;  // "St. John's"
    p = city_end;
    if (p < text.size() && text[p] == ' ' && p + 1 < text.size() && is_upper(text[p + 1])) ++p;
    else break;
  }
  if (city_end == city_begin) return at;

  // The state: a code after a comma, a blank or a line break, or a name after a comma or a line break.
  p = city_end;
  bool comma = p < text.size() && text[p] == ',';
  if (comma) ++p;
  if (const auto line = line_break_at(text, p)) {
    p += line;
    comma = true;
  } else {
    const auto blanks = blanks_at(text, p);
    if (blanks == 0 || blanks > 2) return at;
    p += blanks;
  }
  std::size_t state_end = 0;
  if (p + 2 <= text.size() && is_state_code(text.substr(p, 2)) && word_ends(text, p + 2)) {
    state_end = p + 2;
  } else if (comma) {
    // One to three capitalised words that name a state or province, the longest first.
    std::array<std::size_t, 3> ends{};
    std::size_t q = p;
    int count = 0;
    for (; count < 3; ++count) {
      const auto word = letters_at(text, q);
      if (!is_name_word(word)) break;
      ends[count] = q + word.size();
      q = ends[count];
      if (q < text.size() && text[q] == ' ') ++q;
    }
    for (int n = count; n > 0 && state_end == 0; --n)
      if (!records::StateCode(text.substr(p, ends[n - 1] - p)).empty()) state_end = ends[n - 1];
  }
  if (state_end == 0) return at;

  address.city = std::string(text.substr(city_begin, city_end - city_begin));
  address.state = std::string(text.substr(p, state_end - p));
  std::size_t end = state_end;
  // The postal code after blanks, or after a comma too ("Miami, FL, 33155").
  const std::size_t postal_comma = end < text.size() && text[end] == ',' ? 1 : 0;
  const auto postal_blanks = blanks_at(text, end + postal_comma);
  if (postal_blanks >= 1 && postal_blanks <= 2) {
    const auto postal = end + postal_comma + postal_blanks;
    if (const auto code = postal_code_at(text, postal)) {
      address.postal_code = std::string(text.substr(postal, code));
      end = postal + code;
    }
  }
  std::size_t country_from = end;
  if (country_from < text.size() && text[country_from] == ',') ++country_from;
  if (const auto line = line_break_at(text, country_from)) country_from += line;
  else country_from += blanks_at(text, country_from) <= 2 ? blanks_at(text, country_from) : 0;
  if (country_from > end) {
    if (const auto country = country_at(text, country_from, address.country_region)) end = country_from + country;
  }
  return end;
}

// A direction written with dots ("N.", "S.W.", "N.E.") at `at`; its length, or 0.
std::size_t dotted_direction_at(std::string_view text, std::size_t at) {
  const auto compass = [&](std::size_t i) {
    return i + 1 < text.size() && (text[i] == 'N' || text[i] == 'S' || text[i] == 'E' || text[i] == 'W') &&
           text[i + 1] == '.';
  };
  if (!compass(at)) return 0;
  std::size_t end = at + 2;
  // The second letter turns north or south east or west ("S.W.", not "N.S." or "E.W.").
  if (compass(end) && (text[at] == 'N' || text[at] == 'S') && (text[end] == 'E' || text[end] == 'W')) end += 2;
  return word_ends(text, end) && !(end < text.size() && text[end] == '.') ? end - at : 0;
}

// Whether a count of things ends just before the house number at `at`: "16 of 17 Wall Street
// analysts" counts analysts.
bool count_of_before(std::string_view text, std::size_t at) {
  if (at < 5 || text[at - 1] != ' ') return false;
  const auto of = text.substr(at - 3, 2);
  if ((of != "of" && of != "Of") || text[at - 4] != ' ') return false;
  return is_digit(text[at - 5]);
}

// A word of ordinary text: an everyday word that is neither a given name nor a surname ("Access",
// "Month", "Trading"; not "Wall" or "Spring").
bool is_ordinary_word(std::string_view word) {
  const auto& facts = facts_of(word);
  return (facts.kinds & WordFacts::kEveryday) != 0 && facts.births == 0 && facts.surname_rank == 0;
}

// A house number that reads as a year ("2002").
bool is_year_like(std::string_view number) {
  return number.size() == 4 && (number.substr(0, 2) == "18" || number.substr(0, 2) == "19" ||
                                number.substr(0, 2) == "20");
}

// The address whose house number starts at `at`; nullopt when none does.
std::optional<StreetAddress> address_at(std::string_view text, std::size_t at) {
  std::size_t p = at;
  while (p < text.size() && p - at <= kLongestHouseNumber && is_digit(text[p])) ++p;
  if (p - at > kLongestHouseNumber || text[at] == '0') return std::nullopt;
  if (p < text.size() && is_upper(text[p]) && word_ends(text, p + 1)) ++p;  // 12B
  if (!word_ends(text, p) || count_of_before(text, at)) return std::nullopt;
  const auto number = text.substr(at, p - at);

  // Street words up to the last suffix that follows at least one other word, or after a French street
  // type, its name words.
  std::size_t street_end = 0;
  int words = 0;
  bool french = false;
  std::size_t last_word_end = 0;
  // Whether the words so far are all ordinary ones, and whether the street was found after only
  // such words with a suffix that is also an everyday noun ("11 Access Points", "12 Month Trading
  // Range"): that is a count of things, unless a city and a state follow.
  bool ordinary = true;
  bool count_like = false;
  bool street_only_suffix = false;
  std::string_view first_word;
  for (int n = 0; n < kMostStreetWords; ++n) {
    const auto blanks = blanks_at(text, p);
    if (blanks == 0 || blanks > 2) break;
    p += blanks;
    if (const auto ordinal = ordinal_at(text, p)) {
      p += ordinal;
      ++words;
      ordinary = false;
      continue;
    }
    if (const auto dotted = dotted_direction_at(text, p)) {
      // "1200 S.W. Main St"
      p += dotted;
      ++words;
      last_word_end = p;
      ordinary = false;
      continue;
    }
    const auto word = token_at(text, p);
    if (french && words >= 1 && listed(kFrenchParticles, word.word)) {
      p = word.end;
      continue;
    }
    if (n == 0 && is_french_street_type(word.word)) {
      french = true;  // "rue Sherbrooke Ouest": the name comes after the type, which may be in lower case
    } else if (!is_name_word(word.word)) {
      break;
    } else if (french) {
      street_end = word.begin + word.word.size();
    } else if (words > 0 && is_street_suffix(word.word)) {
      // "St." keeps its dot; "Court." ends a sentence.
      street_end = is_street_abbreviation(word.word) ? word.end : word.begin + word.word.size();
      street_only_suffix = is_street_only_word(word.word);
      count_like = ordinary && !street_only_suffix;
    }
    if (words == 0) first_word = word.word;
    ordinary = ordinary && is_ordinary_word(word.word);
    ++words;
    p = word.end;
    last_word_end = word.begin + word.word.size();
  }
  if (street_end == 0 && !french && last_word_end != 0) {
    // A street without a suffix ("1146 Main", "90 W Broadway Suite 5") is one when a city, a state
    // and a postal code follow it.
    StreetAddress probe;
    const auto unit = unit_end(text, last_word_end);
    if (city_part_end(text, unit, probe) != unit && !probe.postal_code.empty()) street_end = last_word_end;
  }
  if (street_end == 0) return std::nullopt;

  // A direction after the suffix, or after a comma there ("Main St NW", "Virginia Avenue, NW",
  // "Main St. N.W.").
  {
    const std::size_t comma = street_end < text.size() && text[street_end] == ',' ? 1 : 0;
    const auto blanks = blanks_at(text, street_end + comma);
    const auto from = street_end + comma + blanks;
    const auto word = letters_at(text, from);
    const auto end = from + word.size();
    // After a comma only a direction written short, which no city's name is ("NW", not "North").
    const auto dotted = blanks >= 1 && blanks <= 2 ? dotted_direction_at(text, from) : 0;
    if (dotted != 0 && (comma == 0 || dotted == 4))
      street_end = from + dotted;
    else if (blanks >= 1 && blanks <= 2 && is_direction(word) && is_upper(word[0]) && word_ends(text, end) &&
             (comma == 0 || (word.size() <= 2 && std::all_of(word.begin(), word.end(), is_upper))))
      street_end = end;
  }
  street_end = unit_end(text, street_end);

  StreetAddress address;
  address.begin = at;
  address.street = std::string(text.substr(at, street_end - at));
  address.end = city_part_end(text, street_end, address);
  // Without a city and a state after it, a count of things is no address, nor a year before a
  // person's name whose surname is a street word ("Copyright (c) 2002 David Meadows").
  if (address.end == street_end) {
    if (count_like) return std::nullopt;
    const bool name_after_year = is_year_like(number) && first_word.size() >= 2 && is_name_word(first_word) &&
                                 given_name_births(first_word) >= kCommonGivenName && !street_only_suffix;
    if (name_after_year) return std::nullopt;
  }
  return address;
}

// A house number may start here: a digit at the start of a word, not inside an amount, a decimal,
// a range or a phone number ("$100", "3.14", "1,420", "555-0187", "#12").
bool house_number_may_start(std::string_view text, std::size_t at) {
  if (!is_digit(text[at]) || !starts_word(text, at)) return false;
  if (at == 0) return true;
  const char before = text[at - 1];
  return before != '$' && before != '.' && before != ',' && before != '-' && before != '/' && before != '#' &&
         before != ':';
}

}  // namespace

std::vector<StreetAddress> find_street_addresses(std::string_view text) {
  std::vector<StreetAddress> addresses;
  for (std::size_t at = 0; at < text.size();) {
    // Past eight bytes at once while none of them is a digit (most of a paragraph).
    if (at + 8 <= text.size() && !text::detail::may_hold_digit(text::detail::eight_bytes(text.data() + at))) {
      at += 8;
      continue;
    }
    if (!house_number_may_start(text, at)) {
      ++at;
      continue;
    }
    if (auto address = address_at(text, at)) {
      at = address->end;
      addresses.push_back(std::move(*address));
    } else {
      while (at < text.size() && is_digit(text[at])) ++at;
    }
  }
  return addresses;
}

std::optional<StreetAddress> parse_street_address(std::string_view tagged_text) {
  std::size_t begin = 0;
  while (begin < tagged_text.size() && (tagged_text[begin] == ' ' || tagged_text[begin] == '\t')) ++begin;
  if (begin == tagged_text.size() || !is_digit(tagged_text[begin])) return std::nullopt;
  auto address = address_at(tagged_text, begin);
  if (!address) return std::nullopt;
  std::size_t end = address->end;
  while (end < tagged_text.size() && (tagged_text[end] == ' ' || tagged_text[end] == '\t')) ++end;
  if (end != tagged_text.size()) return std::nullopt;
  return address;
}

}  // namespace dovetrace::smarttag
