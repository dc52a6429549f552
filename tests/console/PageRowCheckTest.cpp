// The start-up check of the rows that put the pages into the main window: a
// row naming a form class or a content panel that does not exist, a factory
// the table refused, and a made page that never registered are reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/SettingsPanels.h"
#include "console/forms/ConsoleMain.h"
#include "console/forms/PageRowCheck.h"
#include "ui/UI.h"

namespace {

using Faults = std::vector<std::string>;

TEST(PageRowCheck, ARowNamingAMissingFormOrPanelOrARefusedFactoryIsAFault) {
  TPageRows rows = ProgramPageRows();
  const TSettingsPageInfo pages[] = {
      {TSettingsPageKind::Backup, "TBackupForm", "BackupPanel", true, true},
      {TSettingsPageKind::Migrate, "TMigrateFrom", "MigrationPanel", true, true},
      {TSettingsPageKind::Proxy, "TProxyForm", "WebServicesPanel", true, true},
  };
  const TSettingsPanel panels[] = {
      {"SIPPanel", SIPPanel, "SIPPanel", "General"},
      {"FTPPanel", FTPPanel, "FTPPanel", nullptr},
  };
  rows.Pages = pages;
  rows.Panels = panels;
  TConsoleFormTable table;
  const TFormFactory none = [](ui::TApplication&) -> ui::TForm* { return nullptr; };
  EXPECT_TRUE(table.Register("TBackupForm", none));
  EXPECT_FALSE(table.Register("TBackupFrom", none));

  EXPECT_EQ(PageRowFaults(rows, table),
            (Faults{"The page row of TMigrateFrom names a form that is not made.",
                    "The page row of TProxyForm names the content panel WebServicesPanel, which does not exist.",
                    "The settings page FTPPanel names the content panel FTPPanel, which does not exist.",
                    "The form TBackupFrom was registered but is not in the creation order."}));
}

TEST(PageRowCheck, AMadeFormWhosePageDidNotRegisterIsAFault) {
  TPageRows rows = ProgramPageRows();
  const TSettingsPageInfo pages[] = {
      {TSettingsPageKind::Backup, "TBackupForm", "BackupPanel", true, true},
      {TSettingsPageKind::Migrate, "TMigrateForm", "MigrationPanel", true, true},
  };
  rows.Pages = pages;
  TConsoleFormTable table;
  EXPECT_TRUE(table.Register("TBackupForm", [](ui::TApplication&) -> ui::TForm* { return nullptr; }));
  TShellServices services;
  // The migration page is not built here: no factory, no fault.
  EXPECT_EQ(UnregisteredPageFaults(rows, table, services),
            Faults{"The form TBackupForm was made but its page did not register."});
  ISettingsPage page;
  services.SetPage(TSettingsPageKind::Backup, &page);
  EXPECT_EQ(UnregisteredPageFaults(rows, table, services), Faults{});
}

TEST(PageRowCheck, TheProgramsOwnRowsNameWhatExists) {
  EXPECT_EQ(PageRowFaults(ProgramPageRows(), TConsoleFormTable{}), Faults{});
}

}  // namespace
