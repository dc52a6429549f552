#pragma once
// Thread limiters: counting gates that cap how many threads run an expensive
// check at the same time.
//
//   limiter 0  anti-virus work (its lock also serialises the scanner engines)
//   limiter 1  the anti-spam check of one message
//   limiter 2  the evaluation of one content-filter condition
//   limiter 3  nothing passes through it
//
// Each limiter has a count, a maximum (0 or less: no limit, nothing counted)
// and a re-entrant lock of its own, independent of the numbered global locks.
// The thread whose entry brings the count to the maximum keeps the limiter's
// lock until it leaves, so further entrants wait until then; a counted thread
// that is not that holder takes the lock to count itself out, and so also
// waits while a holder runs. At most `maximum` threads are inside at once.
//
// The limiters are created on first use and never freed. A limiter number
// outside 0..3 is ignored by every call.
#include <cstdint>

inline constexpr int kThreadLimiterCount = 4;

// Bits of the state word that ThreadLimitGate hands from an entry to its exit.
inline constexpr uint32_t kLimiterCounted = 1u << 0;
inline constexpr uint32_t kLimiterHolder = 1u << 1;

// Passes the calling thread into (enter = true) or out of (enter = false)
// limiter `limiter`. `state` belongs to the caller: the entry writes what it
// did, the exit of the same thread reads it and clears it. Result is always 0.
int ThreadLimitGate(int limiter, uint32_t& state, bool enter);

// Sets a limiter's maximum; called when the settings are applied. A change
// while threads are inside takes effect for the next entrant.
void SetThreadLimiterMaximum(int limiter, int32_t maximum);
// The maximum set last (0 for a bad number).
int32_t ThreadLimiterMaximum(int limiter);
// Number of threads counted inside the limiter now (0 for a bad number).
int32_t ThreadLimiterCount(int limiter);

// Enter and leave a limiter's own lock directly (the anti-virus engines'
// start, stop, scan and update run under limiter 0's lock). Re-entrant; the
// same thread leaves as often as it entered.
void EnterThreadLimiterLock(int limiter);
void LeaveThreadLimiterLock(int limiter);
