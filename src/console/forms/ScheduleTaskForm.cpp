/*
 * Holds the "Schedule Task" dialog that edits one TScheduleItem. FormShow copies Item into Working
 * and sets the controls from it. UpdateControls enables only what the chosen kind uses, and the
 * close check keeps the dialog open on OK while a time fails to read. The caller then calls
 * ReadControls, which writes the controls into Working and only then copies Working to Item. As
 * with the schedule form, one instance is tracked in scheduleTaskFormInstance, set by the
 * constructor and cleared by the destructor.
 */
#include "console/forms/ScheduleTaskForm.h"

#include "console/PageRow.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "ui/components/AdvancedEdit.h"

using namespace ui;

namespace {

TScheduleTaskForm* scheduleTaskFormInstance = nullptr;

// Same order as item.days, Sunday first; the second table gives the control names of the matching
// boxes.
constexpr const char* kDayCaptions[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
constexpr const char* kScheduleTaskFormDayNames[] = {"SuBox", "MoBox", "TuBox", "WeBox", "ThBox", "FrBox", "SaBox"};
constexpr int kUnitMinutes = 0;
constexpr int kUnitHours = 1;

// Typing is limited to digits and ':'; whether the text is a real time is checked only when OK
// closes the dialog.
TAdvancedEdit* TimeEdit(TComponent* owner, const char* name, TWinControl* parent, int left, int top) {
  auto* e = owner->Make<TAdvancedEdit>(name, parent);
  e->EditMode = ctFilter;
  e->EditFilter = "0123456789:";
  e->SetBounds(left, top, 50, 23);
  return e;
}

}  // namespace

TScheduleTaskForm* ScheduleTaskForm() { return scheduleTaskFormInstance; }

TScheduleTaskForm::TScheduleTaskForm(TComponent* owner) : TForm(owner) {
  SetName("ScheduleTaskForm");
  SetCaption("Schedule Task");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 380, 230);
  auto* days = Make<TGroupBox>("DaysGroup", this);
  days->SetCaption("Days");
  days->SetBounds(8, 8, 364, 48);
  for (std::size_t i = 0; i < DayBoxes.size(); ++i) {
    DayBoxes[i] = Make<TCheckBox>(kScheduleTaskFormDayNames[i], days);
    DayBoxes[i]->SetCaption(kDayCaptions[i]);
    DayBoxes[i]->SetBounds(8 + static_cast<int>(i) * 50, 20, 48, 20);
  }
  auto* when = Make<TGroupBox>("WhenGroup", this);
  when->SetCaption("When");
  when->SetBounds(8, 62, 364, 126);
  EveryRadio = Make<TRadioButton>("EveryRadio", when);
  EveryRadio->SetCaption("&Every");
  EveryRadio->SetBounds(8, 20, 70, 20);
  IntervalEdit = Make<TAdvancedEdit>("IntervalEdit", when);
  IntervalEdit->EditMode = ctNumber;
  // The limit of 60 matches FormShow, which shows intervals of up to 60 minutes in minutes.
  IntervalEdit->EditRangeEnabled = true;
  IntervalEdit->EditRangeStart = 0;
  IntervalEdit->EditRangeEnd = 60;
  IntervalEdit->SetBounds(80, 18, 50, 23);
  UnitBox = Make<TComboBox>("UnitBox", when);
  UnitBox->SetStyle(csDropDownList);
  UnitBox->SetItems({"Minutes", "Hours"});
  UnitBox->SetBounds(136, 18, 90, 23);
  BetweenBox = Make<TCheckBox>("BetweenBox", when);
  BetweenBox->SetCaption("Between:");
  BetweenBox->SetBounds(24, 46, 92, 20);
  FromEdit = TimeEdit(this, "FromEdit", when, 120, 44);
  ToEdit = TimeEdit(this, "ToEdit", when, 192, 44);
  OnceRadio = Make<TRadioButton>("OnceRadio", when);
  OnceRadio->SetCaption("&Once");
  OnceRadio->SetBounds(8, 74, 60, 20);
  auto* atLabel = Make<TLabel>("AtLabel", when);
  atLabel->SetCaption("At:");
  atLabel->SetBounds(80, 77, 20, 17);
  AtEdit = TimeEdit(this, "AtEdit", when, 104, 72);
  DisabledRadio = Make<TRadioButton>("DisabledRadio", when);
  DisabledRadio->SetCaption("&Disabled");
  DisabledRadio->SetBounds(8, 100, 90, 20);
  for (TWinControl* c : std::initializer_list<TWinControl*>{EveryRadio, OnceRadio, DisabledRadio})
    static_cast<TRadioButton*>(c)->OnChange = [this](TComponent*) { UpdateControls(); };
  BetweenBox->OnChange = [this](TComponent*) { UpdateControls(); };
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(216, 196, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(297, 196, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  // OK with a time that does not read keeps the dialog open.
  OnCloseQuery = [this](TComponent*, bool& canClose) {
    // Cancel closes without checking the times.
    if (ModalResult() != mrOk) return;
    if (TAdvancedEdit* bad = InvalidTimeEdit()) {
      ShowError(this, "'" + bad->Text() + "' is not a valid time (hh:nn, hours 0 to 23, minutes 0 to 59).");
      // Focus moves to the bad edit only when it can take focus; a disabled edit still blocks the
      // close.
      if (bad->CanFocus()) bad->SetFocus();
      canClose = false;
    }
  };
  scheduleTaskFormInstance = this;
}

TScheduleTaskForm::~TScheduleTaskForm() {
  if (scheduleTaskFormInstance == this) scheduleTaskFormInstance = nullptr;
}

void TScheduleTaskForm::FormShow(TComponent*) {
  Working = Item;
  for (std::size_t i = 0; i < DayBoxes.size(); ++i) DayBoxes[i]->SetChecked(Working.days[i]);
  EveryRadio->SetChecked(Working.kind == kScheduleEveryInterval);
  OnceRadio->SetChecked(Working.kind == kScheduleOnce);
  DisabledRadio->SetChecked(Working.kind == kScheduleDisabled);
  AtEdit->SetText(TimeToShortText(Working.at));
  // Intervals up to one hour show in minutes: 3600 s shows as 60 Minutes. Longer ones show in
  // whole hours: 7200 s shows as 2 Hours.
  if (Working.interval / 60 <= 60) {
    IntervalEdit->SetText(std::to_string(Working.interval / 60));
    UnitBox->SetItemIndex(kUnitMinutes);
  } else {
    IntervalEdit->SetText(std::to_string(Working.interval / 3600));
    UnitBox->SetItemIndex(kUnitHours);
  }
  BetweenBox->SetChecked(!Working.allDay);
  FromEdit->SetText(TimeToShortText(Working.windowStart));
  ToEdit->SetText(TimeToShortText(Working.windowEnd));
  UpdateControls();
}

void TScheduleTaskForm::UpdateControls() {
  // Day boxes stay enabled for Every and Once; From and To are enabled only when Every and Between
  // are both checked.
  const bool every = EveryRadio->Checked();
  const bool once = OnceRadio->Checked();
  const bool disabled = DisabledRadio->Checked();
  for (TCheckBox* box : DayBoxes) box->SetEnabled(!disabled);
  AtEdit->SetEnabled(once);
  IntervalEdit->SetEnabled(every);
  UnitBox->SetEnabled(every);
  BetweenBox->SetEnabled(every);
  FromEdit->SetEnabled(every && BetweenBox->Checked());
  ToEdit->SetEnabled(every && BetweenBox->Checked());
}

TAdvancedEdit* TScheduleTaskForm::InvalidTimeEdit() const {
  // All three edits are checked, even disabled ones, in the order At, From, To; the first that
  // fails is returned.
  for (TAdvancedEdit* edit : {AtEdit, FromEdit, ToEdit})
    if (!ShortTextToTime(edit->Text())) return edit;
  return nullptr;
}

bool TScheduleTaskForm::ReadControls() {
  const std::optional<double> at = ShortTextToTime(AtEdit->Text());
  const std::optional<double> from = ShortTextToTime(FromEdit->Text());
  const std::optional<double> to = ShortTextToTime(ToEdit->Text());
  // When any time fails to read, false is returned and neither Working nor Item changes.
  if (!at || !from || !to) return false;
  for (std::size_t i = 0; i < DayBoxes.size(); ++i) Working.days[i] = DayBoxes[i]->Checked();
  // With no radio button checked, the kind read into Working by FormShow stays as it was.
  if (OnceRadio->Checked()) Working.kind = kScheduleOnce;
  else if (EveryRadio->Checked()) Working.kind = kScheduleEveryInterval;
  else if (DisabledRadio->Checked()) Working.kind = kScheduleDisabled;
  Working.at = *at;
  Working.windowStart = *from;
  Working.windowEnd = *to;
  std::int64_t number = 0;
  // Text that does not parse, or a number outside ±INT32_MAX/3600, becomes 0. These bounds keep
  // number × 3600 within int32; for example, 2 with Hours gives 7200.
  if (!ParseWholeNumber(Trim(IntervalEdit->Text()), number) || number < INT32_MIN / 3600 || number > INT32_MAX / 3600)
    number = 0;
  Working.interval = static_cast<std::int32_t>(number * (UnitBox->ItemIndex() == kUnitHours ? 3600 : 60));
  // Between unchecked stores allDay as true, so the window times are kept but not used.
  Working.allDay = !BetweenBox->Checked();
  // Item changes only here, after every field has been read.
  Item = Working;
  return true;
}

const TPageRow& ScheduleTaskFormRow() {
  static const TPageRow row{
      .FormName = "TScheduleTaskForm", .CreationRank = 3, .Factory = CreateConsoleForm<TScheduleTaskForm>};
  return row;
}
