#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/automation/error.h"
#include "platform/hosts/memory/recording_address_book.h"
#include "platform/hosts/vcard/vcard_address_book.h"
#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"

namespace dovetrace::hosts {
namespace {

namespace fs = std::filesystem;
using automation::AutomationError;
using testing::read_file;
using testing::TempDir;

// Both stamps are fixed so card text and file names can be compared exactly. The counter lives in
// a shared_ptr, so every copy of these stamps (one per folder handed out) draws from the same
// count. The first card is therefore uid-1 and the next uid-2, even across separate add_item
// calls.
vcard::CardStamps fixed_stamps() {
  auto counter = std::make_shared<int>(0);
  return {[counter] { return "uid-" + std::to_string(++*counter); }, [] { return std::string("20261213T101500Z"); }};
}

// Adds one item through the mail-program calls a command makes, setting the properties in order.
void add_item(address_book::Application& app, const std::string& profile,
              const std::vector<std::pair<std::string, std::string>>& properties) {
  // Session() and the MAPI namespace are one object, so the Logon here decides which collection
  // the folder below writes into.
  auto session = app.Session();
  session->Logon(profile);
  auto item = app.GetNamespace("MAPI")->GetDefaultFolder(address_book::kContactsFolder)->Items()->Add(
      address_book::kContactItem);
  for (const auto& [name, value] : properties) item->set_property(name, value);
  item->Save();
  // Logoff clears the collection, so the next add_item starts from its own Logon again.
  session->Logoff();
}

// The comma, semicolon and non-ASCII letter in the names exercise escaping. Only Home fields are
// set, so only a home ADR and TEL are expected.
const std::vector<std::pair<std::string, std::string>> kContact = {
    {"FullName", "Zoë O'Brien, Jr; MD"}, {"FirstName", "Zoë"},          {"LastName", "O'Brien, Jr; MD"},
    {"HomeAddressStreet", "12 Main St"}, {"HomeAddressCity", "Seattle"}, {"HomeAddressState", "WA"},
    {"HomeAddressPostalCode", "98101"},  {"HomeAddressCountry", "USA"},  {"HomeTelephoneNumber", "2065550100"},
};
// A company name with empty first and last names makes a KIND:org card. The street 1 Bay St\2 must
// come out with its backslash doubled, as 1 Bay St\\2.
const std::vector<std::pair<std::string, std::string>> kCompany = {
    {"FullName", "Avery & Sons; Ltd"},     {"CompanyName", "Avery & Sons; Ltd"}, {"FirstName", ""},
    {"LastName", ""},                      {"BusinessAddressStreet", "1 Bay St\\2"},
    {"BusinessAddressCity", "Toronto"},    {"BusinessAddressState", "ON"},
    {"BusinessAddressPostalCode", "M5J 2N8"}, {"BusinessAddressCountry", "Canada"},
    {"BusinessTelephoneNumber", "4165550199"},
};

TEST(VcardAddressBook, WritesOneEscapedCardPerContactAndCompany) {
  TempDir root;
  vcard::VcardAddressBook book(root.path(), fixed_stamps());
  add_item(book, "", kContact);
  add_item(book, "", kCompany);

  // The comma and semicolon become \, and \; while the apostrophe and ë pass through unchanged; N
  // keeps all five components, the last three empty.
  EXPECT_EQ(read_file(root.path() / "default" / "uid-1.vcf"),
            "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:uid-1\r\n"
            "FN:Zoë O'Brien\\, Jr\\; MD\r\n"
            "N:O'Brien\\, Jr\\; MD;Zoë;;;\r\n"
            "ADR;TYPE=home:;;12 Main St;Seattle;WA;98101;USA\r\n"
            "TEL;VALUE=text;TYPE=home,voice:2065550100\r\n"
            "REV:20261213T101500Z\r\nEND:VCARD\r\n");
  // KIND:org comes before UID, the ampersand is left as it is, and only the Business fields
  // appear, typed work.
  EXPECT_EQ(read_file(root.path() / "default" / "uid-2.vcf"),
            "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:org\r\nUID:uid-2\r\n"
            "FN:Avery & Sons\\; Ltd\r\n"
            "N:;;;;\r\n"
            "ORG:Avery & Sons\\; Ltd\r\n"
            "ADR;TYPE=work:;;1 Bay St\\\\2;Toronto;ON;M5J 2N8;Canada\r\n"
            "TEL;VALUE=text;TYPE=work,voice:4165550199\r\n"
            "REV:20261213T101500Z\r\nEND:VCARD\r\n");
  // Cards are created with mode 0600: owner read and write only.
  EXPECT_EQ((fs::status(root.path() / "default" / "uid-1.vcf").permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(VcardAddressBook, FoldsLongLinesWithoutSplittingCharacters) {
  std::string street;
  // Each word is 8 octets because ß takes two. The first fold, at octet 75, lands on a plain
  // letter; the second, 74 octets later, lands on street offset 133, the second byte of a ß, so
  // the fold must move back one octet.
  for (int i = 0; i < 40; ++i) street += "Straße ";
  const std::string card = vcard::format_vcard({{"HomeAddressStreet", street}}, "u", "r");

  std::istringstream lines(card);
  std::string line, unfolded;
  // Rebuilds the logical lines: a physical line starting with a space continues the previous one
  // minus that space, and any other line starts a new one after a \n.
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r') << "every line ends in CR LF";
    line.pop_back();
    EXPECT_LE(line.size(), 75u) << line;
    // The octet right after the fold's space must not be a UTF-8 continuation byte (10xxxxxx), or
    // the fold split a character.
    if (line[0] == ' ') {
      ASSERT_GT(line.size(), 1u);
      EXPECT_NE(static_cast<unsigned char>(line[1]) & 0xC0, 0x80) << "fold inside a UTF-8 sequence: " << line;
      unfolded += line.substr(1);
    } else {
      unfolded += "\n" + line;
    }
  }
  // The street must survive folding intact, followed by empty city, state, postal code and
  // country.
  EXPECT_THAT(unfolded, ::testing::HasSubstr("ADR;TYPE=home:;;" + street + ";;;;\n"));
}

TEST(VcardAddressBook, ProfileNamesPickACollectionFolderAndNeverLeaveTheRoot) {
  struct Case {
    const char* name;
    std::string profile;
    const char* folder;  // nullptr: the logon is refused and nothing is written
  };
  // An empty profile selects default; . and .. and any name containing a slash are refused.
  const Case cases[] = {
      {"empty profile", "", "default"},
      {"named profile", "Work", "Work"},
      {"parent folder", "..", nullptr},
      {"path", "../outside", nullptr},
      {"current folder", ".", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir parent;
    const fs::path root = parent.path() / "contacts";
    // The root does not exist yet; only a Save creates it.
    vcard::VcardAddressBook book(root, fixed_stamps());
    if (c.folder) {
      add_item(book, c.profile, kContact);
      EXPECT_TRUE(fs::exists(root / c.folder / "uid-1.vcf"));
    } else {
      // A refused logon hands out no folder either: the cards never fall back to another collection.
      auto session = book.Session();
      EXPECT_THROW(session->Logon(c.profile), AutomationError);
      EXPECT_THROW((void)session->GetDefaultFolder(address_book::kContactsFolder), AutomationError);
      EXPECT_FALSE(fs::exists(parent.path() / "outside"));
      // A refusal creates nothing, not even the root.
      EXPECT_FALSE(fs::exists(root));
      // Logging on again with a good profile works as before.
      add_item(book, "", kContact);
      EXPECT_TRUE(fs::exists(root / "default" / "uid-1.vcf"));
    }
  }
}

// Add draws a new UID each time, so identical properties still make two separate files rather than
// one overwritten file.
TEST(VcardAddressBook, AddingTheSameRecordTwiceMakesTwoContacts) {
  TempDir root;
  vcard::VcardAddressBook book(root.path());
  add_item(book, "", kContact);
  add_item(book, "", kContact);
  int cards = 0;
  for (const auto& entry : fs::directory_iterator(root.path() / "default")) {
    EXPECT_EQ(entry.path().extension(), ".vcf");
    ++cards;
  }
  EXPECT_EQ(cards, 2);
}

// The same contract holds for the recording stand-in the viewer's tests use and the real adapter.
TEST(AddressBookContract, RefusesWhatTheMailProgramRefuses) {
  TempDir root;
  std::vector<std::shared_ptr<address_book::Application>> books = {
      std::make_shared<vcard::VcardAddressBook>(root.path()), std::make_shared<memory::RecordingAddressBook>()};
  for (const auto& book : books) {
    // Session and GetNamespace("MAPI") must hand out the very same object.
    EXPECT_EQ(book->Session(), book->GetNamespace("MAPI"));
    EXPECT_THROW((void)book->GetNamespace("OTHER"), AutomationError);
    auto folder = book->Session()->GetDefaultFolder(address_book::kContactsFolder);
    // The contacts folder is handed out even without a Logon; any other folder kind must throw.
    EXPECT_THROW((void)book->Session()->GetDefaultFolder(6), AutomationError);
    EXPECT_THROW((void)folder->Items()->Add(1), AutomationError);
    auto item = folder->Items()->Add(address_book::kContactItem);
    // Email1Address is refused while HomeAddressCity is accepted.
    EXPECT_THROW(item->set_property("Email1Address", "a@b"), AutomationError);
    EXPECT_NO_THROW(item->set_property("HomeAddressCity", "Seattle"));
  }
}

TEST(AddressBookFactory, WithoutAnInstalledAddressBookCreatingItFailsAsUnregistered) {
  // An empty factory stands for no installed address book, so creating one must fail with the
  // class-not-registered number.
  address_book::install_factory({});
  try {
    (void)address_book::create_application();
    FAIL() << "expected an error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), automation::errors::kClassNotRegistered);
  }
}

// A real reader of the folder: khard lists and shows the contacts as written.
TEST(VcardAddressBook, KhardReadsTheCards) {
  // A negative status is taken to mean the program could not be started, so the test is skipped
  // rather than failed.
  if (testing::run_program("khard", {"--version"}).status < 0) GTEST_SKIP() << "khard is not installed";
  TempDir root;
  // The root is a subfolder, so the default collection ends up at contacts/default, the path the
  // config below names as the reader's address book.
  vcard::VcardAddressBook book(root.path() / "contacts");
  add_item(book, "", kContact);
  add_item(book, "", kCompany);
  const fs::path config = root.write("khard.conf",
                                     "[addressbooks]\n[[default]]\npath = " + (root.path() / "contacts" / "default").string() +
                                         "\n[general]\ndefault_action = list\neditor = /bin/true\nmerge_editor = /bin/true\n");
  // Every run passes the config with -c ahead of the test's own arguments.
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", config.string()});
    return testing::run_program("khard", args);
  };
  // The yaml output shows unescaped values, so the escaped comma and semicolon must read back as
  // typed.
  const auto shown = run({"show", "--format", "yaml", "Zoë"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_THAT(shown.out, ::testing::HasSubstr("O'Brien, Jr; MD"));
  EXPECT_THAT(shown.out, ::testing::HasSubstr("12 Main St"));
  EXPECT_THAT(shown.out, ::testing::HasSubstr("2065550100"));
  const auto company = run({"show", "--format", "yaml", "Avery"});
  ASSERT_EQ(company.status, 0) << company.err;
  EXPECT_THAT(company.out, ::testing::HasSubstr("Avery & Sons; Ltd"));
  EXPECT_THAT(company.out, ::testing::HasSubstr("M5J 2N8"));
  EXPECT_THAT(company.out, ::testing::HasSubstr("4165550199"));
  // The company is listed as an organisation, the person as an individual.
  const auto kinds = run({"show", "Avery"});
  ASSERT_EQ(kinds.status, 0) << kinds.err;
  EXPECT_THAT(kinds.out, ::testing::HasSubstr("Kind: organisation"));
  const auto person = run({"show", "Zoë"});
  ASSERT_EQ(person.status, 0) << person.err;
  EXPECT_THAT(person.out, ::testing::HasSubstr("Kind: individual"));
}

}  // namespace
}  // namespace dovetrace::hosts
