/*
 * Builds the WSDL description of the directory service from one table of operations, and answers
 * look-ups into that same table. wsdl_document writes its parts in a fixed order: a request
 * element and a Response element for each operation, a message pair for each operation, one
 * portType, one binding per entry of kBindings, and a service with one port per binding that posts
 * to the given location. Requests and the published description share this table, so they share
 * each operation's parameter order.
 */
#include "directory/wsdl_document.h"

#include <fmt/format.h>

#include "service/directory_client/soap_envelope.h"

namespace dovetrace::directory {
namespace {

// Parameter lists in the order the schema declares them. In each list, the int_ count comes last
// and is the only integer parameter.
constexpr std::string_view kAddress[] = {"str_HouseNumber", "str_Street", "str_CityOrZip", "str_State",
                                         "int_ClickThroCount"};
constexpr std::string_view kBusiness[] = {"str_BusinessName", "str_CityOrZip", "str_State", "int_ClickThroCount"};
constexpr std::string_view kName[] = {"str_FirstName", "str_FirstNameMatch", "str_LastName", "str_LastNameMatch",
                                      "str_HouseNumber", "str_Street", "str_CityOrZip", "str_State",
                                      "int_ClickThroCount"};
constexpr std::string_view kNeighborhood[] = {"str_NumberOfRecords", "str_HouseNumber", "str_Street",
                                              "str_CityOrZip", "str_State", "int_ClickThroCount"};
constexpr std::string_view kPhone[] = {"str_PhoneNumber", "int_ClickThroCount"};

// Each operation's span refers to one of the namespace-scope constexpr arrays above, so the span
// stays valid for the life of the program.
constexpr OperationShape kOperations[] = {
    {"SearchByAddress", kAddress},           {"SearchByBusiness", kBusiness}, {"SearchByName", kName},
    {"SearchByNeighborhood", kNeighborhood}, {"SearchByPhone", kPhone},
};

struct Binding {
  std::string_view port;
  // Must be one of the prefixes declared on wsdl:definitions, so that the binding's soap or soap12
  // elements resolve.
  std::string_view prefix;  // of the binding's namespace
};
constexpr Binding kBindings[] = {{"DirectoryAssistance2Soap", "soap"}, {"DirectoryAssistance2Soap12", "soap12"}};

}  // namespace

std::span<const OperationShape> operations() { return kOperations; }

// Exact, case-sensitive linear match over the table, so "searchbyname" gives nullptr.
const OperationShape* find_operation(std::string_view name) {
  for (const auto& operation : kOperations)
    if (operation.name == name) return &operation;
  return nullptr;
}

// Decided by prefix alone: "int_ClickThroCount" counts as an integer parameter and "str_State"
// does not.
bool is_integer_parameter(std::string_view parameter) { return parameter.starts_with("int_"); }

std::string wsdl_document(std::string_view location) {
  // Escaped once, then reused for xmlns:tns, for both targetNamespace attributes and as the
  // soapAction prefix.
  const std::string ns = directory_client::escape_xml(kServiceNamespace);
  std::string out = fmt::format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<wsdl:definitions xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\""
      " xmlns:soap12=\"http://schemas.xmlsoap.org/wsdl/soap12/\" xmlns:s=\"http://www.w3.org/2001/XMLSchema\""
      " xmlns:tns=\"{0}\" xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" targetNamespace=\"{0}\">\n"
      "  <wsdl:types>\n    <s:schema elementFormDefault=\"qualified\" targetNamespace=\"{0}\">\n",
      ns);
  for (const auto& op : kOperations) {
    out += fmt::format("      <s:element name=\"{}\"><s:complexType><s:sequence>\n", op.name);
    for (const auto parameter : op.parameters) {
      // An integer parameter is a required s:short (minOccurs 1), while a string parameter may be
      // left out (minOccurs 0).
      out += is_integer_parameter(parameter)
                 ? fmt::format("        <s:element minOccurs=\"1\" maxOccurs=\"1\" name=\"{}\" type=\"s:short\" />\n", parameter)
                 : fmt::format("        <s:element minOccurs=\"0\" maxOccurs=\"1\" name=\"{}\" type=\"s:string\" />\n", parameter);
    }
    out += "      </s:sequence></s:complexType></s:element>\n";
    // Each response wraps a single optional string named after the operation, e.g.
    // SearchByPhoneResult.
    out += fmt::format(
        "      <s:element name=\"{0}Response\"><s:complexType><s:sequence>\n"
        "        <s:element minOccurs=\"0\" maxOccurs=\"1\" name=\"{0}Result\" type=\"s:string\" />\n"
        "      </s:sequence></s:complexType></s:element>\n",
        op.name);
  }
  out += "    </s:schema>\n  </wsdl:types>\n";
  for (const auto& op : kOperations) {
    out += fmt::format(
        "  <wsdl:message name=\"{0}SoapIn\"><wsdl:part name=\"parameters\" element=\"tns:{0}\" /></wsdl:message>\n"
        "  <wsdl:message name=\"{0}SoapOut\"><wsdl:part name=\"parameters\" element=\"tns:{0}Response\" /></wsdl:message>\n",
        op.name);
  }
  out += "  <wsdl:portType name=\"DirectoryAssistance2Soap\">\n";
  for (const auto& op : kOperations) {
    out += fmt::format(
        "    <wsdl:operation name=\"{0}\"><wsdl:input message=\"tns:{0}SoapIn\" />"
        "<wsdl:output message=\"tns:{0}SoapOut\" /></wsdl:operation>\n",
        op.name);
  }
  out += "  </wsdl:portType>\n";
  // Both bindings point to the one portType and differ only in the element prefix they write.
  for (const auto& binding : kBindings) {
    out += fmt::format(
        "  <wsdl:binding name=\"{0}\" type=\"tns:DirectoryAssistance2Soap\">\n"
        "    <{1}:binding transport=\"http://schemas.xmlsoap.org/soap/http\" />\n",
        binding.port, binding.prefix);
    for (const auto& op : kOperations) {
      out += fmt::format(
          "    <wsdl:operation name=\"{0}\">\n"
          "      <{1}:operation soapAction=\"{2}{0}\" style=\"document\" />\n"
          "      <wsdl:input><{1}:body use=\"literal\" /></wsdl:input>\n"
          "      <wsdl:output><{1}:body use=\"literal\" /></wsdl:output>\n"
          "    </wsdl:operation>\n",
          op.name, binding.prefix, ns);
    }
    out += "  </wsdl:binding>\n";
  }
  out += fmt::format("  <wsdl:service name=\"{}\">\n", kServiceName);
  // The location is escaped because it lands in an attribute, and each port takes its binding's
  // name.
  for (const auto& binding : kBindings) {
    out += fmt::format(
        "    <wsdl:port name=\"{0}\" binding=\"tns:{0}\">\n      <{1}:address location=\"{2}\" />\n    </wsdl:port>\n",
        binding.port, binding.prefix, directory_client::escape_xml(location));
  }
  out += "  </wsdl:service>\n</wsdl:definitions>\n";
  return out;
}

}  // namespace dovetrace::directory
