#pragma once

#include "platform/time/clock.h"

namespace dovetrace::time {

// The steady clock whose pump() lets the Qt event loop run (timers, repaints, network replies), so a
// window stays alive during a long wait. Without a QCoreApplication it behaves like SteadyClock.
class QtClock : public SteadyClock {
 public:
  void pump() override;
};

}  // namespace dovetrace::time
