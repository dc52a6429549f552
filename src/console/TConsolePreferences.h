#pragma once
// TConsolePreferences: the 2,856-byte record of the console's own state,
// stored whole as the binary preference value "Settings". The main window
// and several dialogs put into it what they want to find again at the next
// start: window bounds, the quick-connect entry, the server monitor's
// choices, search texts, the language file.
//
// Encoding (RecordImage): little-endian; string[N] is a length byte and N
// bytes; an "index" is the item index of the named combo box (-1 none), a
// byte index is signed. Bytes that belong to no field (kConsolePrefsLayout
// lists them as reserved) are never read and keep what they hold, so an
// image written by another version survives a load and save unchanged.
//
// The quick-connect password is a secret (the connect dialog's saved form):
// writing it clears the rest of its field.
//
// The layout table (kConsolePrefsFields, on the record-layout kit) tiles the
// record exactly (checked at compile time) and gives the accessors: Name()
// and SetName(value); HostHistory(i) / SetHostHistory(i, text) for the
// connect dialog's entries 0 to 7 (an entry outside them stops the program).
// A few fields keep a raw byte that is written from a bool (the console
// reads a stored value other than 0 or 1 as the original did). Nothing
// allocates except the returned texts.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/RecordLayout.h"

inline constexpr std::size_t kConsolePrefsSize = 2856;
inline constexpr int kHostHistoryCount = 8;
inline constexpr std::size_t kHostHistoryCapacity = 32;

// Every field and reserved stretch, in record order. Notes on values:
// MainHeight 0 nothing stored yet; UserPanelWidth and ExampleHeight 0 keep
// the designed size; NotMaximized 1 restores the stored bounds; FromLogs,
// ToLogs, QueueFilter empty and MaxChallenge 0 keep the designed "0:00",
// "23:59", "*" and "1000"; an Int8 is a combo box's item index (-1 none).
#define CORVANE_CONSOLE_PREFS_FIELDS(X, R)                          \
  X(MainLeft, I32(0))                                               \
  X(MainTop, I32(4))                                                \
  X(MainHeight, I32(8))                                             \
  X(MainWidth, I32(12))                                             \
  X(UserPanelWidth, I32(16))                                        \
  R(20, 4)                                                          \
  X(QuickAdmin, Str(24, 127))                                       \
  X(QuickHost, Str(152, 127))                                       \
  X(QuickPort, Str(280, 127))                                       \
  X(LastVersionCheck, Date(408))                                    \
  X(ChartService, I32(416))                                         \
  X(ChartCategory, Int8(420))                                       \
  X(ChartView, Int8(421))                                           \
  X(ServerQueueType, Int8(422))                                     \
  R(423, 18)                                                        \
  X(SessionMode, Int8(441))                                         \
  X(ActiveSessions, Int8(442))                                      \
  X(SessionFilterServer, Int8(443))                                 \
  X(SessionFilterStatus, Int8(444))                                 \
  R(445, 4)                                                         \
  X(SessionFilterIP, Str(449, 127))                                 \
  X(SessionFilterValue, Str(577, 127))                              \
  R(705, 129)                                                       \
  X(DeleteDir, Flag(834))                                           \
  R(835, 1)                                                         \
  X(HostHistory, Str(836, kHostHistoryCapacity).Count(kHostHistoryCount)) \
  X(EditorMaximized, Flag(1100))                                    \
  R(1101, 3)                                                        \
  X(ExampleHeight, I32(1104))                                       \
  X(NotMaximized, Byte(1108))                                       \
  R(1109, 1)                                                        \
  X(FindUser, Str(1110, 127))                                       \
  X(FindDomain, Str(1238, 127))                                     \
  X(LoginAdmin, Str(1366, 31))                                      \
  X(DomainHistory, Str(1398, 127))                                  \
  X(UserHistory, Str(1526, 127))                                    \
  X(QuickUseTLS, Flag(1654))                                        \
  X(DoNotCheckInternet, Byte(1655))                                 \
  R(1656, 4)                                                        \
  X(LeftPanelWidth, I32(1660))                                      \
  X(SelectedNode, Str(1664, 127))                                   \
  X(FromLogs, Str(1792, 31))                                        \
  X(ToLogs, Str(1824, 31))                                          \
  R(1856, 4)                                                        \
  X(ServiceLogs, I32(1860))                                         \
  X(UsersQueueEmail, Str(1864, 127))                                \
  X(MailboxQueueType, Int8(1992))                                   \
  X(MailboxQueueChosen, Flag(1993))                                 \
  X(QueueFilter, Str(1994, 63))                                     \
  X(UserStatCategory, Int8(2058))                                   \
  X(UserChartView, Int8(2059))                                      \
  X(QuickDescription, Str(2060, 63))                                \
  X(QuickPassword, Str(2124, 63).Secret())                          \
  X(QuickUseProxy, Flag(2188))                                      \
  R(2189, 1)                                                        \
  X(QuickProxyPort, U16(2190))                                      \
  X(QuickProxyHost, Str(2192, 127))                                 \
  X(NoTrayIcon, Byte(2320))                                         \
  X(AutoRefresh, Byte(2321))                                        \
  X(LanguageFile, Str(2322, 255))                                   \
  R(2578, 1)                                                        \
  R(2579, 1)                                                        \
  X(ServiceStatistics, I32(2580))                                   \
  X(StatusCList, I32(2584))                                         \
  X(SenderCEdit, Str(2588, 127))                                    \
  X(OwnerEdit, Str(2716, 127))                                      \
  X(MaxChallenge, I32(2844))                                        \
  X(AccountType, I32(2848))                                         \
  R(2852, 4)

namespace ConsolePrefsLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_CONSOLE_PREFS_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, kConsolePrefsSize));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace ConsolePrefsLayout

enum class TConsolePrefsFieldId : std::uint16_t {
  CORVANE_CONSOLE_PREFS_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};
inline constexpr std::span<const TRecordField> kConsolePrefsFields{ConsolePrefsLayout::kFields};

class TConsolePreferences
    : public TTableRecord<kConsolePrefsSize, ConsolePrefsLayout::kFields, TConsolePrefsFieldId> {
 public:
  CORVANE_CONSOLE_PREFS_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};
