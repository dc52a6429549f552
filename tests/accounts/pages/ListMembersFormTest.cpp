// The members panel and the member dialog, on a local config folder and on
// a server reached through the file transfer: a member file with both rights
// codings, parameters, blank and padded lines shown and written back in its
// form; members added, edited and removed; a file that cannot be loaded
// stays read-only, and a write that fails is reported and keeps the list
// modified.
#include "accounts/pages/ListMembersForm.h"

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/MessageTexts.h"
#include "pages/PagesFixture.h"
#include "store/remote/RemoteFiles.h"

namespace {

using pagestest::PagesFixture;

constexpr char kFileName[] = "lists\\team.txt";
constexpr char kTeamFile[] = "lists/team.txt";

class ListMembersTest : public PagesFixture, public ::testing::WithParamInterface<bool> {
 protected:
  ListMembersTest() {
    UseRemote(GetParam());
    host_ = app->Make<ui::TForm>("HostForm");
    auto* pages = host_->Make<ui::TPageControl>("Pages", host_);
    sheet_ = host_->Make<ui::TTabSheet>("GroupMembersSheet", pages);
    panel_ = app->Make<TListMembersForm>("");
    dialog_ = app->Make<TMemberItemForm>("");
  }
  bool Remote() const { return GetParam(); }
  void Attach(int kind, const std::string& fileName = kFileName, const std::string& defaultRights = "0") {
    panel_->AttachToSheet(sheet_, kind, [this] { ++changes_; }, "example.com", fileName, defaultRights);
    app->ProcessMessages();
  }
  std::string File() const { return testsupport::TempDir::read(Config(Remote(), kTeamFile)); }
  std::vector<std::string> Shown(int column) const {
    std::vector<std::string> texts;
    for (int i = 0; i < panel_->MemberList->Count(); ++i)
      texts.push_back(panel_->MemberList->Item(i)->ColumnText(column));
    return texts;
  }
  void SelectRows(std::initializer_list<int> rows) {
    panel_->MemberList->ClearSelection();
    for (int row : rows) panel_->MemberList->Item(row)->SetSelected(true);
  }
  // The member dialog answers: the member text, a rights row, parameters.
  void Answer(const std::string& member, int row, const std::string& params = "", bool ok = true) {
    prompts->ExpectModal("MemberItemForm", [=](ui::TForm& form) {
      auto& dialog = static_cast<TMemberItemForm&>(form);
      if (!member.empty()) dialog.MemberEdit->SetText(member);
      // -1: the user chose no row (the dialog then keeps its rights text).
      ui::TComboBox* rights = dialog.Kind == kMemberListMailing ? dialog.RightsList : dialog.GWRights;
      rights->SetItemIndex(row);
      if (!params.empty()) dialog.Memo->SetText(params);
      form.SetModalResult(ok ? ui::mrOk : ui::mrCancel);
    });
  }

  ui::TForm* host_ = nullptr;
  ui::TTabSheet* sheet_ = nullptr;
  TListMembersForm* panel_ = nullptr;
  TMemberItemForm* dialog_ = nullptr;
  int changes_ = 0;
};

TEST_P(ListMembersTest, AFileWithBothCodingsShowsAndIsWrittenInItsForm) {
  WriteConfig(Remote(), kTeamFile,
              "  a@x.com  \r\n\r\n[staff@x.com];6;Dept=Sales%20Team&Floor=3&\n   \r\n"
              "[x.com] ; 3 \r\nb@x.com;;k=a%26b%3bc%3dd+e&\r\n");
  Attach(kMemberListMailing);
  EXPECT_EQ(panel_->RemoteList(), Remote());
  EXPECT_FALSE(panel_->ReadOnly());
  EXPECT_TRUE(panel_->MemberList->Enabled());
  EXPECT_EQ(panel_->ListFileButton->Enabled(), true);
  EXPECT_EQ(Shown(0), (std::vector<std::string>{"a@x.com", "[staff@x.com]", "[x.com]", "b@x.com"}));
  EXPECT_EQ(Shown(1), (std::vector<std::string>{"DEFAULT ", "POST DIGEST ", "RECEIVE POST ", "DEFAULT "}));
  std::vector<int> images;
  for (int i = 0; i < panel_->MemberList->Count(); ++i) images.push_back(panel_->MemberList->Item(i)->ImageIndex());
  EXPECT_EQ(images, (std::vector<int>{kImageMemberAccount, kImageMemberGroup, kImageMemberDomain, kImageMemberAccount}));
  EXPECT_EQ(panel_->MemberList->Objects()[1]->Params, "Dept=Sales Team\r\nFloor=3\r\n");
  EXPECT_EQ(panel_->MemberList->Objects()[3]->Params, "k=a&b;c=d e\r\n");
  EXPECT_EQ(panel_->MemberList->ItemIndex(), 0);
  EXPECT_FALSE(panel_->Modified);

  // The same file under a group: the groupware words.
  Attach(kMemberListGroup);
  EXPECT_EQ(Shown(1), (std::vector<std::string>{"READ", "", "READ WRITE", "READ"}));

  panel_->MarkModified();
  EXPECT_EQ(changes_, 1);
  ASSERT_TRUE(panel_->SaveMembers());
  EXPECT_FALSE(panel_->Modified);
  EXPECT_EQ(File(),
            "a@x.com\r\n[staff@x.com];6;Dept=Sales%20Team&Floor=3&\r\n[x.com];3;\r\nb@x.com;;k=a%26b%3bc%3dd%20e&\r\n");
}

TEST_P(ListMembersTest, MembersAreAddedEditedAndRemoved) {
  WriteConfig(Remote(), kTeamFile, "a@x.com;3\r\n");
  Attach(kMemberListGroup, kFileName, "4");

  // Add: several at once; one already there and empty items are skipped,
  // another letter case is another member.
  // No row chosen: the new members get the default rights.
  Answer(" b@x.com ;a@x.com;; A@x.com", -1, "Dept = R&D \n\n");
  panel_->AddButton->Click();
  app->ProcessMessages();
  EXPECT_EQ(Shown(0), (std::vector<std::string>{"a@x.com", "b@x.com", "A@x.com"}));
  EXPECT_EQ(panel_->MemberList->Objects()[1]->Rights, "4");
  EXPECT_EQ(changes_, 1);
  EXPECT_TRUE(panel_->Modified);

  // Cancel changes nothing.
  Answer("c@x.com", 0, "", false);
  panel_->AddButton->Click();
  app->ProcessMessages();
  EXPECT_EQ(panel_->MemberList->Count(), 3);
  EXPECT_EQ(changes_, 1);

  // Edit one: member, rights and parameters.
  SelectRows({1});
  Answer("bee@x.com", 1, "Floor=3");
  panel_->EditButton->Click();
  app->ProcessMessages();
  EXPECT_EQ(Shown(0)[1], "bee@x.com");
  EXPECT_EQ(Shown(1)[1], "READ WRITE");

  // Edit several: only their rights change.
  SelectRows({0, 2});
  prompts->ExpectModal("MemberItemForm", [](ui::TForm& form) {
    auto& dialog = static_cast<TMemberItemForm&>(form);
    EXPECT_EQ(dialog.MemberEdit->Text(), "a@x.com;A@x.com");
    dialog.GWRights->SetItemIndex(3);
    form.SetModalResult(ui::mrOk);
  });
  panel_->EditButton->Click();
  app->ProcessMessages();
  EXPECT_EQ(Shown(0), (std::vector<std::string>{"a@x.com", "bee@x.com", "A@x.com"}));
  EXPECT_EQ(Shown(1), (std::vector<std::string>{"READ WRITE MODIFY DELETE", "READ WRITE", "READ WRITE MODIFY DELETE"}));

  ASSERT_TRUE(panel_->SaveMembers());
  EXPECT_EQ(File(), "a@x.com;1;\r\nbee@x.com;3;Floor=3&\r\nA@x.com;1;Dept=R%26D&\r\n");

  // Delete asks first; "No" keeps the rows.
  SelectRows({0, 2});
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrNo);
  panel_->DeleteButton->Click();
  EXPECT_EQ(panel_->MemberList->Count(), 3);
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes);
  panel_->DeleteButton->Click();
  app->ProcessMessages();
  EXPECT_EQ(Shown(0), (std::vector<std::string>{"bee@x.com"}));
  SelectRows({0});
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes);
  panel_->DeleteButton->Click();
  app->ProcessMessages();
  ASSERT_TRUE(panel_->SaveMembers());
  // No members is an empty file that stays.
  EXPECT_TRUE(std::filesystem::exists(Config(Remote(), kTeamFile)));
  EXPECT_EQ(File(), "");
  prompts->Verify();
}

TEST_P(ListMembersTest, MailingListRightsRowsAndAMissingFile) {
  // No file yet: an empty list that can be filled; saving creates it.
  Attach(kMemberListMailing);
  EXPECT_EQ(panel_->MemberList->Count(), 0);
  EXPECT_TRUE(panel_->MemberList->Enabled());
  Answer("a@x.com", 5);
  panel_->AddButton->Click();
  app->ProcessMessages();
  Answer("b@x.com", 0);
  panel_->AddButton->Click();
  app->ProcessMessages();
  ASSERT_TRUE(panel_->SaveMembers());
  EXPECT_EQ(File(), "a@x.com;2;\r\nb@x.com\r\n");
  // A list's members are personal data: the file made is the owner's alone.
  const auto mode = [](const std::string& file) {
    return static_cast<unsigned>(std::filesystem::status(file).permissions() & std::filesystem::perms::all);
  };
  EXPECT_EQ(mode(Config(Remote(), kTeamFile)), 0600u);

  // A stored 6 shows "Post only" and is written 2 once the dialog closes.
  WriteConfig(Remote(), kTeamFile, "a@x.com;6\r\n");
  Attach(kMemberListMailing);
  SelectRows({0});
  prompts->ExpectModal("MemberItemForm", [](ui::TForm& form) {
    EXPECT_EQ(static_cast<TMemberItemForm&>(form).RightsList->ItemIndex(), 5);
    form.SetModalResult(ui::mrOk);
  });
  panel_->EditButton->Click();
  app->ProcessMessages();
  ASSERT_TRUE(panel_->SaveMembers());
  EXPECT_EQ(File(), "a@x.com;2;\r\n");

  // Without a file name the list is empty and off.
  Attach(kMemberListMailing, "");
  EXPECT_EQ(panel_->MemberList->Count(), 0);
  EXPECT_FALSE(panel_->MemberList->Enabled());
  EXPECT_FALSE(panel_->AddButton->Enabled());
  EXPECT_FALSE(panel_->ListFileButton->Enabled());
}

TEST_P(ListMembersTest, AFailedLoadIsReadOnlyAndAFailedWriteStaysModified) {
  const std::string failure = Remote() ? MessageTexts::cCommandError : MessageTexts::cCommandErr;
  WriteConfig(Remote(), kTeamFile, "a@x.com;3\r\n");
  if (Remote()) {
    server.On(4117, [](const std::string&) { return pagestest::StatusReply(5); });
  } else {
    std::filesystem::remove(Config(false, kTeamFile));
    std::filesystem::create_directories(Config(false, kTeamFile));
  }
  prompts->ExpectMessage(failure, ui::mrOk, "Error");
  Attach(kMemberListGroup);
  EXPECT_TRUE(panel_->ReadOnly());
  EXPECT_EQ(panel_->MemberList->Count(), 0);
  EXPECT_FALSE(panel_->MemberList->Enabled());
  EXPECT_FALSE(panel_->AddButton->Enabled());
  EXPECT_FALSE(panel_->ListFileButton->Enabled());
  // Nothing reaches the file.
  panel_->Modified = true;
  EXPECT_FALSE(panel_->SaveMembers());
  if (Remote()) {
    EXPECT_TRUE(server.RequestsOf(4118).empty());
    EXPECT_EQ(File(), "a@x.com;3\r\n");
  } else {
    EXPECT_TRUE(std::filesystem::is_directory(Config(false, kTeamFile)));
    std::filesystem::remove(Config(false, kTeamFile));
    WriteConfig(false, kTeamFile, "a@x.com;3\r\n");
  }

  // A load that works again lifts it; a refused write is reported and the
  // list stays modified with its rows.
  if (Remote()) server.On(4117, nullptr);
  Attach(kMemberListGroup);
  ASSERT_FALSE(panel_->ReadOnly());
  ASSERT_EQ(panel_->MemberList->Count(), 1);
  if (Remote()) {
    server.On(4118, [](const std::string&) { return pagestest::StatusReply(5); });
  } else {
    // A folder in the file's place: nothing can replace it.
    std::filesystem::remove(Config(false, kTeamFile));
    std::filesystem::create_directories(Config(false, kTeamFile));
  }
  panel_->MarkModified();
  prompts->ExpectMessage(failure, ui::mrOk, "Error");
  EXPECT_FALSE(panel_->SaveMembers());
  EXPECT_TRUE(panel_->Modified);
  EXPECT_EQ(panel_->MemberList->Count(), 1);
  if (Remote()) {
    EXPECT_EQ(File(), "a@x.com;3\r\n");
  } else {
    EXPECT_TRUE(std::filesystem::is_directory(Config(false, kTeamFile)));
  }
  prompts->Verify();
}

TEST_P(ListMembersTest, APublicFolderListIsAlwaysALocalFile) {
  // The public folder dialog hands the panel a local temporary file, also
  // while the console administers a remote server.
  testsupport::TempDir local;
  const std::string file = local.write("folder.tmp", "a@x.com;2\r\n");
  Attach(kMemberListPublicFolder, file);
  EXPECT_FALSE(panel_->RemoteList());
  ASSERT_EQ(Shown(1), (std::vector<std::string>{"OWNER"}));
  panel_->MarkModified();
  ASSERT_TRUE(panel_->SaveMembers());
  EXPECT_EQ(testsupport::TempDir::read(file), "a@x.com;2;\r\n");
  if (Remote()) {
    EXPECT_TRUE(server.RequestsOf(4117).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(LocalAndRemote, ListMembersTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Remote" : "Local"; });

}  // namespace
