#include "foundation/TimeOut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

TEST(Deadlines, ZeroHasPassedAtOnceAndAMinuteHasNot) {
  double deadline = 0;
  SetTimeout(0, deadline);
  EXPECT_TRUE(TimedOut(deadline));
  SetTimeout(60000, deadline);
  EXPECT_FALSE(TimedOut(deadline));
}

TEST(Deadlines, DeadlineIsALocalDateTimeInDays) {
  double now = 0, tomorrow = 0;
  SetTimeout(0, now);
  SetTimeout(86400000, tomorrow);
  EXPECT_NEAR(tomorrow - now, 1.0, 1e-6);

  // The whole part is today's local date counted from 30 December 1899.
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  using namespace std::chrono;
  const year_month_day today{year{local.tm_year + 1900}, month{unsigned(local.tm_mon + 1)}, day{unsigned(local.tm_mday)}};
  const auto days = (sys_days{today} - sys_days{1899y / December / 30}).count();
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  EXPECT_NEAR(now, days + seconds / 86400.0, 5.0 / 86400.0);
}

}  // namespace
