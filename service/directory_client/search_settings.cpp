/*
 * Reads the directory settings from kSection and turns their text into the 16-bit counts, server
 * address and time limits the client uses; only reset_click_through_count writes.
 */
#include "service/directory_client/search_settings.h"

#include <cmath>
#include <cstdlib>

#include "records/text_rules.h"
#include "service/settings/settings.h"

namespace dovetrace::directory_client {
namespace {

using settings::GetSetting;
using settings::kApplication;

// The whole text must be a number: "1.5" gives 1500 ms, while "5s", 0, a negative, NaN or 86400
// and above give the fallback.
std::chrono::milliseconds seconds_setting(std::string_view key, double fallback) {
  const std::string text = GetSetting(kApplication, kSection, key, "");
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  const bool usable = !text.empty() && end && *end == '\0' && std::isfinite(seconds) && seconds > 0 && seconds < 86400;
  return std::chrono::milliseconds(static_cast<long long>(std::llround((usable ? seconds : fallback) * 1000)));
}

}  // namespace

std::optional<std::int16_t> leading_int16(std::string_view text) {
  const double rounded = std::nearbyint(records::leading_number(text));  // the default rounding mode is half to even
  // The negated range test also rejects NaN; 32767.5 rounds to the even 32768 and gives nullopt.
  if (!(rounded >= INT16_MIN && rounded <= INT16_MAX)) return std::nullopt;
  return static_cast<std::int16_t>(rounded);
}

std::optional<std::int16_t> read_click_through_count() {
  return leading_int16(GetSetting(kApplication, kSection, "ClickThroNum", "0"));
}

void reset_click_through_count() { settings::SaveSetting(kApplication, kSection, "ClickThroNum", "0"); }

std::int16_t read_record_count() {
  return leading_int16(GetSetting(kApplication, kSection, "NumberOfSearchResultsReturned", "100")).value_or(0);
}

std::string directory_server() {
  std::string server = GetSetting(kApplication, kSection, kDirectoryServerKey, kDefaultDirectoryServer);
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server;
}

std::chrono::milliseconds connect_timeout() {
  return seconds_setting(kConnectTimeoutKey, kDefaultConnectTimeoutSeconds);
}

std::chrono::milliseconds total_timeout() { return seconds_setting(kTotalTimeoutKey, kDefaultTotalTimeoutSeconds); }

}  // namespace dovetrace::directory_client
