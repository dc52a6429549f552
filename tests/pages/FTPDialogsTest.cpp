// The FTP site, user and group, path permissions and synchronization task
// dialogs: what they show and store, their enabling rules, the lists inside
// the site dialog and the conversions of sizes, ratios, times and paths.
#include <gtest/gtest.h>

#include <string>

#include "PagesFixture.h"
#include "console/forms/InputFieldsForm.h"
#include "pages/ftp/FTPConstUnit.h"
#include "pages/ftp/FTPPermissionsForm.h"
#include "pages/ftp/FTPServiceItemForm.h"
#include "pages/ftp/FTPSyncForm.h"
#include "pages/ftp/FTPUserForm.h"

namespace {

using pagestest::PagesFixture;

class FTPDialogsTest : public PagesFixture {
 protected:
  FTPDialogsTest() {
    site = app->Make<TFTPServiceItemForm>("");
    user = app->Make<TFTPUserForm>("");
    permissions = app->Make<TFTPPermissionsForm>("");
    sync = app->Make<TFTPSyncForm>("");
    // Created but not kept: the site dialog's IP list opens this TInputFieldsForm in
    // SiteListsAreEditedInsideAndCancelKeepsTheSite.
    app->Make<TInputFieldsForm>("");
  }
  TFTPServiceItemForm* site = nullptr;
  TFTPUserForm* user = nullptr;
  TFTPPermissionsForm* permissions = nullptr;
  TFTPSyncForm* sync = nullptr;
};

TEST_F(FTPDialogsTest, SiteDialogIPBoxAndPassiveRange) {
  struct Case {
    std::vector<std::string> stored;
    std::string shown;
    std::string typed;  // empty: as shown
    std::vector<std::string> back;
  };
  // Two stored addresses show joined, each followed by ";". Typing "<All Available>" stores an
  // empty list. " a ; ;b" is split on ";", trimmed, and the blank part dropped, giving {"a", "b"}.
  // Seventy ones come back as 63, the edit's length limit.
  for (const Case& c : {Case{{"10.0.0.1", "10.0.0.2"}, "10.0.0.1;10.0.0.2;", "", {"10.0.0.1", "10.0.0.2"}},
                        Case{{"10.0.0.1"}, "10.0.0.1;", "<All Available>", {}},
                        Case{{}, "<All Available>", " a ; ;b", {"a", "b"}},
                        Case{{}, "<All Available>", std::string(70, '1'), {std::string(63, '1')}}}) {
    SCOPED_TRACE(c.shown + " / " + c.typed);
    site->ClearService();
    site->Service.IP = c.stored;
    site->ServiceToControls();
    EXPECT_EQ(site->IPEdit->Text(), c.shown);
    // A new site shows the default range and keeps it.
    EXPECT_EQ(site->PassiveFrom->Text(), "4048");
    EXPECT_EQ(site->PassiveTo->Text(), "5191");
    if (!c.typed.empty()) site->IPEdit->SetText(c.typed);
    site->ControlsToService();
    EXPECT_EQ(site->Service.IP, c.back);
    EXPECT_EQ(site->Service.PassiveRangeFrom, 4048);
    EXPECT_EQ(site->Service.PassiveRangeTo, 5191);
  }
  // Logging switches its controls.
  for (bool on : {true, false}) {
    site->Logging->SetChecked(on);
    EXPECT_EQ(site->LogEdit->Enabled(), on);
    EXPECT_EQ(site->LogButton->Enabled(), on);
    EXPECT_EQ(site->DeleteLogs->Enabled(), on);
  }
}

TEST_F(FTPDialogsTest, SiteListsAreEditedInsideAndCancelKeepsTheSite) {
  TFTPService original;
  original.Name = "site";
  original.Path = "C:\\ftp\\";
  original.PassiveRangeFrom = 5000;
  original.PassiveRangeTo = 5100;
  original.Groups = {{"staff", "Staff", false, "", {}, {}, ""}};
  original.Access = {{"alice", "pw", kFTPUserLocal, "Alice", "", "staff", {}, {}, ""}};
  site->Service = original;
  // Runs when site->ShowModal opens below. The nested expectations are consumed by the list
  // actions inside it, in the order registered.
  prompts->ExpectModal("TFTPServiceItemForm", [this](ui::TForm&) {
    // A new integrated group, then a user who is offered it unsaved.
    prompts->ExpectModal("TFTPUserForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TFTPUserForm&>(form);
      EXPECT_EQ(d.Caption(), "Group");
      EXPECT_TRUE(d.GroupSheet->TabVisible());
      EXPECT_FALSE(d.UserSheet->TabVisible());
      // Restriction is only available once Integrate is ticked, as the next check shows.
      EXPECT_FALSE(d.Restriction->Enabled());
      d.GroupName->SetText("New");
      d.Integrate->SetChecked(true);
      EXPECT_TRUE(d.Restriction->Enabled());
      d.OKButton->Click();
    });
    site->GroupsList->AddItem();
    ASSERT_EQ(site->GroupsList->Count(), 2);
    // The new integrated group shows image 43, while the existing "staff" group keeps image 1.
    EXPECT_EQ(site->GroupsList->Item(1)->ImageIndex(), 43);
    EXPECT_EQ(site->GroupsList->Item(0)->ImageIndex(), 1);
    prompts->ExpectModal("TFTPUserForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TFTPUserForm&>(form);
      EXPECT_EQ(d.Caption(), "User");
      // The group added a moment ago is already offered, although the site itself has not been
      // saved.
      EXPECT_EQ(d.GroupBox->Items(), (std::vector<std::string>{"staff", "New"}));
      d.UserEdit->SetText("Bob");
      d.GroupBox->SetText("New");
      d.OKButton->Click();
    });
    site->UsersList->AddItem();
    ASSERT_EQ(site->UsersList->Count(), 2);
    // An IP rule through the item dialog: "Grant".
    prompts->ExpectModal("TInputFieldsForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TInputFieldsForm&>(form);
      // The rule type starts at index 0. Index 1 is what the list shows as "Grant".
      EXPECT_EQ(d.SelectBox->ItemIndex(), 0);
      d.ItemEdit->SetText("192.0.2.*");
      d.SelectBox->SetItemIndex(1);
      d.OKButton->Click();
    });
    site->IPList->AddItem();
    ASSERT_EQ(site->IPList->Count(), 1);
    EXPECT_EQ(site->IPList->Item(0)->SubItems(), std::vector<std::string>{"Grant"});
    site->CancelButton->Click();
  });
  // Cancel must undo the list edits: after the modal, Service compares equal to the untouched
  // copy.
  EXPECT_NE(site->ShowModal(), ui::mrOk);
  EXPECT_EQ(site->Service, original);

  // The same on OK: the lists in their collection order.
  prompts->ExpectModal("TFTPServiceItemForm", [this](ui::TForm&) {
    prompts->ExpectModal("TFTPUserForm", [](ui::TForm& form) {
      dynamic_cast<TFTPUserForm&>(form).GroupName->SetText("another");
      dynamic_cast<TFTPUserForm&>(form).OKButton->Click();
    });
    site->GroupsList->AddItem();
    site->OKButton->Click();
  });
  ASSERT_EQ(site->ShowModal(), ui::mrOk);
  ASSERT_EQ(site->Service.Groups.size(), 2u);
  EXPECT_EQ(site->Service.Groups[1].Name, "another");
  EXPECT_EQ(site->Service.Access, original.Access);
  // Fails if any registered modal or message expectation was left unused.
  prompts->Verify();
}

TEST_F(FTPDialogsTest, UserDialogStoresLimitsRatioAndDisabledFields) {
  struct Case {
    std::string ratio;
    std::string limit;
    int32_t storedRatio;
    uint32_t storedLimit;
  };
  // Ratios are cut to whole numbers: "2.5" gives 2, "3,9" gives 3 (a comma counts as the
  // separator), and empty gives 0. An empty limit stores 0. 4294967295 is the largest value the
  // uint32_t limit holds.
  for (const Case& c : {Case{"2.5", "100", 2, 100}, Case{"3,9", "", 3, 0}, Case{"", "4294967295", 0, 4294967295u}}) {
    SCOPED_TRACE(c.ratio + " " + c.limit);
    // Reset before each case so the previous case's values do not carry over.
    user->ClearRecords();
    user->GroupMode = false;
    user->User.Type = kFTPUserAnonymous;
    user->User.Pass = "kept";
    user->User.Account = "a@example.com";
    // A group name that exists in no list still appears as the GroupBox text.
    user->User.Group = "nobody here";
    prompts->ExpectModal("TFTPUserForm", [&c](ui::TForm& form) {
      auto& d = dynamic_cast<TFTPUserForm&>(form);
      // Anonymous: no password, no account; they stay.
      EXPECT_FALSE(d.PassEdit->Enabled());
      EXPECT_FALSE(d.AccountEdit->Enabled());
      EXPECT_FALSE(d.SelectButton->Enabled());
      EXPECT_EQ(d.PassEdit->PasswordChar(), U'*');
      EXPECT_EQ(d.GroupBox->Text(), "nobody here");
      d.UploadDownloadRatio->SetText(c.ratio);
      d.UploadSpeedLimit->SetText(c.limit);
      d.OKButton->Click();
    });
    ASSERT_EQ(user->ShowModal(), ui::mrOk);
    EXPECT_EQ(user->User.Options.UploadDownloadRatio, c.storedRatio);
    EXPECT_EQ(user->User.Options.UploadSpeedLimit, c.storedLimit);
    EXPECT_EQ(user->User.Pass, "kept");
    EXPECT_EQ(user->User.Account, "a@example.com");
    EXPECT_EQ(user->User.Type, kFTPUserAnonymous);
  }
  // System: the account is on, the password off.
  user->TypeEdit->SetItemIndex(kFTPUserSystem);
  EXPECT_TRUE(user->AccountEdit->Enabled());
  EXPECT_FALSE(user->PassEdit->Enabled());
}

TEST_F(FTPDialogsTest, PermissionEntriesSizeAndColumn) {
  permissions->ClearEntry();
  const TFTPPermission fresh = permissions->Entry;
  EXPECT_TRUE(fresh.Read && fresh.Write && fresh.Delete && fresh.Rename && fresh.Append && fresh.List &&
              fresh.Access && fresh.MakeDir && fresh.RemoveDir && fresh.Inherit);
  // Although all ten flags are set, only read, write and delete are named, each followed by a
  // space.
  EXPECT_EQ(TFTPUserForm::PermissionText(fresh), "READ WRITE DELETE ");
  TFTPPermission writeOnly;
  writeOnly.Write = true;
  EXPECT_EQ(TFTPUserForm::PermissionText(writeOnly), "WRITE ");
  EXPECT_EQ(TFTPUserForm::PermissionText(TFTPPermission{}), "");

  struct Case {
    uint32_t size;
    std::string shown;
    std::string typed;
    uint32_t stored;
  };
  // 1536 bytes shows "1" (1536 / 1024 cut down) and, left alone, stores 1 × 1024 = 1024. "10"
  // stores 10240. "4194304" × 1024 is 2^32, which in uint32 arithmetic gives 0. "4194305" gives
  // 2^32 + 1024, stored as 1024.
  for (const Case& c : {Case{1536, "1", "", 1024}, Case{0, "0", "10", 10240},
                        Case{0, "0", "4194304", 0}, Case{0, "0", "4194305", 1024}}) {
    SCOPED_TRACE(c.typed);
    permissions->Entry = fresh;
    permissions->Entry.Size = c.size;
    permissions->EntryToControls();
    EXPECT_EQ(permissions->MaxSize->Text(), c.shown);
    if (!c.typed.empty()) permissions->MaxSize->SetText(c.typed);
    permissions->ControlsToEntry();
    EXPECT_EQ(permissions->Entry.Size, c.stored);
  }
}

TEST_F(FTPDialogsTest, RelativePathsUnderTheHomeDirectory) {
  struct Case {
    std::string home, folder;
    bool inside;
    std::string relative;
  };
  // The home's trailing backslash is optional, and matching ignores case while keeping the
  // folder's own case. Backslashes become slashes, with a leading and a trailing one. A folder
  // equal to home gives "/". "C:\ftpother" is not inside, because the match ends on a separator.
  // An empty home turns the whole path into "/C:/x/". Unix paths work the same.
  for (const Case& c : {Case{"C:\\ftp\\", "C:\\ftp\\Pub\\Docs", true, "/Pub/Docs/"},
                        Case{"C:\\ftp", "c:\\FTP\\pub", true, "/pub/"},
                        Case{"C:\\ftp\\", "C:\\ftp\\", true, "/"},
                        Case{"C:\\ftp\\", "D:\\other", false, ""},
                        Case{"C:\\ftp\\", "C:\\ftpother", false, ""},
                        Case{"", "C:\\x\\", true, "/C:/x/"},
                        Case{"/srv/ftp/", "/srv/ftp/pub", true, "/pub/"}}) {
    SCOPED_TRACE(c.home + " " + c.folder);
    std::string relative;
    EXPECT_EQ(TFTPPermissionsForm::RelativePath(c.home, c.folder, relative), c.inside);
    EXPECT_EQ(relative, c.relative);
  }
  // The browse starts at home + path and leaves the path alone outside it.
  site->PathEdit->SetText("C:\\ftp");
  permissions->PathEdit->SetText("/pub/");
  prompts->ExpectFolder("C:\\ftp\\Pub\\Docs");
  permissions->BrowseButtonClick(nullptr);
  EXPECT_EQ(permissions->PathEdit->Text(), "/Pub/Docs/");
  // A folder outside home returns false from RelativePath, so the earlier "/Pub/Docs/" stays.
  prompts->ExpectFolder("D:\\other");
  permissions->BrowseButtonClick(nullptr);
  EXPECT_EQ(permissions->PathEdit->Text(), "/Pub/Docs/");
  prompts->Verify();
}

TEST_F(FTPDialogsTest, TaskDialogDefaultsTimesAndEnabling) {
  sync->ClearTask();
  prompts->ExpectModal("TFTPSyncForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TFTPSyncForm&>(form);
    // All seven day boxes start ticked.
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(d.Day(i)->Checked());
    EXPECT_EQ(d.SourceEdit->Text(), "FTP");
    EXPECT_TRUE(d.EveryHour->Checked());
    EXPECT_EQ(d.EveryEdit->Text(), "0");
    EXPECT_EQ(d.AtEdit->Text(), "00:00");
    EXPECT_FALSE(d.AtEdit->Enabled());
    EXPECT_EQ(d.PassEdit->PasswordChar(), U'*');
    // Disabled: days and both edits off, their values kept.
    d.Mo->SetChecked(false);
    // Only the part before ":" is kept: the check below finds Every stored as 1.
    d.EveryEdit->SetText("1:30");
    d.DisabledUpdate->SetChecked(true);
    EXPECT_FALSE(d.Su->Enabled());
    EXPECT_FALSE(d.EveryEdit->Enabled());
    EXPECT_FALSE(d.AtEdit->Enabled());
    // A "." is accepted between hours and minutes, so "7.30" stores 7:30.
    d.AtEdit->SetText("7.30");
    d.PassEdit->SetText("p&ss");
    d.OKButton->Click();
  });
  ASSERT_EQ(sync->ShowModal(), ui::mrOk);
  EXPECT_EQ(sync->Task.ScheduleType, kFTPSyncDisabled);
  EXPECT_EQ(sync->Task.Every, 1);
  EXPECT_DOUBLE_EQ(sync->Task.At, FTPTimeOf(7, 30));
  // Unticking Mo clears Days[1], so Monday sits at index 1.
  EXPECT_FALSE(sync->Task.Days[1]);
  EXPECT_EQ(sync->Task.Pass, "p&ss");

  struct Case {
    std::string typed;
    bool closes;
    double stored;
  };
  // "12" closes and stores 0.0 rather than the 1:01 set before. "25:00" and "10:60" keep the
  // dialog open.
  for (const Case& c : {Case{"12", true, 0.0}, Case{"23:59", true, FTPTimeOf(23, 59)}, Case{"25:00", false, 0.0},
                        Case{"10:60", false, 0.0}}) {
    SCOPED_TRACE(c.typed);
    sync->ClearTask();
    sync->Task.At = FTPTimeOf(1, 1);
    prompts->ExpectModal("TFTPSyncForm", [&c](ui::TForm& form) {
      auto& d = dynamic_cast<TFTPSyncForm&>(form);
      d.OnceAt->SetChecked(true);
      EXPECT_TRUE(d.AtEdit->Enabled());
      d.AtEdit->SetText(c.typed);
      d.OKButton->Click();
    });
    if (!c.closes) {
      // Still open, and no message: Cancel keeps the task.
      prompts->ExpectModal("TFTPSyncForm", [](ui::TForm& form) {
        dynamic_cast<TFTPSyncForm&>(form).CancelButton->Click();
      });
    }
    const ui::TModalResult result = sync->ShowModal();
    EXPECT_EQ(result == ui::mrOk, c.closes);
    EXPECT_DOUBLE_EQ(sync->Task.At, c.closes ? c.stored : FTPTimeOf(1, 1));
    EXPECT_TRUE(prompts->Messages().empty());
  }
  // Index 2 maps to "Directory", and 3 maps to an empty text.
  EXPECT_EQ(TFTPSyncForm::SourceTypeText(2), "Directory");
  EXPECT_EQ(TFTPSyncForm::SourceTypeText(3), "");
  prompts->Verify();
}

}  // namespace
