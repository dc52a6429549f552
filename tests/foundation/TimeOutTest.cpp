#include "foundation/TimeOut.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(Deadlines, ZeroHasPassedAtOnceAndAMinuteHasNot) {
  double deadline = 0;
  SetTimeout(0, deadline);
  EXPECT_TRUE(TimedOut(deadline));
  SetTimeout(60000, deadline);
  EXPECT_FALSE(TimedOut(deadline));
}

TEST(Deadlines, DeadlinesCountOnTheMonotonicClockInDays) {
  double now = 0, tomorrow = 0;
  SetTimeout(0, now);
  SetTimeout(86400000, tomorrow);
  EXPECT_NEAR(tomorrow - now, 1.0, 1e-6);
  // Not the wall clock: a change of the time of day (or of daylight saving)
  // moves no deadline.
  using namespace std::chrono;
  const double steadyDays = duration<double, std::ratio<86400>>(steady_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(now, steadyDays, 5.0 / 86400.0);
}

}  // namespace
