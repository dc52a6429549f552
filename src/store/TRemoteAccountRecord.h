#pragma once
// TRemoteAccountRecord: one remote download account, the 1,828-byte record
// of "remote.cfg" that the remote-administration commands carry as the same
// image (TRemoteAccountImage). A remote account collects mail from another
// server by POP3 or IMAP4 on its schedule and delivers it to a domain; it
// is no account record of a domain and has a layout of its own.
//
// Layout (little-endian; string[n] = length byte and n bytes), a table on
// the record-layout kit:
//      0 string[63]  RemoteName           the account's name
//     64 string[191] RemoteForwardTo      where collected mail goes
//    256 284 bytes   RemoteSchedule       TScheduleRecord: when to collect
//    540 string[255] RemoteServer         host, optionally ":" and a port
//    796 string[127] RemoteUser           login name at the server
//    924 flag        DomainPOP            distribute by recipients
//    925 string[63]  ForwardExtraCopy
//    989 string[60]  IfEmailMatch
//   1050 byte        RemoteIMAP           0 POP3, 1 IMAP4
//   1051 flag        NoReceived
//   1052 flag        ParseHeaders
//   1053 flag        NoRealNames          1: no real-name address matching
//   1054 string[127] RemotePassword       secret
//   1182 string[63]  RemoteDomain         the owning domain's name
//   1246 23 bytes    reserved
//   1269 byte        RemoteTLS            0 detect, 1 direct, 2 none
//   1270 flag        StopParsingReceived
//   1271 flag        ConvertDomainNames
//   1272 flag        AddressRouting
//   1273 flag        Dedupe
//   1274 uint16      DeleteOlderDays      0 never
//   1276 uint16      DeleteAboveCount     0 never
//   1278 32 bytes    reserved
//   1310 flag        UseAPOP
//   1311 flag        LeaveOnServer
//   1312 string[255] RemoteDataFile       data file, under the config folder
//   1568 string[255] RemoteFolder         kept with a trailing "\"
//   1824 int32       RemoteDomainIndex    the owning domain's index
//
// Flags are read as bytes by the pages that keep odd values (the page maps
// the byte, not the flag), so Byte rows stand where a stored value other
// than 0 or 1 must survive a round trip. Reserved bytes keep what they hold.
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/RecordLayout.h"
#include "store/RemoteAccountCommands.h"
#include "store/TScheduleRecord.h"

// The size of the record (the command layer's name for it).
inline constexpr std::size_t kRemoteDownloadRecordSize = kRemoteRemoteAccountRecordSize;
static_assert(kRemoteDownloadRecordSize == 1828);

#define REMOTE_ACCOUNT_FIELDS(X, R)                   \
  X(RemoteName, Str(0, 63))                           \
  X(RemoteForwardTo, Str(64, 191))                    \
  X(RemoteSchedule, Record(256, kScheduleRecordSize)) \
  X(RemoteServer, Str(540, 255))                      \
  X(RemoteUser, Str(796, 127))                        \
  X(DomainPOP, Byte(924))                             \
  X(ForwardExtraCopy, Str(925, 63))                   \
  X(IfEmailMatch, Str(989, 60))                       \
  X(RemoteIMAP, Byte(1050))                           \
  X(NoReceived, Byte(1051))                           \
  X(ParseHeaders, Byte(1052))                         \
  X(NoRealNames, Byte(1053))                          \
  X(RemotePassword, Str(1054, 127).Secret())          \
  X(RemoteDomain, Str(1182, 63))                      \
  R(1246, 23)                                         \
  X(RemoteTLS, Byte(1269))                            \
  X(StopParsingReceived, Byte(1270))                  \
  X(ConvertDomainNames, Byte(1271))                   \
  X(AddressRouting, Byte(1272))                       \
  X(Dedupe, Byte(1273))                               \
  X(DeleteOlderDays, U16(1274))                       \
  X(DeleteAboveCount, U16(1276))                      \
  R(1278, 32)                                         \
  X(UseAPOP, Byte(1310))                              \
  X(LeaveOnServer, Byte(1311))                        \
  X(RemoteDataFile, Str(1312, 255))                   \
  X(RemoteFolder, Str(1568, 255))                     \
  X(RemoteDomainIndex, I32(1824))

namespace RemoteAccountLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {REMOTE_ACCOUNT_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, kRemoteDownloadRecordSize));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace RemoteAccountLayout

enum class TRemoteAccountFieldId : std::uint16_t {
  REMOTE_ACCOUNT_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};

inline constexpr std::span<const TRecordField> kRemoteAccountRecordFields{RemoteAccountLayout::kFields};

constexpr const TRecordField& RemoteAccountField(TRemoteAccountFieldId id) {
  return RemoteAccountLayout::kFields[static_cast<std::size_t>(id)];
}

class TRemoteAccountRecord
    : public TTableRecord<kRemoteDownloadRecordSize, RemoteAccountLayout::kFields, TRemoteAccountFieldId> {
 public:
  REMOTE_ACCOUNT_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)

  TRemoteAccountRecord() = default;
  explicit TRemoteAccountRecord(const TRemoteAccountImage& image) { Bytes() = image; }
  const TRemoteAccountImage& Image() const { return Bytes(); }

  TScheduleRecord Schedule() const { return GetRecord<TScheduleRecord>(FieldOffset(Field(FieldId::RemoteSchedule))); }
  void SetSchedule(const TScheduleRecord& schedule) {
    SetRecord(FieldOffset(Field(FieldId::RemoteSchedule)), schedule);
  }
};
