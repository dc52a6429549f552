#pragma once
// The process-wide numbered locks of the shared server code.
//
// Eight re-entrant locks, numbered 0 to 7, each guarding one group of shared
// state; users take a lock by its number only around the guarded work:
//   0  general shared state: unique-name and message-id counters, account
//      file writes and the password cipher, the domain list, the session
//      registry, plug-in and thread lists, each remote-administration exchange
//   1  LDAP synchronisation       2  mailing lists and list-server requests
//   3  small shared files         4  the domain and account caches
//   5  the database library (through SetDatabaseLock)
//   6  not used                   7  logging
//
// Lifetime: the table is created on first use and never freed, so a lock can
// be entered from any thread at any time, also while static objects are
// being destroyed at exit. A number outside 0..7 is ignored by every call.
//
// Order: locks are normally taken alone. Where a thread holds two at once it
// takes them in the rank order 0, 1, 2, 3, 4, 6, 7, 5: general state first,
// logging and then the database last, because those two are entered from
// inside other guarded work (an account delete logs while holding lock 0, the
// log's database sink takes lock 5 inside lock 7). Re-entering a lock the
// thread already holds is always allowed. Every entry checks the order and
// stops the program with a message on a violation.
//
// Leaving a lock the calling thread does not hold is a caller bug: the
// program stops with a message. A build that turns the checks off
// (CORVANE_LOCK_CHECKS=0) ignores both instead, never releasing a lock that
// another thread owns.
#include <cstdint>

inline constexpr int kGlobalLockCount = 8;

// Enters lock `number`; blocks while another thread holds it.
void EnterGlobalLock(int number);
// Leaves lock `number` once; a thread leaves as often as it entered.
void LeaveGlobalLock(int number);

// True when a thread that holds lock `held` may take lock `next`: the same
// lock again, or one of higher rank. False for numbers outside 0..7.
bool GlobalLockOrderAllows(int held, int next);

// Enters lock 5 around a call into the database library (enter = true) and
// leaves it after (enter = false), unless the settings switch the database
// lock off. Each leave matches the latest enter of the same thread, so a
// switch changed between the two never leaves the lock held or leaves a lock
// that was not taken. A leave without an enter does nothing.
void SetDatabaseLock(bool enter);
// Copied from the settings record when settings are applied: true turns the
// database lock off for the following SetDatabaseLock entries.
void SetDatabaseLockDisabled(bool disabled);
bool DatabaseLockDisabled();

// Holds a numbered lock for the lifetime of the object.
class GlobalLockGuard {
 public:
  explicit GlobalLockGuard(int number) : number_(number) { EnterGlobalLock(number_); }
  ~GlobalLockGuard() { LeaveGlobalLock(number_); }
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;

 private:
  int number_;
};
