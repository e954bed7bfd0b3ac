#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/variant.h"
#include "service/results/status.h"
#include "viewer/viewer_types.h"

// The viewer's own searches: which kinds the Search menu offers, what each sends to the directory
// client, and what the user is told about each answer status. Free of Qt so that all of it is
// checked without a window.
namespace dovetrace::viewer {

// The Search menu's entries, by their index in the menu array `mnuSearch`.
enum class SearchKind : int { Name = 0, Phone = 1, Address = 2, Neighbourhood = 3 };
inline constexpr int kSearchKinds = 4;

// The search form's fields as they are typed, and which form is up.
struct SearchFields {
  std::string first_name{}, last_name{}, company{}, street{}, city{}, state{}, postal{}, phone{};
  bool residential = true;  // the name fields are shown (else the company field)
};

// Whether each entry of the Search menu is offered: the name search needs the last name
// (residential) or the company (business), the phone search the phone, the address and
// neighbourhood searches the street; fields of only spaces count as empty.
[[nodiscard]] std::array<bool, kSearchKinds> search_menu_enabled(const SearchFields& fields);

// One call of the directory client: the operation, its arguments in order, and the kind of
// look-up the window shows afterwards.
struct ServiceRequest {
  std::string operation;
  std::vector<automation::Variant> arguments;
  LookupType lookup = LookupType::ResidentialLookup;
};

// The request for a menu entry. `click_through` and `record_count` are the stored counters as the
// directory client's settings read them.
[[nodiscard]] ServiceRequest service_request(SearchKind kind, const SearchFields& fields, std::int16_t click_through,
                                             std::int16_t record_count);

// A message box the search ends with.
struct SearchMessage {
  std::string text;
  std::string title;
  friend bool operator==(const SearchMessage&, const SearchMessage&) = default;
};

inline constexpr std::string_view kMessageTitle = "Dovetrace";

// What the user is told for an answer status; nullopt for "OK" and for the statuses the search
// passes over in silence (and for no-listings and too-many on a neighbourhood search). A time-out
// is Status::Empty.
[[nodiscard]] std::optional<SearchMessage> status_message(results::Status status, SearchKind kind,
                                                          const SearchFields& fields);

}  // namespace dovetrace::viewer
