// The body of a request to `kestrune serve`: the first byte picks contacts (even) or companies
// (odd), the rest is the criteria document. It is answered against a small SQLite table, and
// whatever it holds, the answer is either a clear refusal or a well-formed answer document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/automation/error.h"
#include "platform/xml/xml.h"
#include "server/connection.h"
#include "server/contact_server.h"
#include "server/csv_import.h"
#include "server/errors.h"
#include "server/query_document.h"
#include "server/tables.h"

namespace {

using namespace dovetrace::server;

constexpr const char* kContacts =
    "ContactID,FullName,FirstName,LastName,City,Phone,MapPath\n"
    "1,Ann Smith,Ann,Smith,Seattle,206-555-1234,\n"
    "2,\"Bob \"\"B\"\" Smith\",Bob,Smith,Tacoma,,maps/2.gif\n"
    "3,\"<Ampers & And>\",,\" \",\"two\r\nlines\",,\n";
constexpr const char* kCompanies =
    "CompanyID,Company,City,Phone\n"
    "17,Acme,Seattle,206-555-1234\n"
    "18,\"Acme & Sons\",Seattle,\n";

std::filesystem::path make_database() {
  char folder[] = "/tmp/kestrune-fuzz-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  const std::filesystem::path file = std::filesystem::path(folder) / "fuzz.sqlite";
  auto database = database_factory(file)();
  database->create_tables();
  std::istringstream contacts(kContacts), companies(kCompanies);
  import_csv(*database, contacts_table(), contacts);
  import_csv(*database, companies_table(), companies);
  return file;
}

ContactServer& server() {
  static const auto instance = [] {
    auto made = std::make_shared<ContactServer>(database_factory(make_database()));
    made->set_row_limit(100);
    return made;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const QueryKind kind = data[0] % 2 == 0 ? QueryKind::Contacts : QueryKind::Companies;
  const std::string_view criteria(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string answer;
  try {
    answer = answer_criteria_document(server(), kind, criteria);
  } catch (const BadCriteria&) {
    return 0;  // not XML, or too few nodes: refused before any query
  }
  // Anything else (a database failure, an answer that is no XML) is a fault and ends the run.
  const auto document = dovetrace::xml::Document::load_text(answer);
  const auto element = document.document_element();
  if (!element) std::abort();
  const std::string root = element->name();
  const bool contacts = root == "Contact" || root == "Contacts";
  const bool companies = root == "Company" || root == "Companies";
  if (kind == QueryKind::Contacts ? !contacts : !companies) std::abort();
  return 0;
}
