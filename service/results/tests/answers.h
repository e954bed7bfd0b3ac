/*
 * Builds answer documents shaped like the directory service's. `answer` puts a status, a search id
 * and the listings markup inside RESULTS/INFO and RESULTS/LISTINGS. `person` and `business` each
 * build one LISTING element, and callers join these into the listings text. Arguments are pasted
 * in unescaped, so callers pass text that is already valid markup, such as "&amp;".
 */
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

// Answer documents as the directory service writes them, for the tests.
namespace dovetrace::results::testing {

// COUNT is always 2, whatever the listings hold. The default search id "S-77" is the SearchID the
// listings tests expect.
inline std::string answer(std::string_view status, std::string_view listings, std::string_view search_id = "S-77") {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<RESULTS>\n"
      "  <INFO><STATUS>{}</STATUS><SEARCH_ID>{}</SEARCH_ID><SEARCH_TYPE>R</SEARCH_TYPE><COUNT>2</COUNT></INFO>\n"
      "  <LISTINGS>{}</LISTINGS>\n"
      "</RESULTS>\n",
      status, search_id, listings);
}

inline std::string address(std::string_view num, std::string_view street, std::string_view city,
                           std::string_view state, std::string_view zip) {
  return fmt::format("<ADDRESS><NUM>{}</NUM><STREET>{}</STREET><CITY>{}</CITY><STATE>{}</STATE><ZIP>{}</ZIP></ADDRESS>",
                     num, street, city, state, zip);
}

// The street and city are always "12 Main St", Seattle, so only state, zip and phone change; the
// field-rule cases use these to steer Country, PostalCode and Phone.
inline std::string person(std::string_view first, std::string_view last, std::string_view state = "WA",
                          std::string_view zip = "98101", std::string_view phone = "2065551234") {
  return fmt::format("<LISTING><NAME><FIRST>{}</FIRST><LAST>{}</LAST></NAME>{}<PHONE>{}</PHONE></LISTING>", first,
                     last, address("12", "Main St", "Seattle", state, zip), phone);
}

// A business listing; `inner` holds its sub-listings.
inline std::string business(std::string_view name, std::string_view inner = "", std::string_view phone = "4165550000") {
  // `inner` is placed after PHONE, so the sub-listings become children of this LISTING and follow
  // its own fields.
  return fmt::format("<LISTING><NAME><BUS>{}</BUS></NAME>{}<PHONE>{}</PHONE>{}</LISTING>", name,
                     address("1", "King St W", "Toronto", "ON", "M5H2N2"), phone, inner);
}

}  // namespace dovetrace::results::testing
