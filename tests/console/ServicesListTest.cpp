// The services list: its rules (rows, counter texts, buttons, requests) and
// the main window's services page against the stand-in service program
// through the process back end, and against a stand-in control service.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/ConsoleStartup.h"
#include "console/ServicesListRules.h"
#include "console/SettingsControlMap.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/ConsoleServicesList.h"
#include "foundation/PipeUnit.h"
#include "platform/FakeServiceManager.h"
#include "platform/PreferenceStore.h"
#include "platform/ProcessServiceManager.h"
#include "store/remote/CommandClient.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceControl.h"
#include "support/FakeControlService.h"
#include "console/forms/ProgressForm.h"
#include "support/TestInstallation.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

using namespace ui;

namespace {

// -- Rules ---------------------------------------------------------------------

TServiceStatistics Record(double start) {
  // Start times are counted in days, so offsets below are day fractions: 90.0 / 1440.0 is ninety
  // minutes of a 1440-minute day.
  TServiceStatistics r;
  r.SetStartTime(start);
  return r;
}

// Each case sets its start time relative to now, so the expected texts depend only on the
// difference. The five texts are uptime, connections, peak connections, data and page file use.
TEST(ServicesListRows, CounterColumnsAsTheRowShowsThem) {
  const double now = 46000.5;
  struct Case {
    const char* what;
    TServiceStatistics record;
    std::array<std::string, 5> texts;
  };
  // Worked numbers for the busy row: connections 3 + 2 = "5", peaks 10 + 4 = "14", data 2 ×
  // 1048576 + 2 × 524288 = 3145728 bytes = "3.00MB", and page file 2048 = "2.00kB", so kB and MB
  // are powers of 1024.
  TServiceStatistics busy = Record(now - 90.0 / 1440.0);
  busy.SetServerConnections(3);
  busy.SetClientConnections(2);
  busy.SetServerConnectionsPeak(10);
  busy.SetClientConnectionsPeak(4);
  busy.SetServerDataIn(1048576);
  busy.SetServerDataOut(1048576);
  busy.SetClientDataIn(524288);
  busy.SetClientDataOut(524288);
  busy.SetPageFileUsage(2048);
  TServiceStatistics stopped;  // start time 0: nothing shows, whatever else it holds
  stopped.SetServerConnections(7);
  stopped.SetPageFileUsage(4096);
  // 26 hours is 26 / 24 = 1.083 days, shown as "1.08 Days". 86399 seconds still uses the clock
  // form "23:59:59", while a full day switches to the day form. A start after now shows as
  // "0:00:00" rather than a negative time.
  const std::vector<Case> cases = {
      {"stopped", stopped, {"", "", "", "", ""}},
      {"90 minutes", busy, {"1:30:00", "5", "14", "3.00MB", "2.00kB"}},
      {"26 hours", Record(now - 26.0 / 24.0), {"1.08 Days", "0", "0", "0.00kB", "0.00kB"}},
      {"just under a day", Record(now - (86399.0 / 86400.0)), {"23:59:59", "0", "0", "0.00kB", "0.00kB"}},
      {"a day exactly", Record(now - 1.0), {"1.00 Days", "0", "0", "0.00kB", "0.00kB"}},
      {"started in the future", Record(now + 1.0), {"0:00:00", "0", "0", "0.00kB", "0.00kB"}},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, because the loop shares one assertion line.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ServiceRowTexts(c.record, now), c.texts);
  }
}

TEST(ServicesListRows, TheRowsAndTheLoggingListsStayParallel) {
  // The logging lists may hold more entries than there are rows. Only the first kServiceRowCount
  // entries must match the rows one to one.
  ASSERT_EQ(kServicesLoggingLabels.size(), std::tuple_size_v<TServicesLoggingRows>);
  // For every row, the logging label at the same index is the row's label. ServiceRowIndex maps
  // the row's type back to its position, and the default logging rows are the identity order.
  for (int i = 0; i < kServiceRowCount; ++i) {
    EXPECT_EQ(kServicesLoggingLabels[i], kServiceRows[i].Label);
    EXPECT_EQ(ServiceRowIndex(kServiceRows[i].Type), i);
    EXPECT_EQ(kDefaultServicesLoggingRows[i], i);
  }
  // Entries past the rows are checked by name alone, since no row corresponds to them.
  EXPECT_EQ(kServicesLoggingLabels[8], "Anti-Spam");
  EXPECT_EQ(kServicesLoggingLabels[9], "Anti-Virus");
  // Only the low seven bits name the service; types without a row have none.
  EXPECT_EQ(ServiceRowIndex(0x80 | 8), 2);
  // 127 is the largest seven-bit type. Each listed type, whether masked or not, has no row and
  // must yield -1.
  for (int type : {9, 11, 12, 13, 6, 127}) EXPECT_EQ(ServiceRowIndex(type), -1) << type;
}

TEST(ServicesListRows, ButtonRule) {
  struct Case {
    const char* what;
    bool selected;
    int type;
    bool running, remote, ldapVisible;
    TServiceButtons expected;  // start, stop, restart, properties
  };
  // From the cases: nothing selected disables everything. Start needs a stopped service, and Stop
  // needs a running one. Remotely, the control service's rows (types 2 and 10) lose Stop and
  // Restart, though a stopped one can still Start. A hidden LDAP page disables Start only for LDAP
  // (type 7). Properties is on whenever a row is selected.
  const Case cases[] = {
      {"nothing selected", false, 0, true, false, true, {false, false, false, false}},
      {"stopped SMTP", true, 0, false, false, true, {true, false, true, true}},
      {"running SMTP", true, 0, true, true, true, {false, true, true, true}},
      {"running control, local", true, 2, true, false, true, {false, true, true, true}},
      {"running control, remote", true, 2, true, true, true, {false, false, false, true}},
      {"running FTP, remote", true, 10, true, true, true, {false, false, false, true}},
      {"stopped FTP, remote", true, 10, false, true, true, {true, false, false, true}},
      {"running LDAP, remote", true, 7, true, true, true, {false, true, true, true}},
      {"stopped LDAP, its page hidden", true, 7, false, false, false, {false, false, true, true}},
      {"stopped SMTP, the LDAP page hidden", true, 0, false, false, false, {true, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ServiceButtonStates(c.selected, c.type, c.running, c.remote, c.ldapVisible), c.expected);
  }
}

TEST(ServicesListRows, RequestsOfTheButtonsAndOfRestartAll) {
  using R = std::vector<TServiceRequest>;
  struct Case {
    const char* what;
    R got;
    R expected;
  };
  // A request reads {type, start, wait}. Button tags are 0 stop, 1 start and 2 restart; any other
  // tag gives no requests. Types served by one program collapse into that program's first type: 1
  // and 8 become 1, and 2, 10 and 7 become 2. A restart is a waiting stop followed by a start.
  const Case cases[] = {
      {"POP3 and IMAP stopped: the program once", ServiceButtonRequests(0, {1, 8}, false), R{{1, false, false}}},
      {"start without waiting", ServiceButtonRequests(1, {0, 3}, false), R{{0, true, false}, {3, true, false}}},
      {"restart: stop waiting, then start", ServiceButtonRequests(2, {4}, false),
       R{{4, false, true}, {4, true, false}}},
      {"control, LDAP and FTP are one program", ServiceButtonRequests(0, {2, 10, 7}, false), R{{2, false, false}}},
      {"remote restart leaves the control rows out", ServiceButtonRequests(2, {0, 2, 10}, true),
       R{{0, false, true}, {0, true, false}}},
      {"remote start of the control rows goes", ServiceButtonRequests(1, {10}, true), R{{10, true, false}}},
      {"unknown tag", ServiceButtonRequests(3, {0}, false), R{}},
      {"stop all", RestartAllRequests(1, false),
       R{{0, false, true}, {1, false, true}, {3, false, true}, {4, false, true}, {2, false, true}}},
      {"start all", RestartAllRequests(2, false),
       R{{0, true, false}, {1, true, false}, {3, true, false}, {4, true, false}, {2, true, false}}},
      {"restart all, remote: the control service stays",
       RestartAllRequests(0, true),
       R{{0, false, true}, {0, true, false}, {1, false, true}, {1, true, false}, {3, false, true}, {3, true, false},
         {4, false, true}, {4, true, false}}},
  };
  // RestartAllRequests numbers its tags differently from the buttons: 0 restarts, 1 stops
  // (waiting) and 2 starts. It walks types 0, 1, 3, 4, 2 in that order, and the remote form drops
  // type 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.expected);
  }
  // Locally, a restart of all five programs gives 5 × 2 = 10 requests. The control program (type
  // 2) comes last, so its start is the final request.
  EXPECT_EQ(RestartAllRequests(0, false).size(), 10u);
  EXPECT_EQ(RestartAllRequests(0, false).back(), (TServiceRequest{2, true, false}));
}

// -- The services page ---------------------------------------------------------

bool Eventually(TApplication& app, const std::function<bool()>& condition, int ms = 8000) {
  // Polls the condition every 5 ms, pumping the application's messages between checks so work
  // finished beside the window can reach the form. The condition is always checked at least once.
  // The function returns false only once the deadline has passed with the condition still unmet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    app.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class ServicesPage : public ::testing::Test {
 protected:
  // Sets up the console's global state the way a settings load would. Each setting is undone in
  // the destructor, because the globals outlive the test.
  ServicesPage() {
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    SetServiceManagers(units, nullptr);  // no system units; the programs of the installation
    // As the window's settings load will set them.
    SetServiceInstallFolder(install.path().string());
    SetServiceRunFolder(install.file("run"));
    // These wait times are shorter than the 10000, 10 that the destructor puts back, so stop waits
    // end sooner in these tests.
    SetServiceWaitTimes(5000, 5);
    app = std::make_unique<TApplication>();
    // The prompts are built on the application, so they must be created after it and released
    // before it.
    prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
  }
  ~ServicesPage() override {
    // Lets any start or stop still running beside the window finish before the form and
    // application go away.
    if (form) Eventually(*app, [this] { return !Part().Busy(); });
    prompts.reset();
    app.reset();
    // Kills whatever service programs a test left running, one per program type, so later tests
    // start from stopped services.
    ProcessServiceManager processes;
    for (int type : {kServiceSMTP, kServicePOP3, kServiceControl, kServiceIM, kServiceGroupWare})
      processes.Kill(ServiceEntryOf(type));
    RemoteMode = false;
    SetServiceManagers(nullptr, nullptr);
    SetServiceWaitTimes(10000, 10);
    SetServiceInstallFolder("");
    SetServiceRunFolder("");
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }

  void Show() {
    // The ASSERTs below return only from Show, not from the calling test. A failure is still
    // recorded, but the caller keeps running.
    form = app->CreateForm<TConfigForm>();
    form->Show();
    ASSERT_TRUE(form->ServicesListPart) << "the window makes its own services list";
    ASSERT_EQ(&form->Services.ServicesList(), form->ServicesListPart.get());
  }
  TConsoleServicesList& Part() { return *form->ServicesListPart; }

  // The stand-in program as the type's program of the installation.
  void Install(int type, const std::string& extraConf = "") {
    // Links the test service program in place of the type's real program. Its configuration file
    // sits beside it, named after the program file plus ".conf", and tells it its service name,
    // the run folder and where to write its record.
    const std::string program = ServiceProgramPath(type);
    const std::string name = GetServiceName(type, false);
    std::filesystem::create_symlink(CORVANE_FAKE_SERVICE, program);
    install.write(std::filesystem::path(program).filename().string() + ".conf",
                  "name=" + name + "\nrun=" + install.file("run") + "\nrecord=" +
                      install.file(name + ".log") + "\n" + extraConf);
  }
  // Reads the record file that the installed program writes under its service name.
  std::string Recorded(const std::string& name) const { return testsupport::TempDir::read(install.file(name + ".log")); }

  // Finds a row by its caption with a linear search; returns nullptr if no row has that caption.
  TListItem* Row(const std::string& label) const {
    for (int i = 0; i < form->ServicesList->Count(); ++i)
      if (form->ServicesList->Item(i)->Caption() == label) return form->ServicesList->Item(i);
    return nullptr;
  }
  // Column 1 holds the state text; "?" marks a missing row.
  std::string State(const std::string& label) const { return Row(label) ? Row(label)->ColumnText(1) : "?"; }
  // Selects the rows, the first focused, as a click would.
  void Select(std::initializer_list<const char*> labels) {
    // Clears first so rows selected by an earlier call do not stay selected. The click handler
    // then recomputes the buttons from the new selection.
    form->ServicesList->ClearSelection();
    bool first = true;
    for (const char* label : labels) {
      Row(label)->SetSelected(true);
      if (first) form->ServicesList->SetItemFocused(Row(label));
      first = false;
    }
    Part().ServicesListClick();
  }
  // A tick's state refresh, and its answer.
  void RefreshStates() {
    // Asks for a state refresh and waits until its answer has been applied, failing if the part
    // stays busy past the deadline.
    form->RefreshServiceStates();
    ASSERT_TRUE(Eventually(*app, [this] { return !Part().Busy(); }));
  }

  testsupport::TestInstallation install;
  MemoryPreferenceStore preferences;
  std::shared_ptr<FakeServiceManager> units = std::make_shared<FakeServiceManager>();
  std::unique_ptr<TApplication> app;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts;
  // The progress window of Restart All, Stop All and Start All, left to run
  // to its end.
  void ExpectProgress() {
    // Expects one TProgressForm shown modally and lets it run until it sets its own modal result.
    prompts->ExpectModal("TProgressForm", [this](TForm& f) {
      EXPECT_TRUE(Eventually(*app, [&f] { return f.ModalResult() != mrNone; }));
    });
  }
  TConfigForm* form = nullptr;
};

TEST_F(ServicesPage, RowsStatesAndTheLoggingListsOfAnInstallationWithoutServicePrograms) {
  Show();
  // No program is installed here, so every state comes back stopped.
  RefreshStates();
  ASSERT_EQ(form->ServicesList->Count(), kServiceRowCount);
  for (int i = 0; i < kServiceRowCount; ++i) {
    SCOPED_TRACE(std::string(kServiceRows[i].Label));
    TListItem* item = form->ServicesList->Item(i);
    EXPECT_EQ(item->Caption(), kServiceRows[i].Label);
    EXPECT_EQ(item->ColumnText(1), "Stopped");
    EXPECT_EQ(item->ImageIndex(), kServiceStoppedImage);
    for (int column = 2; column <= 6; ++column) EXPECT_EQ(item->ColumnText(column), "");
  }
  // The stopped image is the last entry of the image list.
  EXPECT_EQ(form->ServiceImages->Count(), kServiceStoppedImage + 1);
  for (const char* list : {"ServicesLoggingDebug", "ServicesLoggingSummary"}) {
    auto* box = form->Find<TCheckListBox>(list);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->Items().size(), kServicesLoggingLabels.size());
    for (std::size_t i = 0; i < kServicesLoggingLabels.size(); ++i) EXPECT_EQ(box->Items()[i], kServicesLoggingLabels[i]);
  }
  // Nothing selected: the single-service commands are off; the All commands stay.
  for (const char* name : {"StartButton", "StopButton", "RestartButton", "ServiceEditButton"})
    EXPECT_FALSE(form->Find<TControl>(name)->Enabled()) << name;
  for (const char* name : {"StartItem", "StopItem", "RestartItem", "ServicePropertiesItem"})
    EXPECT_FALSE(form->Find<TMenuItem>(name)->Enabled()) << name;
  EXPECT_TRUE(form->RestartAllButton->Enabled());
  EXPECT_EQ(form->ServicesList->PopupMenu(), form->ServicesPopup);
  // A start that has no program to run changes nothing.
  Select({"SMTP"});
  // Start is clicked with no program behind the row. After the work ends, the row must still read
  // Stopped.
  form->StartButton->Click();
  ASSERT_TRUE(Eventually(*app, [this] { return !Part().Busy(); }));
  EXPECT_EQ(State("SMTP"), "Stopped");
}

TEST_F(ServicesPage, StartStateCountersAndStopOfALocalService) {
  Install(kServiceSMTP);
  Install(kServicePOP3);
  Show();
  RefreshStates();
  EXPECT_EQ(State("SMTP"), "Stopped");

  Select({"SMTP"});
  EXPECT_TRUE(form->StartButton->Enabled());
  EXPECT_FALSE(form->StopButton->Enabled());
  // The row switches to Running before the start work finishes, and the refresh below confirms it.
  form->StartButton->Click();
  // The row shows the start at once, and the buttons follow it.
  EXPECT_EQ(State("SMTP"), "Running");
  EXPECT_TRUE(form->StopButton->Enabled());
  EXPECT_TRUE(Part().Busy()) << "the start runs beside the window";
  ASSERT_TRUE(Eventually(*app, [this] { return !Part().Busy() && FindServiceWindow(kServiceSMTP); }));
  EXPECT_NE(Recorded("CorvaneSMTP").find("started"), std::string::npos);
  RefreshStates();
  EXPECT_EQ(State("SMTP"), "Running");
  EXPECT_EQ(Row("SMTP")->ImageIndex(), kServiceRunningImage);
  EXPECT_EQ(State("POP3"), "Stopped");
  EXPECT_TRUE(Part().ServiceRunning(kServiceSMTP));
  EXPECT_FALSE(Part().ServiceRunning(kServicePOP3));

  // The counters come through the pipe with the fetch after a start or stop;
  // on a loaded machine the service may not answer that first fetch yet, and
  // the window's periodic fetch (a timer tick here) brings them.
  ASSERT_TRUE(Eventually(*app, [this] {
    // Column 3 is the connection count the running program reports. Until it arrives, another
    // statistics fetch is asked for, but only while the part is idle so fetches do not overlap.
    if (Row("SMTP")->ColumnText(3) == "3") return true;
    if (!Part().Busy()) form->RefreshServiceStatistics(true);
    return false;
  }));
  // The program's record must show that the counter request reached it.
  EXPECT_NE(Recorded("CorvaneSMTP").find("4098 0"), std::string::npos);
  EXPECT_NE(Row("SMTP")->ColumnText(2), "");
  // Column 6, the page file column, reads "0.00kB" when the program reports no page file use.
  EXPECT_EQ(Row("SMTP")->ColumnText(6), "0.00kB");
  EXPECT_EQ(Row("POP3")->ColumnText(2), "") << "a stopped service keeps empty counters";

  form->StopButton->Click();
  EXPECT_EQ(State("SMTP"), "Stopped");
  ASSERT_TRUE(Eventually(*app, [this] { return !Part().Busy() && !FindServiceWindow(kServiceSMTP); }));
  RefreshStates();
  EXPECT_EQ(State("SMTP"), "Stopped");
  EXPECT_NE(Recorded("CorvaneSMTP").find("stopped"), std::string::npos);
  // Once stopped, the counters clear, though possibly a fetch later than the state refresh.
  ASSERT_TRUE(Eventually(*app, [this] { return Row("SMTP")->ColumnText(3) == ""; }));
}

TEST_F(ServicesPage, AServiceThatIgnoresTheStopKeepsRunningAndNothingElseIsTouched) {
  // A 300 wait bounds how long the stop is awaited, so this test does not sit out the usual wait.
  SetServiceWaitTimes(300, 5);
  // With ignore_term=1 in its configuration, the SMTP program keeps running when asked to stop.
  Install(kServiceSMTP, "ignore_term=1\n");
  Install(kServicePOP3);
  ASSERT_TRUE(SetServiceRunning(kServiceSMTP, true, true));
  ASSERT_TRUE(SetServiceRunning(kServicePOP3, true, true));
  Show();
  RefreshStates();
  ASSERT_EQ(State("SMTP"), "Running");

  Select({"SMTP"});
  form->StopButton->Click();
  // The row shows Stopped at once, as for any stop. Only the refresh after the wait reveals that
  // the program is still running.
  EXPECT_EQ(State("SMTP"), "Stopped");
  EXPECT_TRUE(Part().Busy()) << "the window does not wait for the stop";
  ASSERT_TRUE(Eventually(*app, [this] { return !Part().Busy(); }));
  RefreshStates();
  EXPECT_EQ(State("SMTP"), "Running") << "the wait ended and the state says so";
  EXPECT_TRUE(FindServiceWindow(kServiceSMTP)) << "it was not killed";
  EXPECT_EQ(State("POP3"), "Running");
  // POP3's record must not contain "stopped", proving the failed SMTP stop did not spill over to
  // other services.
  EXPECT_EQ(Recorded("CorvanePOP3").find("stopped"), std::string::npos);
}

TEST_F(ServicesPage, POP3AndIMAPSelectedStopThePOP3ProgramOnceAndRestartAllGoesThroughTheMainWindow) {
  Install(kServicePOP3);
  ASSERT_TRUE(SetServiceRunning(kServicePOP3, true, true));
  Show();
  RefreshStates();
  ASSERT_EQ(State("POP3"), "Running");
  // IMAP shows Running because it is served by the POP3 program.
  ASSERT_EQ(State("IMAP"), "Running");
  Select({"POP3", "IMAP"});
  // Stopping both selected rows sends a single stop to the POP3 program, and both rows end
  // stopped.
  form->StopButton->Click();
  ASSERT_TRUE(Eventually(*app, [this] { return !Part().Busy(); }));
  RefreshStates();
  EXPECT_EQ(State("POP3"), "Stopped");
  EXPECT_EQ(State("IMAP"), "Stopped");

  // "Start All" of the pop-up: every program there is starts, with its
  // progress window.
  ExpectProgress();
  form->Find<TMenuItem>("StartAllItem")->Click();
  ASSERT_TRUE(Eventually(*app, [this] { return !Part().Busy(); }));
  RefreshStates();
  EXPECT_EQ(State("POP3"), "Running");
  // SMTP has no program installed, so Start All has nothing to start for it.
  EXPECT_EQ(State("SMTP"), "Stopped") << "no program, no start";
  ExpectProgress();
  form->Find<TMenuItem>("StopAllItem")->Click();
  ASSERT_TRUE(Eventually(*app, [this] { return !Part().Busy(); }));
  RefreshStates();
  EXPECT_EQ(State("POP3"), "Stopped");

  // Stop pressed at once: at most the first service (SMTP) is acted on;
  // POP3, the second, keeps running.
  ExpectProgress();
  form->Find<TMenuItem>("StartAllItem")->Click();
  ASSERT_TRUE(Eventually(*app, [this] { return !Part().Busy(); }));
  RefreshStates();
  ASSERT_EQ(State("POP3"), "Running");
  // This modal handler presses the progress window's own Stop before waiting for it to close,
  // which ends the run early.
  prompts->ExpectModal("TProgressForm", [this](TForm& f) {
    dynamic_cast<TProgressForm&>(f).StopButton->Click();
    Eventually(*app, [&f] { return f.ModalResult() != mrNone; });
  });
  form->Find<TMenuItem>("StopAllItem")->Click();
  ASSERT_TRUE(Eventually(*app, [this] { return !Part().Busy(); }));
  RefreshStates();
  EXPECT_EQ(State("POP3"), "Running");
}

// -- Remote --------------------------------------------------------------------

std::uint32_t ServicesListDword(const std::string& bytes, std::size_t offset) {
  // Reads four bytes in the machine's byte order. A request too short for the offset gives 0.
  std::uint32_t value = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// Both the server and the client channel use this key, so requests between them can be read.
constexpr char kServicesListChannelKey[] = "a key both ends of the test share";

// A control service that reports SMTP and IM running and answers 4116 with
// counters for POP3.
class ServicesListRemoteServer {
 public:
  ServicesListRemoteServer() {
    testsupport::FakeControlService::Options options;
    options.channelKey = kServicesListChannelKey;
    service = std::make_unique<testsupport::FakeControlService>(
        [](const std::string& request) {
          // The reply echoes the request with its first four bytes cleared. Other bytes, such as
          // the service and flag bytes, keep their request values unless a case overwrites them.
          std::string reply = request;
          std::memset(reply.data(), 0, 4);
          switch (ServicesListDword(request, 0)) {
            case 4115:
              // Bytes 6 to 9 of a 4115 reply are the running flags of SMTP, POP3, IM and
              // GroupWare, read by the states check below.
              reply[6] = 1;  // SMTP
              reply[7] = 0;  // POP3
              reply[8] = 1;  // IM
              reply[9] = 0;  // GroupWare
              return reply;
            case 4116: {
              // The counters reply is 848 bytes with 120-byte records after a 4-byte head. Offset
              // 4 + 120 is the second record, POP3's, so only POP3 gets a nonzero start time.
              reply.assign(848, '\0');
              TServiceStatistics pop3;
              pop3.SetStartTime(46000.0);
              pop3.SetServerConnections(4);
              pop3.SetClientConnections(1);
              std::memcpy(reply.data() + 4 + 120, pop3.Bytes().data(), 120);
              return reply;
            }
            default:
              // For any other command, the first byte is set to 1.
              std::memset(reply.data(), 1, 1);
              return reply;
          }
        },
        options);
  }
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const std::string& r : service->Requests())
      if (ServicesListDword(r, 0) == 4115 || ServicesListDword(r, 0) == 4116) out.push_back(r);
    return out;
  }
  std::unique_ptr<testsupport::FakeControlService> service;
};

TEST_F(ServicesPage, RemoteStatesAndCommandsGoThroughTheControlService) {
  ServicesListRemoteServer server;
  ASSERT_TRUE(server.service->ok());
  Show();
  SetChannelKey(kServicesListChannelKey);
  // The channel key is set before connecting so the connection uses the shared key.
  ASSERT_TRUE(ConnectServer("127.0.0.1", server.service->port(), false, 0, ""));
  RemoteMode = true;
  // Remotely, FTP and LDAP states follow these two settings rather than a reply flag, as the
  // expected states below show.
  ServerSettings().SetFTPActive(true);
  ServerSettings().SetLDAPActive(false);

  // The states of the last reply, the control service running since it answers.
  form->ControlService(kServiceConsole, false, false, false);
  // The control service's own row reads Running because the service answered, while the other rows
  // follow the reply's flags.
  form->RefreshServiceStates();
  struct Expect {
    const char* label;
    const char* state;
  };
  for (const Expect& e : {Expect{"SMTP", "Running"}, {"POP3", "Stopped"}, {"IMAP", "Stopped"},
                          {"Instant Messaging", "Running"}, {"GroupWare", "Stopped"}, {"Web / Control", "Running"},
                          {"FTP", "Running"}, {"LDAP", "Stopped"}})
    EXPECT_EQ(State(e.label), e.state) << e.label;

  // Stop and Restart stay off on the rows of the control service.
  for (const char* label : {"Web / Control", "FTP"}) {
    Select({label});
    EXPECT_FALSE(form->StopButton->Enabled()) << label;
    EXPECT_FALSE(form->RestartButton->Enabled()) << label;
    EXPECT_FALSE(form->Find<TMenuItem>("RestartItem")->Enabled()) << label;
    EXPECT_TRUE(form->ServiceEditButton->Enabled()) << label;
  }

  server.service->ClearRequests();
  Select({"SMTP", "Web / Control"});
  // Restart of SMTP and the control row only sends SMTP's stop and start. The control row is
  // dropped remotely, as in ButtonRule.
  form->RestartButton->Click();
  Select({"POP3"});
  form->StartButton->Click();
  ExpectProgress();
  form->RestartAllClick(form->RestartAllButton);
  // Request bytes 4 (carry out), 5 (service), 11 (wait), 12 (start), and
  // before each 4116 the state query.
  struct Sent {
    std::uint32_t command;
    int carryOut, service, wait, start;
  };
  const std::vector<Sent> expected = {
      {4115, 1, 0, 1, 0}, {4115, 1, 0, 0, 1},                     // Restart of SMTP; Control left out
      {4115, 0, 13, 1, 0}, {4116, 0, 0, 0, 0},                    // the counters after it
      {4115, 1, 1, 0, 1},                                         // Start of POP3
      {4115, 0, 13, 1, 0}, {4116, 0, 0, 0, 0},
      {4115, 1, 0, 1, 0}, {4115, 1, 0, 0, 1}, {4115, 1, 1, 1, 0}, {4115, 1, 1, 0, 1},  // Restart All
      {4115, 1, 3, 1, 0}, {4115, 1, 3, 0, 1}, {4115, 1, 4, 1, 0}, {4115, 1, 4, 0, 1},
      {4115, 0, 13, 1, 0}, {4116, 0, 0, 0, 0},
  };
  const std::vector<std::string> sent = server.Requests();
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& r = sent[i];
    EXPECT_EQ(ServicesListDword(r, 0), expected[i].command);
    // Only 4115 requests carry the service and flag bytes, so the counter requests are checked by
    // command alone.
    if (expected[i].command != 4115) continue;
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(r[4], expected[i].carryOut);
    EXPECT_EQ(r[5], expected[i].service);
    EXPECT_EQ(r[11], expected[i].wait);
    EXPECT_EQ(r[12], expected[i].start);
  }
  // The reply's flags and counters reached the rows.
  EXPECT_EQ(State("POP3"), "Stopped") << "the server says POP3 did not start";
  EXPECT_EQ(Row("POP3")->ColumnText(3), "5");
  EXPECT_EQ(Row("SMTP")->ColumnText(3), "");

  // A remote Stop of the control service's rows is refused even when asked.
  server.service->ClearRequests();
  Select({"Web / Control"});
  // The button is forced on so the click reaches the handler, which must still send no carried-out
  // request.
  form->StopButton->SetEnabled(true);
  form->StopButton->Click();
  for (const std::string& r : server.Requests()) EXPECT_EQ(r[4], 0) << "nothing was carried out";

  // Disconnects and leaves remote mode again before the test ends.
  DisconnectServer();
  RemoteMode = false;
}

}  // namespace
