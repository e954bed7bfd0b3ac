#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "apps/kestrune/commands.h"
#include "server/connection.h"
#include "server/contact_server.h"
#include "server/csv_import.h"
#include "server/errors.h"
#include "server/query_document.h"

namespace dovetrace::kestrune {

server::DatabaseLocation database_location(const Options& options) {
  return options.db ? server::location_from_argument(*options.db) : server::location_from_settings();
}

namespace {

int fail(int code, const std::string& message) {
  std::cerr << "kestrune: " << message << '\n';
  return code;
}

}  // namespace

int query(const Options& options, const std::string& kind, const std::string& file) {
  std::string criteria;
  if (file == "-") {
    criteria.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(kExitFailure, "cannot read " + file);
    criteria.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  try {
    server::ContactServer contact_server(server::database_factory(database_location(options)));
    const auto query_kind = kind == "contacts" ? server::QueryKind::Contacts : server::QueryKind::Companies;
    std::cout << server::answer_criteria_document(contact_server, query_kind, criteria) << '\n';
    return kExitOk;
  } catch (const server::BadCriteria& e) {
    return fail(kExitBadInput, e.description());
  } catch (const server::DatabaseFailure& e) {
    return fail(kExitDatabase, e.description());
  } catch (const std::exception& e) {
    return fail(kExitFailure, e.what());
  }
}

int load(const Options& options, const std::string& kind, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(kExitFailure, "cannot read " + file);
  const auto& table = kind == "contacts" ? server::contacts_table() : server::companies_table();
  try {
    const auto location = database_location(options);
    auto database = server::database_factory(location)();
    database->create_tables();
    const auto rows = server::import_csv(*database, table, in, [](std::size_t read) {
      std::cerr << "kestrune: " << read << " rows read\n";
    });
    std::cerr << "kestrune: imported " << rows << ' ' << kind << " into " << server::describe(location) << '\n';
    return kExitOk;
  } catch (const server::CsvError& e) {
    return fail(kExitBadInput, file + ": " + e.what() + " (nothing was imported)");
  } catch (const server::DatabaseFailure& e) {
    return fail(kExitDatabase, e.description() + " (nothing was imported)");
  } catch (const std::exception& e) {
    return fail(kExitFailure, e.what());
  }
}

}  // namespace dovetrace::kestrune
