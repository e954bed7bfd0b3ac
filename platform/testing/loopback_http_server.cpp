#include "platform/testing/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace dovetrace::testing {
namespace {

// The check runs before each read, so a head can grow past this by at most one 16 KiB read before
// the request is refused.
constexpr std::size_t kMaxHeadSize = 1u << 20;

// Header names match without case; strings of different length never match. The unsigned char
// casts keep tolower defined for bytes above 127.
bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Spaces and tabs are stripped from both ends, a carriage return only from the end.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The first header with that name wins; a missing header and an empty one both give an empty
// string, and callers treat them alike.
std::string find_header(const LoopbackHttpServer::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

// Statuses not listed still go out with their number, followed by the word "Status".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Loops because send may take only part of the data. MSG_NOSIGNAL makes a closed peer give an
// error instead of a SIGPIPE that would end the test process; an interrupted call is retried.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads one request (head and a Content-Length body); nothing when the client went away or sent
// something this server does not take.
std::optional<LoopbackHttpServer::Request> read_request(int fd) {
  std::string data;
  std::size_t head_end;
  char chunk[16384];
  const auto receive = [&] {
    ssize_t n;
    do n = ::recv(fd, chunk, sizeof chunk, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    data.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  // Reads until the blank line that ends the head; a client that closes first, or a head over the
  // limit, gives nothing.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHeadSize || !receive()) return std::nullopt;
  }

  LoopbackHttpServer::Request request;
  std::string_view head(data.data(), head_end);
  // With no line break the head is only the request line, line_end is npos and the header loop
  // below does not run.
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const auto space1 = request_line.find(' ');
  const auto space2 = request_line.find(' ', space1 + 1);
  if (space1 == std::string_view::npos || space2 == std::string_view::npos) return std::nullopt;
  request.method = request_line.substr(0, space1);
  request.path = request_line.substr(space1 + 1, space2 - space1 - 1);
  // pos points at the CRLF before each header line. For the head "GET / HTTP/1.1\r\nHost: x",
  // line_end is 14, the line read is "Host: x" and next is npos, which ends the loop. Lines
  // without a colon are skipped.
  for (std::size_t pos = line_end; pos != std::string_view::npos && pos < head.size();) {
    const auto next = head.find("\r\n", pos + 2);
    const std::string_view line = head.substr(pos + 2, next == std::string_view::npos ? std::string_view::npos : next - pos - 2);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      request.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    pos = next;
  }
  // Any Transfer-Encoding is refused, so only bodies sized by Content-Length are read.
  if (!find_header(request.headers, "Transfer-Encoding").empty()) return std::nullopt;

  std::size_t length = 0;
  const std::string declared = find_header(request.headers, "Content-Length");
  if (!declared.empty()) length = std::stoul(declared);
  const std::size_t body_begin = head_end + 4;
  // Reads until the whole declared body is there. With head_end 40 and length 5, body_begin is 44
  // and the loop stops once 49 bytes are held; anything beyond is dropped by the substr.
  while (data.size() - body_begin < length) {
    if (!receive()) return std::nullopt;
  }
  request.body = data.substr(body_begin, length);
  return request;
}

}  // namespace

std::string LoopbackHttpServer::Request::header(std::string_view name) const { return find_header(headers, name); }

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  // Close-on-exec so child processes started by a test do not inherit the listener.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname then reads back the one chosen.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    const std::string error = std::strerror(errno);
    ::close(listener_);
    throw std::runtime_error("loopback server: " + error);
  }
  port_ = ntohs(address.sin_port);
  // Started last, once port_ is set and the listener is ready.
  acceptor_ = std::thread(&LoopbackHttpServer::accept_loop, this);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting the connections down makes workers blocked in recv or send return, so the joins
    // below finish.
    for (int fd : open_connections_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
  acceptor_.join();
  for (auto& worker : workers_) worker.join();  // only the acceptor adds workers, and it has ended
  ::close(listener_);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// accept runs without the lock so the destructor can take it. A connection accepted while stopping
// is closed at once; a failed accept is retried. Recording the connection and starting its worker
// under the same lock means the destructor either shuts it down or the acceptor sees stopping_.
void LoopbackHttpServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    open_connections_.push_back(fd);
    workers_.emplace_back(&LoopbackHttpServer::serve, this, fd);
  }
}

// True when the whole delay passed; false as soon as the server is stopping, so a delayed reply is
// dropped and the worker ends.
bool LoopbackHttpServer::wait(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !stopped_.wait_for(lock, delay, [this] { return stopping_; });
}

void LoopbackHttpServer::serve(int connection) {
  if (auto request = read_request(connection)) {
    Reply reply;
    try {
      // A handler that throws gets a 500 whose body carries the exception's message.
      reply = handler_(*request);
    } catch (const std::exception& e) {
      reply = Reply{.status = 500, .body = std::string("handler failed: ") + e.what()};
    }
    // close_without_answer closes the connection with nothing written.
    if (wait(reply.delay) && !reply.close_without_answer) {
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
      for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
      // Content-Length is always taken from the body and Connection: close is added, since each
      // connection serves one request.
      head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
      if (send_all(connection, head)) send_all(connection, reply.body);
    }
  } else {
    // Sent when reading failed, which includes a client that already went away; the send's result
    // is not needed.
    send_all(connection, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
  {
    std::lock_guard lock(mutex_);
    // Removed under the lock before close, so the destructor never shuts down a descriptor number
    // the system may already have given to another socket.
    std::erase(open_connections_, connection);
  }
  ::close(connection);
}

}  // namespace dovetrace::testing
