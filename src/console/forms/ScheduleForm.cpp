/*
 * Holds the schedule dialog: the list text of an item, the single dialog instance, EditSchedule as
 * the entry point, and the handlers that change the working copy. FormShow copies Schedule into
 * Working and fills the list, one row per slot. Add, Edit and Delete change Working and keep the
 * list rows matched to its slots index for index. Only SaveSchedule, called by EditSchedule on OK,
 * copies Working back. A single item is edited in the shared TScheduleTaskForm, which is made on
 * first use.
 */
#include "console/forms/ScheduleForm.h"

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageRow.h"
#include "console/forms/ScheduleTaskForm.h"
#include "foundation/TextFormat.h"
#include "foundation/mime/MailHelpers.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/TServerSettings.h"

using namespace ui;

namespace {

// Set by the constructor; the destructor clears it only while it still points at that form.
TScheduleForm* scheduleFormInstance = nullptr;

// Indexed by position in item.days, with Sunday first, matching the task dialog's day boxes.
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

}  // namespace

std::string ScheduleItemText(const TScheduleItem& item) {
  using namespace MessageTexts;
  std::string text;
  switch (item.kind) {
    case kScheduleOnce: text = FormatText(stsOnceAt, {TimeToShortText(item.at)}); break;
    case kScheduleEveryInterval:
      // The interval is stored in seconds and is always shown in minutes: 7200 shows as "Every 120
      // Minutes".
      text = FormatText(stsEvery, {std::to_string(item.interval / 60)});
      if (!item.allDay)
        text += " " + FormatText(stsBetween, {TimeToShortText(item.windowStart) + " - " + TimeToShortText(item.windowEnd)});
      break;
    // A disabled item returns without its day list.
    case kScheduleDisabled: return stsDisabled;
    // An unknown kind gets an empty text but still the day list, for example " [Mon]".
    default: break;
  }
  std::string days;
  for (std::size_t i = 0; i < item.days.size(); ++i)
    if (item.days[i]) days += std::string(kDayNames[i]) + ", ";
  // Drops the trailing ", ": Mon and Fri give "Mon, Fri"; with no day chosen, the text ends in "
  // []".
  if (!days.empty()) days.resize(days.size() - 2);
  return text + " [" + days + "]";
}

TScheduleForm* ScheduleForm() { return scheduleFormInstance; }

bool EditSchedule(TScheduleRecord& record, bool disableDial) {
  TScheduleForm* form = ScheduleForm();
  // The dialog is made on first use, and later calls reuse the same form.
  if (!form) form = Application().CreateForm<TScheduleForm>();
  form->Schedule = record;
  form->DisableDial = disableDial;
  const bool ok = form->ShowModal() == mrOk;
  // Reset on both OK and Cancel, so the next caller starts with the box free to be enabled.
  form->DisableDial = false;
  if (!ok) return false;
  // On Cancel, neither Schedule nor the caller's record changes; Working keeps the dropped edits
  // until the next FormShow overwrites it.
  form->SaveSchedule();
  record = form->Schedule;
  return true;
}

TScheduleForm::TScheduleForm(TComponent* owner) : TForm(owner) {
  SetName("ScheduleForm");
  SetCaption("Schedule");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 470, 250);
  ScheduleGroup = Make<TGroupBox>("ScheduleGroup", this);
  ScheduleGroup->SetCaption("Schedule");
  ScheduleGroup->SetBounds(8, 8, 454, 200);
  SchedulingLabel = Make<TLabel>("SchedulingLabel", ScheduleGroup);
  SchedulingLabel->SetCaption("Scheduling:");
  SchedulingLabel->SetBounds(8, 18, 100, 17);
  ScheduleList = Make<TListBox>("ScheduleList", ScheduleGroup);
  ScheduleList->SetBounds(8, 36, 350, 130);
  const TControlKit kit(*this);
  AddButton = kit.Button("AddButton", ScheduleGroup, "&Add...", 366, 36, 80, 25);
  EditButton = kit.Button("EditButton", ScheduleGroup, "&Edit...", 366, 66, 80, 25);
  DeleteButton = kit.Button("DeleteButton", ScheduleGroup, "&Delete", 366, 96, 80, 25);
  ForceDialBox = Make<TCheckBox>("ForceDialBox", ScheduleGroup);
  ForceDialBox->SetCaption("&Force dial connection");
  ForceDialBox->SetBounds(8, 172, 250, 20);
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(306, 216, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(387, 216, 75, 25);
  AddButton->OnClick = [this](TComponent* s) { AddButtonClick(s); };
  EditButton->OnClick = [this](TComponent* s) { EditButtonClick(s); };
  DeleteButton->OnClick = [this](TComponent* s) { DeleteButtonClick(s); };
  ScheduleList->OnDblClick = [this](TComponent* s) { EditButtonClick(s); };
  ForceDialBox->OnChange = [this](TComponent* s) { ForceDialClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  scheduleFormInstance = this;
}

TScheduleForm::~TScheduleForm() {
  if (scheduleFormInstance == this) scheduleFormInstance = nullptr;
}

void TScheduleForm::FormShow(TComponent*) {
  // Each showing starts again from Schedule, so edits from an earlier cancelled showing do not
  // carry over.
  Working = Schedule;
  // filling_ keeps the change event raised by SetChecked from writing the value back into Working.
  filling_ = true;
  ForceDialBox->SetChecked(Working.ForceDial());
  filling_ = false;
  const TServerSettings& settings = ServerSettings();
  // The server settings are read at each showing, so a changed connection choice takes effect the
  // next time the dialog opens.
  ForceDialBox->SetEnabled(!DisableDial && (settings.RASConnect() || settings.DialOnDemand()));
  ScheduleList->Clear();
  for (int i = 0; i < Working.ItemCount(); ++i) ScheduleList->AddItem(ScheduleItemText(Working.Item(i)));
  UpdateButtons();
  if (ScheduleList->Count() > 0) ScheduleList->SetItemIndex(0);
  ScheduleList->SetFocus();
}

void TScheduleForm::UpdateButtons() {
  const bool any = Working.ItemCount() > 0;
  EditButton->SetEnabled(any);
  DeleteButton->SetEnabled(any);
}

void TScheduleForm::ForceDialClick(TComponent*) {
  // Only a change of state is stored, so a stored value other than 1 that
  // the box shows checked passes through unchanged.
  if (filling_ || ForceDialBox->Checked() == Working.ForceDial()) return;
  Working.SetForceDial(ForceDialBox->Checked());
}

void TScheduleForm::AddButtonClick(TComponent*) {
  // The record has a fixed number of slots; a full schedule refuses the addition before the item
  // dialog opens.
  if (Working.ItemCount() >= TScheduleRecord::kMaxItems) {
    ShowError(this, MessageTexts::cMaxExceeded);
    return;
  }
  TScheduleTaskForm* task = ScheduleTaskForm();
  if (!task) task = Application().CreateForm<TScheduleTaskForm>();
  task->Item = NewScheduleItem();
  // Cancel, or a time that does not read, leaves Working and the list unchanged.
  if (task->ShowModal() != mrOk || !task->ReadControls()) return;
  const int slot = Working.ItemCount();
  // The item is written to the first free slot before the count is raised to include it.
  Working.SetItem(slot, task->Item);
  Working.SetItemCount(slot + 1);
  ScheduleList->AddItem(ScheduleItemText(task->Item));
  UpdateButtons();
  ScheduleList->SetItemIndex(slot);
}

void TScheduleForm::EditButtonClick(TComponent*) {
  const int slot = ScheduleList->ItemIndex();
  // ItemIndex is -1 when nothing is selected; an out-of-range index is ignored rather than read.
  if (slot < 0 || Working.ItemCount() == 0 || slot >= Working.ItemCount()) return;
  TScheduleTaskForm* task = ScheduleTaskForm();
  if (!task) task = Application().CreateForm<TScheduleTaskForm>();
  task->Item = Working.Item(slot);
  if (task->ShowModal() != mrOk || !task->ReadControls()) return;
  Working.SetItem(slot, task->Item);
  ScheduleList->SetItem(slot, ScheduleItemText(task->Item));
  UpdateButtons();
  ScheduleList->SetItemIndex(slot);
}

void TScheduleForm::DeleteButtonClick(TComponent*) {
  const int slot = ScheduleList->ItemIndex();
  const int count = Working.ItemCount();
  if (slot < 0 || count == 0 || slot >= count) return;
  if (AskQuestion(this, MessageTexts::cDelete) != mrYes) return;
  // The items after it move one slot towards the front, whole slots, so
  // their reserved bytes go with them.
  const std::size_t to = TScheduleRecord::SlotOffset(slot);
  const std::size_t from = to + kScheduleItemSize;
  const std::size_t end = TScheduleRecord::SlotOffset(count - 1) + kScheduleItemSize;
  auto& bytes = Working.Bytes();
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(end),
            bytes.begin() + static_cast<std::ptrdiff_t>(to));
  Working.SetItemCount(count - 1);
  ScheduleList->DeleteItem(slot);
  UpdateButtons();
  // The selection stays on the same index, or moves to the previous one when the last row was
  // deleted.
  if (ScheduleList->Count() > 0) ScheduleList->SetItemIndex(slot < ScheduleList->Count() ? slot : slot - 1);
}

const TPageRow& ScheduleFormRow() {
  // A function-local static, so the row is built once, on the first call.
  static const TPageRow row{
      .FormName = "TScheduleForm", .CreationRank = 2, .Factory = CreateConsoleForm<TScheduleForm>};
  return row;
}
