/*
 * Checks how ReadListings turns an answer document's LISTING elements into Contact and Company
 * records appended to two collections. Each test builds an answer with the answers.h helpers,
 * loads it with xml::Document::load_text, reads it through `read`, then compares records field by
 * field. Record IDs "k<n>" run across both collections in document order. ListingIndex numbers the
 * top-level listings that produced records, and every company from one business tree shares it.
 * Collections are indexed from 1 through Item.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/results/listings.h"
#include "service/results/status.h"
#include "service/results/tests/answers.h"

namespace dovetrace::results {
namespace {

using namespace testing;
using records::Companies;
using records::Contacts;

// Both collections one ReadListings call fills.
struct Read {
  Contacts contacts;
  Companies companies;
};

// Calls ReadListings without its per-person hook.
Read read(const std::string& text) {
  Read r;
  ReadListings(xml::Document::load_text(text), r.contacts, r.companies);
  return r;
}

// Company names in collection order, so a tree's leaf paths compare as one vector.
std::vector<std::string> company_names(const Companies& companies) {
  std::vector<std::string> names;
  for (const auto& company : companies) names.push_back(company->Company);
  return names;
}

// The zip " 98101 " is trimmed, ten phone digits become "(206) 555-1234", FullName is first and
// last joined by a space, and Street is NUM and STREET joined by a space.
TEST(ReadListings, PersonListingFillsEveryFieldOfAContact) {
  const Read r = read(answer("OK", person("Ann", "Lee", "WA", " 98101 ", "2065551234")));
  ASSERT_EQ(r.contacts.Count(), 1);
  records::Contact expected;
  expected.ContactID = "k0";
  expected.FullName = "Ann Lee";
  expected.FirstName = "Ann";
  expected.LastName = "Lee";
  expected.Street = "12 Main St";
  expected.City = "Seattle";
  expected.State = "WA";
  expected.Country = "United States";
  expected.PostalCode = "98101";
  expected.Phone = "(206) 555-1234";
  expected.SearchID = "S-77";
  expected.ListingIndex = "0";
  EXPECT_EQ(*r.contacts.Item(1), expected);
  EXPECT_EQ(r.companies.Count(), 0);
}

// Acme has sub-listings, so it gives no record of its own; each leaf gives one, named by its path
// joined with "\r\n". The two people take k0 and k1 and the companies k2 and k3. Both companies
// carry ListingIndex "2" because the tree is the third top-level listing.
TEST(ReadListings, IdsRunAcrossBothCollectionsAndABusinessSharesItsListingIndex) {
  const Read r = read(answer("OK", person("Ann", "Lee") + person("Bo", "Ray") +
                                       business("Acme", business("Sales") + business("Service"))));
  ASSERT_EQ(r.contacts.Count(), 2);
  EXPECT_EQ(r.contacts.Item(1)->ContactID, "k0");
  EXPECT_EQ(r.contacts.Item(1)->ListingIndex, "0");
  EXPECT_EQ(r.contacts.Item(2)->ContactID, "k1");
  EXPECT_EQ(r.contacts.Item(2)->ListingIndex, "1");
  ASSERT_EQ(r.companies.Count(), 2);
  EXPECT_EQ(r.companies.Item(1)->CompanyID, "k2");
  EXPECT_EQ(r.companies.Item(2)->CompanyID, "k3");
  for (const auto& company : r.companies) {
    EXPECT_EQ(company->ListingIndex, "2");
    EXPECT_EQ(company->SearchID, "S-77");
  }
  EXPECT_EQ(company_names(r.companies), (std::vector<std::string>{"Acme\r\nSales", "Acme\r\nService"}));
}

// Every field except the name comes from the leaf Depot (Regina, SK), not from Acme's Toronto
// address. SK gives Canada, and the six-character zip "S4P3Y2" is split into "S4P 3Y2".
TEST(ReadListings, BusinessRecordTakesItsAddressFromTheLeaf) {
  const std::string leaf =
      "<LISTING><NAME><BUS>Depot</BUS></NAME>" + address("9", "Elm Rd", "Regina", "SK", "S4P3Y2") +
      "<PHONE>3065550101</PHONE></LISTING>";
  const Read r = read(answer("OK", business("Acme", leaf)));
  ASSERT_EQ(r.companies.Count(), 1);
  records::Company expected;
  expected.CompanyID = "k0";
  expected.Company = "Acme\r\nDepot";
  expected.Street = "9 Elm Rd";
  expected.City = "Regina";
  expected.State = "SK";
  expected.Country = "Canada";
  expected.PostalCode = "S4P 3Y2";
  expected.Phone = "(306) 555-0101";
  expected.SearchID = "S-77";
  expected.ListingIndex = "0";
  EXPECT_EQ(*r.companies.Item(1), expected);
}

// Traced: L1→L2→L3→L4→L5 gives a record and L6 is ignored, L1→L2→Side gives one and L1→Last gives
// one, so k0 to k2 are companies. The person is k3 with ListingIndex "1", because the whole tree
// counts as listing 0.
TEST(ReadListings, BusinessTreeIsReadDepthFirstDownToLevelFive) {
  // Level 6 below "L5" is never read: L5 counts as a leaf. "Side" is a leaf at level 3.
  const std::string tree = business(
      "L1", business("L2", business("L3", business("L4", business("L5", business("L6")))) + business("Side")) +
                business("Last"));
  const Read r = read(answer("OK", tree + person("Ann", "Lee")));
  EXPECT_EQ(company_names(r.companies), (std::vector<std::string>{"L1\r\nL2\r\nL3\r\nL4\r\nL5", "L1\r\nL2\r\nSide",
                                                                  "L1\r\nLast"}));
  ASSERT_EQ(r.contacts.Count(), 1);
  EXPECT_EQ(r.contacts.Item(1)->ContactID, "k3");
  EXPECT_EQ(r.contacts.Item(1)->ListingIndex, "1");
}

// State decides Country by exact code: SK, MB, NT, NL, ON and QC give Canada, while "NF", "sk" and
// no state give United States. A zip is trimmed, then split after three characters only when six
// remain; five or seven characters are kept as they are. A digits-only phone keeps its last seven
// digits as the number and everything before them as the area code, so "5551234" gives "()
// 555-1234" and "12065551234" gives "(1206) 555-1234". Any other phone is kept as written.
TEST(ReadListings, FieldRules) {
  struct Case {
    const char* name;
    const char* state;
    const char* zip;
    const char* phone;
    const char* country;
    const char* postal_code;
    const char* formatted_phone;
  };
  const Case cases[] = {
      {"zip trimmed", "WA", " 90210 ", "2065551234", "United States", "90210", "(206) 555-1234"},
      {"six characters split", "ON", "M5V3L9", "2065551234", "Canada", "M5V 3L9", "(206) 555-1234"},
      {"seven characters kept", "ON", "M5V 3L9", "2065551234", "Canada", "M5V 3L9", "(206) 555-1234"},
      {"six after trimming split", "QC", " H2X1Y4 ", "2065551234", "Canada", "H2X 1Y4", "(206) 555-1234"},
      {"Saskatchewan", "SK", "", "", "Canada", "", ""},
      {"Manitoba", "MB", "", "", "Canada", "", ""},
      {"Northwest Territories", "NT", "", "", "Canada", "", ""},
      {"Newfoundland as NL", "NL", "", "", "Canada", "", ""},
      {"Newfoundland as NF is not in the set", "NF", "", "", "United States", "", ""},
      {"codes compare exactly", "sk", "", "", "United States", "", ""},
      {"no state", "", "", "", "United States", "", ""},
      {"seven-digit phone", "WA", "98101", "5551234", "United States", "98101", "() 555-1234"},
      {"surplus digits widen the area code", "WA", "98101", "12065551234", "United States", "98101",
       "(1206) 555-1234"},
      {"phone that is not a number kept", "WA", "98101", "555-HOLO", "United States", "98101", "555-HOLO"},
  };
  for (const auto& c : cases) {
    const Read r = read(answer("OK", person("Ann", "Lee", c.state, c.zip, c.phone)));
    ASSERT_EQ(r.contacts.Count(), 1) << c.name;
    const auto& contact = *r.contacts.Item(1);
    EXPECT_EQ(contact.Country, c.country) << c.name;
    EXPECT_EQ(contact.PostalCode, c.postal_code) << c.name;
    EXPECT_EQ(contact.Phone, c.formatted_phone) << c.name;
  }
}

// None of these four listings takes an ID or a ListingIndex, so the person after them still reads
// k0 and "0".
TEST(ReadListings, ListingsThatAreNeitherKindAreSkippedWithoutCounting) {
  struct Case {
    const char* name;
    std::string listing;
  };
  const Case cases[] = {
      {"three name parts", "<LISTING><NAME><FIRST>A</FIRST><MIDDLE>B</MIDDLE><LAST>C</LAST></NAME></LISTING>"},
      {"empty name", "<LISTING><NAME/><PHONE>2065551234</PHONE></LISTING>"},
      {"name as bare text", "<LISTING><NAME>Ann Lee</NAME></LISTING>"},
      {"no name", "<LISTING><PHONE>2065551234</PHONE></LISTING>"},
  };
  for (const auto& c : cases) {
    const Read r = read(answer("OK", c.listing + person("Ann", "Lee")));
    ASSERT_EQ(r.contacts.Count(), 1) << c.name;
    EXPECT_EQ(r.contacts.Item(1)->ContactID, "k0") << c.name;
    EXPECT_EQ(r.contacts.Item(1)->ListingIndex, "0") << c.name;
    EXPECT_EQ(r.companies.Count(), 0) << c.name;
  }
}

// SURNAME is not LAST, so LastName stays empty, and FullName, needing both parts, stays empty too.
// With no SEARCH_ID, SearchID is "". With no STATE, Country falls back to United States.
TEST(ReadListings, MissingElementsLeaveTheirFieldsEmpty) {
  const Read r = read(
      "<RESULTS><INFO><STATUS>OK</STATUS></INFO><LISTINGS>"
      "<LISTING><NAME><FIRST>Ann</FIRST><SURNAME>Lee</SURNAME></NAME><ADDRESS><CITY>Kent</CITY></ADDRESS></LISTING>"
      "</LISTINGS></RESULTS>");
  ASSERT_EQ(r.contacts.Count(), 1);
  const auto& contact = *r.contacts.Item(1);
  EXPECT_EQ(contact.FirstName, "Ann");
  EXPECT_EQ(contact.LastName, "");
  EXPECT_EQ(contact.FullName, "");
  EXPECT_EQ(contact.Street, "");
  EXPECT_EQ(contact.City, "Kent");
  EXPECT_EQ(contact.PostalCode, "");
  EXPECT_EQ(contact.Phone, "");
  EXPECT_EQ(contact.Country, "United States");
  EXPECT_EQ(contact.SearchID, "");
}

// A field made of several elements is empty when one of them is missing, never half filled; an
// element that is there but empty still counts.
TEST(ReadListings, FieldsMadeOfSeveralElementsNeedThemAll) {
  struct Case {
    const char* name;
    std::string address;  // the ADDRESS element of a person listing
    const char* street;
  };
  // "empty NUM is there" gives " Main St": a present but empty NUM still joins with a space.
  // FullName is "Ann Lee" in every case, whatever the address holds.
  const Case streets[] = {
      {"no ADDRESS", "", ""},
      {"no NUM", "<ADDRESS><STREET>Main St</STREET><CITY>Kent</CITY></ADDRESS>", ""},
      {"no STREET", "<ADDRESS><NUM>12</NUM><CITY>Kent</CITY></ADDRESS>", ""},
      {"empty NUM is there", "<ADDRESS><NUM/><STREET>Main St</STREET></ADDRESS>", " Main St"},
      {"both", address("12", "Main St", "Kent", "WA", "98032"), "12 Main St"},
  };
  for (const auto& c : streets) {
    const Read r = read(answer("OK", "<LISTING><NAME><FIRST>Ann</FIRST><LAST>Lee</LAST></NAME>" + c.address + "</LISTING>"));
    ASSERT_EQ(r.contacts.Count(), 1) << c.name;
    EXPECT_EQ(r.contacts.Item(1)->Street, c.street) << c.name;
    EXPECT_EQ(r.contacts.Item(1)->FullName, "Ann Lee") << c.name;
  }

  // Companies: a listing on the path without its name leaves the company's name empty, not "Top\r\n".
  const std::string nameless = "<LISTING><PHONE>4165550101</PHONE></LISTING>";
  // A NAME holding only DEPT still makes a business listing.
  const std::string no_bus = "<LISTING><NAME><DEPT>Parts</DEPT></NAME><PHONE>4165550102</PHONE></LISTING>";
  // Traced leaves under Top: `nameless` gives "" (under a business, a listing without NAME becomes
  // a leaf, unlike at top level), `no_bus` gives "", Sales→nameless gives "" because its leaf has
  // no name, and Service gives "Top\r\nService". The last top-level DEPT listing gives "" with
  // ListingIndex "1".
  const Read r = read(answer("OK", business("Top", nameless + no_bus + business("Sales", nameless) + business("Service")) +
                                       "<LISTING><NAME><DEPT>Other</DEPT></NAME></LISTING>"));
  EXPECT_EQ(company_names(r.companies), (std::vector<std::string>{"", "", "", "Top\r\nService", ""}));
  ASSERT_EQ(r.companies.Count(), 5);
  EXPECT_EQ(r.companies.Item(1)->Phone, "(416) 555-0101") << "the rest of the record is still read";
  EXPECT_EQ(r.companies.Item(2)->Phone, "(416) 555-0102");
  EXPECT_EQ(r.companies.Item(5)->ListingIndex, "1") << "a NAME with one element other than BUS is a business";
}

// Text is neither trimmed nor collapsed: " Ann " plus a space plus the decoded "O'Lee & Co" gives
// two spaces between the names. The LISTINGS element is found under MORE, and the search id keeps
// its spaces.
TEST(ReadListings, TextIsTakenWholeAndListingsAreFoundAnywhere) {
  const Read r = read(
      "<RESULTS><INFO><STATUS>OK</STATUS><SEARCH_ID> 7 </SEARCH_ID></INFO><MORE><LISTINGS>"
      "<LISTING><NAME><FIRST> Ann </FIRST><LAST>O&apos;Lee &amp; Co</LAST></NAME></LISTING>"
      "</LISTINGS></MORE></RESULTS>");
  ASSERT_EQ(r.contacts.Count(), 1);
  EXPECT_EQ(r.contacts.Item(1)->FullName, " Ann  O'Lee & Co");
  EXPECT_EQ(r.contacts.Item(1)->SearchID, " 7 ");
}

TEST(ReadListings, AnswerWithoutListingsAddsNothing) {
  // Covers both an empty LISTINGS element and no LISTINGS element at all.
  for (const std::string& text : {answer("OK", ""), std::string("<RESULTS><INFO><STATUS>OK</STATUS></INFO></RESULTS>")}) {
    const Read r = read(text);
    EXPECT_EQ(r.contacts.Count(), 0);
    EXPECT_EQ(r.companies.Count(), 0);
  }
}

// Add takes the ID first and then the other fields, all as strings.
TEST(ReadListings, AppendsToWhatTheCollectionsHold) {
  Read r;
  r.contacts.Add("x", "Old", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "");
  ReadListings(xml::Document::load_text(answer("OK", person("Ann", "Lee"))), r.contacts, r.companies);
  ASSERT_EQ(r.contacts.Count(), 2);
  // The old record stays at Item(1). IDs restart at k0 per call, whatever the collection already
  // holds.
  EXPECT_EQ(r.contacts.Item(2)->ContactID, "k0");
}

// The hook runs once per person and not for the business. Each call gets the total top-level
// listing count (3 here), not a running index.
TEST(ReadListings, PersonHookRunsAfterEachPersonWithTheListingCount) {
  Read r;
  std::vector<std::size_t> calls;
  ReadListings(xml::Document::load_text(answer("OK", person("A", "B") + business("Acme") + person("C", "D"))),
               r.contacts, r.companies, [&](std::size_t count) { calls.push_back(count); });
  EXPECT_EQ(calls, (std::vector<std::size_t>{3, 3}));
}

}  // namespace
}  // namespace dovetrace::results
