/*
 * Builds a modal dialog whose controls mirror the one scanner entry held in Filter. FormShow
 * copies Filter into the controls. The two radio buttons, the type combo and the preset menu all
 * end in ExecTypeChange, which keeps the enabled state in step. StoreFilter copies the controls
 * back into Filter, shortening each text. The caller sets Filter before showing and calls
 * StoreFilter only after an OK result.
 */
#include "antispam/forms/AVExternalForm.h"

#include "console/ControlKit.h"
#include "console/PageRow.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"

using namespace ui;

namespace {

// Set by the constructor. The destructor clears it only while it still points at the dialog being
// destroyed, so an older instance's teardown never drops a newer one.
TAVExternalForm* avExternalFormInstance = nullptr;

// What "scan.dat" keeps of each text.
constexpr std::size_t kAVExternalTextLimit = 255;

std::string CutAVExternalText(const std::string& text) {
  return text.substr(0, Utf8CutLength(text, kAVExternalTextLimit));
}

}  // namespace

// Indexed by the preset menu item's Tag. PresetClick refuses any tag outside 0 to 2 before
// indexing.
const TScannerPreset kScannerPresets[3] = {
    {"AVG (http://www.grisoft.com)", "/NOMEM /SCAN /NOSELF /ARC %s"},
    {"F-Prot (http://www.f-prot.com)", "/ARCHIVE /NOBOOT /NOMEM %s"},
    {"VirusScan (http://www.mcafee.com)",
     "/ALL /NOMEM /NOBEEP /UNZIP /ANALYZE /DEL /DAM /MIME /NOEXPIRE /NOBOOT /PROGRAM /SILENT /SUB %s"},
};

TAVExternalForm* AVExternalForm() { return avExternalFormInstance; }

TAVExternalForm::TAVExternalForm(TComponent* owner) : TForm(owner) {
  SetName("AVExternalForm");
  SetCaption("External Filter");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  KeyPreview = true;
  SetBounds(0, 0, 430, 250);
  const TControlKit kit(*this);
  kit.Label("", this, "Application:", 12, 15, 90, 17);
  AppEdit = kit.Edit("AppEdit", this, 104, 12, 270, 23);
  OpenButton = kit.Button("OpenButton", this, "...", 380, 12, 28, 23);
  kit.Label("", this, "Type:", 12, 45, 90, 17);
  ExecType = kit.Combo("ExecType", this, {"Executable", "StdCall Library", "Cdecl Library"}, 104, 42, 180, 23);
  kit.Label("", this, "Parameters:", 12, 75, 90, 17);
  ParamEdit = kit.Edit("ParamEdit", this, 104, 72, 270, 23);
  VirusParam = kit.Button("VirusParam", this, ">", 380, 72, 28, 23);
  FileDeletedBox = kit.Radio("FileDeletedBox", this, "Check for file deletion", 12, 106, 300, 21);
  ReturnValues = kit.Radio("ReturnValues", this, "Use return value", 12, 132, 150, 21);
  ReturnValuesEdit = kit.Edit("ReturnValuesEdit", this, 170, 130, 238, 23);
  OKButton = kit.Button("OKButton", this, "&OK", 252, 180, 75, 25);
  OKButton->SetDefault(true);
  OKButton->ModalResult = mrOk;
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 333, 180, 75, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;

  PresetMenu = Make<TPopupMenu>("PresetMenu");
  // One menu item per preset, with the preset's index as its Tag, which is how PresetClick finds
  // the row; the count matches the array's three rows.
  for (int tag = 0; tag < 3; ++tag) {
    auto* item = Make<TMenuItem>("");
    item->SetCaption(kScannerPresets[tag].Caption);
    item->Tag = tag;
    item->OnClick = [this](TComponent* s) { PresetClick(s); };
    PresetMenu->Items()->Add(item);
  }

  ExecType->OnChange = [this](TComponent* s) { ExecTypeChange(s); };
  FileDeletedBox->OnClick = [this](TComponent* s) { ExecTypeChange(s); };
  ReturnValues->OnClick = [this](TComponent* s) { ExecTypeChange(s); };
  OpenButton->OnClick = [this](TComponent* s) { OpenButtonClick(s); };
  VirusParam->OnClick = [this](TComponent* s) { VirusParamClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnKeyPress = [this](TComponent* s, char32_t& k) { FormKeyPress(s, k); };
  avExternalFormInstance = this;
}

TAVExternalForm::~TAVExternalForm() {
  if (avExternalFormInstance == this) avExternalFormInstance = nullptr;
}

void TAVExternalForm::FormShow(TComponent*) {
  AppEdit->SetText(Filter.Application);
  // A stored ExecType past the combo's items, such as 5 with three items, falls back to item 0.
  ExecType->SetItemIndex(Filter.ExecType < ExecType->Count() ? Filter.ExecType : 0);
  ParamEdit->SetText(Filter.Parameters);
  ReturnValuesEdit->SetText(Filter.ReturnValues);
  (Filter.DeleteCheck ? FileDeletedBox : ReturnValues)->SetChecked(true);
  AppEdit->SetFocus();
  AppEdit->SelectAll();
  // Runs last so the enabled state follows the values just filled in, not whatever the previous
  // showing left.
  ExecTypeChange(this);
}

void TAVExternalForm::ExecTypeChange(TComponent*) {
  // An ItemIndex of -1 (nothing selected) counts like item 0, so the parameters stay enabled;
  // items 1 and 2 disable them.
  const bool program = ExecType->ItemIndex() <= 0;
  ParamEdit->SetEnabled(program);
  VirusParam->SetEnabled(program);
  ReturnValuesEdit->SetEnabled(!FileDeletedBox->Checked());
}

void TAVExternalForm::OpenButtonClick(TComponent*) {
  TOpenDialog dialog(nullptr);
  dialog.Title = "Open executable";
  dialog.Filter = "All executable files (*.exe; *.com; *.pif; *.bat; *.cmd)|*.EXE; *.COM; *.BAT; *.PIF; *.CMD";
  dialog.FileName = AppEdit->Text();
  if (dialog.Execute()) AppEdit->SetText(dialog.FileName);
}

void TAVExternalForm::VirusParamClick(TComponent*) { PresetMenu->Popup(-1, -1); }

void TAVExternalForm::PresetClick(TComponent* Sender) {
  if (!Sender || Sender->Tag < 0 || Sender->Tag > 2) return;
  // Every preset first selects "Use return value"; only the third then moves the check to file
  // deletion.
  ReturnValues->SetChecked(true);
  ParamEdit->SetText(kScannerPresets[Sender->Tag].Parameters);
  ParamEdit->SetFocus();
  ParamEdit->SelectAll();
  // That scanner deletes what it finds instead of telling by its exit code.
  if (Sender->Tag == 2) FileDeletedBox->SetChecked(true);
  ExecTypeChange(Sender);
}

void TAVExternalForm::FormKeyPress(TComponent*, char32_t& Key) {
  // Only Escape is handled. Setting Key to 0 consumes it, and the modal result then closes the
  // dialog as Cancel would.
  if (Key != VK_ESCAPE) return;
  Key = 0;
  SetModalResult(mrCancel);
}

void TAVExternalForm::StoreFilter() {
  Filter.Application = CutAVExternalText(AppEdit->Text());
  // A negative ItemIndex is stored as 0; items 0 to 2 fit the byte unchanged.
  Filter.ExecType = static_cast<std::uint8_t>(ExecType->ItemIndex() < 0 ? 0 : ExecType->ItemIndex());
  Filter.Parameters = CutAVExternalText(ParamEdit->Text());
  Filter.ReturnValues = CutAVExternalText(ReturnValuesEdit->Text());
  Filter.DeleteCheck = FileDeletedBox->Checked();
}

const TPageRow& AVExternalFormRow() {
  static const TPageRow row{
      .FormName = "TAVExternalForm", .CreationRank = 6, .Factory = MakeConsoleForm<TAVExternalForm>};
  return row;
}
