// The monitor's Sessions panel rendered with Qt in the main window, fed with
// fixture session records: the rows show their texts in their columns, the
// controls lie inside the panel with their whole captions, and a picture is
// saved beside the build for a look.
#include <QStackedWidget>
#include <QTreeView>
#include <chrono>
#include <thread>

#include "QtFixture.h"
#include "console/ConsoleStartup.h"
#include "console/forms/MainWindowSize.h"
#include "foundation/SessionRegistry.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "platform/PreferenceStore.h"
#include "support/MainWindow.h"
#include "support/TestInstallation.h"

namespace {

// Packs one session record into the bytes the monitor reads. Every call gets the same start time,
// duration and volume, so only the thread id, address, service kind, status, direction and value
// text tell the rows apart. The bytes come back as a std::string so that records can be joined
// into SessionData.
std::string SessionsRenderRecord(std::uint32_t id, const std::string& address, int kind, int status, int direction,
                                 const std::string& value) {
  TSessionRecord record;
  record.SetThreadId(id);
  record.SetRemoteAddress(address);
  record.SetServiceKind(static_cast<std::uint8_t>(kind));
  record.SetStatus(static_cast<std::uint8_t>(status));
  record.SetDirection(static_cast<std::uint8_t>(direction));
  record.SetStartTime(45413.5);
  record.SetDuration(309);
  record.SetVolume(1536);
  record.SetValueText(value);
  return std::string(reinterpret_cast<const char*>(record.Bytes().data()), record.Bytes().size());
}

// Points the console's preference store at this fixture's memory store and resets the shell
// services, so what the panel reads or saves stays inside this test.
struct SessionsPanelRender : qtfixture::Rendered {
  SessionsPanelRender() {
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
  }
  // Frees the application's components from the last one down until none remain, then resets the
  // shell services and clears the preference store the constructor set.
  ~SessionsPanelRender() override {
    while (app.ComponentCount() > 0) app.Components(app.ComponentCount() - 1)->Free();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  testsupport::TestInstallation install;
  MemoryPreferenceStore preferences;
};

TEST_F(SessionsPanelRender, TheRowsShowTheirTextsAndEveryControlFits) {
  ui::TForm* main = &testsupport::MakeMainWindow(app);
  auto* monitor = app.CreateForm<TStatisticsForm>();
  main->Show();
  main->SetWindowState(ui::wsNormal);
  // Leaves any maximized state first, so the bounds below give the window its default size.
  main->SetBounds(0, 0, kMainWindowDefaultWidth, kMainWindowDefaultHeight);
  ui::TPanel* panel = PageHost().ContentPanelNamed("SessionsPanel");
  ASSERT_NE(panel, nullptr);
  PageHost().ShowPanel("SessionsPanel", panel, false);
  // Showing it asks the (absent) service; its empty answer comes first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Pumps both the application's and Qt's event queues until the panel's own request has been
  // answered, for at most 20 seconds. This way the fixture records below are set only after that
  // empty answer has come in, and the assert fails if it never does.
  while (monitor->SessionsBusy() && std::chrono::steady_clock::now() < until) {
    app.ProcessMessages();
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(monitor->SessionsBusy());
  // Thread id 0x1a4 shows in column 1 as "000001a4". Kind 0 shows as SMTP and kind 8 as IMAP. The
  // duration 309 seconds reads 0:05:09, and the volume 1536 bytes is 1536/1024 = 1.50kB. The start
  // time 45413.5 is a day count whose half day shows as 12:00:00.
  monitor->SessionData = SessionsRenderRecord(0x1a4, "192.0.2.7", 0, 1, 1, "ann@example.com") +
                         SessionsRenderRecord(0x2b, "2001:db8::7", 8, 3, 0, "bob@example.com");
  monitor->ShowSessions();
  QApplication::processEvents();

  // The list's widget is a stacked widget, and the rows are in the tree view that is its current
  // page.
  auto* view = qobject_cast<QTreeView*>(Widget<QStackedWidget>(monitor->ActiveList)->currentWidget());
  ASSERT_NE(view, nullptr);
  const QAbstractItemModel* model = view->model();
  ASSERT_EQ(model->rowCount(), 2);
  const auto cell = [&](int row, int column) { return model->data(model->index(row, column)).toString().toStdString(); };
  EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString().toStdString(), "Duration");
  EXPECT_EQ(cell(0, 0), "SMTP");
  EXPECT_EQ(cell(0, 1), "000001a4");
  EXPECT_EQ(cell(0, 3), "2024/05/01 12:00:00");
  EXPECT_EQ(cell(0, 4), "0:05:09");
  EXPECT_EQ(cell(0, 5), "1.50kB");
  EXPECT_EQ(cell(1, 0), "IMAP");
  EXPECT_EQ(cell(1, 2), "2001:db8::7");
  EXPECT_GT(view->width(), 500) << "the list takes the panel's room";

  std::vector<std::string> problems;
  qtfixture::CollectLayoutProblems(monitor->SessionsViewPanel, "SessionsPanel", problems);
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_TRUE(uiqt::SaveScreenshot(*main, std::string(CORVANE_BINARY_DIR) + "/sessions-panel.png"));
}

}  // namespace
