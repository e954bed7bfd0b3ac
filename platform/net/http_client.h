#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dovetrace::net {

struct HttpHeader {
  std::string name{};
  std::string value{};

  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};
using HttpHeaders = std::vector<HttpHeader>;

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{60'000};  // the whole exchange, redirects included
  std::size_t max_body_size = 64u << 20;            // a larger answer fails instead of filling memory
  bool follow_redirects = true;
  long max_redirects = 5;
  // When set, the exchange ends (error kAbandoned) soon after the flag turns true: a fetch whose
  // caller has stopped waiting. The transfer library looks at it about once a second or sooner.
  std::shared_ptr<const std::atomic<bool>> abandoned{};
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers{};  // of the final answer, in the order received
  std::string body{};

  // The first header of that name (letter case ignored), or the empty string.
  [[nodiscard]] std::string header(std::string_view name) const;
};

// Error numbers of transport failures: kFacility | the transfer library's code, for example
// kFacility | 28 for a timeout. The description names the failure and the address (never credentials).
namespace errors {
inline constexpr std::int32_t kFacility = static_cast<std::int32_t>(0x800C0000);
inline constexpr std::int32_t kCouldNotResolveHost = kFacility | 6;
inline constexpr std::int32_t kCouldNotConnect = kFacility | 7;
inline constexpr std::int32_t kTimeout = kFacility | 28;
inline constexpr std::int32_t kBodyTooLarge = kFacility | 63;
inline constexpr std::int32_t kAbandoned = kFacility | 42;
}  // namespace errors

// Called once with the answer of a background exchange, or with the failure (failure set, answer
// empty) that the blocking call would have thrown.
using AnswerHandler = std::function<void(HttpResponse answer, std::exception_ptr failure)>;

// HTTP and HTTPS only. Proxies come from http_proxy / https_proxy / no_proxy; certificates are always
// verified. An HTTP error status is an answer like any other (a SOAP fault arrives with 500): only
// transport failures throw AutomationError (source "net"). Calls block; each one is independent, so
// one client may be used from several threads.
class HttpClient {
 public:
  [[nodiscard]] HttpResponse get(const std::string& url, const HttpOptions& options = {}) const;
  [[nodiscard]] HttpResponse post(const std::string& url, std::string_view body, const HttpHeaders& headers,
                                  const HttpOptions& options = {}) const;
  // Starts a GET and returns at once. Every background exchange of the process runs on one thread
  // of the net layer's own, side by side, so slow servers hold no thread each; `done` is called on
  // that thread and must only hand the answer on. Throws as get() does for a request that cannot
  // be made at all.
  void get_in_background(const std::string& url, const HttpOptions& options, AnswerHandler done) const;
};

// Sets up the transfer library now rather than at the first exchange. The library's clean-up at exit is
// registered as it is set up, so code that joins exchanges' threads at exit calls this before registering
// that join: the join then runs first, and no exchange outlives the library.
void initialize();

// The address without user name and password, for messages.
[[nodiscard]] std::string redact_url(std::string_view url);

}  // namespace dovetrace::net
