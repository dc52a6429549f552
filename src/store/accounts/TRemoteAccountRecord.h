#pragma once
// TRemoteAccountRecord: the 1,828-byte record of one remote download
// account (mail the POP3 service collects from another POP3 or IMAP4 server
// on a schedule and delivers locally). All of them sit one after another in
// the config folder's "remote.cfg" (RemoteAccountStore.h); the remote
// commands 4105 and 4106 carry the same image (TRemoteAccountImage,
// RemoteAccountCommands.h), which is this record's Bytes().
//
// The layout is the one table below (on the record-layout kit); the
// accessors and the layout test derive from it. Integers little-endian,
// string[n] a length byte and n bytes, flags one byte.
//
// The password is kept in plain text inside the record: the download service
// reads it from there to log in at the other server, and the file holding
// the records is scrambled and private (mode 0600). The field is marked
// secret: a shorter new password leaves nothing of the old one behind.
//
// Contracts: strings are read clamped to their capacity and written cut on a
// UTF-8 character boundary; reserved bytes and bytes after a string's length
// keep their values through any edit. A new record is all zeros. Nothing
// here allocates except the returned texts.
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/RecordLayout.h"
#include "store/remote/RemoteAccountCommands.h"
#include "store/settings/TScheduleRecord.h"

#define CORVANE_REMOTE_ACCOUNT_FIELDS(X, R)            \
  X(RemoteName, Str(0, 63))                            \
  X(RemoteForwardTo, Str(64, 191))                     \
  X(RemoteSchedule, Record(256, kScheduleRecordSize))  \
  X(RemoteServer, Str(540, 255))                       \
  X(RemoteUser, Str(796, 127))                         \
  X(DomainPOP, Flag(924))                              \
  X(ForwardExtraCopy, Str(925, 63))                    \
  X(IfEmailMatch, Str(989, 60))                        \
  X(RemoteIMAP, Byte(1050))                            \
  X(NoReceived, Flag(1051))                            \
  X(ParseHeaders, Flag(1052))                          \
  X(NoRealNames, Flag(1053))                           \
  X(RemotePassword, Str(1054, 127).Secret())           \
  X(RemoteDomain, Str(1182, 63))                       \
  R(1246, 23)                                          \
  X(RemoteTLS, Byte(1269))                             \
  X(StopParsingReceived, Flag(1270))                   \
  X(ConvertDomainNames, Flag(1271))                    \
  X(AddressRouting, Flag(1272))                        \
  X(Dedupe, Flag(1273))                                \
  X(DeleteOlderDays, U16(1274))                        \
  X(DeleteAboveCount, U16(1276))                       \
  R(1278, 32)                                          \
  X(UseAPOP, Flag(1310))                               \
  X(LeaveOnServer, Flag(1311))                         \
  X(RemoteDataFile, Str(1312, 255))                    \
  X(RemoteFolder, Str(1568, 255))                      \
  X(RemoteDomainIndex, I32(1824))

// The size is the one the remote commands carry (kRemoteRemoteAccountRecordSize,
// RemoteCommands.h): 1,828 bytes.

namespace RemoteAccountRecordLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_REMOTE_ACCOUNT_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, kRemoteRemoteAccountRecordSize));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace RemoteAccountRecordLayout

enum class TRemoteAccountFieldId : std::uint16_t {
  CORVANE_REMOTE_ACCOUNT_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};
inline constexpr std::span<const TRecordField> kRemoteAccountRecordFields{RemoteAccountRecordLayout::kFields};

// RemoteIMAP values.
inline constexpr std::uint8_t kRemoteProtocolPOP3 = 0;
inline constexpr std::uint8_t kRemoteProtocolIMAP4 = 1;
// RemoteTLS values.
inline constexpr std::uint8_t kRemoteTLSDetect = 0;
inline constexpr std::uint8_t kRemoteTLSDirect = 1;
inline constexpr std::uint8_t kRemoteTLSNone = 2;

class TRemoteAccountRecord
    : public TTableRecord<kRemoteRemoteAccountRecordSize, RemoteAccountRecordLayout::kFields, TRemoteAccountFieldId> {
 public:
  TRemoteAccountRecord() = default;
  explicit TRemoteAccountRecord(const TRemoteAccountImage& image) { Bytes() = image; }

  CORVANE_REMOTE_ACCOUNT_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)

  // The schedule as its own record.
  TScheduleRecord Schedule() const { return this->template GetRecord<TScheduleRecord>(Field(FieldId::RemoteSchedule).offset); }
  void SetSchedule(const TScheduleRecord& schedule) { SetRecord(Field(FieldId::RemoteSchedule).offset, schedule); }
};
static_assert(sizeof(TRemoteAccountImage) == kRemoteRemoteAccountRecordSize);
