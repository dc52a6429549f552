/*
 * Sets up the "Tasks & Events" page on the generic data-file page and plugs in how a task row is
 * parsed, shown, added and edited. Rows hold their raw lines. Add... and Edit... pass a line
 * through the shared item dialog, which hands back a new line only on OK. "Run Now" sends the
 * selected row's position to the control service.
 */
#include "pages/tools/TaskScheduleForm.h"

#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/ListLayouts.h"
#include "pages/tools/TaskScheduleFile.h"
#include "pages/tools/TaskScheduleItemForm.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServicePipe.h"

using namespace ui;

namespace {

constexpr int kTaskImage = 40;

}  // namespace

TTaskScheduleForm::TTaskScheduleForm(TComponent* owner)
    : TDataFilePage<TTaskObject>(owner, {&TaskScheduleFormRow(),
                                         "taskschedule.dat",
                                         "Tasks & Events",
                                         "TaskScheduleContent",
                                         "TaskList",
                                         {{"Description", 200}, {"Application", 240}, {"Parameters", 200}},
                                         false,
                                         TRowImages::Main}) {
  SetName("TaskScheduleForm");
  // File is hidden along with Up and Down; Up keeps its bounds so Run Now can copy them.
  for (TButton* b : {UpButton, DownButton, FileButton}) b->SetVisible(false);
  RunNowButton = AddBarButton("RunNowButton", "Run Now");
  // It takes the place of the hidden Up button, beside Delete.
  RunNowButton->SetBounds(UpButton->Left(), UpButton->Top(), UpButton->Width(), UpButton->Height());
  RunNowButton->SetEnabled(false);
  RunNowButton->OnClick = [this](TComponent* s) { CheckNowClick(s); };
  List->AutoSort = true;
  List->AutoSaveLayout(&ConsoleListLayouts());
  // "Run Now" needs a task, like Edit... and Delete.
  List->OnUpdateButtons = [this](TComponent*) {
    // Checks List->Enabled() too, so Run Now stays off while the list itself is disabled, even
    // with a row selected.
    RunNowButton->SetEnabled(List->Enabled() && List->SelectedObject() != nullptr);
  };
}

std::unique_ptr<TTaskObject> TTaskScheduleForm::ParseLine(const std::string& line) const {
  // Any line is accepted as it is, so reading never rejects a line and writing puts it back
  // unchanged.
  return std::make_unique<TTaskObject>(TTaskObject{line});
}

void TTaskScheduleForm::CheckNowClick(TComponent*) {
  const TTaskObject* row = List->SelectedObject();
  TDataAccess* data = PageHost().DataAccess();
  // Without a selection or a data-access object the click does nothing.
  if (!row || !data) return;
  // The service numbers the tasks as the file holds them.
  data->SendServiceMessage(kServiceControl, static_cast<std::int32_t>(smReload), rlControlRunTask,
                           List->Objects().IndexOf(row));
}

TTaskScheduleItemForm& TTaskScheduleForm::ItemDialog() {
  // Reuses the live dialog when there is one; otherwise Make creates it, and its constructor
  // registers it for the next call.
  if (TTaskScheduleItemForm* form = TaskScheduleItemForm()) return *form;
  return *Make<TTaskScheduleItemForm>("");
}

bool TTaskScheduleForm::EditLine(std::string& line) {
  TTaskScheduleItemForm& dialog = ItemDialog();
  dialog.Line = line;
  // The dialog makes its line on every close; only OK keeps it.
  if (dialog.ShowModal() != mrOk) return false;
  line = dialog.Line;
  return true;
}

bool TTaskScheduleForm::AddRow(std::unique_ptr<TTaskObject>& row) {
  // An empty line gives a new task the parsed defaults; on Cancel row stays unset and the page
  // adds nothing.
  std::string line;
  if (!EditLine(line)) return false;
  row = std::make_unique<TTaskObject>(TTaskObject{line});
  return true;
}

// Edits the row's line in place; a cancelled dialog leaves it untouched.
bool TTaskScheduleForm::EditRow(TTaskObject& row) { return EditLine(row.Line); }

void TTaskScheduleForm::DisplayRow(TTaskObject& row, int& image, std::string& caption, std::vector<std::string>& sub) {
  const TTaskColumns columns = TaskColumns(row.Line);
  // Every task shows the same image.
  image = kTaskImage;
  caption = columns.Description;
  sub = {columns.Application, columns.Parameters};
}

const TPageRow& TaskScheduleFormRow() {
  // Unlike the item dialog's row, this one names the settings page and the main-window panel the
  // page belongs to.
  static const TPageRow row{.FormName = "TTaskScheduleForm",
                            .CreationRank = 31,
                            .Factory = MakeConsoleForm<TTaskScheduleForm>,
                            .Page = TSettingsPageKind::TaskSchedule,
                            .Panel = "TaskSchedulePanel",
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 20};
  return row;
}
