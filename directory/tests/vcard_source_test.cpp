#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "directory/testing/contract.h"
#include "directory/vcard_source.h"
#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"

namespace dovetrace::directory {
namespace {

using testing::contract_listings;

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
  std::string text = "BEGIN:VCARD\r\nVERSION:" + std::string(version == 3 ? "3.0" : "4.0") + "\r\nUID:" + uid + "\r\n";
  if (l.is_business()) {
    text += version == 3 ? "X-ADDRESSBOOKSERVER-KIND:org\r\n" : "KIND:org\r\n";
    text += "FN:" + escaped(l.business) + "\r\nN:;;;;\r\nORG:" + escaped(l.business) + "\r\n";
  } else {
    text += "FN:" + escaped(l.first + " " + l.last) + "\r\nN:" + escaped(l.last) + ";" + escaped(l.first) + ";;;\r\n";
  }
  text += "ADR;TYPE=work:;;" + escaped(l.number + " " + l.street) + ";" + escaped(l.city) + ";" + escaped(l.state) +
          ";" + escaped(l.zip) + ";\r\n";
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

template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST(ReadVcard, ReadsWhatAddressBooksWrite) {
  const auto card = read_vcard(
      "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann O'Neil\r\nN:O'Neil;Ann;;;\r\nitem1.ADR;TYPE=\"home,pref\":;;77 Lake \r\n"
      " Shore Dr\\nApt 4;Chicago;IL;60601;USA\r\nTEL;VALUE=uri:tel:+1-312-555-0110;ext=2\r\nTEL:555 0111\r\n"
      "END:VCARD\r\n");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->listing.first, "Ann");
  EXPECT_EQ(card->listing.last, "O'Neil");
  EXPECT_EQ(card->listing.number, "77");
  EXPECT_EQ(card->listing.street, "Lake Shore Dr");
  EXPECT_EQ(card->listing.city, "Chicago");
  EXPECT_EQ(card->listing.zip, "60601");
  EXPECT_EQ(card->phones, (std::vector<std::string>{"+1-312-555-0110", "555 0111"}));

  const auto org = read_vcard("BEGIN:VCARD\nVERSION:3.0\nFN:Acme\\, Inc.\nORG:Acme\\, Inc.;Sales\nEND:VCARD\n");
  ASSERT_TRUE(org);
  EXPECT_EQ(org->listing.business, "Acme, Inc.");
  const auto named_only = read_vcard("BEGIN:VCARD\nVERSION:3.0\nFN:Mary Ann Lee\nEND:VCARD\n");
  ASSERT_TRUE(named_only);
  EXPECT_EQ(named_only->listing.first + "|" + named_only->listing.last, "Mary Ann|Lee");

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
  for (std::size_t i = 0; i < listings.size(); ++i)
    write_card(book / (i % 2 ? "work" : "default") / ("card" + std::to_string(i) + ".vcf"),
               card_text(listings[i], i % 3 == 0 ? 3 : 4, "uid-" + std::to_string(i)));

  // khard reads every card back, names and numbers as written.
  dir.write("khard.conf", "[addressbooks]\n[[default]]\npath = " + (book / "default").string() + "\n[[work]]\npath = " +
                              (book / "work").string() + "\n[general]\neditor = /bin/true\nmerge_editor = /bin/true\n");
  const auto listed = dovetrace::testing::run_program("khard", {"-c", (dir.path() / "khard.conf").string(), "list",
                                                                "--parsable"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), static_cast<long>(listings.size()));
  const auto phones = dovetrace::testing::run_program("khard", {"-c", (dir.path() / "khard.conf").string(), "phone",
                                                                "--parsable", "Marsh"});
  EXPECT_NE(phones.out.find("+44"), std::string::npos) << phones.out << phones.err;

  const auto source = std::make_shared<VcardSource>(book);
  EXPECT_EQ(source->size(), listings.size());
  testing::check_contract(Sources({source}), "vcard:" + book.string());

  // A card added, changed or removed is taken in without a restart.
  ListingFilter newcomer;
  newcomer.last_equal = "Quill";
  write_card(book / "default" / "new.vcf",
             card_text(testing::person("Ada", "Quill", "1", "Elm St", "Boise", "ID", "83702", "208-555-0100"), 4, "n"));
  EXPECT_TRUE(eventually([&] { return source->find(newcomer, 5).size() == 1; }));
  write_card(book / "default" / "new.vcf",
             card_text(testing::person("Ada", "Quill", "1", "Elm St", "Nampa", "ID", "83651", "208-555-0100"), 4, "n"));
  EXPECT_TRUE(eventually([&] {
    const auto found = source->find(newcomer, 5);
    return found.size() == 1 && found[0].city == "Nampa";
  }));
  std::filesystem::remove(book / "default" / "new.vcf");
  EXPECT_TRUE(eventually([&] { return source->find(newcomer, 5).empty(); }));
  std::filesystem::create_directories(book / "family");
  write_card(book / "family" / "q.vcf",
             card_text(testing::person("Bo", "Quill", "2", "Elm St", "Boise", "ID", "83702", "208-555-0101"), 3, "q"));
  EXPECT_TRUE(eventually([&] { return source->find(newcomer, 5).size() == 1; })) << "a new collection is watched";
}

TEST(VcardSource, AFolderThatAppearsLaterIsRead) {
  dovetrace::testing::TempDir dir;
  const VcardSource source(dir.path() / "later");
  ListingFilter everyone;
  EXPECT_TRUE(source.find(everyone, 10).empty());
  std::filesystem::create_directories(dir.path() / "later");
  write_card(dir.path() / "later" / "a.vcf",
             card_text(testing::person("Ada", "Quill", "1", "Elm St", "Boise", "ID", "83702", "208-555-0100"), 4, "a"));
  EXPECT_EQ(source.find(everyone, 10).size(), 1u);
}

}  // namespace
}  // namespace dovetrace::directory
