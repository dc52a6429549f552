#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/ConfigChangeRules.h"
#include "console/SettingsPanels.h"
#include "ui/UI.h"

namespace {

struct RulesWindow : ::testing::Test {
  RulesWindow() {
    for (const auto& panel : kSettingsPanels) panel.build(form, form->Make<ui::TPanel>("", form));
    form->Make<ui::TButton>("ApplyButton", form);
    form->Make<ui::TMenuItem>("ExportAccountsItem");
    form->Make<ui::TMenuItem>("ImportAccountsItem");
  }
  ~RulesWindow() override { form->Free(); }

  void Set(std::string_view name, const std::string& value) {
    ui::TComponent* c = form->FindComponent(name);
    ASSERT_NE(c, nullptr) << name;
    if (auto* b = dynamic_cast<ui::TCheckBox*>(c)) b->SetChecked(value == "1");
    else if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) r->SetChecked(value == "1");
    else if (auto* combo = dynamic_cast<ui::TComboBox*>(c)) combo->SetItemIndex(std::stoi(value));
    else dynamic_cast<ui::TControl*>(c)->SetText(value);
  }
  bool EnabledOf(std::string_view name) {
    ui::TComponent* c = form->FindComponent(name);
    if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) return m->Enabled();
    auto* control = dynamic_cast<ui::TControl*>(c);
    EXPECT_NE(control, nullptr) << name;
    return control && control->Enabled();
  }

  ui::TApplication app;
  ui::TForm* form = app.Make<ui::TForm>("ConfigForm");
};

struct RuleCase {
  std::vector<std::pair<std::string_view, std::string>> states;
  bool remote;
  std::vector<std::pair<std::string_view, bool>> expected;  // control, enabled
};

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
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    for (const auto& [name, value] : c.states) Set(name, value);
    ApplyDependencyRules(form, c.remote, form);
    for (const auto& [name, enabled] : c.expected) EXPECT_EQ(EnabledOf(name), enabled) << "case " << i << ": " << name;
  }
}

TEST_F(RulesWindow, OtherPagesAndTheAccountsFrameAreReachedThroughHooks) {
  ui::TFrame* frame = form->Make<ui::TFrame>("AccountsFrame", form);
  auto* expires = frame->Make<ui::TEdit>("DomainExpiresEdit", frame);
  auto* domainIP = frame->Make<ui::TButton>("DomainIP", frame);  // shares its name with the switch
  std::vector<std::pair<std::string, bool>> lists;
  bool wizardVisible = true;
  int refreshes = 0, domainChanges = 0;
  TDependencyHooks hooks;
  hooks.accountsFrame = frame;
  hooks.SetListEnabled = [&](std::string_view list, bool e) { lists.emplace_back(list, e); };
  hooks.SetWizardNodeVisible = [&](bool v) { wizardVisible = v; };
  hooks.RefreshPageButtons = [&] { ++refreshes; };
  hooks.DomainChange = [&] { ++domainChanges; };

  Set("ClosedRelay", "1");
  Set("TunnelBox", "0");
  Set("ClockSync", "1");
  Set("UseDomainExpiration", "0");
  Set("DomainIP", "1");
  ApplyDependencyRules(form, true, form, hooks);
  EXPECT_FALSE(wizardVisible);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(domainChanges, 0);
  EXPECT_FALSE(expires->Enabled());
  EXPECT_TRUE(domainIP->Enabled());
  EXPECT_TRUE(form->Find<ui::TCheckBox>("DomainIP")->Enabled()) << "the frame's rule must not touch the switch";
  const std::vector<std::pair<std::string, bool>> expected{
      {"IPRelay", true}, {"SSLTunnel", false}, {"DayTimeServers", true}, {"IMService", false}, {"IMHost", false}};
  EXPECT_EQ(lists, expected);

  Set("UseDomainExpiration", "1");
  ApplyDependencyRules(form, false, form->FindComponent("UseDomainExpiration"), hooks);
  EXPECT_TRUE(expires->Enabled());
  EXPECT_TRUE(wizardVisible);
  EXPECT_EQ(domainChanges, 1);
  ApplyDependencyRules(form, false, form->FindComponent("DomainKeys"), hooks);
  ApplyDependencyRules(form, false, form->FindComponent("DomainIP"), hooks);
  EXPECT_EQ(domainChanges, 2);
}

TEST(ConfigChangeRules, MissingControlsAreSkippedAndApplyIsAlwaysEnabled) {
  ui::TApplication app;
  ui::TForm* form = app.Make<ui::TForm>("ConfigForm");
  auto* apply = form->Make<ui::TButton>("ApplyButton", form);
  apply->SetEnabled(false);
  ApplyDependencyRules(form, false, form);
  EXPECT_TRUE(apply->Enabled());
  form->Free();
}

}  // namespace
