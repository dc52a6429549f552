/*
 * Implements the proxy page as a page of controls on the TCustomDataFilePage pattern, stored in
 * "proxy.dat". RowsFromText parses the file text into the shared ProxySettings(), and
 * ProxySettingsText turns them back into file text. RefreshRows copies the settings into the
 * controls with filling_ set, so no change is reported. Any user edit goes to ActiveBoxClick,
 * which marks Changed, updates which controls are enabled and tells the host. SaveChanges copies
 * the controls back through ControlsToSettings and saves the file. The filter buttons open the
 * filter files in the host's editor.
 */
#include "pages/services/ProxyForm.h"

#include <algorithm>

#include "console/ControlKit.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "store/settings/PathResolution.h"
#include "store/services/ProxySettings.h"

using namespace ui;

namespace {

// Default filter file names, used when "proxy.dat" names none and passed to the editor along with
// each path.
constexpr char kFilterFile[] = "proxyfilter.dat";
constexpr char kTunnelFilterFile[] = "proxytunnelfilter.dat";
// Tags that tell the two filter buttons apart in the shared FilterButtonClick.
constexpr int kFilterTag = 2;
constexpr int kTunnelFilterTag = 3;

// Text settings are cut to kProxyText before they are stored.
std::string CutText(const std::string& text) { return CutField(text, kProxyText); }

}  // namespace

TProxyForm::TProxyForm(TComponent* owner)
    : TCustomDataFilePage(owner, {&ProxyFormRow(), "proxy.dat", "Proxy Server Settings", "ProxyPanel", "", {},
                                  true}) {
  SetName("ProxyForm");
  // A page of controls: the list buttons of the pattern have nothing to do.
  for (TButton* b : {AddButton, EditButton, DeleteButton, UpButton, DownButton, FileButton}) b->SetVisible(false);
  ProxyPages = Make<TPageControl>("ProxyPages", ContentPanel);
  ProxyPages->SetAlign(alClient);
  const TControlKit kit(*this);
  TControlRows rows(kit, {.FieldLeft = 220, .FieldWidth = 200, .CheckWidth = 400});

  TTabSheet* general = kit.Sheet("", ProxyPages, "General");
  rows.Group("", general, "General", 8, 6, 440, 80, 20);
  ActiveBox = rows.Check("ActiveBox", "Active");
  ParentProxyEdit = rows.Field("ParentProxyEdit", "Parent proxy:");
  rows.Group("", general, "Logging", 8, 92, 440, 190, 20);
  LoggingBox = rows.Check("LoggingBox", "Logging");
  FormatBox = rows.Combo("FormatBox", "Format:", {"Standard", "W3C extended"});
  TypeBox = rows.Combo("TypeBox", "Type:", {"Standard", "Day"});
  LogPathEdit = rows.Field("LogPathEdit", "Logging path:", 220, 170);
  LogPathButton = kit.Button("LogPathButton", rows.Parent(), "...", 394, rows.Top() - 30, 26, 23);
  DeleteLogsEdit = rows.Field("DeleteLogsEdit", "Delete logs older than (Days):");

  TTabSheet* security = kit.Sheet("", ProxyPages, "Security");
  rows.Group("", security, "Authentication", 8, 6, 440, 200, 20);
  AuthenticateBox = rows.Check("AuthenticateBox", "Require user authentication");
  kit.Label("", rows.Parent(), "Users:", 10, rows.Top() + 4, 200, 17);
  // Moves the row position down 22 so the memo starts under the "Users:" label.
  rows.Skip(22);
  UsersMemo = kit.Memo("UsersMemo", rows.Parent(), 10, rows.Top(), 410, 110);
  UsersMemo->SetHint("Syntax: username:password");
  rows.Group("", security, "Filters", 8, 212, 440, 60, 20);
  FilterButton = kit.Button("FilterButton", rows.Parent(), "Proxy Filter...", 10, 22, 160, 25);
  FilterButton->Tag = kFilterTag;
  TunnelFilterButton = kit.Button("TunnelFilterButton", rows.Parent(), "Proxy Tunnel Filter...", 180, 22, 160, 25);
  TunnelFilterButton->Tag = kTunnelFilterTag;

  TTabSheet* antivirus = kit.Sheet("", ProxyPages, "Antivirus");
  rows.Group("", antivirus, "Antivirus", 8, 6, 440, 180, 20);
  AntivirusBox = rows.Check("AntivirusBox", "Enabled");
  BypassEdit = rows.Field("BypassEdit", "Bypass types:");
  rows.Skip(4);
  SizeEdit = rows.Field("SizeEdit", "Number of bytes to hold in memory before using large files mode:", 340, 80);
  PercentageEdit = rows.Field("PercentageEdit", "Percentage of size to send to browser for large files (%):", 340, 80);
  ProxyPages->SetActivePageIndex(0);

  // Every control that holds a setting shares one change handler, so any edit marks the page
  // changed.
  const TNotifyEvent change = [this](TComponent* s) { ActiveBoxClick(s); };
  for (TCheckBox* c : {ActiveBox, LoggingBox, AuthenticateBox, AntivirusBox}) c->OnChange = change;
  for (TComboBox* c : {FormatBox, TypeBox}) c->OnChange = change;
  for (TCustomEdit* e : std::initializer_list<TCustomEdit*>{ParentProxyEdit, LogPathEdit, DeleteLogsEdit, UsersMemo,
                                                            BypassEdit, SizeEdit, PercentageEdit})
    e->OnChange = change;
  LogPathButton->OnClick = [this](TComponent* s) { PathFolderBClick(s); };
  FilterButton->OnClick = [this](TComponent* s) { FilterButtonClick(s); };
  // Both filter buttons share a handler, and Tag decides which file opens.
  TunnelFilterButton->OnClick = [this](TComponent* s) { FilterButtonClick(s); };
}

TWinControl* TProxyForm::HostControl(IPageHost& main) {
  // The web sites come first on the panel, whichever page is made first.
  ProxySheet = HostSheet(main, "ProxySheet", "Proxy", {{"WebSheet", "Web Service"}});
  return ProxySheet;
}

void TProxyForm::FormShow() {
  if (!Loaded) {
    // Antivirus availability is read once per load, before the base shows the page.
    // EngineInfoArrived updates it later.
    if (HasPageHost()) AntivirusAvailable = PageHost().AntiVirusReady();
  }
  TCustomDataFilePage::FormShow();
}

void TProxyForm::EngineInfoArrived() {
  // Before the page is loaded there is nothing to update; the next FormShow reads availability
  // anyway.
  if (!Loaded || !HasPageHost()) return;
  AntivirusAvailable = PageHost().AntiVirusReady();
  UpdateEnabled();
}

void TProxyForm::ResetLoaded() {
  TCustomDataFilePage::ResetLoaded();
  // Changed is cleared together with the loaded state, so a reset page has nothing pending.
  Changed = false;
}

// For this page the rows are the settings, so clearing them resets the shared ProxySettings().
void TProxyForm::ClearRows() { ResetProxySettings(); }

void TProxyForm::RowsFromText(const std::string& text) {
  ParseProxySettings(text);
  TProxySettings& s = ProxySettings();
  // Empty filter names fall back to the defaults, so FilterButtonClick has a name to resolve.
  if (s.FilterFile.empty()) s.FilterFile = kFilterFile;
  if (s.TunnelFilterFile.empty()) s.TunnelFilterFile = kTunnelFilterFile;
}

void TProxyForm::RefreshRows() {
  IPageHost& main = PageHost();
  // Filling the controls is no change: Apply stays as it is.
  const bool wasLoading = main.SettingsLoading();
  // The previous loading state is kept and put back at the end, so a call made during a larger
  // load leaves it on.
  if (HasPageHost()) main.SetSettingsLoading(true);
  // filling_ makes ActiveBoxClick ignore any OnChange events the setters below raise.
  filling_ = true;
  const TProxySettings& s = ProxySettings();
  ActiveBox->SetChecked(!s.Off);
  LoggingBox->SetChecked(s.Logging);
  // A non-empty path is shown with a trailing slash.
  LogPathEdit->SetText(s.LoggingPath.empty() ? s.LoggingPath : IncludeSlash(s.LoggingPath));
  ParentProxyEdit->SetText(s.ParentProxy);
  AuthenticateBox->SetChecked(s.Authenticate);
  // Day logging is item 1 of Type, and CommonLog is item 1 of Format ("W3C extended").
  TypeBox->SetItemIndex(s.DayLogging ? 1 : 0);
  DeleteLogsEdit->SetText(std::to_string(s.DeleteLogs));
  FormatBox->SetItemIndex(s.CommonLog ? 1 : 0);
  AntivirusBox->SetChecked(s.Antivirus);
  SizeEdit->SetText(std::to_string(s.AntivirusSize));
  PercentageEdit->SetText(std::to_string(s.AntivirusPercentage));
  std::string bypass = s.AntivirusBypass;
  // Leading and trailing ";" are stripped only from texts longer than two characters: ";exe;"
  // shows as "exe", while ";;" stays as it is.
  if (bypass.size() > 2) {
    if (bypass.front() == ';') bypass.erase(0, 1);
    if (bypass.back() == ';') bypass.pop_back();
  }
  BypassEdit->SetText(bypass);
  std::string users = s.Users;
  // Users are stored separated by ";" and shown one per memo line, so "u1:p1;u2:p2" becomes two
  // lines.
  std::replace(users.begin(), users.end(), ';', '\n');
  TStringArray lines;
  SplitToArray(users, '\n', lines, true);
  UsersMemo->SetLines(lines);
  filling_ = false;
  UpdateEnabled();
  // Changed is cleared after UpdateEnabled, so freshly filled controls count as saved.
  Changed = false;
  if (HasPageHost()) main.SetSettingsLoading(wasLoading);
}

void TProxyForm::ControlsToSettings() {
  TProxySettings& s = ProxySettings();
  // The Active box is stored inverted, as Off.
  s.Off = !ActiveBox->Checked();
  s.Logging = LoggingBox->Checked();
  s.LoggingPath = CutText(Trim(LogPathEdit->Text()));
  s.ParentProxy = CutText(Trim(ParentProxyEdit->Text()));
  s.Authenticate = AuthenticateBox->Checked();
  s.DayLogging = TypeBox->ItemIndex() == 1;
  // Number fields are trimmed, converted with StrToNum, then narrowed to 32 bits.
  s.DeleteLogs = static_cast<std::int32_t>(StrToNum(Trim(DeleteLogsEdit->Text())));
  s.CommonLog = FormatBox->ItemIndex() == 1;
  s.Antivirus = AntivirusBox->Checked();
  s.AntivirusSize = static_cast<std::int32_t>(StrToNum(Trim(SizeEdit->Text())));
  s.AntivirusPercentage = static_cast<std::int32_t>(StrToNum(Trim(PercentageEdit->Text())));
  s.AntivirusBypass = CutText(Trim(BypassEdit->Text()));
  TStringArray lines;
  SplitToArray(UsersMemo->Text(), '\n', lines, true);
  std::string users;
  // Memo lines are joined with ";", the reverse of the split in RefreshRows.
  for (const std::string& line : lines) users += (users.empty() ? "" : ";") + line;
  SetProxyUsers(users);
}

std::string TProxyForm::RowsToText() const { return ProxySettingsText(); }

void TProxyForm::SaveChanges(bool forced) {
  // Saves only a loaded, writable page, and only when something changed unless forced is set.
  if (!Loaded || (!Changed && !forced) || ReadOnly()) return;
  ControlsToSettings();
  // SavesDone counts completed saves. If SaveFile did not save, Changed stays set and a later call
  // tries again.
  const int before = SavesDone();
  SaveFile();
  if (SavesDone() != before) Changed = false;
}

void TProxyForm::ActiveBoxClick(TComponent* Sender) {
  if (filling_) return;
  Changed = true;
  UpdateEnabled();
  // Passes the sender to the host's ConfigChange for every user edit.
  PageHost().ConfigChange(Sender);
}

void TProxyForm::UpdateEnabled() {
  TCustomDataFilePage::UpdateEnabled();
  // Returns while the controls do not exist yet.
  if (!ActiveBox) return;
  // A disabled list or a read-only page disables the whole tab control.
  const bool writable = ListEnabled() && !ReadOnly();
  ProxyPages->SetEnabled(writable);
  const bool active = ActiveBox->Checked();
  for (TControl* c : std::initializer_list<TControl*>{LoggingBox, ParentProxyEdit, FilterButton, TunnelFilterButton,
                                                      AuthenticateBox})
    c->SetEnabled(active);
  const bool logging = active && LoggingBox->Checked();
  for (TControl* c : std::initializer_list<TControl*>{LogPathEdit, LogPathButton, TypeBox, FormatBox})
    c->SetEnabled(logging);
  // The age limit applies only to day logging, Type item 1.
  DeleteLogsEdit->SetEnabled(logging && TypeBox->ItemIndex() == 1);
  UsersMemo->SetEnabled(active && AuthenticateBox->Checked());
  AntivirusBox->SetEnabled(active && AntivirusAvailable);
  // Antivirus fields also need the engine to be ready. With the box unchecked the box stays usable
  // but its fields are off.
  const bool antivirus = active && AntivirusBox->Checked() && AntivirusAvailable;
  for (TControl* c : std::initializer_list<TControl*>{BypassEdit, SizeEdit, PercentageEdit}) c->SetEnabled(antivirus);
}

void TProxyForm::PathFolderBClick(TComponent*) {
  std::string folder = LogPathEdit->Text();
  if (!BrowseForFolder(this, "Browse for Folder", folder)) return;
  // The chosen folder is stored with a trailing slash; a cancelled browse changes nothing.
  LogPathEdit->SetText(IncludeSlash(folder));
}

void TProxyForm::FilterButtonClick(TComponent* Sender) {
  IPageHost& main = PageHost();
  // With no editor or no sender, nothing opens.
  if (!main.HostServices().HasEditor() || !Sender) return;
  const bool tunnel = Sender->Tag == kTunnelFilterTag;
  const TProxySettings& s = ProxySettings();
  std::string path;
  // ResolveConfigPath turns the stored name into a path. When it leaves path empty, nothing opens.
  ResolveConfigPath(tunnel ? s.TunnelFilterFile : s.FilterFile, "", path);
  if (path.empty()) return;
  main.HostServices().Editor().OpenFileInEditor(path, tunnel ? kTunnelFilterFile : kFilterFile);
}

const TPageRow& ProxyFormRow() {
  // Registers the page on WebServicePanel with its ranks for panel placement, reload and apply
  // order.
  static const TPageRow row{.FormName = "TProxyForm",
                            .CreationRank = 35,
                            .Factory = MakeConsoleForm<TProxyForm>,
                            .Page = TSettingsPageKind::Proxy,
                            .Panel = "WebServicePanel",
                            .PanelRank = 2,
                            .Reload = TReloadStep::Reset,
                            .ReloadRank = 2,
                            .ApplyRank = 1};
  return row;
}
