// The GroupWare node's "Public Folders" sheet rendered with Qt in the main
// window the program makes, filled from the scripted stand-in GroupWare
// service: its rows as the service listed them, every control inside its
// sheet with its whole caption, and a picture saved beside the build; the
// "Public Folder" dialog with its two sheets the same way.
#include <chrono>
#include <filesystem>
#include <thread>

#include "QtFixture.h"
#include "accounts/dialogs/GWAccountForm.h"
#include "accounts/dialogs/GlobalGWForm.h"
#include "accounts/frame/ConfigFormAccounts.h"
#include "console/ConsoleStartup.h"
#include "console/PageHost.h"
#include "console/forms/ConsoleMain.h"
#include "console/forms/MainWindowSize.h"
#include "platform/PreferenceStore.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServicePipe.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/FakeGroupWareService.h"
#include "support/MainWindow.h"
#include "support/TestInstallation.h"
#include "support/ui/ScriptedPrompts.h"

namespace {

constexpr char kGWRenderScript[] =
    "LoginUser\tS1\n"
    "GetGlobalGroupList\tGRP_ID&Own_Email&GrpShareMode&GrpTitle\\n7&ann%40example.com&F&Team+Folder\\n"
    "9&bob@example.com&A&Plans+for+2027\\n\n"
    "LogoutUser\tok\n";

// The program's forms in a main window of their own (the renderer fixture's
// first form would be the main form), as the program makes them.
struct GlobalGWRender : ::testing::Test {
  GlobalGWRender() {
    qtfixture::Qt();
    app.SetInstanceGuard(nullptr);
    install.WithSettingsLoaded().WithDomain("example.com");
    ServerSettings().SetGroupwareSuperUser("gwsuper");
    ServerSettings().SetGroupwareSuperPassword("gw pass");
    SaveServerSettings();
    std::filesystem::create_directories(install.path() / "xml");
    std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/data/xml/menu.xml", install.path() / "xml/menu.xml");
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    RegisterAccountsFrame();
  }
  ~GlobalGWRender() override {
    FreeConsoleForms(app);
    ConsoleForms().SetAccountsFrameFactory(nullptr);
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  void Settle() { qtfixture::Settle(app, std::chrono::seconds(2)); }

  testsupport::TestInstallation install;
  MemoryPreferenceStore preferences;
  ui::TApplication app;
  uiqt::TQtRenderer renderer{app};
  testsupport::ScriptedPrompts prompts{app};
};

TEST_F(GlobalGWRender, ThePublicFoldersSheetShowsTheServicesFolders) {
  ConsoleForms().CreateForms(app);
  ui::TForm* main = app.MainForm();
  ASSERT_NE(main, nullptr);
  main->Show();
  main->SetWindowState(ui::wsNormal);
  main->SetBounds(0, 0, kMainWindowDefaultWidth, kMainWindowDefaultHeight);
  Settle();
  // Started once the window has read its paths, which name the run folder.
  testsupport::FakeGroupWareService service(GetServiceName(kServiceGroupWare, false), kGWRenderScript);
  ASSERT_TRUE(service.ok());
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main, "GroupWarePanel"));
  Settle();

  auto* page = main->Find<ui::TTabSheet>("GWGlobalSheet");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Caption(), "Public Folders");
  ASSERT_NE(page->PageControl(), nullptr);
  page->PageControl()->SetActivePage(page);
  Settle();
  auto* folders = dynamic_cast<TGlobalGWForm*>(PageHost().HostServices().Page(TSettingsPageKind::GlobalGW).Form());
  ASSERT_NE(folders, nullptr);
  EXPECT_EQ(folders->GlobalAccountsPanel->Parent(), page);
  auto* list = folders->GWAccountList;
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Item(0)->Caption(), "ann@example.com");
  EXPECT_EQ(list->Item(0)->ColumnText(1), "Team Folder");
  EXPECT_EQ(list->Item(1)->ColumnText(1), "Plans for 2027");
  EXPECT_EQ(list->Item(1)->ColumnText(2), "A");
  EXPECT_EQ(service.Calls(), (std::vector<std::string>{"LoginUser(gwsuper,gw pass,,)", "GetGlobalGroupList(S1,,,)",
                                                       "LogoutUser(S1,,,)"}));

  std::vector<std::string> problems;
  qtfixture::CollectLayoutProblems(page, "Public Folders", problems);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  EXPECT_TRUE(uiqt::SaveScreenshot(*main, std::string(CORVANE_BINARY_DIR) + "/main-GroupWarePanel-Public_Folders.png"));

  // The dialog, each of its sheets in turn.
  TGWAccountForm& dialog = GWAccountForm();
  dialog.Folder = {"ann@example.com", "Team Folder", "F", "7"};
  prompts.ExpectModal("TGWAccountForm", [&](ui::TForm&) {
    for (int i = 0; i < dialog.PageControl->PageCount(); ++i) {
      dialog.PageControl->SetActivePageIndex(i);
      QApplication::processEvents();
      qtfixture::CollectLayoutProblems(&dialog, "Public Folder/" + dialog.PageControl->Pages(i)->Caption(), problems);
    }
    dialog.PageControl->SetActivePageIndex(0);
    EXPECT_EQ(dialog.ShareMode->ItemIndex(), 1);
    EXPECT_TRUE(uiqt::SaveScreenshot(dialog, std::string(CORVANE_BINARY_DIR) + "/public-folder-groupware-dialog.png"));
    dialog.SetModalResult(ui::mrCancel);
  });
  problems.clear();
  dialog.ShowModal();
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
}

}  // namespace
