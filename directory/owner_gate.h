#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "platform/http_server/http_server.h"

// Who may ask a directory. A user's directory answers with their address book and their LDAP
// credentials, on a loopback port that every user of the machine can reach and find, so every request
// must carry the secret the directory made when it started, as the first segment of its path
// ("http://127.0.0.1:PORT/SECRET/WebServices/..."). The secret reaches only the program that started
// the directory (through a pipe) and the folder it keeps it in, which only the user can read; a browser
// opens the same addresses, so the pages it is given work as the look-ups do. Beside the secret, a
// request must name the address the directory listens on as its Host (a page whose host name was
// rebound to 127.0.0.1 names its own), a browser's request must come from the directory's own pages
// (Origin), and a SOAP call must say it is one (Content-Type), which a page's plain form cannot.
namespace dovetrace::directory {

// 32 random bytes from the kernel, as 64 hexadecimal digits.
[[nodiscard]] std::string new_secret();

// The secret kept in `file`, a file of the user's own that only they can read, so that a directory
// started again keeps its address; written there (mode 0600) with a new secret when the file is
// missing. Throws std::runtime_error naming the file and what is wrong with it.
[[nodiscard]] std::string secret_from_file(const std::filesystem::path& file);

class OwnerGate {
 public:
  // `address` is the numeric address the directory listens on.
  OwnerGate(std::string secret, std::string address);

  // Called once the port is known; until then every request is refused.
  void listening_on(std::uint16_t port);

  // "/SECRET": what the directory's own addresses start with.
  [[nodiscard]] std::string path_prefix() const { return "/" + secret_; }

  // The request's path without the secret ("/WebServices/DirectoryAssistance2.asmx"), or the answer
  // that refuses it. The directory takes POSTs only as SOAP calls, so every POST must carry SOAP's
  // content type (text/xml or application/soap+xml).
  using Admitted = std::variant<std::string, http::Response>;
  [[nodiscard]] Admitted admit(const http::Request& request) const;

 private:
  std::string secret_;
  std::string address_;
  std::atomic<std::uint16_t> port_{0};
};

}  // namespace dovetrace::directory
