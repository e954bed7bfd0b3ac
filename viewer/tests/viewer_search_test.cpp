/*
 * Checks the viewer's search logic without opening a window. It covers which search-menu entries
 * the typed fields enable, how each entry turns the fields into a directory operation, an argument
 * list and a lookup type, and which message, if any, each result status produces. Each test is a
 * table of cases run through one function and compared whole, with the case name attached to every
 * failure. The residential and business helpers choose the form a case is filled on, because the
 * same fields enable different entries and build different requests on the two forms.
 */
#include "viewer/viewer_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovetrace::viewer {
namespace {

using results::Status;

// Turns the request's Variant arguments into their text, so a whole argument list can be compared
// with a vector of strings in one expectation. The argument types are checked separately.
std::vector<std::string> texts(const std::vector<automation::Variant>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) out.push_back(a.to_string());
  return out;
}

// Returns a copy of the fields with the residential flag set, so a designated-initializer literal
// can be put on the residential form inline in a case table.
SearchFields residential(SearchFields f) {
  f.residential = true;
  return f;
}
// Returns a copy with the flag cleared, putting the same literal on the business form.
SearchFields business(SearchFields f) {
  f.residential = false;
  return f;
}

// The four flags are the menu entries name, phone, address and neighbourhood, in that order. The
// name entry needs a last name on the residential form or a company on the business form. A value
// of spaces only counts as empty, and a field that belongs to the other form enables nothing.
TEST(SearchMenu, EntriesNeedTheirFields) {
  struct Case {
    const char* name;
    SearchFields fields;
    // One flag per menu entry; kSearchKinds sizes the array, and every case fills four.
    std::array<bool, kSearchKinds> enabled;
  } cases[] = {
      {"empty residential form", residential({}), {false, false, false, false}},
      {"first name alone is not enough", residential({.first_name = "Ann"}), {false, false, false, false}},
      {"last name", residential({.last_name = "Lee"}), {true, false, false, false}},
      {"blank last name", residential({.last_name = "   "}), {false, false, false, false}},
      {"company on the residential form", residential({.company = "Acme"}), {false, false, false, false}},
      {"company", business({.company = "Acme"}), {true, false, false, false}},
      {"last name on the business form", business({.last_name = "Lee"}), {false, false, false, false}},
      {"phone", residential({.phone = " 555 "}), {false, true, false, false}},
      {"street", business({.street = "12 Main St"}), {false, false, true, true}},
  };
  // The whole array is compared, so an entry enabled wrongly fails just as one left off does.
  for (const auto& c : cases) EXPECT_EQ(search_menu_enabled(c.fields), c.enabled) << c.name;
}

// service_request is given 7 as the click-through count and 250 as the neighbourhood record count.
// That is why every argument list ends in "7" and only the neighbourhood list starts with "250".
TEST(SearchRequest, ArgumentsForEachEntry) {
  // Every box is filled with awkward values: two-word names, a double space in the street and a
  // space inside the postal code. The cases show that "12 Main  St" splits into house number "12"
  // and "Main  St" with the double space kept, and that the postal code loses its space to become
  // "K1A0B1".
  const SearchFields typed{.first_name = "Mary Ann",
                           .last_name = "Van Dyke",
                           .company = "Acme Tools Inc",
                           .street = "12 Main  St",
                           .city = "Saint Paul",
                           .state = "MN",
                           .postal = "K1A 0B1",
                           .phone = "(555) 123-4567"};
  struct Case {
    const char* name;
    SearchKind kind;
    SearchFields fields;
    std::string operation;
    // Argument texts in order; "B" and "EQ" appear in every name search whatever the fields hold.
    std::vector<std::string> arguments;
    LookupType lookup;
  } cases[] = {
      {"name: postal code without spaces, street kept as typed", SearchKind::Name, residential(typed),
       "wsm_SearchByName",
       {"Mary Ann", "B", "Van Dyke", "EQ", "12", "Main  St", "K1A0B1", "MN", "7"}, LookupType::ResidentialLookup},
      {"name: city with plus signs when no postal code", SearchKind::Name,
       residential({.last_name = "Lee", .street = "Broadway", .city = "New York", .postal = "  "}),
       "wsm_SearchByName", {"", "B", "Lee", "EQ", "", "Broadway", "New+York", "", "7"}, LookupType::ResidentialLookup},
      {"business: company and place with plus signs", SearchKind::Name,
       business({.company = "Acme Tools", .city = "Saint Paul", .state = "All States"}), "wsm_SearchByBusiness",
       {"Acme+Tools", "Saint+Paul", "", "7"}, LookupType::BusinessLookup},
      {"phone as typed", SearchKind::Phone, residential(typed), "wsm_SearchByPhone", {"(555) 123-4567", "7"},
       LookupType::PhoneLookup},
      {"address", SearchKind::Address, business(typed), "wsm_SearchByAddress",
       {"12", "Main  St", "K1A0B1", "MN", "7"}, LookupType::AddressLookup},
      {"neighbourhood with the record count first", SearchKind::Neighbourhood, residential(typed),
       "wsm_SearchByNeighborhood", {"250", "12", "Main  St", "K1A0B1", "MN", "7"}, LookupType::NeighborsLookup},
      {"neither city nor postal code", SearchKind::Address, residential({.street = "Elm"}), "wsm_SearchByAddress",
       {"", "Elm", "", "", "7"}, LookupType::AddressLookup},
  };
  for (const auto& c : cases) {
    // For the second name case, the postal code is only spaces and so counts as none. The city
    // then fills the place slot as "New+York", and "Broadway" has no house number, so that slot is
    // an empty string. In the business case, "All States" goes out as an empty state.
    const auto request = service_request(c.kind, c.fields, 7, 250);
    EXPECT_EQ(request.operation, c.operation) << c.name;
    EXPECT_EQ(texts(request.arguments), c.arguments) << c.name;
    EXPECT_EQ(request.lookup, c.lookup) << c.name;
    // The click-through count must travel as a 16-bit integer; texts() alone cannot tell a number
    // from the same digits sent as text.
    EXPECT_EQ(request.arguments.back().type(), automation::Variant::Type::Int16) << c.name;
  }
}

TEST(SearchMessages, EveryStatus) {
  // Filled so that each kind has something to name. The name search names first and last name
  // joined by a space, the business search the company, the phone search the number, and the
  // address search the whole street with its number.
  const SearchFields fields{.first_name = "Ann", .last_name = "Lee", .company = "Acme", .street = "12 Elm",
                            .phone = "555-1234"};
  const std::string title = "Dovetrace";
  // Builds the no-listings wording around what was searched for, so the cases differ only in that
  // part.
  const auto none = [](const std::string& what) { return "Sorry. No listings for " + what + " were found."; };
  // The too-many wording spans two lines joined by a CR LF pair.
  const auto many = [](const std::string& what) {
    return "Sorry. Your search for " + what + " has resulted in too many listings.\r\nPlease try refining your search.";
  };
  struct Case {
    const char* name;
    Status status;
    SearchKind kind;
    SearchFields fields;
    // nullopt means no dialog is shown. This holds for OK, an unknown status, and no-listings or
    // too-many on a neighbourhood search.
    std::optional<SearchMessage> message;
  } cases[] = {
      {"OK", Status::Ok, SearchKind::Name, residential(fields), std::nullopt},
      {"unknown status", Status::Other, SearchKind::Name, residential(fields), std::nullopt},
      {"time-out", Status::Empty, SearchKind::Neighbourhood, residential(fields),
       SearchMessage{"Timed Out. Make sure you have a connection to the internet.", title}},
      {"none found by name", Status::NoneFound, SearchKind::Name, residential(fields),
       SearchMessage{none("Ann Lee"), title}},
      {"partial by company", Status::Partial, SearchKind::Name, business(fields), SearchMessage{none("Acme"), title}},
      {"none found by phone", Status::NoneFound, SearchKind::Phone, residential(fields),
       SearchMessage{none("555-1234"), title}},
      {"none found by address names the whole street", Status::NoneFound, SearchKind::Address, residential(fields),
       SearchMessage{none("12 Elm"), title}},
      {"none found by neighbourhood is quiet", Status::NoneFound, SearchKind::Neighbourhood, residential(fields),
       std::nullopt},
      {"too many by name", Status::TooManyListings, SearchKind::Name, residential(fields),
       SearchMessage{many("Ann Lee"), title}},
      {"too many by neighbourhood is quiet", Status::TooManyListings, SearchKind::Neighbourhood, residential(fields),
       std::nullopt},
      {"multiple cities", Status::MultipleCities, SearchKind::Phone, residential(fields),
       SearchMessage{"The results matched multiple cites, a city name is now required.", title}},
      {"bad input", Status::BadInput, SearchKind::Name, residential(fields),
       SearchMessage{"Unable to process your search due to incorrect or missing info.", title}},
      {"server error", Status::InternalServerError, SearchKind::Name, residential(fields),
       SearchMessage{"There was an Internal Server Error. Please try again later.", title}},
      {"no city", Status::NoCityFound, SearchKind::Neighbourhood, residential(fields),
       SearchMessage{"The given city name was not found.", title}},
      {"denied has its own title", Status::Denied, SearchKind::Name, residential(fields),
       SearchMessage{"Access denied.", "Dovetrace for Bluemarrow"}},
  };
  // Partial reads the same as no listings, Empty reads as a time-out, and among these cases only
  // Denied carries a different title.
  for (const auto& c : cases) EXPECT_EQ(status_message(c.status, c.kind, c.fields), c.message) << c.name;
}

}  // namespace
}  // namespace dovetrace::viewer
