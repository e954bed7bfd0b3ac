#pragma once

#include <string>
#include <string_view>

// How the search fields a user fills become the arguments of the directory's operations, shared by
// every place that runs a search from typed fields.
namespace dovetrace::directory_client {

struct HouseAndStreet {
  std::string house_number;
  std::string street;
};

// "12 Main St" is house "12" and street "Main St", split at the first space; a text without a
// space is all street.
[[nodiscard]] HouseAndStreet split_street_text(std::string_view street_text);

// The postal code with every space removed when it holds more than blanks, otherwise the city.
[[nodiscard]] std::string city_or_postal_code(std::string_view city, std::string_view postal_code);

// Spaces sent as "+" (cities and business names travel this way).
[[nodiscard]] std::string with_plus_signs(std::string_view text);

// The state picker's "All States" means no state.
[[nodiscard]] std::string state_argument(std::string_view state_field);

}  // namespace dovetrace::directory_client
