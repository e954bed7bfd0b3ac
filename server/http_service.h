#pragma once

#include <cstddef>
#include <optional>

#include "platform/http_server/http_server.h"
#include "server/database.h"

namespace dovetrace::server {

// The contact server over HTTP: POST /contacts and POST /companies with a criteria document
// (query_document.h) as the body, answered 200 with the answer document. Bad criteria: 400;
// a database failure: 500 with its message (never a password); another path: 404; another
// method: 405; criteria that match more than `row_limit` rows: 422. Each worker gets a
// ContactServer of its own, with its own connection.
[[nodiscard]] http::HandlerFactory contact_service(DatabaseFactory open_database,
                                                   std::optional<std::size_t> row_limit);

}  // namespace dovetrace::server
