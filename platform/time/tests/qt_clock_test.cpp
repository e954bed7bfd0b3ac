/*
 * Checks that QtClock's pump only sleeps before a QCoreApplication exists, and that once one does,
 * it delivers queued events.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "platform/time/qt/qt_clock.h"

namespace dovetrace::time {
namespace {

using namespace std::chrono_literals;

TEST(QtClock, PumpDeliversQueuedEventsAndWorksWithoutAnApplication) {
  QtClock clock;
  EXPECT_FALSE(wait_until([] { return false; }, 5ms, clock));  // no QCoreApplication yet: just sleeps

  int argc = 1;
  char name[] = "time_qt_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  bool fired = false;
  // A zero-delay timer fires only when events are processed, so the wait holding proves pump ran
  // the loop.
  QTimer::singleShot(0, [&] { fired = true; });
  EXPECT_TRUE(wait_until([&] { return fired; }, 10s, clock));
}

}  // namespace
}  // namespace dovetrace::time
