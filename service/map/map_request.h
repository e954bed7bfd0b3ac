#pragma once

#include <optional>
#include <string>
#include <string_view>

// The map service request and its answer: what the viewer's map look-up and the smart tag map verbs
// share. Each caller encodes the address values its own way before building the request.
namespace dovetrace::map {

// Settings (section "Dovetrace\Bluemarrow") naming the map service and its picture server.
inline constexpr std::string_view kSettingsSection = "Dovetrace\\Bluemarrow";
// Scheme, host and account path segment of the map service.
inline constexpr std::string_view kMapServiceKey = "MapServiceURL";
inline constexpr std::string_view kDefaultMapService = "http://localhost/bluemarrow";
// Scheme, host and port of the picture server, the port written out as the map page writes it.
inline constexpr std::string_view kMapPictureServerKey = "MapPictureServerURL";
inline constexpr std::string_view kDefaultMapPictureServer = "http://localhost:80";

// The stored settings, or their defaults when unset or unreadable.
[[nodiscard]] std::string map_service_base();
// The picture server followed by "/mqmapgend?": where a map picture's address begins in the page.
[[nodiscard]] std::string map_picture_prefix();

// The five address values as they go into the request, already encoded by the caller.
struct MapQuery {
  std::string street;
  std::string city;
  std::string state;
  std::string postal_code;
  std::string country;
};

// The request address: `base`, then the fixed path and query keys with the values in between.
// Nothing is escaped here.
[[nodiscard]] std::string MapRequestAddress(std::string_view base, const MapQuery& query);

// The viewer's encodings: spaces in street and city as "%20", the state upper-cased with spaces as
// "+", the postal code without spaces, the country as it is.
[[nodiscard]] MapQuery viewer_map_query(std::string_view street, std::string_view city, std::string_view state,
                                        std::string_view postal_code, std::string_view country);

// The country code the map service wants, from a record's country and state: "CA" or "US", or
// nothing when the country is to stay as it is (one the table does not know, such as "Mexico").
[[nodiscard]] std::optional<std::string> normalized_map_country(std::string_view country, std::string_view state);

// The map picture's address in the page: from the first occurrence of `prefix` up to, not
// including, the next double quote; "" when the prefix or the quote is missing. Found at any
// position of the page, however long.
[[nodiscard]] std::string CutMapPictureAddress(std::string_view page_html, std::string_view prefix);

}  // namespace dovetrace::map
