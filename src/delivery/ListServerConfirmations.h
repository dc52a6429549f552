#pragma once
// The pending subscriptions of a list server: its ".cfl" file, a file of
// fixed 528-byte records (TPendingConfirmation below). A subscription that
// waits for a confirmation reply keeps its member line, its token and the
// list's address there for 23 hours 59 minutes; a used record gets time 0,
// and the first expired (or used) slot is reused by the next request.
//
// PendingConfirmationFile(listServer): the list file (first ";"-item of
// ListFile, resolved in the config folder) + ".cfl"; without a list file
// the config folder + first alias + ".cfl". Empty when the alias is not one
// plain name or the list file cannot be resolved.
//
// AddPendingConfirmation(file, memberLine, listAddress, token, time): the
// file is created (mode 0600) when missing; texts longer than their fields
// are cut (127, 127 and 255 bytes). A subscriber (the member line's bare
// address, letter case ignored) who already waits for that list in a record
// that has not expired gets no second record (AlreadyPending): a request
// repeated by forged mail neither grows the file nor sends more requests.
// Failed when the file cannot be written.
//
// CheckPendingConfirmation(file, requester, subject, userConfirmed, now):
// the first record that is not expired, whose token the subject holds and,
// when userConfirmed, whose member line names the requester (alias and
// domain, letter case ignored), is marked used (time 0) in place and given
// back. A token shorter than kMinConfirmationToken never matches, so an
// empty or damaged record confirms nothing. A trailing piece shorter than a
// record is ignored. A record whose time is 0 (used) or no finite number
// (damaged) counts as expired.
//
// Both hold global lock 2 (kListFilesLock) and an exclusive flock on the
// file itself, so two threads or two processes never hand out or reuse one
// slot twice. Times are days since 1899-12-30 with the time of day as the
// fraction (local time); callers pass the clock. Nothing throws.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "foundation/RecordLayout.h"

class TAccountRecord;

#define CORVANE_PENDING_CONFIRMATION_FIELDS(X, R) \
  X(MemberLine, Str(0, 127))                      \
  X(Token, Str(128, 127))                         \
  X(ListAddress, Str(256, 255))                   \
  X(RequestTime, Date(512))                       \
  R(520, 8)

namespace PendingConfirmationLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {
    CORVANE_PENDING_CONFIRMATION_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, 528));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace PendingConfirmationLayout

enum class TPendingConfirmationFieldId : std::uint16_t {
  CORVANE_PENDING_CONFIRMATION_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};

inline constexpr std::size_t kPendingConfirmationSize = 528;
inline constexpr std::span<const TRecordField> kPendingConfirmationFields{PendingConfirmationLayout::kFields};

class TPendingConfirmation
    : public TTableRecord<kPendingConfirmationSize, PendingConfirmationLayout::kFields, TPendingConfirmationFieldId> {
 public:
  CORVANE_PENDING_CONFIRMATION_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};

// A record lives this long (23:59) after its time.
inline constexpr double kConfirmationLifetime = (23.0 * 60.0 + 59.0) / (24.0 * 60.0);
inline constexpr std::size_t kMinConfirmationToken = 8;

struct TConfirmedSubscription {
  std::string MemberLine;
  std::string ListAddress;
};

std::string PendingConfirmationFile(const TAccountRecord& listServer);
bool IsConfirmationExpired(double requestTime, double now);
enum class TPendingAdd { Added, AlreadyPending, Failed };
TPendingAdd AddPendingConfirmation(const std::string& fileName, const std::string& memberLine,
                                   const std::string& listAddress, const std::string& token, double time);
std::optional<TConfirmedSubscription> CheckPendingConfirmation(const std::string& fileName,
                                                               const std::string& requester,
                                                               const std::string& subject, bool userConfirmed,
                                                               double now);
