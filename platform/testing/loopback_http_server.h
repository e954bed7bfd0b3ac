#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace dovetrace::testing {

// A small HTTP/1.1 server on 127.0.0.1 and a free port, for tests of code that talks to web services.
// Every request goes to the handler (on the connection's own thread); each connection carries one
// request and is closed after the answer. The destructor stops the server, cutting short any delay.
class LoopbackHttpServer {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  struct Request {
    std::string method{};
    std::string path{};  // as sent: path and query
    Headers headers{};
    std::string body{};

    // The first header of that name (letter case ignored), or the empty string.
    [[nodiscard]] std::string header(std::string_view name) const;
  };

  struct Reply {
    int status = 200;
    Headers headers{};  // Content-Length and Connection are added by the server
    std::string body{};
    std::chrono::milliseconds delay{0};  // wait this long before answering
    bool close_without_answer = false;   // drop the connection instead of answering (after the delay)
  };

  using Handler = std::function<Reply(const Request&)>;

  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path.
  [[nodiscard]] std::string url(std::string_view path = "/") const;

 private:
  void accept_loop();
  void serve(int connection);
  // Sleeps for the delay unless the server stops first; false when it stopped.
  bool wait(std::chrono::milliseconds delay);

  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<int> open_connections_;
  std::vector<std::thread> workers_;
};

}  // namespace dovetrace::testing
