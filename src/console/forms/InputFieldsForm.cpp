/*
 * Builds and runs the shared item/value dialog. The constructor lays out a fixed set of controls
 * once and records the instance. EditItemValue reshapes those controls from its flags for one call
 * and shows the dialog modally. It keeps the flags in flags_ before ShowModal, so
 * BrowseButtonClick, which is given only the clicked button, can see which browse kinds apply
 * while the dialog is open. Results reach the caller only through EditItemValue's reference
 * parameters after OK, each cut at a UTF-8 boundary to kInputFieldCapacity bytes.
 */
#include "console/forms/InputFieldsForm.h"

#include "console/ControlKit.h"
#include "console/PageRow.h"
#include "console/forms/AccountSelectForm.h"
#include "console/forms/ConfigForm.h"
#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"

using namespace ui;

namespace {

// Set by the constructor and cleared by the destructor only when it still points at that object,
// so InputFieldsForm() returns null once the dialog is gone.
TInputFieldsForm* inputFieldsFormInstance = nullptr;

// Shared geometry: a "..." button starts at 90 + 337 - 20 = 407, over the right end of a
// full-width edit, and an edit narrowed to 337 - 20 = 317 ends exactly at 407.
constexpr int kEditLeft = 90;
constexpr int kListWidth = 337;
constexpr int kButtonWidth = 20;
constexpr int kItemTop = 20;
constexpr int kValueTop = 50;
constexpr int kSelectTop = 80;

// Keeps the longest prefix that fits in kInputFieldCapacity bytes without splitting a UTF-8
// character.
std::string Cut(const std::string& text) { return text.substr(0, Utf8CutLength(text, kInputFieldCapacity)); }

// The browse bits of one row.
struct TRowKinds {
  // Lets one click handler serve both rows: the item row's bits and the value row's bits fill the
  // same five slots.
  std::uint16_t Domain, Group, Folder, File, Account;
};
constexpr TRowKinds kItemKinds{kInputItemDomain, kInputItemGroup, kInputItemFolder, kInputItemFile, kInputItemAccount};
constexpr TRowKinds kValueKinds{kInputValueDomain, kInputValueGroup, kInputValueFolder, kInputValueFile,
                                kInputValueAccount};

// True when at least one of the row's five bits is set. This includes Domain, so a domain bit
// alone still shows the button.
bool AnyBrowse(std::uint16_t flags, const TRowKinds& k) {
  return flags & (k.Domain | k.Group | k.Folder | k.File | k.Account);
}

// Uses the main configuration window's picker while that window exists, and the shell-wide picker
// otherwise.
IAccountPicker& ConsolePicker() {
  TConfigForm* main = ConfigForm();
  return main ? main->Services.Picker() : ShellServices().Picker();
}

}  // namespace

TInputFieldsForm* InputFieldsForm() { return inputFieldsFormInstance; }

TInputFieldsForm::TInputFieldsForm(TComponent* owner) : TForm(owner) {
  SetName("InputFieldsForm");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 460, 160);
  InputGroup = Make<TGroupBox>("InputGroup", this);
  InputGroup->SetBounds(8, 8, 444, 112);
  const TControlKit kit(*this);
  ItemLabel = kit.Label("ItemLabel", InputGroup, "Item:", 8, kItemTop + 4, 80, 17);
  ItemEdit = Make<TEdit>("ItemEdit", InputGroup);
  ItemEdit->SetBounds(kEditLeft, kItemTop, kListWidth, 23);
  ItemButton = kit.Button("ItemButton", InputGroup, "...", kEditLeft + kListWidth - kButtonWidth, kItemTop, kButtonWidth, 23);
  ItemButton->OnClick = [this](TComponent* s) { BrowseButtonClick(s); };
  ValueLabel = kit.Label("ValueLabel", InputGroup, "Value:", 8, kValueTop + 4, 80, 17);
  ValueEdit = Make<TEdit>("ValueEdit", InputGroup);
  ValueEdit->SetBounds(kEditLeft, kValueTop, kListWidth, 23);
  ValueButton = kit.Button("ValueButton", InputGroup, "...", kEditLeft + kListWidth - kButtonWidth, kValueTop, kButtonWidth, 23);
  // BrowseButtonClick chooses the row by Tag: 0, the default, for the item row and 1 for the value
  // row.
  ValueButton->Tag = 1;
  ValueButton->OnClick = [this](TComponent* s) { BrowseButtonClick(s); };
  SelectLabel = kit.Label("SelectLabel", InputGroup, "Select:", 8, kSelectTop + 4, 80, 17);
  SelectBox = Make<TComboBox>("SelectBox", InputGroup);
  SelectBox->SetStyle(csDropDownList);
  SelectBox->SetBounds(kEditLeft, kSelectTop, kListWidth, 23);
  SelectLabel->Hide();
  SelectBox->Hide();
  // No "..." until a call asks for one (EditItemValue's flags), so the edits
  // keep their whole width.
  ItemButton->Hide();
  ValueButton->Hide();
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(296, 128, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(377, 128, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  // Registered last, so InputFieldsForm() never returns a half-built dialog.
  inputFieldsFormInstance = this;
}

TInputFieldsForm::~TInputFieldsForm() {
  if (inputFieldsFormInstance == this) inputFieldsFormInstance = nullptr;
}

void TInputFieldsForm::ClearFields() {
  ItemBuffer.clear();
  ValueBuffer.clear();
}

bool TInputFieldsForm::EditItemValue(std::string& item, std::string& value, const std::string& caption,
                                     const std::string& itemLabel, const std::string& valueLabel,
                                     std::uint16_t flags, const std::string& selectLabel,
                                     const std::string& selectItems, int* selectIndex) {
  // Must be stored before ShowModal, because the browse buttons read it while the dialog runs.
  flags_ = flags;
  ItemEdit->SetText(item);
  ValueEdit->SetText(value);
  SetCaption(caption);
  InputGroup->SetCaption(caption);
  ItemLabel->SetCaption(itemLabel + ":");
  ValueLabel->SetCaption(valueLabel + ":");
  const bool valueRow = !(flags & kInputNoValue);
  const bool selectRow = flags & kInputSelect;
  ValueLabel->SetVisible(valueRow);
  ValueEdit->SetVisible(valueRow);
  ItemButton->SetVisible(AnyBrowse(flags, kItemKinds));
  ValueButton->SetVisible(valueRow && AnyBrowse(flags, kValueKinds));
  // Recomputed on every call: the buttons' visibility depends on this call's flags, so a width
  // left from an earlier call would be wrong.
  ItemEdit->SetWidth(kListWidth - (ItemButton->Visible() ? kButtonWidth : 0));
  ValueEdit->SetWidth(kListWidth - (ValueButton->Visible() ? kButtonWidth : 0));
  // Zero turns masking off again after an earlier password call.
  ValueEdit->SetPasswordChar(flags & kInputPassword ? U'*' : 0);
  SelectLabel->SetVisible(selectRow);
  SelectBox->SetVisible(selectRow);
  // With the value row hidden, the select row moves up to 50 and its label to 54. Otherwise it
  // stays at 80.
  const int selectTop = selectRow && !valueRow ? kValueTop : kSelectTop;
  SelectBox->SetTop(selectTop);
  SelectLabel->SetTop(selectTop + 4);
  if (selectRow) {
    SelectBox->SetItemsText(selectItems);
    // Without a selectIndex pointer, the list opens with nothing selected (-1).
    SelectBox->SetItemIndex(selectIndex ? *selectIndex : -1);
    SelectLabel->SetCaption(selectLabel + ":");
  }
  const bool ok = ShowModal() == mrOk;
  // Puts the select row back at its default place, so the next call starts from the built layout
  // whatever this call did.
  SelectBox->SetTop(kSelectTop);
  SelectLabel->SetTop(kSelectTop + 4);
  if (!ok) return false;
  item = Cut(ItemEdit->Text());
  // A hidden value row leaves the caller's value untouched.
  if (valueRow) value = Cut(ValueEdit->Text());
  if (selectRow && selectIndex) *selectIndex = SelectBox->ItemIndex();
  return true;
}

void TInputFieldsForm::FormShow(TComponent*) {
  ItemEdit->SetFocus();
  // Selecting the whole text lets typing replace the item at once.
  ItemEdit->SelectAll();
}

void TInputFieldsForm::BrowseButtonClick(TComponent* Sender) {
  if (!Sender) return;
  // Every flag test below uses the bits of the clicked row only.
  const TRowKinds& kinds = Sender->Tag == 0 ? kItemKinds : kValueKinds;
  TEdit* edit = Sender->Tag == 0 ? ItemEdit : ValueEdit;
  std::string chosen;
  if (flags_ & kinds.File) {
    TFileDialogRequest request;
    request.Owner = this;
    request.Filter = "All files (*.*)|*.*";
    if (std::optional<std::string> file = Application().Dialogs().OpenFile(request)) chosen = *file;
  }
  if (flags_ & kinds.Folder) {
    std::string folder;
    if (BrowseForFolder(this, "Browse for Folder", folder)) chosen = IncludeSlash(folder);
  }
  // The picker opens only for account or group bits. A domain bit only widens what that picker
  // offers.
  if (flags_ & (kinds.Account | kinds.Group)) {
    int pick = 0;
    if (flags_ & kinds.Account) pick |= TAccountSelectForm::kPickAccount;
    if (flags_ & kinds.Group) pick |= TAccountSelectForm::kPickGroup;
    if (flags_ & kinds.Domain) pick |= TAccountSelectForm::kPickDomain;
    // The picker starts from the text that the file or folder step of this same click produced, or
    // from empty when neither produced one.
    std::string picked = chosen;
    if (ConsolePicker().SelectItem("", picked, true, pick)) chosen = Cut(picked);
  }
  // A cancelled or empty browse leaves the edit's text as it was.
  if (!chosen.empty()) edit->SetText(chosen);
}

const TPageRow& InputFieldsFormRow() {
  // Built once, on first use. Its factory creates the dialog, and the constructor then registers
  // the instance.
  static const TPageRow row{
      .FormName = "TInputFieldsForm", .CreationRank = 61, .Factory = CreateConsoleForm<TInputFieldsForm>};
  return row;
}
