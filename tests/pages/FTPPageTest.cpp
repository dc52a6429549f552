// The FTP page: sites and tasks loaded, edited and applied at once, locally
// and over the remote session (no temporary copy left behind), a refused
// write that keeps the change, a failed fetch that keeps the page from
// writing, and the page in the main window with "Sync Now".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "PagesFixture.h"
#include "console/forms/InputFieldsForm.h"
#include "foundation/FileUnit.h"
#include "pages/ftp/FTPConstUnit.h"
#include "pages/ftp/FTPPermissionsForm.h"
#include "pages/ftp/FTPServiceItemForm.h"
#include "pages/ftp/FTPServicesForm.h"
#include "pages/ftp/FTPSyncForm.h"
#include "pages/ftp/FTPUserForm.h"
#include "platform/PreferenceStore.h"
#include "store/remote/RemoteCommands.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServicePipe.h"
#include "support/MainWindow.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// Same shared fixture as the model tests: one site and two tasks.
std::string FTPFixture() {
  return testsupport::TempDir::read((fs::path(CORVANE_TEST_DATA) / "ftp" / "ftpserver.dat").string());
}

// The model as a file holds it.
struct TFTPFileModel {
  std::vector<TFTPService> Sites;
  std::vector<TFTPSyncTask> Tasks;
};
// Parses a file into fresh vectors without touching the shared model; the result of the parse is
// ignored, so an unreadable file gives empty lists.
TFTPFileModel ReadFTPFile(const std::string& path) {
  TFTPFileModel model;
  FTPServicesFromXML(testsupport::TempDir::read(path), model.Sites, model.Tasks);
  return model;
}

// The ".tmp" copies in the console's temporary folder.
std::vector<std::string> TemporaryCopies() {
  // The error_code overload makes a missing temporary folder yield an empty list instead of
  // throwing.
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(NativePath(GetConsoleTempDir()), error))
    if (entry.path().extension() == ".tmp") found.push_back(entry.path().string());
  return found;
}

class FTPPageTest : public PagesFixture {
 protected:
  // The page and each dialog it opens are made up front so the page can find them by type when it
  // shows them modally.
  FTPPageTest() {
    ClearFTPServices();
    FTPFileStamp().reset();
    page = app->Make<TFTPServicesForm>("");
    app->Make<TFTPServiceItemForm>("");
    app->Make<TFTPUserForm>("");
    app->Make<TFTPPermissionsForm>("");
    app->Make<TFTPSyncForm>("");
  }
  ~FTPPageTest() override {
    ClearFTPServices();
    FTPFileStamp().reset();
  }
  // ResetLoaded forces FormShow to read the file again instead of keeping what is already shown.
  void Load(bool remote) {
    UseRemote(remote);
    page->ResetLoaded();
    page->FormShow();
  }
  TFTPServicesForm* page = nullptr;
};

TEST_F(FTPPageTest, SitesAndTasksLoadEditAndApplyLocallyAndRemotely) {
  // The same steps run locally and then over the remote session, which fetches and puts the file
  // instead of reading it in place.
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "ftpserver.dat", FTPFixture());
    Load(remote);
    // A remote fetch must not leave its temporary copy behind.
    EXPECT_TRUE(TemporaryCopies().empty());
    ASSERT_EQ(page->FTPItems->Count(), 1);
    EXPECT_EQ(page->FTPItems->Item(0)->Caption(), "Main & Co");
    EXPECT_EQ(page->FTPItems->Item(0)->SubItems(), (std::vector<std::string>{"Public files", "C:\\ftp\\"}));
    EXPECT_EQ(page->FTPItems->Item(0)->ImageIndex(), 43);
    ASSERT_EQ(page->SyncList->Count(), 2);
    EXPECT_EQ(page->SyncList->Item(1)->SubItems(), (std::vector<std::string>{"HTTP", "C:\\ftp\\web\\"}));

    // A new site, OK without touching the options: the default passive range.
    prompts->ExpectModal("TFTPServiceItemForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TFTPServiceItemForm&>(form);
      EXPECT_EQ(d.PassiveFrom->Text(), "4048");
      EXPECT_EQ(d.PassiveTo->Text(), "5191");
      EXPECT_EQ(d.IPEdit->Text(), "<All Available>");
      d.HostEdit->SetText("second");
      d.OKButton->Click();
    });
    // AddItem opens the queued modal; ProcessMessages runs the work that the dialog's OK posted.
    page->FTPItems->AddItem();
    app->ProcessMessages();
    EXPECT_FALSE(page->Changed);  // applied at once
    TFTPFileModel back = ReadFTPFile(Config(remote, "ftpserver.dat"));
    ASSERT_EQ(back.Sites.size(), 2u);
    // The first site keeps both of its user entries, so saving the new site does not drop fields
    // of the existing one.
    EXPECT_EQ(back.Sites[0].Access.size(), 2u);  // the first site as it was
    EXPECT_EQ(back.Sites[1].Name, "second");
    EXPECT_EQ(back.Sites[1].PassiveRangeFrom, 4048);
    EXPECT_EQ(back.Sites[1].PassiveRangeTo, 5191);
    // The "<All Available>" text becomes an empty IP list.
    EXPECT_TRUE(back.Sites[1].IP.empty());
    EXPECT_EQ(back.Tasks.size(), 2u);
    EXPECT_TRUE(TemporaryCopies().empty());

    // A cancelled task edit and a task delete answered No still write.
    int writes = page->WritesDone();
    // WritesDone counts completed writes, so the two steps below each add exactly one.
    page->SyncList->SetItemIndex(0);
    prompts->ExpectModal("TFTPSyncForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TFTPSyncForm&>(form);
      d.DescEdit->SetText("not kept");
      d.CancelButton->Click();
    });
    page->SyncList->EditItem();
    app->ProcessMessages();
    // Cancelling the edit still writes once, but the description it typed is not kept.
    EXPECT_EQ(page->WritesDone(), writes + 1);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrNo, "Question");
    page->SyncList->DeleteItem();
    app->ProcessMessages();
    // Answering No to the delete also writes once, and both tasks stay.
    EXPECT_EQ(page->WritesDone(), writes + 2);
    back = ReadFTPFile(Config(remote, "ftpserver.dat"));
    ASSERT_EQ(back.Tasks.size(), 2u);
    EXPECT_EQ(back.Tasks[0].Description, "Mirror");

    // Sorting the site view does not change the file's order.
    page->FTPItems->SortBy(0, false);
    ASSERT_EQ(page->FTPItems->Item(0)->Caption(), "second");
    // Changed is forced on so that SaveChanges writes even though only the view order moved.
    page->Changed = true;
    page->SaveChanges(false);
    back = ReadFTPFile(Config(remote, "ftpserver.dat"));
    // The file keeps its own order, so the fixture site stays first although the sorted view shows
    // "second" first.
    EXPECT_EQ(back.Sites[0].Name, "Main & Co");
    EXPECT_TRUE(TemporaryCopies().empty());

    // A deleted site is gone from the file.
    page->FTPItems->SetItemIndex(0);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->FTPItems->DeleteItem();
    app->ProcessMessages();
    EXPECT_EQ(ReadFTPFile(Config(remote, "ftpserver.dat")).Sites.size(), 1u);
    // The mode bits are only checked for the local file.
    if (!remote) {
      struct stat info {};
      ASSERT_EQ(::stat(Config(false, "ftpserver.dat").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_TRUE(TemporaryCopies().empty());
    // Fails if any queued modal or message was not shown.
    prompts->Verify();
  }
}

TEST_F(FTPPageTest, AReloadOfTheUnchangedFileShowsWhatThePageLastWrote) {
  WriteConfig(false, "ftpserver.dat", FTPFixture());
  Load(false);
  page->SyncList->SetItemIndex(1);
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
  page->SyncList->DeleteItem();
  app->ProcessMessages();
  // The second load shows the file as the page last wrote it: one task left and the site
  // unchanged.
  Load(false);
  EXPECT_EQ(page->SyncList->Count(), 1);
  EXPECT_EQ(page->FTPItems->Count(), 1);
}

TEST_F(FTPPageTest, ARefusedWriteIsShownAndTheNextApplyTriesAgain) {
  WriteConfig(false, "ftpserver.dat", FTPFixture());
  Load(false);
  // A folder in the file's place refuses the replace, whoever runs the test.
  const fs::path file = Config(false, "ftpserver.dat");
  fs::remove(file);
  fs::create_directories(file / "inside");
  prompts->ExpectModal("TFTPServiceItemForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TFTPServiceItemForm&>(form);
    d.HostEdit->SetText("refused");
    d.OKButton->Click();
  });
  // The error is queued before the add because the failed write shows it during the apply.
  prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  page->FTPItems->AddItem();
  app->ProcessMessages();
  // The change stays pending after a failed write and no write is counted.
  EXPECT_TRUE(page->Changed);
  EXPECT_EQ(page->WritesDone(), 0);
  // With the folder gone, the next apply writes the kept change, so the file has both sites.
  fs::remove_all(file);
  page->SaveChanges(false);
  EXPECT_FALSE(page->Changed);
  EXPECT_EQ(ReadFTPFile(file.string()).Sites.size(), 2u);
  prompts->Verify();
}

TEST_F(FTPPageTest, ARefusedPutIsShownAndKeepsTheChange) {
  WriteConfig(true, "ftpserver.dat", FTPFixture());
  Load(true);
  // Every put is answered with a failure status.
  server.On(kCmdPutFile, [](const std::string&) { return pagestest::StatusReply(5); });
  page->Changed = true;
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  page->SaveChanges(false);
  // The refused put keeps the change pending and still removes the temporary copy.
  EXPECT_TRUE(page->Changed);
  EXPECT_TRUE(TemporaryCopies().empty());
  prompts->Verify();
}

TEST_F(FTPPageTest, AFailedFetchShowsNothingAndNeverWrites) {
  WriteConfig(true, "ftpserver.dat", FTPFixture());
  // The fetch fails, so the page has nothing to show and disables both lists.
  server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(5); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  Load(true);
  EXPECT_EQ(page->FTPItems->Count(), 0);
  EXPECT_FALSE(page->FTPItems->Enabled());
  EXPECT_FALSE(page->SyncList->Enabled());
  page->Changed = true;
  page->SaveChanges(false);
  // Even with Changed forced on, no put is sent and the remote file keeps the fixture's bytes.
  EXPECT_TRUE(server.RequestsOf(kCmdPutFile).empty());
  EXPECT_EQ(testsupport::TempDir::read(Config(true, "ftpserver.dat")), FTPFixture());
  EXPECT_TRUE(TemporaryCopies().empty());
}

// The page in the main window: on its tab of the FTP service panel, loaded
// when the panel is entered; "Sync Now" asks the control service to run the
// selected task.
class FTPMainWindowTest : public PagesFixture {
 protected:
  // Builds every program form around an in-memory preference store and fresh shell services, then
  // finds the FTP page among them.
  FTPMainWindowTest() {
    ClearFTPServices();
    FTPFileStamp().reset();
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    main = pagestest::MakeProgramForms(*app);
    page = app->Find<TFTPServicesForm>("FTPServicesForm");
  }
  ~FTPMainWindowTest() override {
    // The forms go first, while the preference store and shell services they were built with are
    // still set.
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
    ClearFTPServices();
    FTPFileStamp().reset();
  }
  MemoryPreferenceStore preferences;
  ui::TForm* main = nullptr;
  TFTPServicesForm* page = nullptr;
};

TEST_F(FTPMainWindowTest, ThePageSitsOnItsTabAndSyncNowRunsTheSelectedTask) {
  ASSERT_NE(main, nullptr);
  ASSERT_NE(page, nullptr);
  // The page host's FTP services slot points at this very page.
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::FTPServices), page);
  auto* pages = main->Find<ui::TPageControl>("FTPServicePanelPages");
  ASSERT_NE(pages, nullptr);
  ASSERT_EQ(pages->PageCount(), 2);
  EXPECT_EQ(pages->Pages(0)->Caption(), "General");
  EXPECT_NE(main->Find<ui::TCheckBox>("FTPActive"), nullptr);
  EXPECT_EQ(pages->Pages(1)->Caption(), "FTP Services");
  // The FTP Services tab, not General, is the one that shows.
  EXPECT_EQ(pages->ActivePage(), pages->Pages(1));
  EXPECT_EQ(page->ContentPanel->Parent(), pages->Pages(1));
  EXPECT_EQ(page->PageControl->Pages(0)->Caption(), "FTP Service");
  EXPECT_EQ(page->PageControl->Pages(1)->Caption(), "Synchronization");

  UseRemote(true);
  WriteConfig(true, "ftpserver.dat", FTPFixture());
  std::vector<std::string> messages;
  RecordServiceMessages(messages);
  // Entering the panel loads the page, which fetches the file remotely.
  PageHost().ShowPanel("FTPServicePanel", nullptr, false);
  ASSERT_EQ(page->SyncList->Count(), 2);
  // Sync Now stays disabled until a task is selected.
  EXPECT_FALSE(page->SyncNowButton->Enabled());
  page->SyncList->SetItemIndex(1);
  ASSERT_TRUE(page->SyncNowButton->Enabled());
  page->SyncNowButton->Click();
  // Clicking sends exactly one service message for the selected task.
  EXPECT_EQ(messages, std::vector<std::string>{"2 1280 7 1"});
}

}  // namespace
