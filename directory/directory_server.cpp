/*
 * Runs the directory's HTTP front end on a loopback address. Impl's constructor opens the fixed
 * sources, builds the first Served snapshot from the configuration file and starts the HTTP
 * server, whose handlers call answer. answer lets OwnerGate admit the request, then tries the
 * version document, map page, map picture, advertisement pages and service paths in that order.
 * SOAP posts go to the DirectoryService of the current snapshot, which served() replaces when the
 * file's stamp changes. stop wakes delayed answers, stops the sources and then the server.
 */
#include "directory/directory_server.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/http_server/http_server.h"
#include "platform/text/ascii.h"
#include "directory/advertisement_pages.h"
#include "directory/configuration.h"
#include "directory/map_pages.h"
#include "directory/owner_gate.h"
#include "directory/sample_source.h"
#include "directory/sources.h"
#include "directory/wsdl_document.h"

namespace dovetrace::directory {
namespace {

bool is_loopback(const std::string& address) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  char extra = 0;
  return std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) == 4 && a == 127 && b < 256 &&
         c < 256 && d < 256;
}

bool same_path(std::string_view a, std::string_view b) { return text::equal_ignoring_ascii_case(a, b); }

constexpr std::string_view kVersionDocumentPath = "/dovetrace/DovetraceVersion.xml";

std::string version_document(std::string_view newest) {
  std::string text;
  // Only &, < and > are escaped, which is enough here because the value is written as element
  // text, never inside an attribute.
  for (char c : newest) {
    switch (c) {
      case '&': text += "&amp;"; break;
      case '<': text += "&lt;"; break;
      case '>': text += "&gt;"; break;
      default: text += c;
    }
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Dovetrace><NewestVersion>" + text +
         "</NewestVersion></Dovetrace>\r\n";
}

}  // namespace

class DirectoryServer::Impl {
 public:
  explicit Impl(DirectoryServerSettings settings)
      : settings_(std::move(settings)),
        gate_(settings_.secret.empty() ? new_secret() : settings_.secret, settings_.address) {
    if (!is_loopback(settings_.address))
      throw std::invalid_argument(fmt::format("{} is not a loopback address", settings_.address));
    if (!settings_.database.empty()) fixed_.push_back(std::make_shared<SampleSource>(settings_.database));
    for (const auto& text : settings_.sources) {
      try {
        fixed_.push_back(open_source(text, settings_.source_options));
      } catch (const std::exception& e) {
        log_left_out(text, e.what());
      }
    }
    served_ = serve(stamp_of(settings_.configuration), nullptr);
    // When a configuration file is named, the start goes ahead even with no sources, since a later
    // look at the file can add some.
    if (served_->sources->list().empty() && settings_.configuration.empty())
      throw std::runtime_error("no source could be opened");
    http::ServerOptions options;
    options.address = settings_.address;
    options.port = settings_.port;
    options.workers = settings_.workers;
    server_ = std::make_unique<http::Server>(options, [this]() -> http::Handler {
      return [this](const http::Request& request) { return answer(request); };
    });
    // The gate is told the port only after the server has bound it; with port 0 this is the free
    // port picked at the start.
    gate_.listening_on(server_->port());
  }

  [[nodiscard]] std::uint16_t port() const { return server_->port(); }
  // The directory's own addresses start here; only they are answered.
  [[nodiscard]] std::string base() const {
    return fmt::format("http://{}:{}{}", settings_.address, port(), gate_.path_prefix());
  }

  [[nodiscard]] std::chrono::steady_clock::duration idle_for() const {
    // last_request_ holds a raw tick count so that it can be atomic; here it is turned back into a
    // time point and subtracted from now.
    return std::chrono::steady_clock::now() - std::chrono::steady_clock::time_point(
                                                  std::chrono::steady_clock::duration(last_request_.load()));
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      // stopping_ is set under mutex_, so a delayed answer cannot miss it between testing its
      // predicate and starting to wait.
      stopping_ = true;
    }
    stopped_.notify_all();
    // A look-up waits for its sources until its deadline, and the server's stop waits for every
    // look-up: the sources cut what they are doing short.
    std::shared_ptr<const Served> current;
    {
      std::lock_guard lock(served_mutex_);
      current = served_;
    }
    // The snapshot is copied under served_mutex_ and used outside it, so a reload running at the
    // same time cannot free it during the call.
    if (current) current->sources->stop();
    server_->stop();
  }

 private:
  // The sources and the service over them, as the configuration file last read names them.
  struct Served {
    FileStamp stamp;
    std::map<std::string, std::shared_ptr<Source>> configured;  // by their line
    std::unique_ptr<Sources> sources;
    std::unique_ptr<DirectoryService> service;
  };

  static void log_left_out(const std::string& text, const char* why) {
    std::fprintf(stderr, "dovetrace-directory: left out %s: %s\n", source_label(text).c_str(), why);
  }

  // Opens the configuration's sources (those of lines `previous` had stay as they are) behind the
  // fixed ones.
  std::shared_ptr<const Served> serve(FileStamp stamp, const Served* previous) {
    auto next = std::make_shared<Served>();
    next->stamp = stamp;
    std::vector<std::shared_ptr<Source>> sources = fixed_;
    if (!settings_.configuration.empty()) {
      for (const auto& text : configured_sources(settings_.configuration)) {
        std::shared_ptr<Source> source;
        // A line seen before reuses its open source, so unchanged lines keep their connections
        // across a change. A line that failed to open last time was never stored, so it is tried
        // again.
        if (previous && previous->configured.contains(text)) {
          source = previous->configured.at(text);
        } else {
          try {
            source = open_source(text, settings_.source_options);
          } catch (const std::exception& e) {
            log_left_out(text, e.what());
          }
        }
        // A repeated line fails emplace and is not added a second time. Fixed sources come first,
        // then configured ones in file order.
        if (source && next->configured.emplace(text, source).second) sources.push_back(source);
      }
    }
    next->sources = std::make_unique<Sources>(std::move(sources), settings_.source_options.time_limit);
    next->service = std::make_unique<DirectoryService>(*next->sources, settings_.options);
    return next;
  }

  // What answers now: the configuration is looked at again when its time has come, and a changed one
  // is served from then on (requests already under way finish with what they had).
  std::shared_ptr<const Served> served() {
    using std::chrono::steady_clock;
    const auto now = steady_clock::now().time_since_epoch().count();
    // The atomic check lets most requests skip the lock. The second check under reload_mutex_ lets
    // only one thread look per period; threads queued behind it find next_look_ moved on and skip.
    if (!settings_.configuration.empty() && now >= next_look_.load()) {
      std::lock_guard reloading(reload_mutex_);
      if (now >= next_look_.load()) {
        // next_look_ moves on before the file is examined, so a slow reload does not start
        // another. next_look_ starts at zero, so the first request looks again. With the default
        // 1000 ms, a look at time t makes the next one due at t plus one second.
        next_look_ = now + std::chrono::duration_cast<steady_clock::duration>(settings_.configuration_check).count();
        std::shared_ptr<const Served> current;
        {
          std::lock_guard lock(served_mutex_);
          current = served_;
        }
        // Only a changed stamp rebuilds. The rebuild runs outside served_mutex_, so requests that
        // only read the snapshot are not held up while sources open.
        if (const FileStamp stamp = stamp_of(settings_.configuration); !(stamp == current->stamp)) {
          auto next = serve(stamp, current.get());
          std::lock_guard lock(served_mutex_);
          served_ = std::move(next);
        }
      }
    }
    std::lock_guard lock(served_mutex_);
    return served_;
  }

  http::Response answer(const http::Request& request) {
    // A refused request gets the gate's own response and does not count as activity for idle_for;
    // an admitted one yields the path the rest of this method matches.
    auto admitted = gate_.admit(request);
    if (auto* refused = std::get_if<http::Response>(&admitted)) return std::move(*refused);
    const std::string& path = std::get<std::string>(admitted);
    last_request_ = std::chrono::steady_clock::now().time_since_epoch().count();
    if (same_path(path, kVersionDocumentPath)) {
      if (request.method != "GET") return {405, "text/plain; charset=utf-8", "Method not allowed\n"};
      return {200, "text/xml; charset=utf-8", version_document(settings_.newest_version)};
    }
    if (const auto page = map_page(path, request.arguments, base())) {
      if (request.method != "GET") return {405, "text/plain; charset=utf-8", "Method not allowed\n"};
      return {200, "text/html; charset=utf-8", *page};
    }
    if (const auto picture = map_picture(path, request.arguments)) {
      if (request.method != "GET") return {405, "text/plain; charset=utf-8", "Method not allowed\n"};
      return {200, "image/png", *picture};
    }
    if (const auto page = advertisement_page(path)) {
      if (request.method != "GET") return {405, "text/plain; charset=utf-8", "Method not allowed\n"};
      return {200, "text/html; charset=utf-8", *page};
    }
    const std::string_view* service_path = nullptr;
    for (const auto& candidate : kServicePaths)
      if (same_path(path, candidate)) service_path = &candidate;
    if (!service_path) return {404, "text/plain; charset=utf-8", "Not found\n"};
    if (request.method == "GET") {
      return {200, "text/xml; charset=utf-8", wsdl_document(base() + std::string(*service_path))};
    }
    if (request.method != "POST") return {405, "text/plain; charset=utf-8", "Method not allowed\n"};
    const auto current = served();
    Reply reply = current->service->answer(request.body);
    if (reply.delay.count() > 0) {
      std::unique_lock lock(mutex_);
      // With its predicate, wait_for returns true when stop has set stopping_, before or during
      // the wait, and the answer is replaced by 503. A spurious wake-up just waits again.
      if (stopped_.wait_for(lock, reply.delay, [this] { return stopping_; }))
        return {503, "text/plain; charset=utf-8", "Stopping\n"};
    }
    return {reply.status, std::move(reply.content_type), std::move(reply.body)};
  }

  DirectoryServerSettings settings_;
  OwnerGate gate_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::atomic<std::chrono::steady_clock::rep> last_request_{std::chrono::steady_clock::now().time_since_epoch().count()};
  std::vector<std::shared_ptr<Source>> fixed_;  // shared by the workers: sources serve several threads
  std::mutex reload_mutex_;
  std::atomic<std::chrono::steady_clock::rep> next_look_{0};
  std::mutex served_mutex_;
  std::shared_ptr<const Served> served_;
  // Declared last, so it is destroyed first, before the state its handlers read; the destructor
  // also calls stop before any member is destroyed.
  std::unique_ptr<http::Server> server_;
};

DirectoryServer::DirectoryServer(DirectoryServerSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

DirectoryServer::~DirectoryServer() { impl_->stop(); }

std::uint16_t DirectoryServer::port() const { return impl_->port(); }

std::string DirectoryServer::url() const { return impl_->base() + "/"; }

std::string DirectoryServer::wsdl_url(bool viewer_path) const {
  // viewer_path picks the second entry of kServicePaths, otherwise the first.
  return impl_->base() + std::string(kServicePaths[viewer_path ? 1 : 0]) + "?wsdl";
}

std::chrono::steady_clock::duration DirectoryServer::idle_for() const { return impl_->idle_for(); }

void DirectoryServer::stop() { impl_->stop(); }

}  // namespace dovetrace::directory
