/*
 * Reads a WSDL document into a ServiceDescription. It starts at the named service and port,
 * follows the port's binding attribute to the binding and the binding's type to the port type,
 * then follows each binding operation's input and output messages to the schema elements that wrap
 * them. Small helpers match child elements by namespace and local name and strip prefixes from
 * qualified references, so every lookup compares local names within this one document. Schemas
 * gathers every schema of the types section once, then resolves wrapper elements and lists their
 * sequences as parameters. Any step that cannot be followed, and any name that is not plain,
 * throws through fail.
 */
#include "service/directory_client/service_description.h"

#include <fmt/format.h>

#include <optional>

#include "platform/automation/error.h"

namespace dovetrace::directory_client {
namespace {

using xml::Node;

// Namespaces are compared exactly against each node's namespace_uri. A port or binding whose SOAP
// elements use another namespace matches nothing and fails the SOAP 1.1 checks below.
constexpr std::string_view kWsdl = "http://schemas.xmlsoap.org/wsdl/";
constexpr std::string_view kSoap11Binding = "http://schemas.xmlsoap.org/wsdl/soap/";
constexpr std::string_view kSchema = "http://www.w3.org/2001/XMLSchema";

// Every reading failure passes through here, so each one carries kFail and the source "wsdl",
// which callers and tests check.
[[noreturn]] void fail(std::string description) {
  throw automation::AutomationError(automation::errors::kFail, "wsdl", std::move(description));
}

// Both the local name and the namespace URI must match; the prefix written in the document plays
// no part.
bool is(const Node& node, std::string_view ns, std::string_view local) {
  return node.local_name() == local && node.namespace_uri() == ns;
}

// Looks only at direct child elements, in document order, and returns an empty vector when none
// match.
std::vector<Node> children(const Node& parent, std::string_view ns, std::string_view local) {
  std::vector<Node> found;
  for (const Node& child : parent.child_elements())
    if (is(child, ns, local)) found.push_back(child);
  return found;
}

// Takes the first match in document order; any later duplicates are ignored.
std::optional<Node> first_child(const Node& parent, std::string_view ns, std::string_view local) {
  for (const Node& child : parent.child_elements())
    if (is(child, ns, local)) return child;
  return std::nullopt;
}

// `name` is always one of our own constants, never outside text.
std::string attribute(const Node& node, std::string_view name) {
  // Uses an XPath attribute step. A missing attribute and an empty one both give "", so callers
  // treat them alike.
  const auto found = node.select_single_node(fmt::format("@{}", name));
  return found ? found->text() : std::string();
}

// Names end up as element names of our requests, so anything but a plain name is refused.
std::string checked_name(std::string name, std::string_view what) {
  // Example: "str_Street" passes, "a><b" fails at '>', and "" and "9x" fail on their first
  // character. Only ASCII letters, digits, '_', '-' and '.' are allowed, so a prefixed name with a
  // colon is refused too.
  const auto is_start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  const auto is_inner = [&](char c) { return is_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
  bool plain = !name.empty() && is_start(name[0]);
  // Once any character fails, plain stays false. The first character is checked again by is_inner,
  // which accepts everything is_start does.
  for (char c : name) plain = plain && is_inner(c);
  if (!plain) fail(fmt::format("The WSDL document names {} \"{}\", which is not a plain XML name", what, name));
  return name;
}

// WSDL refers to its parts by qualified names; within one document the local part identifies them.
std::string local_part(std::string_view qualified_name) {
  // Splits at the first colon: "tns:SearchByName" gives "SearchByName". An unprefixed name comes
  // back whole, and "" stays "", which then matches no named child.
  const auto colon = qualified_name.find(':');
  return std::string(colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1));
}

// Returns the first child of that kind whose name attribute equals `name`; any duplicates after it
// are never seen.
std::optional<Node> child_named(const Node& parent, std::string_view ns, std::string_view local,
                                std::string_view name) {
  for (const Node& child : children(parent, ns, local))
    if (attribute(child, "name") == name) return child;
  return std::nullopt;
}

// Always searches the WSDL namespace; `what` only words the error message.
Node required_child_named(const Node& parent, std::string_view local, std::string_view name, std::string_view what) {
  auto found = child_named(parent, kWsdl, local, name);
  if (!found) fail(fmt::format("The WSDL document has no {} \"{}\"", what, name));
  return *found;
}

// The schemas of the types section, where the wrapper elements are declared.
class Schemas {
 public:
  // Collects schemas from every types section in document order. element() searches them in that
  // order, so the first schema that declares a name wins.
  explicit Schemas(const Node& definitions) {
    for (const Node& types : children(definitions, kWsdl, "types"))
      for (const Node& schema : children(types, kSchema, "schema")) schemas_.push_back(schema);
  }

  struct Found {
    Node schema;
    Node element;
  };

  // Returns the declaring schema as well, because elementFormDefault and targetNamespace are read
  // from that schema.
  [[nodiscard]] Found element(std::string_view name) const {
    for (const Node& schema : schemas_)
      if (auto element = child_named(schema, kSchema, "element", name)) return {schema, *element};
    fail(fmt::format("The WSDL document's schema declares no element \"{}\"", name));
  }

  // The elements of a wrapper's sequence, in order.
  [[nodiscard]] std::vector<ParameterDescription> sequence_of(const Found& wrapper) const {
    // Tries an inline complexType first. Otherwise the element's type attribute names a
    // complexType that is looked up only in the same schema, so a type declared in another schema
    // is not found and the call fails.
    std::optional<Node> type = first_child(wrapper.element, kSchema, "complexType");
    if (!type) {
      const std::string type_name = local_part(attribute(wrapper.element, "type"));
      if (!type_name.empty()) type = child_named(wrapper.schema, kSchema, "complexType", type_name);
    }
    if (!type) fail(fmt::format("The element \"{}\" has no complex type", attribute(wrapper.element, "name")));
    // Example: elementFormDefault="qualified" with no form attribute gives qualified = true. An
    // absent elementFormDefault gives false, which is the XML Schema default.
    const bool qualified_by_default = attribute(wrapper.schema, "elementFormDefault") == "qualified";
    std::vector<ParameterDescription> parameters;
    // A complex type without a sequence yields no parameters, which request_envelope then accepts
    // only with zero arguments.
    if (auto sequence = first_child(*type, kSchema, "sequence")) {
      for (const Node& element : children(*sequence, kSchema, "element")) {
        const std::string name = attribute(element, "name");
        // An element without a name is taken to be a ref to a global element, and such elements
        // are always qualified. If the ref is empty as well, checked_name refuses it.
        if (name.empty()) {
          parameters.push_back({checked_name(local_part(attribute(element, "ref")), "a parameter"), true});
          continue;
        }
        // The element's own form overrides the schema default; any form value other than
        // "qualified" counts as unqualified.
        const std::string form = attribute(element, "form");
        parameters.push_back({checked_name(name, "a parameter"), form.empty() ? qualified_by_default : form == "qualified"});
      }
    }
    return parameters;
  }

 private:
  std::vector<Node> schemas_;
};

// The element that a message's only part refers to: document/literal messages name an element.
std::string message_element(const Node& definitions, const Node& port_type_operation, std::string_view direction) {
  // `direction` is "input" or "output", the child of the port type operation that names the
  // message.
  const auto io = first_child(port_type_operation, kWsdl, direction);
  const std::string operation = attribute(port_type_operation, "name");
  if (!io) fail(fmt::format("The operation \"{}\" has no {} message", operation, direction));
  const Node message = required_child_named(definitions, "message", local_part(attribute(*io, "message")), "message");
  const auto parts = children(message, kWsdl, "part");
  // Requires exactly one part, and that part must carry an element attribute. Several parts, or a
  // part described by a type attribute, are refused.
  if (parts.size() != 1 || attribute(parts[0], "element").empty())
    fail(fmt::format("The {} message of \"{}\" is not one document/literal part", direction, operation));
  return local_part(attribute(parts[0], "element"));
}

// A missing input, output or soap:body is let through; only an explicit use="encoded" is refused.
void require_literal(const Node& binding_operation, std::string_view direction) {
  const auto io = first_child(binding_operation, kWsdl, direction);
  const auto body = io ? first_child(*io, kSoap11Binding, "body") : std::nullopt;
  if (body && attribute(*body, "use") == "encoded")
    fail(fmt::format("The operation \"{}\" uses encoded messages, which are not supported",
                     attribute(binding_operation, "name")));
}

}  // namespace

// Linear search by exact name; if two operations share a name, the first one wins.
const OperationDescription* ServiceDescription::find(std::string_view operation) const {
  for (const auto& description : operations)
    if (description.name == operation) return &description;
  return nullptr;
}

ServiceDescription read_service_description(const xml::Document& wsdl, std::string_view service_name,
                                            std::string_view port_name, std::string_view fallback_namespace) {
  const auto definitions = wsdl.document_element();
  // document_element can be empty for a document with no root, so it is checked before is() is
  // called.
  if (!definitions || !is(*definitions, kWsdl, "definitions")) fail("The document is not a WSDL document");

  const Node service = required_child_named(*definitions, "service", service_name, "service");
  const auto port = child_named(service, kWsdl, "port", port_name);
  if (!port) fail(fmt::format("The service \"{}\" has no port \"{}\"", service_name, port_name));
  // The soap:address must be in the SOAP 1.1 binding namespace; its location becomes the address
  // that every call posts to.
  const auto address = first_child(*port, kSoap11Binding, "address");
  if (!address) fail(fmt::format("The port \"{}\" is not a SOAP 1.1 port", port_name));

  const Node binding = required_child_named(*definitions, "binding", local_part(attribute(*port, "binding")), "binding");
  const auto soap_binding = first_child(binding, kSoap11Binding, "binding");
  if (!soap_binding) fail(fmt::format("The binding of the port \"{}\" is not a SOAP 1.1 binding", port_name));
  // This is the binding-wide style, which an operation's own soap:operation style overrides. When
  // neither gives a style, the empty value is accepted as document.
  const std::string default_style = attribute(*soap_binding, "style");
  const Node port_type = required_child_named(*definitions, "portType", local_part(attribute(binding, "type")), "port type");
  // Built once before the loop, because every operation searches the same schemas.
  const Schemas schemas(*definitions);

  ServiceDescription description{attribute(*address, "location"), {}};
  if (description.address.empty()) fail(fmt::format("The port \"{}\" has no address", port_name));
  // Operations are taken from the binding, not the port type, so a port type operation that has no
  // binding operation is not described.
  for (const Node& operation : children(binding, kWsdl, "operation")) {
    OperationDescription op;
    op.name = attribute(operation, "name");
    std::string style = default_style;
    if (const auto soap_operation = first_child(operation, kSoap11Binding, "operation")) {
      op.soap_action = attribute(*soap_operation, "soapAction");
      if (const std::string own = attribute(*soap_operation, "style"); !own.empty()) style = own;
    }
    if (!style.empty() && style != "document")
      fail(fmt::format("The operation \"{}\" is {}-style; only document style is supported", op.name, style));
    require_literal(operation, "input");
    require_literal(operation, "output");

    const Node abstract = required_child_named(port_type, "operation", op.name, "operation");
    // Each wrapper is resolved from the operation through its message to a schema element; a
    // missing link at any step throws.
    const auto request = schemas.element(message_element(*definitions, abstract, "input"));
    const auto response = schemas.element(message_element(*definitions, abstract, "output"));
    op.request_element = checked_name(attribute(request.element, "name"), "an element");
    op.response_element = checked_name(attribute(response.element, "name"), "an element");
    op.parameters = schemas.sequence_of(request);
    const auto results = schemas.sequence_of(response);
    // Only the first element of the response sequence becomes the result and any others are
    // ignored. An empty sequence leaves result_element as "".
    op.result_element = results.empty() ? "" : results.front().name;
    // The request schema's targetNamespace is used for the wrapper and for qualified parameters;
    // fallback_namespace only fills in when it is absent or empty.
    op.namespace_uri = attribute(request.schema, "targetNamespace");
    if (op.namespace_uri.empty()) op.namespace_uri = fallback_namespace;
    description.operations.push_back(std::move(op));
  }
  return description;
}

}  // namespace dovetrace::directory_client
