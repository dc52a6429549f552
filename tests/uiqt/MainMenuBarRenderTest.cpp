// The main window's menu bar while the administrator uses it: a command
// chosen in an open menu that enables or disables other items (Copy enables
// Paste; Connect and Disconnect swap each other) changes them in place and
// leaves the open menu and the bar whole.
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <string>

#include "QtFixture.h"
#include "console/ConsoleStartup.h"
#include "console/PageHost.h"
#include "console/forms/ConnectForm.h"
#include "platform/PreferenceStore.h"
#include "support/MainWindow.h"
#include "support/TestInstallation.h"

namespace {

// The accounts frame with an account selected, and the connection manager
// that logs in at once; the disconnect is the server going away.
struct MainMenuBarAccounts : IAccountsFrame {
  bool CopyAccount() override { return true; }
};
struct MainMenuBarRemote : IRemoteSession {
  void ConnectButtonClick() override { AfterRemoteLogin("mail.example", 32000); }
  void DisconnectButtonClick() override {
    RemoteMode = true;
    OnServerDisconnected();
  }
};

struct MainMenuBarRender : qtfixture::Rendered {
  MainMenuBarRender() {
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    app.SetInstanceGuard(nullptr);
  }
  ~MainMenuBarRender() override {
    while (app.ComponentCount() > 0) app.Components(app.ComponentCount() - 1)->Free();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
    RemoteMode = false;
    ConsoleConnected = false;
  }
  testsupport::TestInstallation install;
  MemoryPreferenceStore preferences;
  testsupport::ScriptedPrompts prompts{app};
  MainMenuBarAccounts accounts;
  MainMenuBarRemote remote;
  ui::TForm* main = nullptr;

  void Show() {
    // The window takes its services when it is made.
    ShellServices().SetAccounts(&accounts);
    ShellServices().SetRemote(&remote);
    main = &testsupport::MakeMainWindow(app);
    main->Show();
    QApplication::processEvents();
  }
  QMenuBar* Bar() const {
    for (QMenuBar* b : uiqt::WidgetOf(*main)->findChildren<QMenuBar*>())
      if (b->isVisible()) return b;
    return nullptr;
  }
  QAction* Action(const std::string& text) const {
    for (QAction* a : Bar()->findChildren<QAction*>())
      if (a->text().toStdString() == text) return a;
    return nullptr;
  }
  // Opens the bar's menu and chooses the item with the mouse; true when the
  // open menu outlived the command it ran.
  bool Choose(const std::string& menu, const std::string& item) {
    QAction* top = Action(menu);
    QAction* chosen = Action(item);
    if (!top || !top->menu() || !chosen) {
      ADD_FAILURE() << menu << " / " << item << " not in the bar";
      return false;
    }
    QPointer<QMenu> open = top->menu();
    open->popup(uiqt::WidgetOf(*main)->mapToGlobal(QPoint(20, 20)));
    QApplication::processEvents();
    QTest::mouseClick(open, Qt::LeftButton, {}, open->actionGeometry(chosen).center());
    return !open.isNull();
  }
};

TEST_F(MainMenuBarRender, CopyEnablesPasteInTheOpenBar) {
  Show();
  main->Find<ui::TMenuItem>("CopyItem")->SetEnabled(true);
  main->Find<ui::TMenuItem>("PasteItem")->SetEnabled(false);
  QMenuBar* bar = Bar();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(Action("Paste"), nullptr);
  EXPECT_FALSE(Action("Paste")->isEnabled());
  EXPECT_TRUE(Choose("&Accounts", "Copy"));
  EXPECT_EQ(Bar(), bar);
  EXPECT_TRUE(Action("Paste")->isEnabled());
  EXPECT_TRUE(main->Find<ui::TMenuItem>("PasteItem")->Enabled());
}

TEST_F(MainMenuBarRender, ConnectAndDisconnectSwapTheirItemsInPlace) {
  Show();
  QMenuBar* bar = Bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(Action("Connect...")->isEnabled());
  EXPECT_FALSE(Action("Disconnect")->isEnabled());
  EXPECT_TRUE(Choose("&File", "Connect..."));
  EXPECT_EQ(Bar(), bar);
  EXPECT_FALSE(Action("Connect...")->isEnabled());
  EXPECT_TRUE(Action("Disconnect")->isEnabled());

  prompts.ExpectMessage("User has been disconnected from the server", ui::mrOk);
  EXPECT_TRUE(Choose("&File", "Disconnect"));
  EXPECT_EQ(Bar(), bar);
  EXPECT_TRUE(Action("Connect...")->isEnabled());
  EXPECT_FALSE(Action("Disconnect")->isEnabled());
}

}  // namespace
