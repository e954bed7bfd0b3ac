#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The settings that locate the directory web service and shape the arguments of its searches,
// section "Dovetrace\Bluemarrow" of the settings store. Shared by every caller of the directory
// client so that the counter and the record count are read one way everywhere.
namespace dovetrace::directory_client {

inline constexpr std::string_view kSection = "Dovetrace\\Bluemarrow";

// Scheme and host (and port) of the directory web server, prefixed to the default addresses.
inline constexpr std::string_view kDirectoryServerKey = "DirectoryServer";
inline constexpr std::string_view kDefaultDirectoryServer = "http://localhost";
// Time limits of every exchange with the service, in seconds (fractions allowed).
inline constexpr std::string_view kConnectTimeoutKey = "ServiceConnectTimeout";
inline constexpr std::string_view kTotalTimeoutKey = "ServiceTimeout";
inline constexpr double kDefaultConnectTimeoutSeconds = 10;
inline constexpr double kDefaultTotalTimeoutSeconds = 30;

// The numeric value of the number that starts `text`, read as the automation runtime's Val reads
// it (blanks skipped anywhere, optional sign, digits, a fraction and an exponent), rounded half to
// even: "12 apples" is 12, "1 2" is 12, "x1" is 0. nullopt when the value does not fit 16 bits.
[[nodiscard]] std::optional<std::int16_t> leading_int16(std::string_view text);

// "ClickThroNum": partner pages opened since the last service call. nullopt when the stored
// number does not fit the 16-bit argument, in which case no call can be made.
[[nodiscard]] std::optional<std::int16_t> read_click_through_count();
// Every search stores "0" once its call is over, whatever the outcome.
void reset_click_through_count();

// "NumberOfSearchResultsReturned" as a neighbourhood search sends it; 0 when it does not fit.
[[nodiscard]] std::int16_t read_record_count();

// "DirectoryServer" without a closing slash.
[[nodiscard]] std::string directory_server();

// The two time limits; a value that is not a positive number gives the default.
[[nodiscard]] std::chrono::milliseconds connect_timeout();
[[nodiscard]] std::chrono::milliseconds total_timeout();

}  // namespace dovetrace::directory_client
