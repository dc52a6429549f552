/*
 * Tests the numbered process-wide locks: each one keeps other threads out, a thread may re-enter a
 * lock it holds and must leave it as often, separate numbers do not block each other, numbers
 * outside the table are ignored, and GlobalLockGuard releases its lock during unwinding.
 * GlobalLockOrderAllows is checked against a table in which lock 0 comes first, 5 last and 7 just
 * before 5. In builds with lock checks, breaking that order or leaving an unheld lock ends the
 * process. The database-lock switch is tested to take lock 5 and to stay balanced when its disable
 * flag flips between the take and the release.
 */
#include "foundation/GlobalLocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/Contender.h"

namespace {

using testsupport::Contender;

// Wraps one take-and-release of the given lock; the tests ask the returned Contender whether that
// attempt is still blocked or has finished, which shows whether some other hold is still in place.
Contender EnterAndLeave(int number) {
  return Contender([number] {
    EnterGlobalLock(number);
    LeaveGlobalLock(number);
  });
}

TEST(GlobalLocks, EachLockKeepsOtherThreadsOut) {
  for (int number = 0; number < kGlobalLockCount; ++number) {
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    int counter = 0;  // deliberately unguarded except by the lock under test
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
          EnterGlobalLock(number);
          // exchange returns the previous flag, so true means another thread was already between
          // its enter and leave on this same lock.
          if (inside.exchange(true)) overlapped = true;
          // Read, yield, then write widens the window in which two holders would lose an
          // increment; 3 threads times 200 rounds must come to exactly 600.
          const int seen = counter;
          std::this_thread::yield();
          counter = seen + 1;
          inside = false;
          LeaveGlobalLock(number);
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlapped) << "lock " << number;
    EXPECT_EQ(counter, 600) << "lock " << number;
  }
}

// Two enters by one thread need two leaves: after the first leave the count is still one, so the
// other thread keeps waiting until the second.
TEST(GlobalLocks, ReenteredLockIsHeldUntilTheLastLeave) {
  EnterGlobalLock(2);
  EnterGlobalLock(2);
  Contender other = EnterAndLeave(2);
  EXPECT_TRUE(other.StillWaiting());
  LeaveGlobalLock(2);
  EXPECT_TRUE(other.StillWaiting());
  LeaveGlobalLock(2);
  EXPECT_TRUE(other.Finishes());
}

TEST(GlobalLocks, LocksAreIndependentOfEachOther) {
  EnterGlobalLock(1);
  Contender other = EnterAndLeave(4);
  EXPECT_TRUE(other.Finishes());
  LeaveGlobalLock(1);
}

TEST(GlobalLocks, NumbersOutsideTheTableAreIgnored) {
  // 8 is one past lock 7, so -1, 8 and 1000 are all outside the table; the enter and even the
  // extra unmatched leave do nothing, and lock 0 being free afterwards shows no real lock was
  // touched.
  for (int number : {-1, 8, 1000}) {
    EnterGlobalLock(number);
    LeaveGlobalLock(number);
    LeaveGlobalLock(number);
  }
  Contender other = EnterAndLeave(0);
  EXPECT_TRUE(other.Finishes());
}

TEST(GlobalLocks, GuardLeavesTheLockWhenItsScopeEndsByException) {
  try {
    // The throw unwinds through the guard's destructor, which must leave lock 3, or the contender
    // below would wait forever.
    GlobalLockGuard guard(3);
    throw std::runtime_error("work failed");
  } catch (const std::runtime_error&) {
  }
  Contender other = EnterAndLeave(3);
  EXPECT_TRUE(other.Finishes());
}

TEST(GlobalLocks, OrderAllowsOnlyZeroThenSevenThenFiveAmongTheChain) {
  struct Case {
    int held;
    int next;
    bool allowed;
  };
  // Order is 0, then the others, then 7, then 5: {0, 5} is allowed though it skips 7, {7, 0} is
  // refused; {-1, 0} and {0, 8} fail because a number outside the table is never allowed.
  const Case cases[] = {
      {0, 7, true},  {7, 5, true},  {0, 5, true},   {7, 0, false}, {5, 7, false},  {5, 0, false},
      // Re-entry never waits, whatever else is held.
      {5, 5, true},  {0, 0, true},
      // The other locks sit between general state and logging.
      {0, 3, true},  {3, 7, true},  {4, 5, true},   {3, 0, false}, {7, 3, false},  {5, 4, false},
      {1, 2, true},  {2, 1, false}, {6, 7, true},   {4, 6, true},
      {-1, 0, false}, {0, 8, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlobalLockOrderAllows(c.held, c.next), c.allowed) << c.held << " then " << c.next;
  }
}

TEST(GlobalLocks, NestingInOrderWithReentryRuns) {
  EnterGlobalLock(0);
  EnterGlobalLock(7);
  EnterGlobalLock(5);
  // Re-entering 0 and 7 while 5, which is later in the order, is held does not trip the order
  // check; the leaves need not mirror the enters as long as every count returns to zero.
  EnterGlobalLock(0);  // re-entry while later locks are held
  EnterGlobalLock(7);
  LeaveGlobalLock(7);
  LeaveGlobalLock(0);
  LeaveGlobalLock(5);
  LeaveGlobalLock(7);
  LeaveGlobalLock(0);
  Contender other = EnterAndLeave(0);
  EXPECT_TRUE(other.Finishes());
}

// The checks are built in whatever NDEBUG says; only a build that turns
// them off ignores a stray leave.
#if CORVANE_LOCK_CHECKS
TEST(GlobalLocksDeathTest, TakingAnEarlierLockStopsTheProgram) {
  // The threadsafe style re-runs the test binary for the dying child instead of forking the
  // current process, so threads started by earlier tests do not disturb the death check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        EnterGlobalLock(7);
        EnterGlobalLock(0);
      },
      "global lock 0 taken while lock 7 is held");
  EXPECT_DEATH(
      {
        EnterGlobalLock(5);
        EnterGlobalLock(7);
      },
      "global lock 7 taken while lock 5 is held");
}

TEST(GlobalLocksDeathTest, LeavingALockNotHeldStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(LeaveGlobalLock(1), "without a matching EnterGlobalLock");
}
#else
// Without checks, a leave by a thread that does not hold the lock must not release the holder's
// hold, so the contender waits until the holder is told to go.
TEST(GlobalLocks, LeavingALockNotHeldDoesNotReleaseAnotherThreadsHold) {
  std::promise<void> entered;
  std::promise<void> release;
  // The future is moved into the lambda before the thread starts, so only the holder waits on it
  // while this thread keeps the promise to signal later.
  std::thread holder([&, done = release.get_future()]() mutable {
    EnterGlobalLock(1);
    entered.set_value();
    done.wait();
    LeaveGlobalLock(1);
  });
  entered.get_future().wait();
  LeaveGlobalLock(1);  // not held by this thread
  {
    Contender other = EnterAndLeave(1);
    EXPECT_TRUE(other.StillWaiting());
    release.set_value();
    EXPECT_TRUE(other.Finishes());
  }
  holder.join();
}
#endif

TEST(GlobalLocks, DatabaseLockTakesLockFiveUnlessSwitchedOff) {
  // With the disable flag off, SetDatabaseLock(true) takes lock 5 and SetDatabaseLock(false)
  // leaves it; with the flag on, neither touches the lock.
  SetDatabaseLockDisabled(false);
  SetDatabaseLock(true);
  {
    Contender other = EnterAndLeave(5);
    EXPECT_TRUE(other.StillWaiting());
    SetDatabaseLock(false);
    EXPECT_TRUE(other.Finishes());
  }

  SetDatabaseLockDisabled(true);
  SetDatabaseLock(true);
  {
    Contender other = EnterAndLeave(5);
    EXPECT_TRUE(other.Finishes());
  }
  SetDatabaseLock(false);
  SetDatabaseLockDisabled(false);
}

TEST(GlobalLocks, DatabaseLockStaysBalancedWhenTheSwitchChangesInBetween) {
  // Switched off while a call runs: the lock taken before is still left.
  SetDatabaseLockDisabled(false);
  SetDatabaseLock(true);
  // The take happened with the flag off, so the release leaves lock 5 even though the flag is now
  // on; the release follows what the take did, not the current flag.
  SetDatabaseLockDisabled(true);
  SetDatabaseLock(false);
  {
    Contender other = EnterAndLeave(5);
    EXPECT_TRUE(other.Finishes());
  }

  // Switched on while a call runs: the lock not taken is not left, so the
  // thread that does hold it keeps it.
  std::promise<void> entered;
  std::promise<void> release;
  std::thread holder([&, done = release.get_future()]() mutable {
    EnterGlobalLock(5);
    entered.set_value();
    done.wait();
    LeaveGlobalLock(5);
  });
  entered.get_future().wait();
  SetDatabaseLock(true);  // switched off: does not wait for the holder
  SetDatabaseLockDisabled(false);
  // The matching take happened with the flag on and took nothing, so this release leaves nothing
  // and the other thread's hold of lock 5 stays.
  SetDatabaseLock(false);
  {
    Contender other = EnterAndLeave(5);
    EXPECT_TRUE(other.StillWaiting());
    release.set_value();
    EXPECT_TRUE(other.Finishes());
  }
  holder.join();
}

}  // namespace
