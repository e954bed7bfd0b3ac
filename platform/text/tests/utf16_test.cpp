#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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

}  // namespace
}  // namespace dovetrace::text
