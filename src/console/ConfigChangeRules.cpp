#include "console/ConfigChangeRules.h"

#include "ui/UI.h"

namespace {

using T = TRuleTerm;
using K = TRuleTarget;

TRuleCondition On(std::string_view c) { return {T::Checked, c}; }
TRuleCondition Off(std::string_view c) { return {T::Unchecked, c}; }
TRuleCondition Enabled(std::string_view c) { return {T::Enabled, c}; }
const TRuleCondition kLocal{T::NotRemote, {}};

std::vector<TDependencyRule> MakeRules() {
  const auto tarpit = On("TarpittingActive");
  const auto sip = On("SIPActive");
  const auto calendar = On("CalendaringActive");
  return {
      {K::Controls, {"ExploreButton", "OpenIMArchiveButton"}, {kLocal}},
      {K::WizardNode, {"WizardPanel"}, {kLocal}},
      {K::Controls, {"ApplyButton"}, {}},
      {K::Controls, {"DisableSMTPAuth"}, {Off("DenyESMTP")}},
      {K::Controls, {"DBODBCSettings"}, {Off("Standard"), Off("Professional")}},
      {K::Controls, {"ConvertToSolvendBut", "ConvertToODBCBut"}, {Enabled("DBODBCSettings"), kLocal}},
      {K::Controls, {"DeleteEdit", "LogCacheEdit", "LogRotationEdit", "FlushButton"}, {On("SaveLogFiles")}},
      {K::Controls, {"SysLogEdit"}, {On("SyslogServer")}},
      {K::Controls, {"RBLButton", "CloseRBLConn", "RBLBypassBut"}, {On("RBL")}},
      {K::Controls, {"DDemandBut"}, {On("DialOnDemand")}},
      {K::Controls, {"RejectLocalBypass"}, {On("RejectLocalUnauthorized")}},
      {K::Controls, {"LoginPolicyAttempts", "LoginPolicyMinutes"}, {On("LoginPolicy")}},
      {K::Controls, {"IPRestrictionButton"}, {On("IPLoginRestrict")}},
      {K::Controls, {"ReportAddressEdit"}, {On("ActiveMonitor")}},
      {K::Controls, {"SMSelectButton"}, {Enabled("ReportAddressEdit")}},
      {K::Controls, {"MemoryEdit", "MinimalDiskEdit", "CPUPercUsage", "CPUPeriod", "DiskSpaceButton"},
       {On("ActiveMonitor")}},
      {K::Controls, {"MaxMailSizeEdit"}, {On("MaxMailSize")}},
      {K::Controls, {"DNSCacheLimit"}, {On("DNSCache")}},
      {K::List, {"IPRelay"}, {On("ClosedRelay")}},
      {K::Controls, {"DomainIPShielding"}, {On("ClosedRelay")}},
      {K::Controls, {"DomainIPShieldButton"}, {On("ClosedRelay"), On("DomainIPShielding")}},
      {K::Controls, {"POP3SMTPEdit"}, {On("POP3SMTPRelay")}},
      {K::Controls, {"HeaderFooterButton"}, {On("HeaderActive")}},
      {K::Controls,
       {"CrossTarpit", "RelayTarpit", "CloseSessionTarpit", "TarpitBlockIP", "TarpittedIPButton", "TarCountEdit",
        "TarPeriodEdit", "TarpitBypassB", "BlockIP", "BlockIPEdit", "TarpitMaxSize", "TarpitSpam", "TarpitRSET"},
       {tarpit}},
      {K::Controls, {"TarpitMaxSizeValue", "TarpitMaxSizePeriod"}, {tarpit, On("TarpitMaxSize")}},
      {K::Controls, {"TarpitScore"}, {tarpit, On("TarpitSpam")}},
      {K::Controls, {"TarpitDNSBL"}, {tarpit, On("RBL")}},
      {K::Controls, {"TarpitRSETCount"}, {tarpit, On("TarpitRSET")}},
      {K::Controls, {"OtherScheduleButton", "DialConnectNowButton"}, {Off("NetworkConnect")}},
      // The directory service runs on every system this console manages, so
      // its switch is always available.
      {K::Controls, {"LDAPCheckBox"}, {}},
      {K::Controls, {"LDAPSharedAddresbook", "LDAPButton", "slapdconfbutton"},
       {Enabled("LDAPCheckBox"), On("LDAPCheckBox")}},
      {K::Controls, {"SynchroBypass", "SynchronizeNow"},
       {Enabled("LDAPSharedAddresbook"), On("LDAPCheckBox"), On("LDAPSharedAddresbook")}},
      {K::List, {"SSLTunnel"}, {On("TunnelBox")}},
      {K::List, {"DayTimeServers"}, {On("ClockSync")}},
      {K::Controls,
       {"IMPrimaryDomain", "IMModeButton", "IMUntrusted", "IMAccountRegister", "IMEnabledServerTimeVersion",
        "IMServerTransfer"},
       {On("IMActive")}},
      {K::List, {"IMService", "IMHost"}, {On("IMActive")}},
      {K::Controls,
       {"SIPRegistrar", "SIPProxy", "SIPDisableAnonymous", "SIPProcButton", "SIPRecordRoute", "SIPLocalNetEdit",
        "SIPLocalNet", "SIPExtHost", "SIPSDPProxy", "SIPUseOtherProxy", "SIPCalls", "SIPMaxCallsEdit"},
       {sip}},
      {K::Controls, {"SIPSecurityBypass"}, {sip, On("SIPDisableAnonymous")}},
      {K::Controls, {"SIPOtherProxy"}, {sip, On("SIPUseOtherProxy")}},
      {K::Controls, {"RTPNAT"}, {sip, On("SIPSDPProxy")}},
      {K::Controls, {"RTPStart"}, {Enabled("RTPNAT"), {T::ItemIndexNonZero, "RTPNAT"}}},
      {K::Controls, {"RTPEnd"}, {Enabled("RTPStart")}},
      {K::Controls, {"SIPCallsEdit"}, {sip, On("SIPCalls")}},
      {K::Controls,
       {"CalendarODBCSettings", "CalendarModeButton", "CalendarAnonymous", "CalendarNotificationSender",
        "CalendarNotificationFrom", "SyncMLActive", "CalDAVActive", "DMSourceDSN", "DMDestDSN", "MigrateGWButton"},
       {calendar}},
      {K::Controls, {"CalBrowse"}, {calendar, kLocal}},
      {K::Controls, {"SyncMLDefaultData"}, {Enabled("SyncMLActive"), On("SyncMLActive")}},
      {K::Controls, {"SyncMLLogging"}, {Enabled("SyncMLDefaultData")}},
      {K::Controls, {"CalDAVLogging"}, {Enabled("CalDAVActive"), On("CalDAVActive")}},
      {K::Controls, {"VRFYBypassButton"}, {On("DenyVRFY")}},
      {K::Controls, {"ArchiveDeleteEdit"}, {On("MessageArchiving")}},
      {K::Controls, {"rDNSButtonBypass"}, {On("RejectrDNS")}},
      {K::Controls, {"MXButtonBypass"}, {On("RejectMX")}},
      {K::Controls, {"ExportAccountsItem", "ImportAccountsItem"}, {kLocal}},
      {K::Controls, {"PassLength", "PassSpecialCount", "PassNonAlphaCount", "PassUserAlias"}, {On("PasswordPolicy")}},
      {K::Controls, {"PassExpireDays"}, {On("PassExpire")}},
      {K::Controls, {"MailboxPathPrefix"}, {On("MailboxPathSorting")}},
      {K::Controls, {"SRSKey"}, {On("SRS")}},
      {K::PageButtons, {}, {}},
      {K::FrameControls, {"AccountDefButton"}, {On("UseAccountDefaults")}},
      {K::FrameControls, {"DiskQuotaEdit"}, {On("DomainDiskQuota")}},
      {K::Controls, {"WelcomeButton"}, {On("UseWelcomeBox")}},
      {K::FrameControls,
       {"DomainMailboxSize", "DomainMBLimit", "DomainNumberLimit", "DomainMaxMsgLimit", "DisableAllUsers"},
       {On("DomainUserLimits")}},
      {K::FrameControls, {"DomainExpires", "DomainExpiresEdit", "DomainExpiresButton"}, {On("UseDomainExpiration")}},
      {K::FrameControls, {"DomainHeadFootButton"}, {On("HeaderActive")}},
      {K::FrameControls, {"DomainKeyActive"}, {On("DomainKeys")}},
      {K::FrameControls, {"DomainIP"}, {On("DomainIP")}},
      {K::FrameControls, {"DomainHost"}, {On("DomainHostname")}},
      {K::Controls, {"MXReconnect"}, {{T::NotEmpty, "SMTPServerEdit"}}},
  };
}

bool IsChecked(ui::TComponent* c) {
  if (auto* b = dynamic_cast<ui::TCheckBox*>(c)) return b->Checked();
  if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) return r->Checked();
  if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) return m->Checked();
  return false;
}

bool IsEnabled(ui::TComponent* c) {
  if (auto* control = dynamic_cast<ui::TControl*>(c)) return control->Enabled();
  if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) return m->Enabled();
  return false;
}

void SetEnabled(ui::TComponent* c, bool enabled) {
  if (auto* control = dynamic_cast<ui::TControl*>(c)) control->SetEnabled(enabled);
  else if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) m->SetEnabled(enabled);
}

}  // namespace

bool TermHolds(const TRuleCondition& term, ui::TComponent* root, bool remoteMode) {
  if (term.term == T::NotRemote) return !remoteMode;
  ui::TComponent* c = root->FindComponent(term.control);
  switch (term.term) {
    case T::Checked: return IsChecked(c);
    case T::Unchecked: return !IsChecked(c);
    case T::Enabled: return IsEnabled(c);
    case T::NotEmpty: {
      auto* control = dynamic_cast<ui::TControl*>(c);
      return control && !control->Text().empty();
    }
    case T::ItemIndexNonZero: {
      auto* combo = dynamic_cast<ui::TComboBox*>(c);
      return combo && combo->ItemIndex() != 0;
    }
    case T::ItemIndexIs:
    case T::ItemIndexIsNot: {
      auto* combo = dynamic_cast<ui::TComboBox*>(c);
      const bool is = combo && combo->ItemIndex() == term.value;
      return term.term == T::ItemIndexIs ? is : combo && !is;
    }
    case T::NumberAbove: {
      auto* control = dynamic_cast<ui::TControl*>(c);
      if (!control) return false;
      const std::string text = control->Text();
      long long number = 0;
      std::size_t i = 0;
      for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && number <= 0x7FFFFFFF; ++i)
        number = number * 10 + (text[i] - '0');
      // Text that is not a whole number counts as 0.
      if (text.empty() || i != text.size()) number = 0;
      return number > term.value;
    }
    case T::NotRemote: break;
  }
  return false;
}

const std::vector<TDependencyRule>& ConfigChangeRules() {
  static const std::vector<TDependencyRule> rules = MakeRules();
  return rules;
}

bool RuleHolds(const TDependencyRule& rule, ui::TComponent* root, bool remoteMode) {
  for (const auto& term : rule.all)
    if (!TermHolds(term, root, remoteMode)) return false;
  return true;
}

void ApplyDependencyRules(ui::TComponent* root, bool remoteMode, ui::TComponent* sender,
                          const TDependencyHooks& hooks) {
  if (!root) return;
  for (const auto& rule : ConfigChangeRules()) {
    const bool state = RuleHolds(rule, root, remoteMode);
    switch (rule.kind) {
      case TRuleTarget::Controls:
        for (auto name : rule.targets) SetEnabled(root->FindComponent(name), state);
        break;
      case TRuleTarget::FrameControls:
        if (hooks.accountsFrame)
          for (auto name : rule.targets) SetEnabled(hooks.accountsFrame->FindComponent(name), state);
        break;
      case TRuleTarget::List:
        if (hooks.SetListEnabled)
          for (auto name : rule.targets) hooks.SetListEnabled(name, state);
        break;
      case TRuleTarget::WizardNode:
        if (hooks.SetWizardNodeVisible) hooks.SetWizardNodeVisible(state);
        break;
      case TRuleTarget::PageButtons:
        if (hooks.RefreshPageButtons) hooks.RefreshPageButtons();
        break;
    }
  }
  if (sender && hooks.DomainChange &&
      (sender->Name() == "UseDomainExpiration" || sender->Name() == "DomainKeys"))
    hooks.DomainChange();
}
