/*
 * Binds the server settings record to the settings window's controls through one table, kRows.
 * Each row names a setting, the conversion between the stored value and the controls, and up to
 * four control names. SettingsToControls shows the rows whose first control exists (the connection
 * row always) and records a text snapshot of each shown row's controls. ControlsToSettings
 * compares that snapshot with the current controls and stores only the rows that changed. It works
 * on a copy, which is written back only when every store succeeds. The services logging check
 * lists are handled apart, through a log-flag field per service and its debug and summary bits.
 */
#include "console/SettingsControlMap.h"

#include "ui/UI.h"

namespace {

using C = TBindConversion;
using S = TSettingId;
using V = std::span<const std::uint8_t>;
using Names = std::array<std::string_view, 4>;

// One megabyte in bytes: a stored MaxMailSize of 10485760 is shown as 10.
constexpr std::int64_t kMB = 1048576;
// Divisor for the log cache and rotation sizes: a stored 2048 is shown as 2.
constexpr std::int64_t kSettingsMapKB = 1024;

// A binding between one setting and up to two controls; the other row members are not set here.
constexpr TSettingsControlRow Row(S field, C conversion, std::string_view a, std::string_view b = {}) {
  return TSettingsControlRow{field, conversion, Names{a, b}};
}
// Also names a second setting tied to the row, as HostNameEdited is to HostName, and up to three
// controls.
constexpr TSettingsControlRow Pair(S field, S second, C conversion, std::string_view a, std::string_view b = {},
                                   std::string_view c = {}) {
  return TSettingsControlRow{field, conversion, Names{a, b, c}, second};
}
// A number edit showing the stored value divided by `divisor`; a blank
// edit is refused.
constexpr TSettingsControlRow Scaled(S field, std::int64_t divisor, std::string_view edit) {
  return TSettingsControlRow{field, C::Scaled, Names{edit}, S::Count, 0, {}, -1, divisor};
}
// A number edit whose 0 stands for `value`.
constexpr TSettingsControlRow ZeroDefault(S field, std::int64_t value, std::string_view edit) {
  // Same layout as Scaled, with the default value in the divisor's place;
  // ZeroDefault(S::MaxHopCount, 20, ...) makes a 0 there stand for 20.
  return TSettingsControlRow{field, C::ZeroDefault, Names{edit}, S::Count, 0, {}, -1, value};
}
constexpr TSettingsControlRow Values(S field, C conversion, V values, std::string_view a, std::string_view b = {},
                                     std::string_view c = {}) {
  // values maps control positions to stored numbers; the row holds a span, so the array must
  // outlive the table, as the constexpr arrays below do.
  return TSettingsControlRow{field, conversion, Names{a, b, c}, S::Count, 0, values, -1};
}

// The storage radios stand for 0, 1 and 2; the RTP NAT combo's rows for
// the stored 1, 0 and 2.
constexpr std::uint8_t kRadioIndexValues[] = {0, 1, 2};
constexpr std::uint8_t kRTPNATValues[] = {1, 0, 2};

// In page order: SMTP server, security, filtering, system, accounts, instant
// messaging, GroupWare, FTP, SIP, then the Options menu.
constexpr TSettingsControlRow kRows[] = {
    Pair(S::HostName, S::HostNameEdited, C::HostName, "HostNameEdit"),
    Row(S::DirectDelivery, C::RadioPairBySecond, "UseDNSCheck", "RelayCheck"),
    Row(S::RelayServer, C::Text, "SMTPServerEdit"),
    Row(S::MXReconnect, C::Check, "MXReconnect"),
    Row(S::MaxMailSizeActive, C::Check, "MaxMailSize"),
    Scaled(S::MaxMailSize, kMB, "MaxMailSizeEdit"),
    Scaled(S::MaxSMTPRecipients, 1, "MaxRecEdit"),
    ZeroDefault(S::MaxHopCount, 20, "MaxHopEdit"),
    Scaled(S::MaxMTARecipients, 1, "MaxMTARecipients"),
    Row(S::DeliverOnce, C::Check, "DeliverOnce"),
    Row(S::SendReceipt, C::Check, "SendReceipt"),
    Row(S::HideIP, C::Check, "HideIP"),
    Row(S::OutgoingTLS, C::Check, "UseTLSSSL"),
    Row(S::ReceivedRDNS, C::Check, "ReceivedRDNS"),
    Row(S::ReportAlias, C::Text, "ReportAliasEdit"),
    Row(S::ReportName, C::Text, "ReportNameEdit"),
    Row(S::BadMailAddress, C::Text, "BadMailAddrEdit"),
    ZeroDefault(S::UndeliverableDays, 4, "UndeliverableAfter"),
    ZeroDefault(S::UndeliverableWarningHours, 6, "UndeliverableWarningEdit"),
    Row(S::UndeliverableInfoAdmin, C::Check, "UndelInfoAdmin"),
    Row(S::UndeliverableWithoutMessage, C::InverseCheck, "TruncatedMessage"),
    Row(S::HeaderActive, C::Check, "HeaderActive"),
    Row(S::ClosedRelay, C::RadioPair, "ClosedRelay", "OpenRelay"),
    Row(S::RejectLocalUnauthorized, C::Check, "RejectLocalUnauthorized"),
    Row(S::POPBeforeSMTP, C::Check, "POP3SMTPRelay"),
    Scaled(S::POPBeforeSMTPMinutes, 1, "POP3SMTPEdit"),
    Row(S::RBLActive, C::Check, "RBL"),
    Row(S::CloseRBLConn, C::Check, "CloseRBLConn"),
    Row(S::RejectNoReverseDNS, C::Check, "RejectrDNS"),
    Row(S::RejectNoMX, C::Check, "RejectMX"),
    Row(S::DomainIPShielding, C::Check, "DomainIPShielding"),
    Row(S::GreetingRequired, C::Check, "GreetingRequired"),
    Row(S::FromLocalDomain, C::Check, "FromLocalDomain"),
    Scaled(S::SMTPWait, 1, "SMTPWait"),
    Row(S::SRS, C::Check, "SRS"),
    Row(S::SRSKey, C::Text, "SRSKey"),
    Row(S::DenyESMTP, C::Check, "DenyESMTP"),
    Row(S::DenyVRFY, C::Check, "DenyVRFY"),
    Row(S::DenyEXPN, C::Check, "DenyEXPN"),
    Row(S::DenyTelnet, C::Check, "DenyTelnet"),
    Row(S::SMTPAuthAllowed, C::InverseCheck, "DisableSMTPAuth"),
    Row(S::TarpitActive, C::Check, "TarpittingActive"),
    Row(S::CrossTarpit, C::Check, "CrossTarpit"),
    Scaled(S::TarpitCount, 1, "TarCountEdit"),
    Scaled(S::TarpitPeriod, 1, "TarPeriodEdit"),
    Row(S::CloseSessionTarpit, C::Check, "CloseSessionTarpit"),
    Row(S::TarpitNoRefuse, C::InverseCheck, "TarpitBlockIP"),
    Row(S::BlockIP, C::Check, "BlockIP"),
    Scaled(S::BlockIPConnections, 1, "BlockIPEdit"),
    Row(S::RelayTarpit, C::Check, "RelayTarpit"),
    Row(S::TarpitSpam, C::Check, "TarpitSpam"),
    Row(S::TarpitScore, C::Score, "TarpitScore"),
    Row(S::TarpitDNSBL, C::Check, "TarpitDNSBL"),
    Row(S::TarpitRSET, C::Check, "TarpitRSET"),
    Scaled(S::TarpitRSETCount, 1, "TarpitRSETCount"),
    Row(S::TarpitMaxSize, C::Check, "TarpitMaxSize"),
    Scaled(S::TarpitMaxSizeValue, 1, "TarpitMaxSizeValue"),
    Scaled(S::TarpitMaxSizePeriod, 1, "TarpitMaxSizePeriod"),
    Row(S::ContentFilterActive, C::Check, "ContentFilterActive"),
    Row(S::GlobalAntiSpam, C::Check, "GlobalAntiSpamBox"),
    Row(S::ETRNActive, C::Check, "UseETRN"),
    Pair(S::DialOnDemand, S::RASConnect, C::InternetConnection, "NetworkConnect", "DialOnDemand", "RASConnect"),
    Row(S::DNSServers, C::Text, "DNSEdit"),
    Scaled(S::DNSTimeout, 1, "DNSTimeout"),
    Row(S::DNSCache, C::Check, "DNSCache"),
    Scaled(S::DNSCacheLimit, 1, "DNSCacheLimit"),
    Row(S::LDAPActive, C::Check, "LDAPCheckBox"),
    Row(S::LDAPSharedAddressBook, C::Check, "LDAPSharedAddresbook"),
    Scaled(S::LogDeleteDays, 1, "DeleteEdit"),
    Scaled(S::LogCacheSize, kSettingsMapKB, "LogCacheEdit"),
    Scaled(S::LogRotationSize, kSettingsMapKB, "LogRotationEdit"),
    Row(S::NoLogFiles, C::InverseCheck, "SaveLogFiles"),
    Row(S::LogToDatabase, C::Check, "LogODBC"),
    Row(S::OutputDebug, C::Check, "OutputDebug"),
    Row(S::SyslogActive, C::Check, "SyslogServer"),
    Row(S::SyslogServer, C::Text, "SysLogEdit"),
    Values(S::StorageMode, C::Radios, kRadioIndexValues, "Professional", "Standard", "ODBC"),
    Row(S::TempPath, C::Text, "TempPathEdit"),
    Row(S::MailPath, C::Text, "MailPathEdit"),
    Row(S::LogsPath, C::Text, "LogPathEdit"),
    Row(S::MailboxPathSorting, C::Check, "MailboxPathSorting"),
    Scaled(S::MailboxPathPrefix, 1, "MailboxPathPrefix"),
    Row(S::WatchdogSMTP, C::Check, "WatchdogSMTP"),
    Row(S::WatchdogPOP3, C::Check, "WatchdogPOP3"),
    Row(S::WatchdogIM, C::Check, "WatchDogIM"),
    Row(S::WatchdogGroupWare, C::Check, "WatchDogCalendar"),
    Row(S::WatchdogInterval, C::Interval, "IntervalEdit", "WatchDogInterval"),
    Row(S::MonitorActive, C::Check, "ActiveMonitor"),
    Row(S::ReportAddress, C::Text, "ReportAddressEdit"),
    Row(S::MonitorCPUPercent, C::Percent, "CPUPercUsage"),
    Scaled(S::MonitorCPUPeriod, 1, "CPUPeriod"),
    Scaled(S::MonitorMinDiskMB, 1, "MinimalDiskEdit"),
    Scaled(S::MonitorMemoryKB, 1, "MemoryEdit"),
    Row(S::ClockSync, C::Check, "ClockSync"),
    Row(S::TunnelActive, C::Check, "TunnelBox"),
    Scaled(S::SessionTimeout, 1, "SessTimeOut"),
    Scaled(S::ListenBacklog, 1, "BackLog"),
    ZeroDefault(S::MaxBadCommands, 8, "MaxBadEdit"),
    Row(S::SSLTLSDisabled, C::InverseCheck, "EnableSSLTLS"),
    Row(S::EnableIPv6, C::Check, "EnableIPv6"),
    Row(S::DaytimeServer, C::Check, "TimeServerProt"),
    Row(S::ChangePassProtocol, C::Check, "ChangePassProt"),
    Row(S::SNMPServer, C::Check, "SNMPServer"),
    Scaled(S::SNMPPort, 1, "SNMPPort"),
    Scaled(S::DaytimePort, 1, "DayTimePort"),
    Row(S::MultiCPUDisabled, C::InverseCheck, "MultiCPU"),
    Row(S::UseAccountDefaults, C::Check, "UseAccountDefaults"),
    Row(S::UserStatistics, C::Check, "UserStatBox"),
    Row(S::MaintenanceLog, C::Check, "MaintenanceLog"),
    Row(S::DomainDisplayMode, C::ComboIndex, "ShowDomainDescription"),
    Scaled(S::MaxAccountsShown, 1, "ShowUsersEdit"),
    Scaled(S::AccountListStart, 1, "PositionUsersEdit"),
    Row(S::OverrideGlobalLimits, C::Check, "OverrideGlobalLimits"),
    Row(S::DomainDiskQuota, C::Check, "DomainDiskQuota"),
    Row(S::DomainUserLimits, C::Check, "DomainUserLimits"),
    Row(S::UseDomainExpiration, C::Check, "UseDomainExpiration"),
    Row(S::DomainLiterals, C::Check, "DomainLiterals"),
    Row(S::DomainKeys, C::Check, "DomainKeys"),
    Scaled(S::MailboxSizeWarning, 1, "MailboxSizeWarning"),
    Scaled(S::DomainSizeWarning, 1, "DomainSizeWarning"),
    Row(S::WelcomeMessages, C::Check, "UseWelcomeBox"),
    Row(S::DomainHostname, C::Check, "DomainHostname"),
    Row(S::DomainIP, C::Check, "DomainIP"),
    Row(S::LoginPolicy, C::Check, "LoginPolicy"),
    Scaled(S::LoginPolicyAttempts, 1, "LoginPolicyAttempts"),
    Scaled(S::LoginPolicyMinutes, 1, "LoginPolicyMinutes"),
    Row(S::EmailLogin, C::RadioPair, "EmailLogin", "SimpleLogin"),
    Row(S::ConvertAuth, C::Check, "ConvertAuth"),
    Row(S::IPLoginRestrict, C::Check, "IPLoginRestrict"),
    Row(S::PasswordPolicy, C::Check, "PasswordPolicy"),
    Row(S::PassUserAlias, C::Check, "PassUserAlias"),
    Row(S::PasswordEncryption, C::Check, "PasswordEncryption"),
    Scaled(S::PassLength, 1, "PassLength"),
    Scaled(S::PassSpecialCount, 1, "PassSpecialCount"),
    Scaled(S::PassNonAlphaCount, 1, "PassNonAlphaCount"),
    Row(S::BanPassRetrieval, C::Check, "BanPassRetrieval"),
    Row(S::AdminPassRetrieval, C::InverseCheck, "PassAdminBan"),
    Row(S::PassExpire, C::Check, "PassExpire"),
    Scaled(S::PassExpireDays, 1, "PassExpireDays"),
    Row(S::IMDisabled, C::InverseCheck, "IMActive"),
    Row(S::IMNoPrimaryDomain, C::InverseCheck, "IMPrimaryDomain"),
    Row(S::IMServerTransfer, C::Check, "IMServerTransfer"),
    Row(S::IMUntrusted, C::Check, "IMUntrusted"),
    Row(S::IMAccountRegister, C::Check, "IMAccountRegister"),
    Row(S::IMServerTimeVersion, C::Check, "IMEnabledServerTimeVersion"),
    Row(S::IMArchiving, C::Check, "MessageArchiving"),
    Scaled(S::IMArchiveDeleteDays, 1, "ArchiveDeleteEdit"),
    Row(S::GroupWareDisabled, C::InverseCheck, "CalendaringActive"),
    Row(S::FTPActive, C::Check, "FTPActive"),
    Row(S::SIPActive, C::Check, "SIPActive"),
    Row(S::SIPDisableAnonymous, C::Check, "SIPDisableAnonymous"),
    Row(S::SIPProxyOnly, C::RadioPairBySecond, "SIPProxy", "SIPRegistrar"),
    Row(S::SIPNoRecordRoute, C::InverseCheck, "SIPRecordRoute"),
    Row(S::SIPLocalNetworks, C::Text, "SIPLocalNetEdit"),
    Row(S::SIPExternalHost, C::Text, "SIPExtHost"),
    Row(S::SIPLocalHost, C::Text, "SIPLocalNet"),
    Row(S::SIPCallsLogged, C::Check, "SIPCalls"),
    Row(S::SIPCallLog, C::Text, "SIPCallsEdit"),
    Scaled(S::SIPMaxCalls, 1, "SIPMaxCallsEdit"),
    Row(S::SIPSDPProxyDisabled, C::InverseCheck, "SIPSDPProxy"),
    Values(S::RTPNATMode, C::Mapped, kRTPNATValues, "RTPNAT"),
    Scaled(S::RTPFirstPort, 1, "RTPStart"),
    Pair(S::RTPPortCount, S::RTPFirstPort, C::PortEnd, "RTPEnd", "RTPStart"),
    Row(S::SIPUseParentProxy, C::Check, "SIPUseOtherProxy"),
    Row(S::SIPParentProxy, C::Text, "SIPOtherProxy"),
    Row(S::RequireConsoleLogin, C::Check, "RequireAuthenticationToAccessTheSettings"),
    Row(S::SafeConfirm, C::Check, "SafeConfirm"),
};

// The log-flag field of each service, in the order of TServicesLoggingRows.
constexpr S kLogFlagFields[] = {S::SMTPLogFlags, S::POP3LogFlags,      S::IMAPLogFlags, S::ControlLogFlags,
                                S::FTPLogFlags,  S::GroupWareLogFlags, S::IMLogFlags,   S::LDAPLogFlags,
                                S::AntiSpamLogFlags, S::AVLogFlags};
// Keeps kLogFlagFields the same length as TServicesLoggingRows, so indexing it by position in
// ReadServicesLogging and ShowServicesLogging stays in range.
static_assert(std::size(kLogFlagFields) == std::tuple_size_v<TServicesLoggingRows>);

// Ends each control's state inside a row snapshot, so the boundary between two controls is kept;
// e.g. the texts "a","b" and "ab","" give different snapshots.
constexpr char kStateSeparator = '\x1f';

// Checked state of the three checkable control kinds; any other control, or null, reads as
// unchecked.
bool SettingsMapChecked(ui::TComponent* c) {
  if (auto* b = dynamic_cast<ui::TCheckBox*>(c)) return b->Checked();
  if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) return r->Checked();
  if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) return m->Checked();
  return false;
}

// One control's state as a text, to tell later whether the administrator changed it.
std::string StateOf(ui::TComponent* c) {
  // A control absent from the window gets its own marker, so a control that appears or disappears
  // counts as a change.
  if (!c) return "-";
  // The combo test comes before the edit test, so a combo is compared by ItemIndex even if it also
  // derives from TCustomEdit. Edit texts are prefixed with "T", so an edit holding "1" differs
  // from a checked box.
  if (auto* combo = dynamic_cast<ui::TComboBox*>(c)) return std::to_string(combo->ItemIndex());
  if (auto* edit = dynamic_cast<ui::TCustomEdit*>(c)) return "T" + edit->Text();
  return SettingsMapChecked(c) ? "1" : "0";
}

// Concatenates the states of all named controls of a row, each followed by the separator, and
// skips empty name slots; e.g. a RadioPair with the first radio checked gives "1", separator, "0",
// separator.
std::string RowState(ui::TComponent* root, const TSettingsControlRow& row) {
  std::string state;
  for (auto name : row.Controls()) {
    if (name.empty()) continue;
    state += StateOf(root->FindComponent(name));
    state += kStateSeparator;
  }
  return state;
}

}  // namespace

// Read-only view of the table in kRows order.
const std::span<const TSettingsControlRow> kSettingsControlMap{kRows};

// Searches every control name of every row, and the first row naming the control wins. An empty
// name is refused first because unused name slots are empty and would otherwise match.
const TSettingsControlRow* FindSettingsControlRow(std::string_view control) {
  if (control.empty()) return nullptr;
  for (const auto& row : kRows)
    for (auto name : row.Controls())
      if (name == control) return &row;
  return nullptr;
}

TShownSettings SettingsToControls(const TServerSettings& settings, ui::TComponent* root,
                                  const TServicesLoggingRows& rows) {
  TShownSettings shown;
  if (!root) return shown;
  TSettingsHeldValues held;
  for (const auto& row : kRows) {
    // The connection radios are shown whichever of them the window has.
    if (!root->FindComponent(row.Controls()[0]) && row.conversion != C::InternetConnection) continue;
    ShowBinding(row, settings, root, held);
    // The snapshot is keyed by the row's first control name and taken after ShowBinding, so it
    // records what was shown.
    shown.emplace(std::string(row.Controls()[0]), RowState(root, row));
  }
  // -1 shows the logging rows of every service.
  ShowServicesLogging(root, settings, -1, rows);
  return shown;
}

TBindResult ControlsToSettings(ui::TComponent* root, TServerSettings& settings, const TShownSettings& shown,
                               const TServicesLoggingRows& rows) {
  TBindResult result;
  // A null root changes nothing and gives a default result.
  if (!root) return result;
  // Work on a copy so that a refused value leaves the record as it was.
  TServerSettings work = settings;
  // Unlike SettingsToControls, every store gets an empty held-values object, and the change test
  // passed to StoreBinding accepts every control, because the snapshot comparison below has
  // already picked the rows.
  const TSettingsHeldValues held;
  const TBindChangedTest always = [](ui::TComponent*, bool) { return true; };
  for (const auto& row : kRows) {
    auto it = shown.find(row.Controls()[0]);
    // A row whose controls read exactly as they did when shown is left untouched, so its setting
    // keeps its stored value exactly.
    if (it != shown.end() && it->second == RowState(root, row)) continue;
    // The first refused row ends the call: work is dropped, settings stays as it was, and result
    // is returned as StoreBinding left it.
    if (!StoreBinding(row, root, held, always, work, result)) return result;
  }
  // Logging flags are read back every time, with no snapshot check, and only after every row has
  // been stored.
  ReadServicesLogging(root, work, rows);
  // Assigned only after every row succeeded, so the caller sees either all the changes or none.
  settings = work;
  return result;
}

void ReadServicesLogging(ui::TComponent* root, TServerSettings& settings, const TServicesLoggingRows& rows) {
  if (!root) return;
  // Either list may be missing, and its bits are then left as stored.
  auto* debug = root->Find<ui::TCheckListBox>("ServicesLoggingDebug");
  auto* summary = root->Find<ui::TCheckListBox>("ServicesLoggingSummary");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // rows[i] is service i's index in the check lists, or negative when the service has no entry
    // there. The flags are read, changed one bit at a time and written back, so the other bits
    // survive.
    const TSettingSlot slot = SettingField(kLogFlagFields[i]).Slot();
    std::int64_t flags = settings.ReadNumber(slot);
    auto bit = [&](ui::TCheckListBox* list, std::int64_t mask) {
      // A negative index or one past the list's end leaves that bit as it was.
      if (!list || rows[i] < 0 || rows[i] >= static_cast<int>(list->Items().size())) return;
      // Sets or clears only the mask's bits; e.g. for a mask of 1, flags 5 with the item unchecked
      // become 4.
      flags = list->Checked(rows[i]) ? (flags | mask) : (flags & ~mask);
    };
    bit(debug, kLogDebug);
    bit(summary, kLogSummary);
    // Written even when neither list was found, in which case the value is unchanged.
    settings.WriteNumber(slot, flags);
  }
}

void ShowServicesLogging(ui::TComponent* root, const TServerSettings& settings, int row,
                         const TServicesLoggingRows& rows) {
  if (!root) return;
  auto* debug = root->Find<ui::TCheckListBox>("ServicesLoggingDebug");
  auto* summary = root->Find<ui::TCheckListBox>("ServicesLoggingSummary");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A row of -1 shows all services; any other value refreshes only the service whose list index
    // equals it.
    if (rows[i] < 0 || (row != -1 && rows[i] != row)) continue;
    const std::int64_t flags = settings.ReadNumber(SettingField(kLogFlagFields[i]).Slot());
    auto show = [&](ui::TCheckListBox* list, std::int64_t mask) {
      // Only the upper bound is checked here, since negative indexes were already skipped above.
      if (list && rows[i] < static_cast<int>(list->Items().size())) list->SetChecked(rows[i], (flags & mask) != 0);
    };
    show(debug, kLogDebug);
    show(summary, kLogSummary);
  }
}

// Collects the three mode and list pairs (IM, GroupWare, SIP) into one value.
TWindowAccessModes AccessModesFromSettings(const TServerSettings& s) {
  return TWindowAccessModes{s.IMAccessMode(),        s.IMAccessList(),  s.GroupWareAccessMode(),
                            s.GroupWareAccessList(), s.SIPAccessMode(), s.SIPAccessList()};
}

// Inverse of AccessModesFromSettings: writes each mode and list back through the record's setters.
void AccessModesToSettings(const TWindowAccessModes& m, TServerSettings& s) {
  s.SetIMAccessMode(m.imMode);
  s.SetIMAccessList(m.imList);
  s.SetGroupWareAccessMode(m.groupWareMode);
  s.SetGroupWareAccessList(m.groupWareList);
  s.SetSIPAccessMode(m.sipMode);
  s.SetSIPAccessList(m.sipList);
}
