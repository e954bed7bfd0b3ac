/*
 * Holds the region data used by the state pickers and by state-code lookups: a fixed list of
 * picker entries, a separate table of accepted upper-case names with their codes, and a set of
 * Canadian codes. StateCode upper-cases its input and scans the accepted table for a matching name
 * or code. is_canadian_province_code and country_for_state_code test a code against the Canadian
 * set by exact comparison. Nothing here changes at run time, so every function is a plain lookup.
 */
#include "records/regions.h"

#include <algorithm>

namespace dovetrace::records {
namespace {

// Sixty-three entries: the fifty states and the District of Columbia, then twelve Canadian
// regions. The array size in the header's declaration must match this count.
constexpr std::array<std::string_view, 63> kPickerEntries{
    "Alabama - AL",
    "Alaska - AK",
    "Arizona - AZ",
    "Arkansas - AR",
    "California - CA",
    "Colorado - CO",
    "Connecticut - CT",
    "Delaware - DE",
    "Dist. of Columbia - DC",
    "Florida - FL",
    "Georgia - GA",
    "Hawaii - HI",
    "Idaho - ID",
    "Illinois - IL",
    "Indiana - IN",
    "Iowa - IA",
    "Kansas - KS",
    "Kentucky - KY",
    "Louisiana - LA",
    "Maine - ME",
    "Maryland - MD",
    "Massachusetts - MA",
    "Michigan - MI",
    "Minnesota - MN",
    "Mississippi - MS",
    "Missouri - MO",
    "Montana - MT",
    "Nebraska - NE",
    "Nevada - NV",
    "New Hampshire - NH",
    "New Jersey - NJ",
    "New Mexico - NM",
    "New York - NY",
    "North Carolina - NC",
    "North Dakota - ND",
    "Ohio - OH",
    "Oklahoma - OK",
    "Oregon - OR",
    "Pennsylvania - PA",
    "Rhode Island - RI",
    "South Carolina - SC",
    "South Dakota - SD",
    "Tennessee - TN",
    "Texas - TX",
    "Utah - UT",
    "Vermont - VT",
    "Virginia - VA",
    "Washington - WA",
    "West Virginia - WV",
    "Wisconsin - WI",
    "Wyoming - WY",
    "Alberta - AB",
    "British Columbia - BC",
    "Manitoba - MB",
    "New Brunswick - NB",
    "Newfoundland - NF",
    "Nova Scotia - NS",
    "Nunavut Territory - NU",
    "Ontario - ON",
    "Prince Edward Island - PE",
    "Quebec - QC",
    "Saskatchewan - SK",
    "Yukon - YT",
};

// One accepted spelling. name is compared against upper-cased input, so it must itself be stored
// in upper case or it can never match.
struct AcceptedName {
  std::string_view name;  // upper case
  std::string_view code;
};

// What StateCode knows: a region is found by any of its names or by its code. This is not derived
// from the picker entries on purpose: the two lists differ (see the header).
constexpr AcceptedName kAcceptedNames[] = {
    {"ALABAMA", "AL"},
    {"ALASKA", "AK"},
    {"ARIZONA", "AZ"},
    {"ARKANSAS", "AR"},
    {"CALIFORNIA", "CA"},
    {"COLORADO", "CO"},
    {"CONNECTICUT", "CT"},
    {"DELAWARE", "DE"},
    {"DIST. OF COLUMBIA", "DC"},
    {"DISTICT OF COLUMBIA", "DC"},
    {"FLORIDA", "FL"},
    {"GEORGIA", "GA"},
    {"HAWAII", "HI"},
    {"IDAHO", "ID"},
    {"ILLINOIS", "IL"},
    {"INDIANA", "IN"},
    {"IOWA", "IA"},
    {"KANSAS", "KS"},
    {"KENTUCKY", "KY"},
    {"LOUISIANA", "LA"},
    {"MAINE", "ME"},
    {"MARYLAND", "MD"},
    {"MASSACHUSETTS", "MA"},
    {"MICHIGAN", "MI"},
    {"MINNESOTA", "MN"},
    {"MISSISSIPPI", "MS"},
    {"MISSOURI", "MO"},
    {"MONTANA", "MT"},
    {"NEBRASKA", "NE"},
    {"NEVADA", "NV"},
    {"NEW HAMPSHIRE", "NH"},
    {"NEW JERSEY", "NJ"},
    {"NEW YORK", "NY"},
    {"NORTH CAROLINA", "NC"},
    {"NORTH DAKOTA", "ND"},
    {"OHIO", "OH"},
    {"OKLAHOMA", "OK"},
    {"OREGON", "OR"},
    {"PENNSYLVANIA", "PA"},
    {"RHODE ISLAND", "RI"},
    {"SOUTH CAROLINA", "SC"},
    {"SOUTH DAKOTA", "SD"},
    {"TENNESSEE", "TN"},
    {"TEXAS", "TX"},
    {"UTAH", "UT"},
    {"VERMONT", "VT"},
    {"VIRGINIA", "VA"},
    {"WASHINGTON", "WA"},
    {"WEST VIRGINIA", "WV"},
    {"WISCONSIN", "WI"},
    {"WYOMING", "WY"},
    {"ALBERTA", "AB"},
    {"BRITISH COLUMBIA", "BC"},
    {"MANITOBA", "MB"},
    {"NEW BRUNSWICK", "NB"},
    {"NEWFOUNDLAND", "NF"},
    {"NORTHWEST TERRITORIES", "NT"},
    {"NOVA SCOTIA", "NS"},
    {"NUNAVUT TERRITORY", "NU"},
    {"ONTARIO", "ON"},
    {"PRINCE EDWARD ISLAND", "PE"},
    {"QUEBEC", "QC"},
    {"SASKATCHEWAN", "SK"},
    {"YUKON TERRITORY", "YT"},
};

// Thirteen codes, checked by exact, case-sensitive comparison; their order does not matter, since
// the check is a linear search.
constexpr std::string_view kCanadianCodes[] = {"NL", "NS", "NB", "MB", "NT", "NU", "YT",
                                               "QC", "PE", "ON", "SK", "BC", "AB"};

// Only ASCII letters change; the names are all ASCII, and other bytes (UTF-8 included) simply
// never match.
std::string ascii_upper(std::string_view text) {
  // Works on a copy, e.g. "Nova scotia" becomes "NOVA SCOTIA".
  std::string out(text);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

const std::array<std::string_view, 63>& state_picker_entries() { return kPickerEntries; }

std::string StateCode(std::string_view name) {
  const std::string upper = ascii_upper(name);
  // The first row whose name or code equals the upper-cased text wins. "wa" becomes "WA" and
  // matches Washington's code, while " Ohio" with a leading blank matches no row and gives an
  // empty string.
  for (const auto& row : kAcceptedNames)
    if (upper == row.name || upper == row.code) return std::string(row.code);
  return {};
}

// There is no case folding here: "on" is not found, so country_for_state_code("on") gives "United
// States", while "ON" gives "Canada".
bool is_canadian_province_code(std::string_view code) {
  return std::find(std::begin(kCanadianCodes), std::end(kCanadianCodes), code) != std::end(kCanadianCodes);
}

std::string country_for_state_code(std::string_view code) {
  return is_canadian_province_code(code) ? "Canada" : "United States";
}

}  // namespace dovetrace::records
