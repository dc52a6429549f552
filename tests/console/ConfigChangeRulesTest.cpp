/*
 * Checks ApplyDependencyRules, which turns controls of the configuration window on or off from the
 * states of the controls they depend on. A fixture builds every settings panel into one form.
 * Tests set check boxes, radio buttons, combo boxes and edits by component name, run the rules
 * with a remote flag and a sender, and read back each control's Enabled state. Rows that reach
 * beyond the window go through TDependencyHooks lambdas, which record what the rules do to the
 * accounts frame's domain switches, page lists, the wizard node and the page buttons. Each step
 * needs the states set first, then the rules run, then the results read.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/ConfigChangeRules.h"
#include "console/SettingsPanels.h"
#include "ui/UI.h"

namespace {

// Gives the rules a whole window to work on. Each entry of kSettingsPanels builds onto its own
// panel. The apply button and the two menu items are added by hand because the rules look them up
// by name as well.
struct RulesWindow : ::testing::Test {
  RulesWindow() {
    // Each panel's build function gets the form and a new unnamed panel owned by that form, so
    // FindComponent on the form reaches every control the panels make.
    for (const auto& panel : kSettingsPanels) panel.build(form, form->Make<ui::TPanel>("", form));
    form->Make<ui::TButton>("ApplyButton", form);
    form->Make<ui::TMenuItem>("ExportAccountsItem");
    form->Make<ui::TMenuItem>("ImportAccountsItem");
  }
  // The destructor body runs before the members are destroyed, so the form is freed while app
  // still exists.
  ~RulesWindow() override { form->Free(); }

  // A check box or radio button is checked only for exactly "1", so "0", "" and "2" all uncheck
  // it. A combo box gets std::stoi(value) as its item index, so "2" picks the third item and a
  // non-numeric value throws. Anything else takes the value as its text. ASSERT_NE returns from
  // this void function at once when the name is not on the form.
  void Set(std::string_view name, const std::string& value) {
    ui::TComponent* c = form->FindComponent(name);
    ASSERT_NE(c, nullptr) << name;
    if (auto* b = dynamic_cast<ui::TCheckBox*>(c)) b->SetChecked(value == "1");
    else if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) r->SetChecked(value == "1");
    else if (auto* combo = dynamic_cast<ui::TComboBox*>(c)) combo->SetItemIndex(std::stoi(value));
    else dynamic_cast<ui::TControl*>(c)->SetText(value);
  }
  // Menu items are read through their own Enabled. Anything else is read as a TControl. A name
  // that is missing or not a control records a failure and reads as disabled.
  bool EnabledOf(std::string_view name) {
    ui::TComponent* c = form->FindComponent(name);
    if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) return m->Enabled();
    auto* control = dynamic_cast<ui::TControl*>(c);
    EXPECT_NE(control, nullptr) << name;
    return control && control->Enabled();
  }

  // app is declared before form, so it already exists when form's initializer asks it to make the
  // window; swapping the two would use app before it is built.
  ui::TApplication app;
  ui::TForm* form = app.Make<ui::TForm>("ConfigForm");
};

// One scenario: states are applied in order, remote is passed to the rules, and expected pairs
// each control name with its Enabled state.
struct RuleCase {
  std::vector<std::pair<std::string_view, std::string>> states;
  bool remote;
  std::vector<std::pair<std::string_view, bool>> expected;  // control, enabled
};

// The cases share one window and nothing is reset between them, so states set by earlier cases
// stay in force. Each case names only the states its expectations turn on.
TEST_F(RulesWindow, EnabledStatesFollowTheControlsTheyDependOn) {
  const RuleCase cases[] = {
      {{{"TarpittingActive", "0"}, {"TarpitSpam", "1"}}, false, {{"TarpitScore", false}, {"TarpitSpam", false}}},
      {{{"TarpittingActive", "1"}, {"TarpitSpam", "1"}}, false, {{"TarpitScore", true}, {"CrossTarpit", true}}},
      {{{"TarpittingActive", "1"}, {"RBL", "0"}}, false, {{"TarpitDNSBL", false}}},
      {{{"ODBC", "1"}}, false,
       {{"DBODBCSettings", true}, {"ConvertToSolvendBut", true}, {"ConvertToODBCBut", true}}},
      {{{"ODBC", "1"}, {"CalendaringActive", "1"}}, true,
       {{"DBODBCSettings", true}, {"ConvertToSolvendBut", false}, {"ConvertToODBCBut", false},
        {"CalBrowse", false}, {"CalendarModeButton", true}, {"ExportAccountsItem", false},
        {"ImportAccountsItem", false}, {"OpenIMArchiveButton", false}}},
      {{{"Standard", "1"}, {"CalendaringActive", "1"}}, false,
       {{"DBODBCSettings", false}, {"ConvertToODBCBut", false}, {"CalBrowse", true}, {"ExportAccountsItem", true}}},
      {{{"SMTPServerEdit", ""}}, false, {{"MXReconnect", false}}},
      {{{"SMTPServerEdit", "relay.example.org"}}, false, {{"MXReconnect", true}}},
      {{{"ActiveMonitor", "0"}}, false, {{"ReportAddressEdit", false}, {"SMSelectButton", false}, {"CPUPeriod", false}}},
      {{{"ActiveMonitor", "1"}}, false, {{"ReportAddressEdit", true}, {"SMSelectButton", true}, {"DiskSpaceButton", true}}},
      {{{"SIPActive", "1"}, {"SIPSDPProxy", "1"}, {"RTPNAT", "1"}}, false,
       {{"RTPNAT", true}, {"RTPStart", true}, {"RTPEnd", true}}},
      {{{"SIPActive", "1"}, {"SIPSDPProxy", "1"}, {"RTPNAT", "0"}}, false, {{"RTPStart", false}, {"RTPEnd", false}}},
      {{{"SIPActive", "0"}, {"SIPSDPProxy", "1"}, {"RTPNAT", "2"}}, false,
       {{"RTPNAT", false}, {"RTPStart", false}, {"SIPProxy", false}}},
      {{{"LDAPCheckBox", "1"}, {"LDAPSharedAddresbook", "1"}}, true, {{"SynchronizeNow", true}, {"LDAPButton", true}}},
      {{{"LDAPCheckBox", "0"}, {"LDAPSharedAddresbook", "1"}}, false,
       {{"LDAPSharedAddresbook", false}, {"SynchronizeNow", false}}},
      {{{"ClosedRelay", "1"}, {"DomainIPShielding", "1"}}, false, {{"DomainIPShielding", true}, {"DomainIPShieldButton", true}}},
      {{{"OpenRelay", "1"}, {"DomainIPShielding", "1"}}, false, {{"DomainIPShielding", false}, {"DomainIPShieldButton", false}}},
      {{{"DenyESMTP", "1"}, {"SaveLogFiles", "0"}}, false, {{"DisableSMTPAuth", false}, {"DeleteEdit", false}, {"FlushButton", false}}},
      {{{"NetworkConnect", "1"}}, false, {{"OtherScheduleButton", false}, {"DDemandBut", false}}},
      {{{"DialOnDemand", "1"}}, false, {{"OtherScheduleButton", true}, {"DDemandBut", true}}},
  };
  // The index is kept so a failure message can name the case.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    for (const auto& [name, value] : c.states) Set(name, value);
    ApplyDependencyRules(form, c.remote, form);
    for (const auto& [name, enabled] : c.expected) EXPECT_EQ(EnabledOf(name), enabled) << "case " << i << ": " << name;
  }
}

// Every rule row, each with the states that make its condition hold and then
// the smallest change that breaks it. A target is a control of the window,
// "domain:" the accounts frame's domain-page controls of a switch, "list:" a
// page's list, "node:" the wizard node, "pages" the page buttons' own rules;
// "remote" in the states is the remote flag.
struct RowCase {
  // Names to check after each run: controls of the window or the prefixed pseudo-targets described
  // above.
  std::vector<std::string_view> targets;
  // States applied to make the row's condition hold.
  std::vector<std::pair<std::string_view, std::string>> on;
  // Applied on top of on, so only the listed states change between the two checks.
  std::vector<std::pair<std::string_view, std::string>> off;  // empty: always on
};

// Walks every rule row against one window. Controls the panels do not make are added by name
// first, so the rules and the helpers can find them.
TEST_F(RulesWindow, EachRuleRowEnablesItsTargetsExactlyWhileItsConditionHolds) {
  // The GroupWare page's calendar controls and the monitor's button are not
  // on the window yet: stand-ins carry their names.
  for (const char* name : {"SyncMLActive", "CalDAVActive", "CalendarAnonymous"}) form->Make<ui::TCheckBox>(name, form);
  // Made with the form as owner, so Set, EnabledOf and the rules find them by name, and Free
  // releases them.
  for (const char* name : {"CalendarNotificationSender", "CalendarNotificationFrom", "DMSourceDSN", "DMDestDSN"})
    form->Make<ui::TEdit>(name, form);
  for (const char* name : {"SyncMLDefaultData", "SyncMLLogging", "CalDAVLogging"}) form->Make<ui::TComboBox>(name, form);
  for (const char* name : {"MigrateGWButton", "ExploreButton"}) form->Make<ui::TButton>(name, form);
  // Each hook stores the last value per key, so stateOf reads what the latest run decided.
  std::map<TDomainSwitch, bool> domainControls;
  std::map<std::string, bool> lists;
  bool wizardVisible = false;
  // Reset before each run by apply, so the "pages" target means exactly one refresh in that run.
  int pageRefreshes = 0;
  TDependencyHooks hooks;
  hooks.EnableDomainControls = [&](TDomainSwitch which, bool e) { domainControls[which] = e; };
  hooks.SetListEnabled = [&](std::string_view list, bool e) { lists[std::string(list)] = e; };
  hooks.SetWizardNodeVisible = [&](bool v) { wizardVisible = v; };
  hooks.RefreshPageButtons = [&] { ++pageRefreshes; };
  // The remote flag persists across rows just as control states do.
  bool remote = false;
  // The name "remote" sets the flag instead of a control. Every other pair goes through Set, and
  // the rules then run with the form as sender and with the recording hooks.
  auto apply = [&](const std::vector<std::pair<std::string_view, std::string>>& states) {
    for (const auto& [name, value] : states) {
      if (name == "remote") remote = value == "1";
      else Set(name, value);
    }
    pageRefreshes = 0;
    ApplyDependencyRules(form, remote, form, hooks);
  };
  // Dispatches on the target's prefix; rfind(prefix, 0) == 0 is a starts-with test. A target with
  // no prefix is read with EnabledOf.
  auto stateOf = [&](std::string_view target) {
    // substr(7) drops "domain:", so "domain:DiskQuota" becomes "DiskQuota". switches.at throws on
    // a name not in the table, and a switch the rules never set fails and reads as false.
    if (target.rfind("domain:", 0) == 0) {
      const std::map<std::string_view, TDomainSwitch> switches{
          {"AccountDefaults", TDomainSwitch::AccountDefaults}, {"DiskQuota", TDomainSwitch::DiskQuota},
          {"UserLimits", TDomainSwitch::UserLimits},           {"Expiration", TDomainSwitch::Expiration},
          {"HeaderFooter", TDomainSwitch::HeaderFooter},       {"DomainKey", TDomainSwitch::DomainKey},
          {"BoundIP", TDomainSwitch::BoundIP},                 {"Hostname", TDomainSwitch::Hostname}};
      auto it = domainControls.find(switches.at(target.substr(7)));
      EXPECT_NE(it, domainControls.end()) << target;
      return it != domainControls.end() && it->second;
    }
    // substr(5) drops "list:", so "list:IPRelay" looks up "IPRelay". A list the hook never
    // received reads as false.
    if (target.rfind("list:", 0) == 0) {
      auto it = lists.find(std::string(target.substr(5)));
      EXPECT_NE(it, lists.end()) << target;
      return it != lists.end() && it->second;
    }
    if (target == "node:WizardPanel") return wizardVisible;
    // The page buttons count as on when the run refreshed them exactly once.
    if (target == "pages") return pageRefreshes == 1;
    return EnabledOf(target);
  };
  // The rows run top to bottom on the same window, so each row's on states are applied over
  // whatever earlier rows left set. A target listed with two off rows is checked against each part
  // of a compound condition.
  const RowCase rows[] = {
      {{"ExploreButton", "OpenIMArchiveButton"}, {{"remote", "0"}}, {{"remote", "1"}}},
      {{"node:WizardPanel"}, {{"remote", "0"}}, {{"remote", "1"}}},
      {{"ApplyButton"}, {{"remote", "1"}}, {}},
      {{"DisableSMTPAuth"}, {{"DenyESMTP", "0"}}, {{"DenyESMTP", "1"}}},
      {{"DBODBCSettings"}, {{"ODBC", "1"}}, {{"Standard", "1"}}},
      {{"DBODBCSettings"}, {{"ODBC", "1"}}, {{"Professional", "1"}}},
      {{"ConvertToSolvendBut", "ConvertToODBCBut"}, {{"ODBC", "1"}, {"remote", "0"}}, {{"Standard", "1"}}},
      {{"ConvertToSolvendBut", "ConvertToODBCBut"}, {{"ODBC", "1"}, {"remote", "0"}}, {{"remote", "1"}}},
      {{"DeleteEdit", "LogCacheEdit", "LogRotationEdit", "FlushButton"}, {{"SaveLogFiles", "1"}}, {{"SaveLogFiles", "0"}}},
      {{"SysLogEdit"}, {{"SyslogServer", "1"}}, {{"SyslogServer", "0"}}},
      {{"RBLButton", "CloseRBLConn", "RBLBypassBut"}, {{"RBL", "1"}}, {{"RBL", "0"}}},
      {{"DDemandBut"}, {{"DialOnDemand", "1"}}, {{"DialOnDemand", "0"}}},
      {{"RejectLocalBypass"}, {{"RejectLocalUnauthorized", "1"}}, {{"RejectLocalUnauthorized", "0"}}},
      {{"LoginPolicyAttempts", "LoginPolicyMinutes"}, {{"LoginPolicy", "1"}}, {{"LoginPolicy", "0"}}},
      {{"IPRestrictionButton"}, {{"IPLoginRestrict", "1"}}, {{"IPLoginRestrict", "0"}}},
      {{"ReportAddressEdit", "SMSelectButton", "MemoryEdit", "MinimalDiskEdit", "CPUPercUsage", "CPUPeriod",
        "DiskSpaceButton"},
       {{"ActiveMonitor", "1"}},
       {{"ActiveMonitor", "0"}}},
      {{"MaxMailSizeEdit"}, {{"MaxMailSize", "1"}}, {{"MaxMailSize", "0"}}},
      {{"DNSCacheLimit"}, {{"DNSCache", "1"}}, {{"DNSCache", "0"}}},
      {{"list:IPRelay", "DomainIPShielding"}, {{"ClosedRelay", "1"}}, {{"OpenRelay", "1"}}},
      {{"DomainIPShieldButton"}, {{"ClosedRelay", "1"}, {"DomainIPShielding", "1"}}, {{"DomainIPShielding", "0"}}},
      {{"DomainIPShieldButton"}, {{"ClosedRelay", "1"}, {"DomainIPShielding", "1"}}, {{"OpenRelay", "1"}}},
      {{"POP3SMTPEdit"}, {{"POP3SMTPRelay", "1"}}, {{"POP3SMTPRelay", "0"}}},
      {{"HeaderFooterButton", "domain:HeaderFooter"}, {{"HeaderActive", "1"}}, {{"HeaderActive", "0"}}},
      {{"CrossTarpit", "RelayTarpit", "CloseSessionTarpit", "TarpitBlockIP", "TarpittedIPButton", "TarCountEdit",
        "TarPeriodEdit", "TarpitBypassB", "BlockIP", "BlockIPEdit", "TarpitMaxSize", "TarpitSpam", "TarpitRSET"},
       {{"TarpittingActive", "1"}},
       {{"TarpittingActive", "0"}}},
      {{"TarpitMaxSizeValue", "TarpitMaxSizePeriod"}, {{"TarpittingActive", "1"}, {"TarpitMaxSize", "1"}},
       {{"TarpitMaxSize", "0"}}},
      {{"TarpitMaxSizeValue", "TarpitMaxSizePeriod"}, {{"TarpittingActive", "1"}, {"TarpitMaxSize", "1"}},
       {{"TarpittingActive", "0"}}},
      {{"TarpitScore"}, {{"TarpittingActive", "1"}, {"TarpitSpam", "1"}}, {{"TarpitSpam", "0"}}},
      {{"TarpitDNSBL"}, {{"TarpittingActive", "1"}, {"RBL", "1"}}, {{"RBL", "0"}}},
      {{"TarpitRSETCount"}, {{"TarpittingActive", "1"}, {"TarpitRSET", "1"}}, {{"TarpitRSET", "0"}}},
      {{"OtherScheduleButton", "DialConnectNowButton"}, {{"NetworkConnect", "0"}}, {{"NetworkConnect", "1"}}},
      {{"LDAPCheckBox"}, {{"remote", "0"}}, {}},
      {{"LDAPSharedAddresbook", "LDAPButton", "slapdconfbutton"}, {{"LDAPCheckBox", "1"}}, {{"LDAPCheckBox", "0"}}},
      {{"SynchroBypass", "SynchronizeNow"}, {{"LDAPCheckBox", "1"}, {"LDAPSharedAddresbook", "1"}},
       {{"LDAPSharedAddresbook", "0"}}},
      {{"SynchroBypass", "SynchronizeNow"}, {{"LDAPCheckBox", "1"}, {"LDAPSharedAddresbook", "1"}},
       {{"LDAPCheckBox", "0"}}},
      {{"list:SSLTunnel"}, {{"TunnelBox", "1"}}, {{"TunnelBox", "0"}}},
      {{"list:DayTimeServers"}, {{"ClockSync", "1"}}, {{"ClockSync", "0"}}},
      {{"IMPrimaryDomain", "IMModeButton", "IMUntrusted", "IMAccountRegister", "IMEnabledServerTimeVersion",
        "IMServerTransfer", "list:IMService", "list:IMHost"},
       {{"IMActive", "1"}},
       {{"IMActive", "0"}}},
      {{"SIPRegistrar", "SIPProxy", "SIPDisableAnonymous", "SIPProcButton", "SIPRecordRoute", "SIPLocalNetEdit",
        "SIPLocalNet", "SIPExtHost", "SIPSDPProxy", "SIPUseOtherProxy", "SIPCalls", "SIPMaxCallsEdit"},
       {{"SIPActive", "1"}},
       {{"SIPActive", "0"}}},
      {{"SIPSecurityBypass"}, {{"SIPActive", "1"}, {"SIPDisableAnonymous", "1"}}, {{"SIPDisableAnonymous", "0"}}},
      {{"SIPOtherProxy"}, {{"SIPActive", "1"}, {"SIPUseOtherProxy", "1"}}, {{"SIPUseOtherProxy", "0"}}},
      {{"RTPNAT"}, {{"SIPActive", "1"}, {"SIPSDPProxy", "1"}}, {{"SIPSDPProxy", "0"}}},
      {{"RTPStart", "RTPEnd"}, {{"SIPActive", "1"}, {"SIPSDPProxy", "1"}, {"RTPNAT", "1"}}, {{"RTPNAT", "0"}}},
      {{"RTPStart", "RTPEnd"}, {{"SIPActive", "1"}, {"SIPSDPProxy", "1"}, {"RTPNAT", "1"}}, {{"SIPActive", "0"}}},
      {{"SIPCallsEdit"}, {{"SIPActive", "1"}, {"SIPCalls", "1"}}, {{"SIPCalls", "0"}}},
      {{"CalendarODBCSettings", "CalendarModeButton", "CalendarAnonymous", "CalendarNotificationSender",
        "CalendarNotificationFrom", "SyncMLActive", "CalDAVActive", "DMSourceDSN", "DMDestDSN", "MigrateGWButton"},
       {{"CalendaringActive", "1"}},
       {{"CalendaringActive", "0"}}},
      {{"CalBrowse"}, {{"CalendaringActive", "1"}, {"remote", "0"}}, {{"remote", "1"}}},
      {{"SyncMLDefaultData", "SyncMLLogging"}, {{"CalendaringActive", "1"}, {"SyncMLActive", "1"}},
       {{"SyncMLActive", "0"}}},
      {{"SyncMLDefaultData", "SyncMLLogging"}, {{"CalendaringActive", "1"}, {"SyncMLActive", "1"}},
       {{"CalendaringActive", "0"}}},
      {{"CalDAVLogging"}, {{"CalendaringActive", "1"}, {"CalDAVActive", "1"}}, {{"CalDAVActive", "0"}}},
      {{"CalDAVLogging"}, {{"CalendaringActive", "1"}, {"CalDAVActive", "1"}}, {{"CalendaringActive", "0"}}},
      {{"VRFYBypassButton"}, {{"DenyVRFY", "1"}}, {{"DenyVRFY", "0"}}},
      {{"ArchiveDeleteEdit"}, {{"MessageArchiving", "1"}}, {{"MessageArchiving", "0"}}},
      {{"rDNSButtonBypass"}, {{"RejectrDNS", "1"}}, {{"RejectrDNS", "0"}}},
      {{"MXButtonBypass"}, {{"RejectMX", "1"}}, {{"RejectMX", "0"}}},
      {{"ExportAccountsItem", "ImportAccountsItem"}, {{"remote", "0"}}, {{"remote", "1"}}},
      {{"PassLength", "PassSpecialCount", "PassNonAlphaCount", "PassUserAlias"}, {{"PasswordPolicy", "1"}},
       {{"PasswordPolicy", "0"}}},
      {{"PassExpireDays"}, {{"PassExpire", "1"}}, {{"PassExpire", "0"}}},
      {{"MailboxPathPrefix"}, {{"MailboxPathSorting", "1"}}, {{"MailboxPathSorting", "0"}}},
      {{"SRSKey"}, {{"SRS", "1"}}, {{"SRS", "0"}}},
      {{"pages"}, {{"remote", "1"}}, {}},
      {{"domain:AccountDefaults"}, {{"UseAccountDefaults", "1"}}, {{"UseAccountDefaults", "0"}}},
      {{"domain:DiskQuota"}, {{"DomainDiskQuota", "1"}}, {{"DomainDiskQuota", "0"}}},
      {{"WelcomeButton"}, {{"UseWelcomeBox", "1"}}, {{"UseWelcomeBox", "0"}}},
      {{"domain:UserLimits"},
       {{"DomainUserLimits", "1"}},
       {{"DomainUserLimits", "0"}}},
      {{"domain:Expiration"},
       {{"UseDomainExpiration", "1"}},
       {{"UseDomainExpiration", "0"}}},
      {{"domain:DomainKey"}, {{"DomainKeys", "1"}}, {{"DomainKeys", "0"}}},
      {{"domain:BoundIP"}, {{"DomainIP", "1"}}, {{"DomainIP", "0"}}},
      {{"domain:Hostname"}, {{"DomainHostname", "1"}}, {{"DomainHostname", "0"}}},
      {{"MXReconnect"}, {{"SMTPServerEdit", "relay.example.org"}}, {{"SMTPServerEdit", ""}}},
  };
  // The trace names the first target and the first off state, for example "DomainIPShieldButton
  // off by OpenRelay".
  for (const RowCase& row : rows) {
    SCOPED_TRACE(std::string(row.targets.front()) + (row.off.empty() ? "" : " off by " + std::string(row.off.front().first)));
    apply(row.on);
    for (std::string_view target : row.targets) EXPECT_TRUE(stateOf(target)) << target << " with its condition on";
    // Rows with no off states are checked only in their on form.
    if (row.off.empty()) continue;
    apply(row.off);
    for (std::string_view target : row.targets) EXPECT_FALSE(stateOf(target)) << target << " with its condition off";
  }
}

// Checks what the rules pass to the hooks and how the sender decides which hooks fire.
TEST_F(RulesWindow, OtherPagesAndTheAccountsFrameAreReachedThroughHooks) {
  std::map<TDomainSwitch, bool> domainControls;
  // A vector, not a map, so both the order of SetListEnabled calls and their count are checked.
  std::vector<std::pair<std::string, bool>> lists;
  // Starts true, so a false after the remote run shows the hook was called with false.
  bool wizardVisible = true;
  int refreshes = 0, domainChanges = 0;
  TDependencyHooks hooks;
  hooks.EnableDomainControls = [&](TDomainSwitch which, bool e) { domainControls[which] = e; };
  hooks.SetListEnabled = [&](std::string_view list, bool e) { lists.emplace_back(list, e); };
  hooks.SetWizardNodeVisible = [&](bool v) { wizardVisible = v; };
  hooks.RefreshPageButtons = [&] { ++refreshes; };
  hooks.DomainChange = [&] { ++domainChanges; };

  Set("ClosedRelay", "1");
  Set("TunnelBox", "0");
  Set("ClockSync", "1");
  Set("UseDomainExpiration", "0");
  Set("DomainIP", "1");
  // A remote run with the whole form as sender.
  ApplyDependencyRules(form, true, form, hooks);
  EXPECT_FALSE(wizardVisible);
  EXPECT_EQ(refreshes, 1);
  // The whole form as sender leaves DomainChange uncalled.
  EXPECT_EQ(domainChanges, 0);
  EXPECT_FALSE(domainControls.at(TDomainSwitch::Expiration));
  EXPECT_TRUE(domainControls.at(TDomainSwitch::BoundIP));
  EXPECT_EQ(domainControls.size(), 8u) << "every switch of the domain page is set on each run";
  EXPECT_TRUE(form->Find<ui::TCheckBox>("DomainIP")->Enabled()) << "the frame's rule must not touch the switch";
  // One call per list in this order. IPRelay follows ClosedRelay, SSLTunnel follows TunnelBox,
  // DayTimeServers follows ClockSync, and both IM lists are off because IMActive is never set on
  // this window.
  const std::vector<std::pair<std::string, bool>> expected{
      {"IPRelay", true}, {"SSLTunnel", false}, {"DayTimeServers", true}, {"IMService", false}, {"IMHost", false}};
  EXPECT_EQ(lists, expected);

  Set("UseDomainExpiration", "1");
  // A local run whose sender is the expiration switch. It shows the wizard node again, enables the
  // Expiration controls and fires DomainChange once.
  ApplyDependencyRules(form, false, form->FindComponent("UseDomainExpiration"), hooks);
  EXPECT_TRUE(domainControls.at(TDomainSwitch::Expiration));
  EXPECT_TRUE(wizardVisible);
  EXPECT_EQ(domainChanges, 1);
  // The two runs together raise the count from 1 to 2, so only one of these two senders reaches
  // DomainChange.
  ApplyDependencyRules(form, false, form->FindComponent("DomainKeys"), hooks);
  ApplyDependencyRules(form, false, form->FindComponent("DomainIP"), hooks);
  EXPECT_EQ(domainChanges, 2);
}

// On a bare form holding only the apply button, the rules skip every name they cannot find, and
// they enable Apply even when remote is false.
TEST(ConfigChangeRules, MissingControlsAreSkippedAndApplyIsAlwaysEnabled) {
  ui::TApplication app;
  ui::TForm* form = app.Make<ui::TForm>("ConfigForm");
  auto* apply = form->Make<ui::TButton>("ApplyButton", form);
  // Disabled first, so only the run can turn it on.
  apply->SetEnabled(false);
  ApplyDependencyRules(form, false, form);
  EXPECT_TRUE(apply->Enabled());
  form->Free();
}

}  // namespace
