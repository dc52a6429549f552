// The black and white list page where a user reaches it: the filtering
// panel's "Black && White Lists" sheet with the global list, a domain's
// "B&&W List" sheet and the "B&&W List" sheets of the account pages, each
// with its file, its bypass list and its "Active" box.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "accounts/frame/ConfigFormAccounts.h"
#include "antispam/forms/BWForm.h"
#include "console/ConsoleStartup.h"
#include "console/forms/ConsoleMain.h"
#include "foundation/FileUnit.h"
#include "pages/PageForms.h"
#include "platform/PreferenceStore.h"
#include "store/accounts/AccountFixture.h"
#include "store/settings/PathResolution.h"
#include "support/AccountsFrameHost.h"
#include "support/MainWindow.h"
#include "support/ui/ScriptedPrompts.h"

namespace {

// Notes what the page asks of the server file editor.
class RecordingEditor : public IServerFileEditor {
 public:
  bool OpenFileInEditor(const std::string& path, const std::string& fileName) override {
    calls.push_back("modal " + NativePath(path) + " " + fileName);
    return false;
  }
  bool OpenFile(const std::string& path, const std::string& example, const TEditorOptions&) override {
    calls.push_back("open " + NativePath(path) + " " + example);
    return true;
  }
  std::vector<std::string> calls;
};

class BWHostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = std::make_unique<accounttest::TAccountInstallation>();
    TAccountRecord bob = accounttest::MakeAccount(TAccountType::User, "bob", "bob", "pw");
    bob.SetMailboxFolder("boxes\\bob\\");
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", bob, number, ""));
    number = -1;
    ASSERT_TRUE(SaveAccount("example.com", accounttest::MakeAccount(TAccountType::Group, "team"), number, ""));
    ASSERT_TRUE(SaveServerSettings());
    install_->CopyFixture("../../data/xml/menu.xml", "xml/menu.xml");
    SetConsolePreferenceStore(&preferences_);
    ShellServices() = TShellServices{};
    ShellServices().SetEditor(&editor_);
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    RegisterPageForms(ConsoleForms());
    RegisterAccountsFrame();
    RegisterBlackWhiteForms(ConsoleForms());
    ConsoleForms().CreateForms(*app_);
    main_ = app_->MainForm();
    ASSERT_NE(main_, nullptr);
    main_->Show();
    app_->ProcessMessages();
    page_ = BWForm();
    ASSERT_NE(page_, nullptr);
  }
  void TearDown() override {
    prompts_.reset();
    FreeConsoleForms(*app_);
    app_.reset();
    ConsoleForms().SetAccountsFrameFactory(nullptr);
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
    install_.reset();
  }

  TFrameAccounts* Frame() const { return dynamic_cast<TFrameAccounts*>(&PageHost().HostServices().Accounts()); }
  void Settle() {
    ASSERT_TRUE(testsupport::SettleUntilIdle(*app_, [this] { return Frame()->Loading(); }));
  }
  // Shows the accounts panel with example.com's accounts read.
  void ShowAccounts() {
    ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
    Frame()->UserPanelBox->TopNode(0)->Expand(false);
    Settle();
  }
  ui::TTreeNode* Account(int category, const std::string& text) const {
    ui::TTreeNode* c = Frame()->FindDomainNode(0)->Item(category);
    for (int i = 0; i < c->Count(); ++i)
      if (c->Item(i)->Text() == text) return c->Item(i);
    return nullptr;
  }
  // Makes `sheet` the active one of its page control, as a click does.
  static void ShowSheet(ui::TTabSheet* sheet) { sheet->PageControl()->ActivePageFromUser(sheet->PageIndex()); }
  std::string Mailbox(const std::string& folder) const {
    std::string path;
    MailboxPath(folder, false, "", path);
    return NativePath(path + "filter.dat");
  }

  std::unique_ptr<accounttest::TAccountInstallation> install_;
  MemoryPreferenceStore preferences_;
  RecordingEditor editor_;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* main_ = nullptr;
  TBWForm* page_ = nullptr;
};

TEST_F(BWHostsTest, TheFilteringPanelShowsTheGlobalListUnderItsActiveBox) {
  install_->Write("config/filter.dat", "0\r\nS~spam.example\r\n");
  auto* sheet = main_->Find<ui::TTabSheet>("BlackWhiteSheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->Caption(), "Black && White Lists");
  auto* area = main_->Find<ui::TPanel>("BWPanelArea");
  auto* active = main_->Find<ui::TCheckBox>("GlobalAntiSpamBox");
  ASSERT_NE(area, nullptr);
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->Caption(), "Active");
  // Beside the content filters' tab, after it; the external filters follow.
  ui::TPageControl* pages = sheet->PageControl();
  ASSERT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(pages->Pages(0)->Caption(), "Content Filters");
  EXPECT_EQ(pages->Pages(1), sheet);
  EXPECT_EQ(pages->Pages(2)->Caption(), "External Filters");
  EXPECT_EQ(pages->ActivePageIndex(), 0);

  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "FilteringPanel"));
  EXPECT_EQ(page_->BWPanel->Parent(), area);
  EXPECT_EQ(NativePath(page_->FileName), install_->Native("config/filter.dat"));
  EXPECT_EQ(page_->FilterList->Count(), 2);
  // The switch of the lists governs the buttons.
  active->CheckedFromUser(false);
  EXPECT_FALSE(page_->AddButton->Enabled());
  EXPECT_FALSE(page_->BypassButton->Enabled());
  active->CheckedFromUser(true);
  EXPECT_TRUE(page_->AddButton->Enabled());
  EXPECT_TRUE(page_->ChangeButton->Enabled());

  page_->BypassButton->Click();
  page_->EditFile->Click();
  EXPECT_EQ(editor_.calls, (std::vector<std::string>{
                               "open " + install_->Native("config/gabypass.dat") + " bypass.dat",
                               "modal " + install_->Native("config/filter.dat") + " filter.dat",
                           }));

  // A reload reads the list again when the panel shows.
  install_->Write("config/filter.dat", "0\r\n");
  testsupport::ReloadAll(*main_);
  EXPECT_EQ(page_->FilterList->Count(), 1);
}

TEST_F(BWHostsTest, ADomainsSheetShowsItsList) {
  install_->Write("config/example.com/filter.dat", "1:@friend.example\r\n");
  ShowAccounts();
  Frame()->UserPanelBox->Select(Frame()->FindDomainNode(0));
  auto* sheet = Frame()->Find<ui::TTabSheet>("BWDomainSheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->Caption(), "B&&W List");
  ShowSheet(sheet);
  EXPECT_EQ(page_->BWPanel->Parent(), sheet);
  EXPECT_EQ(NativePath(page_->FileName), install_->Native("config/example.com/filter.dat"));
  EXPECT_EQ(page_->FilterList->Count(), 1);
  // A domain's list has no switch of its own.
  EXPECT_TRUE(page_->AddButton->Enabled());
  page_->BypassButton->Click();
  EXPECT_EQ(editor_.calls.back(), "open " + install_->Native("config/dabypass.dat") + " bypass.dat");

  // Another domain with the sheet still active shows its own list.
  Frame()->UserPanelBox->Select(Frame()->FindDomainNode(1));
  EXPECT_EQ(NativePath(page_->FileName), install_->Native("config/" + GetDomainName(1) + "/filter.dat"));
  EXPECT_EQ(page_->FilterList->Count(), 0);

  // The filtering panel takes the list page back to the global list.
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "FilteringPanel"));
  EXPECT_EQ(NativePath(page_->FileName), install_->Native("config/filter.dat"));
}

TEST_F(BWHostsTest, AnAccountsSheetShowsTheListInItsMailboxFolder) {
  ShowAccounts();
  ui::TTreeNode* bob = Account(0, "bob@example.com");
  ASSERT_NE(bob, nullptr);
  Frame()->UserPanelBox->Select(bob);
  auto* sheet = Frame()->Find<ui::TTabSheet>("BWUserSheet");
  ASSERT_NE(sheet, nullptr);
  ShowSheet(sheet);
  EXPECT_EQ(page_->BWPanel->Parent(), sheet);
  EXPECT_EQ(NativePath(page_->FileName), Mailbox("boxes\\bob\\"));
  EXPECT_EQ(page_->BypassButton->Tag, 69);
  // The account's own switch.
  auto* active = Frame()->Find<ui::TCheckBox>("UserBW");
  active->CheckedFromUser(false);
  EXPECT_FALSE(page_->AddButton->Enabled());
  active->CheckedFromUser(true);
  EXPECT_TRUE(page_->AddButton->Enabled());
  prompts_->ExpectModal("TBWItemForm", [](ui::TForm& f) { f.Find<ui::TButton>("OKButton")->Click(); });
  page_->AddButton->Click();
  EXPECT_EQ(install_->Read("mail/boxes/bob/filter.dat"), "0:*~\r\n");
  page_->BypassButton->Click();
  EXPECT_EQ(editor_.calls.back(), "open " + install_->Native("config/uabypass.dat") + " bypass.dat");

  // A group has no mailbox field: its folder is made of domain and alias,
  // whatever the user page still holds.
  ui::TTreeNode* team = Account(1, "team@example.com");
  ASSERT_NE(team, nullptr);
  // The switch was changed on the page: leaving it asks.
  prompts_->ExpectMessage("You have made some changes. Do you want to save them?", ui::mrNo);
  Frame()->UserPanelBox->Select(team);
  ShowSheet(Frame()->Find<ui::TTabSheet>("BWGroupSheet"));
  EXPECT_EQ(NativePath(page_->FileName), Mailbox("example.com\\team\\"));
  EXPECT_EQ(page_->BWPanel->Parent(), Frame()->Find<ui::TTabSheet>("BWGroupSheet"));
}

}  // namespace
