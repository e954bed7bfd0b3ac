#pragma once

#include <chrono>

namespace dovetrace::time {

// A monotonic clock for every wait and time limit, and the "let pending messages through" step
// that long waits call between polls.
class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  virtual ~Clock() = default;
  [[nodiscard]] virtual Duration now() = 0;
  // Lets the host process pending window messages (and, for a fake, lets time pass).
  virtual void pump() = 0;
};

// The process-wide clock: the steady clock with the Qt event loop (when one runs) unless a test installs a fake.
Clock& current();
void install(Clock* clock);

class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace dovetrace::time
