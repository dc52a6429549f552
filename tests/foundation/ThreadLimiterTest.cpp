/*
 * Exercises numbered thread limiters. ThreadLimitGate(limiter, state, true) admits a thread,
 * possibly blocking it, and records in the caller's state word whether the thread was counted and
 * whether it holds the limiter's lock; the call with false and the same word undoes that.
 * LimiterMaximum sets a maximum for one test and restores 0, which the tests show means no limit.
 * Occupant keeps a thread inside a limiter until released and reports entry and exit through
 * promises. PassThrough builds a Contender that enters and leaves at once, so a test can see
 * whether it is blocked.
 */
#include "foundation/ThreadLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "support/Contender.h"

namespace {

using testsupport::Contender;
using namespace std::chrono_literals;

// Sets a limiter's maximum for one test and lifts it afterwards.
class LimiterMaximum {
 public:
  LimiterMaximum(int limiter, int32_t maximum) : limiter_(limiter) { SetThreadLimiterMaximum(limiter, maximum); }
  // Restoring 0 leaves the limiter number unlimited for the next test.
  ~LimiterMaximum() { SetThreadLimiterMaximum(limiter_, 0); }

 private:
  int limiter_;
};

Contender PassThrough(int limiter) {
  return Contender([limiter] {
    // Each pass needs a fresh zero word, because the gate records its entry in it and the leaving
    // call reads it back.
    uint32_t state = 0;
    ThreadLimitGate(limiter, state, true);
    ThreadLimitGate(limiter, state, false);
  });
}

// A thread that enters a limiter, stays inside until told, then leaves.
class Occupant {
 public:
  explicit Occupant(int limiter) {
    // Members are initialised before this body runs, so the promises the thread uses already
    // exist. The leave future is taken here because a promise gives out its future only once.
    thread_ = std::thread([this, limiter, leave = leave_.get_future()]() mutable {
      uint32_t state = 0;
      ThreadLimitGate(limiter, state, true);
      // Publishes the state word straight after entry so that EnteredState shows exactly what the
      // gate set.
      entered_.set_value(state);
      leave.wait();
      ThreadLimitGate(limiter, state, false);
      left_.set_value();
    });
  }
  ~Occupant() {
    // Releases the thread if the test never called Leave, so join cannot block forever. told_
    // prevents a second set_value, which would throw.
    if (!told_) leave_.set_value();
    thread_.join();
  }
  // The state word of its entry, once it is inside.
  uint32_t EnteredState() { return entered_future_.get(); }
  bool EntersWithin(std::chrono::milliseconds bound) {
    // Waits without consuming the future, so EnteredState can still get the value afterwards.
    return entered_future_.wait_for(bound) == std::future_status::ready;
  }
  void Leave() {
    told_ = true;
    leave_.set_value();
  }
  // After Leave(): whether it has counted itself out within the bound.
  bool LeftWithin(std::chrono::milliseconds bound) {
    return left_future_.wait_for(bound) == std::future_status::ready;
  }

 private:
  std::promise<uint32_t> entered_;
  std::future<uint32_t> entered_future_ = entered_.get_future();
  std::promise<void> leave_;
  std::promise<void> left_;
  std::future<void> left_future_ = left_.get_future();
  // Set by Leave so the destructor does not fulfil leave_ a second time.
  bool told_ = false;
  std::thread thread_;
};

TEST(ThreadLimiter, WithoutMaximumEveryoneEntersUncounted) {
  // With maximum 0 nobody is counted: four threads are inside at once, yet every state word and
  // the count stay 0.
  LimiterMaximum unlimited(3, 0);
  std::vector<std::unique_ptr<Occupant>> occupants;
  for (int i = 0; i < 4; ++i) occupants.push_back(std::make_unique<Occupant>(3));
  for (auto& o : occupants) {
    ASSERT_TRUE(o->EntersWithin(testsupport::kEventually));
    EXPECT_EQ(o->EnteredState(), 0u);
  }
  EXPECT_EQ(ThreadLimiterCount(3), 0);
}

TEST(ThreadLimiter, WithMaximumOneTheEntrantHoldsAndTheNextWaits) {
  LimiterMaximum one(1, 1);
  uint32_t state = 0;
  ThreadLimitGate(1, state, true);
  // At maximum 1 the only entrant is both counted and the holder of the limiter's lock.
  EXPECT_EQ(state, kLimiterCounted | kLimiterHolder);
  EXPECT_EQ(ThreadLimiterCount(1), 1);
  {
    Contender second = PassThrough(1);
    // The second thread cannot get in while the first is inside, and the count stays 1.
    EXPECT_TRUE(second.StillWaiting());
    EXPECT_EQ(ThreadLimiterCount(1), 1);
    ThreadLimitGate(1, state, false);
    EXPECT_TRUE(second.Finishes());
  }
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(ThreadLimiterCount(1), 0);
}

TEST(ThreadLimiter, NonHolderLeavingFirstWaitsForTheHolder) {
  LimiterMaximum two(2, 2);
  Occupant first(2);
  ASSERT_TRUE(first.EntersWithin(testsupport::kEventually));
  // Below the maximum an entrant is only counted. The entrant that fills the limiter, here the
  // second of two, also keeps the lock.
  EXPECT_EQ(first.EnteredState(), kLimiterCounted);

  uint32_t holder = 0;
  ThreadLimitGate(2, holder, true);
  EXPECT_EQ(holder, kLimiterCounted | kLimiterHolder);
  {
    Contender third = PassThrough(2);
    EXPECT_TRUE(third.StillWaiting());
    first.Leave();
    // The first one cannot count itself out while the holder keeps the lock.
    EXPECT_FALSE(first.LeftWithin(testsupport::kStillWaiting));
    EXPECT_EQ(ThreadLimiterCount(2), 2);
    EXPECT_TRUE(third.StillWaiting());

    // Only when the holder leaves can the first thread count itself out and the third enter.
    ThreadLimitGate(2, holder, false);
    EXPECT_TRUE(first.LeftWithin(testsupport::kEventually));
    EXPECT_TRUE(third.Finishes());
  }
  EXPECT_EQ(ThreadLimiterCount(2), 0);
}

TEST(ThreadLimiter, NeverMoreThreadsInsideThanTheMaximum) {
  constexpr int32_t kMaximum = 3;
  LimiterMaximum three(0, kMaximum);
  std::atomic<int> inside{0};
  std::atomic<int> peak{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // Six threads each enter and leave 100 times. inside counts the threads between the gates, and
    // peak keeps the largest value of inside that was seen.
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        uint32_t state = 0;
        ThreadLimitGate(0, state, true);
        const int now = ++inside;
        int seen = peak.load();
        // On failure compare_exchange_weak reloads seen, so the loop ends once peak is at least
        // now.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --inside;
        ThreadLimitGate(0, state, false);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(peak.load(), kMaximum);
  // A peak of at least 1 shows that the threads really ran through the gate.
  EXPECT_GE(peak.load(), 1);
  EXPECT_EQ(ThreadLimiterCount(0), 0);
}

TEST(ThreadLimiter, HolderMayTakeItsLimitersLockAgain) {
  // The anti-virus engines take limiter 0's lock directly while a scan is inside the limiter.
  LimiterMaximum one(0, 1);
  uint32_t state = 0;
  ThreadLimitGate(0, state, true);
  // Taking the limiter's lock again from the holding thread must not deadlock.
  EnterThreadLimiterLock(0);
  LeaveThreadLimiterLock(0);
  {
    Contender engine([] {
      EnterThreadLimiterLock(0);
      LeaveThreadLimiterLock(0);
    });
    // Another thread that takes the lock blocks until the holder leaves through the gate.
    EXPECT_TRUE(engine.StillWaiting());
    ThreadLimitGate(0, state, false);
    EXPECT_TRUE(engine.Finishes());
  }
}

TEST(ThreadLimiter, AMaximumChangedWhileInsideAppliesToTheNextEntrant) {
  LimiterMaximum one(1, 1);
  uint32_t holder = 0;
  ThreadLimitGate(1, holder, true);
  // Dropping the maximum to 0 while the holder is inside lets the next entrant through at once.
  SetThreadLimiterMaximum(1, 0);
  {
    Contender next = PassThrough(1);
    EXPECT_TRUE(next.Finishes());
  }
  // The holder still leaves by its own state word, and the count returns to 0.
  ThreadLimitGate(1, holder, false);
  EXPECT_EQ(ThreadLimiterCount(1), 0);
}

TEST(ThreadLimiter, BadLimiterNumbersAreIgnored) {
  // -1 and 4 lie outside the limiters 0 to 3 used here. For them the gate returns 0, clears the
  // state word whatever it held, and counts nothing.
  for (int limiter : {-1, 4}) {
    SetThreadLimiterMaximum(limiter, 1);
    uint32_t state = 7;
    EXPECT_EQ(ThreadLimitGate(limiter, state, true), 0);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(ThreadLimitGate(limiter, state, false), 0);
    EXPECT_EQ(ThreadLimiterCount(limiter), 0);
  }
}

}  // namespace
