#include "service/directory_client/soap_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/xml/xml.h"
#include "service/directory_client/soap_envelope.h"

namespace dovetrace::directory_client {
namespace {

using automation::AutomationError;
using xml::Node;

// What the transfer library reports for an HTTP error status, so callers see one kind of number.
constexpr std::int32_t kHttpErrorStatus = net::errors::kFacility | 22;

std::optional<Node> child(const Node& parent, std::string_view ns, std::string_view local) {
  for (const Node& element : parent.child_elements())
    if (element.local_name() == local && element.namespace_uri() == ns) return element;
  return std::nullopt;
}

// SOAP 1.1 puts faultcode and faultstring in no namespace; some services qualify them anyway.
std::string fault_part(const Node& fault, std::string_view local) {
  for (const Node& element : fault.child_elements())
    if (element.local_name() == local) return element.text();
  return {};
}

// The body's first element, or nothing when the text is not a SOAP 1.1 envelope.
std::optional<Node> body_element(const xml::Document& document) {
  const auto envelope = document.document_element();
  if (!envelope || envelope->local_name() != "Envelope" || envelope->namespace_uri() != kSoapEnvelopeNamespace)
    return std::nullopt;
  const auto body = child(*envelope, kSoapEnvelopeNamespace, "Body");
  if (!body) return std::nullopt;
  return body->child_elements().item(0);
}

}  // namespace

SoapFault::SoapFault(std::string fault_code, std::string fault_string)
    : AutomationError(automation::errors::kFail, "soap", fault_string),
      fault_code_(std::move(fault_code)),
      fault_string_(std::move(fault_string)) {}

std::string request_envelope(const OperationDescription& operation, std::span<const SoapArgument> arguments) {
  if (arguments.size() != operation.parameters.size())
    throw AutomationError(automation::errors::kBadParamCount, "soap",
                          fmt::format("The operation \"{}\" takes {} arguments, not {}", operation.name,
                                      operation.parameters.size(), arguments.size()));
  std::vector<EnvelopeValue> values;
  values.reserve(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto& argument = arguments[i];
    const auto& parameter = operation.parameters[i];
    values.push_back({parameter.name,
                      std::holds_alternative<std::string>(argument) ? std::get<std::string>(argument)
                                                                    : std::to_string(std::get<std::int16_t>(argument)),
                      parameter.qualified});
  }
  return wrapped_envelope(operation.request_element, operation.namespace_uri, values);
}

// The envelope wraps a result in a few elements; a result sent as elements rather than as text may
// nest about as deep as the answers that the callers accept.
constexpr std::size_t kDeepestEnvelope = 1024 + 8;

std::string read_result(const OperationDescription& operation, const net::HttpResponse& answer) {
  const bool success = answer.status >= 200 && answer.status < 300;
  std::optional<xml::Document> document;
  try {
    // Answers come as large as the network layer lets through, past the parser's own caps.
    document = xml::Document::load_large_text(answer.body, {kDeepestEnvelope, answer.body.size()});
  } catch (const AutomationError&) {
    if (success) throw;  // an error page without XML is reported by its status below
  }
  const auto element = document ? body_element(*document) : std::nullopt;
  if (element && element->local_name() == "Fault" && element->namespace_uri() == kSoapEnvelopeNamespace) {
    std::string code = fault_part(*element, "faultcode");
    if (!code.empty()) throw SoapFault(std::move(code), fault_part(*element, "faultstring"));
  }
  if (!success)
    throw AutomationError(kHttpErrorStatus, "soap",
                          fmt::format("The service answered \"{}\" with HTTP status {}", operation.name, answer.status));
  if (!element) throw AutomationError(automation::errors::kFail, "soap", "The service's answer is not a SOAP message");
  if (element->local_name() != operation.response_element)
    throw AutomationError(automation::errors::kFail, "soap",
                          fmt::format("The service answered \"{}\" with <{}> instead of <{}>", operation.name,
                                      element->name(), operation.response_element));
  if (operation.result_element.empty()) return {};
  for (const Node& value : element->child_elements())
    if (value.local_name() == operation.result_element) return value.text();
  return {};  // a result left out is a null string, which reads as empty text
}

namespace {

// The service description with its own bound, far below an answer's: a description of five
// operations is a few kilobytes, and its every element becomes a node. The bound counts decoded
// bytes, so a compressed description stops being decoded there.
xml::Document fetch_service_description(const std::string& wsdl_url, net::HttpOptions options) {
  options.max_body_size = std::min(options.max_body_size, kLargestServiceDescription);
  try {
    return xml::Document::load_url(wsdl_url, options);
  } catch (const AutomationError& e) {
    if (e.number() != net::errors::kBodyTooLarge) throw;
    throw AutomationError(e.number(), "soap",
                          fmt::format("The service description at {} is larger than {} MB and is not read",
                                      net::redact_url(wsdl_url), kLargestServiceDescription >> 20));
  }
}

}  // namespace

SoapClient::SoapClient(const std::string& wsdl_url, std::string_view service, std::string_view port,
                       std::string_view fallback_namespace, net::HttpOptions options)
    : description_(read_service_description(fetch_service_description(wsdl_url, options), service, port,
                                            fallback_namespace)),
      options_(options) {}

std::string SoapClient::invoke(std::string_view operation, std::span<const SoapArgument> arguments) const {
  const OperationDescription* description = description_.find(operation);
  if (!description)
    throw AutomationError(automation::errors::kUnknownName, "soap",
                          fmt::format("The service does not offer the operation \"{}\"", operation));
  const std::string body = request_envelope(*description, arguments);
  const net::HttpHeaders headers{{"Content-Type", "text/xml; charset=utf-8"},
                                 {"SOAPAction", fmt::format("\"{}\"", description->soap_action)}};
  return read_result(*description, http_.post(description_.address, body, headers, options_));
}

}  // namespace dovetrace::directory_client
