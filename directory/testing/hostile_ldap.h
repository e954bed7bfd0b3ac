#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/listening_process.h"
#include "platform/testing/temp_dir.h"

// An LDAP server that misbehaves in one chosen way (hostile_ldap.py: endless pages, entries past the
// size limit, a message of 100 MB, silence after StartTLS, ...), run with python3 on a free loopback
// port for as long as the object lives.
namespace dovetrace::directory::testing {

class HostileLdap {
 public:
  // `mode` and the script's options ("--delay", "0.3").
  explicit HostileLdap(const std::string& mode, const std::vector<std::string>& options = {})
      : server_("/usr/bin/python3", arguments(mode, options)) {}

  // "ldap://127.0.0.1:PORT/dc=x" and `options` after "?" when given.
  [[nodiscard]] std::string source(const std::string& options = "") const {
    return server_.address() + "/dc=x" + (options.empty() ? "" : "?" + options);
  }

  // How many connections it has taken so far.
  [[nodiscard]] int connections() const { return count("connection\n"); }
  // How many requests of operation `tag` (0x63 a search, 0x60 a bind) it has read so far.
  [[nodiscard]] int requests(int tag) const {
    std::ostringstream op;
    op << "op=" << std::showbase << std::hex << tag << "\n";
    return count(op.str());
  }

 private:
  std::vector<std::string> arguments(const std::string& mode, const std::vector<std::string>& options) {
    std::vector<std::string> words{DOVETRACE_HOSTILE_LDAP, mode, "--log", (dir_.path() / "log").string()};
    words.insert(words.end(), options.begin(), options.end());
    return words;
  }

  [[nodiscard]] int count(const std::string& ending) const {
    std::ifstream log(dir_.path() / "log");
    int n = 0;
    for (std::string line; std::getline(log, line);) n += (line + "\n").ends_with(ending);
    return n;
  }

  dovetrace::testing::TempDir dir_;  // before the server, which writes its log here
  dovetrace::testing::ListeningProcess server_;
};

}  // namespace dovetrace::directory::testing
