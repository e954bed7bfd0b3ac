#include "server/query_document.h"

#include "server/errors.h"

namespace dovetrace::server {

std::string answer_criteria_document(ContactServer& server, QueryKind kind, std::string_view criteria) {
  std::optional<xml::Document> document;
  try {
    document = xml::Document::load_text(criteria);
  } catch (const automation::AutomationError& e) {
    throw BadCriteria("the criteria are not an XML document: " + e.description());
  }
  auto root = document->document_element();
  if (!root) throw BadCriteria("the criteria document has no root element");
  const auto input = root->child_elements();
  const auto answer = kind == QueryKind::Contacts ? server.contacts_document(input) : server.companies_document(input);
  return answer.document_element()->xml();
}

}  // namespace dovetrace::server
