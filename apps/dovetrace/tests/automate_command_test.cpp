/*
 * Tests the automate command, which reads JSON requests one per line from a named file, "-" or
 * standard input, and writes one JSON answer per line. answers_of parses that output back into
 * JSON values. The first tests cover creating each deliverable's classes, settings requests, a
 * non-JSON line and command-line mistakes. AutomateViewerTest starts a directory server over the
 * sample database and saves its WSDL address as a setting. Its tests then drive the results window
 * through scripted presses, clicks and answers, and check the answers and the files the window
 * writes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"
#include "directory/directory_server.h"
#include "directory/listing_store.h"
#include "directory/testing/sample_database.h"
#include "service/settings/settings.h"

namespace {

using dovetrace::testing::ProgramRun;
using dovetrace::testing::run_program;
using Json = nlohmann::json;

// Json::parse throws on a line that is not JSON, so every output line must be one complete answer.
std::vector<Json> answers_of(const ProgramRun& run) {
  std::vector<Json> out;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
  return out;
}

TEST(AutomateCommandTest, RunsAScriptFromStandardInputOrAFile) {
  // Every deliverable's classes are there, and one request failing does not stop the script.
  const std::string script =
      R"j({"id":1,"op":"create","class":"Rolvane.Contacts","into":"people"}
{"id":2,"op":"call","path":"people.Add","args":["1","Ann Lee","Ann","Lee","","","","","TX","US","","","","","","",""]}
{"id":3,"op":"get","path":"people(1).State"}
{"id":4,"op":"create","class":"Kestrune.ContactServer"}
{"id":5,"op":"create","class":"Tagwell.SmartTagAction","into":"action"}
{"id":9,"op":"create","class":"Menuvane.AddInDesigner1"}
not a request
{"id":6,"op":"save_setting","section":"Dovetrace\\Automate","key":"Seen","value":"yes"}
{"id":7,"op":"get_setting","section":"Dovetrace\\Automate","key":"Seen"}
{"id":8,"op":"delete_setting","section":"Dovetrace\\Automate"}
)j";
  const auto run = run_program(DOVETRACE_PROGRAM, {"automate"}, script);
  EXPECT_EQ(run.status, 3) << run.err;  // a request failed
  const auto answers = answers_of(run);
  // One answer per script line, the bad line included, in script order: index 6 belongs to the
  // non-JSON line and carries a null id.
  ASSERT_EQ(answers.size(), 10u) << run.out;
  EXPECT_EQ(answers[2], (Json{{"id", 3}, {"value", "TX"}}));
  // A class created without "into" answers with a null object; with "into" the answer names the
  // variable it was stored in.
  EXPECT_EQ(answers[3], (Json{{"id", 4}, {"value", {{"object", nullptr}}}}));
  EXPECT_EQ(answers[4], (Json{{"id", 5}, {"value", {{"object", "action"}}}}));
  EXPECT_EQ(answers[5], (Json{{"id", 9}, {"value", {{"object", nullptr}}}}));
  EXPECT_EQ(answers[6]["id"], nullptr);
  EXPECT_EQ(answers[6]["error"]["description"], "the line is not JSON");
  EXPECT_EQ(answers[8], (Json{{"id", 7}, {"value", "yes"}}));
  EXPECT_EQ(run.out.substr(0, 7), R"({"id":1)") << "answers start with their id";

  const dovetrace::testing::TempDir dir;
  const auto file = dir.path() / "script.jsonl";
  // A script file may start with a "#" comment line and may lack a final newline; with no window
  // open, "forms" answers an empty array.
  std::ofstream(file) << "# counts the forms\n{\"id\":\"f\",\"op\":\"forms\"}";
  // The same request runs once from the file and once through "-", which reads standard input;
  // both must answer alike.
  for (const auto& args : {std::vector<std::string>{"automate", file.string()}, {"automate", "-"}}) {
    const auto ok = run_program(DOVETRACE_PROGRAM, args, args[1] == "-" ? "{\"id\":\"f\",\"op\":\"forms\"}\n" : "");
    EXPECT_EQ(ok.status, 0) << args[1] << ok.err;
    EXPECT_EQ(ok.out, "{\"id\":\"f\",\"value\":[]}\n") << args[1];
  }
}

TEST(AutomateCommandTest, CommandLineMistakes) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Two scripts is a usage error (2), an unreadable file exits 1, and --help exits 0 with the
  // usage printed on stdout.
  const Case cases[] = {
      {{"automate", "one", "two"}, 2, "give at most one script"},
      {{"automate", "/no/such/script.jsonl"}, 1, "cannot open /no/such/script.jsonl"},
      {{"automate", "--help"}, 0, ""},
  };
  for (const auto& c : cases) {
    const auto run = run_program(DOVETRACE_PROGRAM, c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back();
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    if (c.status == 0) {
      EXPECT_NE(run.out.find("Usage: dovetrace automate"), std::string::npos);
    }
  }
}

// The results viewer against the sample directory, started by the test, its settings in a folder of
// the test's own.
class AutomateViewerTest : public ::testing::Test {
 protected:
  AutomateViewerTest() : server_({.database = database()}) {
    // Saves this server's WSDL address as the WSDL_URL setting before any test runs its script.
    dovetrace::settings::SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "WSDL_URL", server_.wsdl_url(true));
  }
  static const std::filesystem::path& database() { return dovetrace::directory::testing::sample_database(); }
  dovetrace::testing::ScopedRegistry registry_;  // before the server: the constructor saves into it
  dovetrace::directory::DirectoryServer server_;
};

// Request 2 (ShowSearch) answers only once its window unloads at request 9, so its answer comes
// after 9's, and requests 3 to 9 run while the window is open. Request 7 names a box that does not
// exist and fails with error 438.
TEST_F(AutomateViewerTest, TheScriptSearchesInsideTheOpenWindowAndShowSearchAnswersWhenItCloses) {
  const std::string script = R"j({"id":1,"op":"create","class":"Crestpane.Viewer","into":"viewer"}
{"id":2,"op":"call","path":"viewer.ShowSearch","args":[1,"Smith","WA"]}
{"id":3,"op":"get","path":"frmViewer.txtLastName.Text"}
{"id":4,"op":"call","path":"frmViewer.cmdSearch.Press"}
{"id":5,"op":"call","path":"frmViewer.mnuSearch(0).Click"}
{"id":6,"op":"items","path":"frmViewer.trvContacts.Nodes","fields":["Text"]}
{"id":7,"op":"get","path":"frmViewer.txtNoSuchBox.Text"}
{"id":8,"op":"messages"}
{"id":9,"op":"call","path":"frmViewer.Unload"}
{"id":10,"op":"forms"}
{"id":11,"op":"call","path":"viewer","dispid":1610809345,"args":[2]}
)j";
  // Request 11 (ShowSearch by its dispatch id) leaves its window open: the end of the script closes it.
  const auto run = run_program(DOVETRACE_PROGRAM, {"automate"}, script);
  EXPECT_EQ(run.status, 3) << run.err;  // request 7
  const auto answers = answers_of(run);
  std::vector<Json> ids;
  for (const auto& a : answers) ids.push_back(a["id"]);
  EXPECT_EQ(ids, (std::vector<Json>{1, 3, 4, 5, 6, 7, 8, 9, 2, 10, 11})) << run.out;
  ASSERT_EQ(answers.size(), 11u);
  EXPECT_EQ(answers[1]["value"], "Smith");
  // answers[4] is request 6: the tree's items, the first being the country node and one of them
  // the expected contact.
  const Json nodes = answers[4]["value"];
  ASSERT_TRUE(nodes.is_array()) << answers[4];
  EXPECT_EQ(nodes[0]["Text"], "United States");
  EXPECT_NE(std::find(nodes.begin(), nodes.end(), Json{{"Text", "Smith, John @ 812 Pine St"}}), nodes.end()) << nodes;
  EXPECT_EQ(answers[5]["error"]["number"], 438) << answers[5];
  // answers[6] is request 8: no messages were raised while searching.
  EXPECT_EQ(answers[6]["value"], Json::array());
  EXPECT_EQ(answers[8], (Json{{"id", 2}, {"value", nullptr}}));
  // answers[9] is request 10: after the unload no form is left.
  EXPECT_EQ(answers[9], (Json{{"id", 10}, {"value", Json::array()}})) << "the window unloaded";
  EXPECT_EQ(answers[10], (Json{{"id", 11}, {"value", nullptr}}));
}

}  // namespace

// What a user without a word processor or a mail program does from the window alone: search, tick,
// insert into a text file, add to the vCard address book, and see the map.
TEST_F(AutomateViewerTest, TheWindowAloneFillsATextFileAndTheAddressBookAndShowsAMap) {
  dovetrace::testing::TempDir dir;
  const auto document = dir.path() / "letter.txt";
  const auto contacts = dir.path() / "contacts";
  { std::ofstream(document) << "Dear neighbours,\n"; }
  // Drops the URL's last character before the map paths are appended to it.
  const std::string base = server_.url().substr(0, server_.url().size() - 1);
  const Json settings[] = {
      {{"op", "save_setting"}, {"section", "Dovetrace"}, {"key", "AddressBookDir"}, {"value", contacts.string()}},
      {{"op", "save_setting"}, {"section", "Dovetrace\\Bluemarrow"}, {"key", "MapServiceURL"}, {"value", base + "/maps"}},
      {{"op", "save_setting"}, {"section", "Dovetrace\\Bluemarrow"}, {"key", "MapPictureServerURL"}, {"value", base}},
      {{"op", "save_setting"}, {"section", "Dovetrace"}, {"key", "InsertFormat"}, {"value", "<FullName>, <City>"}},
  };
  std::string script;
  // The settings requests carry no id, so the id lookup below never selects their answers.
  for (const auto& s : settings) script += s.dump() + '\n';
  // Request 7 queues two "No" answers for the two messages that later requests raise. Request 11
  // waits until the map control has no pending downloads before its picture and visibility are
  // read.
  script += R"j({"id":1,"op":"create","class":"Crestpane.Viewer","into":"viewer"}
{"id":2,"op":"call","path":"viewer.ShowSearch","args":[1,"Smith","WA"]}
{"id":3,"op":"call","path":"frmViewer.cmdSearch.Press"}
{"id":4,"op":"call","path":"frmViewer.mnuSearch(0).Click"}
{"id":5,"op":"put","path":"frmViewer.trvContacts.Nodes(\"kc:1\").Checked","value":true}
{"id":6,"op":"call","path":"frmViewer.trvContacts.NodeClick","args":["kc:1"]}
{"id":7,"op":"answer","buttons":["No","No"]}
{"id":8,"op":"call","path":"frmViewer.Toolbar1.Buttons(\"kInsert\").Click"}
{"id":9,"op":"call","path":"frmViewer.Toolbar1.Buttons(\"kAddContact\").Click"}
{"id":10,"op":"call","path":"frmViewer.mnuDisplayMap.Click"}
{"id":11,"op":"wait","path":"frmViewer.ucGlimmet.PendingDownloads","equals":0}
{"id":12,"op":"get","path":"frmViewer.ucGlimmet.Picture.Width"}
{"id":13,"op":"get","path":"frmViewer.ucGlimmet.Visible"}
{"id":14,"op":"messages"}
{"id":15,"op":"call","path":"frmViewer.Unload"}
)j";
  // --document names the text file that the Insert button writes into.
  const auto run = run_program(DOVETRACE_PROGRAM, {"automate", "--document", document.string()}, script);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const auto answers = answers_of(run);
  const auto answer = [&](int id) {
    for (const auto& a : answers)
      if (a["id"] == id) return a;
    return Json();
  };
  // The expected width is written as 360 × 15, which is 5400.
  EXPECT_EQ(answer(12)["value"], 360 * 15) << run.out;
  EXPECT_EQ(answer(13)["value"], true);
  const Json messages = answer(14)["value"];
  ASSERT_EQ(messages.size(), 2u) << messages;
  // The plain-text file stands in for no word processor: the question says "the document".
  EXPECT_EQ(messages[0]["text"], "Do you want to close Dovetrace after inserting the selected contacts into the document?");

  std::ifstream in(document);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The insert leaves the existing line in place and adds the contact after it, ending with a
  // blank line.
  EXPECT_TRUE(text.starts_with("Dear neighbours,\n")) << text;
  EXPECT_NE(text.find("Smith, "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n\n")) << text;
  std::vector<std::string> cards;
  // The card lands in the "default" folder under AddressBookDir; exactly one is expected, a
  // version 4.0 vCard with CR LF line ends.
  for (const auto& entry : std::filesystem::directory_iterator(contacts / "default")) {
    std::ifstream card(entry.path());
    cards.emplace_back((std::istreambuf_iterator<char>(card)), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_NE(cards[0].find("BEGIN:VCARD\r\nVERSION:4.0\r\n"), std::string::npos) << cards[0];
  EXPECT_NE(cards[0].find("Smith"), std::string::npos) << cards[0];
}
