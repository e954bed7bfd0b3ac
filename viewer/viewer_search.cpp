/*
 * Turns the typed search fields into the Search menu's enabled entries, one directory client
 * request per search kind, and the message each answer status ends with. The functions keep no
 * state and read only their arguments; searched_for gives the text that the no-listings and
 * too-many messages quote.
 */
#include "viewer/viewer_search.h"

#include "service/directory_client/search_arguments.h"

namespace dovetrace::viewer {
namespace {

using directory_client::city_or_postal_code;
using directory_client::split_street_text;
using directory_client::state_argument;
using directory_client::with_plus_signs;
using results::Status;

// Empty or all-space text counts as empty: "" and "   " give false, while a tab or any other
// character gives true.
bool has_text(std::string_view text) { return text.find_first_not_of(' ') != std::string_view::npos; }

// What the no-listings and too-many messages name; nullopt where they say nothing.
std::optional<std::string> searched_for(SearchKind kind, const SearchFields& fields) {
  switch (kind) {
    // A residential search names both fields joined by one space, so "Ann" and "Lee" give "Ann
    // Lee"; a business search names the company.
    case SearchKind::Name: return fields.residential ? fields.first_name + " " + fields.last_name : fields.company;
    case SearchKind::Phone: return fields.phone;
    case SearchKind::Address: return fields.street;
    case SearchKind::Neighbourhood: break;
  }
  return std::nullopt;
}

}  // namespace

std::array<bool, kSearchKinds> search_menu_enabled(const SearchFields& fields) {
  const bool street = has_text(fields.street);
  // Address and neighbourhood both depend only on the street, so they are always enabled together.
  return {has_text(fields.residential ? fields.last_name : fields.company), has_text(fields.phone), street, street};
}

ServiceRequest service_request(SearchKind kind, const SearchFields& fields, std::int16_t click_through,
                               std::int16_t record_count) {
  // The street parts, the city-or-postal place and the state are worked out before the switch so
  // that every kind shares them; the phone search ignores them.
  const auto [house_number, street] = split_street_text(fields.street);
  const std::string place = with_plus_signs(city_or_postal_code(fields.city, fields.postal));
  const std::string state = state_argument(fields.state);
  using V = automation::Variant;
  switch (kind) {
    case SearchKind::Phone: return {"wsm_SearchByPhone", {V(fields.phone), V(click_through)}, LookupType::PhoneLookup};
    case SearchKind::Address:
      return {"wsm_SearchByAddress", {V(house_number), V(street), V(place), V(state), V(click_through)},
              LookupType::AddressLookup};
    case SearchKind::Neighbourhood:
      // The record count goes as decimal text, so 25 becomes "25", ahead of the address arguments.
      return {"wsm_SearchByNeighborhood",
              {V(std::to_string(record_count)), V(house_number), V(street), V(place), V(state), V(click_through)},
              LookupType::NeighborsLookup};
    // Name searches leave the switch and choose between business and residential below, by which
    // form is up.
    case SearchKind::Name: break;
  }
  if (!fields.residential)
    return {"wsm_SearchByBusiness", {V(with_plus_signs(fields.company)), V(place), V(state), V(click_through)},
            LookupType::BusinessLookup};
  return {"wsm_SearchByName",
          {V(fields.first_name), V("B"), V(fields.last_name), V("EQ"), V(house_number), V(street), V(place), V(state),
           V(click_through)},
          LookupType::ResidentialLookup};
}

std::optional<SearchMessage> status_message(Status status, SearchKind kind, const SearchFields& fields) {
  const std::string title(kMessageTitle);
  const auto said = [&](std::string_view text) { return SearchMessage{std::string(text), title}; };
  switch (status) {
    case Status::Empty: return said(results::messages::kTimedOut);
    // A partial answer is told the same as one with no listings.
    case Status::Partial:
    case Status::NoneFound:
      if (const auto what = searched_for(kind, fields)) return said("Sorry. No listings for " + *what + " were found.");
      return std::nullopt;
    case Status::TooManyListings:
      if (const auto what = searched_for(kind, fields))
        return said("Sorry. Your search for " + *what + " has resulted in too many listings.\r\n"
                    "Please try refining your search.");
      return std::nullopt;
    case Status::MultipleCities: return said(results::messages::kMultipleCities);
    case Status::BadInput: return said(results::messages::kBadInput);
    case Status::InternalServerError: return said(results::messages::kInternalServerError);
    case Status::NoCityFound: return said("The given city name was not found.");
    // Denied is the only status told under its own title instead of kMessageTitle.
    case Status::Denied: return SearchMessage{"Access denied.", "Dovetrace for Bluemarrow"};
    case Status::Ok:
    case Status::Other: break;
  }
  return std::nullopt;
}

}  // namespace dovetrace::viewer
