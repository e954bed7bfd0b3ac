#include "platform/testing/listening_process.h"

#include <sys/wait.h>

#include <chrono>

namespace dovetrace::testing {

namespace {

// A server that crashes with its test, or is killed with it, must not stay behind on the machine.
launcher::StartPlan plan_of(const std::string& program, const std::vector<std::string>& args) {
  launcher::StartPlan plan(program, args);
  plan.lifetime = launcher::Lifetime::kDiesWithUs;
  return plan;
}

}  // namespace

ListeningProcess::ListeningProcess(const std::string& program, const std::vector<std::string>& args) {
  auto listening = launcher::start_listening(plan_of(program, args), std::chrono::seconds(60));
  listening.child.close_out();
  child_ = std::move(listening.child);
  address_ = std::move(listening.address);
}

ListeningProcess::~ListeningProcess() { stop(); }

int ListeningProcess::stop() {
  if (child_.pid() <= 0) return -1;
  // Time enough for a server to finish what it was answering; one that does not end by then is a
  // fault the exit status shows.
  return launcher::exit_code(child_.stop(std::chrono::seconds(30)));
}

}  // namespace dovetrace::testing
