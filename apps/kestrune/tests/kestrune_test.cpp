// The kestrune program as a user runs it: its command line, exit codes and HTTP service.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http_client.h"
#include "platform/testing/listening_process.h"
#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"
#include "server/connection.h"
#include "server/contact_server.h"
#include "server/query_document.h"
#include "server/tests/backends.h"

namespace dovetrace::server {
namespace {

// Runs kestrune with the words and the given stdin, and waits for it.
dovetrace::testing::ProgramRun kestrune(const std::vector<std::string>& words, const std::string& input = "") {
  return dovetrace::testing::run_program(KESTRUNE_PROGRAM, words, input);
}

// A criteria document: `count` elements, those named in `texts` (by position) holding their text.
std::string criteria(std::size_t count, const std::map<std::size_t, std::string>& texts = {}) {
  std::string document = "<Criteria>";
  for (std::size_t i = 0; i < count; ++i) {
    auto it = texts.find(i);
    document += it == texts.end() ? "<F/>" : fmt::format("<F>{}</F>", it->second);
  }
  return document + "</Criteria>";
}

constexpr std::size_t kLastName = 3, kCity = 7;

const char* const kContactsCsv =
    "ContactID,FullName,LastName,City\n"
    "1,Ann Smith,Smith,Seattle\n"
    "2,Bob Smith,Smith,Tacoma\n"
    "3,Sam Space,\" \",Seattle\n";

TEST(KestruneCommandLine, QueriesLoadsAndReportsByExitCode) {
  dovetrace::testing::TempDir folder;
  const std::string db = (folder.path() / "r.sqlite").string();
  const auto csv = folder.write("contacts.csv", kContactsCsv);
  const auto smith = folder.write("smith.xml", criteria(15, {{kLastName, "Smith"}, {kCity, "Seattle"}}));
  const std::string bad_password_uri = "postgresql://RolvaneWebUser:PortalAccess@127.0.0.1:1/Rolvane";

  const struct {
    const char* name;
    std::vector<std::string> words;
    std::string input;
    int status;
    std::string out;  // exact stdout
    std::string err;  // part of stderr
  } cases[] = {
      {"load", {"load", "contacts", "--db", db, csv.string()}, "", 0, "", "imported 3 contacts"},
      {"query from a file", {"contacts", "--db", db, smith.string()}, "", 0,
       "<Contact><ContactID>1</ContactID><FullName>Ann Smith</FullName><FirstName/><LastName>Smith</LastName>"
       "<Title/><Company/><Street/><City>Seattle</City><State/><Country/><PostalCode/><Phone/><Fax/><Email/>"
       "<MapPath/></Contact>\n",
       ""},
      {"a space criterion from stdin", {"contacts", "--db", db, "-"}, criteria(15, {{kLastName, " "}}), 0, "", ""},
      {"nothing found", {"companies", "--db", db}, criteria(13, {{1, "Nobody"}}), 0, "<Company/>\n", ""},
      {"not XML", {"contacts", "--db", db}, "<Criteria><F>", 2, "", "not an XML document"},
      {"too few nodes", {"contacts", "--db", db}, criteria(14), 2, "", "15 input nodes"},
      {"unreadable criteria file", {"contacts", "--db", db, (folder.path() / "none.xml").string()}, "", 1, "",
       "cannot read"},
      {"database failure", {"contacts", "--db", bad_password_uri}, criteria(15), 3, "", "PostgreSQL database"},
      {"malformed CSV imports nothing",
       {"load", "contacts", "--db", db, folder.write("bad.csv", "ContactID,LastName\n9,Late\n10\n").string()}, "",
       2, "", "line 3"},
      {"every row still there, and no more", {"contacts", "--db", db}, criteria(15, {{kLastName, "Late"}}), 0,
       "<Contact/>\n", ""},
      // Values no XML answer can carry would import and then break every query that finds them.
      {"values an answer cannot carry are refused",
       {"load", "contacts", "--db", db,
        folder
            .write("unservable.csv", std::string("ContactID,FullName,FirstName,LastName\n"
                                                 "c1,Ctrl\x01" "Char,A,Ctrltest\n"
                                                 "c2,Bad\xFF" "UTF8,B,Badutf\n"
                                                 "c4,Fine,D,Finetest\n"))
            .string()},
       "", 2, "", "line 2: the FullName value holds the control character U+0001"},
      {"and nothing of that file was imported", {"contacts", "--db", db}, criteria(15, {{kLastName, "Finetest"}}), 0,
       "<Contact/>\n", ""},
      {"every query still answers", {"contacts", "--db", db}, criteria(15), 0, "", ""},
      {"unknown option", {"contacts", "--colour"}, "", 2, "", "unknown option"},
      {"load without a file", {"load", "contacts"}, "", 2, "", "Usage"},
  };
  for (const auto& c : cases) {
    const auto run = kestrune(c.words, c.input);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    if (!c.out.empty()) {
      EXPECT_EQ(run.out, c.out) << c.name;
    }
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.find("PortalAccess"), std::string::npos) << c.name << ": " << run.err;
  }
  EXPECT_NE(kestrune({"contacts", "--db", db}, criteria(15, {{kLastName, " "}})).out.find("<FullName>Sam Space<"),
            std::string::npos)
      << "a criterion of one space survives the criteria document";

  // The service names its database in the environment, out of the process list; --db still wins.
  const dovetrace::testing::ScopedEnv from_environment("KESTRUNE_DB", db);
  EXPECT_NE(kestrune({"contacts"}, criteria(15, {{kLastName, "Smith"}})).out.find("<FullName>Ann Smith<"),
            std::string::npos);
  EXPECT_EQ(kestrune({"contacts", "--db", (folder.path() / "other.sqlite").string()},
                     criteria(15, {{kLastName, "Smith"}}))
                .out,
            "<Contact/>\n");
}

// `kestrune serve` in its own process, stopped with SIGTERM.
class Service : public dovetrace::testing::ListeningProcess {
 public:
  explicit Service(const std::string& db)
      : ListeningProcess(KESTRUNE_PROGRAM, {"serve", "--db", db, "--listen", "127.0.0.1:0", "--workers", "4"}) {}
};

class KestruneServe : public ::testing::TestWithParam<std::string> {};

// Sixteen clients, a thousand requests, good and malformed mixed: every answer is the one for its
// own request.
TEST_P(KestruneServe, AnswersEveryRequestWithItsOwnAnswer) {
  if (GetParam() == "postgresql" && testing::postgres_test_uri().empty()) GTEST_SKIP() << testing::kNoPostgres;
  dovetrace::testing::TempDir folder;
  const testing::TestDatabase database(GetParam());
  const auto& location = database.location();
  const std::string db = database.argument();
  constexpr int kPeople = 50;
  std::string csv = "ContactID,FullName,LastName,City\n";
  for (int i = 0; i < kPeople; ++i) csv += fmt::format("{},Person {},Name{},City{}\n", i, i, i, i % 3);
  ASSERT_EQ(kestrune({"load", "contacts", "--db", db, folder.write("people.csv", csv).string()}).status, 0);

  // Each request is told apart by its body; the expected answers come from the same database.
  struct Request {
    std::string path, body;
    long status;
    std::string answer;
  };
  std::vector<Request> requests;
  ContactServer reference(database_factory(location));
  for (int i = 0; i < 1000; ++i) {
    switch (i % 5) {
      case 0:
        requests.push_back({"/contacts", i % 2 ? "<Criteria><F>" : criteria(3), 400, ""});
        break;
      case 1:
        requests.push_back({"/contacts", criteria(15, {{kCity, fmt::format("City{}", i % 3)}}), 200, ""});
        break;
      case 2:
        requests.push_back({"/companies", criteria(13, {{1, fmt::format("Firm{}", i)}}), 200, ""});
        break;
      default:
        requests.push_back({"/contacts", criteria(15, {{kLastName, fmt::format("Name{}", i % (kPeople + 10))}}), 200, ""});
    }
    auto& r = requests.back();
    if (r.status == 200)
      r.answer = answer_criteria_document(reference, r.path == "/contacts" ? QueryKind::Contacts : QueryKind::Companies,
                                          r.body);
  }

  Service service(db);
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::vector<std::string> wrong;
  std::vector<std::thread> clients;
  for (int t = 0; t < 16; ++t) {
    clients.emplace_back([&] {
      net::HttpClient client;
      for (std::size_t i; (i = next++) < requests.size();) {
        const auto& r = requests[i];
        std::string problem;
        try {
          const auto reply = client.post(service.address() + r.path, r.body, {{"Content-Type", "text/xml"}});
          if (reply.status != r.status || (r.status == 200 && reply.body != r.answer))
            problem = fmt::format("request {}: status {}, body {}", i, reply.status, reply.body.substr(0, 200));
        } catch (const std::exception& e) {
          problem = fmt::format("request {}: {}", i, e.what());
        }
        if (!problem.empty()) {
          std::lock_guard lock(mutex);
          wrong.push_back(problem);
        }
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong answers, the first: " << wrong.front();
  net::HttpClient client;
  EXPECT_EQ(client.get(service.address() + "/contacts").status, 405);
  EXPECT_EQ(client.post(service.address() + "/people", criteria(15), {}).status, 404);
  EXPECT_EQ(service.stop(), 0) << "a clean stop on SIGTERM";
}

INSTANTIATE_TEST_SUITE_P(Backends, KestruneServe, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& backend) { return backend.param; });

}  // namespace
}  // namespace dovetrace::server
