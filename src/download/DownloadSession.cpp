#include "download/DownloadSession.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "download/DownloadServiceContext.h"
#include "foundation/net/SSLUseUnit.h"
#include "foundation/net/ThreadClientSocket.h"
#include "store/settings/TServerSettings.h"

namespace {

class TDownloadThreadList {
 public:
  ~TDownloadThreadList() { WaitForAll(true); }

  void Adopt(TThreadClientSocket* thread) {
    std::lock_guard<std::mutex> guard(mutex_);
    threads_.push_back(thread);
  }
  void Forget(TThreadClientSocket* thread) {
    std::lock_guard<std::mutex> guard(mutex_);
    threads_.erase(std::remove(threads_.begin(), threads_.end(), thread), threads_.end());
  }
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
  if (context != nullptr && context->TlsClientContext != nullptr && *context->TlsClientContext)
    return context->TlsClientContext;
  static TSSLContext own;
  static const bool made = CreateSSLClientContext(0, own);
  return made ? &own : nullptr;
}

void AdoptDownloadThread(TThreadClientSocket* thread) {
  if (thread == nullptr) return;
  ThreadList().Reap();
  ThreadList().Adopt(thread);
}

void ForgetDownloadThread(TThreadClientSocket* thread) { ThreadList().Forget(thread); }

std::size_t ReapDownloadThreads() { return ThreadList().Reap(); }

void WaitForDownloadThreads(bool terminate) { ThreadList().WaitForAll(terminate); }

void CountStartedDownloadThread(TDownloadProtocolCounters& counters, int live) {
  std::int32_t peak = counters.Peak.load();
  while (peak < live && !counters.Peak.compare_exchange_weak(peak, live)) {
  }
  ++counters.Started;
}

std::int64_t DownloadMessageLimit(const TServerSettings& settings) {
  if (settings.MaxMailSizeActive() && settings.MaxMailSize() > 0) return settings.MaxMailSize();
  return kDefaultDownloadMessageLimit;
}
