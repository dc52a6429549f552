#pragma once
// TTaskScheduleForm, the "Tasks & Events" page: the tasks of
// "taskschedule.dat" (TaskScheduleFile.h) that the control service runs on
// a schedule or on an event, as a data-file page that writes the file at
// once after every change (DataFilePage.h) without marking the settings
// changed: Apply is not involved. Its content panel goes into the main
// window's "TaskSchedulePanel".
//
// The list TaskList: columns "Description", "Application" and "Parameters";
// sorted by a click on a column header, the column layout kept in the
// console preferences; Add..., Edit..., Delete (no Up and Down) and "Run
// Now", which asks the control service to run the selected task now (by its
// place in the file) and is enabled only while a task is selected. Each row
// is its file line, kept as read; the item dialog (TaskScheduleItemForm.h)
// parses and makes it. User-interface thread only.
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"

class TTaskScheduleItemForm;

// One task: its line of the file.
struct TTaskObject {
  std::string Line;
};

class TTaskScheduleForm : public TDataFilePage<TTaskObject> {
 public:
  explicit TTaskScheduleForm(ui::TComponent* owner);
  UI_CLASS(TTaskScheduleForm)

  void CheckNowClick(ui::TComponent* Sender);

  ui::TButton* RunNowButton = nullptr;  // "Run Now"

 protected:
  // The file is written at once; Apply is not involved.
  void AfterSave() override {}
  std::unique_ptr<TTaskObject> ParseLine(const std::string& line) const override;
  std::string FormatLine(const TTaskObject& row) const override { return row.Line; }
  bool AddRow(std::unique_ptr<TTaskObject>& row) override;
  bool EditRow(TTaskObject& row) override;
  void DisplayRow(TTaskObject& row, int& image, std::string& caption, std::vector<std::string>& sub) override;

 private:
  TTaskScheduleItemForm& ItemDialog();
  bool EditLine(std::string& line);
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& TaskScheduleFormRow();
