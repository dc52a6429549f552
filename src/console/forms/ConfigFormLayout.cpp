// The main window's components: menus, the main timer, the toolbar strip,
// the navigation area on the left, the title, content and button areas on the
// right, and the status bar. The panels are empty until the parts that fill
// them (navigation, pages, monitor, toolbar) place their controls.
#include "console/MessageTexts.h"
#include "console/forms/ConfigForm.h"

using namespace ui;

namespace {

TMenuItem* AddItem(TComponent* owner, TMenuItem* parent, const std::string& name, const std::string& caption) {
  auto* item = owner->Make<TMenuItem>(name);
  item->SetCaption(caption);
  parent->Add(item);
  return item;
}

TPanel* PlainPanel(TComponent* owner, const std::string& name, TWinControl* parent, TAlign align) {
  auto* panel = owner->Make<TPanel>(name, parent);
  panel->SetBevelOuter(bvNone);
  panel->SetAlign(align);
  return panel;
}

}  // namespace

void TConfigForm::CreateComponents() {
  SetName("ConfigForm");
  SetBounds(0, 0, 920, 640);
  Position = poScreenCenter;

  MainMenu = Make<TMainMenu>("MainMenu");
  FileMenu = AddItem(this, MainMenu->Items(), "FileMenu", "&File");
  SaveItem = AddItem(this, FileMenu, "SaveItem", "Save Config");
  SaveItem->OnClick = [this](TComponent* s) { OKButtonClick(s); };
  RefreshItem = AddItem(this, FileMenu, "RefreshItem", "Reload Config");
  RefreshItem->OnClick = [this](TComponent* s) { RefreshItemClick(s); };
  RestoreItem = AddItem(this, FileMenu, "RestoreItem", "Restore Configuration...");
  RestoreItem->OnClick = [this](TComponent* s) { RestoreItemClick(s); };
  AddItem(this, FileMenu, "FileLine1", "-");
  ExitItem = AddItem(this, FileMenu, "ExitItem", "Exit");
  ExitItem->OnClick = [this](TComponent* s) { CancelButtonClick(s); };

  AccountsMenu = AddItem(this, MainMenu->Items(), "AccountsMenu", "&Accounts");
  CopyItem = AddItem(this, AccountsMenu, "CopyItem", "Copy");
  CutItem = AddItem(this, AccountsMenu, "CutItem", "Cut");
  PasteItem = AddItem(this, AccountsMenu, "PasteItem", "Paste");
  DeleteItem = AddItem(this, AccountsMenu, "DeleteItem", "Delete");
  AddItem(this, AccountsMenu, "AccountsLine1", "-");
  MakePrimaryItem = AddItem(this, AccountsMenu, "MakePrimaryItem", "Make Primary");
  AddItem(this, AccountsMenu, "AccountsLine2", "-");
  StatisticsItem = AddItem(this, AccountsMenu, "StatisticsItem", "Volume...");
  UsersMailboxItem = AddItem(this, AccountsMenu, "UsersMailboxItem", "User's Mailbox...");
  UsersSpamFolderItem = AddItem(this, AccountsMenu, "UsersSpamFolderItem", "User's Spam Folder...");
  UsersSpamFolderItem->Tag = 1;
  UsersStatisticsItem = AddItem(this, AccountsMenu, "UsersStatisticsItem", "User's Statistics...");

  OptionsMenu = AddItem(this, MainMenu->Items(), "OptionsMenu", "&Options");
  ShowSplashScreen = AddItem(this, OptionsMenu, "ShowSplashScreen", "Show splash screen at startup");
  AutoRefresh = AddItem(this, OptionsMenu, "AutoRefresh", "Automatically refresh selected statistics panel");
  DoNotCheckInternet = AddItem(this, OptionsMenu, "DoNotCheckInternet", "Do not check for new version on the Internet");
  for (TMenuItem* toggle : {ShowSplashScreen, AutoRefresh, DoNotCheckInternet}) toggle->AutoCheck = true;
  SetMenu(MainMenu);

  SystrayMenu = Make<TPopupMenu>("SystrayMenu");
  ExitSystray = AddItem(this, SystrayMenu->Items(), "ExitSystray", "Exit");
  ExitSystray->OnClick = [this](TComponent* s) { CancelButtonClick(s); };

  ActionList = Make<TActionList>("ActionList");
  SaveItemF2 = ActionList->AddAction("SaveItemF2", ShortCut(VK_F1 + 1, 0), [this](TComponent* s) { OKButtonClick(s); });

  Timer = Make<TTimer>("Timer");
  Timer->SetEnabled(false);
  Timer->SetInterval(1000);
  Timer->OnTimer = [this](TComponent* s) { TimerTimer(s); };

  CustomToolbarPanel = PlainPanel(this, "CustomToolbarPanel", this, alTop);
  CustomToolbarPanel->SetHeight(30);

  StatusBar = Make<TStatusBar>("StatusBar", this);
  StatusBar->SetHeight(22);
  StatusBar->SetPanels({{MessageTexts::cLocalServer, 240, -1}, {"", 300, -1}, {"", 160, -1}});

  LeftPanel = PlainPanel(this, "LeftPanel", this, alLeft);
  LeftPanel->SetWidth(230);
  NodeMenu = Make<TTreeView>("NodeMenu", LeftPanel);
  NodeMenu->SetAlign(alClient);

  LeftSplitter = Make<TSplitter>("LeftSplitter", this);
  LeftSplitter->SetLeft(LeftPanel->Width());
  LeftSplitter->SetWidth(4);
  LeftSplitter->MinSize = 120;

  RightPanel = PlainPanel(this, "RightPanel", this, alClient);

  TitlePanel = PlainPanel(this, "TitlePanel", RightPanel, alTop);
  TitlePanel->SetHeight(44);
  TitlePanel->SetColor(clWhite);
  TitlePanel->SetBevelOuter(bvLowered);
  TitleImage = Make<TImage>("TitleImage", TitlePanel);
  TitleImage->SetBounds(8, 6, 32, 32);
  TitleImage->SetColor(clWhite);
  TitleLabel = Make<TLabel>("TitleLabel", TitlePanel);
  TitleLabel->SetBounds(48, 12, 600, 22);
  TFont titleFont;
  titleFont.Bold = true;
  titleFont.Size = 12;
  TitleLabel->SetFont(titleFont);

  ButtonPanel = PlainPanel(this, "ButtonPanel", RightPanel, alBottom);
  ButtonPanel->SetHeight(40);
  auto* applyArea = PlainPanel(this, "ApplyArea", ButtonPanel, alRight);
  applyArea->SetWidth(112);
  ApplyButton = Make<TButton>("ApplyButton", applyArea);
  ApplyButton->SetCaption("Apply");
  ApplyButton->SetBounds(12, 7, 90, 26);
  ApplyButton->SetEnabled(false);  // nothing changed yet
  ApplyButton->OnClick = [this](TComponent* s) { OKButtonClick(s); };

  ContentPanel = PlainPanel(this, "ContentPanel", RightPanel, alClient);
  ContentPanel->SetBevelOuter(bvLowered);
  for (const char* name : kContentPanelNames) {
    TPanel* panel = PlainPanel(this, name, ContentPanel, alClient);
    panel->SetVisible(false);
  }
  AccountsPanel = ContentPanelNamed("AccountsPanel");
  ServicesPanel = ContentPanelNamed("ServicesPanel");

  ServicesList = Make<TExtListViewManagement<TServiceRow>>("ServicesList", ServicesPanel);
  ServicesList->SetAlign(alClient);
  ServicesList->SetViewStyle(vsReport);
  ServicesList->SetMultiSelect(true);
  ServicesList->AddColumn("Service", 130);
  ServicesList->AddColumn("State", 90);
  ServicesList->AddColumn("Running Time", 100);
  ServicesList->AddColumn("Connections", 80, taRightJustify);
  ServicesList->AddColumn("Peak", 80, taRightJustify);
  ServicesList->AddColumn("Data Transferred", 100, taRightJustify);
  ServicesList->AddColumn("Memory", 80, taRightJustify);

  CreateSettingsPages();
  AddPageSteps();
}

TPanel* TConfigForm::ContentPanelNamed(const std::string& name) const {
  auto* panel = Find<TPanel>(name);
  return panel && panel->Parent() == ContentPanel ? panel : nullptr;
}
