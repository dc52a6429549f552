// The time servers, tunnel and ETRN/ATRN pages: their line formats, the two
// list files written at once locally and through the file transfer, each
// page under its panel's "Active" box, and the ETRN entries of the settings
// record with their dialog, limits, schedule and "Download Now".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "console/forms/InputFieldsForm.h"
#include "console/forms/ScheduleForm.h"
#include "pages/services/ETRNForm.h"
#include "pages/tools/DayTimeServersForm.h"
#include "pages/tools/TimeTunnelFiles.h"
#include "platform/FakeServiceManager.h"
#include "platform/PreferenceStore.h"
#include "store/services/ServiceControl.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/MainWindow.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// Each case is parsed, written back and parsed again. A tunnel line splits only at its first
// comma, so later commas stay in the destination ("relay.example.com:25,backup:25"). Blanks around
// each field are dropped. The written form always joins source and destination with a comma, even
// when the destination is empty ("onlysource,").
TEST(TimeTunnelLines, TunnelsSplitAtTheFirstCommaAndServersAreTrimmed) {
  struct Case {
    const char* line;
    const char* source;
    const char* destination;
    const char* written;
  };
  const Case cases[] = {
      {"127.0.0.1:110,mail.example.com:995", "127.0.0.1:110", "mail.example.com:995",
       "127.0.0.1:110,mail.example.com:995"},
      {" 0.0.0.0:25 ,  relay.example.com:25,backup:25 ", "0.0.0.0:25", "relay.example.com:25,backup:25",
       "0.0.0.0:25,relay.example.com:25,backup:25"},
      {"onlysource", "onlysource", "", "onlysource,"},
      {",onlydestination", "", "onlydestination", ",onlydestination"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const TSSLObject tunnel = ParseTunnelLine(c.line);
    EXPECT_EQ(tunnel.Source, c.source);
    EXPECT_EQ(tunnel.Destination, c.destination);
    EXPECT_EQ(TunnelLine(tunnel), c.written);
    // Parsing the written line must give the same tunnel, so saving an unchanged list writes back
    // the same fields.
    EXPECT_EQ(ParseTunnelLine(TunnelLine(tunnel)), tunnel);
  }
  // A 300-byte field is cut to 255 bytes; the day-time host at the next lines keeps the same
  // limit.
  EXPECT_EQ(ParseTunnelLine(std::string(300, 's') + "," + std::string(300, 'd')).Destination.size(), 255u);
  // Blanks and tabs on both sides of a server name are trimmed.
  EXPECT_EQ(ParseDayTimeLine("  time.example.org \t").Host, "time.example.org");
  EXPECT_EQ(ParseDayTimeLine(std::string(300, 't')).Host.size(), 255u);
  // A field whose cut ends on a blank keeps no blank, so every save writes
  // back what the reading gave.
  const std::string cutOnBlank[] = {"s," + std::string(254, 'd') + " tail", std::string(254, 's') + " x,d"};
  for (const std::string& line : cutOnBlank) {
    const TSSLObject tunnel = ParseTunnelLine(line);
    EXPECT_EQ(ParseTunnelLine(TunnelLine(tunnel)), tunnel);
    // A second save of what the first save wrote must still give the same tunnel, so repeated
    // saves never drift.
    EXPECT_EQ(ParseTunnelLine(TunnelLine(ParseTunnelLine(TunnelLine(tunnel)))), tunnel);
  }
  // Here "s,", 254 'd' and a blank fill the first 255 bytes of the destination, so the cut field
  // ends in that blank; dropping it leaves 254 bytes, and " tail" is lost.
  EXPECT_EQ(ParseTunnelLine(cutOnBlank[0]).Destination, std::string(254, 'd'));
  // The same limit applies to servers: 254 't' plus a blank are the first 255 bytes, the blank
  // goes, and "u" lies beyond the cut.
  EXPECT_EQ(ParseDayTimeLine(std::string(254, 't') + " u").Host, std::string(254, 't'));
}

// MakeETRNEntry stores host and description in one field joined by a comma. Comma, blank and
// semicolon in the description are percent-encoded ("a, b;c" becomes "a%2c%20b%3bc"), and ETRNHost
// and ETRNDescription split and decode them again. In the last case the joined field is 40 + 1 + 7
// × 3 + 1 = 63 bytes, while the 63-byte parameter is kept as 62.
TEST(ETRNEntries, DescriptionsAreStoredEscapedAndFieldsAreCut) {
  struct Case {
    const char* name;
    std::string host, description, parameter;
    std::string stored, storedParameter, shownHost, shownDescription;
  };
  const Case cases[] = {
      {"plain", "mx.example.com", "Main", "example.org", "mx.example.com,Main", "example.org", "mx.example.com",
       "Main"},
      {"comma and semicolon", "mx", "a, b;c", "", "mx,a%2c%20b%3bc", "", "mx", "a, b;c"},
      // 40 + 1 + twenty encoded blanks of three bytes: cut after the eighth "%".
      {"cut at 63", std::string(40, 'h'), std::string(20, ' '), std::string(63, 'p'),
       std::string(40, 'h') + ",%20%20%20%20%20%20%20%", std::string(62, 'p'), std::string(40, 'h'),
       std::string(7, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TETRNEntry entry = MakeETRNEntry(c.host, c.description, c.parameter, true);
    EXPECT_EQ(entry.hostAndDescription, c.stored);
    EXPECT_EQ(entry.parameter, c.storedParameter);
    EXPECT_EQ(ETRNHost(entry), c.shownHost);
    // Only the first shownDescription.size() bytes are compared, so whatever the dangling "%"
    // after the seven blanks turns into is left unchecked.
    EXPECT_EQ(ETRNDescription(entry).substr(0, c.shownDescription.size()), c.shownDescription);
    EXPECT_TRUE(entry.atrn);
  }
  // A "+" typed into a hand-made entry reads as a blank.
  EXPECT_EQ(ETRNDescription(TETRNEntry{"mx,a+b", "", false}), "a b");
  // An entry without a comma has no description part.
  EXPECT_EQ(ETRNDescription(TETRNEntry{"mx", "", false}), "");
}

// The three pages in the main window.
class NetworkListPagesTest : public PagesFixture {
 protected:
  // The settings record, service managers, preference store and shell editor are set before the
  // forms are made. The three pages are then found by their form names, and the main window is
  // shown so the page panels can be displayed.
  NetworkListPagesTest() {
    console.Write("config/settings.cfg", "");
    ServerSettings() = TServerSettings::BuiltIn();
    SetServiceManagers(units, nullptr);
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    ShellServices().SetEditor(&editor);
    main = pagestest::MakeProgramForms(*app);
    clock = app->Find<TDayTimeServersForm>("DayTimeServersForm");
    tunnel = app->Find<TSSLTunnelForm>("SSLTunnelForm");
    etrn = app->Find<TETRNForm>("ETRNForm");
    main->Show();
  }
  // The prompts and forms are destroyed before the globals set in the constructor are cleared. The
  // settings record goes back to its built-in values so the next test starts from them.
  ~NetworkListPagesTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
    SetServiceManagers(nullptr, nullptr);
    ServerSettings() = TServerSettings::BuiltIn();
  }
  // Clearing the loaded flag makes the page read its data again when the panel is shown.
  // Processing messages lets that showing finish before the test looks at the page.
  void Enter(ISettingsPage* page, const char* panel) {
    page->ResetLoaded();
    PageHost().ShowPanel(panel, nullptr, false);
    app->ProcessMessages();
  }
  // Lets pending window messages run, so the work started by a dialog's OK or a delete has
  // finished before files are read.
  void Settle() { app->ProcessMessages(); }
  // The user fills the item dialog and presses OK (or Cancel).
  void ExpectItem(const std::string& caption, const std::string& item, const std::string& value, bool ok = true) {
    // Queues a handler for the next TInputFieldsForm shown modally. It checks the caption, types
    // both fields and closes with OK or Cancel.
    prompts->ExpectModal("TInputFieldsForm", [=](ui::TForm& form) {
      auto& d = dynamic_cast<TInputFieldsForm&>(form);
      EXPECT_EQ(d.Caption(), caption);
      d.ItemEdit->SetText(item);
      d.ValueEdit->SetText(value);
      (ok ? d.OKButton : d.CancelButton)->Click();
    });
  }
  void ExpectEntry(const std::string& description, const std::string& host, const std::string& parameters,
                   bool atrn, bool ok = true) {
    // The same for the ETRN entry dialog, which has four inputs and no caption check.
    prompts->ExpectModal("TETRNClientForm", [=](ui::TForm& form) {
      auto& d = dynamic_cast<TETRNClientForm&>(form);
      d.DescriptionEdit->SetText(description);
      d.HostEdit->SetText(host);
      d.ParametersEdit->SetText(parameters);
      d.ATRNBox->SetChecked(atrn);
      (ok ? d.OKButton : d.CancelButton)->Click();
    });
  }
  // The settings record as the settings file holds it now.
  TServerSettings Stored() {
    // Loads the file into the global record on a built-in base, copies the result, then puts the
    // live record back. This lets a test compare file and memory without losing the unsaved state.
    const TServerSettings kept = ServerSettings();
    ServerSettings() = TServerSettings::BuiltIn();
    EXPECT_TRUE(LoadServerSettings(false, true));
    const TServerSettings stored = ServerSettings();
    ServerSettings() = kept;
    return stored;
  }
  // One row per stored entry, up to the file's ETRN count: "hostAndDescription|parameter|1" or
  // "...|0" for the ATRN flag.
  std::vector<std::string> StoredEntries() {
    const TServerSettings stored = Stored();
    std::vector<std::string> entries;
    for (int i = 0; i < stored.ETRNCount(); ++i) {
      const TETRNEntry e = stored.ETRNEntries(i);
      entries.push_back(e.hostAndDescription + "|" + e.parameter + "|" + (e.atrn ? "1" : "0"));
    }
    return entries;
  }
  // Each list row is its caption followed by each sub-item after a "|", e.g.
  // "Second|mx2.example.com||Yes": description, host, parameters, ATRN.
  std::vector<std::string> Shown() const {
    std::vector<std::string> rows;
    for (int i = 0; i < etrn->ETRNList->Count(); ++i) {
      const ui::TListItem* item = etrn->ETRNList->Item(i);
      std::string row = item->Caption();
      for (const std::string& sub : item->SubItems()) row += "|" + sub;
      rows.push_back(row);
    }
    return rows;
  }

  // The list pages offer "Edit File..." only with an editor.
  struct NoEditor : IServerFileEditor {
    bool OpenFileInEditor(const std::string&, const std::string&) override { return false; }
  } editor;
  // Handed to SetServiceManagers in the constructor and kept alive for the test's length.
  std::shared_ptr<FakeServiceManager> units = std::make_shared<FakeServiceManager>();
  MemoryPreferenceStore preferences;
  ui::TForm* main = nullptr;
  TDayTimeServersForm* clock = nullptr;
  TSSLTunnelForm* tunnel = nullptr;
  TETRNForm* etrn = nullptr;
};

// Each page's content panel must sit in its own area of the main window, and the page host must
// hand out this ETRN page for the ETRN kind. For the two file pages, the "Active" box enables and
// disables the File and Add buttons; Edit stays disabled because nothing is selected.
TEST_F(NetworkListPagesTest, EachPageSitsUnderItsActiveBoxWhichSwitchesItsList) {
  ASSERT_NE(main, nullptr);
  ASSERT_NE(clock, nullptr);
  ASSERT_NE(tunnel, nullptr);
  ASSERT_NE(etrn, nullptr);
  EXPECT_EQ(clock->ContentPanel->Parent(), main->Find<ui::TWinControl>(kAtomicClockAreaName));
  EXPECT_EQ(tunnel->ContentPanel->Parent(), main->Find<ui::TWinControl>(kTunnelAreaName));
  EXPECT_EQ(etrn->ContentPanel->Parent(), main->Find<ui::TWinControl>(kETRNAreaName));
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::ETRN), etrn);

  struct Case {
    TCustomDataFilePage* page;
    const char* panel;
    const char* box;
    const char* file;
  };
  for (const Case& c : {Case{clock, "AtomicClockPanel", "ClockSync", "daytimeservers.dat"},
                        Case{tunnel, "TCPIPSSLPanel", "TunnelBox", "tunnel.dat"}}) {
    SCOPED_TRACE(c.panel);
    // A two-line file gives the page something to load; the box is checked before entering the
    // panel.
    WriteConfig(false, c.file, "one,two\r\nthree\r\n");
    auto* box = main->Find<ui::TCheckBox>(c.box);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Caption(), "Active");
    box->SetChecked(true);
    Enter(c.page, c.panel);
    ASSERT_TRUE(c.page->Loaded);
    EXPECT_EQ(c.page->FileButton->Enabled(), true);
    // Unchecking turns off both buttons, and checking turns them on again without reloading the
    // page.
    box->SetChecked(false);
    EXPECT_FALSE(c.page->FileButton->Enabled());
    EXPECT_FALSE(c.page->AddButton->Enabled());
    box->SetChecked(true);
    EXPECT_TRUE(c.page->FileButton->Enabled());
    EXPECT_TRUE(c.page->AddButton->Enabled());
    EXPECT_FALSE(c.page->EditButton->Enabled()) << "nothing selected";
  }
}

// Each add, edit and delete rewrites the whole file at once, both in the console's own config
// folder and through the remote file transfer. Servers are written trimmed, without blank lines
// and with CR LF ends.
TEST_F(NetworkListPagesTest, TimeServersAndTunnelsAreWrittenAtOnceLocallyAndRemotely) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    // A padded line, a blank line and an LF-ended line read as just two servers.
    WriteConfig(remote, "daytimeservers.dat", "  time.example.org \r\n\r\nntp.example.net\n");
    // The first tunnel has two commas, so its destination keeps ",x"; "lonely" has no destination.
    WriteConfig(remote, "tunnel.dat", "0.0.0.0:110,pop.example.com:110,x\r\nlonely\r\n");
    Enter(clock, "AtomicClockPanel");
    Enter(tunnel, "TCPIPSSLPanel");
    ASSERT_EQ(clock->List->Count(), 2);
    ASSERT_EQ(tunnel->List->Count(), 2);
    EXPECT_EQ(tunnel->List->Objects()[0]->Destination, "pop.example.com:110,x");

    // For a time server the dialog hides the value field and opens with an empty item.
    prompts->ExpectModal("TInputFieldsForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TInputFieldsForm&>(form);
      EXPECT_EQ(d.Caption(), "Time Server");
      EXPECT_EQ(d.InputGroup->Caption(), "Time Server");
      EXPECT_EQ(d.ItemLabel->Caption(), "Time Server:");
      EXPECT_FALSE(d.ValueEdit->Visible());
      EXPECT_EQ(d.ItemEdit->Text(), "");
      d.ItemEdit->SetText("clock.example.com");
      d.OKButton->Click();
    });
    clock->List->AddItem();
    Settle();
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "daytimeservers.dat")),
              "time.example.org\r\nntp.example.net\r\nclock.example.com\r\n");

    // An unrelated edit writes the other tunnel back as it was.
    prompts->ExpectModal("TInputFieldsForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TInputFieldsForm&>(form);
      EXPECT_EQ(d.Caption(), "TCP/IP Tunnel");
      EXPECT_EQ(d.ItemLabel->Caption(), "Source:");
      EXPECT_EQ(d.ValueLabel->Caption(), "Destination:");
      EXPECT_EQ(d.ItemEdit->Text(), "lonely");
      d.ValueEdit->SetText("far.example.com:25");
      d.OKButton->Click();
    });
    // Index 1 is "lonely", so its empty destination gets filled in.
    tunnel->List->SetItemIndex(1);
    tunnel->List->EditItem();
    Settle();
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "tunnel.dat")),
              "0.0.0.0:110,pop.example.com:110,x\r\nlonely,far.example.com:25\r\n");

    // Cancel changes nothing; deleting every server deletes the file.
    ExpectItem("Time Server", "typed", "", false);
    clock->List->SetItemIndex(0);
    clock->List->EditItem();
    Settle();
    EXPECT_EQ(clock->List->Objects()[0]->Host, "time.example.org");
    // Two servers read plus one added make three, and each delete is confirmed with Yes. After the
    // third the list is empty and the file is removed, not written empty.
    for (int i = 0; i < 3; ++i) {
      prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes);
      clock->List->SetItemIndex(0);
      clock->List->DeleteItem();
      Settle();
    }
    EXPECT_FALSE(fs::exists(Config(remote, "daytimeservers.dat")));
    // Fails if any queued dialog or message was never shown.
    prompts->Verify();
  }
}

// ETRN entries live in the settings record, not in a list file. Each add fills the slot at the
// current count and raises it, and the settings file gets the stored form. On an empty list only
// Add is enabled.
TEST_F(NetworkListPagesTest, EntriesAreAddedEditedAndDeletedInTheSettingsRecord) {
  Enter(etrn, "ETRNATRNPanel");
  ASSERT_TRUE(etrn->Loaded);
  EXPECT_TRUE(Shown().empty());
  EXPECT_TRUE(etrn->AddButton->Enabled());
  EXPECT_FALSE(etrn->ChangeButton->Enabled());
  EXPECT_FALSE(etrn->DeleteButton->Enabled());
  EXPECT_FALSE(etrn->DownloadButton->Enabled());

  // A slot left dirty from before is cleared by the first add.
  ServerSettings().SetETRNEntries(5, TETRNEntry{"old,left", "over", true});
  ExpectEntry("First, main", "mx1.example.com", "example.org", false);
  etrn->AddButton->Click();
  EXPECT_EQ(ServerSettings().ETRNEntries(5), TETRNEntry{});
  ExpectEntry("Second", "mx2.example.com", "", true);
  etrn->AddButton->Click();
  ExpectEntry("Third", "mx3.example.com", "p3", false);
  etrn->AddButton->Click();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"First, main|mx1.example.com|example.org|No",
                                               "Second|mx2.example.com||Yes", "Third|mx3.example.com|p3|No"}));
  EXPECT_EQ(etrn->ETRNList->ItemIndex(), 2) << "the new entry is selected";
  // In the file the description is encoded, so "First, main" is stored as "First%2c%20main"; the
  // ATRN flag is 1 or 0.
  EXPECT_EQ(StoredEntries(), (std::vector<std::string>{"mx1.example.com,First%2c%20main|example.org|0",
                                                       "mx2.example.com,Second||1", "mx3.example.com,Third|p3|0"}));

  // Cancel after typing leaves the entry and the list.
  ExpectEntry("Typed", "typed", "typed", true, false);
  // Cancel is pressed after typing into all four fields; the entry and its row stay as they were.
  etrn->ETRNList->SetItemIndex(1);
  etrn->ChangeButton->Click();
  EXPECT_EQ(Shown()[1], "Second|mx2.example.com||Yes");
  EXPECT_EQ(ServerSettings().ETRNEntries(1).hostAndDescription, "mx2.example.com,Second");

  // Deleting the first moves the others down and leaves the last slot.
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrNo);
  etrn->ETRNList->SetItemIndex(0);
  etrn->DeleteButton->Click();
  EXPECT_EQ(ServerSettings().ETRNCount(), 3);
  // Selection is still on index 0, so Yes deletes the first entry and the count drops to 2.
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes);
  etrn->DeleteButton->Click();
  EXPECT_EQ(ServerSettings().ETRNCount(), 2);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Second|mx2.example.com||Yes", "Third|mx3.example.com|p3|No"}));
  EXPECT_EQ(ServerSettings().ETRNEntries(2).hostAndDescription, "mx3.example.com,Third");
  EXPECT_EQ(StoredEntries(), (std::vector<std::string>{"mx2.example.com,Second||1", "mx3.example.com,Third|p3|0"}));
  prompts->Verify();
}

// The table holds kMaxETRNEntries entries.
TEST_F(NetworkListPagesTest, TheLimitsOfTheEntryTable) {
  // A count above 16 shows nothing; the next add stores the count 1.
  ServerSettings().SetETRNCount(17);
  // The stale entry sits in slot 0, but entering the page with the count at 17 resets the count to
  // 0. The next add then overwrites slot 0 and sets the count to 1.
  ServerSettings().SetETRNEntries(0, TETRNEntry{"stale,entry", "", false});
  Enter(etrn, "ETRNATRNPanel");
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(ServerSettings().ETRNCount(), 0);
  ExpectEntry("New", "mx.example.com", "", false);
  etrn->AddButton->Click();
  EXPECT_EQ(ServerSettings().ETRNCount(), 1);
  EXPECT_EQ(Shown(), std::vector<std::string>{"New|mx.example.com||No"});

  // Sixteen in use: the seventeenth add is refused and changes nothing.
  for (int i = 1; i < kMaxETRNEntries; ++i)
    ServerSettings().SetETRNEntries(i, TETRNEntry{"mx" + std::to_string(i) + ",d", "", false});
  // Slot 0 holds "New" from above and slots 1 to 15 are filled, so the table is full.
  ServerSettings().SetETRNCount(kMaxETRNEntries);
  Enter(etrn, "ETRNATRNPanel");
  ASSERT_EQ(etrn->ETRNList->Count(), kMaxETRNEntries);
  // The refused add shows the error message instead of the entry dialog.
  prompts->ExpectMessage(MessageTexts::cMaxExceeded, ui::mrOk, "Error");
  etrn->AddButton->Click();
  EXPECT_EQ(ServerSettings().ETRNCount(), kMaxETRNEntries);
  EXPECT_EQ(etrn->ETRNList->Count(), kMaxETRNEntries);
  prompts->Verify();
}

// With a remote connection, Download Now sends exactly one service message. The fixture records
// its service, message and two arguments as four numbers.
TEST_F(NetworkListPagesTest, ScheduleIsAppliedAndDownloadNowAsksTheSMTPService) {
  UseRemote(true);
  std::vector<std::string> messages;
  RecordServiceMessages(messages);
  ServerSettings().SetETRNEntries(0, TETRNEntry{"mx,d", "", false});
  ServerSettings().SetETRNCount(1);
  Enter(etrn, "ETRNATRNPanel");
  ASSERT_TRUE(etrn->DownloadButton->Enabled());
  etrn->DownloadButton->Click();
  EXPECT_EQ(messages, std::vector<std::string>{"0 1280 1 0"});

  // Back to local mode, so the schedule is written to the console's own settings file.
  UseRemote(false);
  TScheduleItem every;
  every.days.fill(true);
  every.interval = 600;
  every.allDay = true;
  // The dialog's working copy is replaced with one item covering every day, all day, with an
  // interval of 600. OK stores it both in the record and in the settings file.
  prompts->ExpectModal("TScheduleForm", [&](ui::TForm& form) {
    auto& d = dynamic_cast<TScheduleForm&>(form);
    d.Working.SetItemCount(1);
    d.Working.SetItem(0, every);
    d.OKButton->Click();
  });
  etrn->ScheduleButton->Click();
  EXPECT_EQ(ServerSettings().ETRNSchedule().ItemCount(), 1);
  EXPECT_EQ(Stored().ETRNSchedule().Item(0), every);
  // Cancel keeps it.
  prompts->ExpectModal("TScheduleForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TScheduleForm&>(form);
    d.Working.SetItemCount(0);
    d.CancelButton->Click();
  });
  etrn->ScheduleButton->Click();
  EXPECT_EQ(ServerSettings().ETRNSchedule().ItemCount(), 1);
  prompts->Verify();
}

}  // namespace
