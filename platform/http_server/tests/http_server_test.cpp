#include "platform/http_server/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <iostream>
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

// A connected socket from a loopback address of the test's choosing; -1 when it cannot connect. A
// connection the server has not accepted yet still completes, in the listening queue.
int connect_from(const std::string& source, std::uint16_t port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(socket, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

// Sends `request` from `source`, reading as it goes (a server may answer before it has read all),
// until the server closes or `limit` passes: what came back, "" for nothing.
std::string exchange_raw(const std::string& source, std::uint16_t port, const std::string& request,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const int socket = connect_from(source, port);
  if (socket < 0) return "";
  std::string answer;
  std::size_t sent = 0;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const bool sending = sent < request.size() && answer.empty();
    pollfd watched{socket, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) != 1) break;
    if (watched.revents & POLLIN) {
      char buffer[4096];
      const ssize_t got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
    } else if (sending && (watched.revents & POLLOUT)) {
      const ssize_t put = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put > 0) sent += static_cast<std::size_t>(put);
    } else {
      break;  // hung up or failed
    }
  }
  ::close(socket);
  return answer;
}

// Clients that open a connection each, from a loopback address of their own choosing, send the
// start of a request and then one more header byte now and then, so that no connection is ever
// idle and no request ever ends.
// With `come_back`, a connection the server ends is opened again at once, as an attacker would.
class SlowClients {
 public:
  SlowClients(std::uint16_t port, const std::vector<std::string>& sources, unsigned per_source, bool come_back = false) {
    for (const auto& source : sources)
      for (unsigned i = 0; i < per_source; ++i) {
        sources_.push_back(source);
        sockets_.push_back(open(port, source));
        EXPECT_GE(sockets_.back(), 0) << source;
      }
    trickler_ = std::thread([this, port, come_back] {
      // Bounded: a test that forgets to stop the clients still ends.
      for (int round = 0; round < 300 && !stopping_; ++round) {
        for (std::size_t i = 0; i < sockets_.size(); ++i) {
          const bool sent = ::send(sockets_[i], "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
          char byte;
          const bool ended = !sent || ::recv(sockets_[i], &byte, 1, MSG_DONTWAIT) == 0;
          if (!come_back || !ended) continue;
          ::close(sockets_[i]);
          sockets_[i] = open(port, sources_[i]);
          ++reopened_;
        }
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

  [[nodiscard]] int reopened() const { return reopened_; }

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
  // A socket with the start of a request sent; -1 when it cannot be opened.
  static int open(std::uint16_t port, const std::string& source) {
    const int socket = connect_from(source, port);
    const std::string start = "POST /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    if (socket >= 0) (void)::send(socket, start.data(), start.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return socket;
  }

  std::vector<std::string> sources_;
  std::vector<int> sockets_;
  std::atomic<int> reopened_{0};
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

// On loopback or behind one proxy every client has the same address: slow clients of that address,
// many more than its share and coming back as soon as they are cut, must not shut out the others.
TEST(HttpServer, SlowClientsOfAnAddressLeaveRoomForItsOtherClients) {
  Server server({}, [] { return echo(); });
  SlowClients slow(server.port(), {"127.0.0.5"}, 200, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string query = "<Q><F>Smith</F></Q>";
  const std::string request = "POST /contacts HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
                              "Connection: close\r\nContent-Length: " + std::to_string(query.size()) + "\r\n\r\n" + query;
  int answered = 0;
  std::string times;
  for (int i = 0; i < 30; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = exchange_raw("127.0.0.5", server.port(), request);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    times += " " + std::to_string(took.count());
    if (answer.starts_with("HTTP/1.1 200") && answer.ends_with("POST /contacts text/xml " + query)) ++answered;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::cout << "30 requests beside 200 slow clients of their address (ms):" << times << "\n"
            << "slow connections cut and opened again: " << slow.reopened() << "\n";
  EXPECT_EQ(answered, 30);
  EXPECT_GT(slow.reopened(), 0) << "the slow clients were never cut";
}

// A head that arrives a byte at a time is cut after the head's limit, not the request's.
TEST(HttpServer, AHeadThatKeepsComingIsCutAtItsOwnLimit) {
  ServerOptions options;
  options.head_time_limit = std::chrono::milliseconds(300);
  Server server(options, [] { return echo(); });
  SlowClients slow(server.port(), {"127.0.0.6"}, 4);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(slow.ended_within(std::chrono::seconds(5)), 4u);
  std::cout << "4 trickling heads cut after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
            << " ms\n";
}

// A connection that says nothing, or stops inside its first line, is closed at the head's limit too.
TEST(HttpServer, ASilentOrHalfStartedConnectionIsCutAtTheHeadsLimit) {
  ServerOptions options;
  options.head_time_limit = std::chrono::milliseconds(300);
  Server server(options, [] { return echo(); });
  for (const char* start : {"", "GE", "POST /cont"}) {
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange_raw("127.0.0.1", server.port(), start, std::chrono::seconds(8)), "") << start;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4)) << "\"" << start << "\" kept open";
  }
}

// Where a proxy in front and this server could disagree on where a body ends, the request is
// refused and its connection closed, so that nothing after it is read as a request of its own.
TEST(HttpServer, RefusesRequestsWhoseLengthIsAmbiguousAndClosesTheirConnection) {
  std::atomic<int> calls{0};
  Server server({}, [&] {
    return [&](const Request& request) {
      ++calls;
      return Response{200, "text/plain", "body=" + request.body};
    };
  });
  const std::string head = "POST /contacts HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      {"chunked and a length", head + "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n0\r\n\r\n" + smuggled,
       "HTTP/1.1 400"},
      {"a length and chunked", head + "Content-Length: 40\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
       "HTTP/1.1 400"},
      {"two different lengths", head + "Content-Length: 2\r\nContent-Length: 60\r\n\r\nab" + smuggled, "HTTP/1.1 400"},
      {"a list of lengths", head + "Content-Length: 2, 60\r\n\r\nab" + smuggled, "HTTP/1.1 400"},
      {"a signed length", head + "Content-Length: +2\r\n\r\nab" + smuggled, "HTTP/1.1 400"},
      {"a chunk extension of a megabyte",
       head + "Transfer-Encoding: chunked\r\n\r\n2;x=" + std::string(1 << 20, 'x') + "\r\nab\r\n0\r\n\r\n", "HTTP/1.1 4"},
  };
  for (const auto& c : cases) {
    const std::string answer = exchange_raw("127.0.0.1", server.port(), c.request);
    EXPECT_TRUE(answer.starts_with(c.status)) << c.name << ": " << answer.substr(0, 200);
    EXPECT_EQ(answer.find("smuggled"), std::string::npos) << c.name;
    EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << c.name << ": " << answer;
  }
  EXPECT_EQ(calls, 0);
  // The same length twice is one length.
  const std::string same = head + "Content-Length: 2\r\nContent-Length: 2\r\nConnection: close\r\n\r\nab";
  EXPECT_TRUE(exchange_raw("127.0.0.1", server.port(), same).ends_with("body=ab"));
}

}  // namespace
}  // namespace dovetrace::http
