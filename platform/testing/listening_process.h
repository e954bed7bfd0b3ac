#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/launcher/launcher.h"

namespace dovetrace::testing {

// A server program run for a test (no shell), that says where it listens on its first line of
// output ("listening on http://127.0.0.1:PORT[/]"); stopped with SIGTERM, and waited for, when the
// object goes, and ended by the system if the test dies first. Throws std::runtime_error when it
// cannot start or its first line says something else (nothing is left running then).
class ListeningProcess {
 public:
  ListeningProcess(const std::string& program, const std::vector<std::string>& args);
  ~ListeningProcess();
  ListeningProcess(const ListeningProcess&) = delete;
  ListeningProcess& operator=(const ListeningProcess&) = delete;

  // "http://127.0.0.1:PORT[/PATH]", without a trailing "/".
  [[nodiscard]] const std::string& address() const { return address_; }
  [[nodiscard]] pid_t pid() const { return child_.pid(); }

  // Sends SIGTERM and waits; its exit status, or -1 when it did not exit normally (or was stopped before).
  int stop();

 private:
  launcher::Child child_;
  std::string address_;
};

}  // namespace dovetrace::testing
