// The main window's menus: the Accounts menu's enabling rules and the
// commands it hands to the accounts frame, the Help menu's addresses and
// About, the connect items and status bar, the tray option and the pickers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/MessageTexts.h"
#include "console/ShellFixture.h"
#include "console/ShellPartsFake.h"
#include "foundation/ProcessRunner.h"
#include "foundation/SystemUnit.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/FrameFields.h"

using namespace ui;

namespace {

// Accounts frame that records each command it receives as a string, so tests can compare which
// commands arrived and in what order. copies is what CopyAccount answers; frame is what Form
// returns to the pickers.
class MainMenuRecordingAccounts : public testsupport::TEditFieldsFrame {
 public:
  std::vector<std::string> calls;
  // The Copy and Cut items enable Paste only when this is true; Cut also deletes only then.
  bool copies = true;
  TFrame* frame = nullptr;
  TComponent* Form() const override { return frame; }
  void AddDomainItemClick() override { calls.push_back("AddDomain"); }
  // The kind number is recorded, so the expected list shows which kind each New item passes.
  void NewUserItemClick(int kind) override { calls.push_back("NewUser " + std::to_string(kind)); }
  void DeleteItemClick() override { calls.push_back("Delete"); }
  bool CopyAccount() override {
    calls.push_back("Copy");
    return copies;
  }
  void PasteAccount() override { calls.push_back("Paste"); }
  void MakePrimaryItemClick() override { calls.push_back("MakePrimary"); }
  void ImportWindowsNTUsersItemClick() override { calls.push_back("ImportNT"); }
  void ImportAccountsItemClick() override { calls.push_back("ImportAccounts"); }
  void ExportAccountsItemClick() override { calls.push_back("ExportAccounts"); }
};

// Records every target it is asked to open and always reports success.
class RecordingShell : public IShell {
 public:
  std::vector<std::string> opened;
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
};

// Counts About requests instead of showing a dialog.
class CountingDialogs : public IToolDialogs {
 public:
  int abouts = 0;
  void ShowAbout() override { ++abouts; }
};

class MainMenu : public testsupport::MainWindowFixture {
 protected:
  // Shows the main window and attaches the recording frame to its services, so menu commands reach
  // accounts; every test calls this first.
  TConfigForm* Window() {
    TConfigForm* form = ShowMainWindow();
    form->Services.SetAccounts(&accounts);
    return form;
  }
  MainMenuRecordingAccounts accounts;
};

// Each Enable method must change exactly its own items. For every rule and both flags, all items
// of all rules are first set to the opposite state, then the rule runs. Its items must hold the
// flag and every other item must keep the opposite, so a method touching a neighbour's item shows
// up as a flipped neighbour.
TEST_F(MainMenu, AccountsItemsFollowTheirEnablingRules) {
  TConfigForm* form = Window();
  // Delete, Copy, Cut and Make Primary follow the tree while it shows.
  form->ShowPanel("AccountsPanel", nullptr, false);
  struct Rule {
    const char* name;
    std::function<void(bool)> enable;
    std::vector<TMenuItem*> items;
  };
  const std::vector<Rule> rules = {
      {"Delete", [&](bool f) { form->EnableDeleteItem(f); }, {form->DeleteItem}},
      {"User items", [&](bool f) { form->EnableUserItems(f); },
       {form->UsersMailboxItem, form->UsersSpamFolderItem, form->UsersStatisticsItem}},
      {"Statistics", [&](bool f) { form->EnableStatisticsItem(f, 2); }, {form->StatisticsItem}},
      {"Copy and Cut", [&](bool f) { form->EnableCopyCutItems(f); }, {form->CopyItem, form->CutItem}},
      {"Paste", [&](bool f) { form->EnablePasteItem(f); }, {form->PasteItem}},
      {"New accounts", [&](bool f) { form->EnableNewAccountItems(f); },
       {form->NewUserItem, form->NewUserGroup, form->NewListItem, form->NewServerItem, form->NewExecItem,
        form->NewRemoteItem, form->NewRouteItem, form->NewNotificationItem, form->NewCatalogItem,
        form->ImportWindowsNTUsersItem}},
      {"Make Primary", [&](bool f) { form->EnableMakePrimaryItem(f); }, {form->MakePrimaryItem}},
  };
  std::vector<TMenuItem*> all;
  for (const Rule& rule : rules) all.insert(all.end(), rule.items.begin(), rule.items.end());

  for (const Rule& rule : rules) {
    for (bool flag : {true, false}) {
      // Starting everything at !flag makes both a missing change and an extra change visible in
      // the check below.
      for (TMenuItem* item : all) item->SetEnabled(!flag);
      rule.enable(flag);
      for (TMenuItem* item : all) {
        const bool ruled = std::find(rule.items.begin(), rule.items.end(), item) != rule.items.end();
        EXPECT_EQ(item->Enabled(), ruled ? flag : !flag) << rule.name << " " << flag << ": " << item->Name();
      }
    }
  }
  // The second argument ends up in the item's Tag: 2 in the rule above, 1 here.
  form->EnableStatisticsItem(true, 1);
  EXPECT_EQ(form->StatisticsItem->Tag, 1);
}

TEST_F(MainMenu, AccountsCommandsGoToTheAccountsFrame) {
  TConfigForm* form = Window();
  // Set on by hand because no tree selection exists to enable them; a disabled item would swallow
  // the click.
  for (TMenuItem* item : {form->CopyItem, form->CutItem, form->PasteItem, form->DeleteItem, form->MakePrimaryItem})
    item->SetEnabled(true);
  // The reload left the new-account items off: there is no domain yet.
  EXPECT_FALSE(form->NewUserItem->Enabled());
  // Turned on directly so the New clicks below are not dropped like clicks on disabled items.
  form->EnableNewAccountItems(true);
  form->AddDomainItem->Click();
  // Clicked in this order, these give kinds 0 and then 2 to 8 in the expected list.
  for (TMenuItem* item : {form->NewUserItem, form->NewListItem, form->NewServerItem,
                          form->NewExecItem, form->NewRemoteItem, form->NewRouteItem,
                          form->NewNotificationItem, form->NewCatalogItem})
    item->Click();
  form->MakePrimaryItem->Click();
  form->ImportWindowsNTUsersItem->Click();
  // The "Import / Export" submenu of the Accounts menu.
  ASSERT_EQ(form->ImportAccountsItem->Parent(), form->ImportExportMenu);
  ASSERT_EQ(form->ExportAccountsItem->Parent(), form->ImportExportMenu);
  form->ImportAccountsItem->Click();
  form->ExportAccountsItem->Click();
  EXPECT_EQ(accounts.calls,
            (std::vector<std::string>{"AddDomain", "NewUser 0", "NewUser 2", "NewUser 3", "NewUser 4", "NewUser 5",
                                      "NewUser 6", "NewUser 7", "NewUser 8", "MakePrimary", "ImportNT",
                                      "ImportAccounts", "ExportAccounts"}));

  // Copy and Cut enable Paste only when the frame copied; Cut then deletes.
  accounts.calls.clear();
  form->PasteItem->SetEnabled(false);
  accounts.copies = false;
  // With copies false, Cut records its copy attempt but no Delete follows, and Paste stays off
  // after Copy too.
  form->CutItem->Click();
  form->CopyItem->Click();
  EXPECT_FALSE(form->PasteItem->Enabled());
  accounts.copies = true;
  // Now the copy succeeds: Paste turns on and Cut goes on to Delete.
  form->CutItem->Click();
  EXPECT_TRUE(form->PasteItem->Enabled());
  form->PasteItem->Click();
  // Together the two key presses add a single Delete to the record.
  std::uint16_t key = VK_DELETE;
  form->UserPanelBoxKeyDown(nullptr, key, 0);
  key = VK_INSERT;
  form->UserPanelBoxKeyDown(nullptr, key, 0);
  EXPECT_EQ(accounts.calls, (std::vector<std::string>{"Copy", "Copy", "Copy", "Delete", "Paste", "Delete"}));

  // A disabled item runs nothing.
  accounts.calls.clear();
  // The delete item is turned off through its rule, and its click must not reach the frame.
  form->EnableDeleteItem(false);
  form->DeleteItem->Click();
  EXPECT_TRUE(accounts.calls.empty());
}

TEST_F(MainMenu, HelpLinksOpenTheProductAddressesAndAboutShowsTheDialog) {
  // The product information file sits in the install folder's xml folder; a non-empty address
  // there wins, and an empty or missing entry falls back to a built-in address.
  std::filesystem::create_directories(install.path() / "xml");
  std::ofstream(install.path() / "xml" / "info.xml")
      << "<INFO><SUPPORTURL>https://help.example/</SUPPORTURL><WHATISNEWURL></WHATISNEWURL></INFO>";
  RecordingShell shell;
  // The application's shell is replaced so that opened targets are recorded instead of launched.
  app->SetShell(&shell);
  CountingDialogs dialogs;
  TConfigForm* form = Window();
  form->Services.SetDialogs(&dialogs);

  form->OnlineSupport->Click();  // from the product information
  form->WhatsNew->Click();       // empty there: the built-in address
  form->WWWItem->Click();        // missing there: the built-in address
  form->AboutSolvendDezaZizuvi->Click();
  form->Tag = 2;  // a Tag without an address opens nothing
  form->WWWLabelClick(form);
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://help.example/", "https://www.corvane.example/dezazizuvi/news/",
                                                    "https://www.corvane.example/",
                                                    "https://www.corvane.example/dezazizuvi/"}));
  // About goes to the dialogs service set on the form, not to the shell.
  form->AboutItem->Click();
  EXPECT_EQ(dialogs.abouts, 1);
  // The shared code's shell requests and boxes reach the application too:
  // "open" (or the default) opens, another operation does nothing.
  shell.opened.clear();
  // Only the first call reaches the record, with its target unchanged, trailing slash included.
  RunShell(nullptr, "", "/srv/logs/", "", "", kShowNormal);
  RunShell(nullptr, "print", "/srv/other", "", "", kShowNormal);
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"/srv/logs/"}));
  // The prompts fake is primed to answer mrNo for this text and caption; MsgBox without an owner
  // still goes through it, and Verify fails if that box never appeared.
  prompts->ExpectMessage("a box of no window", mrNo, "Caption");
  EXPECT_EQ(MsgBox("a box of no window", "Caption", 0x24), mrNo);
  prompts->Verify();
  // The fixture's application outlives this local shell, so its pointer is cleared before shell
  // goes out of scope.
  app->SetShell(nullptr);
}

// The Help item of tag 65 is called by the document it opens, in full.
TEST_F(MainMenu, TheFormalSyntaxItemCarriesItsWholeCaption) {
  // Tag 65 is also the tag that ResolveListFile maps to the read-only formalsyntax.dat under
  // examples.
  TConfigForm* form = Window();
  EXPECT_EQ(form->FormalSyntaxItem->Caption(), "ABNF Formal Syntax Specification...");
  EXPECT_EQ(form->FormalSyntaxItem->Tag, 65);
}

// Status panel 0 shows the local-server text until the console is connected in remote mode, and
// then the remote text from ShellPartsFake; panel 1 names the selected navigation node.
TEST_F(MainMenu, ConnectItemsAndTheStatusBarFollowTheConnection) {
  testsupport::ShellPartsFake remote;
  remote.remoteServerText = [] { return std::string("mail.example:32000 (9.1)"); };
  TConfigForm* form = Window();
  form->Services.SetRemote(&remote);
  // Selecting the SIP node gives panel 1 its name with image 0, while the connect items still show
  // the disconnected state.
  form->SelectNavigationNode(form->FindNodeById("SIPPanel"));
  EXPECT_TRUE(form->ConnectItem->Enabled());
  EXPECT_FALSE(form->DisconnectItem->Enabled());
  EXPECT_EQ(form->StatusBar->Panels().at(0).Text, MessageTexts::cLocalServer);
  EXPECT_EQ(form->StatusBar->Panels().at(1).Text, "SIP");
  EXPECT_EQ(form->StatusBar->Panels().at(1).ImageIndex, 0);

  // ConsoleConnected and RemoteMode are globals read by UpdateConnectItems. The test resets both
  // at its end so that later tests start disconnected; EXPECT failures do not skip the reset.
  ConsoleConnected = true;
  RemoteMode = true;
  form->UpdateConnectItems();
  EXPECT_FALSE(form->ConnectItem->Enabled());
  EXPECT_TRUE(form->DisconnectItem->Enabled());
  EXPECT_EQ(form->StatusBar->Panels().at(0).Text, "mail.example:32000 (9.1)");
  ConsoleConnected = false;
  RemoteMode = false;
}

TEST_F(MainMenu, TrayOptionMakesTheIconActiveExactlyWhenChecked) {
  TConfigForm* form = Window();
  // The initial state is read rather than assumed, so the test holds whichever way the option
  // starts.
  const bool start = form->AddSystrayOnMinimize->Checked();
  EXPECT_EQ(form->TrayIcon->Active(), start);
  form->AddSystrayOnMinimize->Click();
  EXPECT_EQ(form->AddSystrayOnMinimize->Checked(), !start);
  EXPECT_EQ(form->TrayIcon->Active(), !start);
  form->AddSystrayOnMinimize->Click();
  EXPECT_EQ(form->TrayIcon->Active(), start);
  form->AutoRefresh->Click();
  EXPECT_TRUE(form->AutoRefresh->Checked());
}

TEST_F(MainMenu, TheTwoSettingsFlagsOfTheOptionsMenuAreSettingsChanges) {
  // The two flags are set to opposite values before the window opens, so each item visibly takes
  // its own setting.
  ServerSettings().SetSafeConfirm(true);
  ServerSettings().SetRequireConsoleLogin(false);
  TConfigForm* form = Window();
  auto* safe = form->Find<TMenuItem>("SafeConfirm");
  auto* login = form->Find<TMenuItem>("RequireAuthenticationToAccessTheSettings");
  ASSERT_TRUE(safe && login);
  // Filled from the record with the other settings, nothing marked changed.
  EXPECT_TRUE(safe->Checked());
  EXPECT_FALSE(login->Checked());
  // Loading the settings into the controls must not mark the window changed.
  EXPECT_FALSE(form->ApplyButton->Enabled());

  // Safe confirmation reaches the record at once; the login flag at Apply.
  safe->Click();
  // The click writes SafeConfirm to the record at once and also marks the window changed.
  EXPECT_FALSE(ServerSettings().SafeConfirm());
  EXPECT_TRUE(form->ApplyButton->Enabled());
  login->Click();
  EXPECT_TRUE(login->Checked());
  EXPECT_FALSE(ServerSettings().RequireConsoleLogin());
  // Copying the controls into the record is the step where the login flag finally gets stored.
  ASSERT_TRUE(form->ControlsToSettings());
  EXPECT_TRUE(ServerSettings().RequireConsoleLogin());
}

// Two logging lists share one highlight: giving the focus to one clears the other's selected row.
TEST_F(MainMenu, OnlyTheFocusedLoggingListShowsASelectedRow) {
  TConfigForm* form = Window();
  form->ShowPanel("LoggingPanel", nullptr, false);
  auto* debug = form->Find<TCheckListBox>("ServicesLoggingDebug");
  auto* summary = form->Find<TCheckListBox>("ServicesLoggingSummary");
  debug->FocusFromUser();
  debug->SetItemIndex(2);
  summary->FocusFromUser();
  summary->SetItemIndex(1);
  // Debug's row was cleared when summary took the focus.
  EXPECT_EQ(debug->ItemIndex(), -1);
  EXPECT_EQ(summary->ItemIndex(), 1);
  debug->FocusFromUser();
  // Returning the focus to debug clears summary in turn; debug's own row stays cleared.
  EXPECT_EQ(summary->ItemIndex(), -1);
}

TEST_F(MainMenu, ChoosingATabGivesTheFocusToItsSheet) {
  TConfigForm* form = Window();
  form->ShowPanel("SecurityPanel", nullptr, false);
  auto* pages = form->Find<TPageControl>("SecurityPanelPages");
  ASSERT_NE(pages, nullptr);
  // At least two pages are needed so that index 1 exists to switch to.
  ASSERT_GT(pages->PageCount(), 1);
  pages->ActivePageFromUser(1);
  EXPECT_EQ(form->ActiveControl(), pages->ActivePage());
}

// Folder pickers are chosen by the button's Tag through PathFolderAClick, and date pickers through
// ToButtonClick. A tag names an edit either on the form or, through accounts.fields, on the
// accounts frame.
TEST_F(MainMenu, PickersFillTheEditTheirTagSelects) {
  TConfigForm* form = Window();
  accounts.frame = app->Make<TFrame>("FrameAccounts");
  auto* domainFolder = accounts.frame->Make<TEdit>("DomainFolder");
  auto* validTill = accounts.frame->Make<TEdit>("ValidTill");
  // The accounts frame gets the two edits the pickers can target, registered under their field
  // keys.
  accounts.fields = {{TFrameField::DomainFolder, domainFolder}, {TFrameField::ValidTill, validTill}};
  validTill->SetText("2024/01/31");

  // The Storage page's own "..." buttons fill the folder edits beside them.
  for (const char* name : {"TempPathEdit", "MailPathEdit", "LogPathEdit"}) {
    SCOPED_TRACE(name);
    auto* edit = form->Find<TEdit>(name);
    // The button name is the edit name without its last four characters plus Button, so
    // TempPathEdit gives TempPathButton.
    auto* browse = form->Find<TButton>(std::string(name, std::strlen(name) - 4) + "Button");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(browse, nullptr);
    ASSERT_EQ(browse->Parent(), edit->Parent());
    prompts->ExpectFolder(std::string("/srv/") + name);
    browse->Click();
    prompts->Verify();
    // The folder chosen in the dialog lands in the edit with a trailing backslash added.
    EXPECT_EQ(edit->Text(), std::string("/srv/") + name + "\\");
  }
  auto* logs = form->Find<TEdit>("LogPathEdit");
  auto* button = form->Find<TButton>("LogPathButton");
  const int logsTag = button->Tag;
  // Three answers queued in order: one for the logs tag, one for tag 9, then a cancel.
  prompts->ExpectFolder("/srv/logs").ExpectFolder("/srv/domains/example.com\\").ExpectFolder(std::nullopt);
  form->PathFolderAClick(button);
  EXPECT_EQ(logs->Text(), "/srv/logs\\");
  button->Tag = 9;
  form->PathFolderAClick(button);
  // Tag 9 targets the frame's DomainFolder; an answer already ending in a backslash gets no second
  // one.
  EXPECT_EQ(domainFolder->Text(), "/srv/domains/example.com\\");
  button->Tag = logsTag;
  form->PathFolderAClick(button);  // cancelled: unchanged
  EXPECT_EQ(logs->Text(), "/srv/logs\\");
  // Unknown tags and edits that do not exist show no dialog.
  for (int tag : {-1, 11, 4}) {
    button->Tag = tag;
    form->PathFolderAClick(button);
  }

  // The calendar starts at the edit's date; OK gives the edit its choice.
  int picks = 0;
  // Runs once per TDateForm shown: it checks that the calendar opened at the date in ValidTill,
  // picks a different date and presses OK.
  prompts->ExpectModal("TDateForm", [&](TForm& dialog) {
    ++picks;
    auto& calendar = *dialog.Find<TMonthCalendar>("Calendar");
    EXPECT_EQ(calendar.Date(), std::chrono::year{2024} / 1 / 31);
    calendar.DateFromUser(std::chrono::year{2024} / 2 / 29);
    dialog.Find<TButton>("OKButton")->Click();
  });
  button->Tag = 2;  // the accounts frame's ValidTill
  form->ToButtonClick(button);
  // The edit receives the picked date in the same year/month/day form it held before.
  EXPECT_EQ(validTill->Text(), "2024/02/29");
  // Tags 0 and 7 open no dialog, so picks stays at 1.
  button->Tag = 0;  // the monitor is not there
  form->ToButtonClick(button);
  button->Tag = 7;
  form->ToButtonClick(button);
  EXPECT_EQ(picks, 1);
}

}  // namespace
