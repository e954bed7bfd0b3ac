/*
 * Checks wait_until against a FakeClock, where each pump adds 100 ms, so limits of seconds cost
 * only pump counts. It then checks the clock installed by ScopedClock, and the real SteadyClock
 * for duration and polling rate.
 */
#include <gtest/gtest.h>

#include "platform/time/fake_clock.h"

namespace dovetrace::time {
namespace {

using namespace std::chrono_literals;

TEST(WaitUntil, EndsAtTheLimitOrWhenThePredicateHolds) {
  struct Case {
    const char* name;
    Clock::Duration start;  // where the fake clock stands when the wait begins
    Clock::Duration limit;
    long true_from;  // the predicate holds once this many pumps have run; -1: never
    bool held;
    long pumps;
  };
  // Trace of the first case: the deadline is 30 s and each pump adds 100 ms, so after 300 pumps
  // the clock reaches the deadline and the wait returns false. With true_from 300, the predicate
  // is checked before the deadline, so the same 300th pump still counts as held.
  const Case cases[] = {
      {.name = "30 s, never true", .start = 0s, .limit = 30s, .true_from = -1, .held = false, .pumps = 300},
      {.name = "60 s, never true", .start = 0s, .limit = 60s, .true_from = -1, .held = false, .pumps = 600},
      {.name = "true early", .start = 0s, .limit = 30s, .true_from = 5, .held = true, .pumps = 5},
      {.name = "true at once", .start = 0s, .limit = 30s, .true_from = 0, .held = true, .pumps = 0},
      {.name = "true on the last pump", .start = 0s, .limit = 30s, .true_from = 300, .held = true, .pumps = 300},
      {.name = "across midnight", .start = 24h - 10s, .limit = 30s, .true_from = -1, .held = false, .pumps = 300},
      {.name = "zero limit", .start = 0s, .limit = 0s, .true_from = -1, .held = false, .pumps = 0},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    clock.advance(c.start);
    // The predicate reads the fake's pump count, so pumps stand for elapsed time.
    const auto holds = [&] { return c.true_from >= 0 && clock.pumps() >= c.true_from; };
    EXPECT_EQ(wait_until(holds, c.limit, clock), c.held) << c.name;
    EXPECT_EQ(clock.pumps(), c.pumps) << c.name;
  }
}

TEST(WaitUntil, UsesTheInstalledClock) {
  FakeClock fake(1s);
  {
    ScopedClock scope(fake);
    EXPECT_EQ(&current(), &fake);
    // With 1 s steps, the 30 s wait takes 30 pumps.
    EXPECT_FALSE(wait_until([] { return false; }, 30s));
  }
  EXPECT_EQ(fake.pumps(), 30);
  EXPECT_NE(&current(), &fake);
}

TEST(SteadyClock, WaitLastsAtLeastItsLimit) {
  SteadyClock clock;
  const auto started = std::chrono::steady_clock::now();
  int polls = 0;
  // ++polls < 0 never holds, but it counts each poll.
  EXPECT_FALSE(wait_until([&] { return ++polls < 0; }, 20ms, clock));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 20ms);
  EXPECT_LT(polls, 100);  // pump() sleeps instead of spinning
}

}  // namespace
}  // namespace dovetrace::time
