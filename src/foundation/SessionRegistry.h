#pragma once
// The session record of one client session and the registry of the most
// recent finished sessions of each service.
//
// TSessionRecord is a 122-byte image, little-endian; the same image is what
// the server monitor receives for its session list, so the layout is fixed:
//   0 u32 thread id          4 u8 status (0 running, 1 success, 2 warning, 3 error)
//   5 u16 duration (s)       7 u8 reserved
//   8 u32 connection         12 u8 service kind (0..13)
//   13 f64 start time (days since 1899-12-30, local time)
//   21 u8 direction (non-zero: accepted by the server; 0: opened as a client)
//   22 u32 data volume       26 string[31] remote address   58 string[63] value text
// The two strings are length-prefixed: on read the length byte is clamped to
// the field's capacity; on write a longer text is cut on a UTF-8 character
// boundary. Reserved bytes survive a read-modify-write unchanged. The layout
// is the table below, on the record-layout kit.
//
// The registry keeps one list per service kind 0..13, newest first, at most
// 100 records each, guarded by global lock 0. A record whose service kind is
// 14 or more is not stored.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/RecordLayout.h"

inline constexpr uint8_t kSessionRunning = 0;
inline constexpr uint8_t kSessionSuccess = 1;
inline constexpr uint8_t kSessionWarning = 2;
inline constexpr uint8_t kSessionError = 3;

inline constexpr int kSessionServiceKinds = 14;
inline constexpr std::size_t kSessionHistoryLength = 100;

#define CORVANE_SESSION_RECORD_FIELDS(X, R)   \
  X(ThreadId, U32(0))                         \
  X(Status, Byte(4))                          \
  X(Duration, U16(5))                         \
  R(7, 1)                                     \
  X(Connection, U32(8))                       \
  X(ServiceKind, Byte(12))                    \
  X(StartTime, Date(13))                      \
  X(Direction, Byte(21))                      \
  X(Volume, U32(22))                          \
  X(RemoteAddress, Str(26, 31).ClearsTail())  \
  X(ValueText, Str(58, 63).ClearsTail())

namespace SessionRecordLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_SESSION_RECORD_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, 122));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace SessionRecordLayout

enum class TSessionRecordFieldId : std::uint16_t {
  CORVANE_SESSION_RECORD_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};
inline constexpr std::span<const TRecordField> kSessionRecordFields{SessionRecordLayout::kFields};

// Texts written here zero the rest of their field, so that no earlier text
// shows through.
class TSessionRecord : public TTableRecord<122, SessionRecordLayout::kFields, TSessionRecordFieldId> {
 public:
  static constexpr std::size_t kRemoteAddressCapacity = Field(FieldId::RemoteAddress).capacity;
  static constexpr std::size_t kValueTextCapacity = Field(FieldId::ValueText).capacity;
  using Image = std::array<uint8_t, kSize>;

  TSessionRecord() = default;
  explicit TSessionRecord(const Image& image) { Bytes() = image; }

  CORVANE_SESSION_RECORD_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};

// Fills `record` for a session that starts now: every byte zeroed, the
// calling thread's id, the start time, the remote address (cut to 31 bytes),
// the connection value, the service kind and the direction.
void InitSessionRecord(TSessionRecord& record, uint8_t serviceKind, std::string_view remoteAddress,
                       uint32_t connection, uint8_t direction);

// Stores a copy of a finished session at the front of its service's list.
// Sets the record's duration to the whole seconds since its start time
// (0 when the clock went back, 65535 at most) and a status still 0 (running)
// to 1 (success) first. Does nothing while the session history is switched
// off or when the service kind is 14 or more. A failure to store is swallowed.
void StoreSessionRecord(TSessionRecord& record);

// Copy of the stored sessions of one service kind, newest first; empty for a
// kind without sessions or outside 0..13.
std::vector<TSessionRecord> SessionHistory(int serviceKind);

// Copied from the settings record when settings are applied: true switches
// the session history off, so StoreSessionRecord keeps nothing.
void SetSessionHistoryDisabled(bool disabled);
bool SessionHistoryDisabled();
