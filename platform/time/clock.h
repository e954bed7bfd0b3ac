#pragma once

#include <chrono>
#include <concepts>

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

// std::chrono::steady_clock; pump() only sleeps about a millisecond so polling loops do not spin.
// Programs with a Qt event loop install QtClock (platform/time/qt) instead.
class SteadyClock : public Clock {
 public:
  [[nodiscard]] Duration now() override;
  void pump() override;
};

// The process-wide clock: a SteadyClock unless a program installs the Qt one or a test installs a fake.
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

// Pumps until `holds()` is true or `limit` has passed on `clock`; returns whether it held. The
// predicate is checked once more after the last pump, so a condition met just in time still counts.
// Measured on the monotonic clock, a wait ends after `limit` whatever the time of day does.
template <std::predicate Predicate>
bool wait_until(Predicate&& holds, Clock::Duration limit, Clock& clock = current()) {
  const Clock::Duration deadline = clock.now() + limit;
  while (!holds()) {
    if (clock.now() >= deadline) return false;
    clock.pump();
  }
  return true;
}

}  // namespace dovetrace::time
