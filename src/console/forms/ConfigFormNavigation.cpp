// The main window's navigation: the tree built from "menu.xml", the content
// shown for a node (a panel, a web page, the node's children or a command),
// each panel's enter step, the expand state kept in the preferences, and the
// menu commands that open a monitor panel for the current selection.
#include <exception>
#include <functional>

#include "console/NavigationImages.h"
#include "console/NavigationTree.h"
#include "console/SettingsPageSteps.h"
#include "console/forms/ConfigForm.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerPaths.h"

using namespace ui;

namespace {

// A title label shows "&" as the mark of a hotkey unless it is doubled.
std::string LiteralAmpersands(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

}  // namespace

void TConfigForm::CreateNavigationComponents() {
  SmallImageList = Make<TImageList>("SmallImageList");
  LargeImageList = Make<TImageList>("LargeImageList");
  LargeImageList->Width = LargeImageList->Height = 32;
  AddNavigationImages(*SmallImageList, *LargeImageList);
  ImageList = Make<TImageList>("ImageList");
  AddToolbarImages(*ImageList);
  CustomToolbarPanel->SetPopupMenu(ToolbarPopup);

  NodeMenu->SetImages(SmallImageList);
  NodeMenu->OnChange = [this](TComponent* s, TTreeNode* n) { NodeMenuChange(s, n); };
  StatusBar->SetImages(SmallImageList);

  ChildrenNodes = Make<TListView>("ChildrenNodes", ContentPanel);
  ChildrenNodes->SetAlign(alClient);
  ChildrenNodes->SetViewStyle(vsIcon);
  ChildrenNodes->SetLargeImages(LargeImageList);
  ChildrenNodes->SetSmallImages(SmallImageList);
  ChildrenNodes->SetVisible(false);
  ChildrenNodes->OnDblClick = [this](TComponent* s) { ChildrenNodesDblClick(s); };

  URLPanel = ContentPanelNamed("URLPanel");
  URLLabel = Make<TLabel>("URLLabel", URLPanel);
  URLLabel->SetBounds(16, 16, 560, 22);

  StatisticsItem->OnClick = [this](TComponent* s) { DomainStatsButtonClick(s); };
  UsersStatisticsItem->OnClick = [this](TComponent* s) { UsersStatisticsItemClick(s); };
  UsersMailboxItem->OnClick = [this](TComponent* s) { UsersMailboxItemClick(s); };
  UsersSpamFolderItem->OnClick = [this](TComponent* s) { UsersMailboxItemClick(s); };

  SetPanelEnterSteps();
}

// What a panel loads when it is shown. Pages that load from the server do it
// once after each reload (their own loaded flag), so showing a panel again is
// cheap. Panels whose controls belong to the main window need no step.
void TConfigForm::SetPanelEnterSteps() {
  auto on = [this](const char* panelName, std::function<void()> step) {
    if (TPanel* panel = ContentPanelNamed(panelName)) panel->OnEnter = [step](TComponent*) { step(); };
  };
  // Every panel shows the pages whose rows name it, looked up when it is
  // entered; the panels below do more and set their own step.
  for (const char* name : kContentPanelNames) on(name, [this, name] { ShowPanelPages(Services, Rows(), name); });

  on("AccountsPanel", [this] {
    IAccountsFrame& accounts = Services.Accounts();
    accounts.BWDomainSheetShow();
    if (accounts.TreeLoaded()) return;
    accounts.ReloadAccountsTree();
    // An installation without domains starts with the new-domain page.
    if (GetDomainCount() == 0) accounts.AddDomainItemClick();
  });
  on("FilteringPanel", [this] {
    // The black and white list sheet is filled only while its panel shows.
    const bool shown = CurrentContent && CurrentContent == ContentPanelNamed("FilteringPanel");
    for (TSettingsPageKind kind : Rows().PanelPages("FilteringPanel"))
      if (kind != TSettingsPageKind::BlackWhite || shown) Services.Page(kind).FormShow();
  });
  on("GroupWarePanel", [this] {
    // The loader sets the flag; until one is registered the page stays
    // unread, and Apply then leaves the GroupWare files alone.
    if (!GroupWareSettingsLoaded) Services.Commands().LoadGroupWareSettings();
    ShowPanelPages(Services, Rows(), "GroupWarePanel");
  });
  on("MessageQueuePanel", [this] { Services.Monitor().ActivateMessageQueue(); });
  on("TrafficPanel", [this] { Services.Monitor().ActivateTrafficCharts(); });
  on("CountersPanel", [this] { Services.Monitor().ActivateServiceStatistics(); });
  on("SessionsPanel", [this] { Services.Monitor().ActivateSessions(); });
  on("LogsPanel", [this] { Services.Monitor().ActivateLogs(); });
  on("UserStatisticsPanel", [this] { Services.Monitor().ActivateUserStatistics(); });
  on("ChallengePanel", [this] { Services.Monitor().ActivateChallengeQueue(); });
}

std::int32_t TConfigForm::AddImageFromSpec(TImageList& list, const std::string& text) {
  const std::string install = InstallFolder();
  return ::AddImageFromSpec(list, text, install.empty() ? std::string() : NativePath(install));
}

void TConfigForm::BuildNavigationTree() {
  // The list items point at node records that the rebuild frees.
  ChildrenNodes->Clear();
  CurrentNode = nullptr;
  NodeMenu->BeginUpdate();
  LoadNavigationMenu(NativePath(InstallFolder() + "xml\\menu.xml"), *NodeMenu,
                     [this](const std::string& spec, bool large) {
                       return AddImageFromSpec(large ? *LargeImageList : *SmallImageList, spec);
                     });
  // The interface files decide which of the new nodes show.
  ApplyStoredInterfaceFiles();
  NodeMenu->EndUpdate();
}

TTreeNode* TConfigForm::FindNodeById(const std::string& id) const { return ::FindNodeById(*NodeMenu, id); }

void TConfigForm::NodeMenuChange(TComponent* /*Sender*/, TTreeNode* Node) { SelectNavigationNode(Node); }

void TConfigForm::SelectNavigationNode(TTreeNode* node) {
  const TNavigationNode* record = NavigationRecord(node);
  if (!record) return;
  CurrentNode = node;
  ShowNodeTitle();
  HelpContext = record->HelpContext;
  TitleImage->SetColor(clWhite);
  TitleImage->SetPictureFromList(*LargeImageList, record->LargeImage);

  if (!record->PanelName.empty()) ShowPanel(record->PanelName, nullptr, true);
  else if (!record->URL.empty()) ShowUrlPanel(record->URL);
  else if (record->Type != "FUNCTION") ShowChildrenList();
  else RunNodeFunction(record->ID);

  // The status bar's node field follows the node whose content shows.
  RepaintStatusBar();
}

void TConfigForm::ShowNodeTitle() {
  if (const TNavigationNode* record = NavigationRecord(CurrentNode))
    TitleLabel->SetCaption(LiteralAmpersands(record->Title));
}

void TConfigForm::ShowPanel(const std::string& name, TControl* panel, bool keepNode) {
  if (!keepNode) {
    CurrentNode = nullptr;
    RepaintStatusBar();
  }
  // Only panels move into the content area: a name that finds a button or
  // a form shows nothing rather than tearing it out of its place.
  if (!panel) panel = dynamic_cast<TPanel*>(FindComponentByPath(name, this));
  SetCurrentPanel(panel);
  if (!panel) return;
  if (auto* control = dynamic_cast<TWinControl*>(panel); control && control->OnEnter) control->OnEnter(control);

  // Keeps the tree, the title and the status bar in step with what shows.
  TTreeNode* node = FindNodeById(panel->Name());
  if (node && node != NodeMenu->Focused()) SetCurrentNode(node);
}

void TConfigForm::ShowUrlPanel(const std::string& url) {
  SetCurrentPanel(URLPanel);
  if (url != LastURL) {
    URLLabel->SetCaption(url);
    Services.Wizards().NavigateUrl(url);
  }
  LastURL = url;
}

void TConfigForm::ShowChildrenList() {
  SetCurrentPanel(ChildrenNodes);
  ChildrenNodes->BeginUpdate();
  ChildrenNodes->Clear();
  if (CurrentNode) {
    for (int i = 0; i < CurrentNode->Count(); ++i) {
      TNavigationNode* record = NavigationRecord(CurrentNode->Item(i));
      if (!record || record->Visible != 1) continue;
      TListItem* item = ChildrenNodes->AddItem();
      item->SetImageIndex(record->LargeImage);
      item->SetCaption(record->Title);
      item->Data = record;
    }
  }
  ChildrenNodes->EndUpdate();
}

// Hides what showed and brings `component` into the content area, shown.
void TConfigForm::SetCurrentPanel(TControl* component) {
  if (CurrentContent && CurrentContent != component) CurrentContent->Hide();
  CurrentContent = component;
  UpdateSelectionItems();
  if (!component) return;
  if (component->Parent() != ContentPanel) component->SetParent(ContentPanel);
  component->BringToFront();
  component->Show();
}

void TConfigForm::SetCurrentNode(TTreeNode* node) {
  NodeMenu->SetFocused(node);
  NodeMenu->Select(node);
}

void TConfigForm::ChildrenNodesDblClick(TComponent* /*Sender*/) {
  TListItem* item = ChildrenNodes->Selected();
  if (!item) item = ChildrenNodes->ItemFocused();
  if (!item || !item->Data) return;
  SetCurrentNode(static_cast<TNavigationNode*>(item->Data)->Node);
}

void TConfigForm::SetPanelNodeVisible(TControl* panel, bool visible) {
  if (panel) SetNodeShown(FindNodeById(panel->Name()), visible);
}

void TConfigForm::RunNodeFunction(const std::string& command) {
  const TNodeFunction function = ParseNodeFunction(command);
  if (function.Name == "NEWDOMAIN") {
    Services.Accounts().AddDomainItemClick();
  } else if (function.Name == "NEWACCOUNT") {
    // The frame reads the account kind from the window's Tag as well.
    Tag = NodeFunctionNumber(function, 0);
    Services.Accounts().NewUserItemClick(Tag);
  }
}

void TConfigForm::ReinitNavigationTree() {
  NodeMenu->BeginUpdate();
  NodeMenu->ForEachNode([](TTreeNode* node) {
    if (const TNavigationNode* record = NavigationRecord(node)) {
      node->SetText(record->Title);
      node->SetImageIndex(record->SmallImage);
      node->SetSelectedIndex(record->SmallImage);
    }
  });
  NodeMenu->EndUpdate();
}

void TConfigForm::SyncTreeState(std::string& menuState, bool save) {
  try {
    if (save) {
      menuState = CollectTreeState(*NodeMenu);
    } else if (TTreeNode* first = NodeMenu->GetFirstNode()) {
      SetCurrentNode(first);
      if (!menuState.empty()) {
        ApplyTreeState(*NodeMenu, menuState);
        const std::string selected = Prefs.Record.SelectedNode();
        if (TTreeNode* node = selected.empty() ? nullptr : FindNodeById(selected)) SetCurrentNode(node);
      }
    }
  } catch (const std::exception&) {
    // A failing page step ends the walk; the tree stays usable.
  }
  ReinitNavigationTree();
}

std::optional<std::string> TConfigForm::SelectedNavigationNodeId() const {
  const TNavigationNode* record = NavigationRecord(NodeMenu->Selected());
  if (!record) return std::nullopt;
  return record->ID;
}

namespace {

// The account the accounts frame shows, as "alias@domain": the first of its
// ";"-separated aliases and the name of the domain shown.
std::string SelectedAccountAddress(TConfigForm& form) {
  std::string text;
  form.Services.Accounts().FieldText(TFrameField::UserAlias, text);
  text = text.substr(0, text.find(';'));
  return text + "@" + GetDomainName(form.Services.Accounts().DomainIndex());
}

}  // namespace

void TConfigForm::DomainStatsButtonClick(TComponent* /*Sender*/) {
  ShowPanel("VolumePanel", ContentPanelNamed("VolumePanel"), false);
  try {
    if (StatisticsItem->Tag == 1) {
      std::string domain;
      Services.Accounts().FieldText(TFrameField::DomainName, domain);
      Services.Monitor().ShowVolumeOf(1, domain);
    } else if (StatisticsItem->Tag == 2) {
      Services.Monitor().ShowVolumeOf(2, SelectedAccountAddress(*this));
    }
  } catch (...) {
    LogCaughtException("Showing the statistics");
    // A view that cannot show the figures leaves the panel as it is.
  }
}

void TConfigForm::UsersStatisticsItemClick(TComponent* /*Sender*/) {
  ShowPanel("UserStatisticsPanel", ContentPanelNamed("UserStatisticsPanel"), false);
  Services.Monitor().ShowUserStatisticsOf(SelectedAccountAddress(*this));
}

void TConfigForm::ServiceStatisticsItemClick(TComponent* /*Sender*/) {
  try {
    Services.Monitor().SelectServiceStatistics(ServicesList->ItemIndex());
    ShowPanel("CountersPanel", ContentPanelNamed("CountersPanel"), false);
  } catch (...) {
    LogCaughtException("Showing the service counters");
    // As above: the counters stay as they were.
  }
}

void TConfigForm::UsersMailboxItemClick(TComponent* Sender) {
  Services.Accounts().UserPanelBoxDblClick(Sender ? Sender->Tag : 0);
}
