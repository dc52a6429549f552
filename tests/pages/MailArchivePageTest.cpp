// The mail archive page: the archive fields of the settings record to the
// controls and back, "archivedomains.dat" read and written locally and over
// the remote session, Add and Delete writing the list at once without Apply,
// the enabling rules, a failed fetch, and the page in the main window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "console/PageHost.h"
#include "console/forms/AccountSelectForm.h"
#include "platform/PreferenceStore.h"
#include "pages/tools/MailArchiveForm.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// As an administrator may leave the file: LF ends, padded names, blank
// lines, a domain twice.
constexpr char kArchiveDomainsFixture[] = "  example.com \nb.org\r\n\r\n \r\nexample.com";

// Answers the domain picker with the next of its choices; Cancel when none is left.
class MailArchivePicker : public IAccountPicker {
 public:
  bool SelectItem(const std::string& domain, std::string& value, bool multiSelect, int kinds) override {
    asked.push_back({domain, value, multiSelect, kinds});
    if (answers.empty()) return false;
    value = answers.front();
    answers.erase(answers.begin());
    return true;
  }
  struct Ask {
    std::string domain, value;
    bool multi;
    int kinds;
  };
  std::vector<std::string> answers;
  std::vector<Ask> asked;
};

class MailArchivePageTest : public PagesFixture {
 protected:
  MailArchivePageTest() {
    ServerSettings() = TServerSettings::BuiltIn();
    ShellServices().SetPicker(&picker);
    page = app->Make<TMailArchiveForm>("");
  }
  ~MailArchivePageTest() override { ShellServices().SetPicker(nullptr); }
  void Load(bool remote) {
    UseRemote(remote);
    page->ResetLoaded();
    page->FormShow();
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < page->List->Objects().Count(); ++i) rows.push_back(page->List->Objects()[i]->Domain);
    return rows;
  }
  void Settle() { app->ProcessMessages(); }

  MailArchivePicker picker;
  TMailArchiveForm* page = nullptr;
};

TEST_F(MailArchivePageTest, AddAndDeleteWriteTheListAtOnceLocallyAndRemotely) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    ServerSettings().SetArchiveActive(true);
    ServerSettings().SetArchiveDomains(true);
    WriteConfig(remote, "archivedomains.dat", kArchiveDomainsFixture);
    Load(remote);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"example.com", "b.org", "example.com"}));
    EXPECT_EQ(page->List->Item(0)->ImageIndex(), 0);
    EXPECT_FALSE(page->Changed);

    // The picker's brackets go; a domain listed already is added again.
    picker.asked.clear();
    picker.answers = {"[new.net]", "[b.org]"};
    page->List->AddItem();
    page->List->AddItem();
    Settle();
    ASSERT_EQ(picker.asked.size(), 2u);
    EXPECT_EQ(picker.asked[0].value, "");  // nothing preselected
    EXPECT_FALSE(picker.asked[0].multi);
    EXPECT_EQ(picker.asked[0].kinds, TAccountSelectForm::kPickDomain);
    picker.asked.clear();
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "archivedomains.dat")),
              "example.com\r\nb.org\r\nexample.com\r\nnew.net\r\nb.org\r\n");

    // Cancel adds nothing and writes nothing.
    const int saves = page->SavesDone();
    page->List->AddItem();
    Settle();
    EXPECT_EQ(page->SavesDone(), saves);

    // One row a click, however many are selected.
    page->List->SetItemIndex(1);
    page->List->Item(2)->SetSelected(true);
    ASSERT_EQ(page->List->SelCount(), 2);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->List->DeleteItem();
    Settle();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"example.com", "example.com", "new.net", "b.org"}));
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "archivedomains.dat")),
              "example.com\r\nexample.com\r\nnew.net\r\nb.org\r\n");
    // No answer, no change.
    page->List->SetItemIndex(0);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrNo, "Question");
    page->List->DeleteItem();
    Settle();
    EXPECT_EQ(Rows().size(), 4u);

    // The file as written loads and writes back byte for byte.
    Load(remote);
    page->SaveChanges(true);
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "archivedomains.dat")),
              "example.com\r\nexample.com\r\nnew.net\r\nb.org\r\n");

    // Deleting every row deletes the file.
    while (page->List->Count() > 0) {
      page->List->SetItemIndex(0);
      prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
      page->List->DeleteItem();
      Settle();
    }
    EXPECT_FALSE(fs::exists(Config(remote, "archivedomains.dat")));
  }
}

TEST_F(MailArchivePageTest, FieldsGoFromTheRecordToTheControlsAndBackOnApply) {
  TServerSettings& s = ServerSettings();
  s.SetArchiveActive(true);
  s.SetArchivePath("d:\\archive\\");
  s.SetArchiveMode(1);
  s.SetArchiveDeleteDays(30);
  s.SetArchiveDomains(false);
  s.SetArchiveBackupActive(true);
  s.SetArchiveBackupFile("d:\\backup\\archive.zip");
  s.SetArchiveBackupDeleteDays(9);
  WriteConfig(false, "archivedomains.dat", "kept.org\r\n");
  Load(false);
  EXPECT_TRUE(page->ActiveBox->Checked());
  EXPECT_EQ(page->ArchivePath->Text(), "d:\\archive\\");
  EXPECT_EQ(page->ArchiveKindBox->ItemIndex(), 1);
  EXPECT_EQ(page->DeleteDaysEdit->Text(), "30");
  EXPECT_TRUE(page->AllDomainsRadio->Checked());
  EXPECT_FALSE(page->SpecifiedDomainsRadio->Checked());
  EXPECT_TRUE(page->BackupBox->Checked());
  EXPECT_EQ(page->BackupFileEdit->Text(), "d:\\backup\\archive.zip");
  EXPECT_EQ(page->BackupDaysEdit->Text(), "9");
  EXPECT_FALSE(page->Changed);

  // Apply without a change stores nothing.
  s.SetArchiveDeleteDays(31);
  page->SaveChanges(false);
  EXPECT_EQ(s.ArchiveDeleteDays(), 31);

  const std::string longFolder = "e:\\" + std::string(300, 'f');
  struct Case {
    const char* what;
    std::string folder, days, backupDays;
    std::string storedFolder;
    int storedDays, storedBackupDays;
  } cases[] = {
      {"as typed", "e:\\mail\\", "7", "14", "e:\\mail\\", 7, 14},
      {"folder cut to 240", longFolder, "365", "365", longFolder.substr(0, 240), 365, 365},
      {"no number stores 0", "e:\\", "", "", "e:\\", 0, 0},
      {"days beyond the field hold its largest", "e:\\", "70000", "99999999999", "e:\\", 65535, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page->ArchivePath->SetText(c.folder);
    page->DeleteDaysEdit->SetText(c.days);
    page->BackupDaysEdit->SetText(c.backupDays);
    page->ArchiveKindBox->SetItemIndex(0);
    page->SpecifiedDomainsRadio->SetChecked(true);
    EXPECT_TRUE(page->Changed);
    page->SaveChanges(false);
    EXPECT_FALSE(page->Changed);
    EXPECT_EQ(s.ArchivePath(), c.storedFolder);
    EXPECT_EQ(s.ArchiveDeleteDays(), c.storedDays);
    EXPECT_EQ(s.ArchiveBackupDeleteDays(), c.storedBackupDays);
    EXPECT_EQ(s.ArchiveMode(), 0);
    EXPECT_TRUE(s.ArchiveDomains());
    page->AllDomainsRadio->SetChecked(true);
  }
  // Apply also writes the list, rows kept while all domains are archived.
  page->SaveChanges(false);
  EXPECT_FALSE(s.ArchiveDomains());
  EXPECT_EQ(testsupport::TempDir::read(Config(false, "archivedomains.dat")), "kept.org\r\n");
}

TEST_F(MailArchivePageTest, EnablingFollowsActiveBackupAndSpecifiedDomains) {
  WriteConfig(false, "archivedomains.dat", "a.org\r\n");
  Load(false);
  struct Case {
    bool active, backup, specified;
  } cases[] = {{false, true, true}, {true, false, false}, {true, true, false}, {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.active << c.backup << c.specified);
    page->ActiveBox->SetChecked(c.active);
    page->BackupBox->SetChecked(c.backup);
    (c.specified ? page->SpecifiedDomainsRadio : page->AllDomainsRadio)->SetChecked(true);
    for (ui::TControl* control : std::initializer_list<ui::TControl*>{
             page->ArchivePath, page->ArchivePathButton, page->ArchiveKindBox, page->DeleteDaysEdit, page->BackupBox,
             page->AllDomainsRadio, page->SpecifiedDomainsRadio})
      EXPECT_EQ(control->Enabled(), c.active) << control->Name();
    for (ui::TControl* control : std::initializer_list<ui::TControl*>{page->BackupFileEdit, page->BackupFileButton,
                                                                      page->BackupDaysEdit, page->ScheduleButton})
      EXPECT_EQ(control->Enabled(), c.active && c.backup) << control->Name();
    EXPECT_EQ(page->List->Enabled(), c.active && c.specified);
    EXPECT_EQ(page->AddButton->Enabled(), c.active && c.specified);
    // Disabled or not, the rows stay.
    EXPECT_EQ(page->List->Count(), 1);
  }
}

TEST_F(MailArchivePageTest, AFailedFetchKeepsTheServersListAndStillStoresTheFields) {
  WriteConfig(true, "archivedomains.dat", "server.org\r\n");
  server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(1); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  ServerSettings().SetArchiveActive(true);
  ServerSettings().SetArchiveDomains(true);
  Load(true);
  EXPECT_TRUE(page->ReadOnly());
  EXPECT_EQ(page->List->Count(), 0);
  EXPECT_FALSE(page->AddButton->Enabled());
  page->DeleteDaysEdit->SetText("12");
  page->SaveChanges(false);
  EXPECT_EQ(ServerSettings().ArchiveDeleteDays(), 12);
  EXPECT_TRUE(server.RequestsOf(kCmdPutFile).empty());
  EXPECT_EQ(testsupport::TempDir::read(Config(true, "archivedomains.dat")), "server.org\r\n");
}

// The page in the main window: its panel, its load on entering it, the list
// written at once without Apply, and the fields stored by Apply.
class MailArchiveMainWindowTest : public PagesFixture {
 protected:
  MailArchiveMainWindowTest() {
    console.Write("config/settings.cfg", "");
    ServerSettings() = TServerSettings::BuiltIn();
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    ShellServices().SetPicker(&picker);
    app->SetInstanceGuard(nullptr);
    main = pagestest::MakeProgramForms(*app);
    page = MailArchiveForm();
  }
  ~MailArchiveMainWindowTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  MemoryPreferenceStore preferences;
  MailArchivePicker picker;
  ui::TForm* main = nullptr;
  TMailArchiveForm* page = nullptr;
};

TEST_F(MailArchiveMainWindowTest, AddWritesAtOnceAndApplyStoresTheFields) {
  ASSERT_NE(main, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::MailArchive), page);
  EXPECT_EQ(page->ContentPanel->Parent(), PageHost().ContentPanelNamed("AutoArchivePanel"));
  main->Show();
  ServerSettings().SetArchiveActive(true);
  ServerSettings().SetArchiveDomains(true);
  ServerSettings().SetArchiveDeleteDays(44);
  PageHost().ShowPanel("AutoArchivePanel", nullptr, false);
  EXPECT_TRUE(page->Loaded);
  EXPECT_EQ(page->DeleteDaysEdit->Text(), "44");
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());

  // A domain added with nothing else changed: the file now, Apply untouched.
  picker.answers = {"[added.org]"};
  page->List->AddItem();
  app->ProcessMessages();
  EXPECT_EQ(console.Read("config/archivedomains.dat"), "added.org\r\n");
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());

  // A field typed before an Add reaches the in-memory record with it, the
  // settings file only with Apply.
  page->DeleteDaysEdit->SetText("45");
  EXPECT_TRUE(main->Find<ui::TButton>("ApplyButton")->Enabled());
  picker.answers = {"[second.org]"};
  page->List->AddItem();
  app->ProcessMessages();
  EXPECT_EQ(ServerSettings().ArchiveDeleteDays(), 45);
  EXPECT_EQ(console.Read("config/archivedomains.dat"), "added.org\r\nsecond.org\r\n");
  PageHost().ApplySettings(false, false);
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());
  ServerSettings().SetArchiveDeleteDays(0);
  ASSERT_TRUE(LoadServerSettings(false, true));
  EXPECT_EQ(ServerSettings().ArchiveDeleteDays(), 45);

  // The folder button is the main window's, with the archive's tag.
  EXPECT_EQ(page->ArchivePathButton->Tag, 3);
  prompts->ExpectFolder("/srv/archive");
  page->ArchivePathButton->Click();
  EXPECT_EQ(page->ArchivePath->Text(), "/srv/archive\\");
}

}  // namespace
