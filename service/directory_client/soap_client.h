#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/automation/error.h"
#include "platform/net/http_client.h"
#include "service/directory_client/service_description.h"

// A SOAP 1.1 client for document/literal wrapped services, written over the HTTP client: it reads
// the service's WSDL once, then posts one envelope per call.
namespace dovetrace::directory_client {

// The service answered with a SOAP fault.
class SoapFault : public automation::AutomationError {
 public:
  SoapFault(std::string fault_code, std::string fault_string);
  [[nodiscard]] const std::string& fault_code() const { return fault_code_; }
  [[nodiscard]] const std::string& fault_string() const { return fault_string_; }

 private:
  std::string fault_code_;
  std::string fault_string_;
};

// Strings go as their text, 16-bit integers as decimal text.
using SoapArgument = std::variant<std::string, std::int16_t>;

// The request for one operation; the arguments fill the operation's parameters in order and must
// match them in number. Throws AutomationError (invalid argument) otherwise.
[[nodiscard]] std::string request_envelope(const OperationDescription& operation,
                                           std::span<const SoapArgument> arguments);

// The result element's text from the service's answer. A fault in the body throws SoapFault,
// whatever the HTTP status; another status than 2xx, or an answer that is not the operation's
// response, throws AutomationError (source "soap"; XML errors keep their own number).
[[nodiscard]] std::string read_result(const OperationDescription& operation, const net::HttpResponse& answer);

inline constexpr std::size_t kLargestServiceDescription = std::size_t{1} << 20;

class SoapClient {
 public:
  // Fetches and reads the WSDL document at `wsdl_url`, with the same time limits as the calls and at
  // most kLargestServiceDescription bytes (decoded): a larger one fails with net::errors::kBodyTooLarge
  // and says so. Every other failure propagates unchanged (net, xml or wsdl errors).
  SoapClient(const std::string& wsdl_url, std::string_view service, std::string_view port,
             std::string_view fallback_namespace, net::HttpOptions options);

  // One exchange. Throws SoapFault, or AutomationError for an unknown operation, a transport
  // failure or an answer that cannot be read.
  [[nodiscard]] std::string invoke(std::string_view operation, std::span<const SoapArgument> arguments) const;

  [[nodiscard]] const ServiceDescription& description() const { return description_; }

 private:
  ServiceDescription description_;
  net::HttpOptions options_;
  net::HttpClient http_;
};

}  // namespace dovetrace::directory_client
