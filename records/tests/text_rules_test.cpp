/*
 * Checks, through tables of named cases, how region names and codes are looked up, how text is
 * trimmed, read as a number, translated character by character and turned into dialable digits,
 * and how insert text is built from a template. Each table row carries a label that is streamed
 * into its failure message, so a failing row identifies itself. The insert-text rows start from
 * one sample contact and apply a row-specific change. The last tests feed a company, a foreign
 * automation object and a null pointer through the same formatter.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/automation/object.h"
#include "records/company.h"
#include "records/contact.h"
#include "records/regions.h"
#include "records/text_rules.h"

namespace dovetrace::records {
namespace {

// ---- regions ----------------------------------------------------------------------------------

TEST(StateCode, MatchesNamesAndCodesIgnoringCase) {
  // One row: the label shown on failure, the text looked up and the code expected, where an empty
  // code means no match.
  struct Case {
    const char* name;
    const char* input;
    const char* code;
  };
  // The rows pin down exact matching: blanks around the input are not trimmed, text with non-ASCII
  // or malformed bytes never matches, and particular names are accepted or refused as listed
  // rather than by a general rule.
  const Case cases[] = {
      {"name", "Ontario", "ON"},
      {"lower-case code", "on", "ON"},
      {"leading blank is not trimmed", " ON", ""},
      {"trailing blank is not trimmed", "Ontario ", ""},
      {"misspelt name is accepted", "DISTICT OF COLUMBIA", "DC"},
      {"abbreviated name", "dist. of columbia", "DC"},
      {"code", "DC", "DC"},
      {"full district name is unknown", "District of Columbia", ""},
      {"Yukon alone is unknown", "YUKON", ""},
      {"Yukon Territory", "yukon territory", "YT"},
      {"Northwest Territories has no picker entry", "NORTHWEST TERRITORIES", "NT"},
      {"NT code", "nt", "NT"},
      {"Newfoundland keeps NF", "Newfoundland", "NF"},
      {"NL is not a code here", "NL", ""},
      {"New Mexico is unknown", "New Mexico", ""},
      {"NM is unknown", "NM", ""},
      {"two words", "new york", "NY"},
      {"empty", "", ""},
      {"non-ASCII text does not match", "Qu\xC3\xA9" "bec", ""},
      {"non-ASCII upper case", "QU\xC3\x89" "BEC", ""},
      {"malformed UTF-8", "\xFF\xC3", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StateCode(c.input), c.code) << c.name;
}

TEST(StatePicker, EntriesEndInTheirCodeAndAgreeWithStateCode) {
  const auto& entries = state_picker_entries();
  // Indices 0 to 50 hold the United States entries and 51 onward the Canadian ones; the province
  // check at the end of the loop relies on that split.
  ASSERT_EQ(entries.size(), 63u);
  EXPECT_EQ(entries[0], "Alabama - AL");
  EXPECT_EQ(entries[8], "Dist. of Columbia - DC");
  EXPECT_EQ(entries[55], "Newfoundland - NF");
  EXPECT_EQ(entries[62], "Yukon - YT");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view entry = entries[i];
    // At least six bytes keeps size() - 5 from wrapping and leaves a name of one character or
    // more.
    ASSERT_GE(entry.size(), 6u) << i;
    const std::string code(entry.substr(entry.size() - 2));
    // Each entry ends in " - " plus a two-letter code, so "Yukon - YT" (ten bytes) gives the code
    // "YT" from its last two bytes and the name "Yukon" from its first five.
    const std::string name(entry.substr(0, entry.size() - 5));
    EXPECT_EQ(entry.substr(entry.size() - 5, 3), " - ") << entry;
    // The known gaps of StateCode are the only disagreements with the picker.
    const bool new_mexico = code == "NM";
    // Only NM as a code, and only the names for NM and YT, fail to map back; "Yukon" alone is
    // refused because StateCode wants "Yukon Territory".
    EXPECT_EQ(StateCode(code), new_mexico ? "" : code) << entry;
    EXPECT_EQ(StateCode(name), new_mexico || code == "YT" ? "" : code) << entry;
    // United States first, then Canada; Newfoundland's NF is not in the parser's Canadian set.
    EXPECT_EQ(is_canadian_province_code(code), i >= 51 && code != "NF") << entry;
  }
}

TEST(Regions, CountryFromStateCode) {
  // Only these exact upper-case codes count as Canada; NF, lower case, empty, blank-padded and
  // three-letter text all fall back to the United States.
  for (const char* code : {"NL", "NS", "NB", "MB", "NT", "NU", "YT", "QC", "PE", "ON", "SK", "BC", "AB"})
    EXPECT_EQ(country_for_state_code(code), "Canada") << code;
  for (const char* code : {"NF", "nl", "", "WA", "DC", " ON", "ONT"})
    EXPECT_EQ(country_for_state_code(code), "United States") << code;
}

// ---- TranslateChars, NormalizePhone ----------------------------------------------------------

TEST(TextHelpers, TrimOnlySpacesAndReadNumbersLeniently) {
  // trim_spaces strips only the ' ' character, so tabs at either end survive, and all-blank text
  // yields an empty view.
  EXPECT_EQ(trim_spaces("  a b  "), "a b");
  EXPECT_EQ(trim_spaces("\ta \t"), "\ta \t");  // only spaces go
  EXPECT_EQ(trim_spaces("   "), "");
  // leading_number skips blanks anywhere and stops at the first character that cannot continue a
  // number: " 1 2 " reads as 12, "1.2.3" stops at the second point giving 1.2, and "7e" gives 7
  // because strtod ignores an exponent marker with no digits.
  const struct {
    const char* text;
    double number;
  } cases[] = {{"12abc", 12}, {"abc", 0}, {"", 0}, {" 1 2 ", 12}, {"+41", 41}, {"-3.5x", -3.5}, {"1e3", 1000},
               {"7e", 7},     {"1.2.3", 1.2}};
  for (const auto& c : cases) EXPECT_EQ(leading_number(c.text), c.number) << c.text;
}

TEST(TranslateChars, ReplacesByPositionOrByTheWholeReplacement) {
  struct Case {
    const char* name;
    const char* source;
    const char* find;
    const char* replace;
    const char* expected;
  };
  // Each source character is looked up by its first position k in find and becomes replace's
  // character k if replace has one, otherwise all of replace: with find "abc" and replace "xy", c
  // sits at position 2 and turns into "xy", so "abc" gives "xyxy".
  const Case cases[] = {
      {"empty replacement deletes", "a-b-c", "-", "", "abc"},
      {"one character maps every found character", "abc", "abc", "z", "zzz"},
      {"too short a replacement is appended whole", "abc", "abc", "xy", "xyxy"},
      {"position for position", "cab", "abc", "xyz", "zxy"},
      {"first position of a repeated find character", "aba", "aa", "xy", "xbx"},
      {"case-sensitive", "Abc", "a", "x", "Abc"},
      {"nothing to find", "abc", "", "x", "abc"},
      {"empty source", "", "a", "x", ""},
      {"multi-byte characters count as one", "na\xC3\xAFve", "\xC3\xAF", "i", "naive"},
      {"multi-byte replacement at a position", "a\xC3\xA9", "a\xC3\xA9", "\xC3\xA9" "a", "\xC3\xA9" "a"},
      {"the position counts characters, not bytes", "\xC3\xA9z", "\xC3\xA9z", "12", "12"},
      {"a lone byte does not match inside a character", "\xC3\xA9", "\xC3", "X", "\xC3\xA9"},
      {"malformed bytes pass through", "a\xFF" "b", "b", "c", "a\xFF" "c"},
      {"four-byte character", "x\xF0\x9F\x98\x80y", "\xF0\x9F\x98\x80", "", "xy"},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateChars(c.source, c.find, c.replace), c.expected) << c.name;
}

TEST(TranslateChars, TranslatesTextOfAnyLength) {
  std::string source, expected;
  // 50,000 copies of "a-" make a 100,000-byte source in which every other character is deleted.
  for (int i = 0; i < 50000; ++i) {
    source += "a-";
    expected += "a";
  }
  ASSERT_EQ(source.size(), 100000u);
  EXPECT_EQ(TranslateChars(source, "-", ""), expected);
}

TEST(NormalizePhone, DropsPunctuationAndDialsLetters) {
  struct Case {
    const char* name;
    const char* text;
    const char* digits;
  };
  const Case cases[] = {
      {"letters", "1-800-FLOWERS", "18003569377"},
      {"parentheses, blank and full stop", "(206) 555.1234", "2065551234"},
      {"O is 6, not 0", "555-HOLO", "5554656"},
      {"Q passes, Z is 0", "QUIZ", "Q840"},
      {"lower case", "oz", "60"},
      {"other characters pass", "+1/206", "+1/206"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizePhone(c.text), c.digits) << c.name;
}

// ---- FormatInsertText -------------------------------------------------------------------------

Contact sample_contact() {
  // Company holds a decoy, so the rows prove a contact's name line comes from FullName; the
  // ten-digit phone formats as 206-555-1234.
  Contact c;
  c.FullName = "Ann Lee";
  c.Company = "Not the name";
  c.Street = "1 Main St";
  c.City = "Seattle";
  c.State = "WA";
  c.PostalCode = "98101";
  c.Country = "United States";
  c.Phone = "2065551234";
  return c;
}

TEST(FormatInsertText, FollowsTheTemplate) {
  struct Case {
    const char* name;
    // A captureless lambda converts to this function pointer and edits the row's copy of the
    // sample before formatting.
    void (*change)(Contact&);
    std::string_view format;
    const char* expected;
  };
  // Runs of CRLF collapse to one unless the template itself contains an empty CRLF line, and bare
  // LF is never collapsed. In the line-break row, the name's CRLF runs and the template's break
  // fold into single breaks, leaving "\r\nLee\r\nSeattle".
  const Case cases[] = {
      {"default template", [](Contact&) {}, kDefaultInsertFormat,
       "Ann Lee\r\n1 Main St\r\nSeattle, WA  98101\r\n206-555-1234"},
      {"empty street leaves no empty line", [](Contact& c) { c.Street.clear(); }, kDefaultInsertFormat,
       "Ann Lee\r\nSeattle, WA  98101\r\n206-555-1234"},
      {"a template with an empty line keeps empty lines", [](Contact& c) { c.Street.clear(); },
       "<FullName>\r\n\r\n<Street>\r\n<City>", "Ann Lee\r\n\r\n\r\nSeattle"},
      {"every run of empty lines collapses", [](Contact& c) { c.Street.clear(); c.Country.clear(); },
       "<FullName>\r\n<Street>\r\n<Country>\r\n<Phone>", "Ann Lee\r\n206-555-1234"},
      {"a value's own line breaks leave no empty line",
       [](Contact& c) { c.FullName = "\r\n\r\n\r\nLee\r\n\r\n\r\n"; }, "<FullName>\r\n<City>",
       "\r\nLee\r\nSeattle"},
      {"placeholders are case-sensitive", [](Contact&) {}, "<FULLNAME> <fullname> <Zip", "<FULLNAME> <fullname> <Zip"},
      {"every placeholder, each occurrence", [](Contact&) {},
       "<Country>|<Zip>|<State>|<City>|<City>|<Street>|<FullName>|<Phone>",
       "United States|98101|WA|Seattle|Seattle|1 Main St|Ann Lee|206-555-1234"},
      {"phone that is not a number is kept", [](Contact& c) { c.Phone = "(206) 555-1234"; }, "<Phone>",
       "(206) 555-1234"},
      {"empty phone", [](Contact& c) { c.Phone.clear(); }, "[<Phone>]", "[]"},
      {"bare LF is not an empty line", [](Contact& c) { c.Street.clear(); }, "<FullName>\n<Street>\n<City>",
       "Ann Lee\n\nSeattle"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row keeps one row's change from leaking into the next.
    Contact contact = sample_contact();
    c.change(contact);
    EXPECT_EQ(FormatInsertText(contact, c.format), c.expected) << c.name;
  }
}

TEST(FormatInsertText, PhoneNumbersFillThePatternFromTheRight) {
  struct Case {
    const char* name;
    const char* phone;
    const char* expected;
  };
  // Digits fill "###-###-####" from the right: "5551234" fills the last seven positions and leaves
  // the first group empty, giving "-555-1234", while an eleventh digit widens the first group, so
  // "12065551234" gives "1206-555-1234". A minus sign is prefixed only when digits remain. Text
  // that cannot be read whole as a number, or that exceeds the range of a double, comes back
  // unchanged.
  const Case cases[] = {
      {"ten digits", "2065551234", "206-555-1234"},
      {"seven digits leave the first hyphen", "5551234", "-555-1234"},
      {"four digits leave both hyphens", "1234", "--1234"},
      {"surplus digits widen the first group", "12065551234", "1206-555-1234"},
      {"long numbers keep every digit", "12345678901234567890", "1234567890123-456-7890"},
      {"zero shows no digits", "0", "--"},
      {"blanks around", " 2065551234\t", "206-555-1234"},
      {"thousands commas", "2,065,551,234", "206-555-1234"},
      {"decimal part rounds half away from zero", "2065551234.5", "206-555-1235"},
      {"decimal part rounds down", "2065551234.49", "206-555-1234"},
      {"exponent", "2.065551234E9", "206-555-1234"},
      {"negative exponent", "20655512340e-1", "206-555-1234"},
      {"plus sign", "+5551234", "-555-1234"},
      {"minus sign", "-5551234", "--555-1234"},
      {"empty", "", ""},
      {"punctuated number is text", "(206) 555-1234", "(206) 555-1234"},
      {"hyphenated number is text", "206-555-1234", "206-555-1234"},
      {"blank inside is text", "555 1234", "555 1234"},
      {"misplaced commas are text", "20,65", "20,65"},
      {"letters are text", "555-HOLO", "555-HOLO"},
      {"beyond any number is text", "1e400", "1e400"},
      {"lone sign is text", "-", "-"},
  };
  for (const auto& c : cases) {
    // A default contact with only the phone set; the template has no CRLF, so the result is the
    // formatted phone alone, and it must equal what format_phone_text gives directly.
    Contact contact;
    contact.Phone = c.phone;
    EXPECT_EQ(FormatInsertText(contact, "<Phone>"), c.expected) << c.name;
    EXPECT_EQ(format_phone_text(c.phone), c.expected) << c.name;
  }
}

TEST(FormatNumber, SurplusDigitsStandAtTheFirstDigitPosition) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // With a bracketed pattern, surplus digits stand where the leftmost '#' is and so land inside
  // the bracket: "12065551234" gives "(1206) 555-1234", and seven digits leave "()".
  const Case cases[] = {
      {"ten digits", "2065551234", "(206) 555-1234"},
      {"seven digits leave the first group empty", "5551234", "() 555-1234"},
      {"surplus digits widen the first group inside its bracket", "12065551234", "(1206) 555-1234"},
      {"empty stays empty", "", ""},
      {"text stays text", "555-HOLO", "555-HOLO"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_number(c.text, "(###) ###-####"), c.expected) << c.name;
}

TEST(FormatInsertText, CompanyUsesItsNameWithItsLineBreaks) {
  Company company;
  // The name's single CRLF survives because collapsing only shortens runs; Division is a decoy
  // that must not appear.
  company.Company = "Acme Corp\r\nSales";
  company.Division = "Not the name";
  company.Street = "2 Pine St";
  company.City = "Portland";
  company.State = "OR";
  company.PostalCode = "97201";
  company.Phone = "(503) 555-0100";
  const std::string expected = "Acme Corp\r\nSales\r\n2 Pine St\r\nPortland, OR  97201\r\n(503) 555-0100";
  EXPECT_EQ(FormatInsertText(company, kDefaultInsertFormat), expected);
  // The same company wrapped in a shared pointer goes through the object overload and must give
  // identical text.
  EXPECT_EQ(FormatInsertText(std::make_shared<Company>(company), kDefaultInsertFormat), expected);
}

// Neither a contact nor a company, but answers to some field names.
class OtherRecord : public automation::Object {
 public:
  // Answers only FullName and City; any other member throws, and the formatter turns that into an
  // empty field.
  automation::Variant invoke(std::string_view member, automation::CallKind, std::span<automation::Variant>) override {
    if (member == "FullName") return automation::Variant("Not used");
    if (member == "City") return automation::Variant("Boise");
    throw automation::AutomationError(automation::errors::kUnknownName, "test", std::string(member));
  }
};

TEST(FormatInsertText, AnyObjectThroughAutomation) {
  const std::string format = "<FullName>|<City>|<Street>";
  EXPECT_EQ(FormatInsertText(automation::ObjectPtr(std::make_shared<Contact>(sample_contact())), format),
            "Ann Lee|Seattle|1 Main St");
  // The by-name path never asks for a name, so the object's FullName answer is unused and the
  // result is "|Boise|"; a null pointer empties every field.
  EXPECT_EQ(FormatInsertText(std::make_shared<OtherRecord>(), format), "|Boise|");
  EXPECT_EQ(FormatInsertText(automation::ObjectPtr(), format), "||");
}

}  // namespace
}  // namespace dovetrace::records
