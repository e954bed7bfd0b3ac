#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/time/qt/qt_clock.h"
#include "platform/ui/fake_ui.h"

namespace dovetrace::script {

// Error numbers of the host itself; errors of the objects a script calls pass through unchanged.
namespace errors {
inline constexpr std::int32_t kBadRequest = static_cast<std::int32_t>(0x80070057);   // not a request we understand
inline constexpr std::int32_t kTimedOut = static_cast<std::int32_t>(0x800705B4);     // a wait ran out of time
inline constexpr std::int32_t kFailed = static_cast<std::int32_t>(0x80004005);       // anything else that went wrong
}  // namespace errors

// Lines longer than this are answered with an error and skipped, so one line cannot take the memory.
inline constexpr std::size_t kMaxLineBytes = 1 << 20;
// Arrays and objects nested deeper than this (the request object counts as one) are refused while the
// line is read: copying and printing a value recurse once per level, so depth is what a line could crash.
inline constexpr int kMaxNesting = 64;

// The fields of a request, as a request that a program adds reads them.
class RequestFields {
 public:
  virtual ~RequestFields() = default;
  // A text field the request must have; without it (or with another type) the request is refused.
  [[nodiscard]] virtual std::string text(const char* name) const = 0;
  // A text field that may be left out.
  [[nodiscard]] virtual std::string text_or(const char* name, std::string fallback) const = 0;
  [[nodiscard]] virtual bool has(const char* name) const = 0;
};
// A request that a program adds to the protocol; its result is answered as a member's result is.
using RequestHandler = std::function<automation::Variant(const RequestFields&)>;

// Runs scripts of JSON lines against the class registry and the loaded forms: one request a line,
// one answer line per request, tagged with the request's id. The protocol:
//
//   {"id":1,"op":"create","class":"ProgID or {class id}","into":"v"}
//   {"id":2,"op":"call","path":"v.ShowSearch","args":[1,"Smith"],"into":"r"}   member by name
//   {"id":3,"op":"call","path":"v","dispid":3,"args":[]}                       member by dispatch id
//   {"id":4,"op":"get","path":"frmViewer.txtLastName.Text","into":"t"}
//   {"id":5,"op":"put","path":"frmViewer.txtLastName.Text","value":"Smith"}
//   {"id":6,"op":"release","name":"v"}
//   {"id":7,"op":"answer","buttons":["Yes","Cancel"]}       queued answers to the next message boxes
//   {"id":8,"op":"messages"}        the message boxes shown since the last "messages" request
//   {"id":9,"op":"get_setting","section":"Dovetrace","key":"DisplayBy","default":"0"}
//   {"id":10,"op":"save_setting","section":"Dovetrace","key":"DisplayBy","value":"1"}
//   {"id":11,"op":"delete_setting","section":"Dovetrace","key":"DisplayBy"}
//   {"id":12,"op":"wait","path":"frmViewer.Visible","equals":true,"timeout_ms":5000}
//   {"id":13,"op":"forms"}          the names of the loaded forms
//   {"id":14,"op":"items","path":"frmViewer.trvContacts.Nodes","fields":["Key","Text"]}
//                                   walks a collection (For Each): its items, or those fields of each
//
// Answers: {"id":..,"value":V} or {"id":..,"error":{"number":N,"source":S,"description":D}}. An
// argument {"var":"name"} passes a variable's value (an object); an object result is stored when
// the request names "into" and answers {"object":"name"}, else {"object":null}; "items" stores its
// objects as name1, name2, ... The settings requests are added by the program (add_request) and take
// an optional "app" (default "Quorvel").
// Blank lines and lines starting with '#' are skipped.
//
// Lines are read from the Qt event loop, one per turn of the loop, and a request runs to its end
// before the next starts, unless it opens a modal window: then the following lines run while the
// window is up (as a user keeps clicking in it), and the request's own answer comes when it returns.
// While the host lives, message boxes are answered from the script's queue (Ok when it is empty)
// and waits let the event loop run.
class ScriptHost {
 public:
  using AnswerSink = std::function<void(const std::string& line)>;

  explicit ScriptHost(AnswerSink sink);
  ~ScriptHost();
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

  // Adds the request `op` (the settings requests, say), which layers above this one provide.
  void add_request(std::string op, RequestHandler handler);

  // Executes one request line now and hands its answer to the sink. Works without an event loop
  // for requests that need none.
  void execute(std::string_view line);

  // Line sources, executed from the event loop: a list of lines, and a file descriptor read as
  // data arrives (stdin; a regular file is read at once). end_of_input() says no more lines come.
  void feed(std::vector<std::string> lines);
  void read_from(int fd);
  void end_of_input();

  // Runs the event loop until the input has ended and every request has been answered, then
  // returns whether all of them succeeded. Needs a QApplication.
  bool run();

  [[nodiscard]] bool finished() const;
  [[nodiscard]] std::size_t failures() const { return failures_; }
  [[nodiscard]] ui::FakeUi& ui() { return ui_; }
  [[nodiscard]] const automation::Variant* variable(std::string_view name) const;

 private:
  struct Line {
    std::string text;
    bool too_long = false;
  };
  struct Running {
    QPointer<QWidget> modal_at_start;
  };

  void schedule();
  void step();
  [[nodiscard]] bool may_start_next() const;
  void on_readable();
  void take_bytes(std::string_view bytes);
  void execute_line(const Line& line);
  void answer(const std::string& line);

  AnswerSink sink_;
  ui::FakeUi ui_;
  ui::ScopedUi installed_ui_;
  time::QtClock clock_;
  time::ScopedClock installed_clock_;
  std::map<std::string, automation::Variant> variables_;  // keys in lower case
  std::map<std::string, RequestHandler, std::less<>> added_requests_;
  std::size_t messages_read_ = 0;
  std::size_t failures_ = 0;

  std::deque<Line> lines_;
  std::string partial_;
  bool skipping_long_line_ = false;
  bool input_ended_ = false;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<Running> running_;
  QTimer timer_;
  std::function<void()> on_finished_;

  friend class Request;

};

}  // namespace dovetrace::script
