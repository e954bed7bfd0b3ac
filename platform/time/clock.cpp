/*
 * Keeps one process-wide clock pointer in an atomic: current() returns the installed clock, or a
 * static SteadyClock when none is installed, and ScopedClock installs a clock for its lifetime and
 * then restores whatever it replaced.
 */
#include "platform/time/clock.h"

#include <atomic>
#include <thread>

namespace dovetrace::time {
namespace {

std::atomic<Clock*> installed{nullptr};

}  // namespace

Clock::Duration SteadyClock::now() { return std::chrono::steady_clock::now().time_since_epoch(); }

void SteadyClock::pump() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

Clock& current() {
  static SteadyClock steady;
  Clock* clock = installed.load();
  return clock ? *clock : steady;
}

void install(Clock* clock) { installed.store(clock); }

ScopedClock::ScopedClock(Clock& clock) : previous_(installed.exchange(&clock)) {}
ScopedClock::~ScopedClock() { installed.store(previous_); }

}  // namespace dovetrace::time
