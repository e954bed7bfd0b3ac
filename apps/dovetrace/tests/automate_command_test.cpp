#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"

namespace {

using dovetrace::testing::ProgramRun;
using dovetrace::testing::run_program;
using Json = nlohmann::json;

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
  ASSERT_EQ(answers.size(), 10u) << run.out;
  EXPECT_EQ(answers[2], (Json{{"id", 3}, {"value", "TX"}}));
  EXPECT_EQ(answers[3], (Json{{"id", 4}, {"value", {{"object", nullptr}}}}));
  EXPECT_EQ(answers[4], (Json{{"id", 5}, {"value", {{"object", "action"}}}}));
  EXPECT_EQ(answers[5], (Json{{"id", 9}, {"value", {{"object", nullptr}}}}));
  EXPECT_EQ(answers[6]["id"], nullptr);
  EXPECT_EQ(answers[6]["error"]["description"], "the line is not JSON");
  EXPECT_EQ(answers[8], (Json{{"id", 7}, {"value", "yes"}}));
  EXPECT_EQ(run.out.substr(0, 7), R"({"id":1)") << "answers start with their id";

  const dovetrace::testing::TempDir dir;
  const auto file = dir.path() / "script.jsonl";
  std::ofstream(file) << "# counts the forms\n{\"id\":\"f\",\"op\":\"forms\"}";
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

}  // namespace
