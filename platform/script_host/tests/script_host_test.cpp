/*
 * Tests ScriptHost end to end: each test builds a small Qt form, runs a script through feed,
 * end_of_input and run (or through a pipe with read_from), and collects the answer lines the sink
 * parses as JSON. The first test pairs each request line with its expected answer, filling in the
 * request's id where the case leaves it out. The second checks the order of answers when a request
 * opens a modal dialog and the script goes on inside it. The third feeds oversized, deeply nested
 * and binary lines in pieces and checks that each gets an answer and the host keeps going.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/automation/class_registry.h"
#include "platform/automation/object.h"
#include "platform/forms/form_registry.h"
#include "platform/script_host/script_host.h"
#include "platform/ui/ui.h"
#include "records/record_classes.h"
#include "smarttag/search_dialog/qt_search_dialog.h"
#include "smarttag/verb_context.h"

namespace dovetrace::script {
namespace {

using Json = nlohmann::json;

// Shows the contact search dialog modally and answers the state it gave back.
class DialogShower : public automation::Object {
 public:
  // Only ShowSearchDialog is known; the first argument, when given, is passed to the dialog's
  // show, and the result is "cancelled" or the state the dialog left behind.
  automation::Variant invoke(std::string_view member, automation::CallKind, std::span<automation::Variant> args) override {
    if (member != "ShowSearchDialog") throw automation::AutomationError(automation::errors::kUnknownName, "test", "no");
    // Cleared before each show so a cancel or state from an earlier run of the dialog cannot leak
    // into this result.
    smarttag::search_dialog_values() = {"", false};
    smarttag::QtSearchDialog dialog;
    dialog.show(args.empty() ? "" : args[0].to_string());
    const auto& values = smarttag::search_dialog_values();
    return values.gSearchCancelled ? automation::Variant("cancelled") : automation::Variant(values.gSearchState);
  }
};

class ScriptHostTest : public ::testing::Test {
 protected:
  // Runs once for the suite; the static QApplication lives until the process ends and is shared by
  // every test.
  static void SetUpTestSuite() {
    // Uses the offscreen platform unless one is already chosen, so the tests need no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // argc and argv are static because QApplication keeps references to them for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "script_host_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    records::register_record_classes();
    automation::ClassRegistry::instance().add(
        {"Test.Dialogs", "{0E6C2A57-0000-4000-8000-000000000001}", [] { return std::make_shared<DialogShower>(); }});
  }

  // A small form: a name field and a button that asks a question and writes the answer into its Tag.
  void SetUp() override {
    // A fresh form for each test; the line edit and button are owned by it through their Qt parent
    // and go when form_ is reset.
    form_ = std::make_unique<QDialog>();
    auto* name = new QLineEdit(form_.get());
    name->setObjectName("txtName");
    auto* ask = new QPushButton("&Ask", form_.get());
    ask->setObjectName("cmdAsk");
    // Clicking asks through the installed UI; while a ScriptHost lives that UI answers from the
    // script's queue, so the Tag shows which button was taken.
    QObject::connect(ask, &QPushButton::clicked, [ask] {
      const auto answer = ui::current().message_box("Keep it?", "Dovetrace", ui::Icon::Question, ui::Buttons::YesNo);
      ask->setProperty("Tag", answer == ui::Button::Yes ? "kept" : "dropped");
    });
    forms::FormRegistry::instance().add("frmTest", form_.get());
  }

  // Runs the lines as a script from the event loop and returns the answers as JSON.
  std::vector<Json> run_script(std::vector<std::string> lines) {
    std::vector<Json> answers;
    // Each answer line is parsed as it arrives, so a line the host writes that is not JSON fails
    // the test at once.
    ScriptHost host([&](const std::string& line) { answers.push_back(Json::parse(line)); });
    // A request the program adds, as the program adds the settings requests.
    host.add_request("label", [](const RequestFields& f) {
      return automation::Variant(f.text("word") + f.text_or("end", "!") + (f.has("loud") ? " (loud)" : ""));
    });
    host.feed(std::move(lines));
    host.end_of_input();
    host.run();
    return answers;
  }

  std::unique_ptr<QDialog> form_;
};

Json error_of(std::int32_t number, const std::string& source, const std::string& description) {
  return {{"number", number}, {"source", source}, {"description", description}};
}

TEST_F(ScriptHostTest, EachRequestAnswersOnceWithItsId) {
  // people.Add gets 17 arguments: the four given here and 13 empty strings appended below.
  std::string add = R"j({"id":"add","op":"call","path":"people.Add","args":["7","Ann Lee","Ann","Lee")j";
  for (int i = 0; i < 13; ++i) add += ",\"\"";
  add += R"j(],"into":"ann"})j";
  // The request object is one level: an id of kMaxNesting - 1 arrays is the deepest line still run.
  const auto nested_id = [](int levels) {
    // A request whose id is `levels` empty arrays nested inside each other, e.g. levels 2 gives
    // {"id":[[]],"op":"forms"}, three levels counting the request object.
    return "{\"id\":" + std::string(levels, '[') + std::string(levels, ']') + ",\"op\":\"forms\"}";
  };
  struct Case {
    std::string line;
    Json answer;  // without the id unless the line has none
  };
  // Cases run in order and depend on each other: "people" and "ann" made early are used later,
  // "PEOPLE" finds "people" because variable names are matched without case, the Tag checks follow
  // the queued "No","yes" answers (first click dropped, second kept), and the second "messages" is
  // empty because the first one read both boxes.
  const Case cases[] = {
      {R"j({"id":1,"op":"create","class":"Rolvane.Contacts","into":"people"})j", {{"value", {{"object", "people"}}}}},
      {add, {{"value", {{"object", "ann"}}}}},
      {R"j({"id":2,"op":"get","path":"PEOPLE.Count"})j", {{"value", 1}}},
      {R"j({"id":3,"op":"get","path":"people(1).LastName"})j", {{"value", "Lee"}}},  // Item through the call form
      {R"j({"id":4,"op":"call","path":"people","dispid":0,"args":[1],"into":"first"})j", {{"value", {{"object", "first"}}}}},
      {R"j({"id":5,"op":"put","path":"first.FirstName","value":"Anne"})j", {{"value", nullptr}}},
      {R"j({"id":6,"op":"get","path":"ann.FirstName"})j", {{"value", "Anne"}}},  // the very object Add returned
      {R"j({"id":7,"op":"items","path":"people","fields":["ContactID","FullName"]})j",
       {{"value", Json::array({{{"ContactID", "7"}, {"FullName", "Ann Lee"}}})}}},
      {R"j({"id":8,"op":"create","class":"{500cdea3-d588-45b5-aaed-9916e416de14}"})j", {{"value", {{"object", nullptr}}}}},
      {R"j({"id":9,"op":"release","name":"ann"})j", {{"value", nullptr}}},
      {R"j({"id":10,"op":"get","path":"ann.FirstName"})j",
       {{"error", error_of(424, "path", "Object required: no variable or loaded form named ann")}}},
      {R"j({"id":11,"op":"put","path":"frmTest.txtName.Text","value":"Smith"})j", {{"value", nullptr}}},
      {R"j({"id":12,"op":"get","path":"frmTest.txtName.Text"})j", {{"value", "Smith"}}},
      {R"j({"id":13,"op":"answer","buttons":["No","yes"]})j", {{"value", nullptr}}},
      {R"j({"id":14,"op":"call","path":"frmTest.cmdAsk.Click"})j", {{"value", nullptr}}},
      {R"j({"id":15,"op":"get","path":"frmTest.cmdAsk.Tag"})j", {{"value", "dropped"}}},
      {R"j({"id":16,"op":"call","path":"frmTest.cmdAsk.Click"})j", {{"value", nullptr}}},
      {R"j({"id":17,"op":"get","path":"frmTest.cmdAsk.Tag"})j", {{"value", "kept"}}},
      {R"j({"id":18,"op":"messages"})j",
       {{"value", Json::array({{{"text", "Keep it?"}, {"title", "Dovetrace"}, {"icon", "Question"}, {"buttons", "YesNo"}},
                               {{"text", "Keep it?"}, {"title", "Dovetrace"}, {"icon", "Question"}, {"buttons", "YesNo"}}})}}},
      {R"j({"id":19,"op":"messages"})j", {{"value", Json::array()}}},  // only what is new
      {R"j({"id":20,"op":"label","word":"Smith"})j", {{"value", "Smith!"}}},
      {R"j({"id":21,"op":"label","word":"Smith","end":"?","loud":1})j", {{"value", "Smith? (loud)"}}},
      {R"j({"id":22,"op":"label","end":"?"})j",
       {{"error", error_of(static_cast<std::int32_t>(0x80070057), "script", "the request needs \"word\"")}}},
      {R"j({"id":23,"op":"label","word":5})j",
       {{"error", error_of(static_cast<std::int32_t>(0x80070057), "script", "\"word\" must be a string")}}},
      {R"j({"id":24,"op":"wait","path":"frmTest.txtName.Text","equals":"Smith","timeout_ms":1000})j", {{"value", "Smith"}}},
      {R"j({"id":25,"op":"forms"})j", {{"value", Json::array({"frmTest"})}}},
      // Errors: the objects' own numbers pass through; the host's are its own.
      {R"j({"id":30,"op":"create","class":"No.Such"})j", {{"error", error_of(static_cast<std::int32_t>(0x80040154), "No.Such", "Class not registered")}}},
      {R"j({"id":31,"op":"get","path":"people.Item(5)"})j", {{"error", nullptr}}},
      {R"j({"id":32,"op":"wait","path":"frmTest.txtName.Text","equals":"Jones","timeout_ms":50})j",
       {{"error", error_of(static_cast<std::int32_t>(0x800705B4), "script",
                           "Timed out after 50 ms waiting for frmTest.txtName.Text to be \"Jones\" (last: \"Smith\")")}}},
      {R"j({"id":33,"op":"answer","buttons":["Maybe"]})j", {{"error", nullptr}}},
      {R"j({"id":34,"op":"fly"})j", {{"error", nullptr}}},
      {R"j({"id":35,"op":"get"})j", {{"error", error_of(static_cast<std::int32_t>(0x80070057), "script", "the request needs \"path\"")}}},
      {R"j({"id":36,"op":"call","path":"people.Add","args":[{"var":"nobody"}]})j",
       {{"error", error_of(static_cast<std::int32_t>(0x80070057), "script", "no variable named nobody")}}},
      {R"j({"id":37,"op":"get","path":"frmTest.txtName.Text("})j", {{"error", nullptr}}},
      {R"j({"id":38,"op":"call","path":"people","dispid":99})j", {{"error", nullptr}}},
      {R"j({"id":[1,2],"op":"forms"})j", {{"value", Json::array({"frmTest"})}}},
      {R"j({"op":"get","path":"frmTest.txtName.Text"})j", {{"id", nullptr}, {"value", "Smith"}}},
      {R"j(not json)j", {{"id", nullptr}, {"error", error_of(static_cast<std::int32_t>(0x80070057), "script", "the line is not JSON")}}},
      {R"j([1,2])j", {{"id", nullptr}, {"error", error_of(static_cast<std::int32_t>(0x80070057), "script", "a request is a JSON object")}}},
      {"{\"id\":40,\"op\":\"forms\",\"x\":\"\xff\xfe\"}", {{"id", nullptr}, {"error", nullptr}}},  // not UTF-8
      {nested_id(kMaxNesting - 1), {{"value", Json::array({"frmTest"})}}},
      {nested_id(kMaxNesting),
       {{"id", nullptr},
        {"error", error_of(static_cast<std::int32_t>(0x80070057), "script", "the request is nested more than 64 levels deep")}}},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  const auto answers = run_script(lines);
  ASSERT_EQ(answers.size(), std::size(cases));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const auto& c = cases[i];
    // Parsed without exceptions; cases whose line is not a JSON object all give their own id, so
    // request["id"] below is only read from real request objects.
    const Json request = Json::parse(c.line, nullptr, false);
    Json expected = c.answer;
    // The answer echoes the request's id as it was, so an id of [1,2] comes back as [1,2].
    if (!expected.contains("id")) expected["id"] = request["id"];
    Json actual = answers[i];
    // An error given as null only has to be an error with a number and a description.
    if (expected.contains("error") && expected["error"].is_null() && actual.contains("error")) {
      EXPECT_TRUE(actual["error"]["number"].is_number_integer()) << c.line;
      EXPECT_FALSE(actual["error"]["description"].get<std::string>().empty()) << c.line;
      actual["error"] = nullptr;
    }
    EXPECT_EQ(actual, expected) << c.line;
  }
}

TEST_F(ScriptHostTest, ScriptGoesOnInsideAModalWindowAndItsAnswerComesWhenItCloses) {
  // Request 2 opens the dialog modally; 3 to 6 run while it is up, and clicking cmdSearch in 6
  // ends it, so 2 answers after 6. Request 8 opens it again and the input ends with it up, so the
  // host closes it and 8 answers last.
  const auto answers = run_script({
      R"j({"id":1,"op":"create","class":"Test.Dialogs","into":"d"})j",
      R"j({"id":2,"op":"call","path":"d.ShowSearchDialog","args":["Dovetrace - Business Info"]})j",
      R"j({"id":3,"op":"get","path":"frmRolvane.Caption"})j",
      R"j({"id":4,"op":"get","path":"frmRolvane.cmdSearch.Width"})j",
      R"j({"id":5,"op":"put","path":"frmRolvane.cboStateOrProvince.Text","value":"Quebec - QC"})j",
      R"j({"id":6,"op":"call","path":"frmRolvane.cmdSearch.Click"})j",
      R"j({"id":7,"op":"wait","path":"frmRolvane.Visible","equals":false,"timeout_ms":50})j",
      // The script ends with the window up: the host closes it rather than wait for ever.
      R"j({"id":8,"op":"call","path":"d.ShowSearchDialog"})j",
      R"j({"id":9,"op":"forms"})j",
  });
  std::vector<Json> ids;
  for (const auto& a : answers) ids.push_back(a["id"]);
  // The expected order: 1, then the requests run inside the first dialog (3 to 6), then 2 as the
  // dialog returns, 7, 9 run inside the second dialog, and 8 when the host closes it.
  EXPECT_EQ(ids, (std::vector<Json>{1, 3, 4, 5, 6, 2, 7, 9, 8}));
  const auto value_of = [&](int id) {
    for (const auto& a : answers)
      if (a["id"] == id) return a.contains("value") ? a["value"] : a["error"];
    return Json("missing");
  };
  // The state the dialog gave back after request 5 chose "Quebec - QC" in the state box and
  // request 6 searched.
  EXPECT_EQ(value_of(2), "QC");
  EXPECT_EQ(value_of(3), "Dovetrace - Business Info");
  EXPECT_EQ(value_of(4), 1245);
  EXPECT_EQ(value_of(7)["number"], errors::kTimedOut) << "the form is gone once the dialog returned, so it has no value";
  // frmRolvane is listed because request 9 runs while the second dialog is up.
  EXPECT_EQ(value_of(9), Json::array({"frmTest", "frmRolvane"}));
  // The second dialog is closed by the host, which the dialog reports as a cancel.
  EXPECT_EQ(value_of(8), "cancelled");
}

// Outside input: whatever a line holds, it gets an answer in bounded time and the host goes on.
TEST_F(ScriptHostTest, HostileLinesFromAPipeGetErrorsAndTheHostGoesOn) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string input;
  // Lines in order and their answers: too long (id null), id 1 with a path of 200000 '[' inside a
  // valid string (error with id 1), three lines nested far past kMaxNesting (id null), three
  // skipped lines, id 2 with a bad path, raw bytes (id null), and id 3 that succeeds; nine
  // answers, eight failures.
  input += std::string(kMaxLineBytes + 10, 'x') + "\n";                 // too long
  input += "{\"id\":1,\"op\":\"get\",\"path\":\"" + std::string(200000, '[') + "\"}\n";
  input += std::string(100000, '[') + std::string(100000, ']') + "\n";  // deeply nested JSON
  // Valid lines whose values are nested deeply where no member check looks before the value is copied.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The id here is itself nested too deeply, so the whole line is refused before its id is read.
  input += "{\"id\":" + deep + ",\"op\":\"forms\"}\n";
  input += "{\"id\":4,\"op\":\"answer\",\"buttons\":" + deep + "}\n";
  input += "{\"id\":5,\"op\":\"wait\",\"path\":\"frmTest.txtName.Text\",\"equals\":" + deep + "}\n";
  input += "\r\n   \n# a comment\n";                                    // skipped
  input += "{\"id\":2,\"op\":\"get\",\"path\":\"frmTest.txtName(1,2,3).Text\"}\r\n";
  // Built with an explicit length because the leading NUL byte would end a C string literal.
  input += std::string("\x00\x01\x02\xff", 4) + "\n";
  // With no newline after it, this line only runs once the write end is closed and the host sees
  // the end of input.
  input += "{\"id\":3,\"op\":\"put\",\"path\":\"frmTest.txtName.Text\",\"value\":\"last\"}";  // no final newline
  std::vector<Json> answers;
  ScriptHost host([&](const std::string& line) { answers.push_back(Json::parse(line)); });
  host.read_from(fds[0]);
  // Written in pieces from the event loop, as a slow writer would.
  std::size_t written = 0;
  QTimer writer;
  // A 1 ms timer writes up to 64 KiB per tick, so lines arrive split across reads; when all is
  // written the write end is closed, which the host reads as the end of input.
  QObject::connect(&writer, &QTimer::timeout, [&] {
    if (written == input.size()) {
      writer.stop();
      ::close(fds[1]);
      return;
    }
    const auto n = ::write(fds[1], input.data() + written, std::min<std::size_t>(65536, input.size() - written));
    // A failed or blocked write returns -1 and writes nothing; the same bytes are tried again on
    // the next tick.
    if (n > 0) written += static_cast<std::size_t>(n);
  });
  // Non-blocking, so a full pipe makes write return at once instead of stalling the event loop the
  // host reads from.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  writer.start(1);
  // run returns false because eight of the nine requests failed.
  EXPECT_FALSE(host.run());
  ::close(fds[0]);
  ASSERT_EQ(answers.size(), 9u);
  for (std::size_t i = 0; i + 1 < answers.size(); ++i) {
    EXPECT_TRUE(answers[i].contains("error")) << answers[i].dump().substr(0, 200);
  }
  EXPECT_EQ(answers[0]["id"], nullptr);
  EXPECT_EQ(answers[1]["id"], 1);
  // Answers 3 to 5 are the lines nested too deeply; they are refused while being read, so no id is
  // known.
  for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(answers[i]["id"], nullptr) << "the deep lines' ids are never read";
  EXPECT_EQ(answers[6]["id"], 2);
  EXPECT_EQ(answers[8], (Json{{"id", 3}, {"value", nullptr}}));
  EXPECT_EQ(form_->findChild<QLineEdit*>("txtName")->text(), "last");
  EXPECT_EQ(host.failures(), 8u);
}

}  // namespace
}  // namespace dovetrace::script
