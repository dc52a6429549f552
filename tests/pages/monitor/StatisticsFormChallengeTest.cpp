// The monitor's challenge queue panel in a main window: listing, deleting,
// authorizing and viewing held messages over a local store (on a worker)
// and over the control service's "7" and "8" virtual files, its buttons,
// and its remembered filters.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeChallengeStore.h"
#include "MonitorWindow.h"
#include "QueueInstallation.h"
#include "console/ConsoleStartup.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "platform/PreferenceStore.h"
#include "store/remote/RecordingServer.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/FileTransferResponder.h"
#include "support/MainWindow.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace {

using monitortest::FakeChallengeStore;
using monitortest::QueueInstallation;
using namespace ui;

// Notes what the monitor opens in the text editor.
class OpenedFiles : public IServerFileEditor {
 public:
  // Records each path with its read-only flag and reports success, so the monitor carries on as it
  // would after a real open.
  bool OpenFile(const std::string& path, const std::string& example, const TEditorOptions& options) override {
    (void)example;
    opened.push_back(path);
    readOnly.push_back(options.ReadOnly);
    return true;
  }
  std::vector<std::string> opened;
  std::vector<bool> readOnly;
};

// Listing lines in the store's format, sender;date;;status;owner; the refresh test shows 2451545
// displayed as 2000-01-01 and status "2" as Pending.
std::string Rows(int count, const std::string& status = "2") {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "s" + std::to_string(i) + "@example.org;2451545;;" + status + ";ann@example.com\n";
  return text;
}

class ChallengePanel : public monitortest::MonitorWindow {
 protected:
  ChallengePanel() {
    // The monitor's challenge operations are the store's, so every call the panel makes shows up
    // in store.Calls().
    monitor->ChallengeStore = store.Operations();
    PageHost().HostServices().SetEditor(&editor);
  }
  ~ChallengePanel() override {
    PageHost().HostServices().SetEditor(nullptr);
    // The window goes before the store and the editor it calls.
    prompts.reset();
    app.reset();
  }
  // The panel does its work on a worker; this pumps the window until the worker is done, for at
  // most 30 seconds.
  void Wait() { SettleWhile([this] { return monitor->ChallengeBusy(); }, std::chrono::seconds(30)); }
  // Adds each row with that sender to the selection and leaves rows already selected as they are.
  void Select(const std::string& sender) {
    for (int i = 0; i < monitor->ChallengeList->Count(); ++i)
      if (monitor->ChallengeList->Item(i)->Caption() == sender) monitor->ChallengeList->Item(i)->SetSelected(true);
  }
  // Row captions in the order the list shows them.
  std::vector<std::string> Senders() const {
    std::vector<std::string> senders;
    for (int i = 0; i < monitor->ChallengeList->Count(); ++i)
      senders.push_back(monitor->ChallengeList->Item(i)->Caption());
    return senders;
  }

  FakeChallengeStore store;
  OpenedFiles editor;
};

TEST_F(ChallengePanel, ShowingThePanelOnlySetsTheButtons) {
  EXPECT_EQ(monitor->ChallengePanel->Parent(), PageHost().ContentPanelNamed("ChallengePanel"));
  store.SetListText(Rows(3));
  // Entering the panel only sets the buttons: three rows are waiting in the store, but nothing is
  // fetched.
  PageHost().ContentPanelNamed("ChallengePanel")->OnEnter(nullptr);
  EXPECT_FALSE(monitor->ChallengeBusy());
  EXPECT_TRUE(store.Calls().empty()) << "the list stays empty until asked for";
  EXPECT_EQ(monitor->ChallengeList->Count(), 0);
  EXPECT_FALSE(monitor->ChallengeDelete->Enabled());
  EXPECT_FALSE(monitor->ChallengeAuthorize->Enabled());
  EXPECT_EQ(monitor->ChallengeGroup->Caption(), "Challenge Queue");
  EXPECT_EQ(monitor->MaxChallenge->Text(), "1000");
  EXPECT_EQ(monitor->ChallengeList->Column(0).Caption, "Sender");
  EXPECT_EQ(monitor->ChallengeList->Column(3).Caption, "Owner");
}

TEST_F(ChallengePanel, RefreshListsWithTheFilterClauseAndTheMaximumOnAWorker) {
  store.SetListText(Rows(25));
  // Choosing all statuses starts a listing of its own; Wait lets it finish before the calls are
  // cleared.
  monitor->StatusCList->SetItemIndex(kChallengeStatusAll);
  Wait();
  store.ClearCalls();
  monitor->SenderCEdit->SetText("O'Brien");
  monitor->OwnerEdit->SetText("");
  monitor->MaxChallenge->SetText("10");
  char32_t enter = '\r';
  // Enter in the sender box is swallowed (the key becomes 0) and starts a listing.
  monitor->SenderCEdit->OnKeyPress(monitor->SenderCEdit, enter);
  EXPECT_EQ(enter, 0u);
  Wait();
  // The sender is lowercased, its quote doubled and wrapped in % wildcards. The empty owner adds
  // no clause, the all-statuses choice adds no status clause, and the maximum of 10 is passed
  // along and cuts the 25 rows down to 10.
  EXPECT_EQ(store.Calls(), std::vector<std::string>{"List|| WHERE SndEmail LIKE '%o''brien%'|10"});
  ASSERT_EQ(monitor->ChallengeList->Count(), 10);
  const TListItem* first = monitor->ChallengeList->Item(0);
  EXPECT_EQ(first->Caption(), "s0@example.org");
  EXPECT_EQ(first->SubItems(), (std::vector<std::string>{"Pending", "2000-01-01", "ann@example.com"}));
  EXPECT_EQ(first->ImageIndex(), 44);
  EXPECT_TRUE(monitor->ChallengeDelete->Enabled()) << "rows, even with none selected";
  EXPECT_TRUE(monitor->ChallengeAuthorize->Enabled());

  // A status change lists again.
  store.ClearCalls();
  // Entry 0 adds SndAuthorized = '2' ahead of the sender clause.
  monitor->StatusCList->SetItemIndex(0);
  Wait();
  EXPECT_EQ(store.Calls(),
            std::vector<std::string>{"List|| WHERE SndAuthorized = '2' AND SndEmail LIKE '%o''brien%'|10"});

  // An empty listing empties the list and the buttons follow.
  store.SetListText("");
  monitor->ChallengeRefreshClick(nullptr);
  Wait();
  EXPECT_EQ(monitor->ChallengeList->Count(), 0);
  EXPECT_FALSE(monitor->ChallengeDelete->Enabled());
}

TEST_F(ChallengePanel, TheWindowGoesOnWhileTheStoreIsSlowAndLaterRequestsWaitTheirTurn) {
  store.SetListText(Rows(2));
  // Hold keeps the store from answering until Release, so the test can act while a listing is in
  // flight.
  store.Hold();
  monitor->ChallengeRefreshClick(nullptr);
  EXPECT_TRUE(monitor->ChallengeBusy()) << "the click returned while the store works";
  int handled = 0;
  // A message posted and handled during the hold shows that the window's message loop keeps
  // running.
  main->OnMessage(0x7777, [&handled](TMessage&) { ++handled; });
  main->PostMessage(0x7777);
  app->ProcessMessages();
  EXPECT_EQ(handled, 1);
  monitor->OwnerEdit->SetText("ann");
  // This refresh, asked for while the first one is held, runs after it with the owner filter, so
  // two listings reach the store and the last one carries the new clause.
  monitor->ChallengeRefreshClick(nullptr);  // asked for meanwhile
  store.Release();
  Wait();
  EXPECT_EQ(store.CountOf("List|"), 2);
  EXPECT_EQ(store.Calls().back(), "List|| WHERE SndAuthorized = '2' AND SndOwner = 'ann'|1000");
  EXPECT_EQ(monitor->ChallengeList->Count(), 2);
}

TEST_F(ChallengePanel, DeleteAndAuthorizeActOnTheSelectedRowsThenListOnce) {
  store.SetListText("bob@x;2451545;;2;ann\neve@x;2451545;;1;ann\ncy@x;2451545;;2;ann\n");
  store.Add("bob@x", "ann", {"2", "fb"});
  store.Add("eve@x", "ann", {"1", "fe"});
  store.Add("cy@x", "ann", {"2", "fc"});
  monitor->ChallengeRefreshClick(nullptr);
  Wait();

  store.ClearCalls();
  Select("eve@x");
  Select("bob@x");
  // The sender argument picks the action: passing the Authorize button authorizes.
  monitor->ChallengeDeleteClick(monitor->ChallengeAuthorize);
  Wait();
  // Selected rows are looked up in list order, not in selection order. A lookup gives status then
  // id, and only status "2" is authorized, so eve (status "1") is looked up and then left alone.
  // One listing follows the whole batch.
  EXPECT_EQ(store.Calls(), (std::vector<std::string>{"Lookup|bob@x|ann", "Authorize|fb", "Lookup|eve@x|ann",
                                                    "List|| WHERE SndAuthorized = '2'|1000"}))
      << "list order; the accepted sender is left alone";

  store.ClearCalls();
  Select("bob@x");
  Select("cy@x");
  std::uint16_t key = VK_DELETE;
  // The Delete key deletes the selected rows; each Delete (calls 1 and 3) follows the lookup of
  // its sender and carries owner, sender and id.
  monitor->ChallengeList->OnKeyDown(monitor->ChallengeList, key, {});
  Wait();
  EXPECT_EQ(store.CountOf("Delete|"), 2);
  EXPECT_EQ(store.Calls()[1], "Delete|ann|bob@x|fb");
  EXPECT_EQ(store.Calls()[3], "Delete|ann|cy@x|fc");
  EXPECT_EQ(store.CountOf("List|"), 1);
}

TEST_F(ChallengePanel, ADoubleClickOpensTheHeldMessageReadOnlyAndAnEmptyPathNothing) {
  store.SetListText("bob@x;2451545;;2;ann\n");
  store.Add("bob@x", "ann", {"2", "fb"});
  monitor->ChallengeRefreshClick(nullptr);
  Wait();
  monitor->ChallengeList->SetItemIndex(0);
  store.SetMessageFile(install.Native("held.tmp"));
  char32_t enter = '\r';
  // Enter on the list opens the selected row's held message, as a double-click does.
  monitor->ChallengeList->OnKeyPress(monitor->ChallengeList, enter);
  Wait();
  ASSERT_EQ(editor.opened, std::vector<std::string>{install.Native("held.tmp")});
  EXPECT_TRUE(editor.readOnly[0]);
  EXPECT_EQ(store.CountOf("List|"), 1) << "viewing lists nothing";

  store.SetMessageFile("");
  // When the store gives an empty path, the editor is not called again.
  monitor->ChallengeListDblClick(monitor->ChallengeList);
  Wait();
  EXPECT_EQ(editor.opened.size(), 1u);
}

TEST_F(ChallengePanel, AHeaderClickSortsAndTheNextListingKeepsTheOrder) {
  store.SetListText("b@x;2451546;;2;o1\na@x;2451547;;1;o2\nc@x;2451545;;3;o3\n");
  monitor->ChallengeRefreshClick(nullptr);
  Wait();
  // Column 2 sorts by date ascending, c (2451545), b (2451546), a (2451547); a second click
  // reverses the order, and the next refresh lists again in that reversed order.
  monitor->ChallengeList->ColumnClickFromUser(2);  // Date
  EXPECT_EQ(Senders(), (std::vector<std::string>{"c@x", "b@x", "a@x"}));
  monitor->ChallengeList->ColumnClickFromUser(2);
  EXPECT_EQ(Senders(), (std::vector<std::string>{"a@x", "b@x", "c@x"}));
  monitor->ChallengeRefreshClick(nullptr);
  Wait();
  EXPECT_EQ(Senders(), (std::vector<std::string>{"a@x", "b@x", "c@x"}));
}

TEST_F(ChallengePanel, TheFiltersAreRememberedInThePreferences) {
  monitor->StatusCList->SetItemIndex(3);
  Wait();
  monitor->SenderCEdit->SetText("bob");
  monitor->OwnerEdit->SetText("ann@example.com");
  monitor->MaxChallenge->SetText("250");
  // FormDestroy writes the status, sender, owner and maximum into the console preferences.
  monitor->FormDestroy(nullptr);
  const TConsolePreferences& prefs = (*PageHost().ConsolePreferences());
  EXPECT_EQ(prefs.StatusCList(), 3);
  EXPECT_EQ(prefs.SenderCEdit(), "bob");
  EXPECT_EQ(prefs.OwnerEdit(), "ann@example.com");
  EXPECT_EQ(prefs.MaxChallenge(), 250);

  store.ClearCalls();
  // A new form reads these back when it is made, and restoring the status does not start a
  // listing.
  auto* second = app->CreateForm<TStatisticsForm>();
  second->ChallengeStore = store.Operations();
  EXPECT_EQ(second->StatusCList->ItemIndex(), 3);
  EXPECT_EQ(second->SenderCEdit->Text(), "bob");
  EXPECT_EQ(second->OwnerEdit->Text(), "ann@example.com");
  EXPECT_EQ(second->MaxChallenge->Text(), "250");
  EXPECT_FALSE(second->ChallengeBusy()) << "restoring the status lists nothing";

  (*PageHost().ConsolePreferences()).SetMaxChallenge(0);
  auto* third = app->CreateForm<TStatisticsForm>();
  EXPECT_EQ(third->MaxChallenge->Text(), "1000") << "0 keeps the default";
}

// Remote: the same panel against an in-process control service whose file
// transfer answers "7" and "8" from the fake store.
class RemoteChallengePanel : public ChallengePanel {
 protected:
  void SetUp() override {
    // The responder serves file transfers from the sandbox folder and answers the challenge files
    // from the same store, so calls still land in store.Calls().
    auto files = std::make_shared<testsupport::FileTransferResponder>(sandbox.path().string());
    files->SetChallengeStore(store.Operations());
    server = std::make_unique<remotetest::ScriptedServer>(
        kKey, [files](const std::string& request) { return files->Answer(request); });
    // The client connects with the same key the server was made with.
    ASSERT_TRUE(remotetest::ConnectClient(server->service(), kKey));
    // The monitor takes the remote path from here on; TearDown turns it off before the connection
    // goes.
    RemoteMode = true;
    // The local store must not be asked.
    monitor->ChallengeStore = TChallengeStore{};
  }
  void TearDown() override {
    RemoteMode = false;
    remotetest::DisconnectClient();
    server.reset();
  }
  // The virtual file paths the console fetched, in order.
  std::vector<std::string> Fetched() const {
    std::vector<std::string> paths;
    // For each request of kind 4117, byte 4 is one more than the path's length, and the path
    // starts at byte 6.
    for (const std::string& request : server->RequestsOf(4117))
      paths.push_back(request.substr(6, static_cast<unsigned char>(request[4]) - 1));
    return paths;
  }
  static constexpr char kKey[] = "a channel key only the challenge queue tests use";
  testsupport::TempDir sandbox;
  std::unique_ptr<remotetest::ScriptedServer> server;
};

TEST_F(RemoteChallengePanel, ListsAndActsThroughTheVirtualFiles) {
  store.SetListText(Rows(25) + "eve@x;2451545;;1;ann\n");
  store.Add("s1@example.org", "ann@example.com", {"2", "f1"});
  store.Add("s2@example.org", "ann@example.com", {"1", "f2"});
  monitor->StatusCList->SetItemIndex(kChallengeStatusAll);
  // Remote exchanges finish inside the call, so there is no worker to wait for.
  EXPECT_FALSE(monitor->ChallengeBusy()) << "the exchange is done when the call returns";
  monitor->MaxChallenge->SetText("30");
  monitor->OwnerEdit->SetText("Ann@Example.com");
  monitor->ChallengeRefreshClick(nullptr);
  EXPECT_EQ(store.Calls().back(), "List|| WHERE SndOwner = 'ann@example.com'|30");
  // The owner is lowercased here as well, and virtual file "7" carries the clause and the maximum
  // separated by ";".
  EXPECT_EQ(Fetched().back(), "\x10" "7; WHERE SndOwner = 'ann@example.com';30");
  ASSERT_EQ(monitor->ChallengeList->Count(), 26);

  store.ClearCalls();
  Select("s1@example.org");
  Select("s2@example.org");
  monitor->ChallengeDeleteClick(monitor->ChallengeAuthorize);
  EXPECT_EQ(store.Calls(),
            (std::vector<std::string>{"Lookup|s1@example.org|ann@example.com", "Authorize|f1",
                                      "Lookup|s2@example.org|ann@example.com",
                                      "List|| WHERE SndOwner = 'ann@example.com'|30"}));

  store.ClearCalls();
  Select("s1@example.org");
  Select("s2@example.org");
  monitor->ChallengeDeleteClick(monitor->ChallengeDelete);
  EXPECT_EQ(store.CountOf("Delete|"), 2);
  EXPECT_EQ(store.Calls()[1], "Delete|ann@example.com|s1@example.org|f1");
  EXPECT_EQ(store.CountOf("List|"), 1);
  const std::vector<std::string> fetched = Fetched();
  // The delete of s2 is sent as virtual file "80" with owner, sender and id.
  EXPECT_NE(std::find(fetched.begin(), fetched.end(), "\x10" "80;ann@example.com;s2@example.org;f2"), fetched.end());
}

TEST_F(RemoteChallengePanel, ViewingAsksTheServerForTheHeldMessagesPath) {
  store.SetListText("bob@x;2451545;;2;ann\n");
  store.Add("bob@x", "ann", {"2", "fb"});
  store.SetMessageFile("C:\\Server\\spam\\challenge\\fb\\1.tmp");
  monitor->ChallengeRefreshClick(nullptr);
  monitor->ChallengeList->SetItemIndex(0);
  monitor->ChallengeListDblClick(monitor->ChallengeList);
  // Viewing fetches virtual file "83" with the row's id and opens the path the server returns,
  // read-only.
  EXPECT_EQ(Fetched().back(), "\x10" "83;fb");
  ASSERT_EQ(editor.opened, std::vector<std::string>{"C:\\Server\\spam\\challenge\\fb\\1.tmp"});
  EXPECT_TRUE(editor.readOnly[0]);

  // A lookup the server cannot answer gives no folder: nothing opens.
  server->service().SetStatus(1);
  monitor->ChallengeListDblClick(monitor->ChallengeList);
  EXPECT_EQ(editor.opened.size(), 1u);
  server->service().SetStatus(0);
}

TEST_F(RemoteChallengePanel, AFailedListingShowsAnEmptyListAndATooLongFilterIsNotSent) {
  store.SetListText(Rows(3));
  monitor->ChallengeRefreshClick(nullptr);
  ASSERT_EQ(monitor->ChallengeList->Count(), 3);
  server->service().SetStatus(1);
  monitor->ChallengeRefreshClick(nullptr);
  // A failed listing clears the rows that were already shown, and Delete is disabled with them.
  EXPECT_EQ(monitor->ChallengeList->Count(), 0);
  EXPECT_FALSE(monitor->ChallengeDelete->Enabled());
  server->service().SetStatus(0);

  const std::size_t before = Fetched().size();
  monitor->SenderCEdit->SetText(std::string(120, 'a'));
  monitor->OwnerEdit->SetText(std::string(120, 'b'));
  // 120 characters each in sender and owner are too long: the warning is answered OK and nothing
  // new is fetched.
  prompts->ExpectMessage("The filter is too long to be sent to the server.", mrOk, "Warning");
  monitor->ChallengeRefreshClick(nullptr);
  EXPECT_EQ(Fetched().size(), before);
}

}  // namespace
