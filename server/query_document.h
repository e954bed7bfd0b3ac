#pragma once

#include <string>
#include <string_view>

#include "server/contact_server.h"

namespace dovetrace::server {

enum class QueryKind { Contacts, Companies };

// Answers a criteria document, as the command line and the HTTP service take it: a root element
// (of any name) whose child elements are the input nodes, in order. Gives the answer document's
// root element as text, without declaration. Text that is not XML, or too few nodes, throws
// BadCriteria; the database's failures throw DatabaseFailure.
[[nodiscard]] std::string answer_criteria_document(ContactServer& server, QueryKind kind, std::string_view criteria);

}  // namespace dovetrace::server
