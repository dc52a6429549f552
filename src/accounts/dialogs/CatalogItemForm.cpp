/*
 * Edits one catalog held in Item, which the caller fills and pairs with an IsDuplicate callback
 * before ShowModal. FormShow copies Item into the controls, and FormCloseQuery copies the controls
 * back and validates them only when OK closes. The item list lives in Item.Items as text, one
 * "item|file" line each, ended with CR LF. Every list action rebuilds those lines, changes them
 * and redraws the list view, so a row's index is its line's index. editing_ and adding_ make Add
 * and Edit two-press buttons: the first press opens ItemEdit and FileEdit, and the second stores
 * them.
 */
#include "accounts/dialogs/CatalogItemForm.h"

#include <algorithm>
#include <vector>

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "store/settings/ServerSettingsState.h"
#include "console/PageRow.h"

using namespace ui;

namespace {

TCatalogItemForm* catalogItemFormInstance = nullptr;

// Keeps at most kCatalogFieldCapacity bytes, cut through Utf8CutLength so that no character is
// split.
std::string CatalogItemCut(const std::string& text) {
  return text.substr(0, Utf8CutLength(text, kCatalogFieldCapacity));
}

// The item lines, blank ones dropped.
std::vector<std::string> CatalogItemLines(const std::string& items) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(items))
    if (std::string trimmed = Trim(line); !trimmed.empty()) lines.push_back(std::move(trimmed));
  return lines;
}

// Each line gets its own CR LF, so appending one more line never needs a separator check; an empty
// list gives an empty text.
std::string JoinCatalogItemLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

TCatalogItemForm& CatalogItemForm() {
  if (!catalogItemFormInstance) Application().CreateForm<TCatalogItemForm>();
  return *catalogItemFormInstance;
}

TCatalogItemForm::TCatalogItemForm(TComponent* owner) : TForm(owner) {
  SetName("CatalogItemForm");
  SetCaption("Catalog Item");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 480, 500);
  const TControlKit kit(*this);
  kit.Label("", this, "Name:", 10, 12, 140, 18);
  NameEdit = kit.Edit("NameEdit", this, 150, 10, 310, 21);
  kit.Label("", this, "Password:", 10, 40, 140, 18);
  PasswordEdit = kit.Edit("PasswordEdit", this, 150, 38, 310, 21);
  PasswordEdit->SetPasswordChar(U'*');
  FolderBox = kit.Check("FolderBox", this, "Folder", 10, 68, 120, 20);
  FolderEdit = kit.Edit("FolderEdit", this, 150, 66, 274, 21);
  FolderButton = kit.Button("FolderButton", this, "...", 432, 64, 28, 25);
  FolderButton->OnClick = [this](TComponent*) { FolderButtonClick(); };
  RecursiveBox = kit.Check("RecursiveBox", this, "Allow subdirectories", 150, 94, 260, 20);
  PackageBox = kit.Check("PackageBox", this, "Folder Tarnwick Data Package", 150, 116, 260, 20);
  for (TCheckBox* box : {FolderBox, RecursiveBox, PackageBox})
    box->OnChange = [this](TComponent*) { UpdateEnabled(); };
  kit.Label("", this, "Package file name:", 10, 144, 140, 18);
  PackageNameEdit = kit.Edit("PackageNameEdit", this, 150, 142, 310, 21);
  kit.Label("", this, "Catalog items:", 10, 174, 140, 18);
  ItemsList = Make<TListView>("ItemsList", this);
  ItemsList->SetViewStyle(vsReport);
  ItemsList->AddColumn("Item", 140);
  ItemsList->AddColumn("Filename", 300);
  ItemsList->SetBounds(10, 192, 450, 160);
  ItemsList->OnSelectItem = [this](TComponent*, TListItem* item, bool selected) {
    // Skipped while a row is being edited, so selecting another row does not overwrite what is
    // being typed.
    if (selected && item && !editing_) ShowItem(item->Index());
  };
  ItemsList->OnClick = [this](TComponent*) { ItemsListClick(); };
  ItemsList->OnDblClick = [this](TComponent*) {
    // A double-click starts editing the clicked row; during an edit it does nothing.
    if (!editing_) ItemEditClick();
  };
  kit.Label("", this, "Item:", 10, 364, 140, 18);
  ItemEdit = kit.Edit("ItemEdit", this, 100, 362, 324, 21);
  kit.Label("", this, "Filename:", 10, 392, 140, 18);
  FileEdit = kit.Edit("FileEdit", this, 100, 390, 324, 21);
  FileButton = kit.Button("FileButton", this, "...", 432, 388, 28, 25);
  FileButton->OnClick = [this](TComponent*) { FileButtonClick(); };
  ItemAddButton = kit.Button("ItemAddButton", this, "&Add", 100, 420, 80, 25);
  ItemAddButton->OnClick = [this](TComponent*) { ItemAddClick(); };
  ItemEditButton = kit.Button("ItemEditButton", this, "&Edit", 188, 420, 80, 25);
  ItemEditButton->OnClick = [this](TComponent*) { ItemEditClick(); };
  ItemDeleteButton = kit.Button("ItemDeleteButton", this, "&Delete", 276, 420, 80, 25);
  ItemDeleteButton->OnClick = [this](TComponent*) { ItemDeleteClick(); };
  OKButton = kit.Button("OKButton", this, "&OK", 296, 464, 80, 25);
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 384, 464, 80, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  OnShow = [this](TComponent*) { FormShow(); };
  OnCloseQuery = [this](TComponent*, bool& canClose) { FormCloseQuery(canClose); };
  catalogItemFormInstance = this;
}

TCatalogItemForm::~TCatalogItemForm() {
  if (catalogItemFormInstance == this) catalogItemFormInstance = nullptr;
}

void TCatalogItemForm::FormShow() {
  // Every show starts outside row editing, whatever state the last close left.
  editing_ = adding_ = false;
  NameEdit->SetText(Item.Name);
  PasswordEdit->SetText(Item.Pass);
  FolderBox->SetChecked(Item.PathEnabled);
  FolderEdit->SetText(Item.Path);
  RecursiveBox->SetChecked(Item.Recursive);
  PackageBox->SetChecked(Item.Package);
  PackageNameEdit->SetText(Item.PackageName);
  // Normalizes the stored text so the list rows and the lines later edited and deleted by index
  // agree; "a|x\n\n b|y " becomes "a|x\r\nb|y\r\n".
  Item.Items = JoinCatalogItemLines(CatalogItemLines(Item.Items));
  ItemEdit->SetText("");
  FileEdit->SetText("");
  ListItems();
  if (ItemsList->Count() > 0) {
    ItemsList->SetItemIndex(0);
    ShowItem(0);
  }
  UpdateEnabled();
  NameEdit->SetFocus();
  NameEdit->SelectAll();
}

void TCatalogItemForm::ListItems() {
  ItemsList->BeginUpdate();
  ItemsList->Clear();
  for (const std::string& line : CatalogItemLines(Item.Items)) {
    TListItem* row = ItemsList->AddItem();
    // Split at the first bar: "readme|r.txt" gives Item readme and Filename r.txt. A line without
    // a bar is all caption, with an empty file name.
    const std::size_t bar = line.find('|');
    row->SetCaption(line.substr(0, bar));
    row->SetSubItems({bar == std::string::npos ? std::string() : line.substr(bar + 1)});
  }
  ItemsList->EndUpdate();
}

void TCatalogItemForm::ShowItem(int index) {
  // An index of -1 (nothing selected) shows nothing and leaves the edits as they are.
  if (index < 0 || index >= ItemsList->Count()) return;
  ItemEdit->SetText(Trim(ItemsList->Item(index)->Caption()));
  FileEdit->SetText(Trim(ItemsList->Item(index)->ColumnText(1)));
}

void TCatalogItemForm::UpdateEnabled() {
  const bool folder = FolderBox->Checked();
  FolderEdit->SetEnabled(folder);
  FolderButton->SetEnabled(folder);
  RecursiveBox->SetEnabled(folder);
  PackageBox->SetEnabled(folder);
  PackageNameEdit->SetEnabled(PackageBox->Checked());
  // A package catalog has no item list, so all item controls are off while PackageBox is ticked.
  const bool items = !PackageBox->Checked();
  const bool hasItems = !Trim(Item.Items).empty();
  ItemsList->SetEnabled(items);
  ItemEdit->SetEnabled(items && editing_);
  FileEdit->SetEnabled(items && editing_);
  FileButton->SetEnabled(items && editing_);
  // Idle: Add is on, and Edit and Delete are on when there are items. While adding, only Add
  // (which now stores) is on. While editing a row, only Edit (which now stores) is on.
  ItemAddButton->SetEnabled(items && (!editing_ || adding_));
  ItemEditButton->SetEnabled(items && (editing_ ? !adding_ : hasItems));
  ItemDeleteButton->SetEnabled(items && !editing_ && hasItems);
}

void TCatalogItemForm::LeaveEditing() {
  editing_ = adding_ = false;
  UpdateEnabled();
}

void TCatalogItemForm::ItemAddClick() {
  if (PackageBox->Checked()) return;
  if (!editing_) {
    ItemEdit->SetText("");
    FileEdit->SetText("");
    // First press: the edits are emptied and opened for a new row, and the next press stores it.
    editing_ = adding_ = true;
    UpdateEnabled();
    ItemEdit->SetFocus();
    return;
  }
  if (!adding_) return;
  // The name is trimmed and lower-cased for the check, and an empty name counts as a duplicate.
  // Example: typing " README " against the line "Readme|a.txt" gives "readme"; line[6] is the bar,
  // so the add is refused.
  const std::string name = LowerCase(Trim(ItemEdit->Text()));
  bool duplicate = name.empty();
  for (const std::string& line : CatalogItemLines(Item.Items))
    if (!duplicate && line.size() > name.size() && line[name.size()] == '|' && SameText(line.substr(0, name.size()), name))
      duplicate = true;
  if (duplicate) {
    ShowWarning(this, MessageTexts::cCatalogDuplicty);
    return;
  }
  // Only a row with both texts is added; otherwise the add ends with nothing stored.
  if (!ItemEdit->Text().empty() && !FileEdit->Text().empty()) {
    Item.Items += ItemEdit->Text() + "|" + FileEdit->Text() + "\r\n";
    // Cleared before the redraw so that the selection below reaches ShowItem through OnSelectItem.
    editing_ = false;
    ListItems();
    ItemsList->SetItemIndex(ItemsList->Count() - 1);
  }
  LeaveEditing();
}

void TCatalogItemForm::ItemEditClick() {
  if (PackageBox->Checked()) return;
  const int selected = ItemsList->ItemIndex();
  if (!editing_) {
    if (Trim(Item.Items).empty() || selected < 0) return;
    editing_ = true;
    adding_ = false;
    UpdateEnabled();
    ItemEdit->SetFocus();
    ItemEdit->SelectAll();
    return;
  }
  if (adding_) return;
  std::vector<std::string> lines = CatalogItemLines(Item.Items);
  // The commit rebuilds the lines and replaces only the selected one, so it keeps its position.
  if (selected >= 0 && selected < static_cast<int>(lines.size()))
    lines[static_cast<std::size_t>(selected)] = ItemEdit->Text() + "|" + FileEdit->Text();
  Item.Items = JoinCatalogItemLines(lines);
  editing_ = false;
  ListItems();
  ItemsList->SetItemIndex(selected);
  LeaveEditing();
}

void TCatalogItemForm::ItemDeleteClick() {
  const int selected = ItemsList->ItemIndex();
  if (PackageBox->Checked() || editing_ || selected < 0 || Trim(Item.Items).empty()) return;
  const TModalResult defaultAnswer = ServerSettings().SafeConfirm() ? mrNo : mrYes;
  if (AskQuestion(this, MessageTexts::cDelete, mbYesNo, defaultAnswer) != mrYes) return;
  std::vector<std::string> lines = CatalogItemLines(Item.Items);
  if (selected < static_cast<int>(lines.size())) lines.erase(lines.begin() + selected);
  Item.Items = JoinCatalogItemLines(lines);
  ListItems();
  // The next selection is the same index or the new last row; it is -1 when the list is empty,
  // which ShowItem ignores.
  const int next = std::min(selected, ItemsList->Count() - 1);
  ItemsList->SetItemIndex(next);
  ShowItem(next);
  UpdateEnabled();
}

void TCatalogItemForm::ItemsListClick() {
  // A click on the list while editing abandons the edit without storing it and shows the clicked
  // row.
  if (!editing_) return;
  LeaveEditing();
  ShowItem(ItemsList->ItemIndex());
}

void TCatalogItemForm::FolderButtonClick() {
  TFolderDialogRequest request;
  request.Owner = this;
  request.Title = "Browse for Folder";
  request.InitialDir = FolderEdit->Text();
  // The chosen folder gets a trailing separator through IncludeSlash; a cancelled browse changes
  // nothing.
  if (const auto folder = Application().Dialogs().BrowseFolder(request)) FolderEdit->SetText(IncludeSlash(*folder));
}

void TCatalogItemForm::FileButtonClick() {
  TFileDialogRequest request;
  request.Owner = this;
  request.Filter = "All files (*.*)|*.*";
  request.FileName = FileEdit->Text();
  if (const auto file = Application().Dialogs().OpenFile(request)) FileEdit->SetText(*file);
}

void TCatalogItemForm::FormCloseQuery(bool& canClose) {
  canClose = true;
  // Cancel and Esc close without copying, yet Item.Items may already hold row changes; the catalog
  // dialog copies Item back only on OK.
  if (ModalResult() != mrOk) return;
  // Fields are cut to capacity before the checks, so the name that is checked is the name that is
  // stored.
  Item.Name = CatalogItemCut(NameEdit->Text());
  Item.Pass = CatalogItemCut(PasswordEdit->Text());
  Item.PathEnabled = FolderBox->Checked();
  Item.Recursive = RecursiveBox->Checked();
  Item.Package = PackageBox->Checked();
  Item.Path = CatalogItemCut(FolderEdit->Text());
  Item.PackageName = CatalogItemCut(PackageNameEdit->Text());
  if (Trim(Item.Name).empty()) {
    ShowWarning(this, MessageTexts::cCatalogEmpty);
    canClose = false;
    return;
  }
  // IsDuplicate is optional; without it any non-empty name passes.
  if (IsDuplicate && IsDuplicate(Item.Name)) {
    ShowWarning(this, MessageTexts::cCatalogDuplicty);
    canClose = false;
    return;
  }
  // A row still open in the edits is finished as a second press of Add or Edit would finish it.
  if (editing_) {
    if (adding_) ItemAddClick();
    else ItemEditClick();
  }
}

const TPageRow& CatalogItemFormRow() {
  // The row is built on the first call and kept for the rest of the run.
  static const TPageRow row{.FormName = "TCatalogItemForm", .CreationRank = 29, .Factory = CreateConsoleForm<TCatalogItemForm>};
  return row;
}
