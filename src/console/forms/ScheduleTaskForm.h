#pragma once
// TScheduleTaskForm, "Schedule Task": one schedule item. The schedule
// dialog fills Item, shows the form and on OK calls ReadControls and takes
// Item.
//
// The controls: the days "Su" to "Sa"; the kind "&Every", "&Once" or
// "&Disabled"; "At:" (hh:nn); the interval (0 to 60) with "Minutes" or
// "Hours" (an interval of at most 60 minutes shows in minutes, a longer one
// in whole hours); "Between:" and the two window times. "&Once" enables
// "At:" only, "&Every" the interval, its unit and "Between:" (the window
// times while "Between:" is checked), "&Disabled" nothing but the kind; the
// days are enabled except for "&Disabled".
//
// A time that is not a time of day (an hour above 23, a minute above 59)
// keeps the dialog open on OK with an error naming it, and the focus goes to
// its edit; nothing is stored until every time reads.
// Everything runs on the user-interface thread.
#include <array>
#include <optional>
#include <string>

#include "store/settings/TScheduleRecord.h"
#include "ui/UI.h"

class TAdvancedEdit;

class TScheduleTaskForm : public ui::TForm {
 public:
  explicit TScheduleTaskForm(ui::TComponent* owner);
  ~TScheduleTaskForm() override;
  UI_CLASS(TScheduleTaskForm)

  // The exchange item and its working copy.
  TScheduleItem Item;
  TScheduleItem Working;

  // Controls into the working item and that into Item; false (nothing
  // changed) when a time does not read.
  bool ReadControls();
  // The first time edit whose text is not a time of day; nullptr when all read.
  TAdvancedEdit* InvalidTimeEdit() const;

  void FormShow(ui::TComponent* Sender);
  void UpdateControls();

  std::array<ui::TCheckBox*, 7> DayBoxes{};
  ui::TRadioButton* EveryRadio = nullptr;
  ui::TRadioButton* OnceRadio = nullptr;
  ui::TRadioButton* DisabledRadio = nullptr;
  TAdvancedEdit* AtEdit = nullptr;
  TAdvancedEdit* IntervalEdit = nullptr;
  ui::TComboBox* UnitBox = nullptr;
  ui::TCheckBox* BetweenBox = nullptr;
  TAdvancedEdit* FromEdit = nullptr;
  TAdvancedEdit* ToEdit = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog while it exists; nullptr otherwise.
TScheduleTaskForm* ScheduleTaskForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ScheduleTaskFormRow();
