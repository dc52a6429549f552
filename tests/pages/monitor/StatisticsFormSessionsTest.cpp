// The monitor's sessions and logs panels in a main window: sessions from the
// service's socket (locally, on a worker) and through the server's "!" file,
// filters, rows kept in place, kill requests, Display Log, the log view's
// loads and appends (locally and through the "0" file), saving and Explore.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MonitorWindow.h"
#include "foundation/FileUnit.h"
#include "foundation/PipeUnit.h"
#include "foundation/SessionRegistry.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "store/data/DataAccess.h"
#include "store/remote/RecordingServer.h"
#include "store/remote/RemoteCommands.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServicePipe.h"
#include "store/settings/ServerSettingsState.h"
#include "support/FileTransferResponder.h"
#include "support/PipeListener.h"
#include "support/TempDir.h"

namespace {

using namespace ui;

// 2024-05-01 12:00 local time: "today" of the log view.
std::chrono::system_clock::time_point SessionsPanelNow() {
  // Builds noon of a fixed local day through mktime, with tm_isdst -1 so the library decides
  // daylight saving; tm_year counts from 1900 and tm_mon from 0, so 124 and 4 give the same day
  // that kSessionsPanelDay numbers.
  std::tm local{};
  local.tm_year = 124;
  local.tm_mon = 4;
  local.tm_mday = 1;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Whole days in the double date format the session records' start times use; a fraction added to
// it is the time of day.
constexpr double kSessionsPanelDay = 45413;  // 2024-05-01

// Serialises one session as the raw bytes of a TSessionRecord, so joined strings form the byte
// stream the service's socket answers with; direction is fixed at 1 and the value text defaults to
// empty.
std::string SessionsPanelRecord(std::uint32_t id, const std::string& address, int kind, double start,
                                std::int32_t socket, const std::string& value = "") {
  TSessionRecord record;
  record.SetThreadId(id);
  record.SetRemoteAddress(address);
  record.SetServiceKind(static_cast<std::uint8_t>(kind));
  record.SetStartTime(start);
  record.SetConnection(static_cast<std::uint32_t>(socket));
  record.SetDirection(1);
  record.SetValueText(value);
  return std::string(reinterpret_cast<const char*>(record.Bytes().data()), record.Bytes().size());
}

// Pads the source with spaces to at least 15 characters, then adds the bracketed thread, the time
// and the text, ended by CRLF. For source "a" that is "a" plus 14 spaces before " [0001]", as the
// expected Lines() values show without the CRLF.
std::string SessionsPanelLine(const std::string& source, const std::string& thread, const std::string& time,
                              const std::string& text) {
  std::string padded = source;
  padded.resize(std::max<std::size_t>(15, padded.size()), ' ');
  return padded + " [" + thread + "] " + time + " " + text + "\r\n";
}

// Records each target instead of opening it and reports success, so the Explore test can compare
// the list.
class SessionsPanelShell : public IShell {
 public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::string> opened;
};

class SessionsPanel : public monitortest::MonitorWindow {
 protected:
  // The window is built at the fixed now, so today's log and the date list do not depend on the
  // clock. The run folder is set first, so the socket path is taken under the temporary folder.
  // The listener then answers as the SMTP service: it reads the whole request, records it and
  // replies with the current sessions.
  SessionsPanel() : monitortest::MonitorWindow(SessionsPanelNow()) {
    SetServiceRunFolder(run.path().string());
    smtp = std::make_unique<testsupport::PipeListener>(ServicePipePath(GetServiceName(kServiceSMTP, false)));
    smtp->Serve([this](int fd) {
      std::string request;
      // Reads until ReadOnce returns an empty piece, joining the pieces into one request.
      for (std::string piece = testsupport::ReadOnce(fd); !piece.empty(); piece = testsupport::ReadOnce(fd))
        request += piece;
      std::string reply;
      {
        std::lock_guard<std::mutex> hold(lock);
        // The first four bytes are dropped and only the parameters are recorded, e.g. "0;0"; a
        // request of four bytes or fewer is recorded as empty.
        requests.push_back(request.size() > 4 ? request.substr(4) : std::string());
        reply = sessions;
      }
      // The reply is LE32 of the byte count followed by the bytes; sessions is copied under the
      // lock, so SetSessions can change it between requests.
      testsupport::WriteAll(fd, testsupport::LE32(static_cast<std::uint32_t>(reply.size())) + reply);
    });
    app->SetShell(&shell);
    // Adds 23:45:10 as a fraction of a day: 23*3600+45*60+10 = 85510 seconds, and 85510/86400 ≈
    // 0.98970.
    const double start = kSessionsPanelDay + (23 * 3600 + 45 * 60 + 10) / 86400.0;
    // Two full records and six trailing bytes: the first test expects exactly two rows, so a tail
    // too short for a record must add none.
    SetSessions(SessionsPanelRecord(0x1a4, "10.0.0.5", kServiceSMTP, start, 77, "ann@example.com") +
                SessionsPanelRecord(0x12345, "110.0.1.1", kServiceSMTP, start, 78, "Admin") + std::string(6, '\x7f'));
  }
  // Undoes the constructor: the shell is detached before the app goes, and the app is released
  // before the listener stops; the run folder is reset last.
  ~SessionsPanel() override {
    app->SetShell(nullptr);
    prompts.reset();
    app.reset();
    smtp.reset();
    SetServiceRunFolder("");
  }
  // Takes effect from the next request on; locked because the listener runs on its own thread.
  void SetSessions(const std::string& reply) {
    std::lock_guard<std::mutex> hold(lock);
    sessions = reply;
  }
  // Returns a copy under the lock, since the listener may append while the test reads.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> hold(lock);
    return requests;
  }
  void Wait() {
    // Both panels load in the background; this waits until neither is busy, for at most 30
    // seconds.
    SettleWhile([this] { return monitor->SessionsBusy() || monitor->LogsBusy(); }, std::chrono::seconds(30));
  }
  std::vector<std::string> Addresses() const {
    std::vector<std::string> addresses;
    for (int i = 0; i < monitor->ActiveList->Count(); ++i)
      addresses.push_back(monitor->ActiveList->Item(i)->SubItems()[1]);
    return addresses;
  }
  // Writes the day's SMTP log into the installation's logs folder.
  void WriteLog(const std::string& text) {
    ASSERT_TRUE(SaveStringToFile(text, NativePath(ServerSettings().LogsPath()) + "s20240501.log"));
  }

  testsupport::TempDir run;
  testsupport::TempDir files;
  std::unique_ptr<testsupport::PipeListener> smtp;
  std::mutex lock;
  std::string sessions;
  std::vector<std::string> requests;
  SessionsPanelShell shell;
};

TEST_F(SessionsPanel, TheFirstShowListsTheSessionsAndRowsStayInPlace) {
  // The panel is hosted in the page host but stays empty until its page is first entered.
  EXPECT_EQ(monitor->SessionsViewPanel->Parent(), PageHost().ContentPanelNamed("SessionsPanel"));
  EXPECT_EQ(monitor->ActiveList->Count(), 0);
  PageHost().ContentPanelNamed("SessionsPanel")->OnEnter(nullptr);
  Wait();
  EXPECT_EQ(Requests(), std::vector<std::string>{"0;0"});
  ASSERT_EQ(monitor->ActiveList->Count(), 2) << "250 bytes are two sessions";
  const TListItem* first = monitor->ActiveList->Item(0);
  EXPECT_EQ(first->Caption(), "SMTP");
  // The thread id 0x1a4 is shown as eight zero-padded hex digits.
  EXPECT_EQ(first->SubItems()[0], "000001a4");
  // The start time comes from the day fraction added in the constructor.
  EXPECT_EQ(first->SubItems()[2], "2024/05/01 23:45:10");
  EXPECT_EQ(first->ImageIndex(), 19);
  // Kill stays off while no row is selected.
  EXPECT_FALSE(monitor->KillSessionButton->Enabled());

  // The statistics refresh reads the list again; the selected row stays.
  monitor->ActiveList->Item(1)->SetSelected(true);
  TListItem* second = monitor->ActiveList->Item(1);
  // The new answer repeats both thread ids and adds a third, so the rows for known ids can be
  // kept.
  SetSessions(SessionsPanelRecord(0x1a4, "10.0.0.5", 0, kSessionsPanelDay, 77) +
              SessionsPanelRecord(0x12345, "110.0.1.1", 0, kSessionsPanelDay, 78) +
              SessionsPanelRecord(0x99, "10.1.0.5", 0, kSessionsPanelDay, 79));
  monitor->ShowServiceStatistics();
  Wait();
  ASSERT_EQ(monitor->ActiveList->Count(), 3);
  // The same object, not just an equal one: the row was kept rather than rebuilt, and so was its
  // selection.
  EXPECT_EQ(monitor->ActiveList->Item(1), second);
  EXPECT_TRUE(second->Selected());
  EXPECT_TRUE(monitor->KillSessionButton->Enabled());

  // Filters: Enter in the address filter, then the service and mode.
  monitor->SessionFilterIP->SetText("10.?.0.5");
  // Enter applies the address filter; '?' matches one character, so of the three addresses the two
  // that differ only in their second part remain.
  char32_t enter = '\r';
  monitor->SessionFilterIP->OnKeyPress(monitor->SessionFilterIP, enter);
  Wait();
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"10.0.0.5", "10.1.0.5"}));
  // History mode sends "0;1" where the first load sent "0;0".
  monitor->SessionMode->SetItemIndex(1);
  Wait();
  EXPECT_EQ(Requests().back(), "0;1");
  // FTP's sessions come from another socket, where nothing listens here.
  monitor->ActiveSessions->SetItemIndex(4);
  Wait();
  // The request fails, so the list is emptied rather than left showing SMTP rows.
  EXPECT_EQ(monitor->ActiveList->Count(), 0);
}

TEST_F(SessionsPanel, AFailedRequestEmptiesTheList) {
  PageHost().ContentPanelNamed("SessionsPanel")->OnEnter(nullptr);
  Wait();
  ASSERT_EQ(monitor->ActiveList->Count(), 2);
  // With the listener gone nothing answers at the socket, so the refresh's request fails.
  smtp.reset();
  monitor->RefreshSessionsButton->OnClick(monitor->RefreshSessionsButton);
  Wait();
  EXPECT_EQ(monitor->ActiveList->Count(), 0);
}

TEST_F(SessionsPanel, DisplayLogShowsTheSessionsLinesOfTodaysLog) {
  // Of five lines only the second and fourth belong to the row: the first comes before the
  // session's start, the third is from another thread and the fifth follows Disconnected.
  WriteLog(SessionsPanelLine("10.0.0.5", "01a4", "23:40:00", "an earlier session") +
           SessionsPanelLine("SYSTEM", "01a4", "23:45:10", "accepted") +
           SessionsPanelLine("10.0.0.9", "0bcd", "23:45:11", "another thread") +
           SessionsPanelLine("10.0.0.5", "01a4", "23:46:00", "Disconnected") +
           SessionsPanelLine("10.0.0.5", "01a4", "23:50:00", "the thread's next session"));
  PageHost().ContentPanelNamed("SessionsPanel")->OnEnter(nullptr);
  Wait();
  // Another day is typed first, to show that Display Log replaces it with the session's day.
  monitor->DateLogsEdit->SetText("2024/04/28");
  monitor->ActiveList->SetItemIndex(0);
  monitor->DisplayLog->OnClick(monitor->DisplayLog);
  Wait();
  EXPECT_EQ(PageHost().CurrentContentPanel(), PageHost().ContentPanelNamed("LogsPanel"));
  EXPECT_EQ(monitor->ServiceLogs->Text(), "SMTP");
  EXPECT_EQ(monitor->DateLogsEdit->Text(), "2024/05/01");
  // The window runs from the session's start, cut to the minute, to the day's last minute.
  EXPECT_EQ(monitor->FromLogsEdit->Text(), "23:45");
  EXPECT_EQ(monitor->ToLogsEdit->Text(), "23:59");
  EXPECT_EQ(monitor->LogsView->Lines(),
            (std::vector<std::string>{"SYSTEM          [01a4] 23:45:10 accepted",
                                      "10.0.0.5        [01a4] 23:46:00 Disconnected"}));
  EXPECT_EQ(monitor->LogSessionFilter, "") << "the session restricts one load only";

  // A SIP row has no log.
  SetSessions(SessionsPanelRecord(0x5, "10.0.0.7", kServiceSIP, kSessionsPanelDay, 5));
  monitor->RefreshSessionsButton->OnClick(monitor->RefreshSessionsButton);
  Wait();
  // A From value that Display Log would overwrite if it acted on the SIP row.
  monitor->FromLogsEdit->SetText("1:00");
  monitor->ActiveList->SetItemIndex(0);
  // The edit handler is called directly; for a SIP row it leaves the log fields alone.
  monitor->ActiveListItemEdit(monitor->ActiveList);
  EXPECT_EQ(monitor->FromLogsEdit->Text(), "1:00");
}

TEST_F(SessionsPanel, LoadsAppendOnlyNewLinesAndAChangedWindowStartsAfresh) {
  WriteLog(SessionsPanelLine("a", "0001", "08:00:00", "one") + SessionsPanelLine("a", "0001", "09:00:00", "two"));
  PageHost().ContentPanelNamed("LogsPanel")->OnEnter(nullptr);
  // Entering the logs page fills the date list, but no line is read until Load.
  EXPECT_TRUE(monitor->LogsLoaded);
  // Fourteen days are offered, the second of them the day before today.
  EXPECT_EQ(monitor->DateLogsEdit->Items().size(), 14u);
  EXPECT_EQ(monitor->DateLogsEdit->Items()[1], "2024/04/30");
  monitor->LoadLogsButton->OnClick(monitor->LoadLogsButton);
  Wait();
  ASSERT_EQ(monitor->LogsView->LineCount(), 2);
  // Status panel 0 holds the service after a space, and panel 3 the line count before a space.
  EXPECT_EQ(monitor->LogsStatusBar->Panels()[0].Text, " SMTP");
  EXPECT_EQ(monitor->LogsStatusBar->Panels()[3].Text, "2 ");

  WriteLog(SessionsPanelLine("a", "0001", "08:00:00", "one") + SessionsPanelLine("a", "0001", "09:00:00", "two") +
           SessionsPanelLine("a", "0001", "10:00:00", "three"));
  // Refresh continues where the last read stopped, so only the third line is added.
  monitor->RefreshLogsButton->OnClick(monitor->RefreshLogsButton);
  Wait();
  EXPECT_EQ(monitor->LogsView->LineCount(), 3);

  // Clear empties the view only: the next refresh brings no line again.
  monitor->LogClearButton->OnClick(monitor->LogClearButton);
  WriteLog(SessionsPanelLine("a", "0001", "08:00:00", "one") + SessionsPanelLine("a", "0001", "09:00:00", "two") +
           SessionsPanelLine("a", "0001", "10:00:00", "three") + SessionsPanelLine("a", "0001", "11:00:00", "four"));
  // The first refresh adds just "four" to the emptied view, and the second finds nothing new.
  monitor->RefreshLogsButton->OnClick(monitor->RefreshLogsButton);
  Wait();
  monitor->RefreshLogsButton->OnClick(monitor->RefreshLogsButton);
  Wait();
  EXPECT_EQ(monitor->LogsView->Lines(), std::vector<std::string>{"a               [0001] 11:00:00 four"});

  // A changed window end makes Load start from the file's beginning instead of appending.
  monitor->ToLogsEdit->SetText("8:30");
  monitor->LoadLogsButton->OnClick(monitor->LoadLogsButton);
  Wait();
  EXPECT_EQ(monitor->LogsView->Lines(), std::vector<std::string>{"a               [0001] 08:00:00 one"});
  EXPECT_EQ(monitor->LogsStatusBar->Panels()[3].Text, "1 ");
}

TEST_F(SessionsPanel, TheDateButtonPicksTheLogsDayAndANewDayStartsAfresh) {
  WriteLog(SessionsPanelLine("a", "0001", "08:00:00", "one"));
  monitor->LoadLogsButton->OnClick(monitor->LoadLogsButton);
  Wait();
  ASSERT_EQ(monitor->LogsView->LineCount(), 1);
  // The date dialog is answered by picking the previous day in its calendar and pressing OK.
  prompts->ExpectModal("TDateForm", [](TForm& dialog) {
    dialog.Find<TMonthCalendar>("Calendar")->DateFromUser(std::chrono::year{2024} / 4 / 30);
    dialog.Find<TButton>("OKButton")->Click();
  });
  monitor->DateLogsButton->Click();
  EXPECT_EQ(monitor->DateLogsEdit->Text(), "2024/04/30");
  // A new day clears LogContinue, so the next Load reads that day's file from its start.
  EXPECT_FALSE(monitor->LogContinue);
  monitor->LoadLogsButton->OnClick(monitor->LoadLogsButton);
  Wait();
  EXPECT_EQ(monitor->LogsView->LineCount(), 0) << "that day has no log";
  EXPECT_EQ(monitor->LogsStatusBar->Panels()[3].Text, "0 ");
}

TEST_F(SessionsPanel, SavingWritesTheRowsOrTheLogAndReportsAFileThatCannotBeWritten) {
  PageHost().ContentPanelNamed("SessionsPanel")->OnEnter(nullptr);
  Wait();
  const std::string name = files.file("sessions.txt");
  prompts->ExpectSaveFile(name);
  monitor->SaveToFileLogsButton->OnClick(monitor->SaveToFileLogsButton);
  const std::string saved = testsupport::TempDir::read(name);
  // Only the first row is compared: its fields joined by ';', with a trailing ';' and CRLF, and
  // 0:00:00 and 0.00kB where the record sets no duration or size.
  EXPECT_EQ(saved.substr(0, saved.find("\r\n") + 2),
            "SMTP;000001a4;10.0.0.5;2024/05/01 23:45:10;0:00:00;0.00kB;ann@example.com;\r\n");

  // SaveLogsButton writes the view's text exactly as it stands.
  monitor->LogsView->SetText("line one\r\nline two");
  prompts->ExpectSaveFile(files.file("log.txt"));
  monitor->SaveLogsButton->OnClick(monitor->SaveLogsButton);
  EXPECT_EQ(testsupport::TempDir::read(files.file("log.txt")), "line one\r\nline two");

  // sessions.txt is a file, so nothing can be made below it.
  prompts->ExpectSaveFile(name + "/x");
  // The failed write must raise an OK error box with the shared file-operation text.
  prompts->ExpectMessage(std::string(kFileOperationErrorText), mrOk, "Error");
  monitor->SaveLogsButton->OnClick(monitor->SaveLogsButton);
  // The dialog is cancelled: nothing is written and no message is expected.
  prompts->ExpectSaveFile(std::nullopt);
  monitor->SaveLogsButton->OnClick(monitor->SaveLogsButton);
}

TEST_F(SessionsPanel, ExploreOpensTheLogsFolderAndFindSearchesTheView) {
  monitor->ExploreButton->OnClick(monitor->ExploreButton);
  EXPECT_EQ(shell.opened, std::vector<std::string>{NativePath(ServerSettings().LogsPath())});

  monitor->LogsView->SetText("alpha\r\nbeta");
  // The callback searches for the second line; the match becomes the view's selection.
  prompts->ExpectFind([](TFindDialog& dialog) {
    dialog.FindText = "beta";
    dialog.Find();
  });
  monitor->SearchButton->OnClick(monitor->SearchButton);
  EXPECT_EQ(monitor->LogsView->SelText(), "beta");
}

// The main window's Find (Ctrl+F and "Find...") searches the log shown while
// the logs panel is the page; on another page it is the accounts' search
// (no accounts here: nothing opens).
TEST_F(SessionsPanel, TheMainWindowsFindSearchesTheLogOnTheLogsPage) {
  monitor->LogsView->SetText("alpha\r\nbeta");
  PageHost().ShowPanel("LogsPanel", nullptr, false);
  ASSERT_EQ(PageHost().CurrentContentControl(), PageHost().ContentPanelNamed("LogsPanel"));
  prompts->ExpectFind([](TFindDialog& dialog) {
    dialog.FindText = "alpha";
    dialog.Find();
  });
  // Ctrl+F is claimed by the main window and opens the find dialog, which the queued callback
  // answers.
  EXPECT_TRUE(main->IsShortCut(ShortCut('F', ssCtrl)));
  prompts->Verify();
  EXPECT_EQ(monitor->LogsView->SelText(), "alpha");
  // No callback this time: the menu item only has to open the same dialog.
  prompts->ExpectFind();
  main->Find<TMenuItem>("FindItem")->Click();
  prompts->Verify();

  PageHost().ShowPanel("SessionsPanel", nullptr, false);
  main->IsShortCut(ShortCut('F', ssCtrl));
  main->Find<TMenuItem>("FindItem")->Click();
  EXPECT_EQ(prompts->Pending(), 0u);
}

// Remote: the same panels against an in-process control service whose file
// transfer answers "!" from the service's socket and "0" from this process's
// logs, and that records the service messages it is sent.
class RemoteSessionsPanel : public SessionsPanel {
 protected:
  void SetUp() override {
    // Serves file requests from the files folder; it is shared so that the server's default
    // handler holds it.
    auto transfer = std::make_shared<testsupport::FileTransferResponder>(files.path().string());
    server = std::make_unique<remotetest::ScriptedServer>(
        kKey, [transfer](const std::string& request) { return transfer->Answer(request); });
    // Copies the request into a command record, cut to the record's size, and stores service,
    // message and both arguments as one text; four zero bytes are the reply.
    server->On(kCmdServiceMessage, [this](const std::string& request) {
      TCommandRecord record(kCmdServiceMessage);
      std::memcpy(record.Bytes().data(), request.data(), std::min(request.size(), record.Bytes().size()));
      std::lock_guard<std::mutex> hold(lock);
      messages.push_back(std::to_string(record.Get(ServiceMessageCommand::Service)) + " " +
                         std::to_string(record.Get(ServiceMessageCommand::Message)) + " " +
                         std::to_string(record.Get(ServiceMessageCommand::Argument1)) + " " +
                         std::to_string(record.Get(ServiceMessageCommand::Argument2)));
      return std::string(4, '\0');
    });
    // RemoteMode is set only after the client has connected, since ASSERT returns early when it
    // fails.
    ASSERT_TRUE(remotetest::ConnectClient(server->service(), kKey));
    RemoteMode = true;
  }
  void TearDown() override {
    // Undone in reverse: remote mode off before the client disconnects, and the server last.
    RemoteMode = false;
    remotetest::DisconnectClient();
    server.reset();
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> hold(lock);
    return messages;
  }
  static constexpr char kKey[] = "a channel key only the sessions panel tests use";
  std::unique_ptr<remotetest::ScriptedServer> server;
  std::vector<std::string> messages;
};

TEST_F(RemoteSessionsPanel, KillAsksEachSelectedSessionsServiceAndListsAgain) {
  SetSessions(SessionsPanelRecord(0x1a4, "10.0.0.5", kServiceSMTP, kSessionsPanelDay, 77) +
              SessionsPanelRecord(0x2, "10.0.0.6", kServiceFTP, kSessionsPanelDay, 78) +
              SessionsPanelRecord(0x3, "10.0.0.7", kServiceSMTP, kSessionsPanelDay, 79));
  PageHost().ContentPanelNamed("SessionsPanel")->OnEnter(nullptr);
  // In remote mode the exchange runs within OnEnter, so no Wait is needed.
  EXPECT_FALSE(monitor->SessionsBusy()) << "the exchange is done when the call returns";
  ASSERT_EQ(monitor->ActiveList->Count(), 3);
  EXPECT_EQ(Requests(), std::vector<std::string>{"0;0"});
  monitor->ActiveList->Item(0)->SetSelected(true);
  monitor->ActiveList->Item(1)->SetSelected(true);
  std::uint16_t key = VK_DELETE;
  monitor->ActiveList->OnKeyDown(monitor->ActiveList, key, {});
  // One message per selected row, in row order, with the row's connection (77, 78) as the first
  // argument; the unselected third row sends none.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"0 1441 77 0", "10 1441 78 10"}));
  // The re-read after a kill is queued and runs only when messages are processed.
  app->ProcessMessages();
  EXPECT_EQ(Requests().size(), 2u) << "the list is read again after the kill";

  // History: Kill is off with rows selected, and the key does nothing.
  monitor->SessionMode->SetItemIndex(1);
  EXPECT_EQ(Requests().back(), "0;1");
  monitor->ActiveList->Item(0)->SetSelected(true);
  monitor->ActiveListUpdateButtons(monitor->ActiveList);
  // In history mode Kill stays off even with a selection, while Display Log stays on.
  EXPECT_FALSE(monitor->KillSessionButton->Enabled());
  EXPECT_TRUE(monitor->DisplayLog->Enabled());
  key = VK_DELETE;
  monitor->ActiveList->OnKeyDown(monitor->ActiveList, key, {});
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(RemoteSessionsPanel, TheLogComesFromTheServersExcerptFile) {
  WriteLog(SessionsPanelLine("a", "0001", "08:00:00", "one") + SessionsPanelLine("a", "0001", "09:00:00", "two"));
  // The window ends at 8:59, so of the two lines only the first falls in it.
  monitor->ToLogsEdit->SetText("8:59");
  monitor->LoadLogsButton->OnClick(monitor->LoadLogsButton);
  EXPECT_EQ(monitor->LogsView->Lines(), std::vector<std::string>{"a               [0001] 08:00:00 one"});
  std::vector<std::string> paths;
  // Each request of this command carries a path starting at offset 6, whose length is the byte at
  // offset 4 minus one.
  for (const std::string& request : server->RequestsOf(4117))
    paths.push_back(request.substr(6, static_cast<unsigned char>(request[4]) - 1));
  ASSERT_FALSE(paths.empty());
  // The last path carries the day number kSessionsPanelDay and the window's ends 0:00 and 8:59.
  EXPECT_EQ(paths.back(), "\x10" "00,45413,0:00,8:59,0,");
  WriteLog(SessionsPanelLine("a", "0001", "08:00:00", "one") + SessionsPanelLine("a", "0001", "08:30:00", "new"));
  monitor->RefreshLogsButton->OnClick(monitor->RefreshLogsButton);
  // The 8:30 line is inside the window and is added to the line already shown.
  EXPECT_EQ(monitor->LogsView->LineCount(), 2);
}

}  // namespace
