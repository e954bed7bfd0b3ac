#include <gtest/gtest.h>

#include "platform/text/printable.h"

namespace dovetrace::text {
namespace {

TEST(Printable, ControlCharactersAndBrokenUtf8AreEscapedEverythingElseStays) {
  struct Case {
    const char* name;
    std::string_view text, printed;
  };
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

}  // namespace
}  // namespace dovetrace::text
