#pragma once
// TTaskScheduleItemForm, "Task/Event": edits one line of "taskschedule.dat"
// (TaskScheduleFile.h). The caller puts the line into Line (empty for a new
// item) and shows the dialog; showing it parses Line into the controls, the
// item's Schedule and MessageText; closing it makes Line anew from them,
// whatever the result, so the caller takes Line on OK only. An empty line
// gives no action, no schedule item, no message, "Executable", "Scheduled
// Task" and "Service started".
//
// Controls: "General": DescEdit, the radios ScheduledTaskButton "Scheduled
// Task" with ScheduleButton "Schedule..." and EventButton "Event" with
// EventList; "Action": AppEdit with BrowseFileButton "..." (an open-file
// dialog), ExecType, ParamEdit, SendEmail "Send email message" with
// MessageButton "Message...". Enabling (SendEmailClick): "Message..." while
// "Send email message" is checked, the parameters while the type is
// "Executable", "Schedule..." while "Scheduled Task" is checked, the event
// list while "Event" is.
//
// "Message..." edits MessageText in the shared message dialog
// (ContentMessageForm.h): sender, recipient, subject, a text or a message
// file, and e-mail, instant message or both. A text body is shown without
// its trailing blanks and line ends and stored as the memo's lines, each
// ended by CR LF. Cancel changes nothing. A type or event number the lists
// do not have is kept as read unless another entry is chosen.
// User-interface thread only.
#include <string>

#include "store/settings/TScheduleRecord.h"
#include "ui/UI.h"

class TTaskScheduleItemForm : public ui::TForm {
 public:
  explicit TTaskScheduleItemForm(ui::TComponent* owner);
  ~TTaskScheduleItemForm() override;
  UI_CLASS(TTaskScheduleItemForm)

  // The line being edited.
  std::string Line;
  // The item's schedule and message text while the dialog shows.
  TScheduleRecord Schedule;
  std::string MessageText;

  void FormShow(ui::TComponent* Sender);
  void FormClose(ui::TComponent* Sender, ui::TCloseAction& Action);
  void ParseItem();
  void BuildItem();
  void SendEmailClick(ui::TComponent* Sender);
  void ScheduleButtonClick(ui::TComponent* Sender);
  void MessageButtonClick(ui::TComponent* Sender);
  void BrowseFileClick(ui::TComponent* Sender);

  ui::TGroupBox* GeneralGroup = nullptr;
  ui::TEdit* DescEdit = nullptr;
  ui::TRadioButton* ScheduledTaskButton = nullptr;
  ui::TButton* ScheduleButton = nullptr;
  ui::TRadioButton* EventButton = nullptr;
  ui::TComboBox* EventList = nullptr;
  ui::TGroupBox* ActionGroup = nullptr;
  ui::TEdit* AppEdit = nullptr;
  ui::TButton* BrowseFileButton = nullptr;
  ui::TComboBox* ExecType = nullptr;
  ui::TEdit* ParamEdit = nullptr;
  ui::TCheckBox* SendEmail = nullptr;
  ui::TButton* MessageButton = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  // The numbers read, for a list that has no entry of that number.
  int typeRead_ = 0;
  int eventRead_ = 0;
};

// The dialog while it exists; nullptr otherwise.
TTaskScheduleItemForm* TaskScheduleItemForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& TaskScheduleItemFormRow();
