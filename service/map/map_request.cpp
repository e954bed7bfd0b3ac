/*
 * Builds and reads the map service exchange: settings give the service base and picture prefix,
 * viewer_map_query encodes the five address values, MapRequestAddress joins them into the request,
 * and CutMapPictureAddress finds the picture address in the returned page. normalized_map_country
 * fills in a country code before the query is built.
 */
#include "service/map/map_request.h"

#include <algorithm>
#include <array>

#include "platform/text/replace.h"
#include "platform/automation/resume_next.h"
#include "platform/text/text_units.h"
#include "records/text_rules.h"
#include "service/settings/settings.h"

namespace dovetrace::map {
namespace {

// The value starts as the default, so a failing settings read, skipped by run_step, still returns
// the default.
std::string setting_or(std::string_view key, std::string_view default_value) {
  std::string value(default_value);
  automation::run_step(
      [&] { value = settings::GetSetting(settings::kApplication, kSettingsSection, key, default_value); });
  return value;
}


using records::trim_spaces;

// The Canadian provinces and territories as the map service knows them, by name and by code
// (Newfoundland as "NF").
constexpr std::array<std::string_view, 26> kCanadianRegions = {
    "ALBERTA", "BRITISH COLUMBIA", "MANITOBA", "NEW BRUNSWICK", "NEWFOUNDLAND", "NORTHWEST TERRITORIES",
    "NOVA SCOTIA", "NUNAVUT TERRITORY", "ONTARIO", "PRINCE EDWARD ISLAND", "QUEBEC", "SASKATCHEWAN",
    "YUKON TERRITORY", "AB", "BC", "MB", "NB", "NF", "NS", "NT", "NU", "ON", "PE", "QC", "SK", "YT"};

}  // namespace

std::string map_service_base() { return setting_or(kMapServiceKey, kDefaultMapService); }

std::string map_picture_prefix() { return setting_or(kMapPictureServerKey, kDefaultMapPictureServer) + "/mqmapgend?"; }

std::string MapRequestAddress(std::string_view base, const MapQuery& query) {
  std::string address(base);
  // Fixed operation, output template and picture size; values are pasted in unescaped.
  address += "/kevmap?OP=GeoCode&OTMPL=%2Fkevmap%2Fmap-out.htm&QA=";
  address += query.street;
  address += "&QC=";
  address += query.city;
  address += "&QS=";
  address += query.state;
  address += "&QZ=";
  address += query.postal_code;
  address += "&QO=";
  address += query.country;
  address += "&width=360&height=270&keepsize=1&seed=18237";
  return address;
}

MapQuery viewer_map_query(std::string_view street, std::string_view city, std::string_view state,
                          std::string_view postal_code, std::string_view country) {
  // Example: "12 Main St" becomes "12%20Main%20St", state "new brunswick" becomes "NEW+BRUNSWICK",
  // postal code "K1A 0B1" becomes "K1A0B1".
  return {text::replace_all(street, " ", "%20"), text::replace_all(city, " ", "%20"), text::replace_all(text::upper_case_latin1(state), " ", "+"),
          text::replace_all(postal_code, " ", ""), std::string(country)};
}

std::optional<std::string> normalized_map_country(std::string_view country, std::string_view state) {
  // The country is trimmed before comparing, so " canada " still gives "CA".
  const std::string upper = text::upper_case_latin1(trim_spaces(country));
  if (upper == "CANADA") return "CA";
  if (upper == "USA" || upper == "UNITED STATES" || upper == "UNITED STATES OF AMERICA") return "US";
  // Only an empty country falls back on the state: state "on" gives "CA", while "TX" or an empty
  // state gives "US".
  if (!upper.empty()) return std::nullopt;
  const std::string upper_state = text::upper_case_latin1(state);
  const bool canadian = std::find(kCanadianRegions.begin(), kCanadianRegions.end(), upper_state) != kCanadianRegions.end();
  return canadian ? "CA" : "US";
}

std::string CutMapPictureAddress(std::string_view page_html, std::string_view prefix) {
  // Plain sizes throughout: a picture address far down a long page is still found.
  const std::size_t start = page_html.find(prefix);
  if (start == std::string_view::npos) return {};
  const std::size_t quote = page_html.find('"', start + 1);
  if (quote == std::string_view::npos) return {};
  return std::string(page_html.substr(start, quote - start));
}

}  // namespace dovetrace::map
