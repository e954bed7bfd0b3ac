#include "platform/http_server/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/automation/error.h"
#include "platform/net/http_client.h"

namespace dovetrace::http {
namespace {

// Opens on the first call to open(); lets a test hold requests inside a handler.
class Gate {
 public:
  void wait_open() { opened_.wait(); }
  void open() {
    if (!is_open_.exchange(true)) promise_.set_value();
  }
  void arrived() { ++arrived_; }
  [[nodiscard]] int arrivals() const { return arrived_; }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_{promise_.get_future().share()};
  std::atomic<bool> is_open_{false};
  std::atomic<int> arrived_{0};
};

std::string url(const Server& server, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

net::HttpResponse post(const Server& server, const std::string& path, const std::string& body) {
  return net::HttpClient().post(url(server, path), body, {{"Content-Type", "text/xml"}});
}

Handler echo() {
  return [](const Request& request) {
    return Response{200, "text/xml", request.method + " " + request.path + " " + request.content_type + " " + request.body};
  };
}

TEST(HttpServer, PassesMethodPathTypeAndBodyToTheHandler) {
  Server server({}, [] { return echo(); });
  auto answer = post(server, "/contacts", "<Criteria/>");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Type"), "text/xml");
  EXPECT_EQ(answer.body, "POST /contacts text/xml <Criteria/>");
  EXPECT_EQ(net::HttpClient().get(url(server, "/x")).body, "GET /x  ");
}

TEST(HttpServer, AnswersErrorsWithoutCallingTheHandlerWhenItCannotServe) {
  std::atomic<int> calls{0};
  ServerOptions options;
  options.max_body_bytes = 16;
  Server server(options, [&] {
    return [&](const Request& request) -> Response {
      ++calls;
      if (request.path == "/throw") throw std::runtime_error("secret detail");
      return {200, "text/plain", "ok"};
    };
  });

  EXPECT_EQ(post(server, "/a", std::string(16, 'x')).status, 200);
  EXPECT_EQ(post(server, "/a", std::string(17, 'x')).status, 413);
  EXPECT_EQ(post(server, "/a", std::string(100000, 'x')).status, 413);
  auto failed = post(server, "/throw", "x");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body.find("secret"), std::string::npos) << "exception texts stay inside the server";
  EXPECT_EQ(calls, 2);
}

TEST(HttpServer, AnswersBusyWhenWorkersAndQueueAreFull) {
  Gate gate;
  ServerOptions options;
  options.workers = 1;
  options.queue_limit = 1;
  Server server(options, [&] {
    return [&](const Request&) {
      gate.arrived();
      gate.wait_open();
      return Response{200, "text/plain", "done"};
    };
  });

  // The first request holds the only worker; of the next two, one waits in the queue and the
  // other finds it full.
  auto first = std::async(std::launch::async, [&] { return post(server, "/", "1"); });
  while (gate.arrivals() == 0) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] { return post(server, "/", "2"); });
  auto third = std::async(std::launch::async, [&] { return post(server, "/", "3"); });

  // Whichever of the two was refused answers while the worker is still held.
  std::future<net::HttpResponse>* refused = nullptr;
  while (!refused) {
    if (second.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) refused = &second;
    else if (third.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) refused = &third;
  }
  auto& waited = refused == &second ? third : second;
  EXPECT_EQ(refused->get().status, 503);
  gate.open();
  EXPECT_EQ(first.get().body, "done");
  EXPECT_EQ(waited.get().body, "done");
}

TEST(HttpServer, StopLetsTheRequestsTakenFinishThenRefusesNewOnes) {
  Gate gate;
  Server server({}, [&] {
    return [&](const Request&) {
      gate.arrived();
      gate.wait_open();
      return Response{200, "text/plain", "finished"};
    };
  });
  const auto address = url(server, "/");

  auto in_flight = std::async(std::launch::async, [&] { return post(server, "/", "x"); });
  while (gate.arrivals() == 0) std::this_thread::yield();
  auto stopping = std::async(std::launch::async, [&] { server.stop(); });
  EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "stop waits for the request in hand";
  gate.open();
  EXPECT_EQ(in_flight.get().body, "finished");
  stopping.get();
  EXPECT_THROW((void)net::HttpClient().post(address, "x", {}), automation::AutomationError);
}

TEST(HttpServer, GivesEachWorkerItsOwnHandler) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  ServerOptions options;
  options.workers = 3;
  {
    Server server(options, [&] {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
      return echo();
    });
    EXPECT_EQ(post(server, "/", "x").status, 200);
  }
  EXPECT_EQ(threads.size(), 3u);
}

}  // namespace
}  // namespace dovetrace::http
