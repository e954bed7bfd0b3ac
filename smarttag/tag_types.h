#pragma once

#include <array>
#include <string>
#include <string_view>

namespace dovetrace::smarttag {

// The system's own smart tag types.
inline constexpr std::string_view kAddressUrn = "urn:schemas-quorvel-com:tagwell:smarttags#Address";
inline constexpr std::string_view kPersonUrn = "urn:schemas-quorvel-com:tagwell:smarttags#Person";
inline constexpr std::string_view kPhoneUrn = "urn:schemas-quorvel-com:tagwell:smarttags#Phone";
inline constexpr std::string_view kCompanyUrn = "urn:schemas-quorvel-com:tagwell:smarttags#Company";

// Office's own types. The address URN is all lower case as Office spells it.
inline constexpr std::string_view kOfficePersonUrn = "urn:schemas-microsoft-com:office:smarttags#PersonName";
inline constexpr std::string_view kOfficeAddressUrn = "urn:schemas-microsoft-com:office:smarttags#address";
inline constexpr std::string_view kOfficePhoneUrn = "urn:schemas-microsoft-com:office:smarttags#phone";

// Sub-tags that the word processor's own recognizers put inside a person or address tag.
inline constexpr std::string_view kGivenNameUrn = "urn:schemas:contacts#GivenName";
inline constexpr std::string_view kMiddleNameUrn = "urn:schemas:contacts#middlename";
inline constexpr std::string_view kSurnameUrn = "urn:schemas:contacts#Sn";
inline constexpr std::string_view kStreetUrn = "urn:schemas-microsoft-com:office:smarttags#Street";
inline constexpr std::string_view kCityUrn = "urn:schemas-microsoft-com:office:smarttags#City";
inline constexpr std::string_view kStateUrn = "urn:schemas-microsoft-com:office:smarttags#State";
inline constexpr std::string_view kCountryUrn = "urn:schemas-microsoft-com:office:smarttags#country-region";
inline constexpr std::string_view kPostalCodeUrn = "urn:schemas-microsoft-com:office:smarttags#PostalCode";

// Host names as Office passes them in ApplicationName.
inline constexpr std::string_view kWord10 = "Word.Application.10";
inline constexpr std::string_view kWord11 = "Word.Application.11";
inline constexpr std::string_view kInternetExplorer = "Ietag.ooc.1";

// "SmartTagMenuLevel": 1 (the default), or anything that does not read as a number, keeps the verbs on
// Office's own person, address and phone types and leaves the recognizer idle; any other number
// switches both to the system's own types.
inline constexpr std::string_view kMenuLevelSection = "Dovetrace\\Bluemarrow";
inline constexpr std::string_view kMenuLevelKey = "SmartTagMenuLevel";
[[nodiscard]] bool is_office_types_level(const std::string& menu_level);
// Reads the setting now (with its default "1") and applies the rule above.
[[nodiscard]] bool office_types_mode_from_settings();

}  // namespace dovetrace::smarttag
