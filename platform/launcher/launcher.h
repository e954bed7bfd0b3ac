#pragma once

#include <string>
#include <vector>

namespace dovetrace::launcher {

// Starts programs for the components. Never goes through a shell: the program and each
// argument are passed as they are.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts `program` (a path, or a name looked up on PATH) with `args` and does not wait for it.
  // Throws AutomationError when the program cannot be started.
  virtual void start(const std::string& program, const std::vector<std::string>& args) = 0;
  // Opens a document or web address with the desktop's default program (xdg-open).
  virtual void open_default(const std::string& document_or_address) = 0;
};

Launcher& current();
void install(Launcher* launcher);

class ScopedLauncher {
 public:
  explicit ScopedLauncher(Launcher& launcher);
  ~ScopedLauncher();
  ScopedLauncher(const ScopedLauncher&) = delete;
  ScopedLauncher& operator=(const ScopedLauncher&) = delete;

 private:
  Launcher* previous_;
};

}  // namespace dovetrace::launcher
