/*
 * Builds the console's table of enabling rules once and applies it to a window's controls. Each
 * rule names a target kind, some target names and a list of terms that must all hold.
 * ApplyDependencyRules walks the rules in table order: it sets the enabled state of each Controls
 * target directly and passes every other kind to an optional hook. Terms find their controls by
 * name under the given root, so an Enabled term sees what earlier rules in the same pass wrote. A
 * change from UseDomainExpiration or DomainKeys then fires one more hook.
 */
#include "console/ConfigChangeRules.h"

#include "ui/UI.h"

namespace {

using T = TRuleTerm;
using ConfigChangeRulesK = TRuleTarget;

// These helpers build terms that name a control. kLocal names none, because TermHolds answers
// NotRemote from remoteMode alone, before any lookup.
TRuleCondition On(std::string_view c) { return {T::Checked, c}; }
TRuleCondition Off(std::string_view c) { return {T::Unchecked, c}; }
TRuleCondition Enabled(std::string_view c) { return {T::Enabled, c}; }
const TRuleCondition kLocal{T::NotRemote, {}};

// Order matters here. A rule with an Enabled term must come after the rule that sets the control
// it reads, such as SMSelectButton after ReportAddressEdit, or RTPNAT, then RTPStart, then RTPEnd.
// An empty term list always holds, so ApplyButton and LDAPCheckBox are enabled on every pass. The
// PageButtons rule has no targets and only calls its refresh hook.
std::vector<TDependencyRule> MakeRules() {
  // These shared conditions are copied into each rule of their group, so the tarpit, SIP and
  // calendar controls all follow one switch.
  const auto tarpit = On("TarpittingActive");
  const auto sip = On("SIPActive");
  const auto calendar = On("CalendaringActive");
  return {
      {ConfigChangeRulesK::Controls, {"ExploreButton", "OpenIMArchiveButton"}, {kLocal}},
      {ConfigChangeRulesK::WizardNode, {"WizardPanel"}, {kLocal}},
      {ConfigChangeRulesK::Controls, {"ApplyButton"}, {}},
      {ConfigChangeRulesK::Controls, {"DisableSMTPAuth"}, {Off("DenyESMTP")}},
      {ConfigChangeRulesK::Controls, {"DBODBCSettings"}, {Off("Standard"), Off("Professional")}},
      {ConfigChangeRulesK::Controls, {"ConvertToSolvendBut", "ConvertToODBCBut"}, {Enabled("DBODBCSettings"), kLocal}},
      {ConfigChangeRulesK::Controls, {"DeleteEdit", "LogCacheEdit", "LogRotationEdit", "FlushButton"}, {On("SaveLogFiles")}},
      {ConfigChangeRulesK::Controls, {"SysLogEdit"}, {On("SyslogServer")}},
      {ConfigChangeRulesK::Controls, {"RBLButton", "CloseRBLConn", "RBLBypassBut"}, {On("RBL")}},
      {ConfigChangeRulesK::Controls, {"DDemandBut"}, {On("DialOnDemand")}},
      {ConfigChangeRulesK::Controls, {"RejectLocalBypass"}, {On("RejectLocalUnauthorized")}},
      {ConfigChangeRulesK::Controls, {"LoginPolicyAttempts", "LoginPolicyMinutes"}, {On("LoginPolicy")}},
      {ConfigChangeRulesK::Controls, {"IPRestrictionButton"}, {On("IPLoginRestrict")}},
      {ConfigChangeRulesK::Controls, {"ReportAddressEdit"}, {On("ActiveMonitor")}},
      {ConfigChangeRulesK::Controls, {"SMSelectButton"}, {Enabled("ReportAddressEdit")}},
      {ConfigChangeRulesK::Controls, {"MemoryEdit", "MinimalDiskEdit", "CPUPercUsage", "CPUPeriod", "DiskSpaceButton"},
       {On("ActiveMonitor")}},
      {ConfigChangeRulesK::Controls, {"MaxMailSizeEdit"}, {On("MaxMailSize")}},
      {ConfigChangeRulesK::Controls, {"DNSCacheLimit"}, {On("DNSCache")}},
      {ConfigChangeRulesK::List, {"IPRelay"}, {On("ClosedRelay")}},
      {ConfigChangeRulesK::Controls, {"DomainIPShielding"}, {On("ClosedRelay")}},
      {ConfigChangeRulesK::Controls, {"DomainIPShieldButton"}, {On("ClosedRelay"), On("DomainIPShielding")}},
      {ConfigChangeRulesK::Controls, {"POP3SMTPEdit"}, {On("POP3SMTPRelay")}},
      {ConfigChangeRulesK::Controls, {"HeaderFooterButton"}, {On("HeaderActive")}},
      {ConfigChangeRulesK::Controls,
       {"CrossTarpit", "RelayTarpit", "CloseSessionTarpit", "TarpitBlockIP", "TarpittedIPButton", "TarCountEdit",
        "TarPeriodEdit", "TarpitBypassB", "BlockIP", "BlockIPEdit", "TarpitMaxSize", "TarpitSpam", "TarpitRSET"},
       {tarpit}},
      {ConfigChangeRulesK::Controls, {"TarpitMaxSizeValue", "TarpitMaxSizePeriod"}, {tarpit, On("TarpitMaxSize")}},
      {ConfigChangeRulesK::Controls, {"TarpitScore"}, {tarpit, On("TarpitSpam")}},
      {ConfigChangeRulesK::Controls, {"TarpitDNSBL"}, {tarpit, On("RBL")}},
      {ConfigChangeRulesK::Controls, {"TarpitRSETCount"}, {tarpit, On("TarpitRSET")}},
      {ConfigChangeRulesK::Controls, {"OtherScheduleButton", "DialConnectNowButton"}, {Off("NetworkConnect")}},
      // The directory service runs on every system this console manages, so
      // its switch is always available.
      {ConfigChangeRulesK::Controls, {"LDAPCheckBox"}, {}},
      {ConfigChangeRulesK::Controls, {"LDAPSharedAddresbook", "LDAPButton", "slapdconfbutton"},
       {Enabled("LDAPCheckBox"), On("LDAPCheckBox")}},
      {ConfigChangeRulesK::Controls, {"SynchroBypass", "SynchronizeNow"},
       {Enabled("LDAPSharedAddresbook"), On("LDAPCheckBox"), On("LDAPSharedAddresbook")}},
      {ConfigChangeRulesK::List, {"SSLTunnel"}, {On("TunnelBox")}},
      {ConfigChangeRulesK::List, {"DayTimeServers"}, {On("ClockSync")}},
      {ConfigChangeRulesK::Controls,
       {"IMPrimaryDomain", "IMModeButton", "IMUntrusted", "IMAccountRegister", "IMEnabledServerTimeVersion",
        "IMServerTransfer"},
       {On("IMActive")}},
      {ConfigChangeRulesK::List, {"IMService", "IMHost"}, {On("IMActive")}},
      {ConfigChangeRulesK::Controls,
       {"SIPRegistrar", "SIPProxy", "SIPDisableAnonymous", "SIPProcButton", "SIPRecordRoute", "SIPLocalNetEdit",
        "SIPLocalNet", "SIPExtHost", "SIPSDPProxy", "SIPUseOtherProxy", "SIPCalls", "SIPMaxCallsEdit"},
       {sip}},
      {ConfigChangeRulesK::Controls, {"SIPSecurityBypass"}, {sip, On("SIPDisableAnonymous")}},
      {ConfigChangeRulesK::Controls, {"SIPOtherProxy"}, {sip, On("SIPUseOtherProxy")}},
      {ConfigChangeRulesK::Controls, {"RTPNAT"}, {sip, On("SIPSDPProxy")}},
      {ConfigChangeRulesK::Controls, {"RTPStart"}, {Enabled("RTPNAT"), {T::ItemIndexNonZero, "RTPNAT"}}},
      {ConfigChangeRulesK::Controls, {"RTPEnd"}, {Enabled("RTPStart")}},
      {ConfigChangeRulesK::Controls, {"SIPCallsEdit"}, {sip, On("SIPCalls")}},
      {ConfigChangeRulesK::Controls,
       {"CalendarODBCSettings", "CalendarModeButton", "CalendarAnonymous", "CalendarNotificationSender",
        "CalendarNotificationFrom", "SyncMLActive", "CalDAVActive", "DMSourceDSN", "DMDestDSN", "MigrateGWButton"},
       {calendar}},
      {ConfigChangeRulesK::Controls, {"CalBrowse"}, {calendar, kLocal}},
      {ConfigChangeRulesK::Controls, {"SyncMLDefaultData"}, {Enabled("SyncMLActive"), On("SyncMLActive")}},
      {ConfigChangeRulesK::Controls, {"SyncMLLogging"}, {Enabled("SyncMLDefaultData")}},
      {ConfigChangeRulesK::Controls, {"CalDAVLogging"}, {Enabled("CalDAVActive"), On("CalDAVActive")}},
      {ConfigChangeRulesK::Controls, {"VRFYBypassButton"}, {On("DenyVRFY")}},
      {ConfigChangeRulesK::Controls, {"ArchiveDeleteEdit"}, {On("MessageArchiving")}},
      {ConfigChangeRulesK::Controls, {"rDNSButtonBypass"}, {On("RejectrDNS")}},
      {ConfigChangeRulesK::Controls, {"MXButtonBypass"}, {On("RejectMX")}},
      {ConfigChangeRulesK::Controls, {"ExportAccountsItem", "ImportAccountsItem"}, {kLocal}},
      {ConfigChangeRulesK::Controls, {"PassLength", "PassSpecialCount", "PassNonAlphaCount", "PassUserAlias"}, {On("PasswordPolicy")}},
      {ConfigChangeRulesK::Controls, {"PassExpireDays"}, {On("PassExpire")}},
      {ConfigChangeRulesK::Controls, {"MailboxPathPrefix"}, {On("MailboxPathSorting")}},
      {ConfigChangeRulesK::Controls, {"SRSKey"}, {On("SRS")}},
      {ConfigChangeRulesK::PageButtons, {}, {}},
      {ConfigChangeRulesK::DomainControls, {}, {On("UseAccountDefaults")}, TDomainSwitch::AccountDefaults},
      {ConfigChangeRulesK::DomainControls, {}, {On("DomainDiskQuota")}, TDomainSwitch::DiskQuota},
      {ConfigChangeRulesK::Controls, {"WelcomeButton"}, {On("UseWelcomeBox")}},
      {ConfigChangeRulesK::DomainControls, {}, {On("DomainUserLimits")}, TDomainSwitch::UserLimits},
      {ConfigChangeRulesK::DomainControls, {}, {On("UseDomainExpiration")}, TDomainSwitch::Expiration},
      {ConfigChangeRulesK::DomainControls, {}, {On("HeaderActive")}, TDomainSwitch::HeaderFooter},
      {ConfigChangeRulesK::DomainControls, {}, {On("DomainKeys")}, TDomainSwitch::DomainKey},
      {ConfigChangeRulesK::DomainControls, {}, {On("DomainIP")}, TDomainSwitch::BoundIP},
      {ConfigChangeRulesK::DomainControls, {}, {On("DomainHostname")}, TDomainSwitch::Hostname},
      {ConfigChangeRulesK::Controls, {"MXReconnect"}, {{T::NotEmpty, "SMTPServerEdit"}}},
  };
}

// A null component, or one that is none of these three kinds, reads as unchecked. So Off() holds
// for a name that finds no checkable control.
bool IsChecked(ui::TComponent* c) {
  if (auto* b = dynamic_cast<ui::TCheckBox*>(c)) return b->Checked();
  if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) return r->Checked();
  if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) return m->Checked();
  return false;
}

// Anything that is neither a control nor a menu item counts as disabled. An Enabled term on it
// then fails, and every rule chained through it disables its targets.
bool IsEnabled(ui::TComponent* c) {
  if (auto* control = dynamic_cast<ui::TControl*>(c)) return control->Enabled();
  if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) return m->Enabled();
  return false;
}

// A component that is neither a control nor a menu item, null included, is skipped without effect.
// A target name that is not under this root changes nothing.
void SetEnabled(ui::TComponent* c, bool enabled) {
  if (auto* control = dynamic_cast<ui::TControl*>(c)) control->SetEnabled(enabled);
  else if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) m->SetEnabled(enabled);
}

}  // namespace

// NotRemote is tested before the lookup because its term carries no control name.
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
      // ItemIndexIsNot still needs a combo box. Without one, both ItemIndexIs and ItemIndexIsNot
      // are false. With ItemIndex 2 and value 2, Is holds and IsNot does not.
      const bool is = combo && combo->ItemIndex() == term.value;
      return term.term == T::ItemIndexIs ? is : combo && !is;
    }
    case T::NumberAbove: {
      auto* control = dynamic_cast<ui::TControl*>(c);
      if (!control) return false;
      const std::string text = control->Text();
      long long number = 0;
      std::size_t i = 0;
      // Only the digits 0 to 9 are read, so there is no sign or space. Reading stops once the
      // value passes 0x7FFFFFFF, which keeps the long long from overflowing. Any digit left unread
      // leaves i short of the size, and the check below makes the value 0. Examples: "150" gives
      // 150; "12a", "-5" and "99999999999" (stopped after ten digits) give 0.
      for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && number <= 0x7FFFFFFF; ++i)
        number = number * 10 + (text[i] - '0');
      // Text that is not a whole number counts as 0.
      if (text.empty() || i != text.size()) number = 0;
      return number > term.value;
    }
    // This case is already answered at the top. It is listed so that the switch names every term.
    case T::NotRemote: break;
  }
  // This line is reached only for a term value outside the listed cases.
  return false;
}

// The static local is built on the first call, and the language makes that first build run only
// once. Every call returns the same vector.
const std::vector<TDependencyRule>& ConfigChangeRules() {
  static const std::vector<TDependencyRule> rules = MakeRules();
  return rules;
}

// The terms are ANDed, and evaluation stops at the first that fails. An empty list holds.
bool RuleHolds(const TDependencyRule& rule, ui::TComponent* root, bool remoteMode) {
  for (const auto& term : rule.all)
    if (!TermHolds(term, root, remoteMode)) return false;
  return true;
}

// The hooks are optional. A rule whose hook is unset has its state computed but not used.
void ApplyDependencyRules(ui::TComponent* root, bool remoteMode, ui::TComponent* sender,
                          const TDependencyHooks& hooks) {
  // Without a root there is nothing to look names up in, so the whole pass is skipped, including
  // DomainChange.
  if (!root) return;
  for (const auto& rule : ConfigChangeRules()) {
    // The state is read from the controls as they stand at this moment, including changes made by
    // earlier rules in this pass.
    const bool state = RuleHolds(rule, root, remoteMode);
    switch (rule.kind) {
      case TRuleTarget::Controls:
        // Every name in the rule receives the same state. Names that find nothing are ignored by
        // SetEnabled.
        for (auto name : rule.targets) SetEnabled(root->FindComponent(name), state);
        break;
      case TRuleTarget::DomainControls:
        // Domain rules carry no target names. The hook receives the rule's TDomainSwitch value and
        // decides which controls that means.
        if (hooks.EnableDomainControls) hooks.EnableDomainControls(rule.domain, state);
        break;
      case TRuleTarget::List:
        // List rules pass each name to the hook rather than enabling a component found by that
        // name.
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
  // This runs after the whole table, so the hook sees the final enabled states. It fires only when
  // the changed control is one of these two switches and the hook is set.
  if (sender && hooks.DomainChange &&
      (sender->Name() == "UseDomainExpiration" || sender->Name() == "DomainKeys"))
    hooks.DomainChange();
}
