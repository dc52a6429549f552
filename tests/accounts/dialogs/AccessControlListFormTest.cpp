// The "Access Control List" dialog over an owner's "acl.dat": which lines it
// reads for a folder, what OK leaves in the file, where the file of an owner
// that is no user lies, the owner it refuses, and the working copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "accounts/dialogs/AccessControlListForm.h"
#include "foundation/FileUnit.h"
#include "pages/PagesFixture.h"
#include "store/accounts/FolderRights.h"
#include "store/data/DataAccess.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"

namespace {

namespace fs = std::filesystem;

constexpr char kAclFixture[] =
    "anyone,Team=rl,Other=lr\r\n"
    "bob@example.com;team=lrsw;x/y=l\r\n"
    "frank@example.com,Team=lr\r\n"
    "carol@example.com,Other=lrswipcda\r\n";

class AccessControlListFormTest : public pagestest::PagesFixture {
 protected:
  AccessControlListFormTest() {
    console.WithDomain("example.com").WithDomainQuery().WithAccounts("example.com", 1, [](TAccountRecord& r, const std::string&) {
      r.SetU_Type(0);
      r.SetAliases("owner");
      r.SetMailbox("owner");
      r.SetMailboxFolder("example.com\\owner-box\\");
    });
    ServerSettings().SetMailPath(console.Install() + "mail/");
    dialog = app->Make<TAccessControlListForm>("");
    dialog->Data = &data;
  }
  // The owner's "acl.dat" with these bytes; its native path.
  std::string OwnerAcl(const std::string& bytes) {
    std::string folder;
    MailboxPath("example.com\\owner-box\\", false, "", folder);
    EXPECT_TRUE(SaveStringToFile(bytes, folder + "acl.dat"));
    return NativePath(folder + "acl.dat");
  }
  bool Run(const std::string& owner, const std::string& folder,
           const std::function<void(TAccessControlListForm&)>& user) {
    prompts->ExpectModal("TAccessControlListForm",
                         [&](ui::TForm& form) { user(dynamic_cast<TAccessControlListForm&>(form)); });
    return dialog->Execute(owner, folder);
  }
  static std::vector<std::string> Rows(const TAccessControlListForm& form) {
    std::vector<std::string> rows;
    for (const auto& row : form.Rows) rows.push_back(row.Identity + "=" + row.Rights);
    return rows;
  }
  static std::string Rights(const std::string& file, const std::string& folder, const std::string& user) {
    std::string rights;
    ReadFolderRights(file, folder, user, rights);
    return rights;
  }

  TDataAccess data{&RemoteMode};
  TAccessControlListForm* dialog = nullptr;
};

TEST_F(AccessControlListFormTest, RowsOfTheFolderAreEditedAndWrittenInListOrder) {
  const std::string acl = OwnerAcl(kAclFixture);
  std::string workingCopy;
  ASSERT_TRUE(Run(" owner@example.com ", "TEAM", [&](TAccessControlListForm& form) {
    workingCopy = NativePath(form.WorkingCopy());
    EXPECT_TRUE(fs::exists(workingCopy));
    EXPECT_EQ(form.Caption(), "Access Control List - [TEAM]");
    // The folder is matched without regard to case, and "," or ";" separate.
    EXPECT_EQ(Rows(form), (std::vector<std::string>{"anyone=rl", "bob@example.com=lrsw", "frank@example.com=lr"}));
    for (ui::TCheckBox* box : form.RightBoxes) EXPECT_TRUE(box->Checked());
    // "rl" shows Lookup and Read; replaced, it is written in the order of the boxes.
    form.AccountsList->SetItemIndex(0);
    EXPECT_EQ(form.AccountCombo->Text(), "anyone");
    EXPECT_EQ(form.ComposeRights(), "lr");
    EXPECT_TRUE(form.RightBoxes[0]->Checked());
    EXPECT_TRUE(form.RightBoxes[1]->Checked());
    EXPECT_FALSE(form.RightBoxes[2]->Checked());
    form.ReplaceButton->Click();
    EXPECT_EQ(form.Rows[0].Rights, "lr");
    // One identity twice: the second row's rights are the ones stored.
    form.AccountCombo->SetText("eve@example.com");
    for (ui::TCheckBox* box : form.RightBoxes) box->SetChecked(false);
    form.RightBoxes[0]->SetChecked(true);
    form.AddButton->Click();
    form.RightBoxes[8]->SetChecked(true);
    form.AddButton->Click();
    // An empty account adds nothing.
    form.AccountCombo->SetText("");
    form.AddButton->Click();
    EXPECT_EQ(form.Rows.size(), 5u);
    // frank goes.
    form.AccountsList->SetItemIndex(2);
    form.DeleteButton->Click();
    app->ProcessMessages();
    EXPECT_EQ(form.AccountsList->Count(), 4);
    form.OKButton->Click();
  }));
  EXPECT_FALSE(fs::exists(workingCopy));
  EXPECT_EQ(Rights(acl, "Team", "anyone"), "lr");
  EXPECT_EQ(Rights(acl, "Team", "bob@example.com"), "lrsw");
  EXPECT_EQ(Rights(acl, "Team", "eve@example.com"), "la");
  // frank's line had no other folder: it is gone; other folders stay.
  const std::string file = testsupport::TempDir::read(acl);
  EXPECT_EQ(file.find("frank"), std::string::npos) << file;
  EXPECT_EQ(Rights(acl, "Other", "carol@example.com"), "lrswipcda");
  EXPECT_EQ(Rights(acl, "x\\y", "bob@example.com"), "l");
}

TEST_F(AccessControlListFormTest, SlashNamedFoldersMatchAndDeletingEveryRowClearsTheFolder) {
  const std::string acl = OwnerAcl(kAclFixture);
  EXPECT_FALSE(Run("owner@example.com", "X\\Y", [&](TAccessControlListForm& form) {
    EXPECT_EQ(Rows(form), (std::vector<std::string>{"bob@example.com=l"}));
    form.CancelButton->Click();
  }));
  EXPECT_EQ(testsupport::TempDir::read(acl), kAclFixture);
  ASSERT_TRUE(Run("owner@example.com", "Team", [&](TAccessControlListForm& form) {
    for (int i = 0; i < form.AccountsList->Count(); ++i) form.AccountsList->Item(i)->SetSelected(true);
    form.DeleteButton->Click();
    app->ProcessMessages();
    EXPECT_EQ(form.AccountsList->Count(), 0);
    form.OKButton->Click();
  }));
  const std::string file = testsupport::TempDir::read(acl);
  EXPECT_EQ(LowerCase(file).find("team="), std::string::npos) << file;
  EXPECT_EQ(file.find("frank"), std::string::npos) << file;
  EXPECT_EQ(Rights(acl, "Other", "anyone"), "lr");
}

TEST_F(AccessControlListFormTest, AnOwnerThatIsNoUserUsesTheFolderOfItsAddressAndPlainNamesOnly) {
  // No account (and a catalog would be the same): the folder of the
  // domain and alias under the mail root, made on OK.
  ASSERT_TRUE(Run("Shared@Example.com", "Team", [&](TAccessControlListForm& form) {
    EXPECT_TRUE(form.Rows.empty());
    form.AccountCombo->SetText("anyone");
    form.AddButton->Click();
    form.OKButton->Click();
  }));
  std::string folder;
  MailboxPath("example.com\\Shared\\", false, "", folder);
  EXPECT_EQ(Rights(NativePath(folder + "acl.dat"), "Team", "anyone"), "lrswipcda");
  // An alias or domain that would be no plain folder name is refused before
  // any path is made.
  for (const char* owner : {"..@example.com", "a@..", "a/b@example.com", "@example.com", "x@a\\b"}) {
    SCOPED_TRACE(owner);
    prompts->ExpectMessage(MessageTexts::cInvalidChar, ui::mrOk, "Warning");
    EXPECT_FALSE(dialog->Execute(owner, "Team"));
  }
}

TEST_F(AccessControlListFormTest, ARefusedWriteIsShownAndKeepsTheDialogOpen) {
  // The owner's folder is a file: no "acl.dat" can be made in it.
  std::string folder;
  MailboxPath("example.com\\blocked\\", false, "", folder);
  const fs::path blocked = fs::path(NativePath(folder)).parent_path();
  fs::create_directories(blocked.parent_path());
  ASSERT_TRUE(SaveStringToFile("not a folder", blocked.string()));
  prompts->ExpectModal("TAccessControlListForm", [](ui::TForm& form) {
    auto& dialog = dynamic_cast<TAccessControlListForm&>(form);
    dialog.AccountCombo->SetText("anyone");
    dialog.AddButton->Click();
    dialog.OKButton->Click();
  });
  prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  prompts->ExpectModal("TAccessControlListForm", [](ui::TForm& form) {
    auto& dialog = dynamic_cast<TAccessControlListForm&>(form);
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"anyone=lrswipcda"}));
    dialog.CancelButton->Click();
  });
  EXPECT_FALSE(dialog->Execute("blocked@example.com", "Team"));
}

TEST_F(AccessControlListFormTest, ThroughTheControlService) {
  UseRemote(true);
  ServerSettings().SetMailPath(IncludeSlash(sandbox.file("mail")));
  dialog->Data = nullptr;  // no window: the owner's folder by its address
  std::string folder;
  MailboxPath("example.com\\team\\", false, "", folder);
  ASSERT_TRUE(SaveStringToFile(kAclFixture, folder + "acl.dat"));
  std::string workingCopy;
  ASSERT_TRUE(Run("team@example.com", "Other", [&](TAccessControlListForm& form) {
    EXPECT_TRUE(form.Remote);
    workingCopy = NativePath(form.WorkingCopy());
    EXPECT_EQ(Rows(form), (std::vector<std::string>{"anyone=lr", "carol@example.com=lrswipcda"}));
    form.AccountsList->SetItemIndex(1);
    form.RightBoxes[8]->SetChecked(false);
    form.ReplaceButton->Click();
    form.OKButton->Click();
  }));
  EXPECT_FALSE(fs::exists(workingCopy));
  EXPECT_EQ(Rights(NativePath(folder + "acl.dat"), "Other", "carol@example.com"), "lrswipcd");
  EXPECT_EQ(Rights(NativePath(folder + "acl.dat"), "Team", "bob@example.com"), "lrsw");
}

}  // namespace
