/*
 * Pure conversions of typed search fields into the directory operations' argument strings; none
 * reads settings or the network.
 */
#include "service/directory_client/search_arguments.h"

#include <algorithm>

#include "records/text_rules.h"

namespace dovetrace::directory_client {
using records::trim_spaces;

// A leading space gives an empty house number: " Main" splits into "" and "Main".
HouseAndStreet split_street_text(std::string_view street_text) {
  const auto space = street_text.find(' ');
  if (space == std::string_view::npos) return {"", std::string(street_text)};
  return {std::string(street_text.substr(0, space)), std::string(street_text.substr(space + 1))};
}

std::string city_or_postal_code(std::string_view city, std::string_view postal_code) {
  // Only ' ' is removed from the code; other blanks inside it stay.
  if (trim_spaces(postal_code).empty()) return std::string(city);
  std::string code(postal_code);
  std::erase(code, ' ');
  return code;
}

std::string with_plus_signs(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), ' ', '+');
  return out;
}

std::string state_argument(std::string_view state_field) {
  return state_field == "All States" ? std::string() : std::string(state_field);
}

}  // namespace dovetrace::directory_client
