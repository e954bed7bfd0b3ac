/*
 * Table-driven tests for printable and repair_text: each row gives an input and its expected
 * output, and the row's name is streamed into every failed expectation so the failing row can be
 * identified.
 */
#include <gtest/gtest.h>

#include "platform/text/printable.h"

namespace dovetrace::text {
namespace {

// The top code point, U+10FFFF (F4 8F BF BF), stays as it is, while F4 90 80 80 decodes past it
// and is escaped byte by byte.
TEST(Printable, ControlCharactersAndBrokenUtf8AreEscapedEverythingElseStays) {
  struct Case {
    const char* name;
    std::string_view text, printed;
  };
  // Literals are split where a hex escape is followed by a character it would otherwise absorb,
  // such as "\xC2\x85" "b". Rows with a NUL give their length explicitly so the view does not stop
  // at the NUL.
  const Case cases[] = {
      {"plain text and tabs", "Caf\xC3\xA9 \\ Co\tLtd \xF0\x9F\x98\x80", "Caf\xC3\xA9 \\ Co\tLtd \xF0\x9F\x98\x80"},
      {"line breaks cannot start a line", "2.0\r\nupdate: no", "2.0\\r\\nupdate: no"},
      {"C0, NUL and DEL", std::string_view("\x1b[2J\0\x7f", 6), "\\x1b[2J\\x00\\x7f"},
      {"C1 controls", "a\xC2\x85" "b\xC2\x9B" "c\xC2\xA0", "a\\u0085b\\u009bc\xC2\xA0"},
      {"both ends of C1", "\xC2\x80" "\xC2\x9F", "\\u0080\\u009f"},
      {"past U+10FFFF", "\xF4\x8F\xBF\xBF \xF4\x90\x80\x80", "\xF4\x8F\xBF\xBF \\xf4\\x90\\x80\\x80"},
      {"bytes that are not UTF-8", "\x9B" "1m \xC3 \xE2\x82 \xED\xA0\x80 \xC0\xAF", "\\x9b1m \\xc3 \\xe2\\x82 \\xed\\xa0\\x80 \\xc0\\xaf"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.printed) << c.name;
}

TEST(RepairText, MalformedSequencesBecomeOneReplacementAndControlsGo) {
  struct Case {
    const char* name;
    std::string_view text, repaired;
    // Most rows leave this false and so drop CR and LF. Only one row sets it.
    bool keep_line_breaks = false;
  };
  // A cut-short sequence such as F0 9F 98 becomes one U+FFFD. ED A0 80 becomes three, because A0
  // is above the 9F that lead ED allows, and each later byte is then stray.
  const Case cases[] = {
      {"valid multi-byte text is left as it is", "J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80\tCo", "J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80\tCo"},
      {"NUL", std::string_view("Ann\0Lee", 7), "AnnLee"},
      {"ESC and DEL", "\x1b[2JEvil\x7f Co", "[2JEvil Co"},
      {"C1 controls and the noncharacters XML refuses", "a\xC2\x85" "b\xEF\xBF\xBE" "c\xEF\xBF\xBD", "abc\xEF\xBF\xBD"},
      {"line breaks dropped", "Elm St\r\nApt 4", "Elm StApt 4"},
      {"line breaks kept where allowed", "Elm St\r\nApt 4\x01", "Elm St\r\nApt 4", true},
      {"Latin-1 bytes", "J\xFCrgen L\xE4tin", "J\xEF\xBF\xBDrgen L\xEF\xBF\xBDtin"},
      {"lone continuation bytes, one each", "a\x80\xBF" "b", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
      {"overlong forms, byte by byte", "\xC0\xAF \xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a 4-byte sequence cut short is one", "x\xF0\x9F\x98" "y", "x\xEF\xBF\xBD" "y"},
      {"cut short at the end", "x\xF0\x9F\x98", "x\xEF\xBF\xBD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string text(c.text);
    // The expected return value is whether the repaired text differs, so a row that is fit already
    // also checks that no change is reported.
    EXPECT_EQ(repair_text(text, c.keep_line_breaks), c.text != c.repaired) << c.name;
    EXPECT_EQ(text, c.repaired) << c.name;
  }
}

}  // namespace
}  // namespace dovetrace::text
