#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/text_units_p.h"
#include "platform/text/utf16.h"

namespace dovetrace::text {
namespace {

TEST(Utf16, ConvertsPositionsBothWays) {
  const std::string text = "a\u00E9\U0001D11Eb";  // bytes 1+2+4+1, units 1+1+2+1
  EXPECT_EQ(utf16_length(text), 5);
  EXPECT_EQ(utf16_offset_of_byte(text, 3), 2u);
  EXPECT_EQ(utf16_offset_of_byte(text, 7), 4u);
  EXPECT_EQ(byte_offset_of_utf16(text, 2), 3u);
  EXPECT_EQ(byte_offset_of_utf16(text, 4), 7u);
  EXPECT_EQ(byte_offset_of_utf16(text, 3), 7u);  // between the halves of a surrogate pair
  EXPECT_EQ(utf16_length("a\xFF\xC3"), 3);      // stray bytes count one each
  EXPECT_THROW((void)utf16_offset_of_byte(text, 9), std::out_of_range);
  EXPECT_THROW((void)byte_offset_of_utf16(text, 6), std::out_of_range);
}

// Runs of ASCII are counted eight bytes at a time: in texts with runs of every length between
// characters of every size and stray bytes, the positions agree with a count character by character.
TEST(Utf16, PositionsInLongTextsAgreeWithACountCharacterByCharacter) {
  const std::vector<std::string> pieces = {"\u00E9", "\u20AC", "\U0001D11E", "\xFF", "\xC3", "\xE2\x82"};
  std::mt19937 random(1214);
  for (int t = 0; t < 300; ++t) {
    std::string text;
    while (text.size() < 60) {
      text.append(random() % 20, 'x');
      text += pieces[random() % pieces.size()];
    }
    // Units before each character, and the character each byte belongs to.
    std::vector<std::size_t> starts, units_before;
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
      const auto step = detail::utf8_step(text, at);
      starts.push_back(at);
      units_before.push_back(units);
      at += step.bytes;
      units += step.units;
    }
    starts.push_back(text.size());
    units_before.push_back(units);
    ASSERT_EQ(utf16_length(text), static_cast<std::int64_t>(units)) << t;
    for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
      for (std::size_t byte = starts[c]; byte < starts[c + 1]; ++byte)
        ASSERT_EQ(utf16_offset_of_byte(text, byte), byte == starts[c] ? units_before[c] : units_before[c + 1])
            << t << " byte " << byte;
      for (std::size_t unit = units_before[c] + 1; unit <= units_before[c + 1]; ++unit)
        ASSERT_EQ(byte_offset_of_utf16(text, unit), starts[c + 1]) << t << " unit " << unit;
    }
    ASSERT_EQ(utf16_offset_of_byte(text, text.size()), units) << t;
  }
}

}  // namespace
}  // namespace dovetrace::text
