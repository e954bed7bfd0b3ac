/*
 * A contract that each directory source's test runs against its own store. The caller loads
 * contract_listings() into the source, and check_contract() sends every case of contract_cases()
 * through a DirectoryService, as SOAP requests built by request(). It unwraps each reply with
 * result_of(), reads the names with names_of(), and compares status, names and SOURCE with the
 * case. The cases lean on particular listings, so a change to one list usually needs a matching
 * change in the other.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "directory/directory_service.h"
#include "directory/listing.h"
#include "directory/sources.h"
#include "directory/wsdl_document.h"
#include "platform/xml/xml.h"
#include "service/directory_client/soap_envelope.h"

// What every source must answer alike: a few listings that each source's test puts in its own
// store (vCard files, LDAP entries, kestrune rows), and the five operations asked of them through
// the SOAP service, as clients ask.
namespace dovetrace::directory::testing {

using Arguments = std::map<std::string, std::string>;

// A request as a client sends it, every parameter qualified.
inline std::string request(std::string_view operation, const Arguments& arguments) {
  // The values follow the order of the operation's declared parameters, not the order of
  // `arguments`, and a key the operation does not declare is never sent. The operation must be one
  // find_operation knows, since its result is dereferenced.
  std::vector<directory_client::EnvelopeValue> values;
  for (const auto parameter : find_operation(operation)->parameters) {
    const auto given = arguments.find(std::string(parameter));
    // A parameter the case leaves out is still sent: as "0" when it is an integer parameter,
    // otherwise empty, as a client filling every field would send it.
    values.push_back({std::string(parameter), given != arguments.end() ? given->second
                                              : is_integer_parameter(parameter) ? "0" : ""});
  }
  return directory_client::wrapped_envelope(operation, kServiceNamespace, values);
}

// The result document of a reply.
inline xml::Document result_of(const Reply& reply) {
  // The reply body is the SOAP envelope; the result document travels inside it as text.
  const auto envelope = xml::Document::load_text(reply.body);
  return xml::Document::load_text(envelope.select_single_node("*/*/*/*")->text());
}

// Names come in document order; check_contract sorts them where order is not part of the
// expectation.
inline std::vector<std::string> names_of(const xml::Document& answer) {
  std::vector<std::string> names;
  for (const auto& listing : answer.select_nodes("//LISTINGS/LISTING")) {
    const auto bus = listing.select_single_node("NAME/BUS");
    // A business is named by NAME/BUS, a person by FIRST and LAST joined with one space, e.g.
    // "Star *)(uid=*". This is the same form the cases' expected names use.
    names.push_back(bus ? bus->text()
                        : listing.select_single_node("NAME/FIRST")->text() + " " +
                              listing.select_single_node("NAME/LAST")->text());
  }
  return names;
}

inline Listing person(std::string first, std::string last, std::string number, std::string street, std::string city,
                      std::string state, std::string zip, std::string phone) {
  // `business` stays at its default here, which is what distinguishes a person from a business
  // built by business() below.
  Listing l;
  l.first = std::move(first);
  l.last = std::move(last);
  l.number = std::move(number);
  l.street = std::move(street);
  l.city = std::move(city);
  l.state = std::move(state);
  l.zip = std::move(zip);
  l.phone = std::move(phone);
  return l;
}

inline Listing business(std::string name, std::string number, std::string street, std::string city,
                        std::string state, std::string zip, std::string phone) {
  // A business reuses person() with empty first and last names and then sets only the business
  // name.
  Listing l = person("", "", std::move(number), std::move(street), std::move(city), std::move(state), std::move(zip),
                     std::move(phone));
  l.business = std::move(name);
  return l;
}

// The listings of the contract, phones written the many ways people write them, and `filler`
// more people in Spokane so that a source must narrow its search on its own side.
inline std::vector<Listing> contract_listings(int filler = 300) {
  // Two listings are both "Laura Whitfield", in Seattle and Portland, so a name search must return
  // both. The one whose last name reads like an LDAP filter fragment must be matched as plain
  // text.
  std::vector<Listing> listings{
      person("Laura", "Whitfield", "1420", "Harbor View Rd", "Seattle", "WA", "98101", "(206) 555-0142"),
      person("Helen", "Ostrowski", "1410", "Harbor View Rd", "Seattle", "WA", "98101", "206-555-0175"),
      person("Tomas", "Reyes", "1432", "Harbor View Rd", "Seattle", "WA", "98101", "+1 206 555 0188"),
      person("Gordon", "Pryce", "1500", "Harbor View Rd", "Seattle", "WA", "98102", "206.555.0190"),
      person("Laurence", "Whitfield", "22", "Main St", "Spokane", "WA", "99201", "(509) 555-0111"),
      person("Laura", "Whitfield", "9", "Main St", "Portland", "OR", "97204", "(503) 555-0123"),
      person("Sophie", "Marsh", "10", "Downing Row", "London", "", "SW1A 2AA", "+44 20 7946 0958"),
      person("Star", "*)(uid=*", "5", "Capitol Way", "Olympia", "WA", "98501", "(360) 555-0100"),
      person("Dieter", "Vogel", "7", "Unter den Linden", "Berlin", "", "10117", "+49 30 1234567"),
      person("Claire", "Tremblay", "80", "Wellington St", "Ottawa", "ON", "K1A 0B1", "(930) 123-4567"),
      business("Northgate Supply Co.", "300", "Commerce Way", "Tacoma", "WA", "98402", "(253) 555-0187"),
      business("Alder (Street) Bakery-Cafe", "12", "Alder St", "Tacoma", "WA", "98402", "253 555 0100"),
  };
  // With the default 300, this adds Pat Filler0 to Filler299 at houses 100 to 399 Division St,
  // with phones 509-556-1000 to 509-556-1299. No case expects any of them, so a source that
  // returns them has failed to filter.
  for (int i = 0; i < filler; ++i)
    listings.push_back(person("Pat", "Filler" + std::to_string(i), std::to_string(100 + i), "Division St", "Spokane",
                              "WA", "99202", "509-556-" + std::to_string(1000 + i)));
  return listings;
}

// `name` labels failures and is what `skipped` matches; `status` is the expected
// RESULTS/INFO/STATUS text.
struct ContractCase {
  const char* name;
  const char* operation;
  Arguments arguments;
  const char* status;
  std::vector<std::string> names;  // sorted, except for neighbours, which come nearest first
};

inline const std::vector<ContractCase>& contract_cases() {
  // Worked checks against contract_listings: "2065550142" must match "(206) 555-0142" despite its
  // punctuation, and "555-0188" must match "+1 206 555 0188" by its last seven digits. "Main St"
  // is in both Spokane and Portland, hence MULTIPLE CITIES. The neighbours of 1420 Harbor View Rd
  // leave 1420 out and come in order of house-number distance: 1410 (10 away), 1432 (12), 1500
  // (80).
  static const std::vector<ContractCase> cases{
      {"first name begins, last name equals", "SearchByName",
       {{"str_FirstName", "lau"}, {"str_FirstNameMatch", "B"}, {"str_LastName", "WHITFIELD"}, {"str_LastNameMatch", "EQ"}},
       "OK", {"Laura Whitfield", "Laura Whitfield", "Laurence Whitfield"}},
      {"name in a city", "SearchByName",
       {{"str_FirstNameMatch", "B"}, {"str_LastName", "Whitfield"}, {"str_LastNameMatch", "EQ"},
        {"str_CityOrZip", "Seattle"}, {"str_State", "WA"}},
       "OK", {"Laura Whitfield"}},
      {"name at a postal code", "SearchByName",
       {{"str_FirstNameMatch", "B"}, {"str_LastName", "Whitfield"}, {"str_LastNameMatch", "EQ"}, {"str_CityOrZip", "97204"}},
       "OK", {"Laura Whitfield"}},
      {"no listings", "SearchByName",
       {{"str_FirstNameMatch", "B"}, {"str_LastName", "Nobody"}, {"str_LastNameMatch", "EQ"}}, "NONE FOUND", {}},
      {"unknown city", "SearchByName",
       {{"str_FirstNameMatch", "B"}, {"str_LastName", "Whitfield"}, {"str_LastNameMatch", "EQ"},
        {"str_CityOrZip", "Atlantis"}},
       "NO CITY FOUND", {}},
      {"a value meant to widen a filter is found literally", "SearchByName",
       {{"str_FirstNameMatch", "B"}, {"str_LastName", "*)(uid=*"}, {"str_LastNameMatch", "EQ"}}, "OK", {"Star *)(uid=*"}},
      {"business name as the tag reader sends it", "SearchByBusiness",
       {{"str_BusinessName", "NorthgateSupplyCo."}, {"str_State", "WA"}}, "OK", {"Northgate Supply Co."}},
      {"business by a part of its name", "SearchByBusiness", {{"str_BusinessName", "Bakery"}}, "OK",
       {"Alder (Street) Bakery-Cafe"}},
      {"ten digits", "SearchByPhone", {{"str_PhoneNumber", "2065550142"}}, "OK", {"Laura Whitfield"}},
      {"seven digits", "SearchByPhone", {{"str_PhoneNumber", "555-0188"}}, "OK", {"Tomas Reyes"}},
      {"E.164 digits of a foreign number", "SearchByPhone", {{"str_PhoneNumber", "442079460958"}}, "OK",
       {"Sophie Marsh"}},
      {"eleven digits of a foreign number are not North American", "SearchByPhone",
       {{"str_PhoneNumber", "+49 30 1234567"}}, "OK", {"Dieter Vogel"}},
      {"too few digits", "SearchByPhone", {{"str_PhoneNumber", "12"}}, "BAD INPUT", {}},
      {"address", "SearchByAddress",
       {{"str_HouseNumber", "1420"}, {"str_Street", "Harbor View"}, {"str_CityOrZip", "Seattle"}}, "OK",
       {"Laura Whitfield"}},
      {"street in several cities", "SearchByAddress", {{"str_Street", "Main St"}}, "MULTIPLE CITIES", {}},
      {"nearest neighbours first, not the house itself", "SearchByNeighborhood",
       {{"str_NumberOfRecords", "3"}, {"str_HouseNumber", "1420"}, {"str_Street", "Harbor View Rd"},
        {"str_CityOrZip", "Seattle"}, {"str_State", "WA"}},
       "OK", {"Helen Ostrowski", "Tomas Reyes", "Gordon Pryce"}},
  };
  return cases;
}

// Asks the contract's searches of `sources` (holding the contract's listings) and checks each
// answer, and that every listing names where it came from.
// `skipped`: cases the source cannot answer, by name (each source's header says why).
inline void check_contract(const Sources& sources, const std::string& source_name,
                           const std::vector<std::string>& skipped = {}) {
  // The service gets default options, so the cases also exercise its default limits.
  const DirectoryService service(sources, {});
  for (const auto& c : contract_cases()) {
    // Skipping is by exact case name.
    if (std::find(skipped.begin(), skipped.end(), c.name) != skipped.end()) continue;
    const Reply reply = service.answer(request(c.operation, c.arguments));
    // ASSERT returns from check_contract, so a non-200 reply ends the whole run and later cases
    // are not asked.
    ASSERT_EQ(reply.status, 200u) << c.name << ": " << reply.body;
    const auto answer = result_of(reply);
    EXPECT_EQ(answer.select_single_node("RESULTS/INFO/STATUS")->text(), c.status) << c.name;
    auto names = names_of(answer);
    // Only neighbourhood answers keep their order, because nearest-first is part of what that case
    // expects.
    if (std::string_view(c.operation) != "SearchByNeighborhood") std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.name;
    // With the one source under test, every SOURCE must equal its label exactly.
    for (const auto& source : answer.select_nodes("//LISTINGS/LISTING/SOURCE"))
      EXPECT_EQ(source.text(), source_name) << c.name;
  }
}

}  // namespace dovetrace::directory::testing
