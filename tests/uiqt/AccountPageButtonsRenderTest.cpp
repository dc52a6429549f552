// The user, mailing list and static route pages rendered with Qt in the
// main window, filled from a fixture account: the buttons beside their
// fields show their whole captions inside their sheet, over no other
// control, next to the values they act on; a picture of each sheet is
// saved beside the build. The tree's right button opens the Accounts menu
// in a real pop-up menu.
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "QtFixture.h"
#include "accounts/frame/AccountTreeRules.h"
#include "accounts/frame/ConfigFormAccounts.h"
#include "accounts/frame/FrameAccounts.h"
#include "console/ConsoleStartup.h"
#include "support/MainWindow.h"
#include "console/forms/ConsoleMain.h"
#include "console/forms/MainWindowSize.h"
#include "platform/PreferenceStore.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/accounts/TDomainRecord.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/TestInstallation.h"
#include "uiqt/QtRenderer.h"

namespace {

// ASSERT_TRUE inside a void helper returns from the helper only; the failure message shows the
// account's aliases.
void SaveRenderAccount(TAccountRecord record) {
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("example.com", record, number, "")) << record.Aliases();
}

// Builds an installation with one domain and three accounts: a user, a mailing list fed from a
// database and a static route. It then creates the console forms, shows the main window at its
// default size, opens the Accounts panel and expands the domain node. The destructor undoes each
// global setting made here.
struct AccountPageButtonsRender : ::testing::Test {
  AccountPageButtonsRender() {
    qtfixture::Qt();
    app.SetInstanceGuard(nullptr);
    install.WithSettingsLoaded().WithDomain("example.com");
    SaveDomainRecord(TDomainRecord(), 0, true);
    TAccountRecord user;
    user.SetU_Type(0);
    user.SetAliases("alice");
    user.SetMailbox("alice");
    user.SetFullName("Alice Liddell;");
    user.SetMailboxFolder("example.com\\alice\\");
    user.SetRespondMode(1);
    // RespondWith holds a file name and a period separated by ';'. The user test expects the edit
    // to show only the file part and the period's start in its own field.
    user.SetRespondWith("away.txt;2031/03/01-2031/03/15");
    user.SetExpiresOn(true);
    user.SetNotifyBeforeExpiration(true);
    user.SetValidityWarningFile("notice.txt");
    user.SetSpamAdmin(true);
    SaveRenderAccount(user);
    TAccountRecord list;
    list.SetU_Type(1);
    list.SetAliases("news");
    list.SetMembersFrom(5);
    // The members source is a comma-separated list whose query field the mailing list test expects
    // to see alone in SQLQuery.
    list.SetMembersSource("listdsn,ann,secret,SELECT email FROM members;;dbhost,3");
    SaveRenderAccount(list);
    TAccountRecord route;
    route.SetU_Type(4);
    route.SetAliases("route");
    route.SetRouteFilterMode(0);
    route.SetRouteFilterFile("example.com\\00000.sr");
    SaveRenderAccount(route);
    SaveServerSettings();
    std::filesystem::create_directories(install.path() / "xml");
    std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/data/xml/menu.xml", install.path() / "xml/menu.xml");
    // The preference store is a fixture member, so the destructor resets the global pointer to
    // null before the member dies.
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    RegisterAccountsFrame();
    ConsoleForms().CreateForms(app);
    main = app.MainForm();
    main->Show();
    main->SetWindowState(ui::wsNormal);
    main->SetBounds(0, 0, kMainWindowDefaultWidth, kMainWindowDefaultHeight);
    testsupport::SelectNavigationNode(*main, "AccountsPanel");
    // frame is still null here, so frame_loading reports false and this Settle does not wait on
    // loading.
    Settle();
    // The accounts frame exists only after the panel was selected, and it is reached through the
    // page host's services.
    frame = dynamic_cast<TFrameAccounts*>(&PageHost().HostServices().Accounts());
    frame->FindDomainNode(0)->Expand(false);
    Settle();
  }
  // Frees the forms and clears the frame factory, the shell services and the preference store.
  // Each test then starts from the same global state, and nothing keeps pointing at this fixture's
  // members.
  ~AccountPageButtonsRender() override {
    FreeConsoleForms(app);
    ConsoleForms().SetAccountsFrameFactory(nullptr);
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }

  // Runs the application's events, for at most five seconds, for as long as the accounts frame
  // reports it is loading.
  void Settle() { qtfixture::Settle(app, std::chrono::seconds(5), [this] { return frame_loading(); }); }
  bool frame_loading() const { return frame && frame->Loading(); }

  // category picks a child of domain node 0. Exactly one account must sit under it, and that
  // account is selected in the tree.
  void Select(int category) {
    ui::TTreeNode* parent = frame->FindDomainNode(0)->Item(category);
    ASSERT_EQ(parent->Count(), 1);
    frame->UserPanelBox->Select(parent->Item(0));
    Settle();
  }

  // Shows the sheet and checks each button: shown with its caption, inside
  // the sheet, wide enough, over no other control of its parent.
  void CheckSheet(const char* sheetName, std::vector<std::pair<const char*, const char*>> buttons) {
    auto* sheet = frame->Find<ui::TTabSheet>(sheetName);
    ASSERT_NE(sheet, nullptr) << sheetName;
    sheet->PageControl()->SetActivePage(sheet);
    Settle();
    std::vector<std::string> problems;
    // Collects layout problems for the whole sheet. Only those naming one of these buttons,
    // matched as ": name ", fail the test.
    qtfixture::CollectLayoutProblems(sheet, sheetName, problems);
    // The buttons' own problems; the sheets' older fields have their page
    // test.
    for (const std::string& p : problems)
      for (const auto& [name, caption] : buttons)
        if (p.find(std::string(": ") + name + " ") != std::string::npos) ADD_FAILURE() << p;
    for (const auto& [name, caption] : buttons) {
      SCOPED_TRACE(name);
      auto* button = frame->Find<ui::TButton>(name);
      ASSERT_NE(button, nullptr);
      auto* widget = qobject_cast<QPushButton*>(uiqt::WidgetOf(*button));
      ASSERT_NE(widget, nullptr);
      EXPECT_TRUE(widget->isVisible());
      EXPECT_EQ(widget->text().toStdString(), caption);
      ui::TWinControl* parent = button->Parent();
      for (int i = 0; i < parent->ControlCount(); ++i) {
        ui::TControl* other = parent->Controls(i);
        if (other == button || !other->Visible()) continue;
        // Two rectangles are apart when one ends at or before the other starts on either axis, so
        // touching edges pass. For example, a button at Left 10 with Width 20 ends at 30, and
        // another control at Left 30 does not overlap it.
        const bool apart = other->Left() >= button->Left() + button->Width() ||
                           button->Left() >= other->Left() + other->Width() ||
                           other->Top() >= button->Top() + button->Height() ||
                           button->Top() >= other->Top() + other->Height();
        EXPECT_TRUE(apart) << "over " << (other->Name().empty() ? other->Caption() : other->Name());
      }
    }
    // The picture is of the whole main window, named after the sheet.
    EXPECT_TRUE(uiqt::SaveScreenshot(*main, std::string(CORVANE_BINARY_DIR) + "/account-" + sheetName + ".png"));
  }
  // Returns the shown text of an edit, read from whichever of the three Qt widget kinds renders
  // it. It returns "(none)" when no control has that name and "(not shown)" for any other widget.
  std::string TextOf(const char* edit) {
    auto* control = frame->Find<ui::TCustomEdit>(edit);
    if (!control) return "(none)";
    if (auto* line = qobject_cast<QLineEdit*>(uiqt::WidgetOf(*control))) return line->text().toStdString();
    if (auto* text = qobject_cast<QPlainTextEdit*>(uiqt::WidgetOf(*control))) return text->toPlainText().toStdString();
    if (auto* rich = qobject_cast<QTextEdit*>(uiqt::WidgetOf(*control))) return rich->toPlainText().toStdString();
    return "(not shown)";
  }

  testsupport::TestInstallation install;
  MemoryPreferenceStore preferences;
  ui::TApplication app;
  uiqt::TQtRenderer renderer{app};
  testsupport::ScriptedPrompts prompts{app};
  ui::TForm* main = nullptr;
  TFrameAccounts* frame = nullptr;
};

TEST_F(AccountPageButtonsRender, TheUserPageShowsItsFileAndDateButtons) {
  Select(0);
  CheckSheet("ResponderSheet", {{"RespondButView", "Responder File..."},
                                {"NoRespondFor", "No Responder For..."},
                                {"RespondFromBut", "..."},
                                {"RespondToBut", "..."}});
  // The edit shows only the file part of RespondWith, without the period after the ';'.
  EXPECT_EQ(TextOf("RespondWithEdit"), "away.txt");
  EXPECT_EQ(TextOf("RespondPeriodFrom"), "2031/03/01");
  CheckSheet("LimitsSheet", {{"ValidTillDate", "..."}, {"ValidityButtonView", "Notification File..."}});
  EXPECT_EQ(TextOf("ValidityFileEdit"), "notice.txt");
  CheckSheet("OptionsSheet", {{"SpamAdminUsers", "Mailboxes..."}});
}

TEST_F(AccountPageButtonsRender, TheMailingListShowsItsDatabaseButtons) {
  Select(2);
  CheckSheet("MailingListSourceSheet", {{"MailODBCButton", "ODBC Settings..."}, {"TestSQL", "Test SQL Query..."}});
  // SQLQuery shows just the query taken out of the members source string.
  EXPECT_EQ(TextOf("SQLQuery"), "SELECT email FROM members");
}

TEST_F(AccountPageButtonsRender, TheStaticRouteShowsItsFiltersButton) {
  Select(6);
  CheckSheet("StaticRouteSheet", {{"FiltersShowButton", "Filters..."}, {"ExternalFilterButton", "..."}});
}

// A right click on a node of the drawn tree selects it and opens the
// Accounts menu at the pointer; Copy clicked in that menu copies the account
// once the menu closed (the menu bar changes then, with no menu open).
TEST_F(AccountPageButtonsRender, RightClickingANodeOpensTheAccountsMenuWhoseCopyCopiesIt) {
  ui::TTreeNode* users = frame->FindDomainNode(0)->Item(0);
  ASSERT_EQ(users->Count(), 1);
  ui::TTreeNode* alice = users->Item(0);
  users->Expand(false);
  // Selecting the domain node first means alice can become selected only through the right click.
  frame->UserPanelBox->Select(frame->FindDomainNode(0));
  Settle();
  auto* tree = qobject_cast<QTreeWidget*>(uiqt::WidgetOf(*frame->UserPanelBox));
  ASSERT_NE(tree, nullptr);
  QTreeWidgetItem* aliceItem = nullptr;
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if (reinterpret_cast<ui::TTreeNode*>((*it)->data(0, Qt::UserRole).value<quintptr>()) == alice) aliceItem = *it;
  ASSERT_NE(aliceItem, nullptr);
  tree->scrollToItem(aliceItem);
  const QPoint point = tree->visualItemRect(aliceItem).center();

  // Plays the user once the menu shows: reads it and clicks "Copy".
  QStringList captions;
  // playMenu looks for the pop-up every 10 ms, up to 200 times. When the menu has no Copy, it
  // closes the menu so the click below can return.
  int tries = 0;
  // std::function lets the lambda schedule itself again by name.
  std::function<void()> playMenu = [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) {
      if (++tries < 200) QTimer::singleShot(10, playMenu);
      return;
    }
    QAction* copy = nullptr;
    for (QAction* action : menu->actions()) {
      captions << action->text();
      if (action->text() == "Copy") copy = action;
    }
    if (!copy) {
      menu->close();
      return;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());
  };
  // The timer is set before the click so it is already pending when the menu opens during the
  // click's handling.
  QTimer::singleShot(10, playMenu);
  QTest::mousePress(tree->viewport(), Qt::RightButton, {}, point);
  QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, point);
  Settle();

  EXPECT_TRUE(captions.contains("Copy"));
  EXPECT_TRUE(captions.contains("New User"));
  EXPECT_TRUE(captions.contains("Find..."));
  EXPECT_EQ(frame->UserPanelBox->Selected(), alice);
  EXPECT_EQ(frame->CurrentNode(), alice);
  EXPECT_EQ(frame->CopiedAccount().PrimaryAlias(), "alice");
  // An enabled Paste item shows that the copy reached the main window's menu bar.
  EXPECT_TRUE(main->Find<ui::TMenuItem>("PasteItem")->Enabled());
  // No pop-up may stay open once the copy ran.
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace
