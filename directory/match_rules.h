#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "directory/listing.h"

// The match rules of the directory, the one place they are written down. Every source answers a
// filter by them: the sample listings in SQL, the vCard index in memory, LDAP and kestrune by a
// server-side query that may find more, narrowed here by `matches`.
//   last name     equal, or (B mode) by its beginning        first name   by its beginning, or equal
//   business      any part of the name, ignoring spaces, ( ) - and . on both sides ("NorthgateSupplyCo.")
//   phone         the E.164 form when the number has one, otherwise its last 10 or 7 digits
//   street        by its beginning   house number, city, state   equal   postal code   equal, spaces ignored
// Texts compare without regard to ASCII case.
namespace dovetrace::directory {

// A telephone number asked for, as `phone_query` reads it.
struct PhoneQuery {
  std::string e164;    // digits without "+": a listing whose own E.164 form is this matches
  std::string suffix;  // 10 or 7 digits: a listing whose digits end so matches; empty for a foreign number
  friend bool operator==(const PhoneQuery&, const PhoneQuery&) = default;
};

// What a search asks for; empty texts ask nothing.
struct ListingFilter {
  enum class Kind { Any, People, Businesses };
  Kind kind = Kind::Any;
  bool top_level_only = true;  // false: departments match too
  std::string first_prefix;
  std::string first_equal;
  std::string last_equal;
  std::string last_prefix;
  std::string business_contains;
  std::string house_equal;
  std::string street_prefix;
  std::string city_equal;
  std::string zip_equal;
  std::string state_equal;
  std::optional<PhoneQuery> phone;
};

namespace rules {

[[nodiscard]] std::string folded(std::string_view text);  // ASCII lower case
// A business name as it is compared: folded, without spaces, parentheses, hyphens and full stops.
[[nodiscard]] std::string business_key(std::string_view name);
// The words a business name was made of before its spaces went ("NorthgateSupplyCo." gives
// Northgate, Supply, Co): cut at punctuation and where a small letter meets a capital. For servers
// that cannot ignore spaces themselves; their finds are narrowed by `matches`.
[[nodiscard]] std::vector<std::string> business_words(std::string_view name);
[[nodiscard]] std::string digits_of(std::string_view text);
// A postal code as it is compared: folded, without spaces.
[[nodiscard]] std::string zip_key(std::string_view zip);

// The number a caller sends (any punctuation): 10 or 7 digits, 11 starting with the North American
// 1, or 8 to 15 digits of a number in E.164 form. nullopt when it is none of those.
[[nodiscard]] std::optional<PhoneQuery> phone_query(std::string_view text);
// A listing's number in E.164 form (digits only) when its writing says which: "+44 20 7946 0958",
// "0044 ...", or a North American 10 digits (1 + 10) or 11 digits starting with 1; else empty.
[[nodiscard]] std::string phone_e164(std::string_view written);
[[nodiscard]] bool phone_matches(const PhoneQuery& query, std::string_view written);

// Whether one listing (not its departments) matches the filter. `Kind` and `top_level_only` are
// the caller's: they are about where the listing sits.
[[nodiscard]] bool matches(const ListingFilter& filter, const Listing& listing);

}  // namespace rules
}  // namespace dovetrace::directory
