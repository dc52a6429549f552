/*
 * Implements the access-mode dialog. RowValue and ValueRow map between the stored mode and the row
 * of ModeList. FormShow shows the pair it was given, and AllRadioClick allows list editing only on
 * row 1. FormClose writes both values back on every close. EditAccessMode reuses the one instance
 * kept in accessModeFormInstance or creates it, and copies the values out only after OK.
 */
#include "console/forms/AccessModeForm.h"

#include "console/PageRow.h"
#include "console/ShellServices.h"
#include "console/forms/AccountSelectForm.h"
#include "console/forms/ConfigForm.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"

using namespace ui;

namespace {

// Set by the constructor; the destructor clears it only while it still points at that form.
TAccessModeForm* accessModeFormInstance = nullptr;

// Indexed by row: row 2 ("Selected domains") writes 5.
constexpr std::int32_t kRowValues[] = {0, 3, 5, 9, 1};

std::string AccessModeFormCut(const std::string& text, std::size_t capacity) {
  return text.substr(0, Utf8CutLength(text, capacity));
}

}  // namespace

TAccessModeForm* AccessModeForm() { return accessModeFormInstance; }

// Any row outside the table, such as -1 for no selection, writes 0.
std::int32_t TAccessModeForm::RowValue(int row) {
  return row >= 0 && row < static_cast<int>(std::size(kRowValues)) ? kRowValues[row] : 0;
}

// Bits above the low byte are ignored: 9 gives row 3, 257 gives row 4, 7 gives -1, and any even
// value gives row 0.
int TAccessModeForm::ValueRow(std::int32_t value) {
  if ((value & 1) == 0) return 0;
  switch (value & 0xFE) {
    case 0: return 4;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
  }
}

TAccessModeForm::TAccessModeForm(TComponent* owner) : TForm(owner) {
  SetName("AccessModeForm");
  SetCaption("Access Mode");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  KeyPreview = true;
  SetBounds(0, 0, 380, 170);
  ModeGroup = Make<TGroupBox>("ModeGroup", this);
  ModeGroup->SetCaption("Access Mode");
  ModeGroup->SetBounds(8, 8, 364, 96);
  ModeLabel = Make<TLabel>("ModeLabel", ModeGroup);
  ModeLabel->SetCaption("Mode:");
  ModeLabel->SetBounds(12, 24, 60, 16);
  ModeList = Make<TComboBox>("ModeList", ModeGroup);
  ModeList->SetStyle(csDropDownList);
  ModeList->SetItems({"All accounts", "Accounts from list", "Selected domains", "Selected accounts",
                      "All except selected domains and accounts"});
  ModeList->SetBounds(76, 20, 276, 21);
  GroupL = Make<TLabel>("GroupL", ModeGroup);
  GroupL->SetCaption("List:");
  GroupL->SetBounds(12, 60, 60, 16);
  GroupEdit = Make<TEdit>("GroupEdit", ModeGroup);
  // This limits typing only; the text is still cut to kAccessListLimit bytes when the dialog
  // closes.
  GroupEdit->SetMaxLength(static_cast<int>(kAccessListLimit));
  GroupEdit->SetBounds(76, 56, 248, 21);
  SelectButton = Make<TButton>("SelectButton", ModeGroup);
  SelectButton->SetCaption("...");
  SelectButton->SetBounds(328, 56, 24, 21);
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(216, 112, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(297, 112, 75, 25);

  ModeList->OnChange = [this](TComponent* s) { AllRadioClick(s); };
  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnClose = [this](TComponent* s, TCloseAction& a) { FormClose(s, a); };
  OnKeyPress = [this](TComponent* s, char32_t& k) { FormKeyPress(s, k); };
  accessModeFormInstance = this;
}

TAccessModeForm::~TAccessModeForm() {
  if (accessModeFormInstance == this) accessModeFormInstance = nullptr;
}

void TAccessModeForm::FormShow(TComponent*) {
  ModeList->SetFocus();
  const int row = ValueRow(AccessModeValue);
  // For -1 the row shown before stays, and row 0 is used only when no row has been chosen yet.
  if (row >= 0) ModeList->SetItemIndex(row);
  else if (ModeList->ItemIndex() < 0) ModeList->SetItemIndex(0);
  GroupEdit->SetText(AccessList);
  // Called directly, so the enabled state matches the row just shown.
  AllRadioClick(this);
}

void TAccessModeForm::AllRadioClick(TComponent*) {
  const bool list = ModeList->ItemIndex() == 1;
  GroupEdit->SetEnabled(list);
  SelectButton->SetEnabled(list);
}

void TAccessModeForm::SelectButtonClick(TComponent*) {
  std::string value = GroupEdit->Text();
  TConfigForm* main = ConfigForm();
  // The picker of the main window's services when that window exists, else the shell's.
  IAccountPicker& picker = main ? main->Services.Picker() : ShellServices().Picker();
  if (picker.SelectItem("", value, true,
                                          TAccountSelectForm::kPickDomain | TAccountSelectForm::kPickAccount |
                                              TAccountSelectForm::kPickGroup))
    GroupEdit->SetText(AccessModeFormCut(value, kAccessListLimit));
}

// Runs on Cancel too, so the fields change even when the caller keeps its own pair.
void TAccessModeForm::FormClose(TComponent*, TCloseAction&) {
  AccessModeValue = RowValue(ModeList->ItemIndex());
  AccessList = AccessModeFormCut(GroupEdit->Text(), kAccessListLimit);
}

void TAccessModeForm::FormKeyPress(TComponent*, char32_t& Key) {
  if (Key != VK_ESCAPE) return;
  // Zeroing the key stops further handling of Escape.
  Key = 0;
  SetModalResult(mrCancel);
}

bool EditAccessMode(std::int32_t& mode, std::string& list, std::size_t listCapacity) {
  TAccessModeForm* form = AccessModeForm();
  if (!form) form = Application().CreateForm<TAccessModeForm>();
  form->AccessModeValue = mode;
  form->AccessList = list;
  if (form->ShowModal() != mrOk) return false;
  mode = form->AccessModeValue;
  // The caller's capacity may be smaller than the dialog's 255 bytes, so the list is cut again.
  list = AccessModeFormCut(form->AccessList, listCapacity);
  return true;
}

const TPageRow& AccessModeFormRow() {
  static const TPageRow row{
      .FormName = "TAccessModeForm", .CreationRank = 27, .Factory = CreateConsoleForm<TAccessModeForm>};
  return row;
}
