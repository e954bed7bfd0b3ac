#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <vector>
#include <mutex>
#include <optional>
#include <string>

#include "platform/automation/error.h"
#include "platform/net/http_client.h"
#include "platform/testing/loopback_http_server.h"
#include "platform/testing/temp_dir.h"

namespace dovetrace::net {
namespace {

using testing::LoopbackHttpServer;

// Tests talk to loopback servers only, whatever proxy the machine has configured.
class Net : public ::testing::Test {
 protected:
  dovetrace::testing::ScopedEnv no_proxy_{"no_proxy", "127.0.0.1"};
  HttpClient client_;
};

// A server that remembers the last request it saw.
struct RecordingServer {
  // The same Reply is returned to every request. The lambda captures `this`, so the handler
  // reaches the mutex and `last` of the object that owns the server.
  explicit RecordingServer(LoopbackHttpServer::Reply reply)
      : server([this, reply](const LoopbackHttpServer::Request& r) {
          std::lock_guard lock(mutex);
          last = r;
          return reply;
        }) {}
  // Returns a copy taken under the lock, so the caller never holds a reference into `last` while
  // the next request overwrites it. If nothing has arrived yet, it returns a default Request.
  LoopbackHttpServer::Request seen() {
    std::lock_guard lock(mutex);
    return last.value_or(LoopbackHttpServer::Request{});
  }
  std::mutex mutex;
  std::optional<LoopbackHttpServer::Request> last;
  // Declared after `mutex` and `last`, so it is built after them and destroyed before them: the
  // handler can never touch a member that is already gone.
  LoopbackHttpServer server;
};

TEST_F(Net, GetAndPostCarryWhatWasSentAndAnswered) {
  // The body ends in the two UTF-8 bytes of an accented letter, to show that the body's bytes
  // arrive unchanged.
  RecordingServer recorder({.status = 200, .headers = {{"X-Answer", "yes"}}, .body = "hello \xC3\xA9"});
  const auto got = client_.get(recorder.server.url("/find?name=Smith"));
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "hello \xC3\xA9");
  // The header is looked up in lower case while the server sent "X-Answer": header() ignores
  // letter case.
  EXPECT_EQ(got.header("x-answer"), "yes");
  EXPECT_EQ(recorder.seen().method, "GET");
  EXPECT_EQ(recorder.seen().path, "/find?name=Smith");

  const std::string body = std::string("<q>caf\xC3\xA9</q>") + std::string(3000, 'x');  // past curl's Expect threshold
  const auto posted = client_.post(recorder.server.url("/soap"), body,
                                   {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"urn:Search\""}});
  EXPECT_EQ(posted.status, 200);
  const auto seen = recorder.seen();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, body);
  EXPECT_EQ(seen.header("content-type"), "text/xml; charset=utf-8");
  EXPECT_EQ(seen.header("SOAPAction"), "\"urn:Search\"");
  // seen.header() gives the empty string for a header that is absent. The request must therefore
  // carry no Expect header, even though the body is past the size at which one would be added.
  EXPECT_EQ(seen.header("Expect"), "");

  // A header value that contains CR LF would put a second header line into the request. post()
  // must refuse it with AutomationError instead of sending it.
  EXPECT_THROW((void)client_.post(recorder.server.url(), "", {{"X-Bad", "a\r\nInjected: 1"}}), automation::AutomationError);
}

// A 500 is an answer, not a transport failure: post() returns it with its fault body instead of
// throwing.
TEST_F(Net, ErrorStatusIsReturnedWithItsBody) {
  RecordingServer recorder({.status = 500, .body = "<soap:Fault>busy</soap:Fault>"});
  const auto answer = client_.post(recorder.server.url("/soap"), "<q/>", {});
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, "<soap:Fault>busy</soap:Fault>");
}

TEST_F(Net, RedirectsAreFollowedWithinBounds) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) -> LoopbackHttpServer::Reply {
    if (r.path == "/moved") return {.status = 302, .headers = {{"Location", "/final"}}};
    // This redirect points at itself, so following it never arrives anywhere. The default
    // max_redirects of 5 ends it, and the client throws.
    if (r.path == "/loop") return {.status = 302, .headers = {{"Location", "/loop"}}};
    return {.body = "arrived"};
  });
  const auto followed = client_.get(server.url("/moved"));
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "arrived");
  EXPECT_EQ(followed.header("Location"), "");  // headers are the final answer's
  // With follow_redirects off, the 302 itself is the answer.
  EXPECT_EQ(client_.get(server.url("/moved"), {.follow_redirects = false}).status, 302);
  EXPECT_THROW((void)client_.get(server.url("/loop")), automation::AutomationError);
}

TEST_F(Net, TransportFailuresThrowNumberedErrors) {
  std::string closed_port_url;
  {
    // The server is destroyed at the end of this block, so its address then names a port with
    // nothing listening, which is the "refused" case below.
    LoopbackHttpServer gone([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Reply{}; });
    closed_port_url = gone.url();
  }
  LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) -> LoopbackHttpServer::Reply {
    // The 30 s delay is far beyond the 200 ms total_timeout of the "timeout" case.
    if (r.path == "/slow") return {.body = "late", .delay = std::chrono::seconds(30)};
    // 2000 bytes against the max_body_size of 1000 set in the "body too large" case.
    if (r.path == "/big") return {.body = std::string(2000, 'b')};
    return {.close_without_answer = true};
  });
  struct Case {
    const char* name;
    std::string url;
    HttpOptions options;
    std::int32_t number;
  };
  const Case cases[] = {
      {"timeout", server.url("/slow"), {.total_timeout = std::chrono::milliseconds(200)}, errors::kTimeout},
      {"refused", closed_port_url, {}, errors::kCouldNotConnect},
      {"body too large", server.url("/big"), {.max_body_size = 1000}, errors::kBodyTooLarge},
      {"no answer", server.url("/hangup"), {}, errors::kFacility | 52},
      {"not HTTP", "file:///etc/passwd", {}, errors::kFacility | 1},
  };
  // Every case must throw. The number, the source "net" and an address inside the description are
  // all checked, and the case name labels any failure.
  for (const auto& c : cases) {
    try {
      (void)client_.get(c.url, c.options);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const automation::AutomationError& e) {
      EXPECT_EQ(e.number(), c.number) << c.name << ": " << e.what();
      EXPECT_EQ(e.source(), "net") << c.name;
      EXPECT_NE(e.description().find(c.url), std::string::npos) << c.name << ": " << e.description();
    }
  }
  // Credentials in an address never reach a message.
  const std::string with_password = "http://user:secret@" + closed_port_url.substr(7);
  try {
    (void)client_.get(with_password);
    ADD_FAILURE() << "no error";
  } catch (const automation::AutomationError& e) {
    EXPECT_EQ(e.description().find("secret"), std::string::npos) << e.description();
    // The description still names the address, in the form without credentials, which equals
    // closed_port_url.
    EXPECT_NE(e.description().find(closed_port_url), std::string::npos) << e.description();
  }
}

TEST_F(Net, ProxyComesFromTheEnvironment) {
  RecordingServer proxy({.body = "via proxy"});
  dovetrace::testing::ScopedEnv http_proxy("http_proxy", proxy.server.url(""));
  // Emptying no_proxy leaves nothing exempt from the proxy. The ".invalid" host can never resolve,
  // so an answer can only come through the proxy.
  dovetrace::testing::ScopedEnv no_proxy("no_proxy", "");
  const auto answer = client_.get("http://directory.invalid/lookup?q=1");
  EXPECT_EQ(answer.body, "via proxy");
  // The proxy sees the full address as the request target, not just "/lookup?q=1".
  EXPECT_EQ(proxy.seen().path, "http://directory.invalid/lookup?q=1");
}

// Background exchanges wait side by side: answers come in the order they are ready, whatever the
// order asked, slow ones hold up none of the others, and each ends once with its answer or the
// failure the blocking call would have thrown.
TEST_F(Net, BackgroundExchangesAnswerAsEachIsReady) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
    LoopbackHttpServer::Reply reply;
    // Each answer's body is its request's path, so the recorded list shows which exchange ended.
    reply.body = r.path;
    if (r.path == "/slow") reply.delay = std::chrono::seconds(60);  // cut short when the server goes
    return reply;
  });
  // Shared with the handlers, which may outlive a failed test.
  struct Answers {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> list;
  };
  // The handlers hold this shared_ptr, so the state outlives the test function if a wait fails and
  // the test returns early.
  const auto state = std::make_shared<Answers>();
  auto& [mutex, arrived, answers] = *state;
  // A failure becomes "failed 1" when it is kCouldNotConnect and "failed 0" for any other
  // AutomationError, such as kAbandoned.
  const auto record = [state](HttpResponse answer, const std::exception_ptr& failure) {
    std::string what = answer.body;
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const automation::AutomationError& e) {
        what = "failed " + std::to_string(e.number() == errors::kCouldNotConnect);
      }
    }
    std::lock_guard lock(state->mutex);
    state->list.push_back(what);
    state->arrived.notify_all();
  };
  HttpOptions slow;
  // All eight slow exchanges share this one flag, so a single store abandons them together.
  const auto stop = std::make_shared<std::atomic<bool>>(false);
  slow.abandoned = stop;
  // Eight exchanges that would wait 60 s each are started first, ahead of the two quick ones.
  for (int i = 0; i < 8; ++i) client_.get_in_background(server.url("/slow"), slow, record);
  // Port 1 on loopback is expected to refuse the connection, which gives "failed 1".
  client_.get_in_background("http://127.0.0.1:1/", {}, record);
  client_.get_in_background(server.url("/quick"), {}, record);
  std::unique_lock lock(mutex);
  // Both quick exchanges must end within 20 s, even though eight slow ones were started before
  // them. Sorting removes their order, which is not fixed.
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return answers.size() == 2; }));
  auto first = answers;
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{"/quick", "failed 1"}));
  // Abandoned, the slow ones end soon; every handler has run before the test's state goes.
  stop->store(true);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return answers.size() == 10; }));
  // Each of the eight abandoned exchanges ends once with a failure other than kCouldNotConnect.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "failed 0"), 8);
}

TEST(RedactUrl, DropsOnlyTheCredentials) {
  // Only the "me:pw@" before the host is removed. The '@' characters in the path and the query
  // stay.
  EXPECT_EQ(redact_url("https://me:pw@host:8080/a@b?c=@"), "https://host:8080/a@b?c=@");
  EXPECT_EQ(redact_url("http://host/path"), "http://host/path");
}

}  // namespace
}  // namespace dovetrace::net
