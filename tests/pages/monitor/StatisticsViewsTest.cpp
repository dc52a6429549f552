// The monitor's volume and user statistics views in a main window on the
// form model: where they sit, what a fetch and a report fill in, the main
// window's menu items that open them, their remembered settings, and the
// same through the fake control program (commands 4138 and 4121).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "MonitorWindow.h"
#include "QueueInstallation.h"
#include "console/ConsoleStartup.h"
#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/mime/MailHelpers.h"
#include "pages/monitor/MessageQueue.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "platform/PreferenceStore.h"
#include "store/remote/CommandClient.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/data/StorageStatistics.h"
#include "store/accounts/UserStatistics.h"
#include "support/FakeControlProcess.h"
#include "support/FakeControlSession.h"
#include "support/MainWindow.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"
#include "support/FrameFields.h"

namespace {

using monitortest::QueueInstallation;
using namespace ui;

// Channel key handed to the fake control program by RemoteStatisticsViews::Connect, so its session
// runs under a key of its own.
constexpr char kStatisticsViewsKey[] = "the key of the statistics views tests";

// The accounts frame as far as the menu items read it: the open account's
// aliases, the domain page's name and the domain shown.
class OpenAccount : public testsupport::TEditFieldsFrame {
 public:
  // Builds a form named "FrameAccounts" with the two edits the menu items read, each filed under
  // its TFrameField slot in the inherited fields map.
  explicit OpenAccount(TApplication& app) : form(app.Make<TForm>("FrameAccounts")) {
    fields[TFrameField::UserAlias] = form->Make<TEdit>("UserAliasEdit");
    fields[TFrameField::UserAlias]->SetText("john;johnny");
    fields[TFrameField::DomainName] = form->Make<TEdit>("DomainNameEdit");
    fields[TFrameField::DomainName]->SetText("example.com");
  }
  // Form and DomainIndex are the overrides the menu items read; domainIndex starts at 0, and a
  // test may set another index for a domain it adds.
  TComponent* Form() const override { return form; }
  int DomainIndex() const override { return domainIndex; }
  TForm* form;
  int domainIndex = 0;
};

// Notes what the views hand to the text editor.
class NotingEditor : public IServerFileEditor {
 public:
  // Records each path and the options, and reads the file while it still exists, because a caller
  // may remove the file once the call returns; always reports success.
  bool OpenFile(const std::string& path, const std::string&, const TEditorOptions& options) override {
    opened.push_back(path);
    text = LoadFileToString(path);
    last = options;
    return true;
  }
  std::vector<std::string> opened;
  std::string text;
  TEditorOptions last;
};

// Fixture on a main window whose clock is fixed, so the default month of the date edits and
// "today" are the same on every run.
class StatisticsViews : public monitortest::MonitorWindow {
 protected:
  // Noon of 1 October 2025 in UTC: the same day in the zones tests run in.
  StatisticsViews()
      : MonitorWindow(std::chrono::sys_days(std::chrono::year{2025} / 10 / 1) + std::chrono::hours(12)) {
    // The domain is added before its users are written, so the statistics walk finds both users
    // under example.com.
    install.WithDomain("example.com");
    // The two users with their mailbox folders, where the statistics look.
    install.WriteUsers("example.com",
                       {accounttest::TRecordBytes().Byte(0, 0).Str(260, 255, "john").Str(1028, 127, "example.com\\john\\"),
                        accounttest::TRecordBytes().Byte(0, 0).Str(260, 255, "imap").Str(1028, 127, "example.com\\imap\\")});
    // Day number of the fixed clock's local date: the floor drops the time of day, so
    // AddTraffic(today, …) lands on the day the chart ends on.
    today = std::floor(LocalDateTimeOf(std::chrono::system_clock::to_time_t(app->Clock().Now())));
  }
  // The tests hand the page host frames and editors that live on their own stack; both pointers
  // are cleared here so the host keeps nothing that has already died.
  ~StatisticsViews() override {
    PageHost().HostServices().SetAccounts(nullptr);
    PageHost().HostServices().SetEditor(nullptr);
  }
  // Waits until neither the volume fetch nor the user statistics job is busy; both run behind the
  // window, so every check on their figures comes after Settle.
  void Settle() { SettleWhile([this] { return monitor->VolumeBusy() || monitor->UserStatBusy(); }); }
  std::string Label(const std::string& name) { return monitor->Find<TLabel>(name)->Caption(); }
  static std::vector<std::string> SliceLabels(const TChart& chart) {
    std::vector<std::string> labels;
    for (const TChartPoint& p : chart.Points()) labels.push_back(p.Label);
    return labels;
  }
  // Stores a received count for john on the given day, in the mailbox folder written by the
  // constructor; day is a day number like today, e.g. today - 2.
  void AddTraffic(double day, std::uint32_t received) {
    TUserStatRecord counters;
    counters.SetReceived(received);
    UpdateUserStatisticsIn(install.Mail() + "example.com/john/", counters, day);
  }
  // Counts the .log files in the console's temp folder, so a test can check that a report made for
  // the chart is removed afterwards.
  std::size_t ReportFilesLeft() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(NativePath(GetConsoleTempDir())))
      if (entry.path().extension() == ".log") ++count;
    return count;
  }

  // A second domain with three more users and a group: two domains and
  // five users in all.
  void AddUsersElsewhere() {
    // Guarded so that a second call does not add other.org twice; the settings are saved before
    // its users are written.
    if (!IsLocalDomain("other.org")) install.WithDomain("other.org");
    ASSERT_TRUE(SaveServerSettings());
    install.WriteUsers("other.org", {accounttest::TRecordBytes().Byte(0, 0).Str(260, 255, "ann"),
                                     accounttest::TRecordBytes().Byte(0, 0).Str(260, 255, "ben"),
                                     accounttest::TRecordBytes().Byte(0, 0).Str(260, 255, "cid"),
                                     accounttest::TRecordBytes().Byte(0, 7).Str(260, 255, "staff")});
  }

  // Set in the constructor, before any test body runs.
  double today = 0;
};

// Before any fetch, the figures are empty strings rather than zeros, the pies have no slices, and
// the date edits span the whole month of the fixed clock: its first day to its last.
TEST_F(StatisticsViews, TheViewsSitInTheirPanelsAndStartBlank) {
  EXPECT_EQ(monitor->VolumeStatisticsPanel->Parent(), PageHost().ContentPanelNamed("VolumePanel"));
  EXPECT_EQ(monitor->UserStatPanel->Parent(), PageHost().ContentPanelNamed("UserStatisticsPanel"));
  // Nothing counted yet: no figure claims a server without domains or mail.
  for (const char* name : {"GlobalDomains", "GlobalUsers", "DomainUsers", "UserMessages", "GlobalUsed", "GlobalFree",
                           "QueueSize", "DomainUsed", "UserUsed"})
    EXPECT_EQ(Label(name), "") << name;
  for (TChart* pie : {monitor->GlobalChart, monitor->DomainChart, monitor->UserChart}) EXPECT_TRUE(pie->Points().empty());
  EXPECT_EQ(monitor->GlobalChart->Caption(), "Used space / Free space");
  // The user chart's caption begins with a line break, unlike the global one; it is compared as it
  // stands.
  EXPECT_EQ(monitor->UserChart->Caption(), "\nUses space / Domain used space");
  EXPECT_EQ(monitor->FromEdit->Text(), "2025/10/01");
  EXPECT_EQ(monitor->ToEdit->Text(), "2025/10/31");
  EXPECT_EQ(Label("ReceivedMV"), "");
  // The received amount shows "0.00kB" while its count stays blank, so a blank count and a zero
  // size can be told apart.
  EXPECT_EQ(Label("ReceivedAV"), "0.00kB");
  EXPECT_EQ(Label("ReceivedAVCaption"), "Received Amount:");
}

// Refresh moves the chosen domain to the head of the history, so {"other.test", "example.com"}
// becomes {"example.com", "other.test"}; a later choice from the list fetches without moving
// anything.
TEST_F(StatisticsViews, RefreshFetchesBehindTheWindowAndAListChoiceKeepsTheHistory) {
  monitor->DomainEdit->SetItems({"other.test", "example.com"});
  monitor->DomainEdit->SetText("example.com");
  monitor->GlobalUpdateClick(monitor->DomainUpdate);
  // Checked right after the click, before Settle: the fetch has only started.
  EXPECT_TRUE(monitor->VolumeBusy()) << "the walk goes on behind the window";
  EXPECT_EQ(monitor->DomainEdit->Items(), (std::vector<std::string>{"example.com", "other.test"}));
  Settle();
  TStorageStatistics expected;
  GetStorageStatistics(expected, "example.com", "");
  EXPECT_EQ(Label("DomainDomain"), "example.com");
  EXPECT_EQ(Label("DomainUsers"), "2");
  EXPECT_EQ(Label("DomainMessages"), std::to_string(expected.DomainFiles()));
  // The expected figures come from GetStorageStatistics on the same installation, so sizes are
  // compared as text in the form SizeToTextAuto gives.
  EXPECT_EQ(Label("DomainUsed"), SizeToTextAuto(static_cast<std::int64_t>(expected.DomainSize())));
  EXPECT_EQ(Label("GlobalDomains"), std::to_string(expected.DomainCount())) << "the global part comes along";
  EXPECT_NE(Label("GlobalUsed"), "0.00kB");
  const TPieShares shares = PieShares(expected.DomainSize(), expected.DomainMailSize());
  // Two slices, used and rest, whose labels come from the same PieShares split the view uses.
  EXPECT_EQ(SliceLabels(*monitor->DomainChart), (std::vector<std::string>{PieSliceLabel(shares.Used), PieSliceLabel(shares.Rest)}));

  // A choice from the list fetches where the item stands.
  monitor->DomainEdit->ItemIndexFromUser(1);
  // Item 1 is "other.test", which has no users, so its count shows "0", not blank.
  Settle();
  EXPECT_EQ(Label("DomainDomain"), "other.test");
  EXPECT_EQ(Label("DomainUsers"), "0");
  EXPECT_EQ(monitor->DomainEdit->Items(), (std::vector<std::string>{"example.com", "other.test"}));

  // Enter in the account combo: the account with its own domain's folder.
  monitor->UserEdit->SetText("john@example.com");
  char32_t enter = '\r';
  monitor->UserEdit->OnKeyPress(monitor->UserEdit, enter);
  // The handler sets the key to 0, so Enter is consumed and goes no further than the combo.
  EXPECT_EQ(enter, 0u);
  Settle();
  GetStorageStatistics(expected, "", "john@example.com");
  EXPECT_GT(expected.AccountFiles(), 0);
  TStorageStatistics domainOnly;
  GetStorageStatistics(domainOnly, "example.com", "");
  // For an account, the whole of the pie is the size of its domain's folder, so john's share is
  // measured against all of example.com.
  EXPECT_EQ(expected.AccountDomainSize(), domainOnly.DomainSize()) << "the pie's whole is the domain's folder";
  EXPECT_GT(expected.AccountDomainSize(), expected.AccountSize());
  EXPECT_EQ(Label("UserEmail"), "john@example.com");
  EXPECT_EQ(Label("UserMessages"), std::to_string(expected.AccountFiles()));
  const TPieShares user = PieShares(expected.AccountSize(), expected.AccountDomainSize());
  // Below 100 because the domain's folder also holds the imap user's folder.
  EXPECT_LT(user.Used, 100);
  EXPECT_EQ(monitor->UserChart->Points()[0].Value, user.Used);
  EXPECT_EQ(monitor->UserEdit->Items().front(), "john@example.com");
}

// ResetLoaded comes while a second refresh is still under way; after Settle the late result must
// not show, and the earlier figures are blanked as well.
TEST_F(StatisticsViews, ResetLoadedBlanksTheFiguresAndDropsAFetchUnderWay) {
  monitor->DomainEdit->SetText("example.com");
  monitor->GlobalUpdateClick(monitor->DomainUpdate);
  Settle();
  ASSERT_EQ(Label("DomainUsers"), "2");
  monitor->GlobalUpdateClick(monitor->DomainUpdate);
  monitor->ResetLoaded();  // another server: what was asked of this one must not show
  Settle();
  EXPECT_EQ(Label("DomainUsers"), "");
  EXPECT_EQ(Label("GlobalDomains"), "");
  EXPECT_TRUE(monitor->GlobalChart->Points().empty());
}

// Locally the global counts cover both domains: 2 users in example.com plus ann, ben and cid make
// 5, while the group "staff" is not counted as a user.
TEST_F(StatisticsViews, TheGlobalFiguresCountEveryDomainAndEveryUser) {
  AddUsersElsewhere();
  monitor->GlobalUpdateClick(monitor->GlobalUpdate);
  Settle();
  EXPECT_EQ(Label("GlobalDomains"), "2");
  EXPECT_EQ(Label("GlobalUsers"), "5");
  EXPECT_EQ(SliceLabels(*monitor->GlobalChart).size(), 2u);
}

// The statistics menu item picks its panel by Tag: 2 presets the account combo from the open
// account's first alias and domain, 1 presets the domain combo; UsersStatisticsItem presets the
// filter.
TEST_F(StatisticsViews, TheMenuItemsShowThePanelsPresetFromTheOpenAccount) {
  OpenAccount accounts(*app);
  PageHost().HostServices().SetAccounts(&accounts);
  main->Find<ui::TMenuItem>("StatisticsItem")->SetEnabled(true);
  // Tag is set before each Click, since the same item serves both presets.
  main->Find<ui::TMenuItem>("StatisticsItem")->Tag = 2;
  main->Find<ui::TMenuItem>("StatisticsItem")->Click();
  EXPECT_EQ(PageHost().CurrentContentControl(), PageHost().ContentPanelNamed("VolumePanel"));
  EXPECT_EQ(monitor->UserEdit->Text(), "john@example.com");
  EXPECT_EQ(monitor->UserEdit->Items().front(), "john@example.com");
  Settle();
  EXPECT_EQ(Label("UserEmail"), "john@example.com");
  EXPECT_NE(Label("UserMessages"), "0");

  main->Find<ui::TMenuItem>("StatisticsItem")->Tag = 1;
  main->Find<ui::TMenuItem>("StatisticsItem")->Click();
  EXPECT_EQ(monitor->DomainEdit->Text(), "example.com");
  Settle();
  EXPECT_EQ(Label("DomainUsers"), "2");

  AddTraffic(today, 3);
  main->Find<ui::TMenuItem>("UsersStatisticsItem")->SetEnabled(true);
  main->Find<ui::TMenuItem>("UsersStatisticsItem")->Click();
  EXPECT_EQ(PageHost().CurrentContentControl(), PageHost().ContentPanelNamed("UserStatisticsPanel"));
  // Clicking UsersStatisticsItem loads the user statistics panel, which DisplayUserStatClick
  // otherwise leaves empty.
  EXPECT_TRUE(monitor->UserStatisticsLoaded);
  EXPECT_EQ(monitor->FilterEdit->Text(), "john@example.com");
  Settle();
  // The first 30 characters of the caption: nine spaces of padding, then the filter, then the
  // category's name.
  EXPECT_EQ(monitor->UserStatChart->Caption().substr(0, 30), "         john@example.com / Re");
  // The 3 received messages added just above, for john on today's date.
  EXPECT_EQ(Label("ReceivedMV"), "3");
}

// An international domain shows its display form in the domain page's name;
// the figures are those of its stored ("xn--") name, from the menu item and
// typed alike.
TEST_F(StatisticsViews, AnInternationalDomainIsCountedByItsStoredName) {
  // The domain is stored under its "xn--" name, and ida's one message is written into its mail
  // folder.
  install.WithDomain("xn--bcher-kva.example");
  ASSERT_TRUE(SaveServerSettings());
  install.WriteUsers("xn--bcher-kva.example",
                     {accounttest::TRecordBytes().Byte(0, 0).Str(260, 255, "ida").Str(1028, 127, "xn--bcher-kva.example\\ida\\")});
  install.Write("mail/xn--bcher-kva.example/ida/1.imap", "message");
  OpenAccount accounts(*app);
  // The accounts frame shows the display form, while domainIndex points at the stored domain; the
  // figures must come from the stored name.
  accounts.fields[TFrameField::DomainName]->SetText("b\u00fccher.example");
  accounts.fields[TFrameField::UserAlias]->SetText("ida");
  accounts.domainIndex = GetDomainIndex("xn--bcher-kva.example", true);
  ASSERT_GE(accounts.domainIndex, 0);
  PageHost().HostServices().SetAccounts(&accounts);
  auto* item = main->Find<ui::TMenuItem>("StatisticsItem");
  item->SetEnabled(true);
  item->Tag = 1;
  item->Click();
  Settle();
  // The domain's label keeps the display form as the frame gave it, while the account's e-mail
  // label shows the stored form.
  EXPECT_EQ(Label("DomainDomain"), "b\u00fccher.example");
  EXPECT_EQ(Label("DomainUsers"), "1");
  EXPECT_EQ(Label("DomainMessages"), "1");
  item->Tag = 2;
  item->Click();
  Settle();
  EXPECT_EQ(Label("UserEmail"), "ida@xn--bcher-kva.example");
  EXPECT_EQ(Label("UserMessages"), "1");

  // Typed in the display form, the address still finds ida's one message.
  monitor->UserEdit->SetText("ida@b\u00fccher.example");
  monitor->GlobalUpdateClick(monitor->UserUpdate);
  Settle();
  EXPECT_EQ(Label("UserMessages"), "1");
}

// One bar per day from the period's first day through today; the traffic added 40 days back lies
// outside "1 Month" but inside "3 Quarters".
TEST_F(StatisticsViews, TheChartDrawsOneBarADayOfTheChosenCategory) {
  AddTraffic(today, 3);
  AddTraffic(today - 2, 5);
  AddTraffic(today - 40, 7);  // before the month
  const std::size_t reportsBefore = ReportFilesLeft();
  monitor->DisplayUserStatClick();
  Settle();
  // DisplayUserStatClick draws nothing until ActivateUserStatistics has been called.
  EXPECT_TRUE(monitor->UserStatChart->Points().empty()) << "nothing before the panel was shown";

  monitor->ActivateUserStatistics();
  monitor->UserStatCategory->SetItemIndex(0);  // "Received Messages"
  monitor->UserChartView->SetItemIndex(1);     // "1 Month": a change draws
  Settle();
  const auto& bars = monitor->UserStatChart->Points();
  // 31 bars: today - 30 through today, both ends included.
  ASSERT_EQ(bars.size(), 31u);
  EXPECT_EQ(bars.front().X, today - 30);
  EXPECT_EQ(bars.back().Value, 3);
  // Index 28 is today - 2 because index 0 is today - 30, so today itself is index 30, the last
  // bar.
  EXPECT_EQ(bars[28].Value, 5);
  EXPECT_EQ(monitor->UserStatChart->XMinimum(), today - 30);
  EXPECT_EQ(monitor->UserStatChart->DateFormat(), "d.mm.yyyy");
  // With a peak of 5 the axis reaches 6, one step of headroom above the highest bar.
  EXPECT_EQ(monitor->UserStatChart->YMaximum(), 6);
  EXPECT_EQ(monitor->UserStatChart->Caption(), "         * / Received Messages - 1 Month");
  // 3 + 5 = 8; the 7 from 40 days back is outside the month.
  EXPECT_EQ(Label("ReceivedMV"), "8");
  // The report behind the chart is a .log file in the temp folder; the count is back to what it
  // was before the draw.
  EXPECT_EQ(ReportFilesLeft(), reportsBefore) << "the report file is gone";

  monitor->UserChartView->SetItemIndex(5);  // "3 Quarters" on 1 October
  Settle();
  // 271 bars: today and the 270 days before it, a span wide enough to take in the count from 40
  // days back.
  EXPECT_EQ(monitor->UserStatChart->Points().size(), 271u);
  // 3 + 5 + 7 = 15, all three days now inside the period.
  EXPECT_EQ(Label("ReceivedMV"), "15");

  monitor->UserChartView->SetItemIndex(0);  // "Selection"
  monitor->FromEdit->SetText("2025/09/29");
  monitor->ToEdit->SetText("2025/10/01");
  monitor->UserStatCategory->SetItemIndex(2);  // "Sent Messages": nothing sent
  Settle();
  // The selection runs from the edits' first day through their last, both included, so three bars.
  ASSERT_EQ(monitor->UserStatChart->Points().size(), 3u);
  EXPECT_EQ(monitor->UserStatChart->Points()[2].Value, 0);
  // An all-zero chart still gets a value axis up to 4.
  EXPECT_EQ(monitor->UserStatChart->YMaximum(), 4);
}

// The view button hands a temp report to the editor, to be opened local-only and deleted on close;
// export asks for a target, a path that cannot be written gives the file error message, and a
// cancelled prompt starts nothing.
TEST_F(StatisticsViews, ViewAndExportWriteTheReportAndAFailedExportSaysSo) {
  NotingEditor editor;
  PageHost().HostServices().SetEditor(&editor);
  AddTraffic(today, 3);
  monitor->ViewFileButtonClick(monitor->ViewFileButton);
  Settle();
  ASSERT_EQ(editor.opened.size(), 1u);
  EXPECT_EQ(editor.text.substr(0, 8), "[Domain]");
  // The report holds one line per user with the period's sum ("john,3,"), not one line per day.
  EXPECT_NE(editor.text.find("john,3,"), std::string::npos) << "sums, not days: " << editor.text;
  EXPECT_TRUE(editor.last.LocalOnly);
  EXPECT_TRUE(editor.last.DeleteOnClose);
  // NotingEditor does not delete on close, so the test removes the temp report itself.
  std::filesystem::remove(NativePath(editor.opened[0]));

  testsupport::TempDir out;
  const std::string target = (out.path() / "report.csv").string();
  prompts->ExpectSaveFile(target);
  monitor->ViewFileButtonClick(monitor->SaveToFilebutton);
  Settle();
  EXPECT_EQ(LoadFileToString(target).substr(0, 8), "[Domain]");

  // A file where the folder should be: nothing can be written there.
  SaveStringToFile("x", (out.path() / "plain").string());
  // The path runs through "plain", which is a file, so the report cannot be created there and the
  // error message is expected.
  prompts->ExpectSaveFile((out.path() / "plain" / "report.csv").string());
  prompts->ExpectMessage(std::string(kFileOperationErrorText), mrOk, "Error");
  monitor->ViewFileButtonClick(monitor->SaveToFilebutton);
  Settle();
  // A cancelled save prompt returns at once: no job starts, so UserStatBusy is false without
  // Settle.
  prompts->ExpectSaveFile(std::nullopt);  // cancelled: no report
  monitor->ViewFileButtonClick(monitor->SaveToFilebutton);
  EXPECT_FALSE(monitor->UserStatBusy());
}

// FormDestroy writes the combos' histories and the two list choices to the console preferences,
// and a new form reads them back.
TEST_F(StatisticsViews, TheViewsSettingsAreRemembered) {
  std::vector<std::string> domains;
  for (int i = 0; i < 10; ++i) domains.push_back("d" + std::to_string(i) + ".test");
  monitor->DomainEdit->SetItems(domains);
  monitor->UserEdit->SetItems({"john@example.com"});
  monitor->FilterEdit->SetText("example.com");
  monitor->UserStatCategory->SetItemIndex(3);
  monitor->UserChartView->SetItemIndex(4);
  monitor->FormDestroy(nullptr);
  const TConsolePreferences& prefs = (*PageHost().ConsolePreferences());
  // Only the first 8 of the 10 domains are kept, each followed by ';'.
  EXPECT_EQ(prefs.DomainHistory(), "d0.test;d1.test;d2.test;d3.test;d4.test;d5.test;d6.test;d7.test;");
  EXPECT_EQ(prefs.UserHistory(), "john@example.com;");
  EXPECT_EQ(prefs.UserStatCategory(), 3);
  EXPECT_EQ(prefs.UserChartView(), 4);

  auto* second = app->CreateForm<TStatisticsForm>();
  // The second form loads those 8 and shows the first as its text.
  EXPECT_EQ(second->DomainEdit->Count(), 8);
  EXPECT_EQ(second->DomainEdit->Text(), "d0.test");
  EXPECT_EQ(second->UserEdit->Text(), "john@example.com");
  EXPECT_EQ(second->FilterEdit->Text(), "example.com");
  EXPECT_EQ(second->UserStatCategory->ItemIndex(), 3);
  EXPECT_EQ(second->UserChartView->ItemIndex(), 4);
}

// Each date button opens its own modal date dialog and writes the chosen day into its own edit
// only; the other edit keeps the month's default.
TEST_F(StatisticsViews, TheDateButtonsPickIntoTheirOwnEdits) {
  int picks = 0;
  auto pick = [&](TForm& dialog) {
    ++picks;
    dialog.Find<TMonthCalendar>("Calendar")->DateFromUser(std::chrono::year{2024} / 2 / 29);
    dialog.Find<TButton>("OKButton")->Click();
  };
  // One expectation is queued per modal, so each click needs its own ExpectModal before it; picks
  // counts the two dialogs.
  prompts->ExpectModal("TDateForm", pick);
  monitor->ToButton->Click();
  EXPECT_EQ(monitor->ToEdit->Text(), "2024/02/29");
  EXPECT_EQ(monitor->FromEdit->Text(), "2025/10/01");
  prompts->ExpectModal("TDateForm", pick);
  monitor->FromButton->Click();
  EXPECT_EQ(monitor->FromEdit->Text(), "2024/02/29");
  EXPECT_EQ(picks, 2);
}

// The same views against the fake control program serving the installation.
class RemoteStatisticsViews : public StatisticsViews {
 protected:
  // Starts the fake control program on the installation's root; status and statusCommand are
  // passed on in its options, and the refusal test sets them to make one command fail.
  void Connect(std::uint32_t status = 0, std::int32_t statusCommand = 0) {
    testsupport::FakeControlProcess::Options options;
    options.root = install.Install();
    options.channelKey = kStatisticsViewsKey;
    options.status = status;
    options.statusCommand = statusCommand;
    session = std::make_unique<testsupport::FakeControlSession>(options);
    ASSERT_TRUE(session->ok());
    // Set only once the session is up; from here on the views' requests go to the fake program.
    RemoteMode = true;
  }
  // RemoteMode is cleared before the session is reset.
  ~RemoteStatisticsViews() override {
    RemoteMode = false;
    session.reset();
  }
  std::unique_ptr<testsupport::FakeControlSession> session;
};

// The remote figures are compared with GetStorageStatistics run locally on the same installation,
// since the fake program serves that installation.
TEST_F(RemoteStatisticsViews, FiguresAndTheReportComeFromTheServer) {
  AddTraffic(today, 4);
  Connect();
  monitor->UserEdit->SetText("john@example.com");
  monitor->GlobalUpdateClick(monitor->UserUpdate);
  Settle();
  TStorageStatistics expected;
  GetStorageStatistics(expected, "", "john@example.com");
  EXPECT_EQ(Label("UserMessages"), std::to_string(expected.AccountFiles()));
  EXPECT_EQ(Label("UserUsed"), SizeToTextAuto(static_cast<std::int64_t>(expected.AccountSize())));
  // Fetching one account brings the global user count along as well.
  EXPECT_EQ(Label("GlobalUsers"), std::to_string(expected.UserCount()));

  monitor->ActivateUserStatistics();
  monitor->UserChartView->SetItemIndex(1);
  Settle();
  ASSERT_EQ(monitor->UserStatChart->Points().size(), 31u);
  EXPECT_EQ(monitor->UserStatChart->Points().back().Value, 4);
  EXPECT_EQ(Label("ReceivedMV"), "4");
}

// As in the local test, 2 domains and 5 users, this time counted by the fake program.
TEST_F(RemoteStatisticsViews, TheGlobalFiguresCountEveryDomainAndEveryUserOfTheServer) {
  AddUsersElsewhere();
  Connect();
  monitor->GlobalUpdateClick(monitor->GlobalUpdate);
  Settle();
  EXPECT_EQ(Label("GlobalDomains"), "2");
  EXPECT_EQ(Label("GlobalUsers"), "5");
}

// With the fake program refusing command 4138 the volume figures show zeros and the pie splits
// 0%/100%; with 4121 refused the chart keeps its 31 bars, all 0; the report then fails with the
// remote error message.
TEST_F(RemoteStatisticsViews, RefusedRequestsLeaveZerosAnEmptyChartAndAnError) {
  AddTraffic(today, 4);
  // Status 1 for command 4138, handed to the fake program's options.
  Connect(1, 4138);
  monitor->DomainEdit->SetText("example.com");
  monitor->GlobalUpdateClick(monitor->DomainUpdate);
  Settle();
  // A refused fetch shows "0", not the blank of a view never fetched.
  EXPECT_EQ(Label("DomainUsers"), "0");
  EXPECT_EQ(Label("GlobalDomains"), "0");
  EXPECT_EQ(SliceLabels(*monitor->DomainChart), (std::vector<std::string>{" 0%  ", " 100%  "}));

  session.reset();
  // The first session is reset before the second is started, each with its own refused command.
  Connect(1, 4121);
  monitor->ActivateUserStatistics();
  monitor->UserChartView->SetItemIndex(1);
  Settle();
  ASSERT_EQ(monitor->UserStatChart->Points().size(), 31u);
  for (const TChartPoint& bar : monitor->UserStatChart->Points()) EXPECT_EQ(bar.Value, 0);
  // The count stays blank while the amount reads "0.00kB", as in a view never fetched.
  EXPECT_EQ(Label("ReceivedMV"), "");
  EXPECT_EQ(Label("ReceivedAV"), "0.00kB");

  // The message is queued before the click, and Settle lets the failed report job reach it.
  prompts->ExpectMessage(std::string(kRemoteOperationErrorText), mrOk, "Error");
  monitor->ViewFileButtonClick(monitor->ViewFileButton);
  Settle();
}

}  // namespace
