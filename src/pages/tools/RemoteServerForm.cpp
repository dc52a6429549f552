/*
 * The "Remote Server Watchdog" page: a TDataFilePage over "remoteservers.dat" plus a group of
 * watchdog settings from the settings record. Each row keeps its file line whole; the item dialog
 * parses and rebuilds it, and WatchdogColumns splits it only for display. Changes to the settings
 * controls mark the page changed and notify the host. SaveChanges writes the settings and the
 * file, and a file save makes the next FormShow read everything again.
 */
#include "pages/tools/RemoteServerForm.h"

#include "console/ControlKit.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/AccountSelectForm.h"
#include "console/forms/ListLayouts.h"
#include "console/forms/ScheduleForm.h"
#include "pages/common/DataFileText.h"
#include "pages/tools/RemoteServerFile.h"
#include "pages/tools/RemoteServerWatchdogItemForm.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServicePipe.h"
#include "store/settings/ServerSettingsState.h"
#include "ui/components/AdvancedEdit.h"

using namespace ui;

namespace {

constexpr int kWatchdogImage = 41;
constexpr int kWatchdogReportLength = 255;

}  // namespace

// The four settings controls share ActiveClick as their change handler.
TRemoteServerForm::TRemoteServerForm(TComponent* owner)
    : TDataFilePage<TServerObject>(owner, {&RemoteServerFormRow(),
                                           "remoteservers.dat",
                                           "Remote Server Watchdog",
                                           "RemoteServerContent",
                                           "ServerList",
                                           {{"Description", 180}, {"Server / URL", 200}, {"Port", 60}, {"Email", 180}},
                                         false,
                                         TRowImages::Main}) {
  SetName("RemoteServerForm");
  // The list sorts itself, so moving rows up or down is not offered.
  for (TButton* b : {UpButton, DownButton, FileButton}) b->SetVisible(false);
  CheckNowButton = AddBarButton("CheckNowButton", "Check Now");
  // It takes the place of the hidden Up button, beside Delete.
  CheckNowButton->SetBounds(UpButton->Left(), UpButton->Top(), UpButton->Width(), UpButton->Height());
  List->AutoSort = true;
  List->AutoSaveLayout(&ConsoleListLayouts());

  const TControlKit kit(*this);
  SettingsPanel = Make<TPanel>("SettingsPanel", ContentPanel);
  SettingsPanel->SetBevelOuter(bvNone);
  SettingsPanel->SetAlign(alTop);
  SettingsPanel->SetHeight(150);
  TGroupBox* group = kit.Group("WatchdogGroup", SettingsPanel, "Remote Server Watchdog", 8, 4, 520, 140);
  ActiveBox = kit.Check("ActiveBox", group, "Active", 10, 20, 200, 21);
  kit.Label("", group, "Report email address:", 10, 50, 150, 17);
  ReportEmailEdit = kit.Edit("ReportEmailEdit", group, 170, 46, 250, 23);
  ReportEmailEdit->SetMaxLength(kWatchdogReportLength);
  SelectButton = kit.BrowseButton("SelectButton", group, ReportEmailEdit);
  kit.Label("", group, "Server is down if unreachable for more than (Min):", 10, 80, 330, 17);
  DownMinutesEdit = kit.NumberEdit("DownMinutesEdit", group, 340, 76, 76, 23);
  NotifyBackBox = kit.Check("NotifyBackBox", group, "Notify when server is back online", 10, 108, 300, 21);
  ScheduleButton = kit.Button("ScheduleButton", group, "Schedule...", 320, 106, 96, 25);

  const TNotifyEvent change = [this](TComponent* s) { ActiveClick(s); };
  ActiveBox->OnChange = change;
  NotifyBackBox->OnChange = change;
  ReportEmailEdit->OnChange = change;
  DownMinutesEdit->OnChange = change;
  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  ScheduleButton->OnClick = [this](TComponent* s) { ScheduleButtonClick(s); };
  CheckNowButton->OnClick = [this](TComponent* s) { CheckNowClick(s); };
}

void TRemoteServerForm::FormShow() {
  // Set after SaveChanges wrote the file; clearing Loaded makes the base re-read the file on this
  // show.
  if (readAgain_) {
    readAgain_ = false;
    Loaded = false;
  }
  if (Loaded) return;
  IPageHost& main = PageHost();
  // Filling the controls is no change: Apply stays as it is.
  const bool wasLoading = main.SettingsLoading();
  // The host's loading flag is restored to its earlier value rather than cleared, so an outer load
  // still in progress keeps its flag.
  if (HasPageHost()) main.SetSettingsLoading(true);
  TDataFilePage<TServerObject>::FormShow();
  // The base fill may have raised Changed through the change handlers, so it is cleared here.
  Changed = false;
  if (HasPageHost()) main.SetSettingsLoading(wasLoading);
}

void TRemoteServerForm::ResetLoaded() {
  TDataFilePage<TServerObject>::ResetLoaded();
  Changed = false;
  readAgain_ = false;
}

std::unique_ptr<TServerObject> TRemoteServerForm::ParseLine(const std::string& line) const {
  return std::make_unique<TServerObject>(TServerObject{line});
}

void TRemoteServerForm::RefreshRows() {
  TDataFilePage<TServerObject>::RefreshRows();
  // Setting the controls fires their OnChange; filling_ makes ActiveClick ignore those calls, so a
  // fill does not mark the page changed.
  filling_ = true;
  const TServerSettings& s = ServerSettings();
  ActiveBox->SetChecked(s.WatchdogActive());
  ReportEmailEdit->SetText(s.WatchdogReportEmail());
  DownMinutesEdit->SetValue(s.WatchdogDownMinutes());
  NotifyBackBox->SetChecked(s.WatchdogNotifyBack());
  filling_ = false;
  UpdateEnabled();
}

void TRemoteServerForm::ActiveClick(TComponent* Sender) {
  if (filling_) return;
  Changed = true;
  UpdateEnabled();
  PageHost().ConfigChange(Sender);
}

void TRemoteServerForm::UpdateEnabled() {
  TDataFilePage<TServerObject>::UpdateEnabled();
  // Returns early while the settings controls are not yet made.
  if (!ActiveBox) return;
  const bool active = ActiveBox->Checked();
  for (TControl* c : std::initializer_list<TControl*>{ReportEmailEdit, SelectButton, DownMinutesEdit, NotifyBackBox,
                                                      ScheduleButton, CheckNowButton})
    c->SetEnabled(active);
  // The list is usable only when the watchdog is active, the base allows the list and the page is
  // not read-only.
  List->SetEnabled(active && ListEnabled() && !ReadOnly());
  List->UpdateButtons();
}

void TRemoteServerForm::SaveChanges(bool forced) {
  // A save asked for before a reload belongs to the controls of before.
  if (!Loaded || (!forced && !Changed)) return;
  TServerSettings& s = ServerSettings();
  s.SetWatchdogActive(ActiveBox->Checked());
  // Cut to the edit's 255-character limit before it is stored.
  s.SetWatchdogReportEmail(CutField(ReportEmailEdit->Text(), kWatchdogReportLength));
  s.SetWatchdogDownMinutes(DownMinutesEdit->GetValue());
  s.SetWatchdogNotifyBack(NotifyBackBox->Checked());
  Changed = false;
  const int before = SavesDone();
  SaveFile();
  // SavesDone advances only when SaveFile wrote the file. Only then is the next FormShow made to
  // read it again.
  if (SavesDone() != before) readAgain_ = true;
}

void TRemoteServerForm::ScheduleButtonClick(TComponent* Sender) {
  // An accepted schedule goes into the settings record at once, not on Apply. ActiveClick then
  // marks the page changed so Apply stores it.
  TScheduleRecord schedule = ServerSettings().WatchdogSchedule();
  if (!EditSchedule(schedule)) return;
  ServerSettings().SetWatchdogSchedule(schedule);
  ActiveClick(Sender);
}

void TRemoteServerForm::SelectButtonClick(TComponent*) {
  std::string value = ReportEmailEdit->Text();
  // The edit changes only when the picker returns true.
  if (PageAccountPicker().SelectItem("", value, false, TAccountSelectForm::kPickAccount))
    ReportEmailEdit->SetText(value);
}

void TRemoteServerForm::CheckNowClick(TComponent*) {
  TDataAccess* data = PageHost().DataAccess();
  if (!data) return;
  // The service numbers the servers as the file holds them.
  const TServerObject* row = List->SelectedObject();
  // Sends -1 when no row is selected.
  const int index = row ? List->Objects().IndexOf(row) : -1;
  data->SendServiceMessage(kServiceControl, static_cast<std::int32_t>(smReload), rlControlCheckServer, index);
}

TRemoteServerWatchdogItemForm& TRemoteServerForm::ItemDialog() {
  // Uses the existing dialog instance, or makes one owned by this page.
  if (TRemoteServerWatchdogItemForm* form = RemoteServerWatchdogItemForm()) return *form;
  return *Make<TRemoteServerWatchdogItemForm>("");
}

bool TRemoteServerForm::EditLine(std::string& line) {
  TRemoteServerWatchdogItemForm& dialog = ItemDialog();
  // AddRow passes an empty line, so the dialog opens blank for a new server.
  dialog.Line = line;
  // The dialog makes its line on every close; only OK keeps it.
  if (dialog.ShowModal() != mrOk) return false;
  line = dialog.Line;
  return true;
}

bool TRemoteServerForm::AddRow(std::unique_ptr<TServerObject>& row) {
  std::string line;
  if (!EditLine(line)) return false;
  row = std::make_unique<TServerObject>(TServerObject{line});
  return true;
}

bool TRemoteServerForm::EditRow(TServerObject& row) { return EditLine(row.Line); }

void TRemoteServerForm::DisplayRow(TServerObject& row, int& image, std::string& caption,
                                   std::vector<std::string>& sub) {
  const TWatchdogColumns columns = WatchdogColumns(row.Line);
  // Every row gets the same list image.
  image = kWatchdogImage;
  caption = columns.Description;
  sub = {columns.ServerOrUrl, columns.Port, columns.Email};
}

const TPageRow& RemoteServerFormRow() {
  // Built once on first call. It ties the page to its settings kind, its panel and its reload and
  // apply steps.
  static const TPageRow row{.FormName = "TRemoteServerForm",
                            .CreationRank = 30,
                            .Factory = MakeConsoleForm<TRemoteServerForm>,
                            .Page = TSettingsPageKind::RemoteServer,
                            .Panel = "RemoteServerWatchdogPanel",
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 19,
                            .ApplyRank = 4};
  return row;
}
