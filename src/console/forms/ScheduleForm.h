#pragma once
// TScheduleForm, "Schedule": edits one TScheduleRecord as a list of up to
// seven items; TScheduleTaskForm ("Schedule Task", ScheduleTaskForm.h)
// edits one item.
//
// Calling pattern: copy the record into Schedule (and, where dialling makes
// no sense, set DisableDial, clearing it afterwards), ShowModal, and on OK
// call SaveSchedule and copy Schedule back. Cancel leaves the caller's
// record as it was, whatever was added or deleted meanwhile.
//
// The form works on a copy (Working) of the record it was given, so what it
// does not edit passes through unchanged: the reserved byte, the stale slots
// beyond the count, a slot's reserved bytes, and every item not edited.
// An edited item is stored as the item dialog reads its controls (days 1 or
// 0, times to the minute, the interval in whole minutes or hours, the
// window flag 1 when "Between:" is unchecked).
//
// "&Force dial connection" shows offset 2 and is enabled only when the
// caller has not disabled it and the server connects by a dial-up
// connection or a dial-on-demand router; a click stores its state.
// Everything runs on the user-interface thread.
#include <string>

#include "store/settings/TScheduleRecord.h"
#include "ui/UI.h"

// The text of an item in the schedule list, from the registered message
// texts: "Once At hh:nn", "Every N Minutes" (with " Between: hh:nn - hh:nn"
// when the window is on) or "Disabled"; the first two followed by " [" the
// chosen days ("Sun", "Mon", ...) joined with ", " "]".
std::string ScheduleItemText(const TScheduleItem& item);

class TScheduleForm : public ui::TForm {
 public:
  explicit TScheduleForm(ui::TComponent* owner);
  ~TScheduleForm() override;
  UI_CLASS(TScheduleForm)

  // The exchange record, filled by the caller before showing.
  TScheduleRecord Schedule;
  // The copy being edited.
  TScheduleRecord Working;
  // Keeps "&Force dial connection" disabled.
  bool DisableDial = false;

  // Copies the working copy into the exchange record.
  void SaveSchedule() { Schedule = Working; }

  void FormShow(ui::TComponent* Sender);
  void AddButtonClick(ui::TComponent* Sender);
  void EditButtonClick(ui::TComponent* Sender);
  void DeleteButtonClick(ui::TComponent* Sender);
  void ForceDialClick(ui::TComponent* Sender);

  ui::TGroupBox* ScheduleGroup = nullptr;
  ui::TLabel* SchedulingLabel = nullptr;
  ui::TListBox* ScheduleList = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* EditButton = nullptr;
  ui::TButton* DeleteButton = nullptr;
  ui::TCheckBox* ForceDialBox = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  void UpdateButtons();
  bool filling_ = false;
};

// The dialog while it exists; nullptr otherwise.
TScheduleForm* ScheduleForm();

// Shows the schedule dialog for `record` (the dialog is made when the
// program has none); true on OK, with the edited record stored back.
bool EditSchedule(TScheduleRecord& record, bool disableDial = false);

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ScheduleFormRow();
