#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The public word lists of data/, compiled into the library (word_lists_data.cpp is generated from
// them at build time) and read into sorted tables on first use. Lookups ignore the case of ASCII
// letters and of the accented Latin capitals ("SMITH", "Smith" and "smith" are one surname).
namespace dovetrace::smarttag {

extern const std::string_view kGivenNamesData;       // given-names-ssa.tsv: name, tab, births
extern const std::string_view kExtraGivenNamesData;  // given-names-extra.txt: a name a line
extern const std::string_view kSurnamesData;         // surnames-census-1990.txt: a name a line, most frequent first
extern const std::string_view kEverydayWordsData;    // everyday-words.txt: a word a line
extern const std::string_view kNotPeopleData;        // not-people.txt: "Given Surname" a line, no person
extern const std::string_view kUspsSuffixesData;     // usps-street-suffixes.tsv
extern const std::string_view kCanadaStreetTypesData;  // canada-street-types.tsv

// Everything the lists say of one word: one lookup for all the questions below.
struct WordFacts {
  static constexpr std::uint8_t kEveryday = 1, kSuffix = 2, kAbbreviation = 4, kFrench = 8, kNotPerson = 16;
  std::int32_t births = 0;        // as a given name; 0 when it is none
  std::int32_t surname_rank = 0;  // 0 when it is no listed surname
  std::uint8_t kinds = 0;         // the k... bits; kNotPerson on a pair of words ("hugo boss")
};
[[nodiscard]] const WordFacts& facts_of(std::string_view word);

// How many US births since 1925 bore `word` as a given name; 0 when it is not listed. A name of the
// project's own list of newer names counts as kCommonGivenName.
[[nodiscard]] std::int64_t given_name_births(std::string_view word);
inline constexpr std::int32_t kCommonGivenName = 5000;

// The surname's rank in the census list (1 for the most frequent); 0 when it is not listed.
[[nodiscard]] std::int32_t surname_rank(std::string_view word);

// Whether `word` is an everyday English word: a lower-case entry of the word list.
[[nodiscard]] bool is_everyday_word(std::string_view word);

// Street types from the USPS and Canada Post tables: written after the name ("Main Street", "Elm
// Cres"), or before it in French ("rue Sherbrooke").
[[nodiscard]] bool is_listed_street_suffix(std::string_view word);
[[nodiscard]] bool is_listed_street_abbreviation(std::string_view word);
[[nodiscard]] bool is_listed_french_street_type(std::string_view word);

// The resident size of the tables made from the lists, in bytes (the compiled text aside).
[[nodiscard]] std::size_t word_tables_bytes();

}  // namespace dovetrace::smarttag
