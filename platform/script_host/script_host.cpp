/*
 * Runs a line-based JSON request protocol against the running application. Bytes from a file
 * descriptor, or lines handed to feed, are split into lines by take_bytes and queued; step, driven
 * by a zero-delay single-shot timer, runs them one at a time. Each line becomes a Request that
 * dispatches on "op" to create objects, call or read or write form paths, manage named variables,
 * queue message box answers, report shown messages, poll for a value or list collection items, and
 * handlers added with add_request join that dispatch. Each queued line gets one answer line
 * through the sink, and failures are counted so that run can report success. A request may open a
 * modal window, and running_ records the modal widget active at its start so the next line can run
 * inside that window's own event loop.
 */
#include "platform/script_host/script_host.h"

#include <QApplication>
#include <QEventLoop>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/automation/class_registry.h"
#include "platform/automation/enumerator.h"
#include "platform/automation/error.h"
#include "platform/forms/form_registry.h"
#include "platform/forms/resolve.h"

namespace dovetrace::script {
namespace {

using automation::AutomationError;
using automation::Variant;
using Json = nlohmann::json;

// Source name given to errors raised by this host.
constexpr std::string_view kSource = "script";
// A "wait" without "timeout_ms" polls this long; kLongestWaitMs bounds what a request may ask for.
constexpr int kDefaultWaitMs = 10'000;
constexpr int kLongestWaitMs = 600'000;

// execute catches the thrown AutomationError and turns it into an error answer, so a bad request
// never ends the script.
[[noreturn]] void bad_request(std::string description) {
  throw AutomationError(errors::kBadRequest, std::string(kSource), std::move(description));
}

// Only ASCII letters change, so variable and button names compare case-insensitively for ASCII
// only, and other bytes pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Throws a bad request when the member is absent; the returned reference points into the request.
const Json& member(const Json& request, const char* name) {
  auto it = request.find(name);
  if (it == request.end()) bad_request(fmt::format("the request needs \"{}\"", name));
  return *it;
}

std::string text_member(const Json& request, const char* name) {
  const Json& value = member(request, name);
  if (!value.is_string()) bad_request(fmt::format("\"{}\" must be a string", name));
  return value.get<std::string>();
}

// The fallback applies only when the member is absent; a present non-string member still fails.
std::string optional_text(const Json& request, const char* name, std::string fallback) {
  return request.contains(name) ? text_member(request, name) : std::move(fallback);
}

// Names and numbers of the message box pieces, as scripts write and read them.
struct Named {
  const char* name;
  int value;
};
// The numbers are cast straight to ui::Button by button_of, so they must match that enum.
constexpr Named kButtons[] = {{"Ok", 1}, {"Cancel", 2}, {"Abort", 3}, {"Retry", 4},
                              {"Ignore", 5}, {"Yes", 6}, {"No", 7}};
constexpr Named kIcons[] = {{"None", 0}, {"Critical", 16}, {"Question", 32}, {"Exclamation", 48},
                            {"Information", 64}};
constexpr Named kButtonSets[] = {{"Ok", 0}, {"OkCancel", 1}, {"AbortRetryIgnore", 2},
                                 {"YesNoCancel", 3}, {"YesNo", 4}, {"RetryCancel", 5}};

// An unlisted value comes back as its decimal text, so an icon value of 80 is reported as "80".
template <std::size_t N>
std::string name_of(const Named (&table)[N], int value) {
  for (const auto& n : table)
    if (n.value == value) return n.name;
  return std::to_string(value);
}

// Accepts a name in any ASCII case or its integer, so "yes", "YES" and 6 all give button 6; a
// float such as 6.0 is not an integer and is refused.
ui::Button button_of(const Json& value) {
  for (const auto& n : kButtons)
    if ((value.is_string() && lower(value.get<std::string>()) == lower(n.name)) ||
        (value.is_number_integer() && value.get<std::int64_t>() == n.value))
      return static_cast<ui::Button>(n.value);
  bad_request(fmt::format("{} is not a button (Ok, Cancel, Abort, Retry, Ignore, Yes, No or 1 to 7)",
                          value.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

// The number, source and description of an error answer.
struct Error {
  std::int32_t number = 0;
  std::string source, description;
};

// Stops the parser at the first array or object past the bound, before any of it is built.
bool refuse_deep_nesting(int depth, Json::parse_event_t event, Json&) {
  // Throwing from the callback ends parsing at once; returning true keeps every other value.
  if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
      depth >= kMaxNesting)
    bad_request(fmt::format("the request is nested more than {} levels deep", kMaxNesting));
  return true;
}

// Invalid UTF-8 is replaced rather than throwing, so an answer can always be written.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Answers keep their fields in a fixed order (id first) so that people can read them.
std::string value_line(const Json& id, const Json& value) {
  // Doubled braces are literal braces in fmt; the id and value are inserted as JSON text.
  return fmt::format(R"({{"id":{},"value":{}}})", dump(id), dump(value));
}
std::string error_line(const Json& id, const Error& e) {
  return fmt::format(R"({{"id":{},"error":{{"number":{},"source":{},"description":{}}}}})", dump(id), e.number,
                     dump(e.source), dump(e.description));
}

}  // namespace

// One request: reads its fields, runs it against the host and builds its answer.
class Request {
 public:
  // Holds references to the host and the parsed request, so a Request lives only within one
  // execute call.
  Request(ScriptHost& host, const Json& json) : host_(host), json_(json) {}

  // Built-in ops are tested before added ones, so an op added under a built-in name is never
  // reached.
  Json run() {
    const std::string op = text_member(json_, "op");
    if (op == "create") return store(automation::ClassRegistry::instance().create(text_member(json_, "class")));
    if (op == "call") return call();
    if (op == "get") return store(forms::resolve_get(text_member(json_, "path"), lookup()));
    if (op == "put") {
      forms::resolve_put(text_member(json_, "path"), to_variant(member(json_, "value")), lookup());
      // "put" and "release" answer null.
      return nullptr;
    }
    if (op == "release") {
      const std::string name = text_member(json_, "name");
      // Variables are keyed by lowercased name; erase returns 0 when nothing matched.
      if (host_.variables_.erase(lower(name)) == 0) bad_request(fmt::format("no variable named {}", name));
      return nullptr;
    }
    if (op == "answer") return queue_answers();
    if (op == "messages") return messages();
    if (op == "wait") return wait();
    if (op == "forms") return forms::FormRegistry::instance().names();
    if (op == "items") return items();
    // An added handler reads fields through a Fields view, and its result goes through store like
    // any other.
    if (auto added = host_.added_requests_.find(op); added != host_.added_requests_.end()) {
      const Fields fields(json_);
      return store(added->second(fields));
    }
    // The error lists every op the host would accept, built-in and added.
    std::string known = "create, call, get, put, release, answer, messages, wait, forms, items";
    for (const auto& [name, handler] : host_.added_requests_) known += ", " + name;
    bad_request(fmt::format("unknown op \"{}\" ({})", op, known));
  }

 private:
  forms::VariableLookup lookup() {
    // Captures this, so the lookup must not outlive the request.
    return [this](std::string_view name) -> const Variant* { return host_.variable(name); };
  }

  // Gives added handlers the same field rules as built-in ops: a missing or non-string text field
  // fails as a bad request.
  class Fields : public RequestFields {
   public:
    explicit Fields(const Json& json) : json_(json) {}
    std::string text(const char* name) const override { return text_member(json_, name); }
    std::string text_or(const char* name, std::string fallback) const override {
      return optional_text(json_, name, std::move(fallback));
    }
    bool has(const char* name) const override { return json_.contains(name); }

   private:
    const Json& json_;
  };

  // Maps request JSON to a Variant: integers inside the int32 range become Int32 and larger ones
  // become Double, so 3000000000 arrives as 3e9; {"var":"name"} must be the object's only member
  // and yields a copy of that variable.
  Variant to_variant(const Json& value) {
    switch (value.type()) {
      case Json::value_t::null: return {};
      case Json::value_t::boolean: return value.get<bool>();
      case Json::value_t::string: return value.get<std::string>();
      case Json::value_t::number_unsigned:
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
          return value.get<double>();
        return static_cast<std::int32_t>(value.get<std::uint64_t>());
      case Json::value_t::number_integer: {
        const auto n = value.get<std::int64_t>();
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
          return static_cast<double>(n);
        return static_cast<std::int32_t>(n);
      }
      case Json::value_t::number_float: return value.get<double>();
      case Json::value_t::object:
        if (value.size() == 1 && value.contains("var") && value["var"].is_string()) {
          const auto name = value["var"].get<std::string>();
          if (const Variant* v = host_.variable(name)) return *v;
          bad_request(fmt::format("no variable named {}", name));
        }
        [[fallthrough]];
      default:
        bad_request("values are strings, numbers, true, false, null or {\"var\":\"name\"}");
    }
  }

  std::vector<Variant> args() {
    std::vector<Variant> out;
    // A missing "args" means no arguments.
    if (!json_.contains("args")) return out;
    const Json& list = json_["args"];
    if (!list.is_array()) bad_request("\"args\" must be an array");
    for (const auto& a : list) out.push_back(to_variant(a));
    return out;
  }

  Json call() {
    const std::string path = text_member(json_, "path");
    // Without "dispid" the whole path is resolved as a call; with it, the path must lead to an
    // object and the member is invoked directly by that id as a method.
    if (!json_.contains("dispid")) return store(forms::resolve_call(path, args(), lookup()));
    const Json& id = json_["dispid"];
    if (!id.is_number_integer()) bad_request("\"dispid\" must be an integer");
    auto object = forms::resolve_get(path, lookup()).to_object();
    if (!object) bad_request(fmt::format("{} is not an object", path));
    auto list = args();
    return store(object->invoke(static_cast<automation::DispId>(id.get<std::int64_t>()), automation::CallKind::Method,
                                list));
  }

  // The answer for a result; an object is kept under the request's "into" name when it gives one.
  Json store(const Variant& value, std::optional<std::string> into = std::nullopt) {
    if (!into && json_.contains("into")) into = text_member(json_, "into");
    if (into) host_.variables_[lower(*into)] = value;
    if (value.type() == Variant::Type::Object) return Json{{"object", into ? Json(*into) : Json(nullptr)}};
    return to_json(value);
  }

  // Int16 and Int32 both become JSON integers; an object has no name here, so it is answered as
  // {"object":null}.
  static Json to_json(const Variant& value) {
    switch (value.type()) {
      case Variant::Type::Empty: return nullptr;
      case Variant::Type::String: return value.to_string();
      case Variant::Type::Int16:
      case Variant::Type::Int32: return value.to_int32();
      case Variant::Type::Bool: return value.to_bool();
      case Variant::Type::Double: return value.to_double();
      case Variant::Type::Object: return Json{{"object", nullptr}};
    }
    return nullptr;
  }

  Json queue_answers() {
    const Json& buttons = member(json_, "buttons");
    if (!buttons.is_array()) bad_request("\"buttons\" must be an array");
    std::vector<ui::Button> queued;
    // Every entry is checked before any is queued, so one bad button leaves the queue unchanged.
    for (const auto& b : buttons) queued.push_back(button_of(b));  // all checked before any is queued
    for (auto b : queued) host_.ui_.queue_answer(b);
    return nullptr;
  }

  Json messages() {
    Json out = Json::array();
    const auto& shown = host_.ui_.messages();
    // Starts after the last message already reported, so each shown message is returned once.
    for (std::size_t i = host_.messages_read_; i < shown.size(); ++i) {
      out.push_back({{"text", shown[i].text},
                     {"title", shown[i].title},
                     {"icon", name_of(kIcons, static_cast<int>(shown[i].icon))},
                     {"buttons", name_of(kButtonSets, static_cast<int>(shown[i].buttons))}});
    }
    host_.messages_read_ = shown.size();
    return out;
  }

  // Polls the path until it holds or the timeout passes, using the host's clock. With "equals" the
  // value's JSON must equal it; without, any non-empty value other than an empty string holds.
  Json wait() {
    const std::string path = text_member(json_, "path");
    int timeout_ms = kDefaultWaitMs;
    if (json_.contains("timeout_ms")) {
      const Json& t = json_["timeout_ms"];
      if (!t.is_number_integer() || t.get<std::int64_t>() < 0 || t.get<std::int64_t>() > kLongestWaitMs)
        bad_request(fmt::format("\"timeout_ms\" must be a whole number from 0 to {}", kLongestWaitMs));
      timeout_ms = static_cast<int>(t.get<std::int64_t>());
    }
    const std::optional<Json> expected = json_.contains("equals") ? std::optional(json_["equals"]) : std::nullopt;
    Json last = nullptr;
    std::string last_error;
    const auto holds = [&] {
      try {
        const Variant v = forms::resolve_get(path, lookup());
        last = to_json(v);
        last_error.clear();
        if (expected) return last == *expected;
        return !v.is_empty() && !(v.type() == Variant::Type::String && v.to_string().empty());
      } catch (const AutomationError& e) {
        last_error = e.description();
        return false;
      }
    };
    // On success the answer is the last value read.
    if (time::wait_until(holds, std::chrono::milliseconds(timeout_ms), host_.clock_)) return last;
    // The timeout message shows the last resolve error if there was one, otherwise the last value
    // seen.
    throw AutomationError(errors::kTimedOut, std::string(kSource),
                          fmt::format("Timed out after {} ms waiting for {}{} (last: {})", timeout_ms, path,
                                      expected ? " to be " + expected->dump() : " to have a value",
                                      last_error.empty() ? last.dump() : last_error));
  }

  // Lists a collection's items, either as values and objects, or as rows of the named "fields".
  Json items() {
    auto collection = forms::resolve_get(text_member(json_, "path"), lookup()).to_object();
    if (!collection) bad_request("\"path\" does not lead to a collection");
    std::vector<Variant> found;
    try {
      automation::for_each_item(*collection, [&](const Variant& v) { found.push_back(v); });
    } catch (const AutomationError& e) {
      // Only an unknown-name failure falls back to reading by index; every other error propagates.
      if (e.number() != automation::errors::kUnknownName) throw;
      found = automation::items_by_index(*collection);  // a collection without _NewEnum
    }
    std::vector<std::string> fields;
    if (json_.contains("fields")) {
      if (!json_["fields"].is_array()) bad_request("\"fields\" must be an array of member names");
      for (const auto& f : json_["fields"]) {
        if (!f.is_string()) bad_request("\"fields\" must be an array of member names");
        fields.push_back(f.get<std::string>());
      }
    }
    // With "into" and no fields, each item is stored under that name plus its 1-based position, so
    // "row" gives row1, row2 and so on.
    const std::optional<std::string> into = json_.contains("into") ? std::optional(text_member(json_, "into")) : std::nullopt;
    Json out = Json::array();
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (fields.empty()) {
        out.push_back(store(found[i], into ? std::optional(*into + std::to_string(i + 1)) : std::nullopt));
        continue;
      }
      auto object = found[i].to_object();
      // Fields need objects, so one non-object item fails the whole request.
      if (!object) bad_request(fmt::format("item {} is not an object, so it has no fields", i + 1));
      Json row = Json::object();
      for (const auto& f : fields) row[f] = to_json(object->get(f));
      out.push_back(std::move(row));
    }
    return out;
  }

  ScriptHost& host_;
  const Json& json_;
};

// The timer is single-shot and calls step; schedule restarts it.
ScriptHost::ScriptHost(AnswerSink sink)
    : sink_(std::move(sink)), installed_ui_(ui_), installed_clock_(clock_) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
}

ScriptHost::~ScriptHost() = default;

// Returns a pointer into the map that is invalidated once the variable is erased.
const Variant* ScriptHost::variable(std::string_view name) const {
  auto it = variables_.find(lower(name));
  return it == variables_.end() ? nullptr : &it->second;
}

void ScriptHost::answer(const std::string& line) { sink_(line); }

void ScriptHost::add_request(std::string op, RequestHandler handler) {
  // Adding an op twice keeps only the newer handler.
  added_requests_.insert_or_assign(std::move(op), std::move(handler));
}

void ScriptHost::execute(std::string_view line) {
  // The id is echoed in the answer even when the request fails later; it stays null when the line
  // never parsed.
  Json id = nullptr;
  Json result;
  bool failed = false;
  Error error;
  const auto fail = [&](std::int32_t number, std::string source, std::string description) {
    failed = true;
    error = Error{number, std::move(source), std::move(description)};
  };
  // Records the modal widget active before this request runs, so may_start_next can tell a window
  // this request opens from one that was already up.
  running_.push_back({QApplication::activeModalWidget()});
  try {
    // With exceptions off, malformed JSON yields a discarded value instead of throwing.
    const Json request = Json::parse(line.begin(), line.end(), refuse_deep_nesting, false);
    if (request.is_discarded()) bad_request("the line is not JSON");
    if (!request.is_object()) bad_request("a request is a JSON object");
    if (request.contains("id")) id = request["id"];
    result = Request(*this, request).run();
  } catch (const AutomationError& e) {
    fail(e.number(), e.source(), e.description());
  } catch (const std::exception& e) {
    // Other exceptions are reported as general failures so every line still gets an answer.
    fail(errors::kFailed, "dovetrace", e.what());
  } catch (...) {
    fail(errors::kFailed, "dovetrace", "unknown failure");
  }
  running_.pop_back();
  if (failed) ++failures_;
  answer(failed ? error_line(id, error) : value_line(id, result));
}

void ScriptHost::execute_line(const Line& line) {
  // An oversized line was never kept, so its error answer carries a null id.
  if (line.too_long) {
    ++failures_;
    answer(error_line(nullptr, {errors::kBadRequest, std::string(kSource),
                                fmt::format("the line is longer than {} bytes and was skipped", kMaxLineBytes)}));
    return;
  }
  execute(line.text);
}

void ScriptHost::feed(std::vector<std::string> lines) {
  for (auto& l : lines) take_bytes(l + "\n");
  schedule();
}

// Splits bytes into lines across calls, keeping an unfinished line in partial_. It drops a
// trailing CR, and blank lines and lines whose first non-space, non-tab character is '#' are never
// queued, so "  # note\r\n" is dropped.
void ScriptHost::take_bytes(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto newline = bytes.find('\n');
    const auto piece = bytes.substr(0, newline);
    if (!skipping_long_line_) {
      // Checked before appending, so partial_ never exceeds kMaxLineBytes; the rest of an
      // oversized line is discarded up to its newline.
      if (partial_.size() + piece.size() > kMaxLineBytes) {
        skipping_long_line_ = true;
        partial_.clear();
        // Releases the memory an oversized line had used.
        partial_.shrink_to_fit();
      } else {
        partial_.append(piece);
      }
    }
    // Without a newline the text stays in partial_ until more bytes arrive.
    if (newline == std::string_view::npos) return;
    bytes.remove_prefix(newline + 1);
    if (skipping_long_line_) {
      lines_.push_back({{}, true});
    } else {
      if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
      const auto first = partial_.find_first_not_of(" \t");
      if (first != std::string::npos && partial_[first] != '#') lines_.push_back({std::move(partial_), false});
    }
    partial_.clear();
    skipping_long_line_ = false;
  }
}

void ScriptHost::read_from(int fd) {
  fd_ = fd;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // Regular files are always readable; reading them at once keeps the event loop free.
    char buffer[65536];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) take_bytes(std::string_view(buffer, static_cast<std::size_t>(n)));
      else if (n < 0 && errno == EINTR) continue;
      else break;
    }
    end_of_input();
    return;
  }
  // Non-blocking, so on_readable can read until EAGAIN without stalling the event loop.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { on_readable(); });
}

void ScriptHost::on_readable() {
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      take_bytes(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Disabling the notifier stops further activations once input is over.
    notifier_->setEnabled(false);  // end of input, or a read error that will not go away
    end_of_input();
    return;
  }
  schedule();
}

void ScriptHost::end_of_input() {
  // A final line without a newline is finished by a synthetic one so it still runs.
  if (!partial_.empty() || skipping_long_line_) take_bytes("\n");
  input_ended_ = true;
  schedule();
}

bool ScriptHost::may_start_next() const {
  if (running_.empty()) return true;
  // Inside a request: only while a window it opened runs its own modal loop.
  QWidget* modal = QApplication::activeModalWidget();
  // True only when a different modal window, opened during the current request, is active; its
  // modal loop is then what lets the next line run.
  return modal && modal != running_.back().modal_at_start.data();
}

void ScriptHost::schedule() {
  // Calls made while the timer is pending collapse into one step.
  if (!timer_.isActive()) timer_.start(0);
}

void ScriptHost::step() {
  if (!may_start_next()) {
    // The request has not returned and no new modal window is up.
    timer_.start(10);  // a request is busy (a search waiting for its answer): look again soon
    return;
  }
  if (lines_.empty()) {
    if (input_ended_ && !running_.empty()) {
      // The script ended while a window it opened is still up: nothing will ever close it.
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      timer_.start(10);
      return;
    }
    if (finished() && on_finished_) on_finished_();
    return;
  }
  const Line line = std::move(lines_.front());
  lines_.pop_front();
  // Scheduling before executing lets the timer fire inside any modal loop this line opens.
  schedule();  // the next line may run inside a modal window this one opens
  execute_line(line);
  // Checked after the line, since a nested step may have drained the queue meanwhile.
  if (finished() && on_finished_) on_finished_();
}

bool ScriptHost::finished() const { return input_ended_ && lines_.empty() && running_.empty(); }

// Blocks in a local event loop until all input has run, then reports whether no line failed;
// returns at once if already finished.
bool ScriptHost::run() {
  if (!finished()) {
    QEventLoop loop;
    on_finished_ = [&loop] { loop.quit(); };
    schedule();
    loop.exec();
    on_finished_ = nullptr;
  }
  return failures_ == 0;
}

}  // namespace dovetrace::script
