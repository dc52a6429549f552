// What the monitor keeps between runs of the console: the choices of the
// sessions and logs views, the session list's column layout, and the state
// of the volume and user statistics panels, read from a seeded preferences
// file at start and written back at exit.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MonitorWindow.h"
#include "console/ConsolePrefs.h"
#include "console/SavedLayouts.h"
#include "console/TConsolePreferences.h"
#include "platform/FilePreferenceStore.h"
#include "support/TempDir.h"

namespace {

using namespace ui;

const std::string kMonitorPanelsKey = std::string(kConsolePreferencesKey) + "\\DynPanels";

class MonitorRestart : public monitortest::MonitorWindow {
 protected:
  // Ends the windows of the fixture; the next start reads `file`.
  MonitorRestart() { CloseWindows(); }
  // The windows write into the store of this class, so they go first.
  ~MonitorRestart() override { Stop(); }

  // A start of the console over the preferences file as it is now.
  void Start() {
    store = std::make_unique<FilePreferenceStore>(file);
    OpenWindows(*store);
  }
  // The exit: the windows go and write the file.
  void Stop() {
    CloseWindows();
    store.reset();
  }

  // The console preferences record the file holds.
  TConsolePreferences StoredRecord() {
    FilePreferenceStore reader(file);
    TConsolePreferences record;
    auto value = reader.ReadValue(kConsolePreferencesKey, "Settings");
    EXPECT_TRUE(value && value->Data.size() == record.size());
    if (value && value->Data.size() == record.size()) std::copy(value->Data.begin(), value->Data.end(), record.data());
    return record;
  }
  void StoreRecord(const TConsolePreferences& record) {
    FilePreferenceStore writer(file);
    ASSERT_TRUE(writer.WriteBinary(kConsolePreferencesKey, "Settings",
                                   std::string(reinterpret_cast<const char*>(record.data()), record.size())));
  }

  testsupport::TempDir folder;
  std::string file = folder.file("config/corvane/preferences.ini");
  std::unique_ptr<FilePreferenceStore> store;
};

std::vector<int> ColumnWidths(const TListView& list) {
  std::vector<int> widths;
  for (int i = 0; i < list.ColumnCount(); ++i) widths.push_back(list.Column(i).Width);
  return widths;
}

TEST_F(MonitorRestart, TheSessionsAndLogsChoicesAndTheSessionColumnsComeBackAtTheNextStart) {
  TConsolePreferences seeded;
  seeded.SetActiveSessions(2);
  seeded.SetSessionMode(1);
  seeded.SetSessionFilterServer(1);
  seeded.SetSessionFilterStatus(3);
  seeded.SetSessionFilterIP("10.0.0.*");
  seeded.SetSessionFilterValue("ann@example.com");
  seeded.SetServiceLogs(4);
  seeded.SetFromLogs("8:30");
  seeded.SetToLogs("17:45");
  StoreRecord(seeded);
  {
    FilePreferenceStore writer(file);
    TListLayout columns;
    columns.ColumnWidths = {61, 62, 63, 64, 65, 66, 67};
    ASSERT_TRUE(SaveListLayout(&writer, "ActiveList", columns));
  }

  Start();
  EXPECT_EQ(monitor->ActiveSessions->ItemIndex(), 2);
  EXPECT_EQ(monitor->SessionMode->ItemIndex(), 1);
  EXPECT_EQ(monitor->SessionFilterServer->ItemIndex(), 1);
  EXPECT_EQ(monitor->SessionFilterStatus->ItemIndex(), 3);
  EXPECT_EQ(monitor->SessionFilterIP->Text(), "10.0.0.*");
  EXPECT_EQ(monitor->SessionFilterValue->Text(), "ann@example.com");
  EXPECT_EQ(monitor->ServiceLogs->ItemIndex(), 4);
  EXPECT_EQ(monitor->FromLogsEdit->Text(), "8:30");
  EXPECT_EQ(monitor->ToLogsEdit->Text(), "17:45");
  EXPECT_EQ(ColumnWidths(*monitor->ActiveList), (std::vector<int>{61, 62, 63, 64, 65, 66, 67}));
  // Putting the choices back asks the service for nothing: the list is read
  // when its panel first shows.
  EXPECT_FALSE(monitor->SessionsBusy());
  EXPECT_EQ(monitor->ActiveList->Count(), 0);

  // The administrator changes them; the exit keeps what the views show.
  monitor->SessionFilterStatus->ItemIndexFromUser(0);
  SettleWhile([this] { return monitor->SessionsBusy(); });
  monitor->SessionFilterIP->TextFromUser("192.168.1.1");
  monitor->ServiceLogs->ItemIndexFromUser(10);
  monitor->FromLogsEdit->TextFromUser("");  // an empty time keeps the view's own
  monitor->ActiveList->ColumnWidthFromUser(6, 300);
  Stop();
  const TConsolePreferences stored = StoredRecord();
  EXPECT_EQ(stored.SessionFilterStatus(), 0);
  EXPECT_EQ(stored.SessionFilterIP(), "192.168.1.1");
  EXPECT_EQ(stored.ServiceLogs(), 10);
  EXPECT_EQ(stored.FromLogs(), "");
  EXPECT_EQ(stored.ToLogs(), "17:45");

  Start();
  EXPECT_EQ(monitor->SessionMode->ItemIndex(), 1);
  EXPECT_EQ(monitor->SessionFilterStatus->ItemIndex(), 0);
  EXPECT_EQ(monitor->SessionFilterIP->Text(), "192.168.1.1");
  EXPECT_EQ(monitor->ServiceLogs->ItemIndex(), 10);
  EXPECT_EQ(monitor->FromLogsEdit->Text(), "0:00");
  EXPECT_EQ(monitor->ToLogsEdit->Text(), "17:45");
  EXPECT_EQ(monitor->ActiveList->Column(6).Width, 300);
  Stop();

  // Choices the lists do not have leave the views' own.
  TConsolePreferences odd = StoredRecord();
  odd.SetSessionMode(9);
  odd.SetServiceLogs(-5);
  StoreRecord(odd);
  Start();
  EXPECT_EQ(monitor->SessionMode->ItemIndex(), 0);
  EXPECT_EQ(monitor->ServiceLogs->ItemIndex(), 0);
}

TEST_F(MonitorRestart, TheVolumeAndUserStatisticsPanelsCollapseAndKeepTheirStateByName) {
  {
    FilePreferenceStore writer(file);
    ASSERT_TRUE(writer.WriteInteger(kMonitorPanelsKey, "GlobalMonitorPanel", 0));
    ASSERT_TRUE(writer.WriteInteger(kMonitorPanelsKey, "UserStatDynPanel", 0));
  }
  Start();
  const struct {
    TDynPanel* panel;
    const char* name;
    const char* caption;
    bool expanded;
  } panels[] = {
      {monitor->GlobalMonitorPanel, "GlobalMonitorPanel", "Global", false},
      {monitor->DomainMonitorPanel, "DomainMonitorPanel", "Domain", true},
      {monitor->UserMonitorPanel, "UserMonitorPanel", "User", true},
      {monitor->UserStatDynPanel, "UserStatDynPanel", "User Statistics", false},
  };
  for (const auto& row : panels) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.panel, nullptr);
    EXPECT_EQ(monitor->Find<TDynPanel>(row.name), row.panel);
    EXPECT_EQ(row.panel->ButtonCaption(), row.caption);
    EXPECT_EQ(row.panel->Expand(), row.expanded);
  }
  // The figures sit inside their panels.
  EXPECT_EQ(monitor->GlobalUpdate->Parent(), monitor->GlobalMonitorPanel);
  EXPECT_EQ(monitor->DomainEdit->Parent(), monitor->DomainMonitorPanel);
  EXPECT_EQ(monitor->UserChart->Parent(), monitor->UserMonitorPanel);
  EXPECT_EQ(monitor->Find<TLabel>("LastLV")->Parent(), monitor->UserStatDynPanel);
  // The volume sections stack: a collapsed one moves those below it up.
  EXPECT_EQ(monitor->GlobalMonitorPanel->Height(), monitor->GlobalMonitorPanel->ButtonHeight() + 3);
  EXPECT_EQ(monitor->DomainMonitorPanel->Top(),
            monitor->GlobalMonitorPanel->Top() + monitor->GlobalMonitorPanel->Height());
  EXPECT_EQ(monitor->UserMonitorPanel->Top(),
            monitor->DomainMonitorPanel->Top() + monitor->DomainMonitorPanel->Height());

  // A click on a bar toggles its panel; the exit keeps each state by name.
  monitor->GlobalMonitorPanel->PressFromUser(10, 5);
  monitor->DomainMonitorPanel->PressFromUser(10, 5);
  EXPECT_TRUE(monitor->GlobalMonitorPanel->Expand());
  EXPECT_FALSE(monitor->DomainMonitorPanel->Expand());
  Stop();
  FilePreferenceStore reader(file);
  EXPECT_EQ(reader.ReadValue(kMonitorPanelsKey, "GlobalMonitorPanel"), TPrefValue::Integer(1));
  EXPECT_EQ(reader.ReadValue(kMonitorPanelsKey, "DomainMonitorPanel"), TPrefValue::Integer(0));
  EXPECT_EQ(reader.ReadValue(kMonitorPanelsKey, "UserMonitorPanel"), TPrefValue::Integer(1));
  EXPECT_EQ(reader.ReadValue(kMonitorPanelsKey, "UserStatDynPanel"), TPrefValue::Integer(0));

  Start();
  EXPECT_TRUE(monitor->GlobalMonitorPanel->Expand());
  EXPECT_FALSE(monitor->DomainMonitorPanel->Expand());
  EXPECT_FALSE(monitor->UserStatDynPanel->Expand());
}

}  // namespace
