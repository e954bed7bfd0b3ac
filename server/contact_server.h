#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/automation/object.h"
#include "platform/xml/xml.h"
#include "server/database.h"

namespace dovetrace::server {

// Answers contact and company queries from the database: criteria as XML nodes in, matching rows as
// XML nodes out (see criteria.h and result_document.h for the two shapes). A failure of the
// database is raised as DatabaseFailure, never passed off as an empty answer: an empty answer
// means that nothing matched. One object serves one thread at a time.
class ContactServer : public automation::Object {
 public:
  static constexpr std::string_view kProgId = "Kestrune.ContactServer";

  // The database that the settings name, opened on the first query.
  ContactServer();
  // The database that `open_database` gives, opened on the first query and kept; a failed open
  // is tried again on the next query.
  explicit ContactServer(DatabaseFactory open_database);

  // The children of the answer's root element: the matching contacts' field elements (one row)
  // or Contact elements (several rows), or nothing.
  [[nodiscard]] xml::NodeList GetRolvane(const xml::NodeList& InputContact);
  [[nodiscard]] xml::NodeList GetCompanyInfo(const xml::NodeList& InputCompany);

  // The whole answer document, for callers that pass it on as text.
  [[nodiscard]] xml::Document contacts_document(const xml::NodeList& input);
  [[nodiscard]] xml::Document companies_document(const xml::NodeList& input);

  // An answer of more rows than this fails with TooManyRows instead, before it takes any memory.
  // No bound by default: a query without criteria gives every row.
  void set_row_limit(std::optional<std::size_t> limit) { row_limit_ = limit; }

  // Members GetRolvane and GetCompanyInfo, each taking and giving a NodeListObject.
  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  Database& database();

  template <class Collection>
  xml::Document answer(const Table& table, const xml::NodeList& input);

  DatabaseFactory open_database_;
  std::unique_ptr<Database> database_;
  std::optional<std::size_t> row_limit_;
};

// Makes "Kestrune.ContactServer" creatable through the class registry; calling it again is harmless.
void register_server_classes();

}  // namespace dovetrace::server
