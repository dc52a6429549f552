/*
 * Builds the "Remote Server Item" dialog and moves one watchdog line between it and its controls.
 * Showing the dialog parses Line through ParseWatchdogLine into the edits and the Schedule member.
 * Closing it rebuilds Line through WatchdogLine from the same controls. The close query runs first
 * and, on OK only, refuses an address that ReportAddressFits rejects. A file-level pointer lets
 * the page reuse the one live instance.
 */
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

// Set by the constructor and cleared by the destructor only while it still points at the instance
// being destroyed, so one instance's teardown never forgets a later one.
TRemoteServerWatchdogItemForm* watchdogItemFormInstance = nullptr;

// The schedule label starts at 10 and is 340 wide, so it ends where the fields begin at 350.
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
  TControlRows rows(kit, {.LabelGap = 0,
                          .FieldLeft = kWatchdogItemFieldLeft,
                          .FieldWidth = kWatchdogItemFieldWidth,
                          .FieldStep = kWatchdogItemRow});

  // The Field and Number rows that follow go into this group; the schedule label and button below
  // take rows.Top() so they share the row after the report address.
  GeneralGroup = rows.Group("GeneralGroup", this, "General", 8, 8, 580, 150, 22);
  DescEdit = rows.Field("DescEdit", "Description:");
  ReportItem = rows.Field("ReportItem", "Report address:");
  SelectButton = kit.BrowseButton("SelectButton", GeneralGroup, ReportItem);
  kit.Label("", GeneralGroup, "Schedule (Leave empty to use the global schedule):", 10, rows.Top() + 4,
            kWatchdogItemLabelWidth, 17);
  ScheduleItemButton =
      kit.Button("ScheduleItemButton", GeneralGroup, "Schedule...", kWatchdogItemFieldLeft, rows.Top(), 110, 25);

  ServerGroup = rows.Group("ServerGroup", this, "Server", 8, 164, 580, 176, 22);
  HostEdit = rows.Field("HostEdit", "Server:");
  PortEdit = rows.Number("PortEdit", "Server port:", 80);
  SendEdit = rows.Field("SendEdit", "Server send string:");
  RegExEdit = rows.Field("RegExEdit", "Server result regex:");
  DownItem = rows.Number("DownItem", "Server down if unreachable for more than (Min):", 80);

  URLGroup = rows.Group("URLGroup", this, "URL", 8, 346, 580, 80, 20);
  URLEdit = rows.Field("URLEdit", "URL:");
  DownloadFile = rows.Field("DownloadFile", "Download to file:");

  OKButton = kit.Button("OKButton", this, "&OK", 432, 432, 75, 25);
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 513, 432, 75, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;

  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  ScheduleItemButton->OnClick = [this](TComponent* s) { ScheduleItemButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  // On any result but OK the check is skipped and the close goes ahead; on OK an address with a
  // comma keeps the dialog open with focus on the field, so ShowModal cannot return OK with it.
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

// Focus and full selection on the description let typing replace it at once.
void TRemoteServerWatchdogItemForm::FormShow(TComponent*) {
  ParseItem();
  DescEdit->SetFocus();
  DescEdit->SelectAll();
}

void TRemoteServerWatchdogItemForm::FormClose(TComponent*, TCloseAction&) { BuildItem(); }

// Port and minutes go into the digit-only edits as stored text, with no number conversion, so
// BuildItem writes back exactly what was read unless the user changes it.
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

// Edits a copy, so a cancelled schedule dialog leaves Schedule as it was; the new schedule reaches
// Line only when this dialog closes.
void TRemoteServerWatchdogItemForm::ScheduleItemButtonClick(TComponent*) {
  TScheduleRecord copy = Schedule;
  if (EditSchedule(copy)) Schedule = copy;
}

// The picker starts from the current text and writes back only when it reports a choice, so
// cancelling keeps what was typed; commas in a picked account are caught by the OK check.
void TRemoteServerWatchdogItemForm::SelectButtonClick(TComponent*) {
  std::string value = ReportItem->Text();
  if (PageAccountPicker().SelectItem("", value, false, TAccountSelectForm::kPickAccount)) ReportItem->SetText(value);
}

// Registers only a name, creation rank and factory; the dialog has no settings page or panel of
// its own.
const TPageRow& RemoteServerWatchdogItemFormRow() {
  static const TPageRow row{.FormName = "TRemoteServerWatchdogItemForm",
                            .CreationRank = 49,
                            .Factory = MakeConsoleForm<TRemoteServerWatchdogItemForm>};
  return row;
}
