#include "foundation/SessionRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <exception>

#include "foundation/GlobalLocks.h"

namespace {

// Field offsets of the 122-byte image.
constexpr std::size_t kThreadIdAt = 0;
constexpr std::size_t kStatusAt = 4;
constexpr std::size_t kDurationAt = 5;
constexpr std::size_t kConnectionAt = 8;
constexpr std::size_t kServiceKindAt = 12;
constexpr std::size_t kStartTimeAt = 13;
constexpr std::size_t kDirectionAt = 21;
constexpr std::size_t kVolumeAt = 22;
constexpr std::size_t kRemoteAddressAt = 26;
constexpr std::size_t kValueTextAt = 58;
static_assert(kRemoteAddressAt + 1 + TSessionRecord::kRemoteAddressCapacity == kValueTextAt);
static_assert(kValueTextAt + 1 + TSessionRecord::kValueTextCapacity == TSessionRecord::kSize);

// Little-endian helpers. The fixed-record base class of the foundation is
// meant to take these over; the session record keeps its own until then.
uint64_t GetLE(const TSessionRecord::Image& b, std::size_t at, std::size_t width) {
  uint64_t v = 0;
  for (std::size_t i = width; i-- > 0;) v = (v << 8) | b[at + i];
  return v;
}

void PutLE(TSessionRecord::Image& b, std::size_t at, std::size_t width, uint64_t v) {
  for (std::size_t i = 0; i < width; ++i) {
    b[at + i] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

std::string GetShortString(const TSessionRecord::Image& b, std::size_t at, std::size_t capacity) {
  const std::size_t length = std::min<std::size_t>(b[at], capacity);
  return std::string(reinterpret_cast<const char*>(b.data() + at + 1), length);
}

// Cuts at `capacity` bytes without splitting a UTF-8 sequence; the unused
// tail of the field is zeroed so that no earlier text shows through.
void PutShortString(TSessionRecord::Image& b, std::size_t at, std::size_t capacity,
                    std::string_view text) {
  std::size_t length = text.size();
  if (length > capacity) {
    length = capacity;
    while (length > 0 && (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80) --length;
  }
  b[at] = static_cast<uint8_t>(length);
  std::fill(b.begin() + at + 1, b.begin() + at + 1 + capacity, 0);
  std::copy_n(text.data(), length, b.begin() + at + 1);
}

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

uint32_t TSessionRecord::ThreadId() const { return static_cast<uint32_t>(GetLE(image_, kThreadIdAt, 4)); }
void TSessionRecord::SetThreadId(uint32_t value) { PutLE(image_, kThreadIdAt, 4, value); }
uint8_t TSessionRecord::Status() const { return image_[kStatusAt]; }
void TSessionRecord::SetStatus(uint8_t value) { image_[kStatusAt] = value; }
uint16_t TSessionRecord::Duration() const { return static_cast<uint16_t>(GetLE(image_, kDurationAt, 2)); }
void TSessionRecord::SetDuration(uint16_t seconds) { PutLE(image_, kDurationAt, 2, seconds); }
uint32_t TSessionRecord::Connection() const { return static_cast<uint32_t>(GetLE(image_, kConnectionAt, 4)); }
void TSessionRecord::SetConnection(uint32_t value) { PutLE(image_, kConnectionAt, 4, value); }
uint8_t TSessionRecord::ServiceKind() const { return image_[kServiceKindAt]; }
void TSessionRecord::SetServiceKind(uint8_t value) { image_[kServiceKindAt] = value; }
double TSessionRecord::StartTime() const { return std::bit_cast<double>(GetLE(image_, kStartTimeAt, 8)); }
void TSessionRecord::SetStartTime(double value) { PutLE(image_, kStartTimeAt, 8, std::bit_cast<uint64_t>(value)); }
uint8_t TSessionRecord::Direction() const { return image_[kDirectionAt]; }
void TSessionRecord::SetDirection(uint8_t value) { image_[kDirectionAt] = value; }
uint32_t TSessionRecord::Volume() const { return static_cast<uint32_t>(GetLE(image_, kVolumeAt, 4)); }
void TSessionRecord::SetVolume(uint32_t bytes) { PutLE(image_, kVolumeAt, 4, bytes); }

std::string TSessionRecord::RemoteAddress() const {
  return GetShortString(image_, kRemoteAddressAt, kRemoteAddressCapacity);
}
void TSessionRecord::SetRemoteAddress(std::string_view text) {
  PutShortString(image_, kRemoteAddressAt, kRemoteAddressCapacity, text);
}
std::string TSessionRecord::ValueText() const { return GetShortString(image_, kValueTextAt, kValueTextCapacity); }
void TSessionRecord::SetValueText(std::string_view text) {
  PutShortString(image_, kValueTextAt, kValueTextCapacity, text);
}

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
