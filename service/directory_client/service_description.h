#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml.h"

// What a SOAP client needs to know of one port of a web service, read from its WSDL document:
// where to post, and for each operation its SOAPAction and the element names of a document/literal
// wrapped exchange (a wrapper element holding one element per parameter, an answer wrapper holding
// the result element), as ASMX-style services publish them.
namespace dovetrace::directory_client {

// One element of a wrapper's sequence. A local element is in the schema's namespace only when the
// schema says so (its elementFormDefault, or the element's own form); the schema default leaves it
// in no namespace. An element that refers to a global one is always qualified.
struct ParameterDescription {
  std::string name;
  bool qualified = true;

  friend bool operator==(const ParameterDescription&, const ParameterDescription&) = default;
};

struct OperationDescription {
  std::string name;           // "SearchByName"
  std::string soap_action;    // sent quoted in the SOAPAction header
  std::string namespace_uri;  // of the wrapper, and of the parameter elements that are qualified
  std::string request_element;
  std::vector<ParameterDescription> parameters;  // in the order the arguments go
  std::string response_element;
  std::string result_element;  // "" when the answer carries nothing
};

struct ServiceDescription {
  std::string address;  // the port's soap:address location
  std::vector<OperationDescription> operations;

  // nullptr when the port has no such operation.
  [[nodiscard]] const OperationDescription* find(std::string_view operation) const;
};

// Reads the port `port_name` of the service `service_name`. A schema without a target namespace
// leaves its elements in `fallback_namespace`. Throws AutomationError (source "wsdl") when the
// document is not a WSDL document, the service or port is missing, the port is not a SOAP 1.1
// document/literal port, or an operation's messages cannot be followed to their elements.
[[nodiscard]] ServiceDescription read_service_description(const xml::Document& wsdl, std::string_view service_name,
                                                          std::string_view port_name,
                                                          std::string_view fallback_namespace);

}  // namespace dovetrace::directory_client
