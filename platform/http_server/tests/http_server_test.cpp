#include "platform/http_server/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// Clients that open a connection each, from a loopback address of their own choosing, send the
// start of a request and then one more header byte now and then, so that no connection is ever
// idle and no request ever ends.
class SlowClients {
 public:
  SlowClients(std::uint16_t port, const std::vector<std::string>& sources, unsigned per_source) {
    for (const auto& source : sources)
      for (unsigned i = 0; i < per_source; ++i) open(port, source);
    trickler_ = std::thread([this] {
      // Bounded: a test that forgets to stop the clients still ends.
      for (int round = 0; round < 300 && !stopping_; ++round) {
        for (int socket : sockets_) (void)::send(socket, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~SlowClients() {
    stopping_ = true;
    trickler_.join();
    for (int socket : sockets_) ::close(socket);
  }
  SlowClients(const SlowClients&) = delete;
  SlowClients& operator=(const SlowClients&) = delete;

  // How many of the connections the server has ended, waiting at most `wait` for them.
  std::size_t ended_within(std::chrono::milliseconds wait) const {
    std::vector<bool> ended(sockets_.size());
    std::size_t count = 0;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (count < sockets_.size() && std::chrono::steady_clock::now() < until) {
      for (std::size_t i = 0; i < sockets_.size(); ++i) {
        if (ended[i]) continue;
        pollfd watched{sockets_[i], POLLIN, 0};
        char byte;
        if (::poll(&watched, 1, 0) == 1 && ::recv(sockets_[i], &byte, 1, MSG_DONTWAIT) <= 0) {
          ended[i] = true;
          ++count;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return count;
  }

 private:
  void open(std::uint16_t port, const std::string& source) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockets_.push_back(socket);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, source.c_str(), &from.sin_addr), 1);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << source;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // A connection the server has not accepted yet still completes, in the listening queue.
    ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string start = "POST /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    (void)::send(socket, start.data(), start.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  std::vector<int> sockets_;
  std::atomic<bool> stopping_{false};
  std::thread trickler_;
};

TEST(HttpServer, SlowClientsCannotKeepOthersWaiting) {
  struct Case {
    const char* name;
    ServerOptions options;
    std::vector<std::string> sources;
    unsigned per_source;
    bool all_cut;  // every slow connection ends while the clients are still trickling
  };
  const auto options = [](unsigned connections, unsigned per_address, std::chrono::milliseconds limit) {
    ServerOptions o;
    o.max_connections = connections;
    o.max_connections_per_address = per_address;
    o.request_time_limit = limit;
    return o;
  };
  const Case cases[] = {
      {"one address holding more connections than the server takes", ServerOptions{}, {"127.0.0.2"}, 530, false},
      {"several addresses holding every connection, each within its share",
       options(24, 8, std::chrono::milliseconds(400)), {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, 8, true},
  };
  for (const auto& c : cases) {
    Server server(c.options, [] { return echo(); });
    SlowClients slow(server.port(), c.sources, c.per_source);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the server has taken what it will
    net::HttpOptions patience;
    patience.total_timeout = std::chrono::seconds(5);
    net::HttpResponse answer;
    EXPECT_NO_THROW(answer = net::HttpClient().post(url(server, "/contacts"), "<Criteria/>",
                                                    {{"Content-Type", "text/xml"}}, patience))
        << c.name;
    EXPECT_EQ(answer.body, "POST /contacts text/xml <Criteria/>") << c.name;
    if (c.all_cut) {
      const std::size_t count = c.sources.size() * c.per_source;
      EXPECT_EQ(slow.ended_within(std::chrono::seconds(5)), count) << c.name;
    }
  }
}

}  // namespace
}  // namespace dovetrace::http
