#include "pages/tools/RemoteServerWatchdogItemForm.h"

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/AccountSelectForm.h"
#include "console/forms/ScheduleForm.h"
#include "pages/tools/RemoteServerFile.h"
#include "ui/components/AdvancedEdit.h"

using namespace ui;

namespace {

TRemoteServerWatchdogItemForm* watchdogItemFormInstance = nullptr;

constexpr int kWatchdogItemLabelWidth = 340;
constexpr int kWatchdogItemFieldLeft = 350;
constexpr int kWatchdogItemFieldWidth = 220;
constexpr int kWatchdogItemRow = 30;

}  // namespace

TRemoteServerWatchdogItemForm* RemoteServerWatchdogItemForm() { return watchdogItemFormInstance; }

TRemoteServerWatchdogItemForm::TRemoteServerWatchdogItemForm(TComponent* owner) : TForm(owner) {
  SetName("RemoteServerWatchdogItemForm");
  SetCaption("Remote Server Item");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 596, 462);
  const TControlKit kit(*this);
  int top = 0;
  const auto edit = [&](TGroupBox* group, const char* caption, const char* name) {
    kit.Label("", group, caption, 10, top + 4, kWatchdogItemLabelWidth, 17);
    TEdit* e = kit.Edit(name, group, kWatchdogItemFieldLeft, top, kWatchdogItemFieldWidth, 23);
    top += kWatchdogItemRow;
    return e;
  };
  const auto number = [&](TGroupBox* group, const char* caption, const char* name) {
    kit.Label("", group, caption, 10, top + 4, kWatchdogItemLabelWidth, 17);
    TAdvancedEdit* e = kit.NumberEdit(name, group, kWatchdogItemFieldLeft, top, 80, 23);
    top += kWatchdogItemRow;
    return e;
  };

  GeneralGroup = kit.Group("GeneralGroup", this, "General", 8, 8, 580, 150);
  top = 22;
  DescEdit = edit(GeneralGroup, "Description:", "DescEdit");
  ReportItem = edit(GeneralGroup, "Report address:", "ReportItem");
  SelectButton = kit.BrowseButton("SelectButton", GeneralGroup, ReportItem);
  kit.Label("", GeneralGroup, "Schedule (Leave empty to use the global schedule):", 10, top + 4,
            kWatchdogItemLabelWidth, 17);
  ScheduleItemButton =
      kit.Button("ScheduleItemButton", GeneralGroup, "Schedule...", kWatchdogItemFieldLeft, top, 110, 25);

  ServerGroup = kit.Group("ServerGroup", this, "Server", 8, 164, 580, 176);
  top = 22;
  HostEdit = edit(ServerGroup, "Server:", "HostEdit");
  PortEdit = number(ServerGroup, "Server port:", "PortEdit");
  SendEdit = edit(ServerGroup, "Server send string:", "SendEdit");
  RegExEdit = edit(ServerGroup, "Server result regex:", "RegExEdit");
  DownItem = number(ServerGroup, "Server down if unreachable for more than (Min):", "DownItem");

  URLGroup = kit.Group("URLGroup", this, "URL", 8, 346, 580, 80);
  top = 20;
  URLEdit = edit(URLGroup, "URL:", "URLEdit");
  DownloadFile = edit(URLGroup, "Download to file:", "DownloadFile");

  OKButton = kit.Button("OKButton", this, "&OK", 432, 432, 75, 25);
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 513, 432, 75, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;

  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  ScheduleItemButton->OnClick = [this](TComponent* s) { ScheduleItemButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnCloseQuery = [this](TComponent*, bool& canClose) {
    if (ModalResult() != mrOk || ReportAddressFits(ReportItem->Text())) return;
    ShowWarning(this, "The report address cannot contain a comma.");
    ReportItem->SetFocus();
    canClose = false;
  };
  OnClose = [this](TComponent* s, TCloseAction& action) { FormClose(s, action); };
  watchdogItemFormInstance = this;
}

TRemoteServerWatchdogItemForm::~TRemoteServerWatchdogItemForm() {
  if (watchdogItemFormInstance == this) watchdogItemFormInstance = nullptr;
}

void TRemoteServerWatchdogItemForm::FormShow(TComponent*) {
  ParseItem();
  DescEdit->SetFocus();
  DescEdit->SelectAll();
}

void TRemoteServerWatchdogItemForm::FormClose(TComponent*, TCloseAction&) { BuildItem(); }

void TRemoteServerWatchdogItemForm::ParseItem() {
  const TWatchdogItem item = ParseWatchdogLine(Line);
  Schedule = item.Schedule;
  HostEdit->SetText(item.Host);
  PortEdit->SetText(item.Port);
  DownItem->SetText(item.Minutes);
  ReportItem->SetText(item.ReportAddress);
  SendEdit->SetText(item.SendString);
  RegExEdit->SetText(item.ResultRegex);
  DownloadFile->SetText(item.DownloadFile);
  DescEdit->SetText(item.Description);
  URLEdit->SetText(item.Url);
}

void TRemoteServerWatchdogItemForm::BuildItem() {
  TWatchdogItem item;
  item.Host = HostEdit->Text();
  item.Port = PortEdit->Text();
  item.Minutes = DownItem->Text();
  item.ReportAddress = ReportItem->Text();
  item.SendString = SendEdit->Text();
  item.ResultRegex = RegExEdit->Text();
  item.DownloadFile = DownloadFile->Text();
  item.Schedule = Schedule;
  item.Description = DescEdit->Text();
  item.Url = URLEdit->Text();
  Line = WatchdogLine(item);
}

void TRemoteServerWatchdogItemForm::ScheduleItemButtonClick(TComponent*) {
  TScheduleRecord copy = Schedule;
  if (EditSchedule(copy)) Schedule = copy;
}

void TRemoteServerWatchdogItemForm::SelectButtonClick(TComponent*) {
  std::string value = ReportItem->Text();
  if (PageAccountPicker().SelectItem("", value, false, TAccountSelectForm::kPickAccount)) ReportItem->SetText(value);
}

const TPageRow& RemoteServerWatchdogItemFormRow() {
  static const TPageRow row{.FormName = "TRemoteServerWatchdogItemForm",
                            .CreationRank = 49,
                            .Factory = MakeConsoleForm<TRemoteServerWatchdogItemForm>};
  return row;
}
