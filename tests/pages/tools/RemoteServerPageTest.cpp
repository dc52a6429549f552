// The remote server watchdog: the "remoteservers.dat" line read and made,
// the item dialog, and the page on a fixture locally and through the control
// service, with its settings stored on Apply and "Check Now" at the service.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../PagesFixture.h"
#include "support/MainWindow.h"
#include "foundation/mime/Base64.h"
#include "pages/tools/RemoteServerFile.h"
#include "pages/tools/RemoteServerForm.h"
#include "pages/tools/RemoteServerWatchdogItemForm.h"
#include "platform/PreferenceStore.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/ServerSettingsStore.h"
#include "pages/common/DataFileText.h"
#include "ui/components/AdvancedEdit.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// A schedule of one item, every day once at 06:00.
TScheduleRecord WatchdogOneItemSchedule() {
  // The item comes from NewScheduleItem with only its kind changed.
  TScheduleRecord schedule;
  schedule.SetItemCount(1);
  TScheduleItem item = NewScheduleItem();
  item.kind = kScheduleOnce;
  schedule.SetItem(0, item);
  return schedule;
}

std::string WatchdogBase64(const TScheduleRecord& schedule) {
  // Field 7 of a line stores the schedule record's raw bytes in Base64.
  return Base64Encode({reinterpret_cast<const char*>(schedule.data()), schedule.size()});
}

TEST(WatchdogLines, ReadEveryFieldAndWriteTheLineAgain) {
  const std::string schedule = WatchdogBase64(WatchdogOneItemSchedule());
  // An empty written value means the line must be written back exactly as it was read.
  struct Case {
    const char* what;
    std::string line;
    TWatchdogColumns columns;
    std::string host, port, send, description, url;
    int scheduleItems;
    std::string written;  // the line made again from what was read
  } cases[] = {
      {"a TCP server with its own schedule",
       "mail.example.com:25,10,admin@example.com,HELO%20x%0d%0a,%5e220,," + schedule + ",Main%20mail,",
       {"Main mail", "mail.example.com", "25", "admin@example.com"},
       "mail.example.com", "25", "HELO x\r\n", "Main mail", "", 1,
       ""},
      {"\",\" and \":\" in host and description are escaped",
       "a%2cb%3ac:8080,0,,,,,,x%2cy%3az,",
       {"x,y:z", "a,b:c", "8080", ""}, "a,b:c", "8080", "", "x,y:z", "", 0, ""},
      {"no host: the URL shows; no schedule: field 7 empty",
       ":,0,,,,,,Site,http%3a//example.com/",
       {"Site", "http://example.com/", "", ""}, "", "", "", "Site", "http://example.com/", 0, ""},
      {"fields padded and missing, \"+\" a blank, upper-case escapes",
       "  host  :  110  ,  5  ,  ops@example.com  ,a+b,%41",
       {"", "host", "110", "ops@example.com"}, "host", "110", "a b", "", "", 0,
       "host:110,5,ops@example.com,a%20b,A,,,,"},
      {"a host without a port", "host", {"", "host", "", ""}, "host", "", "", "", "", 0, "host:,,,,,,,,"},
      {"a schedule that is no Base64 gives what the decoder makes of it", "h:1,,,,,,!!!!,,",
       {"", "h", "1", ""}, "h", "1", "", "", "", 0, "h:1,,,,,,,,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // WatchdogColumns gives the four list columns. ParseWatchdogLine gives the whole item, and
    // WatchdogLine writes it back. Every case must also survive a second parse of what was
    // written, including the cases whose written line differs from the input.
    const TWatchdogColumns columns = WatchdogColumns(c.line);
    EXPECT_EQ(columns.Description, c.columns.Description);
    EXPECT_EQ(columns.ServerOrUrl, c.columns.ServerOrUrl);
    EXPECT_EQ(columns.Port, c.columns.Port);
    EXPECT_EQ(columns.Email, c.columns.Email);
    const TWatchdogItem item = ParseWatchdogLine(c.line);
    EXPECT_EQ(item.Host, c.host);
    EXPECT_EQ(item.Port, c.port);
    EXPECT_EQ(item.SendString, c.send);
    EXPECT_EQ(item.Description, c.description);
    EXPECT_EQ(item.Url, c.url);
    EXPECT_EQ(item.Schedule.ItemCount(), c.scheduleItems);
    EXPECT_EQ(WatchdogLine(item), c.written.empty() ? c.line : c.written);
    EXPECT_EQ(ParseWatchdogLine(WatchdogLine(item)), item);
  }

  // A schedule whose items were all deleted is no schedule: field 7 stays
  // empty, whatever the old slots still hold.
  TWatchdogItem emptied = ParseWatchdogLine("h:1,,,,,," + schedule + ",,");
  emptied.Schedule.SetItemCount(0);
  EXPECT_EQ(WatchdogLine(emptied), "h:1,,,,,,,,");
  EXPECT_EQ(ParseWatchdogLine(WatchdogLine(emptied)).Schedule.ItemCount(), 0);
  // Addresses separated by semicolons fit; a comma is refused.
  EXPECT_TRUE(ReportAddressFits("a@example.com; b@example.com"));
  EXPECT_FALSE(ReportAddressFits("a@example.com,b@example.com"));
}

// As an administrator may leave the file: LF ends, blank lines, padding, an
// escape in upper case that the page keeps as it is.
constexpr char kWatchdogFixture[] =
    "mail.example.com:25,10,admin@example.com,,%5E220,,,Main%20mail,\n"
    "\n"
    "  :,0,,,,,,Site,http%3a//example.com/  \r\n"
    "backup.example.com:110,,,,,,,Backup,\n";

class RemoteServerPageTest : public PagesFixture {
 protected:
  // The menu file offers the watchdog panel under Tools, so the page host can show
  // "RemoteServerWatchdogPanel" by its ID.
  RemoteServerPageTest() {
    fs::create_directories(console.Native("xml/interface"));
    std::ofstream(console.Native("xml/menu.xml"))
        << "<?xml version=\"1.0\"?>\n<MENU>\n<NODE ID=\"Tools\" TITLE=\"Tools\">\n"
           "<ITEM ID=\"RemoteServerWatchdogPanel\" TITLE=\"Remote Server Watchdog\" TYPE=\"PANEL\"/>\n"
           "</NODE>\n</MENU>\n";
    // Preferences, shell services and the service-message recorder are global. The destructor puts
    // the first two back, and resets the prompts before the application.
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    main = pagestest::MakeProgramForms(*app);
    page = app->Find<TRemoteServerForm>("RemoteServerForm");
    // The watchdog is made active so that the page's controls start enabled.
    ServerSettings().SetWatchdogActive(true);
    RecordServiceMessages(messages);
  }
  ~RemoteServerPageTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  // ResetLoaded makes FormShow read the file again for the chosen side.
  void Show(bool remote) {
    UseRemote(remote);
    page->ResetLoaded();
    page->FormShow();
  }
  // Matches on the start of the row's stored file line, not on its captions. FAIL marks the test
  // failed and returns from this helper when no row matches.
  void SelectLine(const std::string& start) {
    for (int i = 0; i < page->List->Count(); ++i) {
      auto* row = static_cast<TServerObject*>(page->List->Item(i)->Data);
      if (row->Line.rfind(start, 0) == 0) {
        page->List->SetItemIndex(i);
        return;
      }
    }
    FAIL() << "no row starts with " << start;
  }
  // The caption followed by the subitems makes the four shown columns.
  std::vector<std::string> Shown(int index) const {
    std::vector<std::string> row{page->List->Item(index)->Caption()};
    for (const std::string& sub : page->List->Item(index)->SubItems()) row.push_back(sub);
    return row;
  }
  std::string File(bool remote) const { return testsupport::TempDir::read(Config(remote, "remoteservers.dat")); }

  MemoryPreferenceStore preferences;
  ui::TForm* main = nullptr;
  TRemoteServerForm* page = nullptr;
  std::vector<std::string> messages;
};

TEST_F(RemoteServerPageTest, ListChangesWriteTheFileAtOnceLocallyAndRemotely) {
  ASSERT_NE(page, nullptr);
  ASSERT_NE(RemoteServerWatchdogItemForm(), nullptr);
  const std::string schedule = WatchdogBase64(WatchdogOneItemSchedule());
  // The rewritten file ends each line with CRLF and drops the blank line. It trims the padded line
  // and keeps untouched lines as they were, upper-case escape included.
  const std::string expected =
      "mail.example.com:25,10,admin@example.com,,%5E220,,,Main%20mail,\r\n"
      ":,0,,,,,,Web%20site,http%3a//example.com/\r\n"
      "x%2cy%3az:8080,3,ops@example.com,PING,,," + schedule + ",Odd%2c%20host,\r\n";
  std::string results[2];
  // The same steps run on the local and the remote config, and the two results are compared at the
  // end.
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "remoteservers.dat", kWatchdogFixture);
    Show(remote);
    ASSERT_EQ(page->List->Count(), 3);
    EXPECT_EQ(Shown(0), (std::vector<std::string>{"Main mail", "mail.example.com", "25", "admin@example.com"}));
    EXPECT_EQ(Shown(1), (std::vector<std::string>{"Site", "http://example.com/", "", ""}));
    EXPECT_EQ(Shown(2), (std::vector<std::string>{"Backup", "backup.example.com", "110", ""}));
    EXPECT_EQ(page->List->Item(0)->ImageIndex(), 41);

    // Cancel keeps the row, although the dialog made a line on closing.
    SelectLine("backup");
    prompts->ExpectModal("TRemoteServerWatchdogItemForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TRemoteServerWatchdogItemForm&>(form);
      d.DescEdit->SetText("typed");
      d.CancelButton->Click();
    });
    page->List->EditItem();
    app->ProcessMessages();
    // Cancel leaves the file byte for byte as written, LF ends included.
    EXPECT_EQ(File(remote), kWatchdogFixture);

    // The edited row is made anew; the others keep their lines.
    SelectLine(":");
    prompts->ExpectModal("TRemoteServerWatchdogItemForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TRemoteServerWatchdogItemForm&>(form);
      EXPECT_EQ(d.Caption(), "Remote Server Item");
      EXPECT_EQ(d.URLEdit->Text(), "http://example.com/");
      EXPECT_EQ(d.HostEdit->Text(), "");
      EXPECT_EQ(d.DownItem->Text(), "0");
      d.DescEdit->SetText("Web site");
      d.OKButton->Click();
    });
    page->List->EditItem();
    // A new item starts empty; its own schedule goes into field 7.
    prompts->ExpectModal("TRemoteServerWatchdogItemForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TRemoteServerWatchdogItemForm&>(form);
      for (ui::TEdit* e : {d.DescEdit, d.ReportItem, d.HostEdit, d.SendEdit, d.RegExEdit, d.URLEdit, d.DownloadFile})
        EXPECT_EQ(e->Text(), "") << e->Name();
      EXPECT_EQ(d.PortEdit->Text(), "");
      EXPECT_EQ(d.DownItem->Text(), "");
      EXPECT_EQ(d.Schedule.ItemCount(), 0);
      d.HostEdit->SetText("x,y:z");
      d.PortEdit->SetText("8080");
      d.DownItem->SetText("3");
      d.ReportItem->SetText("ops@example.com");
      d.SendEdit->SetText("PING");
      d.DescEdit->SetText("Odd, host");
      d.Schedule = WatchdogOneItemSchedule();
      d.OKButton->Click();
    });
    // Adding opens the same dialog empty, and OK appends the new line to the file.
    page->List->AddItem();
    SelectLine("backup");
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->List->DeleteItem();
    app->ProcessMessages();
    // The results are indexed by the bool: 0 is local, 1 is remote.
    results[remote] = File(remote);
    EXPECT_EQ(results[remote], expected);

    // The next show reads what was written.
    page->FormShow();
    ASSERT_EQ(page->List->Count(), 3);
    // The stored line keeps the host's escapes, so the prefix is written escaped.
    SelectLine("x%2c");
    prompts->ExpectModal("TRemoteServerWatchdogItemForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TRemoteServerWatchdogItemForm&>(form);
      EXPECT_EQ(d.HostEdit->Text(), "x,y:z");
      EXPECT_EQ(d.DescEdit->Text(), "Odd, host");
      EXPECT_EQ(d.Schedule.Bytes(), WatchdogOneItemSchedule().Bytes());
      d.CancelButton->Click();
    });
    page->List->EditItem();

    // The last delete removes the file.
    for (int i = page->List->Count(); i > 0; --i) {
      page->List->SetItemIndex(0);
      prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
      page->List->DeleteItem();
      app->ProcessMessages();
    }
    EXPECT_FALSE(fs::exists(Config(remote, "remoteservers.dat")));
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(RemoteServerPageTest, AReportAddressWithACommaIsRefusedOnOK) {
  WriteConfig(false, "remoteservers.dat", "");
  Show(false);
  prompts->ExpectModal("TRemoteServerWatchdogItemForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TRemoteServerWatchdogItemForm&>(form);
    d.HostEdit->SetText("h");
    d.ReportItem->SetText("a@example.com,b@example.com");
    d.OKButton->Click();
  });
  // The warning comes up after OK while the dialog stays open with what was typed. The next
  // expectation handles that same dialog again.
  prompts->ExpectMessage("The report address cannot contain a comma.", ui::mrOk, "Warning");
  // The dialog stays open with what was typed.
  prompts->ExpectModal("TRemoteServerWatchdogItemForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TRemoteServerWatchdogItemForm&>(form);
    EXPECT_EQ(d.HostEdit->Text(), "h");
    d.ReportItem->SetText("a@example.com");
    d.OKButton->Click();
  });
  page->List->AddItem();
  app->ProcessMessages();
  // Only the host and the report address were filled, so the line is empty in every other field.
  EXPECT_EQ(File(false), "h:,,a@example.com,,,,,,\r\n");
}

TEST_F(RemoteServerPageTest, SettingsWaitForApplyAndListChangesLeaveApplyAlone) {
  TServerSettings& s = ServerSettings();
  s.SetWatchdogActive(true);
  s.SetWatchdogReportEmail("old@example.com");
  s.SetWatchdogDownMinutes(15);
  s.SetWatchdogNotifyBack(false);
  WriteConfig(false, "remoteservers.dat", kWatchdogFixture);
  main->Show();
  // The panel is reached through the page host by the menu ID written in the constructor.
  PageHost().ShowPanel("RemoteServerWatchdogPanel", nullptr, false);
  ASSERT_TRUE(page->Loaded);
  EXPECT_EQ(page->ReportEmailEdit->Text(), "old@example.com");
  EXPECT_EQ(page->DownMinutesEdit->Text(), "15");
  EXPECT_FALSE(page->Changed);
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());

  // A list change writes the file and leaves Apply as it was.
  prompts->ExpectModal("TRemoteServerWatchdogItemForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TRemoteServerWatchdogItemForm&>(form);
    d.HostEdit->SetText("new.example.com");
    d.OKButton->Click();
  });
  page->List->AddItem();
  app->ProcessMessages();
  // Appending rewrites the whole file with CRLF ends and trimmed lines, without the blank line.
  EXPECT_EQ(console.Read("config/remoteservers.dat"),
            "mail.example.com:25,10,admin@example.com,,%5E220,,,Main%20mail,\r\n"
            ":,0,,,,,,Site,http%3a//example.com/\r\n"
            "backup.example.com:110,,,,,,,Backup,\r\n"
            "new.example.com:,,,,,,,,\r\n");
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());

  // A setting enables Apply; a list change meanwhile copies it into the
  // record, and a second change on the same visit is written too.
  page->ReportEmailEdit->SetText("new@example.com");
  page->NotifyBackBox->SetChecked(true);
  EXPECT_TRUE(page->Changed);
  EXPECT_TRUE(main->Find<ui::TButton>("ApplyButton")->Enabled());
  page->List->SetItemIndex(0);
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
  page->List->DeleteItem();
  app->ProcessMessages();
  // The delete copied the pending settings into the record without an Apply.
  EXPECT_EQ(s.WatchdogReportEmail(), "new@example.com");
  EXPECT_TRUE(s.WatchdogNotifyBack());
  page->List->SetItemIndex(0);
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
  page->List->DeleteItem();
  app->ProcessMessages();
  // Two of the four lines remain after the two deletes.
  EXPECT_EQ(DataFileLines(console.Read("config/remoteservers.dat")).size(), 2u);

  // Apply stores the settings; unticking "Active" turns the rest off.
  page->DownMinutesEdit->SetText("30");
  // With Active unticked, every watchdog control listed below is disabled.
  page->ActiveBox->SetChecked(false);
  for (ui::TControl* c : std::initializer_list<ui::TControl*>{page->ReportEmailEdit, page->DownMinutesEdit,
                                                              page->NotifyBackBox, page->ScheduleButton,
                                                              page->CheckNowButton, page->List, page->AddButton})
    EXPECT_FALSE(c->Enabled()) << c->Name();
  PageHost().ApplySettings(false, false);
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());
  EXPECT_FALSE(s.WatchdogActive());
  EXPECT_EQ(s.WatchdogDownMinutes(), 30);
  // Reloading from storage shows the values were stored and not only held in memory.
  ASSERT_TRUE(LoadServerSettings(false, true));
  EXPECT_FALSE(ServerSettings().WatchdogActive());
  EXPECT_EQ(ServerSettings().WatchdogReportEmail(), "new@example.com");
  EXPECT_EQ(ServerSettings().WatchdogDownMinutes(), 30);
}

TEST_F(RemoteServerPageTest, CheckNowAsksTheControlServiceForTheServerOrAll) {
  WriteConfig(true, "remoteservers.dat", kWatchdogFixture);
  ServerSettings().SetWatchdogActive(true);
  Show(true);
  ASSERT_TRUE(page->CheckNowButton->Enabled());
  // With no row chosen, the request covers all servers; its message ends in -1.
  page->List->SetItemIndex(-1);
  page->CheckNowButton->Click();
  // A column click reorders the view; the service still gets the file's place.
  page->List->ColumnClickFromUser(0);
  SelectLine(":");
  page->CheckNowButton->Click();
  EXPECT_EQ(messages, (std::vector<std::string>{"2 1280 4 -1", "2 1280 4 1"}));
}

}  // namespace
