#pragma once

#include <span>
#include <string>
#include <string_view>

// The contract that the sample directory publishes: five operations in the document/literal
// wrapped shape, as ASMX services describe themselves.
namespace dovetrace::directory {

inline constexpr std::string_view kServiceNamespace = "http://localhost/webservices/";
inline constexpr std::string_view kServiceName = "DirectoryAssistance2";
// The names under which the description is published; the same service answers at both.
inline constexpr std::string_view kServicePaths[] = {"/WebServices/DirectoryAssistance2.asmx",
                                                     "/WebServices/DirectoryAssistance.asmx"};

struct OperationShape {
  std::string_view name;                         // "SearchByName"
  std::span<const std::string_view> parameters;  // in order; "int_" ones are 16-bit integers
};

[[nodiscard]] std::span<const OperationShape> operations();
[[nodiscard]] const OperationShape* find_operation(std::string_view name);
[[nodiscard]] bool is_integer_parameter(std::string_view parameter);

// The WSDL document, its SOAP ports posting to `location`.
[[nodiscard]] std::string wsdl_document(std::string_view location);

}  // namespace dovetrace::directory
