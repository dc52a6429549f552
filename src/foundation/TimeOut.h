#pragma once
// Deadlines for polling loops. A deadline is a point of the monotonic clock
// in days as a double (the clock's start is arbitrary), so a change of the
// wall clock or the end of daylight saving time never stretches or cuts a
// time-out; deadlines compare only with each other. Resolution about a
// microsecond. The caller owns the deadline variable.
#include <cstdint>

// deadline = now + milliseconds / 86,400,000.
void SetTimeout(uint32_t milliseconds, double& deadline);

// True when now >= deadline.
bool TimedOut(double deadline);
