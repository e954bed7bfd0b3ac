#include "service/directory_client/search_arguments.h"

#include <algorithm>

namespace dovetrace::directory_client {
namespace {

// Trimming as the runtime's Trim does: spaces only.
std::string_view trim_spaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

HouseAndStreet split_street_text(std::string_view street_text) {
  const auto space = street_text.find(' ');
  if (space == std::string_view::npos) return {"", std::string(street_text)};
  return {std::string(street_text.substr(0, space)), std::string(street_text.substr(space + 1))};
}

std::string city_or_postal_code(std::string_view city, std::string_view postal_code) {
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
