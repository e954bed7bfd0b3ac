#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

// SOAP 1.1 envelopes in the document/literal wrapped shape: the body holds one wrapper element in
// the service's namespace, and the wrapper one element per value, each in the same namespace or in
// none, as the service's schema says.
// Written by the client for requests and by the local sample directory for answers.
namespace dovetrace::directory_client {

inline constexpr std::string_view kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

// Element content or a double-quoted attribute value. Carriage returns, tabs and line feeds are
// written as character references so a parser hands them back unchanged. Throws AutomationError
// (invalid argument, source "soap") for text that is not UTF-8 or holds a character XML 1.0 cannot
// carry (most control characters).
[[nodiscard]] std::string escape_xml(std::string_view text);

struct EnvelopeValue {
  std::string name;
  std::string text;
  bool qualified = true;  // in the wrapper's namespace; otherwise in no namespace
};

// The whole message, with its XML declaration. An empty `ns` leaves every element unqualified.
[[nodiscard]] std::string wrapped_envelope(std::string_view wrapper, std::string_view ns,
                                           std::span<const EnvelopeValue> values);

// A fault message, as sent with HTTP status 500.
[[nodiscard]] std::string fault_envelope(std::string_view fault_code, std::string_view fault_string);

}  // namespace dovetrace::directory_client
