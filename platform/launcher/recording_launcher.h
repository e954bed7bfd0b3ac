#pragma once

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "platform/launcher/launcher.h"

namespace dovetrace::launcher {

// A launcher for tests: records every start and open instead of running anything. Programs marked
// missing fail the way SystemLauncher fails for a program that is not installed; the failed attempt
// is recorded too.
class RecordingLauncher : public Launcher {
 public:
  struct Started {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const Started&) const = default;
  };

  void start(const std::string& program, const std::vector<std::string>& args) override {
    started_.push_back({program, args});
    if (missing_.contains(program)) throw start_error(program, ENOENT);
  }
  void open_default(const std::string& document_or_address) override {
    opened_.push_back(document_or_address);
    if (missing_.contains("xdg-open")) throw start_error("xdg-open", ENOENT);
  }

  // From now on, starting `program` fails; "xdg-open" makes open_default fail.
  void set_missing(const std::string& program) { missing_.insert(program); }

  [[nodiscard]] const std::vector<Started>& started() const { return started_; }
  [[nodiscard]] const std::vector<std::string>& opened() const { return opened_; }

 private:
  std::vector<Started> started_;
  std::vector<std::string> opened_;
  std::set<std::string, std::less<>> missing_;
};

}  // namespace dovetrace::launcher
