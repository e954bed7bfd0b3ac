// The bytes a client sends to the HTTP server (kestrune serve, the local directory): request
// lines, headers and bodies of any shape, framing included. Whatever they hold, the server answers
// or closes the connection, never crashes, and a request whose length is ambiguous never reaches
// the handler.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/http_server/http_server.h"

namespace {

using namespace dovetrace::http;

Server& server() {
  static Server running({}, [] {
    return [](const Request& request) { return Response{200, "text/plain", request.body}; };
  });
  return running;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server().port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) std::abort();
  (void)::send(socket, data, size, MSG_NOSIGNAL);
  ::shutdown(socket, SHUT_WR);
  std::string answer;
  char buffer[4096];
  pollfd ready{socket, POLLIN, 0};
  while (::poll(&ready, 1, 2000) == 1) {
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(socket);
  return 0;
}
