#include "smarttag/matcher/company_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text_units.h"
#include "smarttag/matcher/name_set_p.h"
#include "smarttag/matcher/testing/literal_search.h"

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
      {.name = "letter case is ignored",
       .entries = {"Avery"},
       .text = "AVERY and avery",
       .expected = {{0, 1, 5}, {0, 11, 5}}},
      {.name = "found inside a longer word", .entries = {"Avery"}, .text = "Averyville", .expected = {{0, 1, 5}}},
      {.name = "entries equal apart from case commit the same ranges again",
       .entries = {"ACME", "Acme"},
       .text = "acme and Acme",
       .expected = {{0, 1, 4}, {0, 10, 4}, {1, 1, 4}, {1, 10, 4}}},
      {.name = "occurrences of one entry do not overlap",
       .entries = {"aa"},
       .text = "aaaaa",
       .expected = {{0, 1, 2}, {0, 3, 2}}},
      {.name = "entries that are prefixes of each other",
       .entries = {"Acme Tools", "Acme"},
       .text = "Acme Tools by Acme",
       .expected = {{0, 1, 10}, {1, 1, 4}, {1, 15, 4}}},
      {.name = "dictionary order comes before text order",
       .entries = {"Tools", "Acme", "Tools"},
       .text = "Acme Tools",
       .expected = {{0, 6, 5}, {1, 1, 4}, {2, 6, 5}}},
      {.name = "Latin-1 letters are ignored in case",
       .entries = {"Café"},
       .text = "CAFÉ café Cafe",
       .expected = {{0, 1, 4}, {0, 6, 4}}},
      {.name = "both ends of the folded Latin-1 range",
       .entries = {"àþ"},
       .text = "ÀÞ àþ",
       .expected = {{0, 1, 2}, {0, 4, 2}}},
      {.name = "y with diaeresis has its capital outside Latin-1",
       .entries = {"Hÿ"},
       .text = "HŸ hÿ",
       .expected = {{0, 1, 2}, {0, 4, 2}}},
      {.name = "division and multiplication signs are not letters",
       .entries = {"a×b", "÷"},
       .text = "A÷B a×B ×",
       .expected = {{0, 5, 3}, {1, 2, 1}}},
      {.name = "sharp s and micro sign keep their own form",
       .entries = {"Straße", "µm"},
       .text = "STRASSE STRAßE µM Μm",
       .expected = {{0, 9, 6}, {1, 16, 2}}},
      {.name = "characters beyond U+FFFF count two units",
       .entries = {"acme", "A😀"},
       .text = "😀 € ACME a😀",
       .expected = {{0, 6, 4}, {1, 11, 3}}},
      {.name = "malformed UTF-8 counts one unit per byte",
       .entries = {"acme"},
       .text = "\xC3( \xFF acme",
       .expected = {{0, 6, 4}}},
      {.name = "a name that begins inside a character counts the bytes before it one unit each",
       .entries = {"\x82\xAC", "b"},
       .text = "a\u20ACb \u20AC\u20AC",
       .expected = {{0, 3, 2}, {0, 6, 2}, {0, 7, 2}, {1, 3, 1}}},
      {.name = "empty entry is passed over", .entries = {"", "b", ""}, .text = "abc", .expected = {{1, 2, 1}}},
      {.name = "empty text", .entries = {"Acme"}, .text = "", .expected = {}},
      {.name = "entry longer than the text", .entries = {"Acme Corporation"}, .text = "Acme", .expected = {}},
      {.name = "no entries", .entries = {}, .text = "Acme", .expected = {}},
      {.name = "positions beyond 32767",
       .entries = {"Acme"},
       .text = std::string(40000, 'x') + " acme",
       .expected = {{0, 40002, 4}}},
      {.name = "a long name and a short one that ends inside it",
       .entries = {"E", "AA@" + std::string(34, 'A')},
       .text = std::string(28, 'A') + "@" + std::string(6, 'A'),
       .expected = {}},
      {.name = "many hits of one entry",
       .entries = {"é"},
       .text = "éÉé",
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

// Small alphabets make many hits, overlaps, prefixes and case twins; the pieces mix ASCII, Latin-1
// pairs, the ÷/× trap, a four-byte character and a stray lead byte.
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
  // A long name over texts made of its own letters: hits of the short name end inside partial
  // matches of the long one all the time.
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

// Names of any length and repeated names: every one is matched.
TEST(CompanyMatcherTest, NamesOfAnyLengthAreMatched) {
  const std::string long_name = "Long " + std::string(16001, 'n');
  const std::vector<std::string> entries = {"Acme", long_name, "Bolt", "acme", long_name};
  const CompanyMatcher matcher(entries);
  for (const std::string& text :
       {std::string("acme and BOLT"), "x " + long_name + " acme", std::string(), long_name + long_name}) {
    EXPECT_EQ(matcher.find_all(text), literal_company_matches(entries, text));
  }
  EXPECT_EQ(matcher.find_all("x " + long_name).size(), 2u);
}

// The names a user adds, planted at every distance from the start of long lines: an automaton that
// loses its place after some number of bytes shows up here (the library used before lost the
// default names from 60 characters on).
std::string plant(std::size_t before, const std::string& name, const std::string& filler, std::mt19937& random) {
  std::string line;
  if (filler.size() == 1) {
    line.assign(before, filler[0]);
  } else {
    static const std::vector<std::string> words = {"the", "meeting", "with", "our", "partners", "in", "Portland",
                                                   "and", "Ltd",     "Co.",  "AVE", "zz",       "x"};
    while (line.size() < before) line += words[random() % words.size()] + ' ';
    line.resize(before);
  }
  return line + " " + name + " zz";
}

const std::vector<std::string> kDefaultNames = {"Avery", "Microsoft", "Quorvel"};

// The lines that lost their company: "x" repeated 0-199 times, then " Avery zz".
TEST(CompanyMatcherTest, TheDefaultNamesAfterRunsOfOneLetter) {
  const CompanyMatcher matcher(kDefaultNames);
  for (std::size_t run = 0; run < 200; ++run) {
    const std::string line = std::string(run, 'x') + " Avery zz";
    EXPECT_EQ(matcher.find_all(line), (Matches{{0, static_cast<std::int64_t>(run) + 2, 5}})) << run << " x";
  }
}

TEST(CompanyMatcherTest, LongLinesAgreeWithTheLiteralSearch) {
  struct Dictionary {
    std::string name;
    std::vector<std::string> entries;
  };
  const std::uint32_t seed = 20261213;
  std::mt19937 random(seed);
  std::vector<Dictionary> dictionaries = {{"default names", kDefaultNames}};
  // Small random dictionaries: letters, digits, punctuation and non-ASCII letters, 2-8 names of
  // 1-12 characters.
  const std::vector<std::string> pieces = {"a", "B", "c", "D", "e", "x", "X", "1", "7", "&", ".",
                                           ",", "-", "'", " ", "é", "Ö", "ß", "ÿ", "€", "😀"};
  for (int d = 0; d < 60; ++d) {
    Dictionary dictionary{"random dictionary " + std::to_string(d), {}};
    const int names = 2 + static_cast<int>(random() % 7);
    for (int n = 0; n < names; ++n) {
      std::string name;
      const int length = 1 + static_cast<int>(random() % 12);
      for (int i = 0; i < length; ++i) name += pieces[random() % pieces.size()];
      dictionary.entries.push_back(name);
    }
    dictionaries.push_back(std::move(dictionary));
  }
  const std::vector<std::string> fillers = {"x", "A", "e", " ", "words"};
  Matches found;
  for (const Dictionary& dictionary : dictionaries) {
    const CompanyMatcher matcher(dictionary.entries);
    for (const std::string& filler : fillers) {
      for (std::size_t before = 0; before <= 400; before += 1 + random() % 7) {
        const std::string& name = dictionary.entries[random() % dictionary.entries.size()];
        const std::string line = plant(before, name, filler, random);
        matcher.find_all(line, found);
        const Matches expected = literal_company_matches(dictionary.entries, line);
        ASSERT_EQ(found, expected) << dictionary.name << ", filler \"" << filler << "\", " << before
                                   << " characters before \"" << name << "\" (seed " << seed << ")";
        ASSERT_FALSE(expected.empty());
      }
    }
  }
}

// A long text is scanned in two halves at once, the first half's scan going on past the middle
// until it meets the second's: names across the middle at every offset, names longer than the
// stretch where the two are compared, and longer than a half, in texts of odd and even length just
// above and well above the length that splits, in ASCII, Latin-1 pairs, ÿ (upper-cased first) and a
// stray lead byte, all agree with the literal search.
TEST(CompanyMatcherTest, NamesAcrossTheMiddleOfALongTextAgreeWithTheLiteralSearch) {
  const std::uint32_t seed = 20261214;
  std::mt19937 random(seed);
  const std::vector<std::string> letters = {"a", "a", "b", "A", " ", "é", "É", "ÿ", "\xC3"};
  const auto random_text = [&](std::size_t pieces) {
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) text += letters[random() % letters.size()];
    return text;
  };
  std::vector<std::vector<std::string>> dictionaries = {
      {"ab", "aab", "ba", "a a", "bab", std::string(70, 'a') + "b", std::string(90, 'b'), "é a", "Ÿ", "aaaa"},
      {std::string(150, 'a'), "a", "ba" + std::string(80, 'a')},
  };
  for (int d = 0; d < 12; ++d) {
    std::vector<std::string> names;
    for (int n = 0; n < 8; ++n) names.push_back(random_text(1 + random() % (n < 2 ? 80 : 6)));
    dictionaries.push_back(std::move(names));
  }
  // Thousands of names of all letters: the automaton's states beyond its full rows are looked up
  // child by child.
  std::vector<std::string> many;
  for (int n = 0; n < 5000; ++n) {
    std::string name = random_text(1 + random() % 3);
    for (int length = 3 + static_cast<int>(random() % 10); length > 0; --length)
      name += static_cast<char>('a' + random() % 26);
    many.push_back(std::move(name));
  }
  many.push_back(std::string(100, 'a') + "b");
  dictionaries.push_back(std::move(many));
  Matches found;
  for (const auto& entries : dictionaries) {
    const CompanyMatcher matcher(entries);
    const bool large = entries.size() > 1000;
    for (const std::size_t size : {127u, 128u, 129u, 130u, 201u, 400u}) {
      if (large && size != 129u && size != 400u) continue;
      const std::size_t middle = size / 2;
      for (std::size_t n = 0; n < entries.size(); n += large ? 250 : 1) {
        const std::string& name = entries[n];
        // From ending just past the middle to beginning just before it.
        for (std::size_t end = middle + 1; end <= std::min(size, middle + name.size()); ++end) {
          std::string text = random_text(size);
          text.resize(size, 'a');
          if (name.size() > end) continue;
          text.replace(end - name.size(), name.size(), name);
          matcher.find_all(text, found);
          ASSERT_EQ(found, literal_company_matches(entries, text))
              << "name " << n << " ending at " << end << " of " << size << " bytes (seed " << seed << ")";
        }
      }
      for (int t = 0; t < (large ? 5 : 20); ++t) {
        std::string text = random_text(size);
        text.resize(size, 'b');
        matcher.find_all(text, found);
        ASSERT_EQ(found, literal_company_matches(entries, text)) << "random text of " << size << " bytes";
      }
    }
  }
}

// A dictionary of the size users keep, over paragraphs of several kilobytes, with every name once
// at the very start and once at the very end of a text.
TEST(CompanyMatcherTest, ALargeDictionaryOverLongParagraphs) {
  const std::uint32_t seed = 7;
  std::mt19937 random(seed);
  const std::vector<std::string> syllables = {"ar", "ben", "co",  "dal", "ex",  "fin", "gor", "hal", "is",  "jo",
                                              "ka", "lum", "mar", "nor", "ov",  "per", "qu",  "ros", "sel", "tor",
                                              "ul", "ver", "wen", "xi",  "yor", "zan", " ",   "&",   "é"};
  std::vector<std::string> entries;
  for (int n = 0; n < 10000; ++n) {
    std::string name = syllables[random() % 26];  // a letter first, as names begin
    const int parts = static_cast<int>(random() % 5);
    for (int p = 0; p < parts; ++p) name += syllables[random() % syllables.size()];
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    entries.push_back(name);
  }
  const CompanyMatcher matcher(entries);
  for (int paragraph = 0; paragraph < 12; ++paragraph) {
    std::string text;
    while (text.size() < 4000) {
      text += random() % 4 == 0 ? entries[random() % entries.size()] : syllables[random() % syllables.size()];
      text += random() % 3 == 0 ? " " : "";
    }
    ASSERT_EQ(matcher.find_all(text), literal_company_matches(entries, text))
        << "paragraph " << paragraph << " (seed " << seed << ")";
  }
  // Every name at the very start and the very end; the literal search checks a sample of them.
  const std::string middle = " the letter of " + std::string(300, 'q') + " ";
  const auto middle_units = utf16_length(middle);
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const auto units = utf16_length(entries[n]);
    const std::pair<std::string, std::int64_t> placed[] = {{entries[n] + middle, 1},
                                                           {middle + entries[n], middle_units + 1}};
    for (const auto& [text, start] : placed) {
      const Matches found = matcher.find_all(text);
      ASSERT_TRUE(std::find(found.begin(), found.end(), CompanyMatch{n, start, units}) != found.end())
          << '"' << entries[n] << "\" at " << start;
      if (n % 97 == 0) {
        ASSERT_EQ(found, literal_company_matches(entries, text)) << '"' << entries[n] << '"';
      }
    }
  }
}

// A cache file passes its digest check only if it is what was written, but whatever its bytes are,
// a set read from them must not make a scan read outside its arrays or loop: damaged sets are
// refused, and any that loads scans safely (the sanitizer build checks every access).
TEST(CompanyMatcherTest, DamagedSetBytesAreRefusedOrScannedSafely) {
  const std::vector<std::string> entries = {"Avery", "Microsoft", "Quorvel", "Ave", "Café", "a&b", "soft"};
  const auto built = detail::NameSet::build(entries, 0);
  const std::string original(built->bytes());
  EXPECT_NE(detail::NameSet::load(original, nullptr, entries.size()), nullptr);
  EXPECT_EQ(detail::NameSet::load(original, nullptr, entries.size() - 1),
            nullptr);  // entries beyond the list
  EXPECT_EQ(detail::NameSet::load(original.substr(0, original.size() - 1), nullptr, entries.size()), nullptr);
  EXPECT_EQ(detail::NameSet::load(original + std::string(4, '\0'), nullptr, entries.size()), nullptr);
  // A byte's class one past the last class (the count is the header's third word after the 8-byte
  // magic; the byte classes close the block).
  std::uint32_t classes = 0;
  std::memcpy(&classes, original.data() + 8 + 2 * 4, sizeof classes);
  ASSERT_LT(classes, 256u);
  for (const std::uint8_t klass : {static_cast<std::uint8_t>(classes - 1), static_cast<std::uint8_t>(classes)}) {
    std::string reclassed = original;
    reclassed[reclassed.size() - 256 + 'A'] = static_cast<char>(klass);
    EXPECT_EQ(detail::NameSet::load(reclassed, nullptr, entries.size()) != nullptr, klass < classes) << int{klass};
  }
  std::mt19937 random(99);
  int loaded = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::string damaged = original;
    for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips)
      damaged[8 + random() % (damaged.size() - 8)] ^= static_cast<char>(1 + random() % 255);
    const auto set = detail::NameSet::load(damaged, nullptr, entries.size());
    if (set == nullptr) continue;
    ++loaded;
    std::size_t hits = 0;
    const std::string_view text = "AVERY met MICROSOFT at the CAFÉ; A&B SOFT AVE";
    set->scan(text, [&](std::uint32_t pattern, std::size_t end) {
      ASSERT_LT(pattern, set->pattern_count());
      ASSERT_LE(end, text.size());
      for (const std::uint32_t entry : set->entries_of(pattern)) ASSERT_LT(entry, entries.size());
      ++hits;
    });
    EXPECT_LT(hits, 1000u);
  }
  EXPECT_GT(loaded, 0);  // some damage is harmless (a label, a unit count) and
                         // must still scan safely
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
