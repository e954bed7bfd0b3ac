/*
 * Tests the Arguments parser with a spec where app takes a value and machine is a bare flag.
 * Options are pulled out wherever they stand, and words after -- stay positional. Each malformed
 * use throws UsageError with a fixed message.
 */
#include <gtest/gtest.h>

#include "apps/dovetrace/command_line.h"

namespace dovetrace::cli {
namespace {

Arguments parse(std::vector<std::string> words) {
  // The true beside "app" makes it take a value, either as the next word or after =. "machine" has
  // no second field, so it is a flag and a value for it is refused.
  return Arguments(words, {{"app", true}, {"machine"}});
}

TEST(Arguments, SeparatesOptionsFromPositionalWords) {
  auto args = parse({"get", "--app", "Other", "Dovetrace", "-1", "--machine"});
  EXPECT_EQ(args.positional(), (std::vector<std::string>{"get", "Dovetrace", "-1"}));
  EXPECT_EQ(args.value("app"), "Other");
  EXPECT_TRUE(args.flag("machine"));

  auto inline_value = parse({"--app=A=B", "--", "--machine"});
  EXPECT_EQ(inline_value.value("app"), "A=B");
  EXPECT_FALSE(inline_value.flag("machine"));
  EXPECT_EQ(inline_value.positional(), std::vector<std::string>{"--machine"});
}

TEST(Arguments, RejectsWhatItCannotRead) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* message;
  };
  const Case cases[] = {
      {"unknown option", {"--nope"}, "unknown option --nope"},
      {"missing value", {"x", "--app"}, "--app needs a value"},
      {"value for a flag", {"--machine=yes"}, "--machine takes no value"},
  };
  for (const auto& c : cases) {
    try {
      parse(c.words);
      ADD_FAILURE() << c.name;
    } catch (const UsageError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
  EXPECT_THROW(parse({"a"}).expect_positional(2, "SECTION KEY"), UsageError);
}

}  // namespace
}  // namespace dovetrace::cli
