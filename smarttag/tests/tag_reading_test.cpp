/*
 * Checks the four smart-tag readers against two kinds of host fixture: an in-memory document whose
 * whole text is one tag with sub-tags inside it, and a parsed HTML page whose target element holds
 * the tag markup. Each table row names a reader, a host id, an entry number and the expected
 * terms. read_from_word or read_from_page builds the fixture, read dispatches into a fresh
 * TagTerms, and EXPECT_EQ compares the result. PrintTo lets gtest print TagTerms when a comparison
 * fails.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "platform/hosts/html/html_fragment.h"
#include "platform/hosts/memory/memory_word.h"
#include "smarttag/tag_reading.h"
#include "smarttag/tag_types.h"

namespace dovetrace::smarttag {

// gtest finds this by argument-dependent lookup because it sits in the TagTerms namespace. It
// quotes every field so a failing EXPECT_EQ shows which one differs. A field added to TagTerms
// stays out of failure output until it is added here.
void PrintTo(const TagTerms& t, std::ostream* out) {
  *out << "{given '" << t.GivenName << "' middle '" << t.MiddleName << "' surname '" << t.Surname << "' digits '"
       << t.PhoneDigits << "' area '" << t.AreaCode << "' local '" << t.LocalNumber << "' business '"
       << t.BusinessName << "' street '" << t.Street << "' city '" << t.City << "' state '" << t.State
       << "' country '" << t.Country << "' postal '" << t.PostalCode << "'}";
}

namespace {

// Picks which reader read calls, so one fixture and one table shape cover all four readers.
enum class Reader { Person, Phone, Company, Address };

// Gives the four readers one signature. The phone and company readers take no text or entry, so
// those arguments are dropped for them. Every row still supplies both, so the tables keep the same
// shape for every reader.
void read(Reader reader, const std::string& host, const VerbTarget& target, const std::string& text, int entry,
          TagTerms& terms) {
  switch (reader) {
    case Reader::Person: ReadPersonTag(host, target, text, entry, terms); break;
    case Reader::Phone: ReadPhoneTag(host, target, terms); break;
    case Reader::Company: ReadCompanyTag(host, target, terms); break;
    case Reader::Address: ReadAddressTag(host, target, text, entry, terms); break;
  }
}

// Name-part URNs, used as the urn argument of add_tag in the document fixture. In the page fixture
// the same local names appear as elements under the st2 prefix, which maps to
// urn:schemas:contacts.
constexpr const char* kGiven = "urn:schemas:contacts#GivenName";
constexpr const char* kMiddle = "urn:schemas:contacts#middlename";
constexpr const char* kSn = "urn:schemas:contacts#Sn";
// Address-part URNs. Their local names match the st1 elements used in the page cases, where st1
// maps to the smart-tag namespace.
constexpr const char* kStreet = "urn:schemas-microsoft-com:office:smarttags#Street";
constexpr const char* kCity = "urn:schemas-microsoft-com:office:smarttags#City";
constexpr const char* kState = "urn:schemas-microsoft-com:office:smarttags#State";
constexpr const char* kCountry = "urn:schemas-microsoft-com:office:smarttags#country-region";
constexpr const char* kPostal = "urn:schemas-microsoft-com:office:smarttags#PostalCode";

// Host ids. For the person reader the cases expect kW10 to read names only through entry 1, while
// kW11 reads through entries 1 and 2.
constexpr const char* kW10 = "Word.Application.10";
constexpr const char* kW11 = "Word.Application.11";

// One sub-tag to add inside the document's single outer tag, in table order.
struct SubTag {
  const char* urn;
  const char* text;  // tags its first untagged occurrence in the document
  // When set, the fixture marks the added tag unreadable. The cases expect the reader to skip it
  // and still read the other sub-tags.
  bool unreadable = false;
};

// A document whose whole text is one tag with sub-tags inside it; the verb's target is that tag's range.
struct WordCase {
  const char* name;
  Reader reader;
  const char* host;
  // Either 1 or 2. The case names call these the InvokeVerb and InvokeVerb2 entries.
  int entry;
  const char* document;
  std::vector<SubTag> sub_tags;
  const char* text;  // the verb's Text; nullptr: the document's text
  // Designated initializers leave every unnamed field empty, so the comparison also checks that
  // nothing else was filled in.
  TagTerms expected;
};

// Adds the outer tag over the whole document text under kOfficePersonUrn, whatever the reader. It
// then adds the sub-tags in table order, so a repeated text tags its next untagged occurrence. The
// verb target wraps the outer tag's range, and Text falls back to the document text when the case
// gives none.
TagTerms read_from_word(const WordCase& c) {
  auto document = hosts::memory::MemoryDocument::create(c.document);
  const auto tag = document->add_tag(std::string(kOfficePersonUrn), c.document);
  for (const auto& sub : c.sub_tags) {
    const auto added = document->add_tag(sub.urn, sub.text);
    if (sub.unreadable) document->make_unreadable(added);
  }
  TagTerms terms;
  read(c.reader, c.host, VerbTarget{tag->Range()}, c.text ? c.text : c.document, c.entry, terms);
  return terms;
}

// A sub-tag counts only if its text appears in the verb's Text in exact case. With Text 'Mrs Cole'
// only the surname survives, and 'ANN COLE' yields nothing. The given and middle names lose their
// dots, while the surname 'St. John' keeps its dot.
TEST(TagReadingInWord, PersonSubTags) {
  // Shared by the rows that vary host and entry rather than name cleaning.
  const std::vector<SubTag> ann_b_cole = {{kGiven, "Ann"}, {kMiddle, "B."}, {kSn, "Cole"}};
  const WordCase cases[] = {
      {"the given name loses its dot, the surname keeps it", Reader::Person, kW11, 1, "J. St. John",
       {{kGiven, "J."}, {kSn, "St. John"}}, nullptr, {.GivenName = "J", .Surname = "St. John"}},
      {"the middle name loses its dots", Reader::Person, kW11, 1, "Ann B. Cole", ann_b_cole, nullptr,
       {.GivenName = "Ann", .MiddleName = "B", .Surname = "Cole"}},
      {"a sub-tag that is not in the tagged text is passed over", Reader::Person, kW11, 1, "Ann Cole",
       {{kGiven, "Ann"}, {kSn, "Cole"}}, "Mrs Cole", {.Surname = "Cole"}},
      {"the tagged text is matched in exact case", Reader::Person, kW11, 1, "Ann Cole",
       {{kGiven, "Ann"}, {kSn, "Cole"}}, "ANN COLE", {}},
      {"a later sub-tag overwrites an earlier one", Reader::Person, kW11, 1, "Ann or Bea Cole",
       {{kGiven, "Ann"}, {kGiven, "Bea"}, {kSn, "Cole"}}, nullptr, {.GivenName = "Bea", .Surname = "Cole"}},
      {"the walk stops once all three are read", Reader::Person, kW11, 1, "Ann B. Cole and Dan",
       {{kGiven, "Ann"}, {kMiddle, "B."}, {kSn, "Cole"}, {kGiven, "Dan"}}, nullptr,
       {.GivenName = "Ann", .MiddleName = "B", .Surname = "Cole"}},
      {"an unreadable sub-tag is skipped", Reader::Person, kW11, 1, "Ann Cole",
       {{kGiven, "Ann", true}, {kSn, "Cole"}}, nullptr, {.Surname = "Cole"}},
      {"Word 10 through InvokeVerb", Reader::Person, kW10, 1, "Ann B. Cole", ann_b_cole, nullptr,
       {.GivenName = "Ann", .MiddleName = "B", .Surname = "Cole"}},
      {"Word 11 through InvokeVerb2", Reader::Person, kW11, 2, "Ann B. Cole", ann_b_cole, nullptr,
       {.GivenName = "Ann", .MiddleName = "B", .Surname = "Cole"}},
      {"Word 10 through InvokeVerb2 reads no names", Reader::Person, kW10, 2, "Ann B. Cole", ann_b_cole, nullptr,
       {}},
      {"another host reads nothing", Reader::Person, "Excel.Application.11", 1, "Ann B. Cole", ann_b_cole,
       nullptr, {}},
      {"the browser host with a word range reads nothing", Reader::Person, "Ietag.ooc.1", 1, "Ann B. Cole",
       ann_b_cole, nullptr, {}},
  };
  // Streams the case name so a failure shows which row broke. EXPECT_EQ does not stop the loop, so
  // every row is checked.
  for (const auto& c : cases) EXPECT_EQ(read_from_word(c), c.expected) << c.name;
}

// The phone and company readers use the range text and add no sub-tags. '1 (206) 555-1234' has 11
// digits, so the leading 1 is dropped, leaving 2065551234, which splits into area 206 and local
// 5551234. With 9 digits only PhoneDigits is set. '1-800-FLOWERS' maps letters to keypad digits,
// giving 11 digits that follow the same rule.
TEST(TagReadingInWord, PhoneAndCompanyFromTheRangeText) {
  const WordCase cases[] = {
      {"11 digits: the leading 1 goes", Reader::Phone, kW11, 1, "1 (206) 555-1234", {}, nullptr,
       {.PhoneDigits = "2065551234", .AreaCode = "206", .LocalNumber = "5551234"}},
      {"10 digits", Reader::Phone, kW10, 1, "(206) 555.1234", {}, nullptr,
       {.PhoneDigits = "2065551234", .AreaCode = "206", .LocalNumber = "5551234"}},
      {"7 digits: no area code", Reader::Phone, kW11, 2, "555-1234", {}, nullptr,
       {.PhoneDigits = "5551234", .LocalNumber = "5551234"}},
      {"9 digits: neither part", Reader::Phone, kW11, 1, "206-555-123", {}, nullptr, {.PhoneDigits = "206555123"}},
      {"letters become keypad digits", Reader::Phone, kW11, 1, "1-800-FLOWERS", {}, nullptr,
       {.PhoneDigits = "8003569377", .AreaCode = "800", .LocalNumber = "3569377"}},
      {"phone on another host", Reader::Phone, "Outlook.Application.11", 1, "555-1234", {}, nullptr, {}},
      {"company: spaces, parentheses and hyphens go", Reader::Company, kW11, 1, "Berg (Holdings) - North West",
       {}, nullptr, {.BusinessName = "BergHoldingsNorthWest"}},
      {"company keeps other punctuation", Reader::Company, kW10, 2, "A.B. Smith & Sons, Inc.", {}, nullptr,
       {.BusinessName = "A.B.Smith&Sons,Inc."}},
      {"company on another host", Reader::Company, "", 1, "Berg Holdings", {}, nullptr, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_from_word(c), c.expected) << c.name;
}

// Entry 1 keeps the street as tagged. Entry 2 widens it up to the city, or to the state when there
// is no city, so '12 Main St' becomes '12 Main St Apt 4' and stops before ', Springfield'. A known
// US state leaves the country empty, while a Canadian province in any case gives CA. No state
// gives US, a country that was read is kept, and a state with no known code is cleared.
TEST(TagReadingInWord, AddressSubTags) {
  // Shared by the rows that compare entries and hosts on the same address.
  const char* apartment = "12 Main St Apt 4, Springfield, IL 62701";
  const std::vector<SubTag> apartment_tags = {
      {kStreet, "12 Main St"}, {kCity, "Springfield"}, {kState, "IL"}, {kPostal, "62701"}};
  const WordCase cases[] = {
      {"InvokeVerb keeps the street as tagged; a US state leaves the country empty", Reader::Address, kW11, 1,
       apartment, apartment_tags, nullptr,
       {.Street = "12 Main St", .City = "Springfield", .State = "IL", .PostalCode = "62701"}},
      {"InvokeVerb2 widens the street up to the city", Reader::Address, kW11, 2, apartment, apartment_tags,
       nullptr, {.Street = "12 Main St Apt 4", .City = "Springfield", .State = "IL", .PostalCode = "62701"}},
      {"InvokeVerb2 widens on Word 10 too", Reader::Address, kW10, 2, apartment, apartment_tags, nullptr,
       {.Street = "12 Main St Apt 4", .City = "Springfield", .State = "IL", .PostalCode = "62701"}},
      {"widening stops at the state when there is no city", Reader::Address, kW11, 2, "9 Elm Rd Unit B, NY",
       {{kStreet, "9 Elm Rd"}, {kState, "NY"}}, nullptr, {.Street = "9 Elm Rd Unit B", .State = "NY"}},
      {"widening without anything after the street only drops commas", Reader::Address, kW11, 2,
       "Springfield: PO Box 5, Stn A", {{kCity, "Springfield"}, {kStreet, "PO Box 5, Stn A"}}, nullptr,
       {.Street = "PO Box 5 Stn A", .City = "Springfield", .Country = "US"}},
      {"widening an empty street takes the text before the city", Reader::Address, kW11, 2,
       "Suite 100, Springfield, IL", {{kCity, "Springfield"}, {kState, "IL"}}, nullptr,
       {.Street = "Suite 100", .City = "Springfield", .State = "IL"}},
      {"Ontario in any case and no country: Canada", Reader::Address, kW11, 1, "1 King St, Toronto, oNtArIo",
       {{kStreet, "1 King St"}, {kCity, "Toronto"}, {kState, "oNtArIo"}}, nullptr,
       {.Street = "1 King St", .City = "Toronto", .State = "ON", .Country = "CA"}},
      {"a province code gives Canada too", Reader::Address, kW11, 1, "Halifax NS",
       {{kCity, "Halifax"}, {kState, "NS"}}, nullptr, {.City = "Halifax", .State = "NS", .Country = "CA"}},
      {"no state and no country: United States", Reader::Address, kW11, 1, "1 Elm St, Springfield",
       {{kStreet, "1 Elm St"}, {kCity, "Springfield"}}, nullptr,
       {.Street = "1 Elm St", .City = "Springfield", .Country = "US"}},
      {"a country read is kept", Reader::Address, kW11, 1, "Toronto, Ontario, Kanada",
       {{kCity, "Toronto"}, {kState, "Ontario"}, {kCountry, "Kanada"}}, nullptr,
       {.City = "Toronto", .State = "ON", .Country = "Kanada"}},
      {"a state without a known code ends empty", Reader::Address, kW11, 1, "Santa Fe, New Mexico",
       {{kCity, "Santa Fe"}, {kState, "New Mexico"}}, nullptr, {.City = "Santa Fe"}},
      {"parts outside the tagged text are passed over", Reader::Address, kW11, 1, apartment, apartment_tags,
       "12 Main St Apt 4", {.Street = "12 Main St", .Country = "US"}},
      {"the browser host with a word range still settles the country", Reader::Address, "Ietag.ooc.1", 1,
       apartment, apartment_tags, nullptr, {.Country = "US"}},
      {"another host leaves every field empty", Reader::Address, "Word.Application.12", 2, apartment,
       apartment_tags, nullptr, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_from_word(c), c.expected) << c.name;
}

// For each reader, a missing target skips the reading steps, and the values already in the terms
// survive unchanged. The steps that follow reading still run on those values.
TEST(TagReadingInWord, MissingTargetSkipsTheStepsAndKeepsEarlierValues) {
  for (Reader reader : {Reader::Person, Reader::Phone, Reader::Company, Reader::Address}) {
    TagTerms terms{.GivenName = "Ann", .PhoneDigits = "5551234", .BusinessName = "Berg", .Street = "1 Elm St"};
    TagTerms expected = terms;
    if (reader == Reader::Phone) expected.LocalNumber = "5551234";  // the split still runs on what is there
    // State is empty, so the country rule still picks US even though nothing was read.
    if (reader == Reader::Address) expected.Country = "US";
    // Covers both shapes of a missing target: a VerbTarget with no range at all, and one holding a
    // null range pointer.
    for (const VerbTarget& target : {VerbTarget{}, VerbTarget{hosts::word::RangePtr{}}}) {
      TagTerms read_terms = terms;
      // kW11 with entry 2 reads in the other tests, so any difference here comes from the missing
      // target alone.
      read(reader, kW11, target, "Ann", kInvokeVerb2, read_terms);
      EXPECT_EQ(read_terms, expected) << static_cast<int>(reader);
    }
  }
}

// The verb's target in a page: an element whose first child node is the tag, whose child elements
// are the tag's parts.
struct BrowserCase {
  const char* name;
  Reader reader;
  const char* host;
  int entry;
  const char* tag;  // the markup inside the target element
  TagTerms expected;
};

// Wraps the case markup in a span with id target inside a paragraph. The html element declares st1
// as the smart-tag namespace, st2 as contacts and st9 as an unrelated one, so namespace filtering
// can be tested. The Text argument is a fixed sentence that the page readers ignore.
TagTerms read_from_page(const BrowserCase& c) {
  const auto page = hosts::html::HtmlFragment::parse(
      std::string(R"(<html xmlns:st1="urn:schemas-microsoft-com:office:smarttags" xmlns:st2="urn:schemas:contacts")"
                  R"( xmlns:st9="urn:example:other"><body><p>See <span id=target>)") +
      c.tag + "</span> today.</p></body></html>");
  TagTerms terms;
  // The span's first child node must be the tag element, so a leading space in the markup makes it
  // a text node and no parts are read.
  read(c.reader, c.host, VerbTarget{page.element_by_id("target")}, "not used by the page readers", c.entry, terms);
  return terms;
}

// Parts are child elements of the tag element, matched by exact local name and namespace. Only the
// leading child elements are examined: three for a name, so a title pushes the surname out. For an
// address it is five, so two place elements push the postal code out. Streets are not widened in a
// page even on entry 2, and the two non-browser host ids here read nothing.
TEST(TagReadingInBrowser, PartsOfTheTagElement) {
  constexpr const char* ie = "Ietag.ooc.1";
  const BrowserCase cases[] = {
      {"the given name loses its dot, the surname keeps it", Reader::Person, ie, 1,
       "<st1:PersonName><st2:GivenName>J.</st2:GivenName> <st2:Sn>St. John</st2:Sn></st1:PersonName>",
       {.GivenName = "J", .Surname = "St. John"}},
      {"three name parts, either entry point", Reader::Person, ie, 2,
       "<st1:PersonName><st2:GivenName>Ann</st2:GivenName> <st2:middlename>B.</st2:middlename> "
       "<st2:Sn>Cole</st2:Sn></st1:PersonName>",
       {.GivenName = "Ann", .MiddleName = "B", .Surname = "Cole"}},
      {"only the first three parts are read", Reader::Person, ie, 1,
       "<st1:PersonName><st2:title>Dr.</st2:title> <st2:GivenName>Ann</st2:GivenName> "
       "<st2:middlename>B.</st2:middlename> <st2:Sn>Cole</st2:Sn></st1:PersonName>",
       {.GivenName = "Ann", .MiddleName = "B"}},
      {"part names compare exactly", Reader::Person, ie, 1,
       "<st1:PersonName><st2:givenname>Ann</st2:givenname> <st2:Sn>Cole</st2:Sn></st1:PersonName>",
       {.Surname = "Cole"}},
      {"a first child node that is text has no parts", Reader::Person, ie, 1,
       " <st1:PersonName><st2:GivenName>Ann</st2:GivenName></st1:PersonName>", {}},
      {"11 digits", Reader::Phone, ie, 1, "<st1:phone>1 (206) 555-1234</st1:phone>",
       {.PhoneDigits = "2065551234", .AreaCode = "206", .LocalNumber = "5551234"}},
      {"9 digits", Reader::Phone, ie, 1, "<st1:phone>206 555 123</st1:phone>", {.PhoneDigits = "206555123"}},
      {"company", Reader::Company, ie, 1, "<st1:Company>Berg (Holdings) - North West</st1:Company>",
       {.BusinessName = "BergHoldingsNorthWest"}},
      {"address parts, a US state leaves the country empty", Reader::Address, ie, 1,
       "<st1:address><st1:Street>12 Main St</st1:Street>, <st1:City>Springfield</st1:City>, "
       "<st1:State>Illinois</st1:State> <st1:PostalCode>62701</st1:PostalCode></st1:address>",
       {.Street = "12 Main St", .City = "Springfield", .State = "IL", .PostalCode = "62701"}},
      {"Ontario in any case gives Canada", Reader::Address, ie, 1,
       "<st1:address><st1:City>Toronto</st1:City> <st1:State>ONTARIO</st1:State></st1:address>",
       {.City = "Toronto", .State = "ON", .Country = "CA"}},
      {"no state gives the United States; no widening in a page", Reader::Address, ie, 2,
       "<st1:address><st1:Street>PO Box 5, Stn A</st1:Street>, <st1:City>Springfield</st1:City></st1:address>",
       {.Street = "PO Box 5, Stn A", .City = "Springfield", .Country = "US"}},
      {"a country part is kept", Reader::Address, ie, 1,
       "<st1:address><st1:State>QC</st1:State> <st1:country-region>Canada</st1:country-region></st1:address>",
       {.State = "QC", .Country = "Canada"}},
      {"parts of another namespace are passed over", Reader::Address, ie, 1,
       "<st1:address><st9:City>Paris</st9:City> <st1:City>Lyon</st1:City></st1:address>",
       {.City = "Lyon", .Country = "US"}},
      {"only the first five parts are read", Reader::Address, ie, 1,
       "<st1:address><st1:Street>1 Elm St</st1:Street> <st1:place>x</st1:place> <st1:City>Erie</st1:City> "
       "<st1:place>y</st1:place> <st1:State>PA</st1:State> <st1:PostalCode>16501</st1:PostalCode></st1:address>",
       {.Street = "1 Elm St", .City = "Erie", .State = "PA"}},
      {"another host reads nothing from a page", Reader::Address, "Word.Application.9", 1,
       "<st1:address><st1:City>Erie</st1:City></st1:address>", {}},
      {"the word processor reads nothing from a page", Reader::Person, "Word.Application.11", 1,
       "<st1:PersonName><st2:GivenName>Ann</st2:GivenName></st1:PersonName>", {}},
  };
  // Runs every row and labels any failure with its case name.
  for (const auto& c : cases) EXPECT_EQ(read_from_page(c), c.expected) << c.name;
}

}  // namespace
}  // namespace dovetrace::smarttag
