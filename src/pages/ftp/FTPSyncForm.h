#pragma once
// TFTPSyncForm, the "Server Synchronization" dialog: one synchronization
// task (`Task`). Made once at start-up, shown modally by the FTP page; Esc
// closes it as Cancel and only OK stores the controls (texts cut to 127).
//
// - The time shows as "hh:mm"; a typed "." counts as ":", a time without
//   ":" is 00:00. A time that is no time of day (25:00) keeps the dialog
//   open on OK, without a message; Cancel leaves the task as it was.
// - The interval reads as StrToNum ("1:30" gives 1).
// - The time edit is on only with "Once At:", the interval with "Every
//   (Min):", the day boxes off with "Disabled"; values stay and are stored.
// - "..." of the destination browses for a folder through the main window
//   (Tag 8), which adds "\".
// Nothing else is validated.
#include <string>

#include "pages/ftp/FTPConstUnit.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"

class TFTPSyncForm : public ui::TForm {
 public:
  explicit TFTPSyncForm(ui::TComponent* owner);
  ~TFTPSyncForm() override;
  UI_CLASS(TFTPSyncForm)

  TFTPSyncTask Task;

  // Every day on, source FTP, every 0 minutes, 00:00, texts empty.
  void ClearTask();
  void FormShow(ui::TComponent* Sender);
  void TaskToControls();
  // False, and the task unchanged, when the time is no time of day.
  bool ControlsToTask();
  void SourceEditChange(ui::TComponent* Sender);
  void DirButtonClick(ui::TComponent* Sender);

  // "FTP", "HTTP", "Directory"; empty for another type.
  static std::string SourceTypeText(int type);

  ui::TEdit* DescEdit = nullptr;
  ui::TComboBox* SourceEdit = nullptr;
  ui::TEdit* ServerEdit = nullptr;
  ui::TEdit* UserEdit = nullptr;
  ui::TEdit* PassEdit = nullptr;
  ui::TEdit* DirSource = nullptr;
  ui::TCheckBox* RecursiveBox = nullptr;
  ui::TEdit* DirEdit = nullptr;
  ui::TButton* DirButton = nullptr;
  ui::TCheckBox* Su = nullptr;
  ui::TCheckBox* Mo = nullptr;
  ui::TCheckBox* Tu = nullptr;
  ui::TCheckBox* We = nullptr;
  ui::TCheckBox* Th = nullptr;
  ui::TCheckBox* Fri = nullptr;
  ui::TCheckBox* Sa = nullptr;
  ui::TRadioButton* OnceAt = nullptr;
  TAdvancedEdit* AtEdit = nullptr;
  ui::TRadioButton* EveryHour = nullptr;
  TAdvancedEdit* EveryEdit = nullptr;
  ui::TRadioButton* DisabledUpdate = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

  ui::TCheckBox* Day(int index) const;
};

// The dialog while it exists; nullptr otherwise.
TFTPSyncForm* FTPSyncForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& FTPSyncFormRow();
