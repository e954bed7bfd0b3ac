/*
 * Tests `read_vcard` on hand-written card text, then runs a `VcardSource` over a temporary folder
 * while changing files the way address books and sync tools do. `card_text` builds cards from
 * listings, and `write_card` puts each card in place whole by rename. Because the source's reader
 * thread applies changes on its own, every check after a change polls `find` through `eventually`
 * until the index catches up. The last test races a FIFO against a card and guards against a hang
 * with a watchdog that aborts the run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "directory/testing/contract.h"
#include "directory/vcard_source.h"
#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"

namespace dovetrace::directory {
namespace {

using testing::contract_listings;

// Puts a backslash before ';', ',' and '\' so a value stays one component when read back: "Acme,
// Inc." is written as "Acme\, Inc.", and `components` turns it back into "Acme, Inc.".
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ';' || c == ',' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A card as address books write them: 3.0 with N and an X- kind, or 4.0 with KIND and a tel: URI.
std::string card_text(const Listing& l, int version, const std::string& uid) {
  // A version of 3 gives "3.0"; any other value gives "4.0".
  std::string text = "BEGIN:VCARD\r\nVERSION:" + std::string(version == 3 ? "3.0" : "4.0") + "\r\nUID:" + uid + "\r\n";
  if (l.is_business()) {
    text += version == 3 ? "X-ADDRESSBOOKSERVER-KIND:org\r\n" : "KIND:org\r\n";
    // N is left empty so the reader takes the name from ORG, and the org kind line marks the card
    // as a business.
    text += "FN:" + escaped(l.business) + "\r\nN:;;;;\r\nORG:" + escaped(l.business) + "\r\n";
  } else {
    text += "FN:" + escaped(l.first + " " + l.last) + "\r\nN:" + escaped(l.last) + ";" + escaped(l.first) + ";;;\r\n";
  }
  // The components sit where `read_vcard` looks for them: the number and street joined at index 2,
  // then city, state and zip at indexes 3 to 5.
  text += "ADR;TYPE=work:;;" + escaped(l.number + " " + l.street) + ";" + escaped(l.city) + ";" + escaped(l.state) +
          ";" + escaped(l.zip) + ";\r\n";
  // Only 4.0 cards with an international number get a tel: URI, with spaces turned into hyphens:
  // "+44 161 496 0999" becomes "tel:+44-161-496-0999".
  if (version == 4 && l.phone.starts_with('+')) {
    std::string uri = l.phone;
    std::replace(uri.begin(), uri.end(), ' ', '-');
    text += "TEL;VALUE=uri;TYPE=voice:tel:" + uri + "\r\n";
  } else {
    text += "TEL;TYPE=work:" + l.phone + "\r\n";
  }
  return text + "END:VCARD\r\n";
}

void write_card(const std::filesystem::path& file, const std::string& text) {
  // As vdirsyncer and the viewer do: whole, then renamed into place.
  const auto partial = file.parent_path() / ("." + file.filename().string() + ".tmp");
  std::ofstream(partial, std::ios::binary) << text;
  std::filesystem::rename(partial, file);
}

// Tries up to 200 times, 10 ms apart (about 2 s), then checks once more; this gives false only if
// the condition never held.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST(ReadVcard, ReadsWhatAddressBooksWrite) {
  // Covers a group prefix (item1.), a quoted parameter holding a comma, a line folded with a
  // space, "\n" inside the street, and a tel: URI whose ";ext=2" is cut at the ';'.
  const auto card = read_vcard(
      "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann O'Neil\r\nN:O'Neil;Ann;;;\r\nitem1.ADR;TYPE=\"home,pref\":;;77 Lake \r\n"
      " Shore Dr\\nApt 4;Chicago;IL;60601;USA\r\nTEL;VALUE=uri:tel:+1-312-555-0110;ext=2\r\nTEL:555 0111\r\n"
      "END:VCARD\r\n");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->listing.first, "Ann");
  EXPECT_EQ(card->listing.last, "O'Neil");
  // "77 Lake Shore Dr" is the first line of the street component, which is split into number and
  // street.
  EXPECT_EQ(card->listing.number, "77");
  EXPECT_EQ(card->listing.street, "Lake Shore Dr");
  EXPECT_EQ(card->listing.city, "Chicago");
  EXPECT_EQ(card->listing.zip, "60601");
  // Numbers are kept in the order the card lists them; the first becomes the listing's phone.
  EXPECT_EQ(card->phones, (std::vector<std::string>{"+1-312-555-0110", "555 0111"}));

  // Folded with a tab, and \N for a line break, as some writers do.
  const auto tabbed = read_vcard(
      "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Bo;;;\nADR:;;9 Elm St\\NApt 4;Boi\n\tse;ID;83702;\nTEL:208-555-\n\t0100\nEND:VCARD\n");
  ASSERT_TRUE(tabbed);
  // "Boi" + "\tse" unfolds to "Boise", and only the street's first line, before "\N", is kept.
  EXPECT_EQ(tabbed->listing.street + "|" + tabbed->listing.city, "Elm St|Boise");
  EXPECT_EQ(tabbed->phones, std::vector<std::string>{"208-555-0100"});

  const auto org = read_vcard("BEGIN:VCARD\nVERSION:3.0\nFN:Acme\\, Inc.\nORG:Acme\\, Inc.;Sales\nEND:VCARD\n");
  ASSERT_TRUE(org);
  // The escaped comma is unescaped, and only ORG's first component is kept, so "Sales" is dropped.
  EXPECT_EQ(org->listing.business, "Acme, Inc.");
  const auto named_only = read_vcard("BEGIN:VCARD\nVERSION:3.0\nFN:Mary Ann Lee\nEND:VCARD\n");
  ASSERT_TRUE(named_only);
  // With FN alone, the name splits at its last space: "Mary Ann" is the given name and "Lee" the
  // family name.
  EXPECT_EQ(named_only->listing.first + "|" + named_only->listing.last, "Mary Ann|Lee");

  // None of these is a card: empty text, no END, no BEGIN, no name at all, and a line of bare
  // colons with no BEGIN.
  const std::string colons(10000, ':');
  for (const std::string_view broken : {std::string_view(), std::string_view("BEGIN:VCARD\nFN:No end\n"),
                                        std::string_view("FN:No begin\nEND:VCARD\n"),
                                        std::string_view("BEGIN:VCARD\nEND:VCARD\n"), std::string_view(colons)})
    EXPECT_FALSE(read_vcard(broken)) << broken.substr(0, 40);
}

TEST(VcardSource, AnswersTheFiveOperationsFromCardsThatKhardReads) {
  dovetrace::testing::TempDir dir;
  const auto book = dir.path() / "contacts";
  std::filesystem::create_directories(book / "default");
  std::filesystem::create_directories(book / "work");
  const auto listings = contract_listings();
  // Odd indexes go to "work" and even ones to "default"; every third card is 3.0, so both versions
  // and both collections are read.
  for (std::size_t i = 0; i < listings.size(); ++i)
    write_card(book / (i % 2 ? "work" : "default") / ("card" + std::to_string(i) + ".vcf"),
               card_text(listings[i], i % 3 == 0 ? 3 : 4, "uid-" + std::to_string(i)));

  // khard reads every card back, names and numbers as written.
  dir.write("khard.conf", "[addressbooks]\n[[default]]\npath = " + (book / "default").string() + "\n[[work]]\npath = " +
                              (book / "work").string() + "\n[general]\neditor = /bin/true\nmerge_editor = /bin/true\n");
  // khard must be installed; a nonzero status fails here and prints khard's stderr.
  const auto listed = dovetrace::testing::run_program("khard", {"-c", (dir.path() / "khard.conf").string(), "list",
                                                                "--parsable"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), static_cast<long>(listings.size()));
  const auto phones = dovetrace::testing::run_program("khard", {"-c", (dir.path() / "khard.conf").string(), "phone",
                                                                "--parsable", "Marsh"});
  EXPECT_NE(phones.out.find("+44"), std::string::npos) << phones.out << phones.err;

  const auto source = std::make_shared<VcardSource>(book);
  // Allows up to 20 s for the reader's first full reading to finish before anything is counted.
  ASSERT_TRUE(source->wait_until_read(std::chrono::seconds(20)));
  EXPECT_EQ(source->size(), listings.size());
  testing::check_contract(Sources({source}), "vcard:" + book.string());
  ListingFilter postal_code;
  postal_code.zip_equal = "k1a0b1";
  EXPECT_EQ(source->find(postal_code, 5).size(), 1u) << "a postal code is found without its space";

  // A card added, changed or removed is taken in without a restart.
  ListingFilter newcomer;
  newcomer.last_equal = "Quill";
  write_card(book / "default" / "new.vcf",
             card_text(testing::person("Ada", "Quill", "1", "Elm St", "Boise", "ID", "83702", "208-555-0100"), 4, "n"));
  // The rename gives IN_MOVED_TO on the "default" watch, which loads the file.
  EXPECT_TRUE(eventually([&] { return source->find(newcomer, 5).size() == 1; }));
  write_card(book / "default" / "new.vcf",
             card_text(testing::person("Ada", "Quill", "1", "Elm St", "Nampa", "ID", "83651", "208-555-0100"), 4, "n"));
  EXPECT_TRUE(eventually([&] {
    const auto found = source->find(newcomer, 5);
    return found.size() == 1 && found[0].city == "Nampa";
  }));
  // IN_DELETE stores nothing for the path, which erases the card and its postings.
  std::filesystem::remove(book / "default" / "new.vcf");
  EXPECT_TRUE(eventually([&] { return source->find(newcomer, 5).empty(); }));
  // A new directory under the root gets a watch and is then read, so a card written before the
  // watch existed is still found.
  std::filesystem::create_directories(book / "family");
  write_card(book / "family" / "q.vcf",
             card_text(testing::person("Bo", "Quill", "2", "Elm St", "Boise", "ID", "83702", "208-555-0101"), 3, "q"));
  EXPECT_TRUE(eventually([&] { return source->find(newcomer, 5).size() == 1; })) << "a new collection is watched";
}

TEST(VcardSource, AFolderThatAppearsLaterIsRead) {
  dovetrace::testing::TempDir dir;
  const VcardSource source(dir.path() / "later");
  ListingFilter everyone;
  // The folder is missing, so the reader looks for it again every 500 ms; the first reading still
  // ends, so this look-up does not wait.
  EXPECT_TRUE(source.find(everyone, 10).empty());
  std::filesystem::create_directories(dir.path() / "later");
  write_card(dir.path() / "later" / "a.vcf",
             card_text(testing::person("Ada", "Quill", "1", "Elm St", "Boise", "ID", "83702", "208-555-0100"), 4, "a"));
  EXPECT_TRUE(eventually([&] { return source.find(everyone, 10).size() == 1; }));
}

Listing someone(const std::string& last, const std::string& phone) {
  return testing::person("Kay", last, "1", "Elm St", "Boise", "ID", "83702", phone);
}

// Every way a file comes, changes or goes in a folder that other programs keep.
TEST(VcardSource, SeesEveryWayACardComesAndGoes) {
  dovetrace::testing::TempDir dir;
  const auto book = dir.path() / "book";
  std::filesystem::create_directories(book / "default");
  write_card(book / "default" / "kept.vcf", card_text(someone("Kept", "208-555-0100"), 4, "k"));
  const VcardSource source(book);
  ASSERT_TRUE(source.wait_until_read(std::chrono::seconds(20)));
  const auto named = [&](const std::string& last) {
    ListingFilter filter;
    filter.last_equal = last;
    return source.find(filter, 5);
  };
  const auto by_phone = [&](const char* number) {
    ListingFilter filter;
    filter.phone = rules::phone_query(number);
    EXPECT_TRUE(filter.phone) << number;
    return source.find(filter, 5);
  };

  // khard's way: a temporary file, linked to its name, unlinked; nothing is written after the link.
  std::ofstream(book / "default" / "tmpA") << card_text(someone("Linked", "208-555-0101"), 3, "l");
  // A hard link raises only IN_CREATE, with no close-write after it, so the card must be taken
  // from that event alone.
  std::filesystem::create_hard_link(book / "default" / "tmpA", book / "default" / "linked.vcf");
  std::filesystem::remove(book / "default" / "tmpA");
  EXPECT_TRUE(eventually([&] { return named("Linked").size() == 1; })) << "a card linked into place";
  // `origin` is the card's full path, the key the source files it under.
  ASSERT_EQ(named("Linked").at(0).origin, (book / "default" / "linked.vcf").string());

  // Written in place, a second number added; then rewritten without its end: nothing of it is kept.
  std::ofstream(book / "default" / "linked.vcf")
      << card_text(someone("Linked", "208-555-0102"), 3, "l").insert(sizeof("BEGIN:VCARD\r\n") - 1, "TEL:+44 161 496 0999\r\n");
  // The rewrite raises IN_CLOSE_WRITE; the old number must stop matching because a card's postings
  // are replaced whole.
  EXPECT_TRUE(eventually([&] { return by_phone("208-555-0102").size() == 1 && by_phone("208-555-0101").empty(); }));
  // A query on the inserted number finds the card, and the answer shows that number rather than
  // the card's other one.
  EXPECT_EQ(by_phone("441614960999").at(0).phone, "+44 161 496 0999") << "any of its numbers finds a card";
  // Without END:VCARD the text is no card, so the path's earlier card is dropped, not kept.
  std::ofstream(book / "default" / "linked.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Linked;Kay;;;\r\n";
  EXPECT_TRUE(eventually([&] { return named("Linked").empty() && by_phone("208-555-0102").empty(); }));

  // Moved out of the book: forgotten.
  std::filesystem::rename(book / "default" / "kept.vcf", dir.path() / "kept.vcf");
  // IN_MOVED_FROM on the file forgets its card.
  EXPECT_TRUE(eventually([&] { return named("Kept").empty(); })) << "a card moved away";

  // The whole book replaced by renames, as a sync tool swaps a fresh copy in.
  std::filesystem::create_directories(dir.path() / "book.new" / "default");
  write_card(dir.path() / "book.new" / "default" / "new.vcf", card_text(someone("Newname", "208-555-0103"), 4, "n"));
  write_card(book / "default" / "old.vcf", card_text(someone("Oldname", "208-555-0104"), 4, "o"));
  EXPECT_TRUE(eventually([&] { return named("Oldname").size() == 1; }));
  // The root's IN_MOVE_SELF makes the reader drop every watch and read the path again, which by
  // then holds the new book; cards not seen in that reading are erased.
  std::filesystem::rename(book, dir.path() / "book.old");
  std::filesystem::rename(dir.path() / "book.new", book);
  EXPECT_TRUE(eventually([&] { return named("Newname").size() == 1 && named("Oldname").empty(); }));
  write_card(book / "default" / "later.vcf", card_text(someone("Later", "208-555-0105"), 4, "t"));
  EXPECT_TRUE(eventually([&] { return named("Later").size() == 1; })) << "the new book is watched";
  write_card(dir.path() / "book.old" / "default" / "stale.vcf", card_text(someone("Stale", "208-555-0106"), 4, "s"));
  // The absence of a card cannot be polled for, so the test waits a fixed time, then checks once.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(named("Stale").empty()) << "the old book is no longer watched";

  // A collection moved out and another moved in under its name.
  std::filesystem::create_directories(dir.path() / "other");
  write_card(dir.path() / "other" / "o.vcf", card_text(someone("Othername", "208-555-0107"), 4, "x"));
  // The directory's IN_MOVED_FROM on the root forgets every card under "default/"; the IN_MOVED_TO
  // that follows watches and reads the directory now at that name.
  std::filesystem::rename(book / "default", dir.path() / "gone");
  std::filesystem::rename(dir.path() / "other", book / "default");
  EXPECT_TRUE(eventually([&] { return named("Othername").size() == 1 && named("Newname").empty(); }));
}

// A card swapped between a file and a FIFO by renames, as fast as can be: the FIFO is never read,
// look-ups always answer, and the source stops when asked.
TEST(VcardSource, ACardSwappedWithAFifoHoldsNothingUp) {
  dovetrace::testing::TempDir dir;
  write_card(dir.path() / "kept.vcf", card_text(someone("Kept", "208-555-0100"), 4, "k"));
  auto source = std::make_unique<VcardSource>(dir.path());
  ASSERT_TRUE(source->wait_until_read(std::chrono::seconds(20)));
  // A hang is the fault looked for: end the run with a clear word rather than at the suite's time limit.
  std::promise<void> finished;
  // Aborts after 60 s unless `finished` is set, so a blocked look-up or a blocked stop ends the
  // run with a message.
  std::thread watchdog([ended = finished.get_future()] {
    if (ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return;
    std::fprintf(stderr, "look-ups or the source's stop hung on a FIFO\n");
    std::abort();
  });
  std::atomic<bool> stop{false};
  // Each pass puts a regular card at race.vcf and then a FIFO, both by rename, so the reader keeps
  // meeting a FIFO at a card's path.
  std::thread swapper([&] {
    const std::string card = card_text(someone("Race", "208-555-0101"), 3, "r");
    while (!stop) {
      std::ofstream(dir.path() / ".reg") << card;
      std::filesystem::rename(dir.path() / ".reg", dir.path() / "race.vcf");
      // The FIFO is renamed away every pass, so its temporary name is free again and mkfifo must
      // succeed each time.
      ASSERT_EQ(mkfifo((dir.path() / ".fifo").c_str(), 0600), 0);
      std::filesystem::rename(dir.path() / ".fifo", dir.path() / "race.vcf");
    }
  });
  ListingFilter kept;
  kept.last_equal = "Kept";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until) EXPECT_EQ(source->find(kept, 5).size(), 1u);
  stop = true;
  swapper.join();
  // The last swap left a FIFO: never a card, and nothing to wait for.
  EXPECT_TRUE(eventually([&] {
    ListingFilter race;
    race.last_equal = "Race";
    return source->find(race, 5).empty();
  }));
  // Destroying the source signals the reader through its stop pipe and joins it; only after that
  // is the watchdog released.
  source.reset();
  finished.set_value();
  watchdog.join();
}

}  // namespace
}  // namespace dovetrace::directory
