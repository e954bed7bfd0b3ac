#pragma once

#include <string_view>

// Word classes shared by the address and name finders; letter case is ignored ("ST", "St", "st").
namespace dovetrace::smarttag {

// A street suffix of the USPS table (every primary name, abbreviation and variant) or a Canada Post
// street type written after the name ("Street", "St", "Creek", "Cres").
[[nodiscard]] bool is_street_suffix(std::string_view word);
// A suffix written short ("St", "Blvd"), whose dot after it belongs to it ("St."), unlike a
// sentence's full stop after a word ("Court.").
[[nodiscard]] bool is_street_abbreviation(std::string_view word);
// A Canada Post street type written before the street's name ("rue", "Chemin", "boul", "Croissant").
[[nodiscard]] bool is_french_street_type(std::string_view word);
// The suffixes that are hardly ever a surname ("Street", "Ave", "Rd", not "Hill" or "Park"): a name
// followed by one, or made of one, is a street.
[[nodiscard]] bool is_plain_street_word(std::string_view word);
// A street word that makes a street even after everyday words: the plain ones and "Way", "Court",
// "Lane", "Place" ("88 Commerce Way"), not "Points" or "Range" ("11 Access Points").
[[nodiscard]] bool is_street_only_word(std::string_view word);
// A floor written out before "Floor" ("Fifth", "Ground").
[[nodiscard]] bool is_spelled_floor(std::string_view word);
// A word that ends a company's name ("Co", "Inc", "Corp", "LLC", "Ltd", "Company").
[[nodiscard]] bool is_company_word(std::string_view word);
// A compass direction before or after a street name ("N", "NW", "North").
[[nodiscard]] bool is_direction(std::string_view word);
// A word that introduces a unit ("Apt", "Suite", "Unit", "Floor").
[[nodiscard]] bool is_unit_word(std::string_view word);

}  // namespace dovetrace::smarttag
