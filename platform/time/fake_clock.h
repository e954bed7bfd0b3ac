#pragma once

#include <chrono>

#include "platform/time/clock.h"

namespace dovetrace::time {

// A clock that stands still until pumped: every pump moves it on by `step`, so a 30-second wait
// finishes in 300 pumps and no real time.
class FakeClock : public Clock {
 public:
  explicit FakeClock(Duration step = std::chrono::milliseconds(100)) : step_(step) {}

  [[nodiscard]] Duration now() override { return now_; }
  void pump() override {
    ++pumps_;
    now_ += step_;
  }

  void advance(Duration by) { now_ += by; }
  void set_step(Duration step) { step_ = step; }
  [[nodiscard]] long pumps() const { return pumps_; }

 private:
  Duration step_;
  Duration now_{};
  long pumps_ = 0;
};

}  // namespace dovetrace::time
