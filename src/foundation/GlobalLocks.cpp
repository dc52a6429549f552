#include "foundation/GlobalLocks.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#ifndef CORVANE_LOCK_CHECKS
#define CORVANE_LOCK_CHECKS 1
#endif

namespace {

using LockTable = std::array<std::recursive_mutex, kGlobalLockCount>;

// Allocated once and never freed: threads that outlive main() (service
// sessions, detached downloads) may still log or take lock 0 while static
// objects are destroyed.
LockTable& Locks() {
  static LockTable* table = new LockTable;
  return *table;
}

// Position of each lock number in the nesting order 0, 1, 2, 3, 4, 6, 7, 5.
constexpr std::array<int, kGlobalLockCount> kRank = {0, 1, 2, 3, 4, 7, 5, 6};

// How often the calling thread holds each lock; lets a stray leave be
// refused and lets the order check see what is already held.
thread_local std::array<uint32_t, kGlobalLockCount> tHeld{};

// Whether each SetDatabaseLock entry of this thread actually took lock 5,
// latest last.
thread_local std::vector<bool> tDatabaseLockTaken;

std::atomic<bool> gDatabaseLockDisabled{false};

bool ValidNumber(int number) { return number >= 0 && number < kGlobalLockCount; }

// The checks stop the program: a lock taken out of order can deadlock
// another thread at any time, and a stray leave would release a lock that
// another thread owns. They are built in unless the build turns them off
// (CORVANE_LOCK_CHECKS=0), so the tests always run with them.
#if CORVANE_LOCK_CHECKS
[[noreturn]] void LockFault(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
  std::abort();
}

void CheckOrder(int number) {
  if (tHeld[number] > 0) return;  // re-entry never waits
  for (int held = 0; held < kGlobalLockCount; ++held) {
    if (tHeld[held] > 0 && !GlobalLockOrderAllows(held, number)) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "global lock %d taken while lock %d is held; locks nest in the order "
                    "0, 1, 2, 3, 4, 6, 7, 5\n",
                    number, held);
      LockFault(text);
    }
  }
}
#endif

}  // namespace

bool GlobalLockOrderAllows(int held, int next) {
  if (!ValidNumber(held) || !ValidNumber(next)) return false;
  return held == next || kRank[held] < kRank[next];
}

void EnterGlobalLock(int number) {
  if (!ValidNumber(number)) return;
#if CORVANE_LOCK_CHECKS
  CheckOrder(number);
#endif
  Locks()[number].lock();
  ++tHeld[number];
}

void LeaveGlobalLock(int number) {
  if (!ValidNumber(number)) return;
  if (tHeld[number] == 0) {
#if CORVANE_LOCK_CHECKS
    LockFault("LeaveGlobalLock without a matching EnterGlobalLock on this thread\n");
#endif
    return;
  }
  --tHeld[number];
  Locks()[number].unlock();
}

void SetDatabaseLock(bool enter) {
  constexpr int kDatabaseLock = 5;
  if (enter) {
    const bool take = !gDatabaseLockDisabled.load(std::memory_order_relaxed);
    if (take) EnterGlobalLock(kDatabaseLock);
    tDatabaseLockTaken.push_back(take);
    return;
  }
  if (tDatabaseLockTaken.empty()) return;
  const bool taken = tDatabaseLockTaken.back();
  tDatabaseLockTaken.pop_back();
  if (taken) LeaveGlobalLock(kDatabaseLock);
}

void SetDatabaseLockDisabled(bool disabled) {
  gDatabaseLockDisabled.store(disabled, std::memory_order_relaxed);
}

bool DatabaseLockDisabled() { return gDatabaseLockDisabled.load(std::memory_order_relaxed); }
