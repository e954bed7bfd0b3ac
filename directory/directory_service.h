#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "directory/sources.h"

// The directory's SOAP endpoint without the HTTP around it: reads a request envelope, searches the
// sources and writes the answer envelope whose result is the search results document. When the
// sources fail, the answer's status is INTERNAL SERVER ERROR.
//
// Inputs that make it misbehave on purpose, so every path of a client can be tested. The trigger is
// the operation's main text (last name, business name, phone text or street), ASCII case ignored:
//   "TooMany" TOO MANY LISTINGS   "Partial" PARTIAL (with listings)   "NoneFound" NONE FOUND
//   "MultipleCities" MULTIPLE CITIES   "BadInput" BAD INPUT   "ServerError" INTERNAL SERVER ERROR
//   "NoCity" NO CITY FOUND   "Denied" DENIED   "OkEmpty" OK without listings
//   "OddStatus" the status "UNDER MAINTENANCE", which no caller knows
//   "NoStatus" an INFO block without STATUS   "Fault" a SOAP fault (HTTP 500)
//   "Malformed" a result that is not XML   "BadEnvelope" an HTTP 200 answer that is not SOAP
//   "Slow" the ordinary answer, sent only after the slow delay
//   "Deep" an answer nested 2,000 listings deep   "Amplified" a 30 KB answer whose records repeat 4 MB
namespace dovetrace::directory {

// One element of the request wrapper, as it arrived.
struct WireValue {
  std::string name;  // local name
  std::string namespace_uri;
  std::string text;
  friend bool operator==(const WireValue&, const WireValue&) = default;
};

// A request as the service read it, for tests that check what a client put on the wire.
struct SoapCall {
  std::string operation;  // the wrapper's local name
  std::string operation_namespace;
  std::vector<WireValue> values;  // in the order sent
};

struct Reply {
  unsigned status = 200;
  std::string content_type = "text/xml; charset=utf-8";
  std::string body;
  std::chrono::milliseconds delay{0};  // to be waited before answering
};

struct DirectoryOptions {
  std::chrono::milliseconds slow_delay{std::chrono::seconds(60)};
  std::size_t too_many = 250;  // more matches than this are TOO MANY LISTINGS
  // Sees every request that could be read, on the thread that handles it.
  std::function<void(const SoapCall&)> on_call{};
  // When set and it gives a text, that text is the call's result document in place of the search's:
  // for tests that need an exact answer (hostile, huge or deep) through the real client.
  std::function<std::optional<std::string>(const SoapCall&)> results_document{};
};

class DirectoryService {
 public:
  DirectoryService(const Sources& sources, DirectoryOptions options);

  // Never throws for bad input: a request that cannot be read gets a client fault.
  [[nodiscard]] Reply answer(std::string_view request_body) const;

 private:
  const Sources& sources_;
  DirectoryOptions options_;
};

}  // namespace dovetrace::directory
