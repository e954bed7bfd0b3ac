/*
 * Answers contact and company queries. GetRolvane and GetCompanyInfo wrap the *_document methods,
 * and both of those go through answer(). answer() reads the criteria from the input nodes, selects
 * the matching rows into a records collection under the optional row limit, and builds the result
 * document. database() opens the connection on the first query and keeps it in database_. invoke
 * lets automation callers reach the two methods, with node lists wrapped in NodeListObject, and
 * register_server_classes makes the class creatable by its ProgId.
 */
#include "server/contact_server.h"

#include <fmt/format.h>

#include "platform/automation/class_registry.h"
#include "records/collections.h"
#include "server/connection.h"
#include "server/criteria.h"
#include "server/errors.h"
#include "server/node_list_object.h"
#include "server/result_document.h"

namespace dovetrace::server {

namespace {

// Needs a document with a root element and returns only its element children.
xml::NodeList root_children(const xml::Document& document) { return document.document_element()->child_elements(); }

const xml::NodeList& node_list_argument(std::span<automation::Variant> args, std::string_view member) {
  automation::expect_args(args, 1, member);
  // Any argument that is not a NodeListObject yields nothing here and is reported as a type
  // mismatch that names the member.
  auto list = args[0].as<NodeListObject>();
  if (!list)
    throw automation::AutomationError(automation::errors::kTypeMismatch, kErrorSource,
                                      std::string(member) + " takes an XML node list");
  return list->nodes();
}

}  // namespace

ContactServer::ContactServer() : ContactServer(database_from_settings()) {}

ContactServer::ContactServer(DatabaseFactory open_database) : open_database_(std::move(open_database)) {}

Database& ContactServer::database() {
  // If the factory throws, database_ stays empty, so the next query tries to open it again.
  if (!database_) database_ = open_database_();
  return *database_;
}

template <class Collection>
xml::Document ContactServer::answer(const Table& table, const xml::NodeList& input) {
  // The criteria are read before the database is touched: bad input never costs a connection.
  const auto criteria = read_criteria(table, input);
  Collection rows;
  // One row past the bound is enough to know that it is passed.
  const auto limit = row_limit_ ? std::optional<std::size_t>(*row_limit_ + 1) : std::nullopt;
  // Each row arrives in the table's column order and goes through add_row into the collection.
  database().select(table, criteria, limit, [&](std::span<const std::string_view> row) { add_row(rows, row); });
  // With a limit of 100, select gives at most 101 rows. A count of 101 is greater than 100 and
  // throws, while exactly 100 rows are answered.
  if (row_limit_ && static_cast<std::size_t>(rows.Count()) > *row_limit_)
    throw TooManyRows(fmt::format("the criteria match more than {} {}; narrow them", *row_limit_, table.name));
  return result_document(rows);
}

xml::Document ContactServer::contacts_document(const xml::NodeList& input) {
  return answer<records::Contacts>(contacts_table(), input);
}

xml::Document ContactServer::companies_document(const xml::NodeList& input) {
  return answer<records::Companies>(companies_table(), input);
}

xml::NodeList ContactServer::GetRolvane(const xml::NodeList& InputContact) {
  return root_children(contacts_document(InputContact));
}

xml::NodeList ContactServer::GetCompanyInfo(const xml::NodeList& InputCompany) {
  return root_children(companies_document(InputCompany));
}

automation::Variant ContactServer::invoke(std::string_view member, automation::CallKind kind,
                                          std::span<automation::Variant> args) {
  // The table is a function-local static: it is built once, on the first call, and then shared by
  // every instance.
  static const auto table = [] {
    automation::DispatchTable<ContactServer> t;
    t.method("GetRolvane", [](ContactServer& self, std::span<automation::Variant> a) {
      return automation::Variant(std::make_shared<NodeListObject>(self.GetRolvane(node_list_argument(a, "GetRolvane"))));
    });
    t.method("GetCompanyInfo", [](ContactServer& self, std::span<automation::Variant> a) {
      return automation::Variant(
          std::make_shared<NodeListObject>(self.GetCompanyInfo(node_list_argument(a, "GetCompanyInfo"))));
    });
    return t;
  }();
  return table.invoke(*this, member, kind, args);
}

void register_server_classes() {
  // Objects created through the registry use the default constructor, so each one reads the
  // settings on its first query.
  automation::ClassRegistry::instance().add(
      {std::string(ContactServer::kProgId), "", [] { return std::make_shared<ContactServer>(); }});
}

}  // namespace dovetrace::server
