#pragma once
// The small files an account keeps in its mailbox folder (MailboxPath of
// MailboxFolder), and the mailbox quota test:
//   "useraccess.dat"  TUserAccessRecord, 160 bytes: when the account last
//                     sent, received and logged in, with the texts of the
//                     last two kinds of access;
//   "limits.dat"      TDailySendCounters, 16 bytes: the day and the
//                     messages and KB the account sent that day, kept by the
//                     outgoing queue;
//   "active.dat"      empty; its time stamp is the last successful login of
//                     an account with inactivity expiry.
//
// RecordUserAccess(record, kind, text): nothing when MailboxFolder is empty.
// Reads "useraccess.dat" (a missing or short file starts from zeros), sets
// the time of the kind to now: kind 0 last sent, 1 last received, 2 and 3
// the login slot (with the text when one is given, cut to 63 bytes), kind 3
// also its own slot with the same time and text; a kind above 3 changes
// nothing. The 160 bytes are written back whole (atomic replace; the folder
// is created when missing).
//
// ReadDailySendCounters / WriteDailySendCounters: the account's "limits.dat";
// a missing or short file reads as zeros (false), a write that fails is
// skipped (false).
//
// TouchOrAgeFile(file, write, text): with write, the file (a server path) is
// created or replaced with the text (the folder made when missing) and 0 is
// returned; without, the whole days since its modification time (0 when it
// cannot be read).
//
// CheckMailboxQuota(record, incoming, domain, domainRecord, percent): the
// limit in KB is MailboxSizeLimit when LimitMailboxSize is set; otherwise,
// only with the settings' DomainUserLimits, DomainMailboxSize of the given
// domain record, or of the domain's stored record (none: within quota). No
// limit or 0: within quota, percent 0. Otherwise within quota while (size of
// the mailbox folder with its sub-folders + incoming bytes) / 1024, rounded
// down, does not exceed the limit; when the settings' MailboxSizeWarning is
// set, percent = that total in KB * 100 / limit, rounded; else 0. A folder
// that cannot be measured counts as empty.
//
// Nothing here throws or logs; file errors leave zeros or skip the write.
// The files are the account's own: callers of one account do not race in
// practice (the last write wins).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/RecordLayout.h"
#include "store/accounts/TAccountRecord.h"
#include "store/accounts/TDomainRecord.h"

#define CORVANE_USER_ACCESS_FIELDS(X, R) \
  X(LastSent, Date(0))                   \
  X(LastReceived, Date(8))               \
  X(LastLogin, Date(16))                 \
  X(LastLoginText, Str(24, 63))          \
  X(LastKind3, Date(88))                 \
  X(LastKind3Text, Str(96, 63))

#define CORVANE_DAILY_SEND_FIELDS(X, R) \
  X(Day, Date(0))                       \
  X(MessagesSent, U32(8))               \
  X(KBSent, U32(12))

inline constexpr std::size_t kUserAccessRecordSize = 160;
inline constexpr std::size_t kDailySendCountersSize = 16;

namespace AccountSideFileLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kUserAccessFields[] = {CORVANE_USER_ACCESS_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
inline constexpr TRecordField kDailySendFields[] = {CORVANE_DAILY_SEND_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kUserAccessFields, kUserAccessRecordSize));
static_assert(FieldRowsWellFormed(kUserAccessFields));
static_assert(FieldsTileRecord(kDailySendFields, kDailySendCountersSize));
static_assert(FieldRowsWellFormed(kDailySendFields));
}  // namespace AccountSideFileLayout

enum class TUserAccessFieldId : std::uint16_t { CORVANE_USER_ACCESS_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count };
enum class TDailySendFieldId : std::uint16_t { CORVANE_DAILY_SEND_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count };
inline constexpr std::span<const TRecordField> kUserAccessRecordFields{AccountSideFileLayout::kUserAccessFields};
inline constexpr std::span<const TRecordField> kDailySendCountersFields{AccountSideFileLayout::kDailySendFields};

class TUserAccessRecord
    : public TTableRecord<kUserAccessRecordSize, AccountSideFileLayout::kUserAccessFields, TUserAccessFieldId> {
 public:
  CORVANE_USER_ACCESS_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};

class TDailySendCounters
    : public TTableRecord<kDailySendCountersSize, AccountSideFileLayout::kDailySendFields, TDailySendFieldId> {
 public:
  CORVANE_DAILY_SEND_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};

// Kinds of RecordUserAccess.
inline constexpr int kAccessSent = 0;
inline constexpr int kAccessReceived = 1;
inline constexpr int kAccessLogin = 2;
inline constexpr int kAccessLoginKind3 = 3;

inline constexpr const char* kUserAccessFileName = "useraccess.dat";
inline constexpr const char* kDailySendFileName = "limits.dat";
inline constexpr const char* kActiveFileName = "active.dat";

// The account's file of that name in its mailbox folder; empty when it has
// no mailbox folder.
std::string AccountSideFile(const TAccountRecord& record, const std::string& name);

void RecordUserAccess(const TAccountRecord& record, int kind, const std::string& text = "");
// The record as stored; zeros when there is none.
TUserAccessRecord ReadUserAccess(const TAccountRecord& record);

bool ReadDailySendCounters(const TAccountRecord& record, TDailySendCounters& counters);
bool WriteDailySendCounters(const TAccountRecord& record, const TDailySendCounters& counters);

int TouchOrAgeFile(const std::string& file, bool write, const std::string& text = "");

bool CheckMailboxQuota(const TAccountRecord& record, std::int64_t incomingBytes, const std::string& domain,
                       const TDomainRecord* domainRecord, int& percent);
