// The domain page's pickers and its "Header/Footer...": the administrator
// and catch-all addresses come from the account picker (accounts only,
// several) and mark the page changed; the catch-all picker follows its
// edit; the header and footer dialog edits "tags.dat" in the domain's folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "accounts/frame/DomainPage.h"
#include "accounts/frame/FrameAccounts.h"
#include "console/PageHost.h"
#include "store/accounts/AccountFixture.h"
#include "store/data/DataAccess.h"
#include "store/settings/ServerPaths.h"
#include "support/AccountsFrameHost.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace {

class ButtonsPicker : public IAccountPicker {
 public:
  bool SelectItem(const std::string& domain, std::string& value, bool multiSelect, int kinds) override {
    calls.push_back(domain + "|" + value + "|" + (multiSelect ? "several" : "one") + "|" + std::to_string(kinds));
    if (choice.empty()) return false;
    value = value.empty() ? choice : value + ";" + choice;
    return true;
  }
  std::vector<std::string> calls;
  std::string choice;
};

class ButtonsDialogs : public IToolDialogs {
 public:
  void EditHeaderFooterFile(const std::string& path) override { files.push_back(path); }
  std::vector<std::string> files;
};

class ButtonsHost : public IPageHost {
 public:
  TShellServices& HostServices() override { return services; }
  TShellServices services;
};

class DomainPageButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.services.SetPicker(&picker_);
    host_.services.SetDialogs(&dialogs_);
    SetPageHost(&host_);
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    form_ = app_->Make<ui::TForm>("MessageForm");
    frameHost_ = std::make_unique<testsupport::TAccountsFrameHost>(data_, *form_);
    frame_ = new TFrameAccounts(app_.get(), *frameHost_);
    page_ = std::make_unique<TDomainPage>(*frame_);
    frame_->ReloadAccountsTree();
    frame_->UserPanelBox->Select(frame_->FindDomainNode(1));
    frame_->DomainToControls(1);
  }
  void TearDown() override {
    page_.reset();
    prompts_.reset();
    app_.reset();
    SetPageHost(nullptr);
  }

  accounttest::TAccountInstallation install_;
  bool remote_ = false;
  TDataAccess data_{&remote_};
  ButtonsPicker picker_;
  ButtonsDialogs dialogs_;
  ButtonsHost host_;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* form_ = nullptr;
  std::unique_ptr<testsupport::TAccountsFrameHost> frameHost_;
  TFrameAccounts* frame_ = nullptr;
  std::unique_ptr<TDomainPage> page_;
};

TEST_F(DomainPageButtons, PickersFillTheAddressesAndMarkThePage) {
  // A cancelled pick changes nothing.
  page_->SelectButton->Click();
  EXPECT_EQ(page_->AdminForwardEdit->Text(), "");
  EXPECT_FALSE(frame_->PageModified());

  picker_.choice = "bob@other.org";
  page_->AdminForwardEdit->TextFromUser("alice@other.org");
  page_->SelectButton->Click();
  EXPECT_EQ(page_->AdminForwardEdit->Text(), "alice@other.org;bob@other.org");
  EXPECT_TRUE(frame_->SaveDomainButton->Enabled());

  // The catch-all picker works only while mail to unknown users is forwarded.
  EXPECT_FALSE(page_->UnknownSelectButton->Enabled());
  page_->DomainUnknownUsersType->ItemIndexFromUser(1);
  ASSERT_TRUE(page_->UnknownSelectButton->Enabled());
  page_->UnknownSelectButton->Click();
  EXPECT_EQ(page_->ForwardToEdit->Text(), "bob@other.org");
  EXPECT_EQ(picker_.calls, (std::vector<std::string>{"||several|2", "|alice@other.org|several|2", "||several|2"}));
}

TEST_F(DomainPageButtons, HeaderFooterEditsTheDomainsTagsFile) {
  page_->DomainHeadFootButton->Click();
  EXPECT_EQ(dialogs_.files, std::vector<std::string>{ConfigFolder() + "other.org\\tags.dat"});
  // A name that cannot be a folder names no file.
  frame_->DomainNameEdit->TextFromUser("..");
  page_->DomainHeadFootButton->Click();
  EXPECT_EQ(dialogs_.files.size(), 1u);
}

}  // namespace
