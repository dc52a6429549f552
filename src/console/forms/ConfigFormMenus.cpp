// The main window's menus and the small actions around them: the menu table,
// the Accounts menu's enabling rules and its commands handed on to the
// accounts frame, the Help menu's web links and About, the status bar, the
// tray options, the page-control focus handler and the folder and date
// pickers of the "..." buttons.
//
// The menu table below is the one place that says which items exist, their
// captions, shortcuts, check behaviour, tags and handlers; the renderer draws
// the menu bar from the model, and the form's keyboard handling runs the
// shortcuts while the menu is closed.
#include <cassert>
#include <iterator>
#include <optional>
#include <string>

#include "console/ConsoleStartup.h"
#include "console/InterfaceFiles.h"
#include "console/NavigationTree.h"
#include "console/MessageTexts.h"
#include "console/NavigationImages.h"
#include "console/forms/AccountSelectForm.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/DateForm.h"
#include "console/forms/ScheduleForm.h"
#include "foundation/FileUnit.h"
#include "foundation/ProcessRunner.h"
#include "foundation/SystemUnit.h"
#include "foundation/XMLUnit.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"

using namespace ui;

namespace {

using THandler = void (TConfigForm::*)(TComponent*);

enum : unsigned { kPlain = 0, kAutoCheck = 1, kRadio = 2, kChecked = 4 };

struct TMenuRow {
  const char* Parent;   // "MainMenu", "SystrayMenu", "ToolbarPopup", "ServicesPopup" or an item of an earlier row
  const char* Name;     // "-..." names a separator line
  const char* Caption;
  const char* ShortCut; // as ShortCutToText writes it; "" for none
  unsigned Flags;
  int Tag;
  THandler Handler;     // nullptr: the item's handler is set where its work is done
  TMenuItem* TConfigForm::*Field;
};

// Radio items of the interface mode share this group.
constexpr int kInterfaceModeGroup = 1;

const TMenuRow kMenuRows[] = {
    {"MainMenu", "FileMenu", "&File", "", kPlain, 0, nullptr, &TConfigForm::FileMenu},
    {"FileMenu", "ConnectItem", "Connect...", "", kPlain, 0, &TConfigForm::ConnectButtonClick, &TConfigForm::ConnectItem},
    {"FileMenu", "DisconnectItem", "Disconnect", "", kPlain, 0, nullptr, &TConfigForm::DisconnectItem},
    {"FileMenu", "FileLine0", "-", "", kPlain, 0, nullptr, nullptr},
    {"FileMenu", "OpenItem", "Open File...", "", kPlain, 0, &TConfigForm::OpenItemClick, &TConfigForm::OpenItem},
    {"FileMenu", "SaveItem", "Save Config", "", kPlain, 0, &TConfigForm::OKButtonClick, &TConfigForm::SaveItem},
    {"FileMenu", "RefreshItem", "Reload Config", "", kPlain, 0, &TConfigForm::RefreshItemClick, &TConfigForm::RefreshItem},
    {"FileMenu", "BackupItem", "Backup Configuration...", "", kPlain, 0, &TConfigForm::BackupItemClick, &TConfigForm::BackupItem},
    {"FileMenu", "RestoreItem", "Restore Configuration...", "", kPlain, 0, &TConfigForm::RestoreItemClick, &TConfigForm::RestoreItem},
    {"FileMenu", "ServerDiagnosticsItem", "Server Diagnostics...", "", kPlain, 0, &TConfigForm::ServerDiagnosticsClick, &TConfigForm::ServerDiagnosticsItem},
    {"FileMenu", "FileLine1", "-", "", kPlain, 0, nullptr, nullptr},
    {"FileMenu", "ExitItem", "Exit", "", kPlain, 0, &TConfigForm::CancelButtonClick, &TConfigForm::ExitItem},

    {"MainMenu", "AccountsMenu", "&Accounts", "", kPlain, 0, nullptr, &TConfigForm::AccountsMenu},
    {"AccountsMenu", "AddDomainItem", "New Domain", "", kPlain, 0, &TConfigForm::AddDomainItemClick, &TConfigForm::AddDomainItem},
    // The Tag is the account kind the accounts frame creates.
    {"AccountsMenu", "NewUserItem", "New User", "", kPlain, 0, &TConfigForm::NewUserItemClick, &TConfigForm::NewUserItem},
    {"AccountsMenu", "NewUserGroup", "New Group", "", kPlain, 1, &TConfigForm::NewUserItemClick, &TConfigForm::NewUserGroup},
    {"AccountsMenu", "NewListItem", "New Mailing List", "", kPlain, 2, &TConfigForm::NewUserItemClick, &TConfigForm::NewListItem},
    {"AccountsMenu", "NewServerItem", "New List Server", "", kPlain, 3, &TConfigForm::NewUserItemClick, &TConfigForm::NewServerItem},
    {"AccountsMenu", "NewExecItem", "New Executable", "", kPlain, 4, &TConfigForm::NewUserItemClick, &TConfigForm::NewExecItem},
    {"AccountsMenu", "NewRemoteItem", "New Remote Account", "", kPlain, 5, &TConfigForm::NewUserItemClick, &TConfigForm::NewRemoteItem},
    {"AccountsMenu", "NewRouteItem", "New Static Route", "", kPlain, 6, &TConfigForm::NewUserItemClick, &TConfigForm::NewRouteItem},
    {"AccountsMenu", "NewNotificationItem", "New Notification", "", kPlain, 7, &TConfigForm::NewUserItemClick, &TConfigForm::NewNotificationItem},
    {"AccountsMenu", "NewCatalogItem", "New Catalog", "", kPlain, 8, &TConfigForm::NewUserItemClick, &TConfigForm::NewCatalogItem},
    {"AccountsMenu", "AccountsLine0", "-", "", kPlain, 0, nullptr, nullptr},
    {"AccountsMenu", "CopyItem", "Copy", "", kPlain, 0, &TConfigForm::CopyItemClick, &TConfigForm::CopyItem},
    {"AccountsMenu", "CutItem", "Cut", "", kPlain, 0, &TConfigForm::CutItemClick, &TConfigForm::CutItem},
    {"AccountsMenu", "PasteItem", "Paste", "", kPlain, 0, &TConfigForm::PasteItemClick, &TConfigForm::PasteItem},
    {"AccountsMenu", "DeleteItem", "Delete", "", kPlain, 0, &TConfigForm::DeleteItemClick, &TConfigForm::DeleteItem},
    {"AccountsMenu", "AccountsLine1", "-", "", kPlain, 0, nullptr, nullptr},
    {"AccountsMenu", "MakePrimaryItem", "Make Primary", "", kPlain, 0, &TConfigForm::MakePrimaryItemClick, &TConfigForm::MakePrimaryItem},
    {"AccountsMenu", "FindItem", "Find...", "", kPlain, 0, &TConfigForm::FindButtonClick, &TConfigForm::FindItem},
    {"AccountsMenu", "AccountsLine2", "-", "", kPlain, 0, nullptr, nullptr},
    {"AccountsMenu", "StatisticsItem", "Volume...", "", kPlain, 0, nullptr, &TConfigForm::StatisticsItem},
    {"AccountsMenu", "UsersMailboxItem", "User's Mailbox...", "", kPlain, 0, nullptr, &TConfigForm::UsersMailboxItem},
    {"AccountsMenu", "UsersSpamFolderItem", "User's Spam Folder...", "", kPlain, 1, nullptr, &TConfigForm::UsersSpamFolderItem},
    {"AccountsMenu", "UsersStatisticsItem", "User's Statistics...", "", kPlain, 0, nullptr, &TConfigForm::UsersStatisticsItem},
    {"AccountsMenu", "AccountsLine3", "-", "", kPlain, 0, nullptr, nullptr},
    {"AccountsMenu", "ImportWindowsNTUsersItem", "Import Windows NT Users...", "", kPlain, 0, &TConfigForm::ImportWindowsNTUsersItemClick, &TConfigForm::ImportWindowsNTUsersItem},
    {"AccountsMenu", "ImportExportMenu", "Import / Export", "", kPlain, 0, nullptr, &TConfigForm::ImportExportMenu},
    {"ImportExportMenu", "ImportAccountsItem", "Import Accounts From File...", "", kPlain, 0, &TConfigForm::ImportAccountsItemClick, &TConfigForm::ImportAccountsItem},
    {"ImportExportMenu", "ExportAccountsItem", "Export Accounts To File...", "", kPlain, 0, &TConfigForm::ExportAccountsItemClick, &TConfigForm::ExportAccountsItem},

    {"MainMenu", "OptionsMenu", "&Options", "", kPlain, 0, nullptr, &TConfigForm::OptionsMenu},
    {"OptionsMenu", "InterfaceModeMenu", "Interface mode", "", kPlain, 0, nullptr, &TConfigForm::InterfaceModeMenu},
    {"InterfaceModeMenu", "AdvancedMode", "Advanced", "", kRadio | kChecked, 0, &TConfigForm::AdvancedModeClick, &TConfigForm::AdvancedMode},
    {"InterfaceModeMenu", "BasicMode", "Basic", "", kRadio, 1, &TConfigForm::AdvancedModeClick, &TConfigForm::BasicMode},
    {"InterfaceModeMenu", "CustomMode", "Custom", "", kRadio, 2, &TConfigForm::AdvancedModeClick, &TConfigForm::CustomMode},
    {"OptionsMenu", "OptionsLine0", "-", "", kPlain, 0, nullptr, nullptr},
    // Two flags of the settings record: their check marks are filled and
    // read with the settings controls, so a click is a settings change.
    {"OptionsMenu", "RequireAuthenticationToAccessTheSettings", "Require authentication to access the system configuration", "",
     kAutoCheck, 0, &TConfigForm::ConfigChange, nullptr},
    {"OptionsMenu", "SafeConfirm", "Use safe delete confirmation", "", kAutoCheck, 0, &TConfigForm::SafeConfirmExecute,
     nullptr},
    {"OptionsMenu", "OptionsLine1", "-", "", kPlain, 0, nullptr, nullptr},
    {"OptionsMenu", "ShowSplashScreen", "Show splash screen at startup", "", kAutoCheck, 0, nullptr, &TConfigForm::ShowSplashScreen},
    {"OptionsMenu", "AddSystrayOnMinimize", "Add to systray on minimize", "", kPlain, 0, &TConfigForm::AddSystrayOnMinimizeClick, &TConfigForm::AddSystrayOnMinimize},
    {"OptionsMenu", "AutoRefresh", "Automatically refresh selected statistics panel", "", kPlain, 0, &TConfigForm::AutoRefreshClick, &TConfigForm::AutoRefresh},
    {"OptionsMenu", "DoNotCheckInternet", "Do not check for new version on the Internet", "", kAutoCheck, 0, nullptr, &TConfigForm::DoNotCheckInternet},
    {"OptionsMenu", "OptionsLine2", "-", "", kPlain, 0, nullptr, nullptr},
    // The language files found at start follow the separator (ConsoleLanguages.h).
    {"OptionsMenu", "LanguageMenu", "Languages", "", kPlain, 0, nullptr, &TConfigForm::LanguageMenu},
    {"LanguageMenu", "LoadlanguageItem", "Load language...", "", kPlain, 0, &TConfigForm::LoadlanguageItemClick, &TConfigForm::LoadlanguageItem},
    {"LanguageMenu", "LanguageLine0", "-", "", kPlain, 0, nullptr, nullptr},
    {"OptionsMenu", "CustomizeToolbarItem", "Customize toolbar...", "", kPlain, 0, &TConfigForm::CustomizeToolbarItemClick, &TConfigForm::CustomizeToolbarItem},

    {"MainMenu", "HelpMenu", "&Help", "", kPlain, 0, nullptr, &TConfigForm::HelpMenu},
    // The Tag picks the address (WWWLabelClick).
    {"HelpMenu", "WWWItem", "Corvane on the Web...", "", kPlain, 1, &TConfigForm::WWWLabelClick, &TConfigForm::WWWItem},
    {"HelpMenu", "OnlineSupport", "Online Support...", "", kPlain, 3, &TConfigForm::WWWLabelClick, &TConfigForm::OnlineSupport},
    {"HelpMenu", "WhatsNew", "What's New...", "", kPlain, 5, &TConfigForm::WWWLabelClick, &TConfigForm::WhatsNew},
    {"HelpMenu", "AboutSolvendDezaZizuvi", "About Solvend Mail Server...", "", kPlain, 6, &TConfigForm::WWWLabelClick, &TConfigForm::AboutSolvendDezaZizuvi},
    {"HelpMenu", "HelpTopicsItem", "Help Topics...", "F1", kPlain, 0, &TConfigForm::HelpButtonClick, &TConfigForm::HelpTopicsItem},
    {"HelpMenu", "ReadmeItem", "Readme...", "", kPlain, 62, &TConfigForm::ListFileViewClick, &TConfigForm::ReadmeItem},
    {"HelpMenu", "ReleaseNotesItem", "Release Notes...", "", kPlain, 63, &TConfigForm::ListFileViewClick, &TConfigForm::ReleaseNotesItem},
    {"HelpMenu", "FormalSyntaxItem", "ABNF Formal Syntax Specification...", "", kPlain, 65, &TConfigForm::ListFileViewClick, &TConfigForm::FormalSyntaxItem},
    {"HelpMenu", "QuickTutorialItem", "Quick Tutorial...", "", kPlain, 0, &TConfigForm::QuickTutorialClick, nullptr},
    {"HelpMenu", "UpgradeItem", "Check For New Version...", "", kPlain, 0, &TConfigForm::UpgradeButtonClick, nullptr},
    {"HelpMenu", "HelpLine0", "-", "", kPlain, 0, nullptr, nullptr},
    {"HelpMenu", "AboutItem", "About...", "", kPlain, 0, &TConfigForm::AboutItemClick, &TConfigForm::AboutItem},

    {"SystrayMenu", "OpenSystray", "Open", "", kPlain, 0, &TConfigForm::OpenSystrayClick, &TConfigForm::OpenSystray},
    {"SystrayMenu", "SystrayLine0", "-", "", kPlain, 0, nullptr, nullptr},
    {"SystrayMenu", "ExitSystray", "Exit", "", kPlain, 0, &TConfigForm::CancelButtonClick, &TConfigForm::ExitSystray},

    {"ToolbarPopup", "CustomizeItem", "Customize...", "", kPlain, 0, &TConfigForm::CustomizeToolbarItemClick, &TConfigForm::CustomizeItem},

    // The services list's pop-up; the single-service items and "Properties..."
    // are the services list's (ConsoleServicesList.h).
    {"ServicesPopup", "StartItem", "Start", "", kPlain, 1, nullptr, nullptr},
    {"ServicesPopup", "StopItem", "Stop", "", kPlain, 0, nullptr, nullptr},
    {"ServicesPopup", "RestartItem", "Restart", "", kPlain, 2, nullptr, nullptr},
    {"ServicesPopup", "ServicesLine0", "-", "", kPlain, 0, nullptr, nullptr},
    {"ServicesPopup", "StartAllItem", "Start All", "", kPlain, 2, &TConfigForm::RestartAllClick, nullptr},
    {"ServicesPopup", "StopAllItem", "Stop All", "", kPlain, 1, &TConfigForm::RestartAllClick, nullptr},
    {"ServicesPopup", "RestartAllItem", "Restart All", "", kPlain, 0, &TConfigForm::RestartAllClick, nullptr},
    {"ServicesPopup", "ServicesLine1", "-", "", kPlain, 0, nullptr, nullptr},
    {"ServicesPopup", "ServicePropertiesItem", "Properties...", "", kPlain, 0, nullptr, nullptr},
    {"ServicesPopup", "ServiceStatisticsItem", "Statistics...", "", kPlain, 0, &TConfigForm::ServiceStatisticsItemClick, nullptr},
};

// The addresses of the Help menu's items, by Tag, from the product
// information.
struct TWebLink {
  int Tag;
  std::string TProductInfo::*Address;
};
const TWebLink kWebLinks[] = {
    {1, &TProductInfo::WebURL},
    {3, &TProductInfo::SupportURL},
    {5, &TProductInfo::WhatIsNewURL},
    {6, &TProductInfo::AboutProductURL},
};

// The edits the "..." folder buttons fill, by the button's Tag.
const char* const kFolderEdits[] = {
    "TempPathEdit",           // 0 temp folder
    "MailPathEdit",           // 1 mail folder
    "LogPathEdit",            // 2 log folder
    "MailArchiveForm.ArchivePath",  // 3 mail archive folder
    "WebHostForm.PathEdit",   // 4 web site home
    "WebHostForm.LogEdit",    // 5 web site log
    "FTPServiceItemForm.PathEdit",  // 6 FTP site home
    "FTPServiceItemForm.LogEdit",   // 7 FTP site log
    "FTPSyncForm.DirEdit",    // 8 FTP task destination
    nullptr,                  // 9 the accounts frame's domain folder
    "ExtractAttach.Directory",  // 10 attachment extraction folder
};

// The fields the date buttons fill, by the button's Tag: the monitor's or
// the accounts frame's.
struct TDateField {
  bool Monitor;
  TMonitorDate MonitorField;
  TFrameField AccountField;
};
const TDateField kDateFields[] = {
    {true, TMonitorDate::To, TFrameField::None},
    {true, TMonitorDate::From, TFrameField::None},
    {false, {}, TFrameField::ValidTill},
    {false, {}, TFrameField::RespondPeriodFrom},
    {false, {}, TFrameField::RespondPeriodTo},
    {false, {}, TFrameField::DomainExpires},
    {true, TMonitorDate::Logs, TFrameField::None},
};

}  // namespace

void TConfigForm::CreateMenus() {
  MainMenu = Make<TMainMenu>("MainMenu");
  SystrayMenu = Make<TPopupMenu>("SystrayMenu");
  ToolbarPopup = Make<TPopupMenu>("ToolbarPopup");
  ServicesPopup = Make<TPopupMenu>("ServicesPopup");
  for (const TMenuRow& row : kMenuRows) {
    TMenuItem* parent = nullptr;
    if (std::string(row.Parent) == "MainMenu") parent = MainMenu->Items();
    else if (std::string(row.Parent) == "SystrayMenu") parent = SystrayMenu->Items();
    else if (std::string(row.Parent) == "ToolbarPopup") parent = ToolbarPopup->Items();
    else if (std::string(row.Parent) == "ServicesPopup") parent = ServicesPopup->Items();
    else parent = Find<TMenuItem>(row.Parent);
    assert(parent && "a menu row names a parent made by an earlier row");

    auto* item = Make<TMenuItem>(row.Name);
    item->SetCaption(row.Caption);
    item->SetShortCut(TextToShortCut(row.ShortCut));
    item->Tag = row.Tag;
    item->AutoCheck = (row.Flags & kAutoCheck) != 0;
    if (row.Flags & kRadio) {
      item->RadioItem = true;
      item->GroupIndex = kInterfaceModeGroup;
    }
    if (row.Handler) {
      THandler handler = row.Handler;
      item->OnClick = [this, handler](TComponent* sender) { (this->*handler)(sender); };
    }
    parent->Add(item);
    if (row.Flags & kChecked) item->SetChecked(true);
    if (row.Field) this->*row.Field = item;
  }
  DisconnectItem->OnClick = [this](TComponent*) { Services.Remote().DisconnectButtonClick(); };
  SetMenu(MainMenu);

  // A second start of the console brings the running one to the front and
  // ends, so that two consoles never work over the same files.
  Instance = Make<TAdvancedInstance>("AdvancedInstance");
  Instance->AllowedInstaces = 1;
  Instance->ActionOnExceed = appRestoreAndExit;

  TrayIcon = Make<TAdvancedTrayIcon>("TrayIcon");
  TrayIcons = Make<TImageList>("TrayIcons");
  TrayIcons->Width = TrayIcons->Height = 32;
  TrayIcons->Add(NavigationImageXPM(niMail, 2));
  TrayIcons->Add(NavigationImageXPM(niMail, 1));
  TrayIcon->PopupMenu = SystrayMenu;
  TrayIcon->OnDblClick = [this](TComponent* s) { OpenSystrayClick(s); };

  ActionList = Make<TActionList>("ActionList");
  SaveItemF2 = ActionList->AddAction("SaveItemF2", ShortCut(VK_F1 + 1, 0), [this](TComponent* s) { OKButtonClick(s); });
  FindAction = ActionList->AddAction("FindAction", ShortCut('F', ssCtrl), [this](TComponent* s) { FindButtonClick(s); });
  // Ctrl+1 to Ctrl+6 ("Tab0" to "Tab5", the Tag the tab index): that tab
  // of the account or domain page shown. The frame keeps its pages while
  // another panel is shown; a shortcut there must not turn them unseen.
  for (int tab = 0; tab < 6; ++tab) {
    TAction* action = ActionList->AddAction(
        "Tab" + std::to_string(tab), ShortCut(static_cast<std::uint16_t>('1' + tab), ssCtrl), [this](TComponent* s) {
          if (s && AccountsPanel && CurrentContent == AccountsPanel) Services.Accounts().UsersTabExecute(s->Tag);
        });
    action->Tag = tab;
  }
  ReloadInterface = ActionList->AddAction("ReloadInterface", ShortCut(VK_F1 + 7, ssCtrl),
                                          [this](TComponent* s) { ReloadInterfaceExecute(s); });
  ReloadLang = ActionList->AddAction("ReloadLang", ShortCut(VK_F1 + 8, ssCtrl),
                                     [this](TComponent* s) { ReloadLangExecute(s); });
}

// ---------------------------------------------------------------------------
// The Accounts menu follows the accounts frame's selection.

void TConfigForm::EnableDeleteItem(bool flag) {
  deleteWanted_ = flag;
  DeleteItem->SetEnabled(flag && AccountsShown());
}

void TConfigForm::UpdateSelectionItems() {
  if (!DeleteItem) return;  // before the menus are made
  // On another page the tree's selection is out of sight: no command acts on it.
  EnableDeleteItem(deleteWanted_);
  EnableCopyCutItems(copyCutWanted_);
  EnableMakePrimaryItem(makePrimaryWanted_);
}

void TConfigForm::EnableUserItems(bool flag) {
  for (TMenuItem* item : {UsersMailboxItem, UsersSpamFolderItem, UsersStatisticsItem}) item->SetEnabled(flag);
}

void TConfigForm::EnableStatisticsItem(bool flag, int kind) {
  StatisticsItem->SetEnabled(flag);
  StatisticsItem->Tag = kind;
}

void TConfigForm::EnableCopyCutItems(bool flag) {
  copyCutWanted_ = flag;
  CopyItem->SetEnabled(flag && AccountsShown());
  CutItem->SetEnabled(flag && AccountsShown());
}

void TConfigForm::EnablePasteItem(bool flag) { PasteItem->SetEnabled(flag); }

void TConfigForm::EnableNewAccountItems(bool flag) {
  for (TMenuItem* item : {NewUserItem, NewUserGroup, NewListItem, NewServerItem, NewExecItem, NewRemoteItem,
                          NewRouteItem, NewNotificationItem, NewCatalogItem})
    item->SetEnabled(flag);
  ImportWindowsNTUsersItem->SetEnabled(flag && IsWindowsNT());
}

void TConfigForm::EnableMakePrimaryItem(bool flag) {
  makePrimaryWanted_ = flag;
  MakePrimaryItem->SetEnabled(flag && AccountsShown());
}

void TConfigForm::DeleteItemClick(TComponent* /*Sender*/) { Services.Accounts().DeleteItemClick(); }

void TConfigForm::NewUserItemClick(TComponent* Sender) {
  Services.Accounts().NewUserItemClick(Sender ? Sender->Tag : 0);
}

void TConfigForm::AddDomainItemClick(TComponent* /*Sender*/) { Services.Accounts().AddDomainItemClick(); }

void TConfigForm::CopyItemClick(TComponent* /*Sender*/) {
  if (Services.Accounts().CopyAccount()) EnablePasteItem(true);
}

void TConfigForm::CutItemClick(TComponent* /*Sender*/) {
  if (!Services.Accounts().CopyAccount()) return;
  DeleteItemClick(nullptr);
  EnablePasteItem(true);
}

void TConfigForm::PasteItemClick(TComponent* /*Sender*/) { Services.Accounts().PasteAccount(); }

void TConfigForm::MakePrimaryItemClick(TComponent* /*Sender*/) { Services.Accounts().MakePrimaryItemClick(); }

void TConfigForm::ImportWindowsNTUsersItemClick(TComponent* /*Sender*/) {
  Services.Accounts().ImportWindowsNTUsersItemClick();
}

void TConfigForm::ImportAccountsItemClick(TComponent* /*Sender*/) { Services.Accounts().ImportAccountsItemClick(); }

void TConfigForm::ExportAccountsItemClick(TComponent* /*Sender*/) { Services.Accounts().ExportAccountsItemClick(); }

void TConfigForm::FindButtonClick(TComponent* /*Sender*/) {
  // On the logs panel Find searches the log shown; elsewhere it filters the
  // accounts tree.
  if (CurrentContent && CurrentContent == ContentPanelNamed("LogsPanel")) {
    Services.Monitor().FindInLogs();
    return;
  }
  Services.Accounts().FindAccounts();
}

ui::TMenuItem* TConfigForm::PopupAccountsMenu(int x, int y) { return PopupSubItems(*AccountsMenu, x, y); }

void TConfigForm::BackupItemClick(TComponent* /*Sender*/) { Services.Page(TSettingsPageKind::Backup).BackupNow(); }

void TConfigForm::ServerDiagnosticsClick(TComponent* /*Sender*/) { Services.Dialogs().ShowDiagnostics(); }

void TConfigForm::UserPanelBoxKeyDown(TComponent* /*Sender*/, std::uint16_t& Key, TShiftState /*Shift*/) {
  if (Key == VK_DELETE) DeleteItemClick(nullptr);
}

// ---------------------------------------------------------------------------
// Connect items, status bar.

void TConfigForm::UpdateConnectItems() {
  ConnectItem->SetEnabled(!ConsoleConnected);
  DisconnectItem->SetEnabled(ConsoleConnected);
  // The speed buttons belong to the toolbar, which may not have made them.
  if (auto* speed = Find<TControl>("ConnectSpeed")) speed->SetEnabled(!ConsoleConnected);
  if (auto* speed = Find<TControl>("DisconnectSpeed")) speed->SetEnabled(ConsoleConnected);
  RepaintStatusBar();
}

void TConfigForm::RepaintStatusBar() {
  std::vector<TStatusPanel> panels = StatusBar->Panels();
  panels.resize(3);
  // The image of the server field comes from the small image list.
  panels[0].ImageIndex = 26;
  const std::string remote = RemoteMode ? Services.Remote().RemoteServerText() : std::string();
  panels[0].Text = remote.empty() ? std::string(MessageTexts::cLocalServer) : remote;
  if (const TNavigationNode* current = NavigationRecord(CurrentNode)) {
    panels[1].Text = current->Title;
    panels[1].ImageIndex = current->SmallImage;
  } else {
    panels[1].Text.clear();
    panels[1].ImageIndex = -1;
  }
  panels[2].Text = InterfaceModeCaption();
  panels[2].ImageIndex = -1;
  StatusBar->SetPanels(std::move(panels));
}

// ---------------------------------------------------------------------------
// Help menu, tray, options.

void TConfigForm::AboutItemClick(TComponent* /*Sender*/) { Services.Dialogs().ShowAbout(); }

void TConfigForm::WWWLabelClick(TComponent* Sender) {
  if (!Sender) return;
  for (const TWebLink& link : kWebLinks) {
    if (link.Tag != Sender->Tag) continue;
    const std::string& address = ProductInfo.*link.Address;
    if (!address.empty()) RunShell(nullptr, "open", address, "", "", kShowNormal);
    return;
  }
}

void TConfigForm::OpenSystrayClick(TComponent* /*Sender*/) { TrayIcon->RestoreApplication(); }

void TConfigForm::AddSystrayOnMinimizeClick(TComponent* /*Sender*/) {
  AddSystrayOnMinimize->SetChecked(!AddSystrayOnMinimize->Checked());
  TrayIcon->SetActive(AddSystrayOnMinimize->Checked());
}

void TConfigForm::SafeConfirmExecute(TComponent* Sender) {
  // The pages' delete questions read the flag at once, not after Apply.
  if (auto* item = dynamic_cast<TMenuItem*>(Sender)) ServerSettings().SetSafeConfirm(item->Checked());
  ConfigChange(Sender);
}

void TConfigForm::AutoRefreshClick(TComponent* /*Sender*/) { AutoRefresh->SetChecked(!AutoRefresh->Checked()); }

void TConfigForm::PageControlFocusChange(TComponent* Sender) {
  auto* pages = dynamic_cast<TPageControl*>(Sender);
  if (!pages || !pages->ActivePage()) return;
  // A sheet that cannot take the focus (hidden, disabled) keeps it where it is.
  if (pages->ActivePage()->CanFocus()) pages->ActivePage()->SetFocus();
}

void TConfigForm::ServicesLoggingEnter(TComponent* /*Sender*/) {
  for (const char* name : {"ServicesLoggingDebug", "ServicesLoggingSummary"}) {
    auto* list = Find<TCheckListBox>(name);
    if (list && !list->Focused()) list->SetItemIndex(-1);
  }
}

// ---------------------------------------------------------------------------
// Pickers.

void TConfigForm::PathFolderAClick(TComponent* Sender) {
  if (!Sender || Sender->Tag < 0 || Sender->Tag >= static_cast<int>(std::size(kFolderEdits))) return;
  if (Sender->Tag == 9) {
    IAccountsFrame& accounts = Services.Accounts();
    std::string folder;
    if (!accounts.FieldText(TFrameField::DomainFolder, folder)) return;
    if (BrowseForFolder(this, "Browse for Folder", folder)) accounts.SetFieldText(TFrameField::DomainFolder, IncludeSlash(folder));
    return;
  }
  auto* edit = dynamic_cast<TEdit*>(FindComponentByPath(kFolderEdits[Sender->Tag], this));
  if (!edit) return;
  std::string folder = edit->Text();
  if (!BrowseForFolder(this, "Browse for Folder", folder)) return;
  edit->SetText(IncludeSlash(folder));
}

void TConfigForm::ToButtonClick(TComponent* Sender) {
  if (!Sender || Sender->Tag < 0 || Sender->Tag >= static_cast<int>(std::size(kDateFields))) return;
  const TDateField& target = kDateFields[Sender->Tag];
  std::string date;
  const bool found = target.Monitor ? Services.Monitor().DateText(target.MonitorField, date)
                                    : Services.Accounts().FieldText(target.AccountField, date);
  if (!found || !PickDateText(date)) return;
  if (target.Monitor)
    Services.Monitor().SetDateText(target.MonitorField, date);
  else
    Services.Accounts().SetFieldText(target.AccountField, date);
}

void TConfigForm::SMSelectButtonClick(TComponent*) {
  auto* edit = Find<TEdit>("ReportAddressEdit");
  if (!edit) return;
  std::string value = edit->Text();
  if (Services.Picker().SelectItem("", value, true, TAccountSelectForm::kPickAccount)) edit->SetText(value);
}

