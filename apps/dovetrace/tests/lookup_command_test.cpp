/*
 * Runs the dovetrace lookup command against a DirectoryServer that each test starts on the sample
 * database, then checks what the program sends, prints, exits with and leaves in its settings. The
 * fixture records the last SOAP call the server read, and it can swap the server's results
 * document for a canned one. Settings go into a ScopedRegistry that the program then reads, so the
 * fixture saves the server's WSDL URL before any run. Exit status 0 means records were printed, 1
 * a search status reported as a message, 2 bad usage and 3 an answer that failed or was refused.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <optional>

#include "platform/testing/loopback_http_server.h"
#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"
#include "directory/directory_server.h"
#include "directory/listing_store.h"
#include "directory/testing/sample_database.h"
#include "service/settings/settings.h"

namespace {

using dovetrace::directory::DirectoryServer;
using dovetrace::directory::SoapCall;
using dovetrace::testing::ProgramRun;

dovetrace::testing::ProgramRun dovetrace(const std::vector<std::string>& words) {
  return dovetrace::testing::run_program(DOVETRACE_PROGRAM, words);
}

// Settings are saved under the "Quorvel" root. stored() reads them back and gives "?" when the key
// was never written.
void save(std::string_view section, std::string_view key, std::string_view value) {
  dovetrace::settings::SaveSetting("Quorvel", section, key, value);
}
std::string stored(std::string_view key) { return dovetrace::settings::GetSetting("Quorvel", "Dovetrace\\Bluemarrow", key, "?"); }

// The sample directory, started by the test, with the last request it read.
class LookupTest : public ::testing::Test {
 protected:
  // Initializers run in declaration order, so registry_ and mutex_ exist before server_ starts.
  // server_, declared last, is destroyed first, so its callbacks cannot outlive the members they
  // lock.
  LookupTest()
      : server_({.database = database(),
                 .options = {.on_call =
                                 [this](const SoapCall& call) {
                                   // The lock keeps this callback and sent() from reading and
                                   // writing last_ at the same moment.
                                   std::lock_guard lock(mutex_);
                                   last_ = call;
                                 },
                             .results_document = [this](const SoapCall&) {
                               std::lock_guard lock(mutex_);
                               // While canned_ is empty the server answers from the sample
                               // listings. Once answer_with has run, every call gets that
                               // document.
                               return canned_;
                             }}}) {
    // Points the program at this server; without it the command would look for the directory
    // elsewhere.
    save("Dovetrace\\Bluemarrow", "WSDL_URL", server_.wsdl_url(true));
  }

  static const std::filesystem::path& database() { return dovetrace::directory::testing::sample_database(); }

  // The texts of the last request's arguments, in the order sent.
  std::vector<std::string> sent() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    // Only the text of each argument is kept, in the order the request carried them.
    for (const auto& value : last_.values) texts.push_back(value.text);
    return texts;
  }

  // Every later call answers with this results document instead of the sample listings.
  void answer_with(std::string document) {
    std::lock_guard lock(mutex_);
    canned_ = std::move(document);
  }

  dovetrace::testing::ScopedRegistry registry_;  // before the server: the constructor saves into it
  std::mutex mutex_;
  SoapCall last_;
  std::optional<std::string> canned_;
  DirectoryServer server_;
};

TEST_F(LookupTest, SmithInWashingtonPrintsFormattedRecords) {
  // "5 pages" reaches the request as "5", the last argument, so only the leading number of the
  // counter is sent.
  save("Dovetrace\\Bluemarrow", "ClickThroNum", "5 pages");
  const ProgramRun run = dovetrace({"lookup", "name", "Smith", "--state", "WA"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // An empty first name still takes its place, and the state goes eighth.
  EXPECT_EQ(sent(), (std::vector<std::string>{"", "B", "Smith", "EQ", "", "", "", "WA", "5"}));
  // After the search the counter reads "0" again, so a second lookup would not send it twice.
  EXPECT_EQ(stored("ClickThroNum"), "0") << "spent by the search";
  EXPECT_TRUE(run.out.starts_with("John Smith\n812 Pine St\nSeattle, WA  98101\n(206) 555-0150\n\nMary Smith\n"))
      << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  std::size_t records = 0;
  // Each record's city line holds ", WA  " once. at is moved one past each hit so the next find
  // starts after it, and at least 6 hits means at least 6 Washington records.
  for (std::size_t at = 0; (at = run.out.find(", WA  ", at)) != std::string::npos; ++at) ++records;
  EXPECT_GE(records, 6u);
}

TEST_F(LookupTest, ArgumentsAreBuiltAsTheViewerBuildsThem) {
  // Stored as 3, this count is sent as the first argument of the neighbours search only.
  save("Dovetrace\\Bluemarrow", "NumberOfSearchResultsReturned", "3");
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> sent;
    int status;
  };
  // Each case pairs typed words with the arguments expected. "812 Pine St" is split at its first
  // space into "812" and "Pine St", "98 101" loses its space, "All States" sends an empty state,
  // spaces in business names become +, and a phone goes as typed. A status of -1 skips the exit
  // check, so only the arguments sent are compared.
  const Case cases[] = {
      {"name with street, postal code and all states",
       {"lookup", "name", "Smith", "--first", "John", "--street", "812 Pine St", "--city-or-zip", "98 101", "--state",
        "All States"},
       {"John", "B", "Smith", "EQ", "812", "Pine St", "98101", "", "0"}, 0},
      {"business with plus signs", {"lookup", "business", "Northgate Supply", "--city-or-zip", "Tacoma", "--state", "WA"},
       {"Northgate+Supply", "Tacoma", "WA", "0"}, 0},
      {"phone as typed", {"lookup", "phone", "(253) 555-0187"}, {"(253) 555-0187", "0"}, 0},
      {"address split at the first space", {"lookup", "address", "1420 Harbor View Rd", "--city-or-zip", "Seattle"},
       {"1420", "Harbor View Rd", "Seattle", "", "0"}, 0},
      {"neighbours ask for the stored record count",
       {"lookup", "neighbors", "1420 Harbor View Rd", "--city-or-zip", "Seattle", "--state", "WA"},
       {"3", "1420", "Harbor View Rd", "Seattle", "WA", "0"}, 0},
      {"a city with spaces", {"lookup", "business", "Bakery", "--city-or-zip", "San Francisco"},
       {"Bakery", "San+Francisco", "", "0"}, -1},
  };
  for (const auto& c : cases) {
    const ProgramRun run = dovetrace(c.words);
    if (c.status >= 0) {
      EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    }
    EXPECT_EQ(sent(), c.sent) << c.name;
  }
  const ProgramRun neighbours =
      dovetrace({"lookup", "neighbors", "1420 Harbor View Rd", "--city-or-zip", "Seattle", "--state", "WA"});
  // The neighbours answer is printed too; its first line names the first neighbour found.
  EXPECT_EQ(neighbours.out.substr(0, neighbours.out.find('\n')), "Helen Ostrowski");
}

TEST_F(LookupTest, StatusesEndWithTheViewersMessages) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string err;
  };
  // The search words pick the sample directory's status. The messages join first and last name
  // with one space. That is why "Zyzzyvaquist", with no first name, gives two spaces after "for",
  // and "Al TooMany" gives one. The last three statuses print nothing at all, yet still exit 1.
  const Case cases[] = {
      {"unknown name", {"lookup", "name", "Zyzzyvaquist"}, 1, "Sorry. No listings for  Zyzzyvaquist were found.\n"},
      {"partial", {"lookup", "phone", "Partial"}, 1, "Sorry. No listings for Partial were found.\n"},
      {"too many", {"lookup", "name", "TooMany", "--first", "Al"}, 1,
       "Sorry. Your search for Al TooMany has resulted in too many listings.\nPlease try refining your search.\n"},
      {"multiple cities", {"lookup", "address", "1 MultipleCities"}, 1,
       "The results matched multiple cites, a city name is now required.\n"},
      {"bad input", {"lookup", "business", "BadInput"}, 1,
       "Unable to process your search due to incorrect or missing info.\n"},
      {"server error", {"lookup", "name", "ServerError"}, 1, "There was an Internal Server Error. Please try again later.\n"},
      {"unknown city", {"lookup", "name", "Smith", "--city-or-zip", "Atlantis"}, 1, "The given city name was not found.\n"},
      {"denied", {"lookup", "name", "Denied"}, 1, "Access denied.\n"},
      {"neighbourhood names nothing", {"lookup", "neighbors", "1 NoneFound"}, 1, ""},
      {"a status nobody knows", {"lookup", "name", "OddStatus"}, 1, ""},
      {"OK without records", {"lookup", "name", "OkEmpty"}, 1, ""},
  };
  for (const auto& c : cases) {
    const ProgramRun run = dovetrace(c.words);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, c.err) << c.name;
    // No status message ever puts anything on standard output.
    EXPECT_EQ(run.out, "") << c.name;
  }
}

TEST_F(LookupTest, FailuresAndBadUsage) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string err_part;
  };
  // Faults and unreadable answers exit 3. Mistakes in the command words exit 2 before any request
  // is sent.
  const Case cases[] = {
      {"SOAP fault", {"lookup", "name", "Fault"}, 3, "error 0x80040000 from wsm_SearchByName: Server was unable"},
      {"answer that is no document", {"lookup", "name", "Malformed"}, 3, "not an XML document"},
      {"no kind", {"lookup"}, 2, "expected a search kind"},
      {"unknown kind", {"lookup", "shoe-size", "9"}, 2, "unknown search kind"},
      {"no last name", {"lookup", "name"}, 2, "takes one LAST"},
      {"blank last name", {"lookup", "name", "  "}, 2, "empty"},
      {"option of another kind", {"lookup", "phone", "5550142", "--state", "WA"}, 2, "takes no --state"},
      {"unknown option", {"lookup", "name", "Smith", "--zip", "1"}, 2, "unknown option --zip"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = dovetrace(c.words);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.err_part), std::string::npos) << c.name << ": " << run.err;
  }

  // A counter the 16-bit argument cannot carry: no search, and the counter is spent all the same.
  save("Dovetrace\\Bluemarrow", "ClickThroNum", "70000");
  // 70000 does not fit, so the lookup fails with 3 and the counter is reset to "0" regardless.
  EXPECT_EQ(dovetrace({"lookup", "name", "Smith"}).status, 3);
  EXPECT_EQ(stored("ClickThroNum"), "0");
}

// A value with line breaks of its own must not print as records of its own, nor reach the terminal
// as controls.
TEST_F(LookupTest, ValuesCannotForgeRecordsOrTalkToTheTerminal) {
  // Ann's last name carries three CR LF pairs and the U+009B control.
  answer_with(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><RESULTS><INFO><STATUS>OK</STATUS><SEARCH_ID>S</SEARCH_ID></INFO>"
      "<LISTINGS><LISTING><NAME><FIRST>Ann</FIRST><LAST>Lee&#xD;&#xA;&#xD;&#xA;&#xD;&#xA;Fake Person&#x9B;2J</LAST>"
      "</NAME><ADDRESS><NUM>1</NUM><STREET>Main</STREET><CITY>Austin</CITY><STATE>TX</STATE><ZIP>78701</ZIP>"
      "</ADDRESS><PHONE>5125550100</PHONE></LISTING><LISTING><NAME><FIRST>Bob</FIRST><LAST>Real</LAST></NAME>"
      "<ADDRESS><NUM>2</NUM><STREET>Oak</STREET><CITY>Austin</CITY><STATE>TX</STATE><ZIP>78701</ZIP></ADDRESS>"
      "<PHONE>5125550101</PHONE></LISTING></LISTINGS></RESULTS>");
  const ProgramRun run = dovetrace({"lookup", "name", "Lee"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Find and rfind agree only when a single empty line exists: the one between Ann's and Bob's
  // records. The three line breaks inside the value become one newline, so they add no empty line.
  EXPECT_EQ(run.out.find("\n\n"), run.out.rfind("\n\n")) << "two records, one empty line between them:\n" << run.out;
  EXPECT_NE(run.out.find("Ann Lee\nFake Person\\u009b2J\n1 Main\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\xC2\x9B"), std::string::npos);
}

// Sources of the directory that did not answer are named on the error stream, beside the listings
// found or the no-listings message, as printable text.
TEST_F(LookupTest, SourcesThatDidNotAnswerAreNamed) {
  // Each UNANSWERED entry names a source and why it gave nothing. The second carries the same
  // control character, which is printed escaped.
  const std::string info_end =
      "<UNANSWERED>ldap://127.0.0.1:389/dc=example,dc=org: no answer in time</UNANSWERED>"
      "<UNANSWERED>kestrune+http://127.0.0.1:8080: HTTP 500&#x9B;2J</UNANSWERED></INFO>";
  const std::string notice =
      "Not every directory answered, so listings may be missing:\nldap://127.0.0.1:389/dc=example,dc=org: no answer "
      "in time\nkestrune+http://127.0.0.1:8080: HTTP 500\\u009b2J\n";
  answer_with("<?xml version=\"1.0\"?><RESULTS><INFO><STATUS>OK</STATUS><SEARCH_ID>S</SEARCH_ID>" + info_end +
              "<LISTINGS><LISTING><NAME><FIRST>Ann</FIRST><LAST>Lee</LAST></NAME><ADDRESS><NUM>1</NUM>"
              "<STREET>Main</STREET><CITY>Austin</CITY><STATE>TX</STATE><ZIP>78701</ZIP></ADDRESS>"
              "<PHONE>5125550100</PHONE></LISTING></LISTINGS></RESULTS>");
  ProgramRun run = dovetrace({"lookup", "name", "Lee"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Ann Lee"), std::string::npos) << run.out;
  // The notice goes to the error stream while the listing still goes to standard output, with exit
  // 0.
  EXPECT_EQ(run.err, notice);

  answer_with("<?xml version=\"1.0\"?><RESULTS><INFO><STATUS>NONE FOUND</STATUS>" + info_end +
              "<LISTINGS/></RESULTS>");
  run = dovetrace({"lookup", "name", "Lee"});
  EXPECT_EQ(run.status, 1);
  // With NONE FOUND the notice comes first and the no-listings message follows, exit 1.
  EXPECT_EQ(run.err, notice + "Sorry. No listings for  Lee were found.\n");
}

// Answers past the XML parser's own caps reach the user; those our bounds refuse say why.
TEST_F(LookupTest, LargeAnswersAreReadAndRefusedOnesSayWhy) {
  // Both answers exit 3 with a message saying why. The first is stopped at the parser's nesting
  // depth, the second by a size bound that the message states.
  for (const auto& [trigger, said] : {std::pair{"Deep", "nested more than 1024 levels deep"},
                                      std::pair{"Amplified", "The directory's answer is too large to show (0.1 MB)."}}) {
    const ProgramRun run = dovetrace({"lookup", "name", trigger});
    EXPECT_EQ(run.status, 3) << trigger;
    EXPECT_NE(run.err.find(said), std::string::npos) << trigger << ": " << run.err;
  }

  // Past the bound of listings: refused before the records are made, however small the answer.
  std::string empty_listings;
  // i runs from 0 to 100'000 inclusive, giving 100001 empty listings of 10 bytes each, about 1 MB.
  // The message quotes that count.
  for (int i = 0; i <= 100'000; ++i) empty_listings += "<LISTING/>";
  answer_with("<RESULTS><INFO><STATUS>OK</STATUS></INFO><LISTINGS>" + empty_listings + "</LISTINGS></RESULTS>");
  const ProgramRun refused = dovetrace({"lookup", "name", "Lee"});
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find("The directory's answer holds too many listings to show (100001)."), std::string::npos)
      << refused.err;

  constexpr int kListings = 100'000;  // 20 MB of answer: one text of the SOAP envelope past 10,000,000 characters
  std::string answer = "<?xml version=\"1.0\"?><RESULTS><INFO><STATUS>OK</STATUS><SEARCH_ID>S</SEARCH_ID></INFO><LISTINGS>";
  for (int i = 0; i < kListings; ++i)
    answer += "<LISTING><NAME><FIRST>F" + std::to_string(i) + "</FIRST><LAST>Lee</LAST></NAME><ADDRESS><NUM>1</NUM>"
              "<STREET>Main St</STREET><CITY>Austin</CITY><STATE>TX</STATE><ZIP>78701</ZIP></ADDRESS>"
              "<PHONE>5125550100</PHONE></LISTING>";
  answer_with(answer + "</LISTINGS></RESULTS>");
  const ProgramRun run = dovetrace({"lookup", "name", "Lee"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Each record prints 4 lines (name, street, city line, phone), and one empty line separates
  // neighbours. So 100'000 records give 4 × 100'000 + 99'999 = 5 × 100'000 − 1 newlines.
  EXPECT_EQ(static_cast<int>(std::count(run.out.begin(), run.out.end(), '\n')), kListings * 5 - 1);
  // The last record shows the phone digits formatted and the first name built from its index.
  EXPECT_NE(run.out.find("F99999 Lee\n1 Main St\nAustin, TX  78701\n(512) 555-0100\n"), std::string::npos);
}

TEST_F(LookupTest, ServiceDownExitsThree) {
  std::string closed_url;
  {
    // The server stops at the end of this block, so its URL names a port nobody listens on any
    // more.
    dovetrace::testing::LoopbackHttpServer closed([](const auto&) { return dovetrace::testing::LoopbackHttpServer::Reply{}; });
    closed_url = closed.url("/WebServices/DirectoryAssistance.asmx?wsdl");
  }
  save("Dovetrace\\Bluemarrow", "WSDL_URL", closed_url);
  save("Dovetrace\\Bluemarrow", "ClickThroNum", "2");
  const ProgramRun run = dovetrace({"lookup", "name", "Smith", "--state", "WA"});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("error 0x800C0007 from net"), std::string::npos) << run.err;
  // A failed connection still spends the counter, from "2" to "0".
  EXPECT_EQ(stored("ClickThroNum"), "0");
}

TEST_F(LookupTest, TheInsertFormatAndJsonShapeTheOutput) {
  // The fields in angle brackets are filled from each record. A business's FullName spans two
  // lines, company then department, so the phone follows the department on the second line.
  save("Dovetrace", "InsertFormat", "<FullName> <Phone>");
  const ProgramRun lines = dovetrace({"lookup", "business", "Northgate", "--city-or-zip", "Tacoma"});
  ASSERT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out,
            "Northgate Supply Co.\nSales (253) 555-0187\n\nNorthgate Supply Co.\nOrder Desk (253) 555-0111\n\n"
            "Northgate Supply Co.\nCustomer Care (253) 555-0112\n");

  const ProgramRun json = dovetrace({"lookup", "name", "Whitfield", "--first", "Laura", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // --json prints an array with one object per record, and every value is a string, ListingIndex
  // "0" included.
  const auto records = nlohmann::json::parse(json.out);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["ContactID"], "k0");
  EXPECT_EQ(records[0]["FullName"], "Laura Whitfield");
  EXPECT_EQ(records[0]["Street"], "1420 Harbor View Rd");
  EXPECT_EQ(records[0]["Phone"], "(206) 555-0142");
  EXPECT_EQ(records[0]["Country"], "United States");
  EXPECT_EQ(records[0]["ListingIndex"], "0");
  EXPECT_FALSE(records[0]["SearchID"].get<std::string>().empty());
  EXPECT_FALSE(records[0].contains("MapPath"));
}

}  // namespace
