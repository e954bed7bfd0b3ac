#include "smarttag/matcher/company_matcher.h"
#include "platform/text/text_units.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace dovetrace::smarttag {

using text::upper_case_latin1;
using text::utf16_length;
namespace {

using Matches = std::vector<CompanyMatch>;

struct MatchCase {
  const char* name;
  std::vector<std::string> entries;
  std::string text;
  Matches expected;
};

// Hand-checked expectations; the matcher and the literal search must both give them.
const std::vector<MatchCase>& match_cases() {
  static const std::vector<MatchCase> cases = {
      {.name = "letter case is ignored", .entries = {"Avery"}, .text = "AVERY and avery",
       .expected = {{0, 1, 5}, {0, 11, 5}}},
      {.name = "found inside a longer word", .entries = {"Avery"}, .text = "Averyville", .expected = {{0, 1, 5}}},
      {.name = "entries equal apart from case commit the same ranges again", .entries = {"ACME", "Acme"},
       .text = "acme and Acme", .expected = {{0, 1, 4}, {0, 10, 4}, {1, 1, 4}, {1, 10, 4}}},
      {.name = "occurrences of one entry do not overlap", .entries = {"aa"}, .text = "aaaaa",
       .expected = {{0, 1, 2}, {0, 3, 2}}},
      {.name = "entries that are prefixes of each other", .entries = {"Acme Tools", "Acme"},
       .text = "Acme Tools by Acme", .expected = {{0, 1, 10}, {1, 1, 4}, {1, 15, 4}}},
      {.name = "dictionary order comes before text order", .entries = {"Tools", "Acme", "Tools"},
       .text = "Acme Tools", .expected = {{0, 6, 5}, {1, 1, 4}, {2, 6, 5}}},
      {.name = "Latin-1 letters are ignored in case", .entries = {"Café"}, .text = "CAFÉ café Cafe",
       .expected = {{0, 1, 4}, {0, 6, 4}}},
      {.name = "y with diaeresis has its capital outside Latin-1", .entries = {"Hÿ"}, .text = "HŸ hÿ",
       .expected = {{0, 1, 2}, {0, 4, 2}}},
      {.name = "division and multiplication signs are not letters", .entries = {"a×b", "÷"},
       .text = "A÷B a×B ×", .expected = {{0, 5, 3}, {1, 2, 1}}},
      {.name = "sharp s and micro sign keep their own form", .entries = {"Straße", "µm"},
       .text = "STRASSE STRAßE µM Μm", .expected = {{0, 9, 6}, {1, 16, 2}}},
      {.name = "characters beyond U+FFFF count two units", .entries = {"acme", "A😀"},
       .text = "😀 € ACME a😀", .expected = {{0, 6, 4}, {1, 11, 3}}},
      {.name = "malformed UTF-8 counts one unit per byte", .entries = {"acme"}, .text = "\xC3( \xFF acme",
       .expected = {{0, 6, 4}}},
      {.name = "empty entry is passed over", .entries = {"", "b", ""}, .text = "abc", .expected = {{1, 2, 1}}},
      {.name = "empty text", .entries = {"Acme"}, .text = "", .expected = {}},
      {.name = "entry longer than the text", .entries = {"Acme Corporation"}, .text = "Acme", .expected = {}},
      {.name = "no entries", .entries = {}, .text = "Acme", .expected = {}},
      {.name = "positions beyond 32767", .entries = {"Acme"}, .text = std::string(40000, 'x') + " acme",
       .expected = {{0, 40002, 4}}},
      // Hyperscan 5.4.0 failed this scan (-13) and the line lost every tag.
      {.name = "set whose scan the old library failed", .entries = {"E", "AA@" + std::string(34, 'A')},
       .text = std::string(28, 'A') + "@" + std::string(6, 'A'), .expected = {}},
      {.name = "many hits of one entry", .entries = {"é"}, .text = "éÉé",
       .expected = {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}}},
  };
  return cases;
}

TEST(CompanyMatcherTest, HandCasesAgreeWithTheLiteralSearch) {
  for (const MatchCase& c : match_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(literal_company_matches(c.entries, c.text), c.expected);
    EXPECT_EQ(CompanyMatcher(c.entries).find_all(c.text), c.expected);
  }
}

TEST(CompanyMatcherTest, Utf16Length) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t units;
  };
  const Case cases[] = {
      {.name = "empty", .text = "", .units = 0},
      {.name = "ASCII", .text = "abc", .units = 3},
      {.name = "two- and three-byte characters", .text = "é€", .units = 2},
      {.name = "beyond U+FFFF", .text = "😀", .units = 2},
      {.name = "truncated four-byte sequence", .text = "\xF0\x9F\x98", .units = 3},
      {.name = "encoded surrogate", .text = "\xED\xA0\x80", .units = 3},
      {.name = "overlong slash", .text = "\xC0\xAF", .units = 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16_length(c.text), c.units) << c.name;
  }
}

// Small alphabets make many hits, overlaps, prefixes and case twins; the pieces mix ASCII,
// Latin-1 pairs, the ÷/× trap, a four-byte character and a stray lead byte.
TEST(CompanyMatcherTest, RandomDictionariesAgreeWithTheLiteralSearch) {
  const std::vector<std::string> pieces = {"a", "A", "b", "B", " ", "é", "É", "ÿ", "Ÿ", "ß", "÷", "×", "😀", "\xC3"};
  std::mt19937 random(20240611);
  const auto random_string = [&](int max_pieces) {
    std::string s;
    const int count = std::uniform_int_distribution<int>(0, max_pieces)(random);
    for (int i = 0; i < count; ++i) {
      s += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
    return s;
  };
  Matches found;  // reused on purpose: find_all must clear it
  for (int dictionary = 0; dictionary < 300; ++dictionary) {
    std::vector<std::string> entries(std::uniform_int_distribution<std::size_t>(0, 40)(random));
    for (auto& entry : entries) entry = random_string(4);
    const CompanyMatcher matcher(entries);
    for (int t = 0; t < 10; ++t) {
      const std::string text = random_string(80);
      matcher.find_all(text, found);
      ASSERT_EQ(found, literal_company_matches(entries, text)) << "dictionary " << dictionary << ", text " << t;
    }
  }
  // The set whose scans Hyperscan 5.4.0 failed, over texts made of its own letters.
  const std::vector<std::string> failing = {"E", "AA@" + std::string(34, 'A')};
  const CompanyMatcher matcher(failing);
  const std::vector<std::string> letters = {"A", "A", "A", "@", "E", "a"};
  for (int t = 0; t < 500; ++t) {
    std::string text = t == 0 ? std::string(28, 'A') + "@" + std::string(6, 'A') : "";
    const int count = std::uniform_int_distribution<int>(0, 80)(random);
    for (int i = 0; i < count && t > 0; ++i)
      text += letters[std::uniform_int_distribution<std::size_t>(0, letters.size() - 1)(random)];
    matcher.find_all(text, found);
    ASSERT_EQ(found, literal_company_matches(failing, text)) << '"' << text << '"';
  }
}

// A name past the library's pattern length limit makes it refuse the whole set; the set is then
// searched literally, with the same matches, instead of having no companies at all.
TEST(CompanyMatcherTest, ASetTheLibraryRefusesIsSearchedLiterally) {
  const std::string long_name = "Long " + std::string(16001, 'n');
  const std::vector<std::string> entries = {"Acme", long_name, "Bolt"};
  const CompanyMatcher matcher(entries);
  EXPECT_TRUE(matcher.origin().literal);
  for (const std::string& text : {std::string("acme and BOLT"), "x " + long_name + " acme", std::string()}) {
    EXPECT_EQ(matcher.find_all(text), literal_company_matches(entries, text));
  }
  EXPECT_EQ(matcher.find_all("x " + long_name).size(), 1u);
}

// Each concurrent caller needs its own scan state; sharing one would fail or mix results.
TEST(CompanyMatcherTest, ConcurrentCallersGetTheirOwnResults) {
  const std::vector<std::string> entries = {"Acme", "Café", "aa", "Bolt"};
  const std::vector<std::string> texts = {"acme café aaaa", "BOLT and bolt", "nothing here", "CAFÉ aaa Acme"};
  const CompanyMatcher matcher(entries);
  std::vector<Matches> expected;
  for (const auto& text : texts) expected.push_back(literal_company_matches(entries, text));

  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < 2000; ++i) {
        const std::size_t which = (i + t) % texts.size();
        if (matcher.find_all(texts[which]) != expected[which]) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace dovetrace::smarttag
