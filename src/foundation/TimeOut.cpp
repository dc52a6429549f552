/*
 * Turns a millisecond count into a deadline on the steady clock, measured in days, and checks
 * whether that clock has reached it.
 */
#include "foundation/TimeOut.h"

#include <chrono>

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;

// The monotonic clock in days.
double MonotonicNow() {
  using namespace std::chrono;
  const double micros =
      static_cast<double>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
  return micros / 1000.0 / kMillisecondsPerDay;
}

}  // namespace

void SetTimeout(uint32_t milliseconds, double& deadline) {
  // For example, 1,500 ms adds 1500 / 86,400,000, about 0.0000174 days, to the current reading.
  deadline = MonotonicNow() + static_cast<double>(milliseconds) / kMillisecondsPerDay;
}

bool TimedOut(double deadline) { return MonotonicNow() >= deadline; }
