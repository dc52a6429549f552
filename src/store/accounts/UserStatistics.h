#pragma once
// Per-account traffic statistics: the daily record file "userstat.dat" in
// each user's mailbox folder, its yearly archive "~stat\<year>.dat" beside
// it, and the comma-separated report over a period.
//
// "userstat.dat" holds 32-byte records (TUserStatRecord), one per day with
// traffic, oldest first. The first update in a new year moves the file to
// the archive of the year of its last record; when that archive already
// exists the records stay and the new one is appended, so nothing is lost.
// A partial record at the end (a write cut short) is dropped by the next
// update.
//
// Concurrency: deliveries to one account may update its file at the same
// moment from several threads or processes; every update holds an exclusive
// flock on the file (and checks after locking that the name still names the
// file it opened, since an archiving update may have moved it), and the
// report reads under a shared one. No other lock is taken.
//
// Report lines (CR LF): the header, one line per reported account, a "-"
// line for the statistics in the mail folder itself when there is no
// filter, and a totals line "*". Columns: domain, aliases, received
// messages, received kB, sent messages, sent kB, sent-out messages,
// sent-out kB, last sent, last received, last login ("yyyy/mm/dd hh:nn:ss",
// empty for none), messages in the mailbox and their kB. With the per-day
// flag the six counter columns of an account line are lists, one value per
// day of the period followed by ";". A period total reads "userstat.dat"
// and the archive of every year from the start's to the end's.
//
// Nothing here throws; failures are silent as each function says.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/RecordLayout.h"
#include "store/accounts/TAccountRecord.h"

#define CORVANE_USER_STAT_FIELDS(X, R) \
  X(Day, Date(0))                      \
  X(Received, U32(8))                  \
  X(Sent, U32(12))                     \
  X(SentOut, U32(16))                  \
  X(ReceivedAmount, U32(20))           \
  X(SentAmount, U32(24))               \
  X(SentOutAmount, U32(28))

namespace UserStatLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_USER_STAT_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, 32));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace UserStatLayout

enum class TUserStatFieldId : std::uint16_t { CORVANE_USER_STAT_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count };

inline constexpr std::span<const TRecordField> kUserStatFields{UserStatLayout::kFields};

class TUserStatRecord : public TTableRecord<32, UserStatLayout::kFields, TUserStatFieldId> {
 public:
  CORVANE_USER_STAT_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};

inline constexpr char kUserStatFile[] = "userstat.dat";
inline constexpr char kUserAccessFile[] = "useraccess.dat";
inline constexpr char kUserStatArchiveFolder[] = "~stat\\";
inline constexpr char kUserStatHeader[] =
    "[Domain],[Alias],[Received Messages],[Received Amount],[Sent Messages],[Sent Amount],[Sent Out Messages],"
    "[Sent Out Amount],[Last Sent],[Last Received],[Last Login],[Messages Count],[Messages Amount]";

// Adds the six counters of `counters` (32-bit additions) to today's record
// of the account's "userstat.dat". Nothing happens for an empty mailbox
// path or a file that cannot be opened or written.
void UpdateUserStatistics(const TAccountRecord& account, const TUserStatRecord& counters);
// The same for a mailbox folder (a server path ending in "\") and a given
// day (a date value, midnight), for the caller that knows them.
void UpdateUserStatisticsIn(const std::string& folder, const TUserStatRecord& counters, double today);

// The filter list of a filter text: none for "" and "*", else the
// ";"-items, lower case, a leading "@" dropped.
std::vector<std::string> UserStatFilter(const std::string& filter);
// True for an empty list, or when an item without "@" matches the domain
// ("*" and "?"), or an item "alias@pattern" matches the domain and either
// the alias list is empty or shares the alias (group references expanded).
bool AccountMatchesFilter(const std::string& domain, const std::string& aliases, const std::vector<std::string>& filter);

// Writes the report of the period (texts "yyyy/mm/dd"; an invalid one is
// day 0) for the filter to outputFile, replacing it. True when written.
bool ExportUserStatistics(const std::string& startText, const std::string& endText, const std::string& filter,
                          bool perDay, const std::string& outputFile);

// The year of a date value (days from 30 December 1899); 0 for a value
// outside the years 1 to 9999, NaN and the infinities.
int YearOfDate(double date);
