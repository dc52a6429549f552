#pragma once
// Deadlines for polling loops. A deadline is a local date-time value: days
// since 30 December 1899 as a double, the fraction being the time of day, so
// it compares directly with other date-time values of the program. Both
// functions read the local wall clock (about microsecond resolution). The
// caller owns the deadline variable.
#include <cstdint>

// deadline = now + milliseconds / 86,400,000.
void SetTimeout(uint32_t milliseconds, double& deadline);

// True when now >= deadline.
bool TimedOut(double deadline);
