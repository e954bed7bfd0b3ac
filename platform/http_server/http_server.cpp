#include "platform/http_server/http_server.h"

#include <arpa/inet.h>
#include <strings.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace dovetrace::http {

namespace {

// One request on one connection, from its first header to the answer.
struct Exchange {
  enum class Stage { Receiving, Working, Answered };
  Stage stage = Stage::Receiving;
  MHD_Connection* connection = nullptr;
  Request request;
  Response response;
  bool too_large = false;
  bool sent = false;
  bool taken = false;  // handed to a worker: counted until its answer has gone out
};

// Requests waiting for a worker. Bounded: a full queue is the signal to answer 503.
class WorkQueue {
 public:
  explicit WorkQueue(std::size_t limit) : limit_(limit) {}

  bool try_push(Exchange* exchange) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || waiting_.size() >= limit_) return false;
      waiting_.push_back(exchange);
    }
    ready_.notify_one();
    return true;
  }

  // The next request; nullptr once the queue is closed and empty.
  Exchange* pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
    if (waiting_.empty()) return nullptr;
    Exchange* exchange = waiting_.front();
    waiting_.pop_front();
    return exchange;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Exchange*> waiting_;
  std::size_t limit_;
  bool closed_ = false;
};

MHD_Result send(MHD_Connection* connection, const Response& response, bool close = false) {
  MHD_Response* reply = MHD_create_response_from_buffer(response.body.size(), const_cast<char*>(response.body.data()),
                                                        MHD_RESPMEM_MUST_COPY);
  if (!reply) return MHD_NO;
  MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
  if (close) MHD_add_response_header(reply, MHD_HTTP_HEADER_CONNECTION, "close");
  MHD_Result result = MHD_queue_response(connection, response.status, reply);
  MHD_destroy_response(reply);
  return result;
}

Response plain(unsigned status, std::string text) { return Response{status, "text/plain; charset=utf-8", std::move(text)}; }

// The client address a connection came from (IPv4: the server listens on IPv4 only).
std::uint32_t address_of(const sockaddr* address) {
  if (!address || address->sa_family != AF_INET) return 0;
  return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

// Every open connection: its client's address, and its deadline for the request or answer in
// progress. A thread of its own shuts down the socket of a connection past its deadline; the
// network thread then sees the connection end and closes it as usual. The socket stays open, and
// its descriptor ours to shut down, for as long as the connection is listed: the network thread
// takes it off the list (connection closed) before it closes the socket.
class ConnectionWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ConnectionWatch(const ServerOptions& options)
      : head_limit_(std::max(options.head_time_limit, std::chrono::milliseconds(1))),
        request_limit_(std::max(options.request_time_limit, std::chrono::milliseconds(1))),
        per_address_(std::max(options.max_connections_per_address, 1u)),
        period_(std::clamp(std::min(head_limit_, request_limit_) / 4, std::chrono::milliseconds(5),
                           std::chrono::milliseconds(500))),
        thread_([this] { watch(); }) {}
  ~ConnectionWatch() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  // Whether to take a new connection from `address`; at the address's limit, the connection of
  // that address that has waited longest on its client makes room.
  bool admit(std::uint32_t address) {
    std::lock_guard lock(mutex_);
    unsigned open = 0;
    Entry* slowest = nullptr;
    for (auto& [connection, entry] : open_) {
      if (entry.address != address || entry.cut) continue;
      ++open;
      if (!entry.working && (!slowest || entry.waiting_since < slowest->waiting_since)) slowest = &entry;
    }
    if (open < per_address_) return true;
    if (!slowest) return false;
    cut(*slowest);
    return true;
  }

  void opened(MHD_Connection* connection, MHD_socket socket, std::uint32_t address) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    open_[connection] = Entry{socket, address, now, now, now + head_limit_};
  }
  void closed(MHD_Connection* connection) {
    std::lock_guard lock(mutex_);
    open_.erase(connection);
  }
  // A request's first line has arrived: the rest of its head must follow soon.
  void request_started(MHD_Connection* connection) {
    const auto now = Clock::now();
    update(connection, [&](Entry& entry) {
      entry.request_start = now;
      entry.deadline = std::min(entry.deadline, now + head_limit_);
    });
  }
  // The head is in: the body has what is left of the request's time.
  void head_received(MHD_Connection* connection) {
    update(connection, [&](Entry& entry) { entry.deadline = entry.request_start + request_limit_; });
  }
  // The clock starts again: for the next request on the connection, or for sending an answer.
  void restart(MHD_Connection* connection) {
    const auto now = Clock::now();
    update(connection, [&](Entry& entry) {
      entry.working = false;
      entry.waiting_since = entry.request_start = now;
      entry.deadline = now + request_limit_;
    });
  }
  // While a handler has the request, the client is not the one keeping it.
  void pause(MHD_Connection* connection) {
    update(connection, [&](Entry& entry) {
      entry.working = true;
      entry.deadline = Clock::time_point::max();
    });
  }

 private:
  struct Entry {
    MHD_socket socket;
    std::uint32_t address;
    Clock::time_point waiting_since;  // since when the connection has waited on its client
    Clock::time_point request_start;
    Clock::time_point deadline;
    bool working = false;
    bool cut = false;  // shut down, not yet closed by the network thread
  };

  template <typename Change>
  void update(MHD_Connection* connection, Change change) {
    std::lock_guard lock(mutex_);
    if (auto entry = open_.find(connection); entry != open_.end() && !entry->second.cut) change(entry->second);
  }

  static void cut(Entry& entry) {
    ::shutdown(entry.socket, SHUT_RDWR);
    entry.cut = true;
    entry.deadline = Clock::time_point::max();
  }

  void watch() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, period_, [&] { return stopping_; })) {
      const auto now = Clock::now();
      for (auto& [connection, entry] : open_)
        if (entry.deadline <= now) cut(entry);
    }
  }

  const std::chrono::milliseconds head_limit_;
  const std::chrono::milliseconds request_limit_;
  const unsigned per_address_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::unordered_map<MHD_Connection*, Entry> open_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything it uses is ready
};

// How a request says where its body ends. Both a Transfer-Encoding and a Content-Length, two
// different lengths or one that is not a plain number may be read one way here and another way by a
// proxy in front, which then takes the rest as a request of its own.
struct Framing {
  unsigned lengths = 0;
  std::string length;
  bool length_ambiguous = false;
  bool transfer_encoding = false;

  [[nodiscard]] bool ambiguous() const { return length_ambiguous || (transfer_encoding && lengths > 0); }

  static Framing of(MHD_Connection* connection) {
    Framing framing;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* self, MHD_ValueKind, const char* key, const char* value) {
          auto& f = *static_cast<Framing*>(self);
          const std::string_view text = value ? value : "";
          if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) {
            f.transfer_encoding = true;
          } else if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
            const bool number = !text.empty() && text.size() <= 18 &&
                                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!number || (f.lengths > 0 && text != f.length)) f.length_ambiguous = true;
            f.length = text;
            ++f.lengths;
          }
          return MHD_YES;
        },
        &framing);
    return framing;
  }
};

}  // namespace

class Server::Impl {
 public:
  Impl(ServerOptions options, HandlerFactory factory)
      : options_(std::move(options)),
        factory_(std::move(factory)),
        queue_(options_.queue_limit),
        watch_(options_) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options_.port);
    if (inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr) != 1)
      throw std::runtime_error("not a numeric IPv4 address: " + options_.address);

    // The per-address limit is ours (admit), not the library's, which refuses the newest connection.
    daemon_ = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, options_.port, &Impl::on_accept, this,
        &Impl::on_request, this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
        MHD_OPTION_CONNECTION_LIMIT, options_.max_connections, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(options_.idle_timeout.count()), MHD_OPTION_NOTIFY_COMPLETED, &Impl::on_completed, this,
        MHD_OPTION_NOTIFY_CONNECTION, &Impl::on_connection, this, MHD_OPTION_URI_LOG_CALLBACK, &Impl::on_request_line,
        this, MHD_OPTION_END);
    if (!daemon_)
      throw std::runtime_error("cannot listen on " + options_.address + ":" + std::to_string(options_.port));
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : options_.port;

    for (unsigned i = 0; i < std::max(1u, options_.workers); ++i) workers_.emplace_back([this] { work(); });
  }

  ~Impl() { stop(); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }

  void stop() {
    std::lock_guard lock(stop_mutex_);
    if (!daemon_) return;
    MHD_socket listener = MHD_quiesce_daemon(daemon_);
    // Every request a worker has taken is answered and its connection resumed before the daemon
    // goes: stopping it with a suspended connection would leak the connection.
    queue_.close();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    // The answers are written by the network thread once it sees the resumed connections.
    {
      std::unique_lock waiting(taken_mutex_);
      all_sent_.wait_for(waiting, options_.idle_timeout, [&] { return taken_ == 0; });
    }
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    if (listener != MHD_INVALID_SOCKET) ::close(listener);
  }

 private:
  static MHD_Result on_accept(void* self, const sockaddr* address, socklen_t /*length*/) {
    return static_cast<Impl*>(self)->watch_.admit(address_of(address)) ? MHD_YES : MHD_NO;
  }

  // Returns the request's first state, which take() expects empty.
  static void* on_request_line(void* self, const char* /*uri*/, MHD_Connection* connection) {
    static_cast<Impl*>(self)->watch_.request_started(connection);
    return nullptr;
  }

  static MHD_Result on_request(void* self, MHD_Connection* connection, const char* url, const char* method,
                               const char* /*version*/, const char* upload_data, std::size_t* upload_data_size,
                               void** state) {
    return static_cast<Impl*>(self)->take(connection, url, method, upload_data, upload_data_size, state);
  }

  static void on_completed(void* self, MHD_Connection* connection, void** state,
                           MHD_RequestTerminationCode /*why*/) {
    auto* impl = static_cast<Impl*>(self);
    auto* exchange = static_cast<Exchange*>(*state);
    if (exchange && exchange->taken) impl->release_taken();
    delete exchange;
    *state = nullptr;
    impl->watch_.restart(connection);
  }

  static void on_connection(void* self, MHD_Connection* connection, void** /*socket_state*/,
                            MHD_ConnectionNotificationCode code) {
    auto* impl = static_cast<Impl*>(self);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      impl->watch_.closed(connection);
    } else if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
      const MHD_ConnectionInfo* client = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      impl->watch_.opened(connection, info->connect_fd, address_of(client ? client->client_addr : nullptr));
    }
  }

  void count_taken() {
    std::lock_guard lock(taken_mutex_);
    ++taken_;
  }
  void release_taken() {
    {
      std::lock_guard lock(taken_mutex_);
      --taken_;
    }
    all_sent_.notify_all();
  }

  // Called by the network thread, repeatedly per request: headers, body pieces, end of body, and
  // once more after a worker has resumed the connection with the answer.
  MHD_Result take(MHD_Connection* connection, const char* url, const char* method, const char* upload_data,
                  std::size_t* upload_data_size, void** state) {
    auto* exchange = static_cast<Exchange*>(*state);
    if (!exchange) {
      exchange = new Exchange;
      *state = exchange;
      exchange->connection = connection;
      exchange->request.method = method;
      exchange->request.path = url;
      MHD_get_connection_values(
          connection, MHD_GET_ARGUMENT_KIND,
          [](void* arguments, MHD_ValueKind, const char* key, const char* value) {
            static_cast<std::vector<std::pair<std::string, std::string>>*>(arguments)->emplace_back(key,
                                                                                                     value ? value : "");
            return MHD_YES;
          },
          &exchange->request.arguments);
      if (const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE))
        exchange->request.content_type = type;
      if (const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST))
        exchange->request.host = host;
      if (const char* origin = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ORIGIN))
        exchange->request.origin = origin;
      watch_.head_received(connection);
      const auto framing = Framing::of(connection);
      if (framing.ambiguous())
        return refuse(*exchange, plain(400, "The request's length is ambiguous (Transfer-Encoding with "
                                            "Content-Length, or Content-Length given twice or malformed).\n"));
      // A chunked body's length is known only once it has all come, through chunk lines of any
      // length; every client of ours announces it instead.
      if (framing.transfer_encoding) return refuse(*exchange, plain(411, "The request must give a Content-Length.\n"));
      // An announced oversized body is refused before any of it is read.
      if (framing.lengths > 0 && std::strtoull(framing.length.c_str(), nullptr, 10) > options_.max_body_bytes)
        return too_large(*exchange);
      return MHD_YES;
    }

    switch (exchange->stage) {
      case Exchange::Stage::Receiving:
        if (*upload_data_size > 0) {
          if (exchange->request.body.size() + *upload_data_size > options_.max_body_bytes) {
            exchange->too_large = true;
            std::string().swap(exchange->request.body);
          } else if (!exchange->too_large) {
            exchange->request.body.append(upload_data, *upload_data_size);
          }
          *upload_data_size = 0;
          return MHD_YES;
        }
        if (exchange->too_large) return too_large(*exchange);
        // Suspended before it is queued, so a worker can never resume a connection that is not
        // yet suspended.
        exchange->stage = Exchange::Stage::Working;
        exchange->taken = true;
        count_taken();
        watch_.pause(connection);
        MHD_suspend_connection(connection);
        if (!queue_.try_push(exchange)) {
          exchange->taken = false;
          release_taken();
          exchange->response = plain(503, "The service is busy; try again shortly.\n");
          exchange->stage = Exchange::Stage::Answered;
          watch_.restart(connection);
          MHD_resume_connection(connection);
        }
        return MHD_YES;
      case Exchange::Stage::Working:
        return MHD_YES;
      case Exchange::Stage::Answered:
        // The body of a request answered early (413) is passed over.
        *upload_data_size = 0;
        if (exchange->sent) return MHD_YES;
        exchange->sent = true;
        return send(connection, exchange->response);
    }
    return MHD_NO;
  }

  MHD_Result too_large(Exchange& exchange) {
    exchange.stage = Exchange::Stage::Answered;
    exchange.sent = true;
    return send(exchange.connection,
                plain(413, "The request body is larger than " + std::to_string(options_.max_body_bytes) + " bytes.\n"));
  }

  // Answered before the body is read, and the connection closed after: what follows the head on it
  // cannot be told apart from a next request.
  static MHD_Result refuse(Exchange& exchange, const Response& response) {
    exchange.stage = Exchange::Stage::Answered;
    exchange.sent = true;
    return send(exchange.connection, response, true);
  }

  void work() {
    Handler handler;
    try {
      handler = factory_();
    } catch (...) {
      handler = nullptr;
    }
    while (Exchange* exchange = queue_.pop()) {
      try {
        exchange->response = handler ? handler(exchange->request) : plain(500, "The service could not start.\n");
      } catch (...) {
        exchange->response = plain(500, "Internal server error.\n");
      }
      exchange->stage = Exchange::Stage::Answered;
      watch_.restart(exchange->connection);
      MHD_resume_connection(exchange->connection);
    }
  }

  ServerOptions options_;
  HandlerFactory factory_;
  WorkQueue queue_;
  ConnectionWatch watch_;
  std::vector<std::thread> workers_;
  std::mutex stop_mutex_;
  std::mutex taken_mutex_;
  std::condition_variable all_sent_;
  std::size_t taken_ = 0;
  MHD_Daemon* daemon_ = nullptr;
  std::uint16_t port_ = 0;
};

Server::Server(ServerOptions options, HandlerFactory factory)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(factory))) {}

Server::~Server() = default;

std::uint16_t Server::port() const { return impl_->port(); }

void Server::stop() { impl_->stop(); }

}  // namespace dovetrace::http
