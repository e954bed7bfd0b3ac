/*
 * Tests the kestrune-backed directory source against a real kestrune program and against a local
 * HTTP server. The first test writes the contract listings as two CSV files and loads them into
 * one SQLite database with the kestrune program. It then serves that database on loopback and
 * checks the shared contract, skipping the cases that whole-column criteria cannot express. It
 * also checks two failures: a source with nothing listening gives an INTERNAL SERVER ERROR status,
 * and a source text with a path is refused. The second test serves answers that are too large,
 * have too many rows or come too late, and expects a SourceFailure that names the cause.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "directory/kestrune_source.h"
#include "platform/http_server/http_server.h"
#include "directory/testing/contract.h"
#include "directory/testing/slapd.h"
#include "platform/testing/listening_process.h"
#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"

namespace dovetrace::directory {
namespace {

// Quotes a CSV field by wrapping it in quotes and doubling each embedded quote, so a"b becomes
// "a""b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Numbers as kestrune compares them (206-555-0142) where they are North American.
std::string kestrune_phone(const std::string& written) {
  const std::string e164 = rules::phone_e164(written);
  // Only an eleven-digit E.164 number starting with 1 is reformatted: "12065550142" gives "206",
  // "555" and "0142", so 206-555-0142. Anything else is kept as written.
  if (e164.size() != 11 || e164[0] != '1') return written;
  return e164.substr(1, 3) + "-" + e164.substr(4, 3) + "-" + e164.substr(7);
}

TEST(KestruneSource, AnswersTheContractFromARealKestruneServe) {
  dovetrace::testing::TempDir dir;
  std::string contacts = "FirstName,LastName,FullName,Street,City,State,PostalCode,Phone\n";
  std::string companies = "Company,Street,City,State,PostalCode,Phone\n";
  for (const auto& l : testing::contract_listings()) {
    // Businesses and people share these place columns; people also get a FullName built from first
    // and last name.
    const std::string place = quoted(l.number + " " + l.street) + "," + quoted(l.city) + "," + quoted(l.state) + "," +
                              quoted(l.zip) + "," + quoted(kestrune_phone(l.phone)) + "\n";
    if (l.is_business())
      companies += quoted(l.business) + "," + place;
    else
      contacts += quoted(l.first) + "," + quoted(l.last) + "," + quoted(l.first + " " + l.last) + "," + place;
  }
  const auto db = (dir.path() / "contacts.sqlite").string();
  // Both kinds go into the same database file, and a failed load reports the program's error
  // output.
  for (const auto& [kind, csv] : {std::pair{"contacts", contacts}, std::pair{"companies", companies}}) {
    const auto loaded = dovetrace::testing::run_program(
        DOVETRACE_KESTRUNE_PROGRAM, {"load", kind, "--db", db, dir.write(std::string(kind) + ".csv", csv).string()});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
  }
  // Port 0 lets the system choose a free port; the real one comes back through address().
  const dovetrace::testing::ListeningProcess serve(DOVETRACE_KESTRUNE_PROGRAM,
                                                   {"serve", "--db", db, "--listen", "127.0.0.1:0"});
  const std::string name = "kestrune+" + serve.address();
  // Whole-column criteria cannot ask for a part of a name, the end of a number or a street alone.
  testing::check_contract(Sources({std::make_shared<KestruneSource>(name, SourceOptions{})}), name,
                          {"business by a part of its name", "seven digits", "E.164 digits of a foreign number",
                           "eleven digits of a foreign number are not North American", "street in several cities"});

  // Nothing listens on this free loopback port, so the search cannot connect and the service
  // reports that in its status instead of throwing.
  const Sources nobody({std::make_shared<KestruneSource>(
      "kestrune+http://127.0.0.1:" + std::to_string(testing::free_loopback_port()), SourceOptions{})});
  const DirectoryService service(nobody, {});
  const auto answer = testing::result_of(service.answer(testing::request(
      "SearchByName", {{"str_FirstNameMatch", "B"}, {"str_LastName", "Whitfield"}, {"str_LastNameMatch", "EQ"}})));
  EXPECT_EQ(answer.select_single_node("RESULTS/INFO/STATUS")->text(), "INTERNAL SERVER ERROR");
  // A source text with a path after host and port is rejected when the source is built.
  EXPECT_THROW(KestruneSource("kestrune+http://host:1/path", {}), std::invalid_argument);
}

// A kestrune that answers too much or too slowly costs the source's bounds, not the answer's size or
// time: each case ends in a failure that says why, within the time limit.
TEST(KestruneSource, AnAnswerPastItsBoundsIsAFailure) {
  std::string many_rows = "<Contacts>";
  // The loop runs from 0 to 10'000 inclusive, so it writes 10001 rows, one past the row limit the
  // failure names.
  for (int i = 0; i <= 10'000; ++i) many_rows += "<Contact><LastName>Whitfield</LastName></Contact>";
  many_rows += "</Contacts>";
  struct Case {
    const char* name;
    std::string body;
    std::chrono::milliseconds delay{0};
    const char* said;
  };
  const Case cases[] = {
      {"a huge answer", "<Contacts>" + std::string(9 << 20, ' ') + "</Contacts>", {}, "larger than 8 MB"},
      {"more rows than kestrune ever answers", many_rows, {}, "more than 10000 rows"},
      {"an answer past the time limit", "<Contacts/>", std::chrono::milliseconds(1500), "timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::Server server({.max_body_bytes = 1 << 20}, [&]() -> http::Handler {
      return [&](const http::Request&) {
        // Only the third case sleeps: 1500 ms is three times the source's 500 ms time limit.
        std::this_thread::sleep_for(c.delay);
        return http::Response{200, "text/xml; charset=utf-8", c.body};
      };
    });
    const KestruneSource source(fmt::format("kestrune+http://127.0.0.1:{}", server.port()),
                                {.time_limit = std::chrono::milliseconds(500)});
    ListingFilter whitfields;
    whitfields.last_equal = "Whitfield";
    const auto started = std::chrono::steady_clock::now();
    try {
      (void)source.find(whitfields, 10);
      ADD_FAILURE() << "answered";
    } catch (const SourceFailure& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
    }
    // The elapsed-time bound fails a source that hangs instead of failing.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

}  // namespace
}  // namespace dovetrace::directory
