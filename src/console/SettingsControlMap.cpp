#include "console/SettingsControlMap.h"

#include "foundation/Numbers.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>

#include "ui/FieldFocus.h"
#include "ui/UI.h"

namespace {

using K = TSettingsControlKind;
using C = TSettingsConversion;

constexpr TSettingsControlRow Row(std::string_view field, K kind, C conversion = C::None) {
  return TSettingsControlRow{field, kind, conversion, 0, {}};
}
constexpr TSettingsControlRow ZeroDefault(std::string_view field, std::int64_t value) {
  return TSettingsControlRow{field, K::NumberEdit, C::ZeroDefault, value, {}};
}

// In page order: SMTP server, security, filtering, system, accounts, instant
// messaging, GroupWare, FTP, SIP, then the Options menu.
constexpr TSettingsControlRow kRows[] = {
    Row("HostName", K::TextEdit, C::HostName),
    Row("DirectDelivery", K::Radio, C::RadioPairBySecond),
    Row("RelayServer", K::TextEdit),
    Row("MXReconnect", K::CheckBox),
    Row("MaxMailSizeActive", K::CheckBox),
    Row("MaxMailSize", K::NumberEdit, C::MB),
    Row("MaxSMTPRecipients", K::NumberEdit),
    ZeroDefault("MaxHopCount", 20),
    Row("MaxMTARecipients", K::NumberEdit),
    Row("DeliverOnce", K::CheckBox),
    Row("SendReceipt", K::CheckBox),
    Row("HideIP", K::CheckBox),
    Row("OutgoingTLS", K::CheckBox),
    Row("ReceivedRDNS", K::CheckBox),
    Row("ReportAlias", K::TextEdit),
    Row("ReportName", K::TextEdit),
    Row("BadMailAddress", K::TextEdit),
    ZeroDefault("UndeliverableDays", 4),
    ZeroDefault("UndeliverableWarningHours", 6),
    Row("UndeliverableInfoAdmin", K::CheckBox),
    Row("UndeliverableWithoutMessage", K::CheckBox, C::Inverted),
    Row("HeaderActive", K::CheckBox),
    Row("ClosedRelay", K::Radio, C::RadioPair),
    Row("RejectLocalUnauthorized", K::CheckBox),
    Row("POPBeforeSMTP", K::CheckBox),
    Row("POPBeforeSMTPMinutes", K::NumberEdit),
    Row("RBLActive", K::CheckBox),
    Row("CloseRBLConn", K::CheckBox),
    Row("RejectNoReverseDNS", K::CheckBox),
    Row("RejectNoMX", K::CheckBox),
    Row("DomainIPShielding", K::CheckBox),
    Row("GreetingRequired", K::CheckBox),
    Row("FromLocalDomain", K::CheckBox),
    Row("SMTPWait", K::NumberEdit),
    Row("SRS", K::CheckBox),
    Row("SRSKey", K::TextEdit),
    Row("DenyESMTP", K::CheckBox),
    Row("DenyVRFY", K::CheckBox),
    Row("DenyEXPN", K::CheckBox),
    Row("DenyTelnet", K::CheckBox),
    Row("SMTPAuthAllowed", K::CheckBox, C::Inverted),
    Row("TarpitActive", K::CheckBox),
    Row("CrossTarpit", K::CheckBox),
    Row("TarpitCount", K::NumberEdit),
    Row("TarpitPeriod", K::NumberEdit),
    Row("CloseSessionTarpit", K::CheckBox),
    Row("TarpitNoRefuse", K::CheckBox, C::Inverted),
    Row("BlockIP", K::CheckBox),
    Row("BlockIPConnections", K::NumberEdit),
    Row("RelayTarpit", K::CheckBox),
    Row("TarpitSpam", K::CheckBox),
    Row("TarpitScore", K::NumberEdit, C::Score),
    Row("TarpitDNSBL", K::CheckBox),
    Row("TarpitRSET", K::CheckBox),
    Row("TarpitRSETCount", K::NumberEdit),
    Row("TarpitMaxSize", K::CheckBox),
    Row("TarpitMaxSizeValue", K::NumberEdit),
    Row("TarpitMaxSizePeriod", K::NumberEdit),
    Row("ContentFilterActive", K::CheckBox),
    Row("GlobalAntiSpam", K::CheckBox),
    Row("ETRNActive", K::CheckBox),
    TSettingsControlRow{"DialOnDemand", K::Radio, C::InternetConnection, 0,
                        {"NetworkConnect", "DialOnDemand", "RASConnect"}},
    Row("DNSServers", K::TextEdit),
    Row("DNSTimeout", K::NumberEdit),
    Row("DNSCache", K::CheckBox),
    Row("DNSCacheLimit", K::NumberEdit),
    Row("LDAPActive", K::CheckBox),
    Row("LDAPSharedAddressBook", K::CheckBox),
    Row("LogDeleteDays", K::NumberEdit),
    Row("LogCacheSize", K::NumberEdit, C::KB),
    Row("LogRotationSize", K::NumberEdit, C::KB),
    Row("NoLogFiles", K::CheckBox, C::Inverted),
    Row("LogToDatabase", K::CheckBox),
    Row("OutputDebug", K::CheckBox),
    Row("SyslogActive", K::CheckBox),
    Row("SyslogServer", K::TextEdit),
    Row("StorageMode", K::Radio, C::RadioIndex),
    Row("TempPath", K::TextEdit),
    Row("MailPath", K::TextEdit),
    Row("LogsPath", K::TextEdit),
    Row("MailboxPathSorting", K::CheckBox),
    Row("MailboxPathPrefix", K::NumberEdit),
    Row("WatchdogSMTP", K::CheckBox),
    Row("WatchdogPOP3", K::CheckBox),
    Row("WatchdogIM", K::CheckBox),
    Row("WatchdogGroupWare", K::CheckBox),
    Row("WatchdogInterval", K::NumberEdit, C::Interval),
    Row("MonitorActive", K::CheckBox),
    Row("ReportAddress", K::TextEdit),
    Row("MonitorCPUPercent", K::NumberEdit, C::Percent),
    Row("MonitorCPUPeriod", K::NumberEdit),
    Row("MonitorMinDiskMB", K::NumberEdit),
    Row("MonitorMemoryKB", K::NumberEdit),
    Row("ClockSync", K::CheckBox),
    Row("TunnelActive", K::CheckBox),
    Row("SessionTimeout", K::NumberEdit),
    Row("ListenBacklog", K::NumberEdit),
    ZeroDefault("MaxBadCommands", 8),
    Row("SSLTLSDisabled", K::CheckBox, C::Inverted),
    Row("EnableIPv6", K::CheckBox),
    Row("DaytimeServer", K::CheckBox),
    Row("ChangePassProtocol", K::CheckBox),
    Row("SNMPServer", K::CheckBox),
    Row("SNMPPort", K::NumberEdit),
    Row("DaytimePort", K::NumberEdit),
    Row("MultiCPUDisabled", K::CheckBox, C::Inverted),
    Row("UseAccountDefaults", K::CheckBox),
    Row("UserStatistics", K::CheckBox),
    Row("MaintenanceLog", K::CheckBox),
    Row("DomainDisplayMode", K::ComboBox, C::ItemIndex),
    Row("MaxAccountsShown", K::NumberEdit),
    Row("AccountListStart", K::NumberEdit),
    Row("OverrideGlobalLimits", K::CheckBox),
    Row("DomainDiskQuota", K::CheckBox),
    Row("DomainUserLimits", K::CheckBox),
    Row("UseDomainExpiration", K::CheckBox),
    Row("DomainLiterals", K::CheckBox),
    Row("DomainKeys", K::CheckBox),
    Row("MailboxSizeWarning", K::NumberEdit),
    Row("DomainSizeWarning", K::NumberEdit),
    Row("WelcomeMessages", K::CheckBox),
    Row("DomainHostname", K::CheckBox),
    Row("DomainIP", K::CheckBox),
    Row("LoginPolicy", K::CheckBox),
    Row("LoginPolicyAttempts", K::NumberEdit),
    Row("LoginPolicyMinutes", K::NumberEdit),
    Row("EmailLogin", K::Radio, C::RadioPair),
    Row("ConvertAuth", K::CheckBox),
    Row("IPLoginRestrict", K::CheckBox),
    Row("PasswordPolicy", K::CheckBox),
    Row("PassUserAlias", K::CheckBox),
    Row("PasswordEncryption", K::CheckBox),
    Row("PassLength", K::NumberEdit),
    Row("PassSpecialCount", K::NumberEdit),
    Row("PassNonAlphaCount", K::NumberEdit),
    Row("BanPassRetrieval", K::CheckBox),
    Row("AdminPassRetrieval", K::CheckBox, C::Inverted),
    Row("PassExpire", K::CheckBox),
    Row("PassExpireDays", K::NumberEdit),
    Row("IMDisabled", K::CheckBox, C::Inverted),
    Row("IMNoPrimaryDomain", K::CheckBox, C::Inverted),
    Row("IMServerTransfer", K::CheckBox),
    Row("IMUntrusted", K::CheckBox),
    Row("IMAccountRegister", K::CheckBox),
    Row("IMServerTimeVersion", K::CheckBox),
    Row("IMArchiving", K::CheckBox),
    Row("IMArchiveDeleteDays", K::NumberEdit),
    Row("GroupWareDisabled", K::CheckBox, C::Inverted),
    Row("FTPActive", K::CheckBox),
    Row("SIPActive", K::CheckBox),
    Row("SIPDisableAnonymous", K::CheckBox),
    Row("SIPProxyOnly", K::Radio, C::RadioPairBySecond),
    Row("SIPNoRecordRoute", K::CheckBox, C::Inverted),
    Row("SIPLocalNetworks", K::TextEdit),
    Row("SIPExternalHost", K::TextEdit),
    Row("SIPLocalHost", K::TextEdit),
    Row("SIPCallsLogged", K::CheckBox),
    Row("SIPCallLog", K::TextEdit),
    Row("SIPMaxCalls", K::NumberEdit),
    Row("SIPSDPProxyDisabled", K::CheckBox, C::Inverted),
    Row("RTPNATMode", K::ComboBox, C::RTPNAT),
    Row("RTPFirstPort", K::NumberEdit),
    Row("RTPPortCount", K::NumberEdit, C::RTPEnd),
    Row("SIPUseParentProxy", K::CheckBox),
    Row("SIPParentProxy", K::TextEdit),
    Row("RequireConsoleLogin", K::MenuCheck),
    Row("SafeConfirm", K::MenuCheck),
};

// The log-flag field of each service, in the order of TServicesLoggingRows.
constexpr std::string_view kLogFlagFields[] = {"SMTPLogFlags",      "POP3LogFlags", "IMAPLogFlags",
                                               "ControlLogFlags",   "FTPLogFlags",  "GroupWareLogFlags",
                                               "IMLogFlags",        "LDAPLogFlags", "AntiSpamLogFlags",
                                               "AVLogFlags"};
static_assert(std::size(kLogFlagFields) == std::tuple_size_v<TServicesLoggingRows>);

constexpr std::int64_t kMB = 1048576;
constexpr std::int64_t kKB = 1024;
constexpr char kStateSeparator = '\x1f';

// ---- controls ----

template <class T>
T* Find(ui::TComponent* root, std::string_view name) {
  return name.empty() || !root ? nullptr : root->Find<T>(name);
}

bool Checked(ui::TComponent* c) {
  if (auto* b = dynamic_cast<ui::TCheckBox*>(c)) return b->Checked();
  if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) return r->Checked();
  if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) return m->Checked();
  return false;
}

void SetChecked(ui::TComponent* c, bool value) {
  if (auto* b = dynamic_cast<ui::TCheckBox*>(c)) b->SetChecked(value);
  else if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) r->SetChecked(value);
  else if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) m->SetChecked(value);
}

// One control's state as a text, to tell later whether the administrator changed it.
std::string StateOf(ui::TComponent* c) {
  if (!c) return "-";
  if (auto* combo = dynamic_cast<ui::TComboBox*>(c)) return std::to_string(combo->ItemIndex());
  if (auto* edit = dynamic_cast<ui::TCustomEdit*>(c)) return "T" + edit->Text();
  return Checked(c) ? "1" : "0";
}

std::string RowState(ui::TComponent* root, const TSettingsControlRow& row) {
  std::string state;
  for (auto name : row.Controls()) {
    if (name.empty()) continue;
    state += StateOf(root->FindComponent(name));
    state += kStateSeparator;
  }
  // The count of ports is read against the first port.
  if (row.conversion == C::RTPEnd) state += StateOf(root->FindComponent("RTPStart"));
  return state;
}

std::string TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

bool ParseInteger(std::string_view text, std::int64_t& value) { return ParseWholeNumber(TrimBlanks(text), value); }

bool ParseDecimal(std::string_view text, double& value) {
  std::string t = TrimBlanks(text);
  for (char& ch : t)
    if (ch == ',') ch = '.';
  if (t.empty()) return false;
  const char* first = t.data();
  if (*first == '+') ++first;
  auto [end, ec] = std::from_chars(first, t.data() + t.size(), value, std::chars_format::fixed);
  return ec == std::errc() && end == t.data() + t.size() && std::isfinite(value);
}

std::string ShowDecimal(std::int64_t stored, std::int64_t divisor, int decimals) {
  double v = static_cast<double>(stored) / static_cast<double>(divisor);
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

struct TRange {
  std::int64_t min, max;
};

TRange RangeOf(TSettingType type) {
  switch (type) {
    case TSettingType::Flag:
    case TSettingType::Byte:
    case TSettingType::Char:
    case TSettingType::LogFlags: return {0, 255};
    case TSettingType::UInt16: return {0, 65535};
    default: return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
  }
}

// What a number edit may take for a field: what the field holds, and never
// less than 0, since the settings' numbers are sizes, counts, times, ports
// and thresholds, none of which the server reads as negative.
TRange NumberRange(TSettingType type) {
  TRange r = RangeOf(type);
  if (r.min < 0) r.min = 0;
  return r;
}

// ---- record to controls ----

void ShowRow(const TSettingsControlRow& row, const TServerSettings& s, ui::TComponent* root) {
  const TServerSettingsField& f = row.Field();
  auto names = row.Controls();
  ui::TComponent* first = root->FindComponent(names[0]);
  auto* edit = dynamic_cast<ui::TCustomEdit*>(first);
  auto* combo = dynamic_cast<ui::TComboBox*>(first);
  const std::int64_t number = f.type == TSettingType::String ? 0 : s.ReadNumber(f.Slot());
  auto setNumber = [&](std::int64_t v) {
    if (edit) edit->SetText(std::to_string(v));
  };
  switch (row.conversion) {
    case C::None:
    case C::HostName:
      if (row.kind == K::TextEdit) {
        if (edit) edit->SetText(s.ReadText(f.Slot()));
      } else if (row.kind == K::NumberEdit) {
        setNumber(number);
      } else {
        SetChecked(first, number != 0);
      }
      break;
    case C::Inverted: SetChecked(first, number == 0); break;
    case C::RadioPair:
    case C::RadioPairBySecond:
      SetChecked(first, number != 0);
      SetChecked(root->FindComponent(names[1]), number == 0);
      break;
    case C::RadioIndex:
      for (int i = 0; i < 3; ++i)
        if (number == i) SetChecked(root->FindComponent(names[static_cast<std::size_t>(i)]), true);
      break;
    case C::InternetConnection: {
      int chosen = s.RASConnect() ? 2 : s.DialOnDemand() ? 1 : 0;
      SetChecked(root->FindComponent(names[static_cast<std::size_t>(chosen)]), true);
      break;
    }
    case C::MB: setNumber(number / kMB); break;
    case C::KB: setNumber(number / kKB); break;
    case C::Score:
      if (edit) edit->SetText(ShowDecimal(number, 1024, 2));
      break;
    case C::Percent: setNumber(number / 100); break;
    case C::Interval: {
      auto* unit = Find<ui::TComboBox>(root, names[1]);
      bool minutes = number / 60 < 60;
      setNumber(minutes ? number / 60 : number / 3600);
      if (unit) unit->SetItemIndex(minutes ? 0 : 1);
      break;
    }
    case C::ZeroDefault: setNumber(number == 0 ? row.zeroDefault : number); break;
    case C::ItemIndex:
      if (combo) combo->SetItemIndex(static_cast<int>(number));
      break;
    case C::RTPNAT:
      if (combo && number >= 0 && number <= 2) combo->SetItemIndex(number == 1 ? 0 : number == 0 ? 1 : 2);
      break;
    case C::RTPEnd: setNumber(s.RTPFirstPort() + number); break;
  }
}

// ---- controls to record ----

std::string RangeMessage(const std::string& text, TRange r) {
  return "'" + text + "' is not in the valid integer range of (" + std::to_string(r.min) + ".." +
         std::to_string(r.max) + ").";
}

// Writes one row; false with `result` filled when a value is refused.
bool StoreRow(const TSettingsControlRow& row, TServerSettings& s, ui::TComponent* root, TControlsResult& result) {
  const TServerSettingsField& f = row.Field();
  auto names = row.Controls();
  ui::TComponent* first = root->FindComponent(names[0]);
  auto* edit = dynamic_cast<ui::TCustomEdit*>(first);
  auto* combo = dynamic_cast<ui::TComboBox*>(first);
  const TRange range = NumberRange(f.type);

  // The message names the field by its label.
  auto refuse = [&](std::string message) {
    result.ok = false;
    result.control = first;
    result.message = ui::FieldMessage(dynamic_cast<ui::TControl*>(first), message);
    return false;
  };
  // Stores `shown` times `factor`, refusing what the field cannot hold
  // rather than cutting it to the field's width.
  auto storeScaled = [&](std::int64_t factor, std::int64_t add = 0) {
    if (!edit) return true;
    std::int64_t shown = 0;
    if (!ParseInteger(edit->Text(), shown)) return refuse("'" + edit->Text() + "' is not a valid integer value.");
    TRange shownRange{(range.min - add) / factor, (range.max - add) / factor};
    if (shown < shownRange.min || shown > shownRange.max) return refuse(RangeMessage(edit->Text(), shownRange));
    s.WriteNumber(f.Slot(), shown * factor + add);
    return true;
  };
  auto storeDecimal = [&](double factor) {
    if (!edit) return true;
    double shown = 0;
    if (!ParseDecimal(edit->Text(), shown)) return refuse("'" + edit->Text() + "' is not a valid floating point value.");
    double stored = std::round(shown * factor);
    if (stored < static_cast<double>(range.min) || stored > static_cast<double>(range.max))
      return refuse(RangeMessage(edit->Text(), {static_cast<std::int64_t>(range.min / factor),
                                                static_cast<std::int64_t>(range.max / factor)}));
    s.WriteNumber(f.Slot(), static_cast<std::int64_t>(stored));
    return true;
  };

  switch (row.conversion) {
    case C::None:
    case C::HostName:
      if (row.kind == K::TextEdit) {
        if (!edit) return true;
        if (row.conversion == C::HostName && !s.HostNameEdited() && edit->Text() != s.HostName())
          s.SetHostNameEdited(true);
        s.WriteText(f.Slot(), edit->Text());
        return true;
      }
      if (row.kind == K::NumberEdit) return storeScaled(1);
      if (first) s.WriteNumber(f.Slot(), Checked(first) ? 1 : 0);
      return true;
    case C::Inverted:
      if (first) s.WriteNumber(f.Slot(), Checked(first) ? 0 : 1);
      return true;
    case C::RadioPair:
      if (first) s.WriteNumber(f.Slot(), Checked(first) ? 1 : 0);
      return true;
    case C::RadioPairBySecond:
      if (auto* second = root->FindComponent(names[1])) s.WriteNumber(f.Slot(), Checked(second) ? 0 : 1);
      return true;
    case C::RadioIndex:
      for (int i = 0; i < 3; ++i)
        if (Checked(root->FindComponent(names[static_cast<std::size_t>(i)]))) {
          s.WriteNumber(f.Slot(), i);
          break;
        }
      return true;
    case C::InternetConnection: {
      ui::TComponent* network = root->FindComponent(names[0]);
      ui::TComponent* demand = root->FindComponent(names[1]);
      if (!network && !demand) return true;
      s.SetDialOnDemand(false);
      s.SetRASConnect(false);
      if (Checked(demand)) s.SetDialOnDemand(true);
      else if (!Checked(network)) s.SetRASConnect(true);
      return true;
    }
    case C::MB: return storeScaled(kMB);
    case C::KB: return storeScaled(kKB);
    case C::Score: return storeDecimal(1024);
    case C::Percent: {
      // A share above the whole is no share.
      double shown = 0;
      if (edit && ParseDecimal(edit->Text(), shown) && shown > 100)
        return refuse(RangeMessage(edit->Text(), {0, 100}));
      return storeDecimal(100);
    }
    case C::Interval: {
      auto* unit = Find<ui::TComboBox>(root, names[1]);
      return storeScaled(unit && unit->ItemIndex() == 1 ? 3600 : 60);
    }
    case C::ZeroDefault:
      if (!storeScaled(1)) return false;
      if (s.ReadNumber(f.Slot()) == 0) s.WriteNumber(f.Slot(), row.zeroDefault);
      return true;
    case C::ItemIndex:
      if (combo && combo->ItemIndex() >= 0) s.WriteNumber(f.Slot(), combo->ItemIndex());
      return true;
    case C::RTPNAT:
      if (combo && combo->ItemIndex() >= 0 && combo->ItemIndex() <= 2) {
        int i = combo->ItemIndex();
        s.WriteNumber(f.Slot(), i == 0 ? 1 : i == 1 ? 0 : 2);
      }
      return true;
    case C::RTPEnd: {
      auto* start = Find<ui::TCustomEdit>(root, "RTPStart");
      std::int64_t first = 0;
      if (start && !ParseInteger(start->Text(), first)) {
        result = {false, start, ui::FieldMessage(start, "'" + start->Text() + "' is not a valid integer value.")};
        return false;
      }
      if (!start) first = s.RTPFirstPort();
      return storeScaled(1, -first);
    }
  }
  return true;
}

}  // namespace

const std::span<const TSettingsControlRow> kSettingsControlMap{kRows};

const TServerSettingsField& TSettingsControlRow::Field() const {
  const TServerSettingsField* f = FindSettingField(field);
  assert(f && "a settings control row names an unknown field");
  return *f;
}

std::array<std::string_view, 3> TSettingsControlRow::Controls() const {
  if (!controls[0].empty()) return controls;
  return Field().controls;
}

const TSettingsControlRow* FindSettingsControlRow(std::string_view control) {
  for (const auto& row : kRows)
    for (auto name : row.Controls())
      if (!name.empty() && name == control) return &row;
  return nullptr;
}

TShownSettings SettingsToControls(const TServerSettings& settings, ui::TComponent* root,
                                  const TServicesLoggingRows& rows) {
  TShownSettings shown;
  if (!root) return shown;
  for (const auto& row : kRows) {
    if (!root->FindComponent(row.Controls()[0]) && row.conversion != C::InternetConnection) continue;
    ShowRow(row, settings, root);
    shown.emplace(std::string(row.Controls()[0]), RowState(root, row));
  }
  ShowServicesLogging(root, settings, -1, rows);
  return shown;
}

TControlsResult ControlsToSettings(ui::TComponent* root, TServerSettings& settings, const TShownSettings& shown,
                                   const TServicesLoggingRows& rows) {
  TControlsResult result;
  if (!root) return result;
  // Work on a copy so that a refused value leaves the record as it was.
  TServerSettings work = settings;
  for (const auto& row : kRows) {
    auto it = shown.find(row.Controls()[0]);
    if (it != shown.end() && it->second == RowState(root, row)) continue;
    if (!StoreRow(row, work, root, result)) return result;
  }
  ReadServicesLogging(root, work, rows);
  settings = work;
  return result;
}

void ReadServicesLogging(ui::TComponent* root, TServerSettings& settings, const TServicesLoggingRows& rows) {
  if (!root) return;
  auto* debug = root->Find<ui::TCheckListBox>("ServicesLoggingDebug");
  auto* summary = root->Find<ui::TCheckListBox>("ServicesLoggingSummary");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TSettingSlot slot = FindSettingField(kLogFlagFields[i])->Slot();
    std::int64_t flags = settings.ReadNumber(slot);
    auto bit = [&](ui::TCheckListBox* list, std::int64_t mask) {
      if (!list || rows[i] < 0 || rows[i] >= static_cast<int>(list->Items().size())) return;
      flags = list->Checked(rows[i]) ? (flags | mask) : (flags & ~mask);
    };
    bit(debug, kLogDebug);
    bit(summary, kLogSummary);
    settings.WriteNumber(slot, flags);
  }
}

void ShowServicesLogging(ui::TComponent* root, const TServerSettings& settings, int row,
                         const TServicesLoggingRows& rows) {
  if (!root) return;
  auto* debug = root->Find<ui::TCheckListBox>("ServicesLoggingDebug");
  auto* summary = root->Find<ui::TCheckListBox>("ServicesLoggingSummary");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] < 0 || (row != -1 && rows[i] != row)) continue;
    const std::int64_t flags = settings.ReadNumber(FindSettingField(kLogFlagFields[i])->Slot());
    auto show = [&](ui::TCheckListBox* list, std::int64_t mask) {
      if (list && rows[i] < static_cast<int>(list->Items().size())) list->SetChecked(rows[i], (flags & mask) != 0);
    };
    show(debug, kLogDebug);
    show(summary, kLogSummary);
  }
}

TWindowAccessModes AccessModesFromSettings(const TServerSettings& s) {
  return TWindowAccessModes{s.IMAccessMode(),        s.IMAccessList(),  s.GroupWareAccessMode(),
                            s.GroupWareAccessList(), s.SIPAccessMode(), s.SIPAccessList()};
}

void AccessModesToSettings(const TWindowAccessModes& m, TServerSettings& s) {
  s.SetIMAccessMode(m.imMode);
  s.SetIMAccessList(m.imList);
  s.SetGroupWareAccessMode(m.groupWareMode);
  s.SetGroupWareAccessList(m.groupWareList);
  s.SetSIPAccessMode(m.sipMode);
  s.SetSIPAccessList(m.sipList);
}
