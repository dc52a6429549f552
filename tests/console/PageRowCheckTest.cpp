// The start-up check of the rows that put the pages into the main window: a
// row the table refused, a row naming a content panel that does not exist,
// and a made page that never registered are reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/PageRow.h"
#include "console/SettingsPanels.h"
#include "console/forms/ConsoleMain.h"
#include "console/forms/PageRowCheck.h"
#include "ui/UI.h"

namespace {

using Faults = std::vector<std::string>;

TPageRow CheckedPageRow(std::string_view form, TSettingsPageKind kind, std::string_view panel) {
  return {.FormName = form,
          .CreationRank = 1,
          .Factory = [](ui::TApplication&) -> ui::TForm* { return nullptr; },
          .Page = kind,
          .Panel = panel};
}

TEST(PageRowCheck, ARefusedRowOrARowNamingAMissingPanelIsAFault) {
  TPageRowTable table;
  EXPECT_TRUE(table.Register(CheckedPageRow("TBackupForm", TSettingsPageKind::Backup, "BackupPanel")));
  EXPECT_TRUE(table.Register(CheckedPageRow("TProxyForm", TSettingsPageKind::Proxy, "WebServicesPanel")));
  // The same form under another kind, and another form under a kind already
  // taken; the same row again replaces it.
  EXPECT_TRUE(table.Register(CheckedPageRow("TBackupForm", TSettingsPageKind::Backup, "BackupPanel")));
  EXPECT_FALSE(table.Register(CheckedPageRow("TBackupForm", TSettingsPageKind::Migrate, "MigrationPanel")));
  EXPECT_FALSE(table.Register(CheckedPageRow("TMigrateForm", TSettingsPageKind::Backup, "MigrationPanel")));
  const TSettingsPanel panels[] = {
      {"SIPPanel", SIPPanel, "SIPPanel", "General"},
      {"FTPPanel", FTPPanel, "FTPPanel", nullptr},
  };

  EXPECT_EQ(PageRowFaults(table, panels),
            (Faults{"The row of TBackupForm was refused: another form has its page kind, its form has another kind, "
                    "or it has no factory.",
                    "The row of TMigrateForm was refused: another form has its page kind, its form has another kind, "
                    "or it has no factory.",
                    "The page row of TProxyForm names the content panel WebServicesPanel, which does not exist.",
                    "The settings page FTPPanel names the content panel FTPPanel, which does not exist."}));
}

TEST(PageRowCheck, AMadeFormWhosePageDidNotRegisterIsAFault) {
  TPageRowTable table;
  EXPECT_TRUE(table.Register(CheckedPageRow("TBackupForm", TSettingsPageKind::Backup, "BackupPanel")));
  // A dialog has no page to register.
  EXPECT_TRUE(table.Register(TPageRow{.FormName = "TRouteForm",
                                      .CreationRank = 2,
                                      .Factory = [](ui::TApplication&) -> ui::TForm* { return nullptr; }}));
  TShellServices services;
  EXPECT_EQ(UnregisteredPageFaults(table, services),
            Faults{"The form TBackupForm was made but its page did not register."});
  ISettingsPage page;
  services.SetPage(TSettingsPageKind::Backup, &page);
  EXPECT_EQ(UnregisteredPageFaults(table, services), Faults{});
}

TEST(PageRowCheck, TheConsolesOwnRowsNameWhatExists) { EXPECT_EQ(PageRowFaults(ConsoleForms()), Faults{}); }

// Each step takes the pages in the order of its own rank, whatever the order
// the rows came in; equal ranks keep that order.
TEST(PageRowTable, EachStepOrdersThePagesByItsRank) {
  using K = TSettingsPageKind;
  TPageRowTable table;
  auto add = [&](std::string_view form, K kind, int creation, int panelRank, int reloadRank, int applyRank) {
    TPageRow row = CheckedPageRow(form, kind, "SIPPanel");
    row.CreationRank = creation;
    row.PanelRank = panelRank;
    row.Reload = reloadRank ? TReloadStep::Reset : TReloadStep::None;
    row.ReloadRank = reloadRank;
    row.ApplyRank = applyRank;
    ASSERT_TRUE(table.Register(row));
  };
  add("TC", K::SIPRules, 30, 2, 1, 0);
  add("TA", K::SIPGateways, 10, 1, 3, 2);
  add("TB", K::Proxy, 20, 2, 2, 1);
  add("TD", K::Backup, 10, 3, 0, 0);

  std::vector<std::string> made;
  for (const TPageRow& row : table.Rows()) made.emplace_back(row.FormName);
  EXPECT_EQ(made, (std::vector<std::string>{"TA", "TD", "TB", "TC"}));
  EXPECT_EQ(table.PanelPages("SIPPanel"), (std::vector<K>{K::SIPGateways, K::Proxy, K::SIPRules, K::Backup}));
  EXPECT_TRUE(table.PanelPages("FTPPanel").empty());
  std::vector<K> reload;
  for (const TPageRow* row : table.ReloadSteps()) reload.push_back(*row->Page);
  EXPECT_EQ(reload, (std::vector<K>{K::SIPRules, K::Proxy, K::SIPGateways}));
  EXPECT_EQ(table.ApplyOrder(), (std::vector<K>{K::Proxy, K::SIPGateways}));
}

}  // namespace
