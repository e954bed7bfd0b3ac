/*
 * Checks that Regex follows the script-engine rules it promises and that its three match calls
 * agree. Table cases cover character classes, alternation order, case, anchors, escapes, back
 * references and the UTF-16 first_index of the recognizer's phone expression. Random subjects
 * compare first_match_starting_at with first_match. Further tests check that matches() returns
 * every match only when global, that empty matches step over whole characters, that bad patterns,
 * bad UTF-8 and runaway backtracking throw AutomationError, and that one Regex shared by threads
 * gives each thread its own correct answers.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation/error.h"
#include "platform/regex/regex.h"

namespace dovetrace::regex {
namespace {

// The recognizer's phone expression: it must give the same first match as the script engine.
const std::string kPhone =
    std::string(R"((^|\s)?((((1|9)(\s|-|\.)?)?((((\((\d{3})\))(\s|-|\.)?)|((\d{3}))(\s|-|\.)))?)?(\d{3})(\s|-|\.)(\d{4})))") +
    "|" + R"((^|\s)?((((1|9)(\s|-|\.)?)?((((\((\d{3})\))(\s|-|\.)?)|((\d{3}))(-|\.))))(\w{3})(\s|-|\.)?(\w{4})))";

struct FirstMatchCase {
  const char* name;
  std::string pattern;
  RegexOptions options;
  std::string subject;
  std::optional<std::string> value;  // nothing: no match expected
  // Expected offset in UTF-16 code units, checked only when a value is expected.
  std::size_t first_index = 0;
};

const FirstMatchCase kFirstMatchCases[] = {
    {"\\s takes space", R"(a\sb)", {}, "a b", "a b", 0},
    {"\\s takes tab", R"(a\sb)", {}, "a\tb", "a\tb", 0},
    {"\\s takes CR", R"(a\sb)", {}, "a\rb", "a\rb", 0},
    {"\\s takes LF", R"(a\sb)", {}, "a\nb", "a\nb", 0},
    {"\\s takes FF", R"(a\sb)", {}, "a\fb", "a\fb", 0},
    {"\\s takes VT", R"(a\sb)", {}, "a\vb", "a\vb", 0},
    {"\\s refuses no-break space", R"(a\sb)", {}, "a\u00A0b", std::nullopt},
    {"\\w is ASCII only", R"(\w+)", {}, "\u00E9t\u00E9", "t", 1},
    {"\\W takes a Latin-1 letter", R"(\W)", {}, "a\u00E9", "\u00E9", 1},
    {"\\d is ASCII only", R"(\d+)", {}, "\u0663 42", "42", 2},
    {"alternatives in order, not longest", "a|ab", {}, "xab", "a", 1},
    {"leftmost before alternative order", "b|a", {}, "ab", "a", 0},
    {"first_index counts UTF-16 units", R"(\d{3}-\d{4})", {}, "Caf\u00E9 \U0001D11E 555-1234", "555-1234", 8},
    {"case-sensitive by default", "avery", {}, "AVERY", std::nullopt},
    {"ignore case", "avery", {.ignore_case = true}, "x AVERY", "AVERY", 2},
    {"ignore case beyond ASCII", "caf\u00E9", {.ignore_case = true}, "CAF\u00C9", "CAF\u00C9", 0},
    {"$ only at the very end", "a$", {}, "a\n", std::nullopt},
    {"multiline ^ after a line break", "^b", {.multiline = true}, "a\nb", "b", 2},
    {"script-style \\u escape", R"(\u00e9)", {}, "caf\u00E9", "\u00E9", 3},
    {"unset group refers back to empty", R"((a)?\1b)", {}, "b", "b", 0},
    {"phone: seven digits", kPhone, {}, "Call 555-1234 now", " 555-1234", 4},
    {"phone: area code in parentheses", kPhone, {}, "call (206) 555-1234.", " (206) 555-1234", 4},
    {"phone: lettered number", kPhone, {}, "1-800-FLOWERS", "1-800-FLOWERS", 0},
    {"phone: first of two numbers", kPhone, {}, "Tel 206.555.1234 or 555-9876", " 206.555.1234", 3},
    {"phone: inside longer digit groups", kPhone, {}, "12345-67890", "345-6789", 2},
    {"phone: no boundary at the end", kPhone, {}, "555-12345", "555-1234", 0},
    {"phone: none", kPhone, {}, "no number 55-12", std::nullopt},
};

TEST(Regex, FirstMatchFollowsScriptRules) {
  for (const auto& c : kFirstMatchCases) {
    const auto match = Regex(c.pattern, c.options).first_match(c.subject);
    if (!c.value) {
      EXPECT_FALSE(match) << c.name << ": matched \"" << match->value << "\"";
      continue;
    }
    if (!match) {
      ADD_FAILURE() << c.name << ": no match";
      continue;
    }
    EXPECT_EQ(match->value, *c.value) << c.name;
    EXPECT_EQ(match->first_index, c.first_index) << c.name;
    // The byte offset is checked indirectly: the subject must hold the matched value at
    // byte_offset.
    EXPECT_EQ(c.subject.compare(match->byte_offset, match->value.size(), match->value), 0) << c.name;
  }
}

// Run only at given starts (each tried anchored there), the phone expression gives first_match's
// answer as long as the starts hold every place where a match can begin: every place; the few
// bytes before each run of digits, as the recognizer gives them; and those with continuation bytes
// among them.
TEST(Regex, FirstMatchStartingAtGivesTheFirstMatch) {
  const Regex phone(kPhone);
  const std::vector<std::string> pieces = {"1", "9",  "555", "1234", " ",       "-", ".",
                                           "(", ")", "x",   "ab",   "\u00E9", "\t"};
  // A fixed seed makes the 2000 subjects the same on every run, so a failure repeats.
  std::mt19937 random(1214);
  for (int t = 0; t < 2000; ++t) {
    std::string subject;
    for (int n = static_cast<int>(random() % 16); n > 0; --n) subject += pieces[random() % pieces.size()];
    const auto expected = phone.first_match(subject);
    std::vector<std::size_t> every(subject.size() + 1), near_digits;
    for (std::size_t at = 0; at <= subject.size(); ++at) every[at] = at;
    const auto digit = [&](std::size_t at) { return std::isdigit(static_cast<unsigned char>(subject[at])) != 0; };
    // The longest text the phone expression allows before its first run of three digits is 4
    // bytes, for example " 1-(". So each such run adds the starts from 4 bytes before it up to the
    // run itself. A start is only added past the last one added, which keeps the list increasing
    // and free of duplicates.
    for (std::size_t at = 0; at + 3 <= subject.size(); ++at)
      if (digit(at) && digit(at + 1) && digit(at + 2))
        for (std::size_t start = at >= 4 ? at - 4 : 0; start <= at; ++start)
          if (near_digits.empty() || start > near_digits.back()) near_digits.push_back(start);
    for (const auto* starts : {&every, &near_digits}) {
      // 32 bytes is more than the expression can span: its longest match, such as " 1-(206)
      // 555-1234", is 17 bytes.
      const auto found = phone.first_match_starting_at(subject, *starts, 32);
      ASSERT_EQ(found.has_value(), expected.has_value()) << '"' << subject << '"';
      if (found) {
        EXPECT_EQ(found->value, expected->value) << '"' << subject << '"';
        EXPECT_EQ(found->byte_offset, expected->byte_offset) << '"' << subject << '"';
        EXPECT_EQ(found->first_index, expected->first_index) << '"' << subject << '"';
      }
    }
  }
}

TEST(Regex, MatchesReturnsAllMatchesOnlyWhenGlobal) {
  const std::string subject = "a1 \u00E9b22 c333";
  EXPECT_EQ(Regex(R"(\d+)", {.global = true}).matches(subject),
            (std::vector<Match>{{"1", 1, 1}, {"22", 5, 6}, {"333", 9, 10}}));
  EXPECT_EQ(Regex(R"(\d+)").matches(subject), (std::vector<Match>{{"1", 1, 1}}));
  // An empty match moves on by one whole character, never into the middle of one.
  EXPECT_EQ(Regex("x*", {.global = true}).matches("\u00E9b"),
            (std::vector<Match>{{"", 0, 0}, {"", 1, 2}, {"", 2, 3}}));
  EXPECT_TRUE(Regex("z", {.global = true}).matches(subject).empty());
}

TEST(Regex, BadPatternOrSubjectGivesAutomationError) {
  // Each of these fails to compile, so the Regex constructor itself must throw.
  for (const char* pattern : {"(", "a{2,1}", "[z-a]", "a**"}) {
    try {
      (void)Regex(pattern);
      ADD_FAILURE() << pattern;
    } catch (const automation::AutomationError& e) {
      EXPECT_EQ(e.number(), kSyntaxError) << pattern;
      EXPECT_EQ(e.source(), "regex") << pattern;
      EXPECT_NE(e.description().find("offset"), std::string::npos) << e.description();
    }
  }
  // 0xFF is never valid in UTF-8. This first call on the subject validates it and throws.
  EXPECT_THROW((void)Regex("a").first_match("a\xFF"), automation::AutomationError);
  // Runaway backtracking ends in an error instead of running for ever.
  EXPECT_THROW((void)Regex("(a+)+$").first_match(std::string(64, 'a') + "!"), automation::AutomationError);
}

TEST(Regex, OneRegexServesManyThreads) {
  const Regex phone(kPhone, {.global = true});
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread puts t spaces in front of the same text. Its first match, the space before
      // "555-1234", then begins at unit t + 4, so a result crossing over from another thread would
      // be caught.
      const std::string subject = std::string(t, '\u0020') + "call 555-1234 or 206.555.9876";
      for (int i = 0; i < 500; ++i) {
        const auto found = phone.matches(subject);
        // Each thread writes only its own slot of `wrong`, so no two threads write to the same
        // counter.
        if (found.size() != 2 || found[0].first_index != static_cast<std::size_t>(t + 4)) ++wrong[t];
      }
    });
  }
  // All threads are joined before `wrong` is read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}


}  // namespace
}  // namespace dovetrace::regex
