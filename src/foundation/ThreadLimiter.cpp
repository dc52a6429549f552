#include "foundation/ThreadLimiter.h"

#include <array>
#include <atomic>
#include <mutex>

namespace {

struct TThreadLimiter {
  // Changed only under `lock`; atomic so that readers outside it see a whole value.
  std::atomic<int32_t> count{0};
  std::atomic<int32_t> maximum{0};
  // Re-entrant: a holder may enter the limiter again, and limiter 0's lock is
  // also taken directly by the anti-virus engines inside the limiter.
  std::recursive_mutex lock;
};

using LimiterTable = std::array<TThreadLimiter, kThreadLimiterCount>;

// Never freed, like the global lock table: threads may pass a gate while
// static objects are destroyed at exit.
LimiterTable& Limiters() {
  static LimiterTable* table = new LimiterTable;
  return *table;
}

TThreadLimiter* Find(int limiter) {
  if (limiter < 0 || limiter >= kThreadLimiterCount) return nullptr;
  return &Limiters()[limiter];
}

}  // namespace

int ThreadLimitGate(int limiter, uint32_t& state, bool enter) {
  TThreadLimiter* l = Find(limiter);
  if (enter) {
    state = 0;
    if (!l) return 0;
    const int32_t maximum = l->maximum.load();
    if (maximum <= 0) return 0;
    state = kLimiterCounted;
    l->lock.lock();
    const int32_t count = l->count.load() + 1;
    l->count.store(count);
    if (count >= maximum) {
      state |= kLimiterHolder;  // keep the lock: later entrants wait for our exit
    } else {
      l->lock.unlock();
    }
    return 0;
  }
  if (!l || (state & kLimiterCounted) == 0) return 0;
  if ((state & kLimiterHolder) == 0) l->lock.lock();
  l->count.store(l->count.load() - 1);
  l->lock.unlock();
  state = 0;  // a second exit with the same word does nothing
  return 0;
}

void SetThreadLimiterMaximum(int limiter, int32_t maximum) {
  if (TThreadLimiter* l = Find(limiter)) l->maximum.store(maximum);
}

int32_t ThreadLimiterMaximum(int limiter) {
  TThreadLimiter* l = Find(limiter);
  return l ? l->maximum.load() : 0;
}

int32_t ThreadLimiterCount(int limiter) {
  TThreadLimiter* l = Find(limiter);
  return l ? l->count.load() : 0;
}

void EnterThreadLimiterLock(int limiter) {
  if (TThreadLimiter* l = Find(limiter)) l->lock.lock();
}

void LeaveThreadLimiterLock(int limiter) {
  if (TThreadLimiter* l = Find(limiter)) l->lock.unlock();
}
