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
// The layout table tiles the record exactly (checked at compile time); the
// accessors below read and write at its offsets. Nothing allocates except
// the returned texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/RecordImage.h"

struct TConsolePrefsField {
  std::size_t offset;
  std::size_t size;
  std::string_view name;  // empty for reserved bytes
};

inline constexpr std::size_t kConsolePrefsSize = 2856;
inline constexpr int kHostHistoryCount = 8;
inline constexpr std::size_t kHostHistoryCapacity = 32;

// Every field and reserved stretch, in record order.
inline constexpr TConsolePrefsField kConsolePrefsLayout[] = {
    {0, 4, "MainLeft"},
    {4, 4, "MainTop"},
    {8, 4, "MainHeight"},
    {12, 4, "MainWidth"},
    {16, 4, "UserPanelWidth"},
    {20, 4, ""},
    {24, 128, "QuickAdmin"},
    {152, 128, "QuickHost"},
    {280, 128, "QuickPort"},
    {408, 8, "LastVersionCheck"},
    {416, 4, "ChartService"},
    {420, 1, "ChartCategory"},
    {421, 1, "ChartView"},
    {422, 1, "ServerQueueType"},
    {423, 18, ""},
    {441, 1, "SessionMode"},
    {442, 1, "ActiveSessions"},
    {443, 1, "SessionFilterServer"},
    {444, 1, "SessionFilterStatus"},
    {445, 4, ""},
    {449, 128, "SessionFilterIP"},
    {577, 128, "SessionFilterValue"},
    {705, 129, ""},
    {834, 1, "DeleteDir"},
    {835, 1, ""},
    {836, 264, "HostHistory"},
    {1100, 1, "EditorMaximized"},
    {1101, 3, ""},
    {1104, 4, "ExampleHeight"},
    {1108, 1, "NotMaximized"},
    {1109, 1, ""},
    {1110, 128, "FindUser"},
    {1238, 128, "FindDomain"},
    {1366, 32, "LoginAdmin"},
    {1398, 128, "DomainHistory"},
    {1526, 128, "UserHistory"},
    {1654, 1, "QuickUseTLS"},
    {1655, 1, "DoNotCheckInternet"},
    {1656, 4, ""},
    {1660, 4, "LeftPanelWidth"},
    {1664, 128, "SelectedNode"},
    {1792, 32, "FromLogs"},
    {1824, 32, "ToLogs"},
    {1856, 4, ""},
    {1860, 4, "ServiceLogs"},
    {1864, 128, "UsersQueueEmail"},
    {1992, 1, "MailboxQueueType"},
    {1993, 1, "MailboxQueueChosen"},
    {1994, 64, "QueueFilter"},
    {2058, 1, "UserStatCategory"},
    {2059, 1, "UserChartView"},
    {2060, 64, "QuickDescription"},
    {2124, 64, "QuickPassword"},
    {2188, 1, "QuickUseProxy"},
    {2189, 1, ""},
    {2190, 2, "QuickProxyPort"},
    {2192, 128, "QuickProxyHost"},
    {2320, 1, "NoTrayIcon"},
    {2321, 1, "AutoRefresh"},
    {2322, 256, "LanguageFile"},
    {2578, 1, ""},
    {2579, 1, ""},
    {2580, 4, "ServiceStatistics"},
    {2584, 4, "StatusCList"},
    {2588, 128, "SenderCEdit"},
    {2716, 128, "OwnerEdit"},
    {2844, 4, "MaxChallenge"},
    {2848, 4, "AccountType"},
    {2852, 4, ""},
};
static_assert(FieldsTileRecord(kConsolePrefsLayout, kConsolePrefsSize));

class TConsolePreferences : public RecordImage<kConsolePrefsSize> {
 public:
  // Offsets of the fields.
  static constexpr std::size_t kMainLeft = 0;
  static constexpr std::size_t kMainTop = 4;
  static constexpr std::size_t kMainHeight = 8;  // 0: nothing stored yet
  static constexpr std::size_t kMainWidth = 12;
  static constexpr std::size_t kUserPanelWidth = 16;  // 0: keep the designed width
  static constexpr std::size_t kQuickAdmin = 24;
  static constexpr std::size_t kQuickHost = 152;
  static constexpr std::size_t kQuickPort = 280;
  static constexpr std::size_t kLastVersionCheck = 408;
  static constexpr std::size_t kChartService = 416;
  static constexpr std::size_t kChartCategory = 420;
  static constexpr std::size_t kChartView = 421;
  static constexpr std::size_t kServerQueueType = 422;
  static constexpr std::size_t kSessionMode = 441;
  static constexpr std::size_t kActiveSessions = 442;
  static constexpr std::size_t kSessionFilterServer = 443;
  static constexpr std::size_t kSessionFilterStatus = 444;
  static constexpr std::size_t kSessionFilterIP = 449;
  static constexpr std::size_t kSessionFilterValue = 577;
  static constexpr std::size_t kDeleteDir = 834;
  static constexpr std::size_t kHostHistory = 836;
  static constexpr std::size_t kEditorMaximized = 1100;
  static constexpr std::size_t kExampleHeight = 1104;  // 0: keep the designed height
  static constexpr std::size_t kNotMaximized = 1108;   // 1: restore the stored bounds
  static constexpr std::size_t kFindUser = 1110;
  static constexpr std::size_t kFindDomain = 1238;
  static constexpr std::size_t kLoginAdmin = 1366;
  static constexpr std::size_t kDomainHistory = 1398;
  static constexpr std::size_t kUserHistory = 1526;
  static constexpr std::size_t kQuickUseTLS = 1654;
  static constexpr std::size_t kDoNotCheckInternet = 1655;
  static constexpr std::size_t kLeftPanelWidth = 1660;
  static constexpr std::size_t kSelectedNode = 1664;
  static constexpr std::size_t kFromLogs = 1792;  // empty: keep the designed "0:00"
  static constexpr std::size_t kToLogs = 1824;    // empty: keep the designed "23:59"
  static constexpr std::size_t kServiceLogs = 1860;
  static constexpr std::size_t kUsersQueueEmail = 1864;
  static constexpr std::size_t kMailboxQueueType = 1992;
  static constexpr std::size_t kMailboxQueueChosen = 1993;
  static constexpr std::size_t kQueueFilter = 1994;  // empty: keep the designed "*"
  static constexpr std::size_t kUserStatCategory = 2058;
  static constexpr std::size_t kUserChartView = 2059;
  static constexpr std::size_t kQuickDescription = 2060;
  static constexpr std::size_t kQuickPassword = 2124;
  static constexpr std::size_t kQuickUseProxy = 2188;
  static constexpr std::size_t kQuickProxyPort = 2190;
  static constexpr std::size_t kQuickProxyHost = 2192;
  static constexpr std::size_t kNoTrayIcon = 2320;
  static constexpr std::size_t kAutoRefresh = 2321;
  static constexpr std::size_t kLanguageFile = 2322;
  static constexpr std::size_t kServiceStatistics = 2580;
  static constexpr std::size_t kStatusCList = 2584;
  static constexpr std::size_t kSenderCEdit = 2588;
  static constexpr std::size_t kOwnerEdit = 2716;
  static constexpr std::size_t kMaxChallenge = 2844;  // 0: keep the designed "1000"
  static constexpr std::size_t kAccountType = 2848;

  // Main window and frames.
  std::int32_t MainLeft() const { return GetInt32(kMainLeft); }
  void SetMainLeft(std::int32_t v) { SetInt32(kMainLeft, v); }
  std::int32_t MainTop() const { return GetInt32(kMainTop); }
  void SetMainTop(std::int32_t v) { SetInt32(kMainTop, v); }
  std::int32_t MainHeight() const { return GetInt32(kMainHeight); }
  void SetMainHeight(std::int32_t v) { SetInt32(kMainHeight, v); }
  std::int32_t MainWidth() const { return GetInt32(kMainWidth); }
  void SetMainWidth(std::int32_t v) { SetInt32(kMainWidth, v); }
  std::uint8_t NotMaximized() const { return GetByte(kNotMaximized); }
  void SetNotMaximized(std::uint8_t v) { SetByte(kNotMaximized, v); }
  std::int32_t LeftPanelWidth() const { return GetInt32(kLeftPanelWidth); }
  void SetLeftPanelWidth(std::int32_t v) { SetInt32(kLeftPanelWidth, v); }
  std::string SelectedNode() const { return GetString(kSelectedNode, 127); }
  void SetSelectedNode(std::string_view v) { SetString(kSelectedNode, 127, v); }
  std::int32_t UserPanelWidth() const { return GetInt32(kUserPanelWidth); }
  void SetUserPanelWidth(std::int32_t v) { SetInt32(kUserPanelWidth, v); }
  std::uint8_t DoNotCheckInternet() const { return GetByte(kDoNotCheckInternet); }
  void SetDoNotCheckInternet(bool v) { SetFlag(kDoNotCheckInternet, v); }
  std::uint8_t NoTrayIcon() const { return GetByte(kNoTrayIcon); }
  void SetNoTrayIcon(bool v) { SetFlag(kNoTrayIcon, v); }
  std::uint8_t AutoRefresh() const { return GetByte(kAutoRefresh); }
  void SetAutoRefresh(bool v) { SetFlag(kAutoRefresh, v); }
  double LastVersionCheck() const { return GetDate(kLastVersionCheck); }
  void SetLastVersionCheck(double days) { SetDate(kLastVersionCheck, days); }
  std::string LanguageFile() const { return GetString(kLanguageFile, 255); }
  void SetLanguageFile(std::string_view v) { SetString(kLanguageFile, 255, v); }

  // Quick connect and console login.
  std::string QuickAdmin() const { return GetString(kQuickAdmin, 127); }
  void SetQuickAdmin(std::string_view v) { SetString(kQuickAdmin, 127, v); }
  std::string QuickHost() const { return GetString(kQuickHost, 127); }
  void SetQuickHost(std::string_view v) { SetString(kQuickHost, 127, v); }
  std::string QuickPort() const { return GetString(kQuickPort, 127); }
  void SetQuickPort(std::string_view v) { SetString(kQuickPort, 127, v); }
  bool QuickUseTLS() const { return GetFlag(kQuickUseTLS); }
  void SetQuickUseTLS(bool v) { SetFlag(kQuickUseTLS, v); }
  std::string QuickDescription() const { return GetString(kQuickDescription, 63); }
  void SetQuickDescription(std::string_view v) { SetString(kQuickDescription, 63, v); }
  std::string QuickPassword() const { return GetString(kQuickPassword, 63); }
  void SetQuickPassword(std::string_view v) { SetString(kQuickPassword, 63, v, true); }
  bool QuickUseProxy() const { return GetFlag(kQuickUseProxy); }
  void SetQuickUseProxy(bool v) { SetFlag(kQuickUseProxy, v); }
  std::uint16_t QuickProxyPort() const { return GetUInt16(kQuickProxyPort); }
  void SetQuickProxyPort(std::uint16_t v) { SetUInt16(kQuickProxyPort, v); }
  std::string QuickProxyHost() const { return GetString(kQuickProxyHost, 127); }
  void SetQuickProxyHost(std::string_view v) { SetString(kQuickProxyHost, 127, v); }
  std::string LoginAdmin() const { return GetString(kLoginAdmin, 31); }
  void SetLoginAdmin(std::string_view v) { SetString(kLoginAdmin, 31, v); }
  // Connect dialog host history, entries 0 to 7, string[32] each.
  std::string HostHistory(int index) const { return GetString(HostHistoryOffset(index), kHostHistoryCapacity); }
  void SetHostHistory(int index, std::string_view v) { SetString(HostHistoryOffset(index), kHostHistoryCapacity, v); }

  // Dialogs.
  bool DeleteDir() const { return GetFlag(kDeleteDir); }
  void SetDeleteDir(bool v) { SetFlag(kDeleteDir, v); }
  bool EditorMaximized() const { return GetFlag(kEditorMaximized); }
  void SetEditorMaximized(bool v) { SetFlag(kEditorMaximized, v); }
  std::int32_t ExampleHeight() const { return GetInt32(kExampleHeight); }
  void SetExampleHeight(std::int32_t v) { SetInt32(kExampleHeight, v); }
  std::string FindUser() const { return GetString(kFindUser, 127); }
  void SetFindUser(std::string_view v) { SetString(kFindUser, 127, v); }
  std::string FindDomain() const { return GetString(kFindDomain, 127); }
  void SetFindDomain(std::string_view v) { SetString(kFindDomain, 127, v); }
  std::int32_t AccountType() const { return GetInt32(kAccountType); }
  void SetAccountType(std::int32_t v) { SetInt32(kAccountType, v); }

  // Server monitor.
  std::int32_t ChartService() const { return GetInt32(kChartService); }
  void SetChartService(std::int32_t v) { SetInt32(kChartService, v); }
  int ChartCategory() const { return ByteIndex(kChartCategory); }
  void SetChartCategory(int v) { SetByteIndex(kChartCategory, v); }
  int ChartView() const { return ByteIndex(kChartView); }
  void SetChartView(int v) { SetByteIndex(kChartView, v); }
  int ServerQueueType() const { return ByteIndex(kServerQueueType); }
  void SetServerQueueType(int v) { SetByteIndex(kServerQueueType, v); }
  int SessionMode() const { return ByteIndex(kSessionMode); }
  void SetSessionMode(int v) { SetByteIndex(kSessionMode, v); }
  int ActiveSessions() const { return ByteIndex(kActiveSessions); }
  void SetActiveSessions(int v) { SetByteIndex(kActiveSessions, v); }
  int SessionFilterServer() const { return ByteIndex(kSessionFilterServer); }
  void SetSessionFilterServer(int v) { SetByteIndex(kSessionFilterServer, v); }
  int SessionFilterStatus() const { return ByteIndex(kSessionFilterStatus); }
  void SetSessionFilterStatus(int v) { SetByteIndex(kSessionFilterStatus, v); }
  std::string SessionFilterIP() const { return GetString(kSessionFilterIP, 127); }
  void SetSessionFilterIP(std::string_view v) { SetString(kSessionFilterIP, 127, v); }
  std::string SessionFilterValue() const { return GetString(kSessionFilterValue, 127); }
  void SetSessionFilterValue(std::string_view v) { SetString(kSessionFilterValue, 127, v); }
  std::string DomainHistory() const { return GetString(kDomainHistory, 127); }
  void SetDomainHistory(std::string_view v) { SetString(kDomainHistory, 127, v); }
  std::string UserHistory() const { return GetString(kUserHistory, 127); }
  void SetUserHistory(std::string_view v) { SetString(kUserHistory, 127, v); }
  std::string FromLogs() const { return GetString(kFromLogs, 31); }
  void SetFromLogs(std::string_view v) { SetString(kFromLogs, 31, v); }
  std::string ToLogs() const { return GetString(kToLogs, 31); }
  void SetToLogs(std::string_view v) { SetString(kToLogs, 31, v); }
  std::int32_t ServiceLogs() const { return GetInt32(kServiceLogs); }
  void SetServiceLogs(std::int32_t v) { SetInt32(kServiceLogs, v); }
  std::string UsersQueueEmail() const { return GetString(kUsersQueueEmail, 127); }
  void SetUsersQueueEmail(std::string_view v) { SetString(kUsersQueueEmail, 127, v); }
  int MailboxQueueType() const { return ByteIndex(kMailboxQueueType); }
  void SetMailboxQueueType(int v) { SetByteIndex(kMailboxQueueType, v); }
  bool MailboxQueueChosen() const { return GetFlag(kMailboxQueueChosen); }
  void SetMailboxQueueChosen(bool v) { SetFlag(kMailboxQueueChosen, v); }
  std::string QueueFilter() const { return GetString(kQueueFilter, 63); }
  void SetQueueFilter(std::string_view v) { SetString(kQueueFilter, 63, v); }
  int UserStatCategory() const { return ByteIndex(kUserStatCategory); }
  void SetUserStatCategory(int v) { SetByteIndex(kUserStatCategory, v); }
  int UserChartView() const { return ByteIndex(kUserChartView); }
  void SetUserChartView(int v) { SetByteIndex(kUserChartView, v); }
  std::int32_t ServiceStatistics() const { return GetInt32(kServiceStatistics); }
  void SetServiceStatistics(std::int32_t v) { SetInt32(kServiceStatistics, v); }
  std::int32_t StatusCList() const { return GetInt32(kStatusCList); }
  void SetStatusCList(std::int32_t v) { SetInt32(kStatusCList, v); }
  std::string SenderCEdit() const { return GetString(kSenderCEdit, 127); }
  void SetSenderCEdit(std::string_view v) { SetString(kSenderCEdit, 127, v); }
  std::string OwnerEdit() const { return GetString(kOwnerEdit, 127); }
  void SetOwnerEdit(std::string_view v) { SetString(kOwnerEdit, 127, v); }
  std::int32_t MaxChallenge() const { return GetInt32(kMaxChallenge); }
  void SetMaxChallenge(std::int32_t v) { SetInt32(kMaxChallenge, v); }

 private:
  // An entry outside 0..7 is the caller's broken contract and stops the
  // program through the record's own bounds check.
  static std::size_t HostHistoryOffset(int index) {
    RecordImageCheck(index >= 0 && index < kHostHistoryCount);
    return kHostHistory + static_cast<std::size_t>(index) * (kHostHistoryCapacity + 1);
  }
  int ByteIndex(std::size_t offset) const { return static_cast<std::int8_t>(GetByte(offset)); }
  void SetByteIndex(std::size_t offset, int v) { SetByte(offset, static_cast<std::uint8_t>(v)); }
};
