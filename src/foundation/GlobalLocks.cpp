#include "foundation/GlobalLocks.h"

#include <array>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <mutex>
#include <vector>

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

#ifndef NDEBUG
void CheckOrder(int number) {
  if (tHeld[number] > 0) return;  // re-entry never waits
  for (int held = 0; held < kGlobalLockCount; ++held) {
    if (tHeld[held] > 0 && !GlobalLockOrderAllows(held, number)) {
      std::fprintf(stderr,
                   "global lock %d taken while lock %d is held; locks nest in the order "
                   "0, 1, 2, 3, 4, 6, 7, 5\n",
                   number, held);
      assert(!"global locks taken out of order");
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
#ifndef NDEBUG
  CheckOrder(number);
#endif
  Locks()[number].lock();
  ++tHeld[number];
}

void LeaveGlobalLock(int number) {
  if (!ValidNumber(number)) return;
  if (tHeld[number] == 0) {
    assert(!"LeaveGlobalLock without a matching EnterGlobalLock on this thread");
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
