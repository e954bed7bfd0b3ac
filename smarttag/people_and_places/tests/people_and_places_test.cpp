/*
 * Checks the people and address finders through their public calls: find_person_names and
 * find_street_addresses on running text, the two parse_ calls on a tag's whole text, sub_tags_of
 * for the parts, and commit_people_and_addresses against a recording site. Most tests are tables
 * of named cases. The helper tagged cuts each found span out of the text, the spans are compared
 * as strings, and the case's name labels any failure. The last test feeds a large, repetitive
 * input to both finders.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/hosts/memory/recording_site.h"
#include "smarttag/people_and_places/people_and_places.h"
#include "smarttag/people_and_places/sub_tags.h"
#include "smarttag/tag_types.h"

namespace dovetrace::smarttag {
namespace {

// Serves any result that carries begin and end byte offsets, names and addresses alike. end is one
// past the last byte, so each span is text.substr(begin, end - begin).
std::vector<std::string> tagged(std::string_view text, const auto& found) {
  std::vector<std::string> out;
  for (const auto& item : found) out.emplace_back(text.substr(item.begin, item.end - item.begin));
  return out;
}

// Builds an expected PersonName in the order begin, end, given, middle, surname, so whole results
// can be compared with ==.
PersonName person(std::size_t begin, std::size_t end, std::string given, std::string middle, std::string surname) {
  return {begin, end, std::move(given), std::move(middle), std::move(surname)};
}

// Holds a text and the spans expected from it, in order. An empty list means nothing in the text
// may be taken.
struct NameCase {
  const char* name;
  std::string text;
  std::vector<std::string> names;
};

// A title stays outside the span and a possessive's 's is left off. A line break, a lower-case or
// all-capital word, or a sentence word after the pair stops a name. A company, street or place
// word after the pair drops it entirely.
TEST(FindPersonNames, FindsNamesAndPassesOverLookAlikes) {
  const NameCase cases[] = {
      {.name = "given name and surname", .text = "Dear Laura Whitfield, thanks.", .names = {"Laura Whitfield"}},
      {.name = "title is not part", .text = "Ask Dr. Daniel Okafor or Ms. Priya Raman.",
       .names = {"Daniel Okafor", "Priya Raman"}},
      {.name = "middle initial", .text = "Signed, Martin J. Holloway", .names = {"Martin J. Holloway"}},
      {.name = "middle name", .text = "Mary Ann Smith-Jones called", .names = {"Mary Ann Smith-Jones"}},
      {.name = "particle", .text = "with Anna Van Buren today", .names = {"Anna Van Buren"}},
      {.name = "possessive", .text = "Laura Whitfield's order", .names = {"Laura Whitfield"}},
      {.name = "accented surname", .text = "Carlos Núñez wrote", .names = {"Carlos Núñez"}},
      {.name = "everyday given name after a title", .text = "Mrs. May Chen and Mr. Will Turner",
       .names = {"May Chen", "Will Turner"}},
      {.name = "everyday given name with an initial", .text = "June K. Carter", .names = {"June K. Carter"}},
      {.name = "holiday", .text = "We close on May Day and Labor Day.", .names = {}},
      {.name = "company", .text = "Will Power Co. and Laura Ashley Inc sell", .names = {}},
      {.name = "street", .text = "turn into Daniel Webster Road", .names = {}},
      {.name = "given name alone", .text = "Thanks, Laura. The Order", .names = {}},
      {.name = "not capitalised", .text = "laura whitfield and LAURA WHITFIELD", .names = {}},
      {.name = "sentence word after", .text = "Laura The end; Daniel And", .names = {}},
      {.name = "line break ends a name", .text = "Laura\nWhitfield", .names = {}},
      {.name = "hyphenated given name, lower-case particle", .text = "Jean-Luc Moreau and Ludwig van Beethoven",
       .names = {"Jean-Luc Moreau", "Ludwig van Beethoven"}},
      {.name = "places and organisations", .text = "Georgia Tech, Jordan River and Chelsea Football Club", .names = {}},
      {.name = "after a number", .text = "a 5 Star Hotel on 12 Birch Lane", .names = {}},
      {.name = "a number before a real name", .text = "we stock 2 Laura Ashley prints", .names = {}},
      {.name = "a place word after the surname", .text = "at Florence Nightingale Hospital today", .names = {}},
      {.name = "two-letter given name", .text = "Hi Megan Turner, Al Gore and Mr. Al Smith",
       .names = {"Megan Turner", "Al Smith"}},
  };
  // EXPECT_EQ does not stop the loop, so one failing case does not hide the ones after it.
  for (const auto& c : cases) EXPECT_EQ(tagged(c.text, find_person_names(c.text)), c.names) << c.name;
}

// The lists weigh each pair: how often the first word is a given name, whether the second is a
// known surname, and whether either is an everyday word. The look-alikes are tags once made on mail.
TEST(FindPersonNames, WeighsGivenNamesSurnamesAndEverydayWords) {
  // A known surname lets an everyday given name through. Two everyday words pass only when both
  // are common as names. A unit word or street suffix after the first word stops the pair, and so
  // does a first word that begins a place name. In a hyphenated surname each part is judged on its
  // own, so one everyday part drops the name.
  const NameCase cases[] = {
      {.name = "newer given names", .text = "Malika Altenwerth, Jevon Kuhn, Ryder Hills and Khalid Orn",
       .names = {"Malika Altenwerth", "Jevon Kuhn", "Ryder Hills", "Khalid Orn"}},
      {.name = "everyday given name before a known surname", .text = "Frank Thompson, Grant Parker, Faith Boehm",
       .names = {"Frank Thompson", "Grant Parker", "Faith Boehm"}},
      {.name = "middle initial without a dot", .text = "from Laura K Whitfield today", .names = {"Laura K Whitfield"}},
      {.name = "particle with nothing after it", .text = "Norris Von wrote", .names = {"Norris Von"}},
      {.name = "particle before a further surname", .text = "Clara Von Trapp sang", .names = {"Clara Von Trapp"}},
      {.name = "surname that is a common word and a known surname", .text = "Dana Price and Ella Wells",
       .names = {"Dana Price", "Ella Wells"}},
      {.name = "hyphenated surname, each part judged", .text = "Anna Smith-Jones met Anna Smith-Fixing",
       .names = {"Anna Smith-Jones"}},
      {.name = "everyday given name before an everyday word", .text = "Roman Empire; May Day; Will Power",
       .names = {}},
      {.name = "not names: web and reading", .text = "Web Site, Web Strategy, Read Full, Read Past", .names = {}},
      {.name = "not names: products and places", .text = "Perl Journal, Dell Dimension, Costa Rica, Bell Labs",
       .names = {}},
      {.name = "not names: nouns", .text = "Bar Code, Base Article, Job Search", .names = {}},
      {.name = "a place's first word before it", .text = "the New York Post and Port Allen", .names = {}},
      {.name = "hyphenated words", .text = "Price-Fixing Case, Will-Call Window, Asia-Pacific Economic",
       .names = {}},
      {.name = "unit words end no name", .text = "at Wells Suite 200; Fields Apt 3", .names = {}},
      {.name = "street suffixes end no name", .text = "Orion Valley and Magnus Creek", .names = {}},
      {.name = "a rare given name before an everyday word", .text = "Dutch Masters, Perl Monks, Saxon Motorworks",
       .names = {}},
      {.name = "hyphenated surname of everyday words", .text = "Frank Anglo-Saxon and Roman Anglo-Saxon", .names = {}},
      {.name = "common given name and common surname, both everyday words",
       .text = "John Smith, Frank Miller, Bill Brown, Jack White, Sue Young", 
       .names = {"John Smith", "Frank Miller", "Bill Brown", "Jack White", "Sue Young"}},
      {.name = "common everyday given name before an unlisted surname", .text = "Peter Stuge and Martin Blech",
       .names = {"Peter Stuge", "Martin Blech"}},
      {.name = "everyday pairs that are not common enough", .text = "Grant Park; Will Power; May Day; Rose Bowl",
       .names = {}},
      {.name = "two lower-case particles", .text = "Vincent van der Berg and Maria de la Cruz",
       .names = {"Vincent van der Berg", "Maria de la Cruz"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tagged(c.text, find_person_names(c.text)), c.names) << c.name;
}

// Real text puts names in a few shapes (a copyright line, a greeting, a quoted reply, a signature):
// such a place vouches for a pair that the lists alone would not take, and a company word, "&" or a
// web address after the pair says it is no person wherever it stands.
TEST(FindPersonNames, TakesEvidenceFromTheContext) {
  // A year or date before the pair, an e-mail address in angle brackets or parentheses after it, a
  // greeting, thanks, "cc:", "by" or "from" before it, a line of its own after a closing, a
  // "wrote:" reply line, or a job title after it carries a pair of unlisted words. Other numbers
  // still end a name, and no context carries two everyday words.
  const NameCase cases[] = {
      {.name = "a year before", .text = "In 2005 Ben Gardner wrote it. 2008 Kevin Patrick Scannell",
       .names = {"Ben Gardner", "Kevin Patrick Scannell"}},
      {.name = "a year and an address in angle brackets",
       .text = "Copyright (C) 2012 Moritz Muehlenhoff <jmm@debian.org>", .names = {"Moritz Muehlenhoff"}},
      {.name = "a range of years, a date", .text = "(c) 1999-2004, Sue Ellen Stuge; 2003-05-12 Martin Blech",
       .names = {"Sue Ellen Stuge", "Martin Blech"}},
      {.name = "other numbers still end no name", .text = "we stock 2 Laura Ashley prints; 12345 Perl Monks",
       .names = {}},
      {.name = "an address in parentheses", .text = "Theppitak Karoonboonyanan (thep@linux.thai.net) fixed it",
       .names = {"Theppitak Karoonboonyanan"}},
      {.name = "a quoted reply", .text = "Dinesh Nadarajah wrote:\n> hello", .names = {"Dinesh Nadarajah"}},
      {.name = "greeting, thanks and headers", .text = "Dear Rusty Wormald, Thanks to Bud Orn. cc: Rich Cobb",
       .names = {"Rusty Wormald", "Bud Orn", "Rich Cobb"}},
      {.name = "by and from", .text = "a patch by Rich Volkmann, a note from Rusty Kettleworth",
       .names = {"Rich Volkmann", "Rusty Kettleworth"}},
      {.name = "a signature line", .text = "Regards,\n  Bud Kettleworth\n", .names = {"Bud Kettleworth"}},
      {.name = "a job title after", .text = "said Rusty Ostrowe, CEO of Acme", .names = {"Rusty Ostrowe"}},
      {.name = "a heading line of everyday words", .text = "Roman Empire\nMay Day\n", .names = {}},
      {.name = "context words do not vouch for everyday words", .text = "Dear Valued Customer, by Roman Empire",
       .names = {}},
      {.name = "a firm after the pair", .text = "Rex Huffman & Associates and 2004 Ben Gardner & Sons <x@y.z>",
       .names = {}},
      {.name = "a web address", .text = "see Jay Reding.com and Peter Stuge.net", .names = {}},
      {.name = "brands and places named like people",
       .text = "Hugo Boss, Liz Claiborne, Dow Jones, Chevy Blazer, Milton Keynes, Hong Kong", .names = {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tagged(c.text, find_person_names(c.text)), c.names) << c.name;
}

TEST(FindPersonNames, GivesTheParts) {
  // "Dr. " is 4 bytes, so the first name starts at 4, and its 18 bytes end at 22. " and " adds 5
  // bytes, putting the second name at 27, and its 12 bytes end at 39.
  const auto names = find_person_names("Dr. Martin J. Holloway and Mary Ann Lee");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], person(4, 22, "Martin", "J.", "Holloway"));
  EXPECT_EQ(names[1], person(27, 39, "Mary", "Ann", "Lee"));
}

TEST(ParsePersonName, ReadsATagsTextWhole) {
  // A name that fills the whole text spans 0 to 15, and a missing middle name is an empty string.
  EXPECT_EQ(parse_person_name("Laura Whitfield"), person(0, 15, "Laura", "", "Whitfield"));
  // A tag over an everyday given name is taken as the name it was found to be.
  EXPECT_EQ(parse_person_name(" Ms. May Chen ")->given_name, "May");
  // begin counts from the start of the text and lands past the title and its space, at 4.
  EXPECT_EQ(parse_person_name("Ms. May Chen")->begin, 4u);
  // Parsing asks for exactly one name across the whole text. So empty text, a given name alone, a
  // name followed by more words, a single word and an address each give nothing.
  for (const char* text : {"", "Laura", "Laura Whitfield and", "Avery", "1420 Harbor View Rd"})
    EXPECT_EQ(parse_person_name(text), std::nullopt) << text;
}

struct AddressCase {
  const char* name;
  std::string text;
  std::vector<std::string> addresses;
};

// An address starts at a house number and needs a street word after the name, unless a city, state
// and ZIP follow. Those parts, a unit and a country may follow over commas, dashes and line
// breaks. The dot of a short suffix is kept, but a full stop after a full word is not. Seven-digit
// house numbers are turned down, as are numbers that go on before ("3.14", "1/2", "#5", "10:30"),
// amounts and phones.
TEST(FindStreetAddresses, FindsAddressesAndPassesOverLookAlikes) {
  const AddressCase cases[] = {
      {.name = "street only", .text = "at 1420 Harbor View Rd today", .addresses = {"1420 Harbor View Rd"}},
      {.name = "city, state, ZIP", .text = "is at 455 Alder St, Portland, OR 97204, phone",
       .addresses = {"455 Alder St, Portland, OR 97204"}},
      {.name = "line break before the city", .text = "1420 Harbor View Rd\r\nSeattle, WA 98101\r\n\r\nDear",
       .addresses = {"1420 Harbor View Rd\r\nSeattle, WA 98101"}},
      {.name = "unit and ZIP+4", .text = "200 N. Main Street, Suite 300, Springfield IL 62701-1234.",
       .addresses = {"200 N. Main Street, Suite 300, Springfield IL 62701-1234"}},
      {.name = "Canadian", .text = "Send it to 88 Maple Cres, Sault Ste. Marie, ON P6A 1A1, Canada now",
       .addresses = {"88 Maple Cres, Sault Ste. Marie, ON P6A 1A1, Canada"}},
      {.name = "state name, ordinal, direction", .text = "12B West 42nd St NW, Salem, Oregon",
       .addresses = {"12B West 42nd St NW, Salem, Oregon"}},
      {.name = "apartment number", .text = "9 Elm Ave Apt 4B, Reno", .addresses = {"9 Elm Ave Apt 4B"}},
      {.name = "floor, city with an apostrophe", .text = "88 Harbour Drive, 6th Floor\nSt. John's, NL A1C 6H5",
       .addresses = {"88 Harbour Drive, 6th Floor\nSt. John's, NL A1C 6H5"}},
      {.name = "full stop after a word, dot of an abbreviation", .text = "at 19 Elm Court. Or 10 High St. at 9",
       .addresses = {"19 Elm Court", "10 High St."}},
      {.name = "French street type first", .text = "au 1200 Rue Sherbrooke Ouest, Montréal",
       .addresses = {"1200 Rue Sherbrooke Ouest"}},
      {.name = "no suffix", .text = "call 555 1234 or come to 200 Main, or Room 101", .addresses = {}},
      {.name = "suffix alone", .text = "Chapter 7 Court rulings; 3 Way valves", .addresses = {}},
      {.name = "amounts and phones", .text = "$100 Main St 1,420 Oak Rd 555-0187 Pine Rd", .addresses = {}},
      {.name = "lower-case street", .text = "we sold 300 widgets on street corners", .addresses = {}},
      {.name = "city without a state", .text = "1420 Harbor View Rd, Seattle is nice",
       .addresses = {"1420 Harbor View Rd"}},
      {.name = "every USPS suffix, plurals too", .text = "9 Malika Creek; 12 Orion Valleys; 4 Jevon Roads; 7 Kuhn Center",
       .addresses = {"9 Malika Creek", "12 Orion Valleys", "4 Jevon Roads", "7 Kuhn Center"}},
      {.name = "direction and unit after commas", .text = "at 2600 Virginia Avenue, NW, Suite 100, Washington, DC 20037.",
       .addresses = {"2600 Virginia Avenue, NW, Suite 100, Washington, DC 20037"}},
      {.name = "ZIP+4", .text = "455 Alder St, Portland, OR 97204-1234 is", .addresses = {"455 Alder St, Portland, OR 97204-1234"}},
      {.name = "French street type in lower case", .text = "au 1200 rue Sainte-Catherine O, Montréal, QC H3B 1K9.",
       .addresses = {"1200 rue Sainte-Catherine O, Montréal, QC H3B 1K9"}},
      {.name = "French particles", .text = "15 chemin de la Côte-Sainte-Catherine, Montréal, QC H3T 1C5",
       .addresses = {"15 chemin de la Côte-Sainte-Catherine, Montréal, QC H3T 1C5"}},
      {.name = "a city starting with Port", .text = "88 Oak Ln, Port Allen, LA 70767",
       .addresses = {"88 Oak Ln, Port Allen, LA 70767"}},
      {.name = "no suffix before a city, state and ZIP", .text = "at 1146 W Main, Springfield, IL 62701; 9 Main, Reno",
       .addresses = {"1146 W Main, Springfield, IL 62701"}},
      {.name = "rare two-letter abbreviations", .text = "it is 4 GB IS fine; 3 Main UN", .addresses = {}},
      {.name = "house numbers of six digits, not seven", .text = "call 1234567 Harbor View Rd or 123456 Oak Rd",
       .addresses = {"123456 Oak Rd"}},
      {.name = "a number that goes on before it", .text = "pi is 3.14 Main St, 1/2 Oak Rd, #5 Elm St, 10:30 Pine Rd",
       .addresses = {}},
      {.name = "line separator before the city", .text = "1420 Harbor View Rd\u2028Seattle, WA 98101 x",
       .addresses = {"1420 Harbor View Rd\u2028Seattle, WA 98101"}},
      {.name = "spelled-out floor", .text = "Inc., 51 Franklin St, Fifth Floor, Boston, MA 02110-1301 USA.",
       .addresses = {"51 Franklin St, Fifth Floor, Boston, MA 02110-1301 USA"}},
      {.name = "units: numbered floor, hash with a letter", .text = "1 Oak Rd, 2nd Floor, Reno, NV 89501; 9 Elm Ave #H-252",
       .addresses = {"1 Oak Rd, 2nd Floor, Reno, NV 89501", "9 Elm Ave #H-252"}},
      {.name = "unit after a dash", .text = "59 Temple Place - Suite 330, Boston, MA 02111-1307, USA",
       .addresses = {"59 Temple Place - Suite 330, Boston, MA 02111-1307, USA"}},
      {.name = "a word after a dash is no unit", .text = "59 Temple Place - Second Thoughts", .addresses = {"59 Temple Place"}},
      {.name = "comma before the ZIP", .text = "to 7 Oak Rd, Miami, FL, 33155.", .addresses = {"7 Oak Rd, Miami, FL, 33155"}},
      {.name = "directions with dots", .text = "1200 S.W. Main St, 4000 N.E. 45th St. and 10 Main St. N.W., Washington",
       .addresses = {"1200 S.W. Main St", "4000 N.E. 45th St.", "10 Main St. N.W."}},
      {.name = "a year before a name", .text = "Copyright (c) 2002 David Meadows <dm@example.org>", .addresses = {}},
      {.name = "a year-like number with a city", .text = "2002 David Meadows, Austin, TX 78701",
       .addresses = {"2002 David Meadows, Austin, TX 78701"}},
      {.name = "counts before ordinary words", .text = "802.11 Access Points; 11 Access Points; 12 Month Trading Range",
       .addresses = {}},
      {.name = "ordinary words before a street word", .text = "88 Commerce Way and 19 Elm Court",
       .addresses = {"88 Commerce Way", "19 Elm Court"}},
      {.name = "N of M", .text = "16 of 17 Wall Street analysts; 17 Wall Street", .addresses = {"17 Wall Street"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tagged(c.text, find_street_addresses(c.text)), c.addresses) << c.name;
}

// The lines of one paragraph: LF, CR LF, the line separator, or the vertical tab that a word
// processor's manual line break is. A block ends where a line is neither a unit, a city nor a state.
TEST(FindStreetAddresses, TakesABlockOverLinesWhole) {
  // On top of the rule above, a city alone on its line is dropped when no state line follows it. A
  // kept block holds its inner line breaks, CR LF included, inside the span.
  const AddressCase cases[] = {
      {.name = "unit on its own line", .text = "1634 Eye Street NW\nSuite 1100\nWashington, DC 20006\n\nDear",
       .addresses = {"1634 Eye Street NW\nSuite 1100\nWashington, DC 20006"}},
      {.name = "state and ZIP below the city", .text = "88 Commerce Way\r\nTacoma\r\nWA 98402\r\nx",
       .addresses = {"88 Commerce Way\r\nTacoma\r\nWA 98402"}},
      {.name = "four lines", .text = "9 Elm Ave\nApt 4B\nReno,\nNevada 89501", .addresses = {"9 Elm Ave\nApt 4B\nReno,\nNevada 89501"}},
      {.name = "manual line breaks", .text = "1420 Harbor View Rd\vFifth Floor\vSeattle, WA 98101\vUSA",
       .addresses = {"1420 Harbor View Rd\vFifth Floor\vSeattle, WA 98101\vUSA"}},
      {.name = "a line that is no city", .text = "1420 Harbor View Rd\nSeattle is nice\nWA 98101",
       .addresses = {"1420 Harbor View Rd"}},
      {.name = "a city with no state below", .text = "1420 Harbor View Rd\nSeattle\nThanks", .addresses = {"1420 Harbor View Rd"}},
      {.name = "a blank line ends the block", .text = "1420 Harbor View Rd\n\nSeattle, WA 98101", .addresses = {"1420 Harbor View Rd"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tagged(c.text, find_street_addresses(c.text)), c.addresses) << c.name;
}

TEST(ParseStreetAddress, GivesThePartsAsWritten) {
  // The street part keeps its unit and runs to the comma before the city. country_region is empty
  // when no country is written, and 0 to 39 covers the whole text.
  EXPECT_EQ(parse_street_address("455 Alder St, Apt 2, Portland, OR 97204"),
            (StreetAddress{0, 39, "455 Alder St, Apt 2", "Portland", "OR", "97204", ""}));
  // A country on a line of its own lands in country_region.
  EXPECT_EQ(parse_street_address("88 Maple Cres\nToronto, Ontario M5V 2T6\nCanada")->country_region, "Canada");
  // The unit line joins the street with its line break kept, and a state line below the city still
  // gives state and ZIP. 9 + 1 + 5 + 1 + 6 + 1 + 8 bytes make the end 31.
  EXPECT_EQ(parse_street_address("1 Main St\nApt 4\nTacoma\nWA 98402"),
            (StreetAddress{0, 31, "1 Main St\nApt 4", "Tacoma", "WA", "98402", ""}));
  // A comma between the state and the ZIP still leaves the ZIP in postal_code.
  EXPECT_EQ(parse_street_address("7 Oak Rd, Miami, FL, 33155")->postal_code, "33155");
  // The whole text must be one address, so a missing house number, a missing street word, or words
  // after the address each give nothing.
  for (const char* text : {"", "Harbor View Rd", "1420 Harbor", "1420 Harbor View Rd and more"})
    EXPECT_EQ(parse_street_address(text), std::nullopt) << text;
}

// Each part is found after the one before it: a middle name that is the start of the given name
// ("Ann" in "Anna") sits after it, not inside it.
TEST(SubTags, PartsAreFoundInTextOrder) {
  struct Case {
    const char* name;
    std::string_view urn, text;
    std::vector<std::pair<std::string, std::size_t>> parts;  // text and offset
  };
  // The address has no country, so only four parts come back. Offsets are in bytes: "Portland"
  // sits at 14 after "455 Alder St, ", "OR" at 24 and "97204" at 27. A type other than person or
  // address gives no parts.
  const Case cases[] = {
      {"a middle name inside the given name", kPersonUrn, "Anna Ann Lee", {{"Anna", 0}, {"Ann", 5}, {"Lee", 9}}},
      {"the word processor's type", kOfficePersonUrn, "Mary Ann Smith", {{"Mary", 0}, {"Ann", 5}, {"Smith", 9}}},
      {"an address", kAddressUrn, "455 Alder St, Portland, OR 97204",
       {{"455 Alder St", 0}, {"Portland", 14}, {"OR", 24}, {"97204", 27}}},
      {"another type", kPhoneUrn, "Anna Ann Lee", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::size_t>> parts;
    for (const auto& part : sub_tags_of(c.urn, c.text)) parts.emplace_back(part.text, part.offset);
    EXPECT_EQ(parts, c.parts) << c.name;
  }
}

TEST(CommitPeopleAndAddresses, CommitsAtRecognizerPositions) {
  // Positions count UTF-16 units without CR and LF, as the recognizer's own commits do: "é" is one
  // unit, the emoji two, the line break none.
  const std::string text = "é😀 Laura Whitfield\r\n1420 Harbor View Rd\nSeattle, WA 98101 with Daniel Okafor";
  hosts::memory::RecordingSite site;
  // "é" is one unit, the emoji two and the space one, so the first name starts at unit 4 and is
  // committed at 5; positions count from 1, as the single-name call below shows. The address
  // follows 4 + 15 units later, at 20, because CR LF counts nothing. Its 19 + 17 units give length
  // 36, since the LF inside counts nothing too. The second name comes 6 units after the address
  // ends, at 62.
  commit_people_and_addresses(text, static_cast<hosts::RecognizerSite2&>(site));
  const std::vector<hosts::memory::Commit> expected{
      {std::string(kPersonUrn), 5, 15, 2},
      {std::string(kAddressUrn), 20, 36, 2},
      {std::string(kPersonUrn), 62, 13, 2},
  };
  EXPECT_EQ(site.commits(), expected);

  site.clear();
  // Called through RecognizerSite instead of RecognizerSite2, the last field is 1 rather than 2. A
  // name at byte 0 is committed at position 1.
  commit_people_and_addresses("Laura Whitfield", static_cast<hosts::RecognizerSite&>(site));
  EXPECT_EQ(site.commits(), (std::vector<hosts::memory::Commit>{{std::string(kPersonUrn), 1, 15, 1}}));
}

TEST(CommitPeopleAndAddresses, LeavesANameInsideAnAddressToTheAddress) {
  hosts::memory::RecordingSite site;
  // The name inside the address gets no commit of its own. Only the address is committed, covering
  // all 22 units from position 1.
  commit_people_and_addresses("12 Laura Whitfield Way", static_cast<hosts::RecognizerSite2&>(site));
  EXPECT_EQ(site.commits(), (std::vector<hosts::memory::Commit>{{std::string(kAddressUrn), 1, 22, 2}}));
}

// Text built to make a careless finder look far ahead at every place: it must still answer.
TEST(PeopleAndAddresses, HostileTextIsReadInOnePass) {
  std::string text;
  // Each 38-byte chunk is a house number followed by words that earlier tables turn down as street
  // or name, repeated 20000 times. It is followed by a 100000-letter word and a 100000-digit
  // number. Only the counts are checked, so a finder that looked far ahead at every place would
  // show up as a slow run, not as a failed expectation.
  for (int i = 0; i < 20000; ++i) text += "1 Oak Oak Oak Oak Oak Oak Oak May Day ";
  text += std::string(100000, 'A') + " " + std::string(100000, '9') + "\n\n\n";
  EXPECT_EQ(find_street_addresses(text).size(), 0u);
  EXPECT_EQ(find_person_names(text).size(), 0u);
}

}  // namespace
}  // namespace dovetrace::smarttag
