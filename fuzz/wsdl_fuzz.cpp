// A service description as the directory client reads it when it is created, then a request for
// each operation it found: whatever the description says, the request is well-formed XML whose
// wrapper and parameters are the described ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/error.h"
#include "platform/xml/xml.h"
#include "service/directory_client/service_description.h"
#include "service/directory_client/soap_client.h"

using dovetrace::automation::AutomationError;
namespace directory_client = dovetrace::directory_client;
namespace xml = dovetrace::xml;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  directory_client::ServiceDescription description;
  try {
    description = directory_client::read_service_description(xml::Document::load_text(text), "DirectoryAssistance2",
                                                              "DirectoryAssistance2Soap", "urn:fallback");
  } catch (const AutomationError&) {
    return 0;  // not XML, or not a description the client can use: creation fails with that error
  }
  for (const auto& operation : description.operations) {
    const std::vector<directory_client::SoapArgument> arguments(operation.parameters.size(),
                                                                std::string("a & <b> \"c\""));
    std::string request;
    try {
      request = directory_client::request_envelope(operation, arguments);
    } catch (const AutomationError&) {
      continue;  // a namespace that is not UTF-8 text cannot be written: the call fails
    }
    try {
      const auto document = xml::Document::load_text(request);
      const auto body = document.document_element()->child_elements().item(0);
      const auto wrapper = body ? body->child_elements().item(0) : std::nullopt;
      if (!wrapper || wrapper->local_name() != operation.request_element) std::abort();
      if (wrapper->child_elements().length() != operation.parameters.size()) std::abort();
    } catch (const AutomationError&) {
      std::abort();  // the client wrote a request that is not XML
    }
  }
  return 0;
}
