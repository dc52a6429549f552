#include "foundation/TimeOut.h"

#include <chrono>
#include <ctime>

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
// Days from 30 December 1899 to 1 January 1970.
constexpr double kUnixEpochDays = 25569.0;

// The local wall clock as a date-time value.
double LocalNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const double micros = static_cast<double>(duration_cast<microseconds>(now.time_since_epoch()).count());
  const double localMillis = micros / 1000.0 + static_cast<double>(local.tm_gmtoff) * 1000.0;
  return kUnixEpochDays + localMillis / kMillisecondsPerDay;
}

}  // namespace

void SetTimeout(uint32_t milliseconds, double& deadline) {
  deadline = LocalNow() + static_cast<double>(milliseconds) / kMillisecondsPerDay;
}

bool TimedOut(double deadline) { return LocalNow() >= deadline; }
