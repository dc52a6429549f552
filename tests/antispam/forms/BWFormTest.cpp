// The black and white list page on a rule file, locally and through the
// fake control service's file transfer: rows that skip blank lines and
// changes that reach exactly their line, Ctrl-insert, the delete question,
// the last rule taking its file, the images that follow a new section line,
// and the missing, unreadable and unwritable file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "antispam/forms/BWForm.h"
#include "antispam/forms/BWItemForm.h"
#include "contentfilter/FilterRules.h"
#include "pages/PagesFixture.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerPaths.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// Blank lines between the rules, LF and CR LF ends, no end after the last.
constexpr char kFixture[] = "0\r\n\r\nS~spam.example\r\n   \r\n1\n@friend.example\n\n3:B~viagra";

class BWFormTest : public PagesFixture {
 protected:
  BWFormTest() {
    host = app->Make<ui::TForm>("HostForm");
    auto* pages = host->Make<ui::TPageControl>("Pages", host);
    // A domain's sheet: its list is always active.
    sheet = host->Make<ui::TTabSheet>("BWDomainSheet", pages);
    page = app->Make<TBWForm>("");
    app->Make<TBWItemForm>("");
  }

  std::string Path(const std::string& name = "filter.dat") const { return ConfigFolder() + name; }
  void Open(bool remote, const std::string& name = "filter.dat") {
    UseRemote(remote);
    page->ResetLoaded();
    page->OpenList(Path(name), 27, sheet);
  }
  // The user changes the dialog's controls, then OK.
  void ExpectDialog(const std::function<void(TBWItemForm&)>& user) {
    prompts->ExpectModal("TBWItemForm", [user](ui::TForm& f) {
      auto& d = dynamic_cast<TBWItemForm&>(f);
      if (user) user(d);
      d.OKButton->Click();
    });
  }
  void ExpectCancel() {
    prompts->ExpectModal("TBWItemForm", [](ui::TForm& f) { dynamic_cast<TBWItemForm&>(f).CancelButton->Click(); });
  }
  void ExpectDeleteQuestion(ui::TModalResult answer) {
    prompts->ExpectMessage("Are you sure to remove this item?", answer, "Question");
  }
  void Select(int row) { page->SelectRow(row); }
  std::string Stored(bool remote, const std::string& name = "filter.dat") const {
    const std::string file = Config(remote, name);
    return fs::exists(file) ? testsupport::TempDir::read(file) : "<none>";
  }
  // "item|function|value|image" of every row.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < page->FilterList->Count(); ++i) {
      const ui::TListItem* item = page->FilterList->Item(i);
      rows.push_back(item->Caption() + "|" + item->ColumnText(1) + "|" + item->ColumnText(2) + "|" +
                     std::to_string(item->ImageIndex()));
    }
    return rows;
  }

  ui::TForm* host = nullptr;
  ui::TTabSheet* sheet = nullptr;
  TBWForm* page = nullptr;
};

TEST_F(BWFormTest, ChangesReachTheLineTheirRowShowsLocallyAndRemotely) {
  const std::string expected =
      "0\r\n\r\n   \r\n0:10.1.2.3\r\n1\r\n3:B~viagra\r\n\r\n1:@pal.example\r\n1:*~\r\n";
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "filter.dat", kFixture);
    Open(remote);
    EXPECT_EQ(page->BWPanel->Parent(), sheet);
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "Default for following filters|||27",
                          "SMTP sender|Contains string|spam.example|27",
                          "Default for following filters|||28",
                          "IP / Sender / Recipient||@friend.example|28",
                          "Body|Contains string|viagra|30",
                      }));
    EXPECT_EQ(page->FilterList->ItemIndex(), 0);
    const int saves = page->SavesDone();

    // Edit the fourth row: the rule gets the action in force at its place.
    Select(3);
    EXPECT_EQ(page->SelectedLine, "@friend.example");
    ExpectDialog([](TBWItemForm& d) {
      EXPECT_EQ(d.ActionBox->ItemIndex(), 1);
      d.StringEdit->TextFromUser("@pal.example");
    });
    page->FilterList->DblClick();
    EXPECT_EQ(Stored(remote), "0\r\n\r\nS~spam.example\r\n   \r\n1\r\n1:@pal.example\r\n\r\n3:B~viagra\r\n");
    EXPECT_EQ(page->FilterList->ItemIndex(), 3);

    // Delete the second row with the Delete key.
    Select(1);
    ExpectDeleteQuestion(ui::mrYes);
    std::uint16_t key = ui::VK_DELETE;
    page->FilterList->KeyDown(key, 0);
    EXPECT_EQ(Stored(remote), "0\r\n\r\n   \r\n1\r\n1:@pal.example\r\n\r\n3:B~viagra\r\n");
    EXPECT_EQ(page->FilterList->ItemIndex(), 1);

    // Move the last row up across the blank line.
    Select(3);
    ASSERT_TRUE(page->UpButton->Enabled());
    EXPECT_FALSE(page->DownButton->Enabled());
    page->UpButton->Click();
    EXPECT_EQ(Stored(remote), "0\r\n\r\n   \r\n1\r\n3:B~viagra\r\n\r\n1:@pal.example\r\n");
    EXPECT_EQ(page->FilterList->ItemIndex(), 2);
    page->DownButton->Click();
    page->UpButton->Click();

    // Add with Ctrl held: before the selected row.
    Select(1);
    ExpectDialog([](TBWItemForm& d) {
      d.ItemBox->ItemIndexFromUser(kRuleItemSimple);
      d.StringEdit->TextFromUser("10.1.2.3");
      d.ActionBox->ItemIndexFromUser(0);
    });
    page->AddButton->MouseDown(ui::mbLeft, ui::ssCtrl, 0, 0);
    page->AddButton->Click();
    EXPECT_EQ(page->FilterList->ItemIndex(), 1);
    // Add without Ctrl: at the end, as the default action there.
    ExpectDialog(nullptr);
    page->AddButton->MouseDown(ui::mbLeft, 0, 0, 0);
    page->AddButton->Click();
    EXPECT_EQ(page->FilterList->ItemIndex(), 5);
    EXPECT_EQ(Stored(remote), expected);
    EXPECT_EQ(page->SavesDone() - saves, 7);
    prompts->Verify();
  }
}

TEST_F(BWFormTest, CancelAndNoChangeNothing) {
  WriteConfig(false, "filter.dat", kFixture);
  Open(false);
  Select(2);
  ExpectCancel();
  page->ChangeButton->Click();
  ExpectDeleteQuestion(ui::mrNo);
  page->DeleteButton->Click();
  ExpectCancel();
  page->AddButton->Click();
  EXPECT_EQ(page->SavesDone(), 0);
  EXPECT_EQ(Stored(false), kFixture);
  EXPECT_EQ(page->FilterList->Count(), 5);
}

TEST_F(BWFormTest, TheLastRuleTakesItsFileAlong) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "filter.dat", "\r\n0:S~x\r\n\r\n");
    Open(remote);
    ASSERT_EQ(page->FilterList->Count(), 1);
    ExpectDeleteQuestion(ui::mrYes);
    page->DeleteButton->Click();
    EXPECT_EQ(Stored(remote), "<none>");
    EXPECT_TRUE(page->RulesText.empty());
    EXPECT_FALSE(page->ChangeButton->Enabled());
    EXPECT_FALSE(page->DeleteButton->Enabled());
    EXPECT_TRUE(page->AddButton->Enabled());
  }
}

TEST_F(BWFormTest, ANewSectionLineRedrawsTheRowsBelowIt) {
  WriteConfig(false, "filter.dat", "S~a\r\n2:S~b\r\nS~c\r\n");
  Open(false);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"SMTP sender|Contains string|a|27",
                                              "SMTP sender|Contains string|b|29",
                                              "SMTP sender|Contains string|c|27"}));
  ExpectDialog([](TBWItemForm& d) {
    d.ItemBox->ItemIndexFromUser(kRuleItemSection);
    d.ActionBox->ItemIndexFromUser(1);
  });
  page->ChangeButton->Click();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Default for following filters|||28",
                                              "SMTP sender|Contains string|b|29",
                                              "SMTP sender|Contains string|c|28"}));
  EXPECT_EQ(Stored(false), "1\r\n2:S~b\r\nS~c\r\n");
  // A new rule below it starts with that action.
  ExpectDialog([](TBWItemForm& d) { EXPECT_EQ(d.ActionBox->ItemIndex(), 1); });
  page->AddButton->Click();
  EXPECT_EQ(Stored(false), "1\r\n2:S~b\r\nS~c\r\n1:*~\r\n");
}

TEST_F(BWFormTest, AMissingFileIsAnEmptyListThatTheFirstRuleCreates) {
  Open(false);
  EXPECT_EQ(page->FilterList->Count(), 0);
  EXPECT_TRUE(page->AddButton->Enabled());
  EXPECT_FALSE(page->ChangeButton->Enabled());
  EXPECT_FALSE(page->UpButton->Enabled());
  ExpectDialog(nullptr);
  page->AddButton->Click();
  EXPECT_EQ(Stored(false), "0:*~\r\n");
}

TEST_F(BWFormTest, AnUnreadableFileIsReportedAndNeverReplaced) {
  fs::create_directories(Config(false, "filter.dat"));
  prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  Open(false);
  prompts->Verify();
  EXPECT_TRUE(page->ReadFailed());
  EXPECT_EQ(page->FilterList->Count(), 0);
  for (ui::TButton* b : {page->AddButton, page->ChangeButton, page->DeleteButton, page->UpButton, page->DownButton})
    EXPECT_FALSE(b->Enabled()) << b->Name();
  page->AddButton->Click();  // no dialog: nothing to change
  EXPECT_FALSE(page->SaveList());
  EXPECT_TRUE(fs::is_directory(Config(false, "filter.dat")));

  // The same remotely: the server refuses the fetch.
  server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(5); });
  WriteConfig(true, "filter.dat", "0:S~keep\r\n");
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  Open(true);
  prompts->Verify();
  EXPECT_FALSE(page->AddButton->Enabled());
  EXPECT_FALSE(page->SaveList());
  EXPECT_EQ(Stored(true), "0:S~keep\r\n");
}

TEST_F(BWFormTest, AFailedWriteIsReportedAndTheNextChangeWritesEverything) {
  // A file stands where the folder should be: the list reads as empty, the
  // write fails.
  WriteConfig(false, "later", "not a folder");
  Open(false, "later\\filter.dat");
  ExpectDialog([](TBWItemForm& d) { d.StringEdit->TextFromUser("first"); });
  prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  page->AddButton->Click();
  prompts->Verify();
  EXPECT_EQ(page->FilterList->Count(), 1);
  EXPECT_EQ(page->SavesDone(), 0);
  fs::remove(Config(false, "later"));
  fs::create_directories(Config(false, "later"));
  ExpectDialog([](TBWItemForm& d) { d.StringEdit->TextFromUser("second"); });
  page->AddButton->Click();
  EXPECT_EQ(Stored(false, "later/filter.dat"), "0:*~first\r\n0:*~second\r\n");

  // Remotely: the server refuses the store.
  WriteConfig(true, "filter.dat", "0:S~keep\r\n");
  Open(true);
  server.On(kCmdPutFile, [](const std::string&) { return pagestest::StatusReply(1); });
  ExpectDialog(nullptr);
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  page->AddButton->Click();
  prompts->Verify();
  EXPECT_EQ(page->FilterList->Count(), 2);
  EXPECT_EQ(Stored(true), "0:S~keep\r\n");
  EXPECT_EQ(page->RulesText, "0:S~keep\r\n0:*~\r\n");
}

TEST_F(BWFormTest, OpeningTheSameFileAgainReadsNothingUntilAReset) {
  WriteConfig(false, "filter.dat", "0:S~a\r\n");
  Open(false);
  WriteConfig(false, "filter.dat", "0:S~a\r\n0:S~b\r\n");
  page->OpenList(Path(), 27, sheet);
  EXPECT_EQ(page->FilterList->Count(), 1);
  page->ResetLoaded();
  page->OpenList(Path(), 27, sheet);
  EXPECT_EQ(page->FilterList->Count(), 2);
  // A name made of an empty domain or alias opens no file: nothing shows
  // and nothing can be changed.
  page->OpenList(ConfigFolder() + "\\filter.dat", 27, sheet);
  EXPECT_TRUE(page->FileName.empty());
  EXPECT_EQ(page->FilterList->Count(), 0);
  EXPECT_FALSE(page->AddButton->Enabled());
  EXPECT_FALSE(page->EditFile->Enabled());
  EXPECT_EQ(page->BypassButton->Tag, 27);
}

}  // namespace
