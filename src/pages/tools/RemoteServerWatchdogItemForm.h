#pragma once
// TRemoteServerWatchdogItemForm, "Remote Server Item": edits one line of
// "remoteservers.dat" (RemoteServerFile.h). The caller puts the line into
// Line (empty for a new item) and shows the dialog; showing it parses Line
// into the controls and the item's own Schedule (so a new item starts with
// every control empty and no schedule); closing it makes Line anew from the
// controls, whatever the result, so the caller takes Line on OK only.
//
// Controls: "General": DescEdit, ReportItem with SelectButton "..." (the
// account picker, one account, starting from the edit's text), and
// ScheduleItemButton "Schedule..." (the item's schedule; left empty the
// global one applies). "Server": HostEdit, PortEdit, SendEdit, RegExEdit and
// DownItem (minutes until down); "URL": URLEdit, DownloadFile. Port and
// minutes take digits only and are stored as typed. OK refuses a report
// address with a "," (the field is stored unencoded, so the comma would cut
// the line's fields apart) and says why; Esc and Cancel close as Cancel.
// User-interface thread only.
#include <string>

#include "store/settings/TScheduleRecord.h"
#include "ui/UI.h"

class TAdvancedEdit;

class TRemoteServerWatchdogItemForm : public ui::TForm {
 public:
  explicit TRemoteServerWatchdogItemForm(ui::TComponent* owner);
  ~TRemoteServerWatchdogItemForm() override;
  UI_CLASS(TRemoteServerWatchdogItemForm)

  // The line being edited.
  std::string Line;
  // The item's schedule while the dialog shows.
  TScheduleRecord Schedule;

  void FormShow(ui::TComponent* Sender);
  void FormClose(ui::TComponent* Sender, ui::TCloseAction& Action);
  void ParseItem();
  void BuildItem();
  void ScheduleItemButtonClick(ui::TComponent* Sender);
  void SelectButtonClick(ui::TComponent* Sender);

  ui::TGroupBox* GeneralGroup = nullptr;
  ui::TEdit* DescEdit = nullptr;
  ui::TEdit* ReportItem = nullptr;
  ui::TButton* SelectButton = nullptr;
  ui::TButton* ScheduleItemButton = nullptr;
  ui::TGroupBox* ServerGroup = nullptr;
  ui::TEdit* HostEdit = nullptr;
  TAdvancedEdit* PortEdit = nullptr;
  ui::TEdit* SendEdit = nullptr;
  ui::TEdit* RegExEdit = nullptr;
  TAdvancedEdit* DownItem = nullptr;
  ui::TGroupBox* URLGroup = nullptr;
  ui::TEdit* URLEdit = nullptr;
  ui::TEdit* DownloadFile = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog while it exists; nullptr otherwise.
TRemoteServerWatchdogItemForm* RemoteServerWatchdogItemForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& RemoteServerWatchdogItemFormRow();
