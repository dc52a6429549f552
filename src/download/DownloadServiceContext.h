#pragma once
// What a hosting download service lends the download threads: the TLS
// client context, the lists of running threads and the counters it shows.
// The console hosts no download service, so there the context is null and
// every use of it is skipped.
//
// The thread lists are guarded by global lock 0; the counters are atomic.
#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/net/SSLUnit.h"

class TThreadClientSocket;

// The per-account record of whoever started a download; DownloadRunning is
// cleared when the session ends.
struct TDownloadCallerState {
  std::atomic<std::uint8_t> DownloadRunning{0};
};

struct TDownloadProtocolCounters {
  std::vector<TThreadClientSocket*> Threads;  // running threads (global lock 0)
  std::atomic<std::int32_t> Peak{0};
  std::atomic<std::int64_t> Started{0};
  std::atomic<std::int64_t> BytesSent{0};
  std::atomic<std::int64_t> BytesReceived{0};
  std::atomic<std::int32_t> Downloaded{0};
  std::atomic<std::int32_t> Failed{0};
};

struct TDownloadServiceContext {
  const TSSLContext* TlsClientContext = nullptr;  // null: no client TLS
  TDownloadProtocolCounters POP3;
  TDownloadProtocolCounters IMAP;
};

// The hosting service's context, or null (always null in the console).
TDownloadServiceContext* DownloadServiceContext();
void SetDownloadServiceContext(TDownloadServiceContext* context);
