// The monitor form in a main window on the form model: where its views sit,
// the counters it shows, and the queue panel listing and acting off the
// user-interface thread.
#include "pages/monitor/forms/StatisticsForm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pages/monitor/MonitorWindow.h"
#include "pages/monitor/QueueInstallation.h"
#include "store/remote/RecordingServer.h"
#include "console/ConsoleStartup.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "platform/PreferenceStore.h"
#include "support/MainWindow.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace {

using monitortest::QueueInstallation;
using namespace ui;

class MonitorForm : public monitortest::MonitorWindow {
 protected:
  // The domain is set on the install before any test runs. The mailbox-queue tests address a user
  // of this domain.
  MonitorForm() { install.WithDomain("example.com"); }
  // Lets the window handle its messages until the queue work is done.
  void WaitForQueue() { SettleWhile([this] { return monitor->QueueBusy(); }); }
  // Compares what a counter label shows, looked up by its control name, rather than reading the
  // statistics records.
  std::string Label(const char* name) { return monitor->Find<TLabel>(name)->Caption(); }
  // Adds to the selection rather than replacing it, so two calls give a two-row selection. It
  // matches on the TMessageQueueItem that each row's Data points at, not on the row's caption.
  // Every row with that file name is selected, and a name that matches nothing changes nothing.
  void SelectRow(const std::string& caption) {
    for (int i = 0; i < monitor->QueueList->Count(); ++i)
      if (static_cast<const TMessageQueueItem*>(monitor->QueueList->Item(i)->Data)->FileName() == caption)
        monitor->QueueList->Item(i)->SetSelected(true);
  }
};

// Checks that the form's views are moved into the main window's content panels and that the host's
// services hand back this same form as the monitor.
TEST_F(MonitorForm, ItsViewsSitInTheMainWindowsPanelsAndItIsTheMonitor) {
  EXPECT_EQ(monitor->TrafficCountersPanel->Parent(), PageHost().ContentPanelNamed("CountersPanel"));
  EXPECT_EQ(monitor->MessageQueuePanel->Parent(), PageHost().ContentPanelNamed("MessageQueuePanel"));
  EXPECT_EQ(&PageHost().HostServices().Monitor(), monitor);
  // Entering the queue's panel lists it once.
  PageHost().ContentPanelNamed("MessageQueuePanel")->OnEnter(nullptr);
  // The flag is set as soon as the panel is entered, while the listing itself is still running.
  // The count is therefore only read after WaitForQueue.
  EXPECT_TRUE(monitor->QueueLoaded);
  WaitForQueue();
  // The default install queues five files across its folders.
  EXPECT_EQ(monitor->QueueList->Count(), 5);
  // Clearing the flag lets the next entry into the panel list the queue again.
  monitor->ResetLoaded();
  EXPECT_FALSE(monitor->QueueLoaded);
}

TEST_F(MonitorForm, CountersShowTheChosenServicesRecord) {
  // The flag is set directly so that ShowServiceStatistics can be called without entering the
  // counters panel first.
  monitor->CountersLoaded = true;
  testsupport::StatisticsRecordOf(*main, 0).SetStartTime(46000.0);
  // Records 0 and 1 get different totals, 7 and 9, so the label shows which record the chosen
  // combo item reads.
  testsupport::StatisticsRecordOf(*main, 0).SetConnectionsTotal(7);
  testsupport::StatisticsRecordOf(*main, 1).SetStartTime(46000.0);
  testsupport::StatisticsRecordOf(*main, 1).SetConnectionsTotal(9);
  monitor->ServiceStatistics->SetItemIndex(0);
  monitor->ShowServiceStatistics();
  EXPECT_EQ(Label("SCTV"), "7");
  EXPECT_TRUE(monitor->MessageCountersPanel->Visible());
  // With no messages counted, the label shows zero together with a zero percentage rather than
  // staying empty.
  EXPECT_EQ(Label("MSV"), "0 (0.00%)");

  monitor->ServiceStatistics->SetItemIndex(1);  // POP3
  monitor->ShowServiceStatistics();
  EXPECT_EQ(Label("SCTV"), "9");
  // The message counters panel is shown for item 0 and hidden for item 1, so its visibility
  // follows the chosen item.
  EXPECT_FALSE(monitor->MessageCountersPanel->Visible());

  monitor->ServiceStatistics->SetItemIndex(4);  // FTP: slot 6, not running
  monitor->ShowServiceStatistics();
  // A service that is not running leaves the value labels empty instead of showing zeros. The
  // caption labels keep their text.
  EXPECT_EQ(Label("SCTV"), "");
  EXPECT_EQ(Label("SRV"), "");
  EXPECT_EQ(monitor->Find<TLabel>("SRVCaption")->Caption(), "Running Time:") << "the caption labels stay";
}

// "Statistics..." of the services list's pop-up shows the counters of the
// row chosen there; with no row chosen it is off, like "Properties...".
TEST_F(MonitorForm, TheServicesPopupsStatisticsShowTheCountersOfTheChosenRow) {
  main->Show();  // the services list's rows are there once the window shows
  auto* list = main->Find<TListView>("ServicesList");
  auto* item = main->Find<TMenuItem>("ServiceStatisticsItem");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(item->Parent(), main->Find<TPopupMenu>("ServicesPopup")->Items());
  EXPECT_EQ(item->Caption(), "Statistics...");
  // With no row chosen, the menu item is off. Clicking it anyway must not switch the content to
  // the counters panel.
  list->SetItemIndex(-1);
  EXPECT_FALSE(item->Enabled());
  item->Click();
  EXPECT_NE(PageHost().CurrentContentControl(), PageHost().ContentPanelNamed("CountersPanel"));

  list->SetItemIndex(4);  // FTP, chosen as a click does
  ASSERT_TRUE(list->OnClick);
  // SetItemIndex alone does not run the click handler, so the handler is called by hand to update
  // the menu item's Enabled state the way a real click would.
  list->OnClick(list);
  ASSERT_EQ(list->ItemIndex(), 4);
  ASSERT_TRUE(item->Enabled());
  item->Click();
  EXPECT_EQ(PageHost().CurrentContentControl(), PageHost().ContentPanelNamed("CountersPanel"));
  // The services list's row index is copied into the counters combo. The combo's text confirms
  // that both controls use the same order for index 4.
  EXPECT_EQ(monitor->ServiceStatistics->ItemIndex(), 4);
  EXPECT_EQ(monitor->ServiceStatistics->Text(), "FTP");
}

TEST_F(MonitorForm, LocalCountersAreFetchedBehindTheWindow) {
  // Record 0 is pre-filled so that the check below proves the fetch overwrites older values rather
  // than keeping them.
  testsupport::StatisticsRecordOf(*main, 0).SetConnectionsTotal(5);  // from an earlier fetch
  PageHost().RefreshServiceStatistics(true);
  // The 20-second deadline makes a hung fetch fail the ASSERT below instead of hanging the run.
  // The loop keeps the window's messages handled while it waits, and the 1 ms sleep keeps it from
  // spinning.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (testsupport::StatisticsFetchBusy(*main) && std::chrono::steady_clock::now() < deadline) {
    app->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(testsupport::StatisticsFetchBusy(*main));
  EXPECT_EQ(testsupport::StatisticsRecordOf(*main, 0), TServiceStatistics()) << "no service runs here";
}

TEST_F(MonitorForm, RemoteCountersComeFromCommand4116AndAFailureKeepsThePreviousOnes) {
  remotetest::ScriptedServer server("a channel key only the counters test uses");
  // The status takes the first 4 bytes, and each record takes 120 bytes after it. Copying to
  // offset 4 + 120 therefore fills the second record, which is read back below as record 1.
  std::string reply(848, '\0');
  TServiceStatistics pop3;
  pop3.SetStartTime(46000.0);
  pop3.SetConnectionsTotal(42);
  std::memcpy(reply.data() + 4 + 120, pop3.Bytes().data(), 120);  // the records follow the status
  server.On(4116, [reply](const std::string&) { return reply; });
  ASSERT_TRUE(remotetest::ConnectClient(server.service(), "a channel key only the counters test uses"));
  // With RemoteMode on, the refresh goes to the connected server. Record 1 is checked right after
  // the call with no wait loop, so the remote fetch has finished by the time
  // RefreshServiceStatistics returns.
  RemoteMode = true;
  PageHost().RefreshServiceStatistics(true);
  EXPECT_EQ(testsupport::StatisticsRecordOf(*main, 1).ConnectionsTotal(), 42u);
  monitor->CountersLoaded = true;
  monitor->ServiceStatistics->SetItemIndex(1);
  monitor->ShowServiceStatistics();
  EXPECT_EQ(Label("SCTV"), "42");

  // From here on the server answers with a non-zero status, and the records must keep the 42 from
  // the last good fetch.
  server.service().SetStatus(1);
  PageHost().RefreshServiceStatistics(true);
  EXPECT_EQ(testsupport::StatisticsRecordOf(*main, 1).ConnectionsTotal(), 42u) << "a failed fetch keeps the records";
  // RemoteMode and the client connection are global, so they are undone here to keep later tests
  // local.
  RemoteMode = false;
  remotetest::DisconnectClient();
}

// The accounts frame's "show the user's queue" reaches the view through the
// monitor's interface, not through its controls' names.
TEST_F(MonitorForm, AUsersQueueIsChosenThroughTheMonitorsInterface) {
  // The call goes through an IMonitor reference only. The checks that follow show the result on
  // the form's own controls.
  IMonitor& shown = *monitor;
  shown.SelectMailboxQueue("john@example.com", 1);
  EXPECT_TRUE(monitor->MailboxQueueRadio->Checked());
  EXPECT_FALSE(monitor->ServerQueueRadio->Checked());
  EXPECT_EQ(monitor->UsersQueueEmail->Text(), "john@example.com");
  EXPECT_EQ(monitor->MailboxQueueType->ItemIndex(), 1);
  // The mailbox queue chosen above holds two files in the default install.
  monitor->RefreshQueueButtonClick(nullptr);
  WaitForQueue();
  EXPECT_EQ(monitor->QueueList->Count(), 2);
}

TEST_F(MonitorForm, TheQueueListsFiltersAndActs) {
  monitor->RefreshQueueButtonClick(nullptr);
  WaitForQueue();
  EXPECT_EQ(monitor->QueueList->Count(), 5);
  // The first status panel shows the row count followed by a space.
  EXPECT_EQ(monitor->QueueStatusBar->Panels()[0].Text, "5 ");
  EXPECT_FALSE(monitor->DeleteButton->Enabled());

  // With index 1 chosen, the incoming file drops out and five rows become four.
  monitor->ServerQueueType->SetItemIndex(1);  // "Outgoing queue"
  monitor->RefreshQueueButtonClick(nullptr);
  WaitForQueue();
  EXPECT_EQ(monitor->QueueList->Count(), 4) << "incoming files leave, the retry queue stays";

  SelectRow("abc.tmp");
  // One file sits in mail/forward and the other in its retry subfolder. The delete below has to
  // remove each file at its own path.
  SelectRow("old-99_2.tmp");
  EXPECT_TRUE(monitor->DeleteButton->Enabled());
  EXPECT_TRUE(monitor->SendNowButton->Enabled());
  // The sender chooses the action. The same handler is called with SendNowButton in
  // ActionsAskedWhileAListingRunsAreNotLost.
  monitor->DeleteButtonClick(monitor->DeleteButton);
  WaitForQueue();
  EXPECT_FALSE(install.Exists("mail/forward/abc.tmp"));
  EXPECT_FALSE(install.Exists("mail/forward/retry/old-99_2.tmp"));
  EXPECT_EQ(monitor->QueueList->Count(), 2);

  // Checking the mailbox radio unchecks the server radio and enables the email field.
  monitor->MailboxQueueRadio->SetChecked(true);
  EXPECT_FALSE(monitor->ServerQueueRadio->Checked());
  EXPECT_TRUE(monitor->UsersQueueEmail->Enabled());
  monitor->UsersQueueEmail->SetText("john@example.com");
  monitor->MailboxQueueType->SetItemIndex(1);
  monitor->RefreshQueueButtonClick(nullptr);
  WaitForQueue();
  EXPECT_EQ(monitor->QueueList->Count(), 2);
  SelectRow("a.tmp");
  EXPECT_TRUE(monitor->DeleteButton->Enabled());
  EXPECT_FALSE(monitor->SendNowButton->Enabled()) << "mailbox files can only be deleted";
  EXPECT_FALSE(monitor->BounceButton->Enabled());
}

// Notes the texts the monitor hands to the text editor.
class HeadEditor : public IServerFileEditor {
 public:
  // Records each display name and text pair, in call order, instead of opening an editor.
  void ShowText(const std::string& displayName, const std::string& text) override {
    shown.emplace_back(displayName, text);
  }
  std::vector<std::pair<std::string, std::string>> shown;
};

TEST_F(MonitorForm, ADoubleClickShowsTheMessageHeadInTheTextEditor) {
  HeadEditor editor;
  // The editor is a local object, so it is set back to nullptr at the end before it goes out of
  // scope.
  PageHost().HostServices().SetEditor(&editor);
  monitor->RefreshQueueButtonClick(nullptr);
  WaitForQueue();
  SelectRow("abc.tmp");
  monitor->QueueListDblClick(monitor->QueueList);
  ASSERT_EQ(editor.shown.size(), 1u);
  EXPECT_EQ(editor.shown[0].first, "abc.tmp");
  // The text handed to the editor is compared with the whole file as the install holds it.
  EXPECT_EQ(editor.shown[0].second, install.Read("mail/forward/abc.tmp"));
  PageHost().HostServices().SetEditor(nullptr);
}

TEST_F(MonitorForm, SizesSortByTheirBytesAndOtherColumnsByText) {
  // This file is about 3000 bytes, larger than the other outgoing files, and its subject "Zz" is
  // meant to sort last by text.
  install.Write("mail/forward/big.tmp", monitortest::Message("a@example.org", "Zz") + std::string(3000, 'x'));
  monitor->ServerQueueType->SetItemIndex(1);
  monitor->RefreshQueueButtonClick(nullptr);
  WaitForQueue();
  // Gives the file names in the list's current row order.
  auto order = [&] {
    std::vector<std::string> names;
    for (int i = 0; i < monitor->QueueList->Count(); ++i)
      names.push_back(static_cast<const TMessageQueueItem*>(monitor->QueueList->Item(i)->Data)->FileName());
    return names;
  };
  monitor->QueueListColumnClick(nullptr, 1);  // Size: "2.95kB" would sort before "0.09kB" as text
  EXPECT_EQ(order().back(), "big.tmp");
  // Clicking the same column a second time reverses the order.
  monitor->QueueListColumnClick(nullptr, 1);  // again: reversed
  EXPECT_EQ(order().front(), "big.tmp");
  monitor->QueueListColumnClick(nullptr, 4);  // Subject
  // Sorting by the Subject column puts abc.tmp first and big.tmp last.
  EXPECT_EQ(order().front(), "abc.tmp") << "\"Caf\xC3\xA9\" first";
  EXPECT_EQ(order().back(), "big.tmp") << "\"Zz\" last";
}

TEST_F(MonitorForm, TheQueueChoicesAreRememberedInThePreferences) {
  monitor->MailboxQueueRadio->SetChecked(true);
  monitor->MailboxQueueType->SetItemIndex(1);
  monitor->UsersQueueEmail->SetText("john@example.com");
  monitor->ServiceStatistics->SetItemIndex(5);
  // FormDestroy is where the form writes its choices into the console preferences.
  monitor->FormDestroy(nullptr);
  const TConsolePreferences& prefs = (*PageHost().ConsolePreferences());
  EXPECT_TRUE(prefs.MailboxQueueChosen());
  EXPECT_EQ(prefs.MailboxQueueType(), 1);
  EXPECT_EQ(prefs.UsersQueueEmail(), "john@example.com");
  EXPECT_EQ(prefs.ServiceStatistics(), 5);

  // A newly created form reads the stored choices back into its controls.
  auto* second = app->CreateForm<TStatisticsForm>();
  EXPECT_TRUE(second->MailboxQueueRadio->Checked());
  EXPECT_FALSE(second->ServerQueueRadio->Checked());
  EXPECT_EQ(second->MailboxQueueType->ItemIndex(), 1);
  EXPECT_EQ(second->UsersQueueEmail->Text(), "john@example.com");
  EXPECT_EQ(second->ServiceStatistics->ItemIndex(), 5);
  // A new form starts with Send Now off.
  EXPECT_FALSE(second->SendNowButton->Enabled());
}

TEST_F(MonitorForm, TheQueueListsKeepTheirColumnLayoutsBetweenRuns) {
  // The user may drag the columns of both lists.
  EXPECT_TRUE(monitor->QueueList->ColumnsMovable());
  EXPECT_TRUE(monitor->ChallengeList->ColumnsMovable());
  // These calls stand in for the user resizing and dragging columns. They set a width and an order
  // that the second form must restore.
  monitor->QueueList->ColumnWidthFromUser(2, 260);
  monitor->QueueList->ColumnOrderFromUser({2, 0, 1, 3, 4, 5});
  const int challengeColumns = monitor->ChallengeList->ColumnCount();
  // With a single column the reversed order would equal the original, so at least two are needed
  // for the order check to mean anything.
  ASSERT_GE(challengeColumns, 2);
  std::vector<int> reversed;
  for (int i = challengeColumns - 1; i >= 0; --i) reversed.push_back(i);
  monitor->ChallengeList->ColumnWidthFromUser(0, 33);
  monitor->ChallengeList->ColumnOrderFromUser(reversed);
  // FormDestroy stores the layouts of both lists in the preferences.
  monitor->FormDestroy(nullptr);

  auto* second = app->CreateForm<TStatisticsForm>();
  EXPECT_EQ(second->QueueList->Column(2).Width, 260);
  EXPECT_EQ(second->QueueList->ColumnOrder(), (std::vector<int>{2, 0, 1, 3, 4, 5}));
  EXPECT_EQ(second->ChallengeList->Column(0).Width, 33);
  EXPECT_EQ(second->ChallengeList->ColumnOrder(), reversed);
  // The other list's layout is its own.
  EXPECT_EQ(second->QueueList->Column(0).Width, monitor->QueueList->Column(0).Width);
}

TEST_F(MonitorForm, ActionsAskedWhileAListingRunsAreNotLost) {
  monitor->RefreshQueueButtonClick(nullptr);
  // The listing is still running when the click returns. Everything up to WaitForQueue happens
  // while it runs.
  ASSERT_TRUE(monitor->QueueBusy());
  TMessageQueueItem entry;
  entry.SetFileName("def-123_4.tmp");
  entry.SetFolderKind(qkOutgoing);
  // A row of the list being replaced: the request carries its own copy.
  monitor->QueueEntries = {entry};
  monitor->QueueList->Clear();
  TListItem* item = monitor->QueueList->AddItem();
  item->Data = &monitor->QueueEntries[0];
  item->SetSelected(true);
  // Send Now is asked for while the listing is still busy.
  monitor->DeleteButtonClick(monitor->SendNowButton);
  WaitForQueue();
  // After both the listing and the queued action finish, def.tmp is in mail/forward and the list
  // is back to five rows. This shows the action ran rather than being dropped.
  EXPECT_TRUE(install.Exists("mail/forward/def.tmp"));
  EXPECT_EQ(monitor->QueueList->Count(), 5);
}

TEST_F(MonitorForm, ALargeQueueListsItsFirstTwoThousandWithoutHoldingTheWindow) {
  // CORVANE_QUEUE_FILES sets another size (the 100,000 of a manual run).
  const char* wanted = std::getenv("CORVANE_QUEUE_FILES");
  // Without the variable, 20000 files are written. The row-count check below needs at least
  // kQueueListLimit files.
  const int files = wanted ? std::atoi(wanted) : 20000;
  const std::string folder = install.Native("mail/forward/");
  const std::string message = monitortest::Message("bulk@example.org", "Bulk");
  // Every file holds the same message and is named q0.tmp, q1.tmp and so on.
  for (int i = 0; i < files; ++i) std::ofstream(folder + "q" + std::to_string(i) + ".tmp") << message;

  const auto start = std::chrono::steady_clock::now();
  monitor->RefreshQueueButtonClick(nullptr);
  const auto returned = std::chrono::steady_clock::now();
  EXPECT_TRUE(monitor->QueueBusy()) << "the listing goes on behind the window";
  int handled = 0;
  // A message posted after the click has to be handled during WaitForQueue. This shows the window
  // keeps handling messages while the listing runs.
  main->OnMessage(0x7777, [&handled](TMessage&) { ++handled; });
  main->PostMessage(0x7777);
  WaitForQueue();
  const auto done = std::chrono::steady_clock::now();
  EXPECT_EQ(handled, 1) << "the window handled its messages meanwhile";
  // The list stops at kQueueListLimit rows, however many files are queued.
  EXPECT_EQ(monitor->QueueList->Count(), kQueueListLimit);
  // The timings are printed for someone reading the output and are not checked.
  std::printf("listing %d queued files: the click returned after %.1f ms, the rows came after %.1f ms\n", files,
              std::chrono::duration<double, std::milli>(returned - start).count(),
              std::chrono::duration<double, std::milli>(done - start).count());
}

}  // namespace
