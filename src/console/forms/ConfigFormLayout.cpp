// The main window's components: menus (ConfigFormMenus.cpp), the main timer, the toolbar strip,
// the navigation area on the left, the title, content and button areas on the
// right, and the status bar. The panels are empty until the parts that fill
// them (navigation, pages, monitor, toolbar) place their controls.
#include "console/MessageTexts.h"
#include "console/NavigationImages.h"
#include "console/ServicesListRules.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/MainWindowSize.h"

using namespace ui;

namespace {

// Makes a bevel-less panel owned by `owner`, placed in `parent` with the given alignment; the
// other panels here are built through it.
TPanel* PlainPanel(TComponent* owner, const std::string& name, TWinControl* parent, TAlign align) {
  auto* panel = owner->Make<TPanel>(name, parent);
  panel->SetBevelOuter(bvNone);
  panel->SetAlign(align);
  return panel;
}

}  // namespace

void TConfigForm::CreateComponents() {
  SetName("ConfigForm");
  SetBounds(0, 0, kMainWindowDefaultWidth, kMainWindowDefaultHeight);
  Position = poScreenCenter;

  CreateMenus();

  // The timer starts disabled with a one-second interval and is enabled elsewhere.
  Timer = Make<TTimer>("Timer");
  Timer->SetEnabled(false);
  Timer->SetInterval(1000);
  Timer->OnTimer = [this](TComponent* s) { TimerTimer(s); };

  CustomToolbarPanel = PlainPanel(this, "CustomToolbarPanel", this, alTop);
  CustomToolbarPanel->SetHeight(30);

  StatusBar = Make<TStatusBar>("StatusBar", this);
  StatusBar->SetHeight(22);
  // The status bar has three panels, 240, 300 and 160 wide, and the first starts with the
  // local-server text.
  StatusBar->SetPanels({{MessageTexts::cLocalServer, 240, -1}, {"", 300, -1}, {"", 160, -1}});

  LeftPanel = PlainPanel(this, "LeftPanel", this, alLeft);
  LeftPanel->SetWidth(230);
  NodeMenu = Make<TTreeView>("NodeMenu", LeftPanel);
  NodeMenu->SetAlign(alClient);

  LeftSplitter = Make<TSplitter>("LeftSplitter", this);
  // The splitter starts at LeftPanel's right edge, 230, and cannot shrink the left side below 120.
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
  // Apply starts disabled until a change is made.
  ApplyButton->SetEnabled(false);  // nothing changed yet
  ApplyButton->OnClick = [this](TComponent* s) { OKButtonClick(s); };

  ContentPanel = PlainPanel(this, "ContentPanel", RightPanel, alClient);
  ContentPanel->SetBevelOuter(bvLowered);
  // Every content panel is created hidden and client-aligned inside ContentPanel, so one at a time
  // can be shown. AccountsPanel and ServicesPanel are then looked up by name; ContentPanelNamed
  // gives null for a name not in kContentPanelNames.
  for (const char* name : kContentPanelNames) {
    TPanel* panel = PlainPanel(this, name, ContentPanel, alClient);
    panel->SetVisible(false);
  }
  AccountsPanel = ContentPanelNamed("AccountsPanel");
  ServicesPanel = ContentPanelNamed("ServicesPanel");

  // The services page's commands above its list.
  ServiceButtonsPanel = PlainPanel(this, "ServiceButtonsPanel", ServicesPanel, alTop);
  ServiceButtonsPanel->SetHeight(38);
  struct TCommand {
    TButton** Button;
    const char* Name;
    const char* Caption;
    int Tag;
    int Width;
  };
  // Start has tag 1, Restart tag 2, and the others tag 0.
  const TCommand commands[] = {
      {&StartButton, "StartButton", "Start", 1, 80},       {&StopButton, "StopButton", "Stop", 0, 80},
      {&RestartButton, "RestartButton", "Restart", 2, 80}, {&RestartAllButton, "RestartAllButton", "Restart All", 0, 100},
      {&ServiceEditButton, "ServiceEditButton", "Properties...", 0, 100},
  };
  // Buttons are laid out left to right with 6 pixels between them. Their left edges come out as 8,
  // 94, 180, 266 and 372.
  int left = 8;
  for (const TCommand& c : commands) {
    *c.Button = Make<TButton>(c.Name, ServiceButtonsPanel);
    (*c.Button)->SetCaption(c.Caption);
    (*c.Button)->Tag = c.Tag;
    (*c.Button)->SetBounds(left, 6, c.Width, 26);
    (*c.Button)->SetEnabled(false);  // until a row is selected
    left += c.Width + 6;
  }
  // Restart All is the only button enabled at once and the only one given a handler here; the rest
  // stay disabled.
  RestartAllButton->SetEnabled(true);
  RestartAllButton->OnClick = [this](TComponent* s) { RestartAllClick(s); };

  ServiceImages = Make<TImageList>("ServiceImages");
  // Indexes 0 to niCount-1 hold the navigation images. Running is at niCount and stopped at
  // niCount+1, so the add order fixes these indexes.
  for (int i = 0; i < niCount; ++i) ServiceImages->Add(NavigationImageXPM(i, 1));
  ServiceImages->Add(ServiceStateImageXPM(true));   // kServiceRunningImage
  ServiceImages->Add(ServiceStateImageXPM(false));  // kServiceStoppedImage

  ServicesList = Make<TExtListViewManagement<TServiceRow>>("ServicesList", ServicesPanel);
  ServicesList->SetSmallImages(ServiceImages);
  ServicesList->SetPopupMenu(ServicesPopup);
  ServicesList->SetAlign(alClient);
  ServicesList->SetViewStyle(vsReport);
  ServicesList->SetMultiSelect(true);
  ServicesList->AddColumn("Service", 130);
  ServicesList->AddColumn("State", 90);
  ServicesList->AddColumn("Running Time", 100);
  ServicesList->AddColumn("Connections", 80, taRightJustify);
  ServicesList->AddColumn("Peak", 80, taRightJustify);
  ServicesList->AddColumn("Data Transferred", 110, taRightJustify);
  ServicesList->AddColumn("Memory", 80, taRightJustify);

  // Navigation and settings pages are built last, once the panels they fill exist.
  CreateNavigationComponents();
  CreateSettingsPages();
}

// A panel is returned only when it is a direct child of ContentPanel, so a same-named control
// elsewhere gives null.
TPanel* TConfigForm::ContentPanelNamed(const std::string& name) const {
  auto* panel = Find<TPanel>(name);
  return panel && panel->Parent() == ContentPanel ? panel : nullptr;
}
