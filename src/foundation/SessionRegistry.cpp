#include "foundation/SessionRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <exception>

#include "foundation/GlobalLocks.h"

namespace {

// The current local time as a date-time value: days since 1899-12-30, the
// fraction being the time of day. A stand-in until the shared date helpers
// exist.
double NowAsDateTime() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const double sinceEpoch =
      static_cast<double>(duration_cast<microseconds>(now.time_since_epoch()).count()) / 1e6;
  constexpr double kUnixEpochAsDateTime = 25569.0;  // 1970-01-01
  return kUnixEpochAsDateTime + (sinceEpoch + static_cast<double>(local.tm_gmtoff)) / 86400.0;
}

struct Registry {
  uint32_t sessionCounter = 0;
  std::array<std::deque<TSessionRecord>, kSessionServiceKinds> lists;
};

// Guarded by global lock 0. Never freed, so that a session thread that ends
// during program exit can still store its record.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

std::atomic<bool> gHistoryDisabled{false};

}  // namespace


void InitSessionRecord(TSessionRecord& record, uint8_t serviceKind, std::string_view remoteAddress,
                       uint32_t connection, uint8_t direction) {
  record = TSessionRecord();
  {
    GlobalLockGuard guard(0);
    record.SetThreadId(++TheRegistry().sessionCounter);
    record.SetStartTime(NowAsDateTime());
    record.SetRemoteAddress(remoteAddress);
    // The monitor matches sessions to log lines by the id of the thread that
    // runs them, so the running number gives way to it.
    record.SetThreadId(static_cast<uint32_t>(::gettid()));
  }
  record.SetConnection(connection);
  record.SetServiceKind(serviceKind);
  record.SetDirection(direction);
}

void StoreSessionRecord(TSessionRecord& record) {
  if (gHistoryDisabled.load(std::memory_order_relaxed)) return;
  const uint8_t kind = record.ServiceKind();
  if (kind >= kSessionServiceKinds) return;

  GlobalLockGuard guard(0);
  // Rounded to milliseconds first so that the floating-point date-time value
  // of an exact number of seconds does not lose one.
  const double elapsedMs = std::round((NowAsDateTime() - record.StartTime()) * 86400000.0);
  double seconds = std::floor(elapsedMs / 1000.0);
  if (!(seconds >= 0)) seconds = 0;  // clock set back, or no start time
  record.SetDuration(static_cast<uint16_t>(std::min(seconds, 65535.0)));
  if (record.Status() == kSessionRunning) record.SetStatus(kSessionSuccess);
  try {
    auto& list = TheRegistry().lists[kind];
    list.push_front(record);
    if (list.size() > kSessionHistoryLength) list.pop_back();
  } catch (const std::exception&) {
    // Out of memory: the session simply goes unrecorded.
  }
}

std::vector<TSessionRecord> SessionHistory(int serviceKind) {
  if (serviceKind < 0 || serviceKind >= kSessionServiceKinds) return {};
  GlobalLockGuard guard(0);
  const auto& list = TheRegistry().lists[serviceKind];
  try {
    return std::vector<TSessionRecord>(list.begin(), list.end());
  } catch (const std::exception&) {
    return {};
  }
}

void SetSessionHistoryDisabled(bool disabled) { gHistoryDisabled.store(disabled, std::memory_order_relaxed); }
bool SessionHistoryDisabled() { return gHistoryDisabled.load(std::memory_order_relaxed); }
