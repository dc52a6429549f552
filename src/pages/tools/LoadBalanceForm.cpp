/*
 * Edits the twelve positional lines of path.dat as a data-file page that saves on Apply instead of
 * after each change. A load runs BeforeLoad, which sets the reload box from the settings record
 * and suspends change tracking; RowsFromText then splits the text into lines_, and RefreshRows
 * copies the shown lines into the controls and ends the loading state. SaveChanges stores the
 * reload option and calls SaveFile, which writes what RowsToText gives: the controls laid over
 * lines_, so lines that are not shown keep what was read. filling_ keeps control fills from
 * counting as user changes.
 */
#include "pages/tools/LoadBalanceForm.h"

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"

using namespace ui;

namespace {

constexpr char kPathFileName[] = "path.dat";
// PathFileLines pads short input with empty lines and drops anything past the twelfth.
constexpr std::size_t kPathFileLineCount = 12;
// Line numbers, from 1.
constexpr int kLineConfig = 1;
constexpr int kLineUnused = 3;
constexpr int kLineServerID = 4;
constexpr int kLineLogon = 5;
constexpr int kLineAntiSpam = 6;
constexpr int kLineGroupWare = 7;
constexpr int kLineBinding = 10;
constexpr int kLineHostName = 11;
// The Server ID edit takes two typed characters.
constexpr int kServerIDTypedLength = 2;

// Folder lines are 1, 2 and 6 through 9, counted from 1.
bool PathFileFolderLine(int line) { return line == 1 || line == 2 || (line >= 6 && line <= 9); }

}  // namespace

std::array<std::string, 12> PathFileLines(const std::string& text) {
  std::array<std::string, kPathFileLineCount> lines{};
  std::size_t start = 0;
  // The start <= size test keeps a last line that has no newline. For "a\nb", start reaches 4
  // after "b", so the loop stops and the other ten lines stay empty.
  for (std::size_t i = 0; i < kPathFileLineCount && start <= text.size(); ++i) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines[i] = Trim(text.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < kPathFileLineCount; ++i)
    if (PathFileFolderLine(static_cast<int>(i) + 1)) lines[i] = IncludeSlash(lines[i]);
  return lines;
}

std::string PathFileText(const std::array<std::string, 12>& lines) {
  std::string text;
  // Every line, the twelfth too, ends with CR LF.
  for (const std::string& line : lines) text += line + "\r\n";
  return Trim(text).empty() ? std::string() : text;
}

TLoadBalanceForm::TLoadBalanceForm(TComponent* owner)
    : TCustomDataFilePage(owner, {&LoadBalanceFormRow(), kPathFileName, "Load Balancing", "LoadBalancingContent", "",
                                  {}, true}) {
  SetName("LoadBalanceForm");
  // This page shows fields, not rows, so the list buttons are hidden.
  for (TButton* b : {AddButton, EditButton, DeleteButton, UpButton, DownButton}) b->SetVisible(false);
  const TControlKit kit(*this);
  TControlRows rows(kit, {.LabelGap = 0, .FieldLeft = 120, .FieldWidth = 330});

  rows.Group("SharedPathsGroup", ContentPanel, "Shared Paths", 8, 6, 470, 114, 22);
  ConfigEdit = rows.Field("ConfigEdit", "Config:");
  AntiSpamEdit = rows.Field("AntiSpamEdit", "AntiSpam:");
  GroupWareEdit = rows.Field("GroupWareEdit", "GroupWare:");
  rows.Group("LogonGroup", ContentPanel, "Logon", 8, 126, 470, 84, 22);
  RemoteLogonEdit = rows.Field("RemoteLogonEdit", "Remote logon:");
  RemoteLogonEdit->SetHint("share;user;password|share;user;password");
  ServerIDEdit = rows.Field("ServerIDEdit", "Server ID:");
  ServerIDEdit->SetWidth(40);
  ServerIDEdit->SetMaxLength(kServerIDTypedLength);
  TGroupBox* file = kit.Group("SettingsFileGroup", ContentPanel, "Settings File", 8, 216, 470, 56);
  // The page's "Edit File..." button, on its own group here.
  FileButton->SetParent(file);
  FileButton->SetCaption("Settings File...");
  FileButton->SetBounds(10, 22, 140, 25);

  // Parented to this form until HostControl moves it onto the Local Settings sheet.
  LocalSettingsPanel = Make<TPanel>("LocalSettingsContent", this);
  LocalSettingsPanel->SetBevelOuter(bvNone);
  LocalSettingsPanel->SetAlign(alClient);
  rows.Group("LocalSettingsGroup", LocalSettingsPanel, "Local Settings", 8, 6, 470, 84, 22);
  // Besides the machine's addresses it takes a typed "bind|outgoing" pair.
  IPBindingBox = rows.EditCombo("IPBindingBox", "IP binding:", {});
  // Offers the machine's bind addresses from GetBindIPList.
  IPBindingBox->SetItemsText(GetBindIPList());
  HostnameEdit = rows.Field("HostnameEdit", "Hostname:");
  TGroupBox* other = kit.Group("OtherGroup", LocalSettingsPanel, "Other", 8, 96, 470, 52);
  AutoReloadBox = kit.Check("AutoReloadBox", other, "Automatically check if configuration has been changed and reload",
                            10, 22, 450, 21);

  // Every edit, the combo and the checkbox share one handler, so a change to any of them marks the
  // page changed.
  const TNotifyEvent change = [this](TComponent* s) { ControlChange(s); };
  for (TEdit* e : {ConfigEdit, AntiSpamEdit, GroupWareEdit, RemoteLogonEdit, ServerIDEdit, HostnameEdit})
    e->OnChange = change;
  IPBindingBox->OnChange = change;
  AutoReloadBox->OnChange = change;
}

TWinControl* TLoadBalanceForm::HostControl(IPageHost& main) {
  TTabSheet* balancing = HostSheet(main, "LoadBalancingSheet", "Load Balancing");
  // The panel moves only if that sheet was made; otherwise it stays on this form.
  if (TTabSheet* local = HostSheet(main, "LocalSettingsSheet", "Local Settings")) LocalSettingsPanel->SetParent(local);
  return balancing;
}

// Built from InstallFolder, not from the console program's own folder.
std::string TLoadBalanceForm::FilePath() const { return InstallFolder() + kPathFileName; }

void TLoadBalanceForm::ResetLoaded() {
  TCustomDataFilePage::ResetLoaded();
  // A reset also drops the unsaved mark.
  Changed = false;
}

void TLoadBalanceForm::BeforeLoad() {
  // Filling the controls is no change; RefreshRows, which ends every load,
  // lets go again.
  IPageHost& main = PageHost();
  // Kept so that RefreshRows restores the host's earlier loading state instead of forcing it off.
  wasLoading_ = main.SettingsLoading();
  // While the host's loading flag is set, the main window ignores the control changes that the
  // fill causes.
  if (HasPageHost()) main.SetSettingsLoading(true);
  filling_ = true;
  // Filled from the settings record, not from the file.
  AutoReloadBox->SetChecked(ServerSettings().AutoReload());
}

// Sets all twelve lines to empty.
void TLoadBalanceForm::ClearRows() { lines_ = {}; }

void TLoadBalanceForm::RowsFromText(const std::string& text) { lines_ = PathFileLines(text); }

void TLoadBalanceForm::RefreshRows() {
  const auto line = [this](int number) -> const std::string& { return lines_[static_cast<std::size_t>(number - 1)]; };
  // Records whether BeforeLoad started this fill; only then is the host's loading flag restored.
  const bool wasFilling = filling_;
  filling_ = true;
  ConfigEdit->SetText(line(kLineConfig));
  ServerIDEdit->SetText(line(kLineServerID));
  RemoteLogonEdit->SetText(line(kLineLogon));
  AntiSpamEdit->SetText(line(kLineAntiSpam));
  GroupWareEdit->SetText(line(kLineGroupWare));
  IPBindingBox->SetText(BindIPToText(line(kLineBinding)));
  HostnameEdit->SetText(line(kLineHostName));
  filling_ = false;
  // Whatever the fill triggered, the page counts as unchanged after a load.
  Changed = false;
  if (wasFilling && HasPageHost()) PageHost().SetSettingsLoading(wasLoading_);
}

std::string TLoadBalanceForm::RowsToText() const {
  // The lines the page does not show keep what was read.
  std::array<std::string, kPathFileLineCount> lines = lines_;
  const auto set = [&lines](int number, std::string text) { lines[static_cast<std::size_t>(number - 1)] = std::move(text); };
  set(kLineConfig, ConfigEdit->Text());
  set(kLineUnused, "");
  set(kLineServerID, ServerIDEdit->Text());
  set(kLineLogon, RemoteLogonEdit->Text());
  set(kLineAntiSpam, AntiSpamEdit->Text());
  set(kLineGroupWare, GroupWareEdit->Text());
  set(kLineBinding, TextToBindIP(IPBindingBox->Text()));
  set(kLineHostName, HostnameEdit->Text());
  return PathFileText(lines);
}

void TLoadBalanceForm::UpdateEnabled() {
  TCustomDataFilePage::UpdateEnabled();
  // UpdateEnabled can run before the constructor has made the edits; until then only the base part
  // applies.
  if (!ConfigEdit) return;
  // After a failed load the page does not know the file: nothing to edit.
  const bool writable = !ReadOnly();
  // The reload checkbox is not in this list, so it stays usable on a read-only page.
  for (TControl* c : std::initializer_list<TControl*>{ConfigEdit, AntiSpamEdit, GroupWareEdit, RemoteLogonEdit,
                                                      ServerIDEdit, IPBindingBox, HostnameEdit})
    c->SetEnabled(writable);
}

void TLoadBalanceForm::ControlChange(TComponent* Sender) {
  // Fills from BeforeLoad and RefreshRows are not user changes.
  if (filling_) return;
  Changed = true;
  PageHost().ConfigChange(Sender);
}

void TLoadBalanceForm::SaveChanges(bool /*forced*/) {
  // Nothing is saved before a load or when no control has changed; the forced flag plays no part
  // here.
  if (!Loaded || !Changed) return;
  // Stored before the write, so the option is kept even if SaveFile refuses or fails.
  ServerSettings().SetAutoReload(AutoReloadBox->Checked());
  // SavesDone is compared before and after SaveFile; a change in it is the sign that the write
  // went through.
  const int before = SavesDone();
  SaveFile();
  // A refused or failed write (shown) leaves the page changed, so that the
  // next Apply tries again; the option is stored either way.
  if (SavesDone() != before) Changed = false;
}

const TPageRow& LoadBalanceFormRow() {
  static const TPageRow row{.FormName = "TLoadBalanceForm",
                            .CreationRank = 77,
                            .Factory = MakeConsoleForm<TLoadBalanceForm>,
                            .Page = TSettingsPageKind::LoadBalance,
                            .Panel = "StoragePanel",
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 5,
                            .ApplyRank = 9};
  return row;
}
