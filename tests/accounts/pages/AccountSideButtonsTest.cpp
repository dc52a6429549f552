// The account pages' buttons that open the folder rules and the catalogs:
// the file each gives its dialog, what OK and Cancel leave in the held
// values, and whether the page counts as changed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "accounts/dialogs/CatalogForm.h"
#include "accounts/dialogs/IMAPSettingForm.h"
#include "accounts/frame/AccountTreeRules.h"
#include "accounts/frame/FrameAccounts.h"
#include "accounts/pages/AccountPageKit.h"
#include "accounts/pages/UserAccountPage.h"
#include "foundation/FileUnit.h"
#include "store/accounts/AccountFixture.h"
#include "store/data/DataAccess.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "support/AccountsFrameHost.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/Application.h"
#include "ui/UI.h"

namespace {

using F = TAccountFieldId;

// Fixture: an installation with the user "alice" and the catalog "files" in example.com, a frame
// holding a user page and a catalog page, and the account tree loaded before any test body runs.
class AccountSideButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installation is created first because the SaveAccount calls below write into it.
    install_ = std::make_unique<accounttest::TAccountInstallation>();
    TAccountRecord user = accounttest::MakeAccount(TAccountType::User, "alice", "alice", "pw");
    user.SetFullName("Alice Liddell;");
    user.SetMailboxFolder("example.com\\alice\\");
    user.SetMailboxType(1);
    // The Cancel case expects this held rules text to come back unchanged.
    user.SetIMAPRules("Inbox;1");
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", user, number, ""));
    TAccountRecord catalog = accounttest::MakeAccount(TAccountType::Catalog, "files");
    // SaveAccount takes the number by reference and the first save leaves it changed, so it is set
    // back to -1 before the catalog is saved.
    number = -1;
    ASSERT_TRUE(SaveAccount("example.com", catalog, number, ""));

    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    form_ = app_->Make<ui::TForm>("MessageForm");
    host_ = std::make_unique<testsupport::TAccountsFrameHost>(data_, *form_);
    frame_ = new TFrameAccounts(app_.get(), *host_);
    user_ = std::make_unique<TUserAccountPage>(*frame_);
    catalog_ = std::make_unique<TCatalogPage>(*frame_);
    // Both dialogs are created once here; each test drives them through
    // ScriptedPrompts::ExpectModal by class name.
    app_->Make<TIMAPSettingForm>("");
    app_->Make<TCatalogForm>("");

    frame_->ReloadAccountsTree();
    frame_->UserPanelBox->TopNode(0)->Expand(false);
    // The loop pumps messages for at most 20 seconds while the tree is still loading or messages
    // are queued; if time runs out, setup goes on and the assertions in Open catch a tree that is
    // not ready.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((frame_->Loading() || app_->HasPostedMessages()) && std::chrono::steady_clock::now() < until)
      app_->ProcessMessages();
  }
  // Pages are destroyed before the prompts and the application, and the installation goes last.
  void TearDown() override {
    user_.reset();
    catalog_.reset();
    prompts_.reset();
    app_.reset();
    install_.reset();
  }
  // Open selects the only account under the page kind's category of the first domain, then checks
  // that the frame shows that kind and starts unmodified, so a later PageModified only reflects
  // the button.
  void Open(int pageKind) {
    ui::TTreeNode* category = frame_->FindDomainNode(0)->Item(CategoryOfPageKind(pageKind));
    ASSERT_EQ(category->Count(), 1);
    frame_->UserPanelBox->Select(category->Item(0));
    ASSERT_EQ(frame_->AccountKind(), pageKind);
    ASSERT_FALSE(frame_->PageModified());
  }

  std::unique_ptr<accounttest::TAccountInstallation> install_;
  bool remote_ = false;
  TDataAccess data_{&remote_};
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* form_ = nullptr;
  std::unique_ptr<testsupport::TAccountsFrameHost> host_;
  TFrameAccounts* frame_ = nullptr;
  std::unique_ptr<TUserAccountPage> user_;
  std::unique_ptr<TCatalogPage> catalog_;
};

TEST_F(AccountSideButtonsTest, RulesEditTheMailboxRulesAndTheHeldOptions) {
  Open(kPageUser);
  std::string folder;
  // MailboxPath resolves alice's mailbox folder into folder; the rules file the OK case writes is
  // read from there.
  MailboxPath("example.com\\alice\\", false, "", folder);
  // Cancel: nothing changes.
  prompts_->ExpectModal("TIMAPSettingForm", [](ui::TForm& form) {
    dynamic_cast<TIMAPSettingForm&>(form).CancelButton->Click();
  });
  user_->IMAPSettingButton->Click();
  EXPECT_FALSE(frame_->PageModified());
  EXPECT_EQ(user_->Held().Fields.at(F::IMAPRules), "Inbox;1");
  // OK: the rules file of the mailbox and the options text the dialog left.
  prompts_->ExpectModal("TIMAPSettingForm", [](ui::TForm& form) {
    auto& dialog = dynamic_cast<TIMAPSettingForm&>(form);
    EXPECT_EQ(dialog.Caption(), "Rules - Alice Liddell <alice@example.com>");
    // With the stored rules "Inbox;1" the box starts checked; once it is unchecked and OK is
    // pressed, the held rules read "Inbox".
    EXPECT_TRUE(dialog.DirectDeliveryBox->Checked());
    dialog.DirectDeliveryBox->SetChecked(false);
    dialog.AddButton->Click();
    dialog.StringEdit->SetText("x");
    dialog.OKButton->Click();
  });
  user_->IMAPSettingButton->Click();
  EXPECT_TRUE(frame_->PageModified());
  EXPECT_EQ(user_->Held().Fields.at(F::IMAPRules), "Inbox");
  // The string "x" added through the dialog ends up as "Inbox;*~x" followed by CRLF in the
  // mailbox's rules.dat.
  EXPECT_EQ(testsupport::TempDir::read(NativePath(folder + "rules.dat")), "Inbox;*~x\r\n");
}

TEST_F(AccountSideButtonsTest, CatalogsTakeTheNextFreeFileOfTheDomainOnlyOnOK) {
  Open(kPageCatalog);
  // Because 00000.clg already exists, the name expected on OK is 00001.clg.
  install_->Write("config/example.com/00000.clg", "taken");
  auto* button = frame_->Find<ui::TButton>("CatalogsButton");
  ASSERT_NE(button, nullptr);
  // Cancel forgets the new name and leaves the page as it was.
  prompts_->ExpectModal("TCatalogForm", [](ui::TForm& form) {
    dynamic_cast<TCatalogForm&>(form).CancelButton->Click();
  });
  button->Click();
  // After Cancel the catalog file field is still empty, although the dialog was opened.
  EXPECT_EQ(catalog_->Held().Fields[F::CatalogFile], "");
  EXPECT_FALSE(frame_->PageModified());
  // OK keeps it, writes the file and marks the page changed.
  prompts_->ExpectModal("TCatalogForm", [](ui::TForm& form) {
    dynamic_cast<TCatalogForm&>(form).OKButton->Click();
  });
  button->Click();
  EXPECT_EQ(catalog_->Held().Fields[F::CatalogFile], "example.com\\00001.clg");
  EXPECT_TRUE(frame_->PageModified());
  EXPECT_TRUE(install_->Exists("config/example.com/00001.clg"));
}

}  // namespace
