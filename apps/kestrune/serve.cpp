#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <iostream>

#include "apps/kestrune/commands.h"
#include "platform/http_server/http_server.h"
#include "server/connection.h"
#include "server/errors.h"
#include "server/http_service.h"

namespace dovetrace::kestrune {

namespace {

// Criteria documents are a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;
// Requests waiting for a worker before the service answers 503.
constexpr std::size_t kQueueLimit = 64;
// A query without criteria gives every row: over the network that would let one request take
// hundreds of megabytes. Larger answers are refused (422) instead.
constexpr std::size_t kMaxAnswerRows = 10'000;

bool split_listen(const std::string& listen, std::string& address, std::uint16_t& port) {
  const auto colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  address = listen.substr(0, colon);
  const char* first = listen.data() + colon + 1;
  const char* last = listen.data() + listen.size();
  auto [end, ec] = std::from_chars(first, last, port);
  return ec == std::errc() && end == last && first != last;
}

}  // namespace

int serve(const Options& options) {
  http::ServerOptions http_options;
  if (!split_listen(options.listen, http_options.address, http_options.port)) {
    std::cerr << "kestrune: --listen needs ADDRESS:PORT, as 127.0.0.1:8080\n";
    return kExitBadInput;
  }
  http_options.workers = options.workers;
  http_options.queue_limit = kQueueLimit;
  http_options.max_body_bytes = kMaxRequestBytes;

  server::DatabaseLocation location;
  try {
    location = database_location(options);
    // A database that cannot be reached is reported now, not on every request.
    (void)server::database_factory(location)();
  } catch (const server::DatabaseFailure& e) {
    std::cerr << "kestrune: " << e.description() << '\n';
    return kExitDatabase;
  }

  // The signals are taken by this thread alone: blocked here before any server thread starts, so
  // every thread inherits the mask, and collected below with sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    http::Server service(http_options, server::contact_service(server::database_factory(location), kMaxAnswerRows));
    std::cout << "listening on http://" << http_options.address << ':' << service.port() << std::endl;
    std::cerr << "kestrune: serving " << server::describe(location) << " with " << options.workers << " workers\n";
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    std::cerr << "kestrune: stopping\n";
    service.stop();
  } catch (const std::exception& e) {
    std::cerr << "kestrune: " << e.what() << '\n';
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace dovetrace::kestrune
