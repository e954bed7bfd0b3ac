/*
 * contact_service gives one handler per worker, and each handler owns its ContactServer built from
 * the shared factory and row limit. A request is routed by path first and then by method, and the
 * exception type of a failed query picks the status code.
 */
#include "server/http_service.h"

#include <memory>

#include "server/errors.h"
#include "server/query_document.h"

namespace dovetrace::server {

namespace {

http::Response text(unsigned status, std::string message) {
  return {status, "text/plain; charset=utf-8", std::move(message) + "\n"};
}

}  // namespace

http::HandlerFactory contact_service(DatabaseFactory open_database, std::optional<std::size_t> row_limit) {
  return [open_database = std::move(open_database), row_limit]() -> http::Handler {
    // The handler captures the server, so the worker's connection lives as long as its handler.
    auto server = std::make_shared<ContactServer>(open_database);
    server->set_row_limit(row_limit);
    return [server](const http::Request& request) {
      QueryKind kind;
      // The path is checked before the method, so a GET to an unknown path gets 404 and not 405.
      if (request.path == "/contacts")
        kind = QueryKind::Contacts;
      else if (request.path == "/companies")
        kind = QueryKind::Companies;
      else
        return text(404, "Not found: POST the criteria to /contacts or /companies.");
      if (request.method != "POST") return text(405, "Method not allowed: POST the criteria document.");
      // BadCriteria and TooManyRows derive from AutomationError, so they must be caught first;
      // otherwise they would answer 500. Exceptions of any other type escape the handler.
      try {
        return http::Response{200, "text/xml; charset=utf-8", answer_criteria_document(*server, kind, request.body)};
      } catch (const BadCriteria& e) {
        return text(400, e.description());
      } catch (const TooManyRows& e) {
        return text(422, e.description());
      } catch (const automation::AutomationError& e) {
        return text(500, e.description());
      }
    };
  };
}

}  // namespace dovetrace::server
