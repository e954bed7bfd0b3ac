/*
 * Checks the round trip through results_document. ReadListings makes records from an answer,
 * results_document writes them back as a document, and reading that document's xml() text again
 * must give equal records in the same order. The document must also read as an answer, with status
 * OK and the look-up's search id.
 */
#include <gtest/gtest.h>

#include <string>

#include "service/results/listings.h"
#include "service/results/results_document.h"
#include "service/results/status.h"
#include "service/results/tests/answers.h"

namespace dovetrace::results {
namespace {

using namespace testing;

struct Read {
  records::Contacts contacts;
  records::Companies companies;
};

// Unlike the listings test's helper, takes an already loaded document, because results_document
// returns one.
Read read(const xml::Document& answer) {
  Read r;
  ReadListings(answer, r.contacts, r.companies);
  return r;
}

// Compares counts first, then each 1-based item with operator==, reporting the index on failure.
template <class Collection>
void expect_same(const Collection& read_back, const Collection& original) {
  ASSERT_EQ(read_back.Count(), original.Count());
  for (std::int32_t i = 1; i <= original.Count(); ++i) EXPECT_EQ(*read_back.Item(i), *original.Item(i)) << i;
}

// Whatever a look-up found reaches the other process as the very records the look-up made.
TEST(ResultsDocument, ReadListingsGivesBackTheRecordsItWasWrittenFrom) {
  // The cases stress what the writer must keep apart: escaped markup in names, Canadian and
  // non-numeric phones, one name used as both a branch and a leaf, the same path under two
  // neighbouring trees, and the five-level limit.
  const struct Case {
    const char* name;
    std::string answer;
  } cases[] = {
      {"nothing", answer("OK", "")},
      {"people of both countries, names that are markup",
       answer("OK", person("Ann", "Lee &amp; &lt;Sons&gt;") + person("Bob", "Ray", "ON", "K1A0B1", "6135550000") +
                        person("Cy", "Lo", "WA", "98101", "not a number"))},
      {"a business tree: shared and parted levels, a leaf and a branch of the same name",
       answer("OK", person("Ann", "Lee") +
                        business("Acme", business("Sales", business("East") + business("West")) +
                                             business("Parts") + business("Sales", business("North"))))},
      {"neighbouring businesses of one name stay apart",
       answer("OK", business("Acme", business("Sales")) + business("Acme", business("Sales")) + business("Solo"))},
      {"five levels deep", answer("OK", business("A", business("B", business("C", business("D", business("E"))))))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read original = read(xml::Document::load_text(c.answer));
    // Goes through the xml() text and a fresh parse, as another process would receive it.
    const Read back = read(xml::Document::load_text(results_document(original.contacts, original.companies).xml()));
    expect_same(back.contacts, original.contacts);
    expect_same(back.companies, original.companies);
  }
}

// The document must carry the search id "S-9" that the records took from the original answer.
TEST(ResultsDocument, ItIsAnAnswerWithStatusOk) {
  const Read original = read(xml::Document::load_text(answer("OK", person("Ann", "Lee"), "S-9")));
  const auto document = results_document(original.contacts, original.companies);
  EXPECT_EQ(ReadStatus(document), "OK");
  EXPECT_EQ(ReadSearchId(document), "S-9");
}

}  // namespace
}  // namespace dovetrace::results
