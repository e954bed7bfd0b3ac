/*
 * Tests reading an answer's status and the bounds that decide whether an answer loads.
 * WaitForStatus is driven with a time::FakeClock, and its pumps() and now() show how many passes
 * the wait made and how far it ran. LoadAnswer, ReadAnswer and ReadAnswerFile get empty,
 * malformed, deep, oversized and name-repeating inputs. The cases check which ones load, and which
 * ones are refused with the message the user would see. Each answer that loads is then passed
 * through ReadListings to show it still gives records.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/time/fake_clock.h"
#include "service/results/listings.h"
#include "service/results/status.h"
#include "service/results/tests/answers.h"

namespace dovetrace::results {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Matching is exact, so "ok" and "OK " are Other, like an unknown text.
TEST(Status, EveryStatusValueIsRecognisedExactly) {
  struct Case {
    const char* text;
    Status kind;
  };
  const Case cases[] = {
      {"OK", Status::Ok},
      {"PARTIAL", Status::Partial},
      {"NONE FOUND", Status::NoneFound},
      {"TOO MANY LISTINGS", Status::TooManyListings},
      {"MULTIPLE CITIES", Status::MultipleCities},
      {"BAD INPUT", Status::BadInput},
      {"INTERNAL SERVER ERROR", Status::InternalServerError},
      {"NO CITY FOUND", Status::NoCityFound},
      {"DENIED", Status::Denied},
      {"ok", Status::Other},
      {"OK ", Status::Other},
      {"SOMETHING NEW", Status::Other},
  };
  for (const auto& c : cases) {
    // Each case gets a new clock, so pumps() counts only that case. A status present from the
    // start returns with no pump at all.
    time::FakeClock clock;
    const auto document = LoadAnswer(answer(c.text, ""));
    ASSERT_TRUE(document) << c.text;
    EXPECT_EQ(ReadStatus(*document), c.text);
    const StatusReading reading = WaitForStatus(*document, {}, clock);
    EXPECT_EQ(reading.text, c.text);
    EXPECT_FALSE(reading.timed_out) << c.text;
    EXPECT_EQ(reading.kind(), c.kind) << c.text;
    EXPECT_EQ(clock.pumps(), 0) << c.text;
  }
}

// An empty STATUS, no STATUS element and a document of another kind all load, yet each leaves the
// status empty. Each must time out with now() exactly at 30s, neither short of kStatusWaitLimit
// nor past it, and with the after_pump hook run once per pump.
TEST(Status, EmptyOrMissingStatusWaitsThirtySecondsOnTheClockThenTimesOut) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty status", answer("", "")},
      {"no status element", "<RESULTS><INFO><SEARCH_ID>1</SEARCH_ID></INFO></RESULTS>"},
      {"another document", "<html><body>Service unavailable</body></html>"},
  };
  for (const auto& c : cases) {
    time::FakeClock clock(100ms);
    int passes = 0;
    const auto document = LoadAnswer(c.text);
    ASSERT_TRUE(document) << c.name;
    const StatusReading reading = WaitForStatus(*document, [&] { ++passes; }, clock);
    EXPECT_TRUE(reading.timed_out) << c.name;
    EXPECT_EQ(reading.kind(), Status::Empty) << c.name;
    EXPECT_EQ(clock.now(), 30s) << c.name;
    EXPECT_EQ(passes, clock.pumps()) << c.name;
  }
}

// The clock starts at 86,390 seconds, so the wait runs across 86,400. It is measured as elapsed
// clock time, so with a one-second step it still ends after 30 pumps.
TEST(Status, TheWaitDoesNotDependOnTheTimeOfDay) {
  // A clock that starts just before midnight in seconds-since-midnight terms still ends the wait.
  time::FakeClock clock(1s);
  clock.advance(86'390s);
  const auto document = LoadAnswer(answer("", ""));
  ASSERT_TRUE(document);
  EXPECT_TRUE(WaitForStatus(*document, {}, clock).timed_out);
  EXPECT_EQ(clock.pumps(), 30);
}

// Pins the exact texts the verbs and the viewer both show, so an edit to one of them fails here.
TEST(Status, SharedMessagesReadAsTheUserSeesThem) {
  EXPECT_EQ(messages::kTimedOut, "Timed Out. Make sure you have a connection to the internet.");
  EXPECT_EQ(messages::kMultipleCities, "The results matched multiple cites, a city name is now required.");
  EXPECT_EQ(messages::kBadInput, "Unable to process your search due to incorrect or missing info.");
  EXPECT_EQ(messages::kInternalServerError, "There was an Internal Server Error. Please try again later.");
}

// Lines are joined with "\r\n" after the heading. With seven sources, five are shown, then "(and 2
// more)". In the long-line case a two-byte character starts at byte 299 and would cross the
// 300-byte limit, so the line is cut before it and "..." is added.
TEST(Status, UnansweredSourcesAreToldInWordsAndBounded) {
  const auto notice_of = [](const std::string& info) {
    return UnansweredNotice(*LoadAnswer("<RESULTS><INFO><STATUS>OK</STATUS>" + info + "</INFO><LISTINGS/></RESULTS>"));
  };
  EXPECT_EQ(notice_of(""), "");
  EXPECT_EQ(notice_of("<UNANSWERED>ldap://h/dc=x: no answer in time</UNANSWERED>"),
            "Not every directory answered, so listings may be missing:\r\nldap://h/dc=x: no answer in time");
  std::string seven;
  for (int i = 1; i <= 7; ++i) seven += "<UNANSWERED>s" + std::to_string(i) + "</UNANSWERED>";
  EXPECT_EQ(notice_of(seven), "Not every directory answered, so listings may be missing:\r\ns1\r\ns2\r\ns3\r\ns4\r\ns5"
                              "\r\n(and 2 more)");
  // A long line is cut between characters, never inside one.
  const std::string long_line = std::string(kLongestUnansweredLine - 1, 'a') + "\xC3\xA9tail";
  EXPECT_EQ(notice_of("<UNANSWERED>" + long_line + "</UNANSWERED>"),
            "Not every directory answered, so listings may be missing:\r\n" +
                std::string(kLongestUnansweredLine - 1, 'a') + "...");
}

// Answers that are not answers end as a failed call does: nothing loads, nothing is shown.
TEST(HostileAnswers, MalformedTruncatedAndDeepAnswersDoNotLoad) {
  // A well-formed answer, from which the truncated cases below are cut.
  const std::string whole = answer("OK", person("Ann", "Lee") + business("Acme", business("Sales")));
  std::string deep;
  // A million open tags, far past kDeepestAnswer and with none closed.
  for (int i = 0; i < 1'000'000; ++i) deep += "<a>";
  struct Case {
    std::string name;
    std::string text;
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"plain text", "Server too busy"},
      {"html", "<html><body><p>Error<br></body></html>"},
      {"two roots", "<RESULTS/><RESULTS/>"},
      {"undeclared entity", "<RESULTS><INFO><STATUS>&bogus;</STATUS></INFO></RESULTS>"},
      {"entity expansion bomb",
       "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><RESULTS><INFO><STATUS>&c;</STATUS></INFO></RESULTS>"},
      {"nested a million deep", deep},
  };
  // Cuts at 1, 38, 75 and so on, never the whole text, so each piece lacks at least the closing
  // tags.
  for (std::size_t cut = 1; cut < whole.size(); cut += 37) cases.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut)});
  for (const auto& c : cases) EXPECT_FALSE(LoadAnswer(c.text).has_value()) << c.name;
}

// Only B1 to B5 form a record, because level five counts as a leaf. The 195 levels below it give
// nothing, however deep the tree goes.
TEST(HostileAnswers, DeeplyNestedBusinessTreeGivesOnlyItsLevelFiveRecord) {
  std::string tree;
  constexpr int kLevels = 200;  // deep, yet within what the parser accepts
  for (int level = 1; level <= kLevels; ++level) tree += "<LISTING><NAME><BUS>B" + std::to_string(level) + "</BUS></NAME>";
  for (int level = 1; level <= kLevels; ++level) tree += "</LISTING>";
  const auto document = LoadAnswer(answer("OK", tree));
  ASSERT_TRUE(document);
  records::Contacts contacts;
  records::Companies companies;
  ReadListings(*document, contacts, companies);
  ASSERT_EQ(companies.Count(), 1);
  EXPECT_EQ(companies.Item(1)->Company, "B1\r\nB2\r\nB3\r\nB4\r\nB5");
}

// A business whose long name is shared by thousands of sub-listings would copy the name into each
// of their records: a 234 KB answer made 307 MB of records. Such an answer does not load; one that
// repeats its names within reason still does, search id and all.
TEST(HostileAnswers, AnswerWhoseRecordsWouldRepeatItsNamesFarBeyondItsSizeIsRefused) {
  // One business with a long name over `leaves` leaves named "b". Each leaf record repeats the
  // long name, so the name's bytes are copied once per leaf.
  const auto tree = [](std::size_t name_size, std::size_t leaves) {
    std::string inner;
    for (std::size_t i = 0; i < leaves; ++i) inner += "<LISTING><NAME><BUS>b</BUS></NAME></LISTING>";
    return "<LISTING><NAME><BUS>" + std::string(name_size, 'A') + "</BUS></NAME>" + inner + "</LISTING>";
  };
  struct Case {
    const char* name;
    std::string text;
    bool loads;
  };
  // Rough sizes against the 16-times rule: 3,000 leaves of 44 bytes plus a 102,400-byte name make
  // about 234 KB, but the records would hold about 307 MB of names. 20,000 people of 47 bytes make
  // about 940 KB, while 20,000 copies of a 1,024-byte search id would be about 20 MB, above 16 ×
  // 940 KB ≈ 15 MB. The cases that load stay below their limit: about 1 MB against 1.6 MB, 0.6 MB
  // against 2.1 MB, and 0.6 MB against 3.3 MB.
  const Case cases[] = {
      {"the reproducer's shape: a 100 KB name over 3,000 leaves", answer("OK", tree(102'400, 3'000), "x"), false},
      {"the same under its own listing's sub-listings", answer("OK", business("Top", tree(102'400, 3'000))), false},
      {"a 1 KB search id copied into 20,000 records",
       answer("OK", [] {
         std::string people;
         for (int i = 0; i < 20'000; ++i) people += "<LISTING><NAME><FIRST/><LAST/></NAME></LISTING>";
         return people;
       }(), std::string(1'024, 'S')),
       false},
      {"a 100 KB name over 10 leaves", answer("OK", tree(102'400, 10)), true},
      {"a 200-byte name over 3,000 leaves", answer("OK", tree(200, 3'000)), true},
      {"five levels of 60-character names over 2,000 leaves",
       answer("OK", [] {
         const std::string name(60, 'N');
         std::string leaves;
         for (int i = 0; i < 2'000; ++i) leaves += "<LISTING><NAME><BUS>" + name + "</BUS></NAME></LISTING>";
         std::string nested = leaves;
         for (int level = 0; level < 4; ++level)
           nested = "<LISTING><NAME><BUS>" + name + "</BUS></NAME>" + nested + "</LISTING>";
         return nested;
       }()),
       true},
  };
  for (const auto& c : cases) {
    const auto document = LoadAnswer(c.text);
    EXPECT_EQ(document.has_value(), c.loads) << c.name << " (" << c.text.size() << " bytes)";
    if (!document) continue;
    records::Contacts contacts;
    records::Companies companies;
    ReadListings(*document, contacts, companies);
    // An answer that loads must still give records, so the bound cannot refuse by emptying the
    // document.
    EXPECT_GT(contacts.Count() + companies.Count(), 0) << c.name;
  }
}

// What the parser's own caps dropped silently is read; what our bounds refuse says why, for the user.
TEST(HostileAnswers, AnswersPastTheParsersCapsAreReadAndRefusedOnesSayWhy) {
  // `levels` nested business listings, each with NAME and BUS.
  const auto tree = [](int levels) {
    std::string text;
    for (int level = 1; level <= levels; ++level) text += "<LISTING><NAME><BUS>B</BUS></NAME>";
    for (int level = 1; level <= levels; ++level) text += "</LISTING>";
    return text;
  };
  std::string repeating = "<LISTING><NAME><BUS>" + std::string(102'400, 'A') + "</BUS></NAME>";
  for (int i = 0; i < 3'000; ++i) repeating += "<LISTING><NAME><BUS>b</BUS></NAME></LISTING>";
  repeating += "</LISTING>";
  // One business whose `count` empty sub-listings each become a company: ten bytes a record.
  const auto empty_sub_listings = [](std::size_t count) {
    std::string text = "<LISTING><NAME><BUS>B</BUS></NAME>";
    // Alternates the self-closing and the open-and-close forms, with a line break inside the tag,
    // so the count before parsing must see both spellings as listings.
    for (std::size_t i = 0; i < count; ++i) text += i % 2 == 0 ? "<LISTING/>" : "<LISTING\n></LISTING>";
    return text + "</LISTING>";
  };
  struct Case {
    const char* name;
    std::string text;
    std::string refusal;  // "" and no document: no answer at all; "" with a document: read
    bool read;
  };
  // Depth counts RESULTS, LISTINGS, one element per LISTING level, then NAME and BUS: tree(1020)
  // nests 1,024 deep and loads, while tree(1021) reaches 1,025 and is refused.
  // empty_sub_listings(n) holds n + 1 listings including the parent, so kMostListings - 1 gives
  // exactly 100,000 and is read, and kMostListings gives 100,001 and is refused with that count.
  // Only "not XML" has no document and an empty refusal.
  const Case cases[] = {
      {"a business tree 300 levels deep", answer("OK", tree(300)), "", true},
      {"a business tree as deep as the bound allows", answer("OK", tree(kDeepestAnswer - 4)), "", true},
      {"one level deeper", answer("OK", tree(kDeepestAnswer - 3)),
       "The directory's answer is nested more than 1024 levels deep and cannot be shown.", false},
      {"records repeating names far beyond the answer's size", answer("OK", repeating),
       "The directory's answer is too large to show (0.3 MB).", false},
      {"a field past any listing's", answer("OK", "<LISTING><NAME><FIRST>" + std::string(10'000'001, 'x') +
                                                      "</FIRST><LAST>Lee</LAST></NAME></LISTING>"),
       "The directory's answer is too large to show (10.1 MB).", false},
      {"not XML", "Server too busy", "", false},
      {"as many listings as the bound allows", answer("OK", empty_sub_listings(kMostListings - 1)), "", true},
      {"one listing more", answer("OK", empty_sub_listings(kMostListings)),
       "The directory's answer holds too many listings to show (100001).", false},
      {"a million empty sub-listings", answer("OK", empty_sub_listings(1'000'000)),
       "The directory's answer holds too many listings to show (1000001).", false},
  };
  for (const auto& c : cases) {
    const auto reading = ReadAnswer(c.text);
    EXPECT_EQ(reading.document.has_value(), c.read) << c.name;
    EXPECT_EQ(reading.refusal, c.refusal) << c.name;
  }
}

// 50,000,000 divided by one listing's size, plus one, makes the listings alone pass 50 MB while
// staying within kMostListings. Every listing must become a contact, and the last one must carry
// ListingIndex count - 1.
TEST(HostileAnswers, FiftyMegabyteAnswerIsReadWhole) {
  std::string listings;
  const std::string one = person("Ann", std::string(600, 'L'));
  const std::size_t count = 50'000'000 / one.size() + 1;
  ASSERT_LE(count, kMostListings);
  listings.reserve(count * one.size());
  for (std::size_t i = 0; i < count; ++i) listings += one;
  const std::string text = answer("OK", listings);
  ASSERT_GE(text.size(), 50'000'000u);
  const auto document = LoadAnswer(text);
  ASSERT_TRUE(document);
  EXPECT_EQ(WaitForStatus(*document).kind(), Status::Ok);
  records::Contacts contacts;
  records::Companies companies;
  ReadListings(*document, contacts, companies);
  EXPECT_EQ(static_cast<std::size_t>(contacts.Count()), count);
  EXPECT_EQ(contacts.Item(contacts.Count())->ListingIndex, std::to_string(count - 1));
}

// One field past the 10,000,000-byte text limit is refused, though the previous test loads whole
// answers of the same size.
TEST(HostileAnswers, FiftyMegabytesInOneFieldIsRefused) {
  const std::string text = answer("OK", "<LISTING><NAME><FIRST>" + std::string(50'000'000, 'x') +
                                            "</FIRST><LAST>Lee</LAST></NAME></LISTING>");
  EXPECT_FALSE(LoadAnswer(text).has_value());
}

// A results file is a look-up's answer saved by another process: read in the encoding it declares, and
// refused with its path when it is not a regular file, is larger than any answer or holds no answer.
TEST(ResultsFile, IsReadInItsOwnEncodingOrRefusedWithItsPathAndTheReason) {
  // Refusals take three forms: "Cannot read <path>: <reason>" for the file checks, "<path> holds
  // no listings document" when the text is no answer, and "<path>: <ReadAnswer's refusal>" for
  // refused answers.
  const dovetrace::testing::TempDir folder;
  const auto fifo = folder.path() / "fifo.xml";
  // Opening a FIFO for reading with no writer blocks, so the file's type must be checked before it
  // is opened.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto large = folder.write("large.xml", "");
  // Resizing sets the size one byte past kLargestResultsFile without writing it, so the size check
  // alone decides this case.
  std::filesystem::resize_file(large, kLargestResultsFile + 1);
  std::string latin1 = answer("OK", person("Ren\xE9" "e", "L\xE9" "ger"));
  // Same bytes on disk as Latin-1 with a matching declaration, so the file must be read in its
  // declared encoding to give the same UTF-8 FullName as the UTF-8 file.
  latin1.replace(latin1.find("utf-8"), 5, "ISO-8859-1");
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string refusal;  // "" for a file that is read
  };
  const Case cases[] = {
      {"ISO-8859-1 declared, Latin-1 bytes", folder.write("latin1.xml", latin1), ""},
      {"UTF-8", folder.write("utf8.xml", answer("OK", person("Ren\xC3\xA9" "e", "L\xC3\xA9" "ger"))), ""},
      {"a FIFO, never waited for", fifo, "Cannot read " + fifo.string() + ": it is not a regular file"},
      {"a folder", folder.path(), "Cannot read " + folder.path().string() + ": it is not a regular file"},
      {"a device", "/dev/zero", "Cannot read /dev/zero: it is not a regular file"},
      {"larger than any answer", large, "Cannot read " + large.string() + ": it is larger than 64 MB"},
      {"missing", folder.path() / "missing.xml",
       "Cannot read " + (folder.path() / "missing.xml").string() + ": No such file or directory"},
      {"not an answer", folder.write("text.xml", "Server too busy"),
       (folder.path() / "text.xml").string() + " holds no listings document"},
      {"too many listings", folder.write("many.xml", answer("OK", [] {
                                           std::string listings;
                                           // The loop runs from 0 to kMostListings inclusive,
                                           // giving 100,001 empty listings, one past the bound.
                                           for (std::size_t i = 0; i <= kMostListings; ++i) listings += "<LISTING/>";
                                           return listings;
                                         }())),
       (folder.path() / "many.xml").string() + ": The directory's answer holds too many listings to show (100001)."},
  };
  for (const auto& c : cases) {
    const auto reading = ReadAnswerFile(c.path);
    EXPECT_EQ(reading.refusal, c.refusal) << c.name;
    // A document comes back exactly when the refusal is empty; the missing-file case shows the
    // system's own error text.
    ASSERT_EQ(reading.document.has_value(), c.refusal.empty()) << c.name;
    if (!reading.document) continue;
    records::Contacts contacts;
    records::Companies companies;
    ReadListings(*reading.document, contacts, companies);
    ASSERT_EQ(contacts.Count(), 1) << c.name;
    EXPECT_EQ(contacts.Item(1)->FullName, "Ren\xC3\xA9" "e L\xC3\xA9" "ger") << c.name;
  }
}

}  // namespace
}  // namespace dovetrace::results
