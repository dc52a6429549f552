/*
 * Keeps one process-wide list of adopted session threads, deletes the finished ones on each
 * adoption or reap, and at process exit terminates, joins and deletes the rest when the static
 * list is destroyed. The same unit picks the TLS client context, raises each protocol's peak and
 * started counters with atomics, derives the message size limit, and keeps the peer time-outs
 * behind their own mutex. TPeerDeadline turns those time-outs into one deadline for a whole reply;
 * a listing or transfer can stretch it by receiving bytes at the configured rate, and no single
 * wait exceeds ReplyMs.
 */
#include "download/DownloadSession.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "download/DownloadServiceContext.h"
#include "foundation/net/SSLUseUnit.h"
#include "foundation/net/ThreadClientSocket.h"
#include "store/settings/TServerSettings.h"

namespace {

// Owns the adopted threads. The mutex guards only the vector, and every delete runs after it is
// released, because a thread's destructor calls Forget, which takes the same mutex and would
// otherwise deadlock.
class TDownloadThreadList {
 public:
  // Runs at static destruction: threads still running are terminated first, so their blocking
  // sockets close, and are then joined and deleted.
  ~TDownloadThreadList() { WaitForAll(true); }

  void Adopt(TThreadClientSocket* thread) {
    std::lock_guard<std::mutex> guard(mutex_);
    threads_.push_back(thread);
  }
  void Forget(TThreadClientSocket* thread) {
    std::lock_guard<std::mutex> guard(mutex_);
    threads_.erase(std::remove(threads_.begin(), threads_.end(), thread), threads_.end());
  }
  // The stable partition keeps the running threads at the front in their order; the finished tail
  // is moved out and deleted, and the count left in the list is returned.
  std::size_t Reap() {
    std::vector<TThreadClientSocket*> finished;
    std::size_t running = 0;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto split = std::stable_partition(threads_.begin(), threads_.end(),
                                         [](TThreadClientSocket* thread) { return !thread->Finished(); });
      finished.assign(split, threads_.end());
      threads_.erase(split, threads_.end());
      running = threads_.size();
    }
    // Outside the mutex: each destructor calls Forget.
    for (TThreadClientSocket* thread : finished) delete thread;
    return running;
  }
  void WaitForAll(bool terminate) {
    std::vector<TThreadClientSocket*> all;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // Swapping empties the list under the mutex, so a destructor's Forget finds nothing to
      // remove and no other caller can reach these threads.
      all.swap(threads_);
    }
    if (terminate)
      for (TThreadClientSocket* thread : all) thread->Terminate();
    for (TThreadClientSocket* thread : all) delete thread;
  }

 private:
  std::mutex mutex_;
  std::vector<TThreadClientSocket*> threads_;
};

TDownloadThreadList& ThreadList() {
  static TDownloadThreadList list;
  return list;
}

}  // namespace

const TSSLContext* DownloadTlsContext(const TDownloadServiceContext* context) {
  // The service's context is used only when one exists and tests true; otherwise a context is made
  // once for the process through thread-safe static initialisation and reused, and null is
  // returned forever after if that creation failed.
  if (context != nullptr && context->TlsClientContext != nullptr && *context->TlsClientContext)
    return context->TlsClientContext;
  static TSSLContext own;
  static const bool made = CreateSSLClientContext(0, own);
  return made ? &own : nullptr;
}

void AdoptDownloadThread(TThreadClientSocket* thread) {
  if (thread == nullptr) return;
  // Reaping first keeps finished threads from piling up between explicit calls to
  // ReapDownloadThreads.
  ThreadList().Reap();
  ThreadList().Adopt(thread);
}

void ForgetDownloadThread(TThreadClientSocket* thread) { ThreadList().Forget(thread); }

std::size_t ReapDownloadThreads() { return ThreadList().Reap(); }

void WaitForDownloadThreads(bool terminate) { ThreadList().WaitForAll(terminate); }

void CountStartedDownloadThread(TDownloadProtocolCounters& counters, int live) {
  std::int32_t peak = counters.Peak.load();
  // Raises Peak only when live is higher; on failure compare_exchange_weak reloads peak, so a
  // larger value stored by another thread ends the loop. E.g. Peak 3 and live 5 give 5; Peak 7 and
  // live 5 leave 7.
  while (peak < live && !counters.Peak.compare_exchange_weak(peak, live)) {
  }
  ++counters.Started;
}

std::int64_t DownloadMessageLimit(const TServerSettings& settings) {
  if (settings.MaxMailSizeActive() && settings.MaxMailSize() > 0) return settings.MaxMailSize();
  return kDefaultDownloadMessageLimit;
}

namespace {

std::mutex& DownloadTimeoutsLock() {
  static std::mutex lock;
  return lock;
}

TDownloadTimeouts& CurrentDownloadTimeouts() {
  static TDownloadTimeouts timeouts;
  return timeouts;
}

std::int64_t DeadlineClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TDownloadTimeouts DownloadTimeouts() {
  std::lock_guard<std::mutex> guard(DownloadTimeoutsLock());
  return CurrentDownloadTimeouts();
}

void SetDownloadTimeouts(const TDownloadTimeouts& timeouts) {
  TDownloadTimeouts checked = timeouts;
  // Clamping to at least 1 keeps WaitMs from dividing by a zero rate and every wait above zero.
  checked.ReplyMs = std::max(checked.ReplyMs, 1);
  checked.TransferGraceMs = std::max(checked.TransferGraceMs, 1);
  checked.TransferBytesPerSecond = std::max<std::int64_t>(checked.TransferBytesPerSecond, 1);
  std::lock_guard<std::mutex> guard(DownloadTimeoutsLock());
  CurrentDownloadTimeouts() = checked;
}

// A Transfer starts from TransferGraceMs, a Line or Listing from ReplyMs; only a Line gets rate 0
// and so earns no time from bytes received.
TPeerDeadline::TPeerDeadline(TKind kind, const TDownloadTimeouts& timeouts)
    : startMs_(DeadlineClockMs()),
      firstMs_(kind == TKind::Transfer ? timeouts.TransferGraceMs : timeouts.ReplyMs),
      rate_(kind == TKind::Line ? 0 : std::max<std::int64_t>(timeouts.TransferBytesPerSecond, 1)),
      perWaitMs_(std::max(timeouts.ReplyMs, 1)) {}

void TPeerDeadline::Received(std::int64_t bytes) {
  if (bytes > 0) received_ += bytes;
}

int TPeerDeadline::WaitMs() const {
  // The earned time is received*1000/rate, split into quotient and remainder so large byte counts
  // cannot overflow. E.g. rate 10240 and 25600 bytes give 2000 + 500 = 2500 ms, which matters only
  // once it exceeds the first allowance.
  std::int64_t allowed = firstMs_;
  // The bytes so far at the least rate: a transfer that keeps to it goes on.
  if (rate_ > 0 && received_ > 0) allowed = std::max(allowed, received_ / rate_ * 1000 + received_ % rate_ * 1000 / rate_);
  const std::int64_t left = startMs_ + allowed - DeadlineClockMs();
  if (left <= 0) return 0;
  // Each wait is capped at perWaitMs_ even when more time is left, so the deadline is checked
  // again at least that often.
  return static_cast<int>(std::min<std::int64_t>(left, perWaitMs_));
}
