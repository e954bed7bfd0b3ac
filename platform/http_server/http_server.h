#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dovetrace::http {

struct Request {
  std::string method;  // "POST"
  std::string path;    // "/contacts", without the query
  // The query's arguments in order, percent-decoded ("a=1&b" gives {"a", "1"}, {"b", ""}).
  std::vector<std::pair<std::string, std::string>> arguments;
  std::string content_type;
  std::string host;    // the Host header, "" when none came
  std::string origin;  // the Origin header a browser sends with a script's or a form's request, "" when none
  std::string body;
};

struct Response {
  unsigned status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
};

// Answers one request. Each worker thread owns its own handler, so a handler may keep
// per-thread state (a database connection) without locking.
using Handler = std::function<Response(const Request&)>;
// Called once on each worker thread when it starts.
using HandlerFactory = std::function<Handler()>;

struct ServerOptions {
  std::string address = "127.0.0.1";  // numeric IPv4 address to listen on
  std::uint16_t port = 0;             // 0: any free port, see Server::port()
  unsigned workers = 4;               // requests handled at once
  std::size_t queue_limit = 64;       // requests waiting for a worker; more are answered 503
  std::size_t max_body_bytes = 1 << 20;  // larger bodies are answered 413
  unsigned max_connections = 512;     // open connections; more wait to be accepted
  // Open connections from one client address: one client cannot take every connection. A new
  // connection from an address at its limit is taken all the same, and the connection of that
  // address that has waited longest on its client (an idle one, or one still sending) is closed
  // for it: behind a proxy or on loopback every client has the same address, and a slow one must
  // not shut the others out. Only when every one of them is with a handler is the new one refused.
  unsigned max_connections_per_address = 64;
  std::chrono::seconds idle_timeout{10};  // a connection silent this long is closed
  // A request's line and headers must all arrive within this, from the connection's start or the
  // request's first line, however the bytes are spread.
  std::chrono::milliseconds head_time_limit{3'000};
  // A connection that takes longer than this to send a whole request, or to take a whole answer,
  // is closed: a client that trickles a byte now and then is never idle, yet must not hold its
  // connection for ever. The time a request spends with the handler does not count.
  std::chrono::milliseconds request_time_limit{10'000};
};

// An HTTP/1.1 server on its own threads: one thread for the network, a bounded pool of workers
// for the handlers. Bounded everywhere, so a flood of requests costs 503s, not memory. A request
// whose body length is ambiguous (Transfer-Encoding with Content-Length, differing or malformed
// Content-Length headers) is answered 400 and its connection closed, so that no proxy in front can
// read it differently; a body must announce its length (411 otherwise).
class Server {
 public:
  // Starts listening at once; throws std::runtime_error when it cannot.
  Server(ServerOptions options, HandlerFactory factory);
  // Stops, as stop() does.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  [[nodiscard]] std::uint16_t port() const;

  // Stops accepting, lets the requests already taken finish, then closes every connection.
  void stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dovetrace::http
