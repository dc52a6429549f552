// The "Public Folders" page and its "Public Folder" dialog: stored lines
// written back as they are, the line the dialog composes, and the file
// written at once after each change, locally and through the control
// service, down to its deletion with the last row.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "accounts/dialogs/SharedFolderItemForm.h"
#include "accounts/dialogs/SharedFoldersForm.h"
#include "console/ConsoleStartup.h"
#include "pages/PagesFixture.h"
#include "platform/PreferenceStore.h"

namespace {

namespace fs = std::filesystem;

// A nested owner folder, a line with "/" and blanks as an administrator left
// it, a restriction of two domains.
constexpr char kSharedFixture[] =
    "alice@example.com\\Projects\\2027;Plans;\r\n"
    "  bob@example.com/Lists ; Lists ;  \n"
    "\r\n"
    "carol@example.com;Board;example.com;example.org\r\n";

class SharedFoldersFormTest : public pagestest::PagesFixture {
 protected:
  SharedFoldersFormTest() {
    page = app->Make<TSharedFoldersForm>("");
    item = app->Make<TSharedFolderItemForm>("");
  }
  void ExpectDialog(const std::function<void(TSharedFolderItemForm&)>& user) {
    prompts->ExpectModal("TSharedFolderItemForm",
                         [user](ui::TForm& form) { user(dynamic_cast<TSharedFolderItemForm&>(form)); });
  }
  std::vector<std::string> Shown() const {
    std::vector<std::string> rows;
    for (int i = 0; i < page->List->Count(); ++i)
      rows.push_back(page->List->Item(i)->Caption() + "|" + page->List->Item(i)->ColumnText(1));
    return rows;
  }

  TSharedFoldersForm* page = nullptr;
  TSharedFolderItemForm* item = nullptr;
};

TEST_F(SharedFoldersFormTest, LinesGoBackAsStoredAndTheDialogComposesNewOnes) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    WriteConfig(remote, "sharedimap.dat", kSharedFixture);
    page->ResetLoaded();
    page->FormShow();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Plans|alice@example.com", "Lists|bob@example.com",
                                                 "Board|carol@example.com"}));
    // The two-level folder shows whole, and OK without a change writes the
    // same line.
    page->List->SetItemIndex(0);
    ExpectDialog([](TSharedFolderItemForm& d) {
      EXPECT_EQ(d.AccountEdit->Text(), "alice@example.com");
      EXPECT_EQ(d.FolderEdit->Text(), "Projects\\2027");
      EXPECT_EQ(d.FolderNameEdit->Text(), "Plans");
      EXPECT_EQ(d.RestrictEdit->Text(), "");
      d.OKButton->Click();
    });
    page->List->EditItem();
    // A restriction of several domains comes back whole.
    page->List->SetItemIndex(2);
    ExpectDialog([](TSharedFolderItemForm& d) {
      EXPECT_EQ(d.RestrictEdit->Text(), "example.com;example.org");
      d.CancelButton->Click();
    });
    page->List->EditItem();
    // A folder of blanks counts as none: no delimiter is written.
    ExpectDialog([](TSharedFolderItemForm& d) {
      EXPECT_EQ(d.FolderNameEdit->Text(), "");
      d.AccountEdit->SetText("dave@example.com");
      d.FolderEdit->SetText("   ");
      d.FolderNameEdit->SetText("Dave");
      d.OKButton->Click();
    });
    page->List->AddItem();
    ExpectDialog([](TSharedFolderItemForm& d) {
      d.AccountEdit->SetText("erin@example.com");
      d.FolderEdit->SetText("Inbox/Sub");
      d.FolderNameEdit->SetText("Erin");
      d.RestrictEdit->SetText("example.net");
      d.OKButton->Click();
    });
    page->List->AddItem();
    app->ProcessMessages();
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "sharedimap.dat")),
              "alice@example.com\\Projects\\2027;Plans;\r\n"
              "bob@example.com/Lists ; Lists ;\r\n"
              "carol@example.com;Board;example.com;example.org\r\n"
              "dave@example.com;Dave;\r\n"
              "erin@example.com\\Inbox/Sub;Erin;example.net\r\n");
    EXPECT_EQ(page->List->Item(4)->Caption(), "Erin");
    EXPECT_EQ(page->List->Item(4)->ColumnText(1), "erin@example.com");
  }
}

TEST_F(SharedFoldersFormTest, HeaderClicksSortAndTheLayoutStaysBetweenRuns) {
  MemoryPreferenceStore preferences;
  SetConsolePreferenceStore(&preferences);
  WriteConfig(false, "sharedimap.dat", kSharedFixture);
  page->FormShow();
  // The list fills the page: the page's size gives the list's.
  page->SetBounds(0, 0, 500, 300);
  const int narrow = page->List->Width();
  // "Account" takes what "Folder" leaves and follows the list's size and
  // the other column; the user does not size it.
  EXPECT_EQ(page->List->Column(1).Width, narrow - 4 - 220);
  page->SetBounds(0, 0, 640, 300);
  const int wide = page->List->Width();
  EXPECT_EQ(wide, narrow + 140);
  EXPECT_EQ(page->List->Column(1).Width, wide - 4 - 220);
  page->List->ColumnWidthFromUser(0, 150);
  page->List->ColumnWidthFromUser(1, 90);
  EXPECT_EQ(page->List->Column(1).Width, wide - 4 - 150);
  page->List->ColumnWidthFromUser(0, wide);
  EXPECT_EQ(page->List->Column(1).Width, ui::kMinAutoSizeWidth);
  page->List->ColumnWidthFromUser(0, 150);

  // A click on a column header sorts by it; the next one reverses the order.
  page->List->ColumnClickFromUser(1);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Plans|alice@example.com", "Lists|bob@example.com",
                                               "Board|carol@example.com"}));
  page->List->ColumnClickFromUser(0);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Board|carol@example.com", "Lists|bob@example.com",
                                               "Plans|alice@example.com"}));
  page->List->ColumnClickFromUser(0);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Plans|alice@example.com", "Lists|bob@example.com",
                                               "Board|carol@example.com"}));

  // The next run shows the list as it was left: its widths and its sort
  // column.
  page->Free();
  page = app->Make<TSharedFoldersForm>("");
  page->SetBounds(0, 0, 640, 300);
  page->FormShow();
  EXPECT_EQ(page->List->Column(0).Width, 150);
  EXPECT_EQ(page->List->Column(1).Width, wide - 4 - 150);
  EXPECT_EQ(page->List->SortColumn(), 0);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Board|carol@example.com", "Lists|bob@example.com",
                                               "Plans|alice@example.com"}));
  page->Free();
  page = nullptr;
  SetConsolePreferenceStore(nullptr);
}

TEST_F(SharedFoldersFormTest, TheLastRowDeletedDeletesTheFile) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    WriteConfig(remote, "sharedimap.dat", "alice@example.com;Plans;\r\n");
    page->ResetLoaded();
    page->FormShow();
    ASSERT_EQ(page->List->Count(), 1);
    page->List->SetItemIndex(0);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->List->DeleteItem();
    app->ProcessMessages();
    EXPECT_FALSE(fs::exists(Config(remote, "sharedimap.dat")));
    // The next show finds no file and an empty list.
    page->ResetLoaded();
    page->FormShow();
    EXPECT_EQ(page->List->Count(), 0);
    EXPECT_FALSE(page->ReadOnly());
  }
}

}  // namespace
