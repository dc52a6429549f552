/*
 * Builds the "Task/Event" dialog that edits one task line and the message it may send. Showing
 * parses Line through ParseTaskLine into the controls, Schedule, MessageText and the type and
 * event numbers read. Closing, on any result, rebuilds Line through TaskLine. The schedule and
 * message buttons change Schedule and MessageText only when their own dialogs end with OK, and one
 * handler keeps the dependent controls enabled in step with the choices.
 */
#include "pages/tools/TaskScheduleItemForm.h"

#include "console/ControlKit.h"
#include "console/PageRow.h"
#include "console/forms/ScheduleForm.h"
#include "foundation/StringUnit.h"
#include "pages/contentfilter/ContentMessageForm.h"
#include "pages/tools/TaskScheduleFile.h"

using namespace ui;

namespace {

// Set by the constructor and cleared by the destructor only while it still holds the instance
// being destroyed.
TTaskScheduleItemForm* taskItemFormInstance = nullptr;

constexpr int kTaskItemLabelWidth = 90;
constexpr int kTaskItemFieldLeft = 110;

// A stored text body as memo lines: without its trailing blanks and line
// ends, so a body read back has no empty last line.
TStringArray TaskMessageLines(const std::string& body) {
  TStringArray lines;
  const std::string trimmed = TrimRightWhite(body);
  // An empty or all-blank body gives no lines rather than one empty line.
  if (trimmed.empty()) return lines;
  // Example: "Hi\r\nBye\r\n" trims to "Hi\r\nBye", splits into "Hi\r" and "Bye", and the loop
  // drops the "\r", giving two lines.
  SplitToArray(trimmed, '\n', lines, false);
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  return lines;
}

// The message dialog on a task's message text; true on OK with the text made
// anew from the dialog.
bool EditTaskMessage(std::string& text) {
  TContentMessageForm* form = ContentMessageForm();
  if (!form) form = Application().CreateForm<TContentMessageForm>();
  const TTaskMessage message = ParseTaskMessage(text);
  // The message form is shared, so each control is set on every call rather than left as it was;
  // the memo and the file edit are both cleared before one of them is filled.
  form->FromEdit->SetText(message.From);
  form->ToEdit->SetText(message.To);
  // The To field and its label are enabled here, whatever state the shared form was left in.
  form->ToEdit->SetEnabled(true);
  form->ToLabel->SetEnabled(true);
  form->SubjectEdit->SetText(message.Subject);
  form->Memo->SetLines({});
  form->MessageFileEdit->SetText("");
  if (message.IsFile) {
    form->FileNameButton->SetChecked(true);
    form->MessageFileEdit->SetText(message.Body);
  } else {
    form->TextButton->SetChecked(true);
    form->Memo->SetLines(TaskMessageLines(message.Body));
  }
  TRadioButton* types[] = {form->EmailRadio, form->IMRadio, form->EmaiLIMRadio};
  // Delivery is 0, 1 or 2 after ParseTaskMessage, so the index stays within the three radio
  // buttons.
  types[message.Delivery]->SetChecked(true);
  if (form->ShowModal() != mrOk) return false;
  TTaskMessage edited;
  edited.From = form->FromEdit->Text();
  edited.To = form->ToEdit->Text();
  edited.Subject = form->SubjectEdit->Text();
  // Anything but the text option counts as a file, and the body is read only from the control that
  // option uses.
  edited.IsFile = !form->TextButton->Checked();
  edited.Body = edited.IsFile ? form->MessageFileEdit->Text() : form->MemoText();
  edited.Delivery = form->IMRadio->Checked() ? 1 : form->EmaiLIMRadio->Checked() ? 2 : 0;
  text = TaskMessageText(edited);
  return true;
}

}  // namespace

TTaskScheduleItemForm* TaskScheduleItemForm() { return taskItemFormInstance; }

TTaskScheduleItemForm::TTaskScheduleItemForm(TComponent* owner) : TForm(owner) {
  SetName("TaskScheduleItemForm");
  SetCaption("Task/Event");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 420, 330);
  const TControlKit kit(*this);

  GeneralGroup = kit.Group("GeneralGroup", this, "General", 8, 8, 404, 116);
  kit.Label("", GeneralGroup, "Description:", 10, 26, kTaskItemLabelWidth, 17);
  DescEdit = kit.Edit("DescEdit", GeneralGroup, kTaskItemFieldLeft, 22, 284, 23);
  ScheduledTaskButton = kit.Radio("ScheduledTaskButton", GeneralGroup, "Scheduled Task", 10, 54, 150, 21);
  ScheduleButton = kit.Button("ScheduleButton", GeneralGroup, "Schedule...", 170, 52, 110, 25);
  EventButton = kit.Radio("EventButton", GeneralGroup, "Event", 10, 84, 150, 21);
  EventList = kit.Combo("EventList", GeneralGroup, {"Service started", "Service stopped", "Settings changed"}, 170,
                        82, 224, 23);

  ActionGroup = kit.Group("ActionGroup", this, "Action", 8, 130, 404, 156);
  kit.Label("", ActionGroup, "Executable:", 10, 26, kTaskItemLabelWidth, 17);
  AppEdit = kit.Edit("AppEdit", ActionGroup, kTaskItemFieldLeft, 22, 284, 23);
  BrowseFileButton = kit.BrowseButton("BrowseFileButton", ActionGroup, AppEdit);
  kit.Label("", ActionGroup, "Type:", 10, 56, kTaskItemLabelWidth, 17);
  ExecType = kit.Combo("ExecType", ActionGroup, {"Executable", "StdCall Library", "Cdecl Library", "URL"},
                       kTaskItemFieldLeft, 52, 180, 23);
  kit.Label("", ActionGroup, "Parameters:", 10, 86, kTaskItemLabelWidth, 17);
  ParamEdit = kit.Edit("ParamEdit", ActionGroup, kTaskItemFieldLeft, 82, 284, 23);
  SendEmail = kit.Check("SendEmail", ActionGroup, "Send email message", 10, 118, 180, 21);
  MessageButton = kit.Button("MessageButton", ActionGroup, "Message...", 200, 116, 110, 25);

  OKButton = kit.Button("OKButton", this, "&OK", 256, 296, 75, 25);
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 337, 296, 75, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  // Scheduled is the checked option before the first show; ParseItem sets it from the line on
  // every show.
  ScheduledTaskButton->SetChecked(true);

  // One handler serves all five controls, and each change recomputes every enabled state.
  const TNotifyEvent rules = [this](TComponent* s) { SendEmailClick(s); };
  ScheduledTaskButton->OnChange = rules;
  EventButton->OnChange = rules;
  SendEmail->OnChange = rules;
  EventList->OnChange = rules;
  ExecType->OnChange = rules;
  ScheduleButton->OnClick = [this](TComponent* s) { ScheduleButtonClick(s); };
  MessageButton->OnClick = [this](TComponent* s) { MessageButtonClick(s); };
  BrowseFileButton->OnClick = [this](TComponent* s) { BrowseFileClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnClose = [this](TComponent* s, TCloseAction& action) { FormClose(s, action); };
  taskItemFormInstance = this;
}

TTaskScheduleItemForm::~TTaskScheduleItemForm() {
  if (taskItemFormInstance == this) taskItemFormInstance = nullptr;
}

void TTaskScheduleItemForm::FormShow(TComponent*) {
  ParseItem();
  DescEdit->SetFocus();
  DescEdit->SelectAll();
  // Runs after ParseItem so the enabled states match the parsed values from the start.
  SendEmailClick(this);
}

void TTaskScheduleItemForm::FormClose(TComponent*, TCloseAction&) { BuildItem(); }

void TTaskScheduleItemForm::ParseItem() {
  const TTaskItem item = ParseTaskLine(Line);
  Schedule = item.Schedule;
  AppEdit->SetText(item.Executable);
  ParamEdit->SetText(item.Parameters);
  SendEmail->SetChecked(item.SendMessage);
  MessageText = item.MessageText;
  DescEdit->SetText(item.Description);
  typeRead_ = item.ActionType;
  ExecType->SetItemIndex(item.ActionType);
  (item.OnEvent ? EventButton : ScheduledTaskButton)->SetChecked(true);
  eventRead_ = item.Event;
  EventList->SetItemIndex(item.Event);
}

void TTaskScheduleItemForm::BuildItem() {
  TTaskItem item;
  item.Executable = AppEdit->Text();
  item.Parameters = ParamEdit->Text();
  // The schedule is kept even for an event task, so switching back to Scheduled Task finds it
  // unchanged.
  item.Schedule = Schedule;
  item.SendMessage = SendEmail->Checked();
  item.MessageText = MessageText;
  item.Description = DescEdit->Text();
  // When a combo has no selection, the number read from the line is written back instead of a
  // negative index, so a stored value the list cannot show survives an edit.
  item.ActionType = ExecType->ItemIndex() >= 0 ? ExecType->ItemIndex() : typeRead_;
  item.OnEvent = EventButton->Checked();
  item.Event = EventList->ItemIndex() >= 0 ? EventList->ItemIndex() : eventRead_;
  Line = TaskLine(item);
}

void TTaskScheduleItemForm::SendEmailClick(TComponent*) {
  MessageButton->SetEnabled(SendEmail->Checked());
  // Parameters are editable only for the Executable type, index 0.
  ParamEdit->SetEnabled(ExecType->ItemIndex() == 0);
  ScheduleButton->SetEnabled(ScheduledTaskButton->Checked());
  EventList->SetEnabled(EventButton->Checked());
}

void TTaskScheduleItemForm::ScheduleButtonClick(TComponent*) {
  TScheduleRecord copy = Schedule;
  if (EditSchedule(copy)) Schedule = copy;
}

// MessageText changes only on OK and is kept whether or not "Send email message" is checked.
void TTaskScheduleItemForm::MessageButtonClick(TComponent*) { EditTaskMessage(MessageText); }

void TTaskScheduleItemForm::BrowseFileClick(TComponent*) {
  TOpenDialog dialog(nullptr);
  dialog.Filter = "All files (*.*)|*.*";
  dialog.FileName = AppEdit->Text();
  // Starts from the current path; a cancelled or empty choice keeps the edit as it was.
  if (dialog.Execute() && !dialog.FileName.empty()) AppEdit->SetText(dialog.FileName);
}

// Registers only a name, creation rank and factory, with no settings page.
const TPageRow& TaskScheduleItemFormRow() {
  static const TPageRow row{.FormName = "TTaskScheduleItemForm",
                            .CreationRank = 48,
                            .Factory = MakeConsoleForm<TTaskScheduleItemForm>};
  return row;
}
