#pragma once
// TAVExternalForm, "External Filter": the dialog that edits one external
// virus scanner of "scan.dat". The caller fills Filter (the working entry),
// shows the dialog modally and, on OK, calls StoreFilter to copy the inputs
// into Filter and takes it. FormShow fills the controls from Filter.
//
// "Type:" is the entry's ExecType (0 a program, 1 and 2 a library exporting
// its scan function; on this system both library kinds load alike). The
// parameters apply to a program only; the return values apply unless the
// scanner is judged by whether it deleted the file. The presets fill the
// parameters of three well-known command-line scanners; "%s" stands for the
// file to scan. StoreFilter cuts each text to 255 bytes, as the file keeps
// them.
//
// User-interface thread only.
#include <string>

#include "antispam/ScanFilters.h"
#include "ui/UI.h"

// The presets of the parameters menu: caption and parameters, by tag.
struct TScannerPreset {
  const char* Caption;
  const char* Parameters;
};
extern const TScannerPreset kScannerPresets[3];

class TAVExternalForm : public ui::TForm {
 public:
  explicit TAVExternalForm(ui::TComponent* owner);
  ~TAVExternalForm() override;
  UI_CLASS(TAVExternalForm)

  // The working entry.
  TScanFilter Filter;

  void FormShow(ui::TComponent* Sender);
  void ExecTypeChange(ui::TComponent* Sender);
  void OpenButtonClick(ui::TComponent* Sender);
  void VirusParamClick(ui::TComponent* Sender);
  // A preset of the parameters menu, chosen by its tag.
  void PresetClick(ui::TComponent* Sender);
  void FormKeyPress(ui::TComponent* Sender, char32_t& Key);
  void StoreFilter();

  ui::TEdit* AppEdit = nullptr;
  ui::TButton* OpenButton = nullptr;
  ui::TComboBox* ExecType = nullptr;
  ui::TEdit* ParamEdit = nullptr;
  ui::TButton* VirusParam = nullptr;
  ui::TPopupMenu* PresetMenu = nullptr;
  ui::TRadioButton* FileDeletedBox = nullptr;
  ui::TRadioButton* ReturnValues = nullptr;
  ui::TEdit* ReturnValuesEdit = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog while it exists; nullptr otherwise.
TAVExternalForm* AVExternalForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& AVExternalFormRow();
