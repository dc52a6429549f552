/*
 * Runs the catalog list dialog over the in-memory Catalogs vector. Execute records the file and
 * shows the dialog modally, and FormShow reads and parses the file into Catalogs. The Add, Edit
 * and Delete handlers change that vector and redraw the list from it, and FormCloseQuery
 * serializes the vector and writes it when OK closes. Add and Edit hand one catalog to the shared
 * item dialog and set editing_, so IsDuplicate, which that dialog calls back, skips the catalog
 * being edited.
 */
#include "accounts/dialogs/CatalogForm.h"

#include <algorithm>

#include "accounts/dialogs/CatalogItemForm.h"
#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/ServerSettingsState.h"
#include "console/PageRow.h"

using namespace ui;

namespace {

TCatalogForm* catalogFormInstance = nullptr;

}  // namespace

TCatalogForm& CatalogForm() {
  if (!catalogFormInstance) Application().CreateForm<TCatalogForm>();
  return *catalogFormInstance;
}

TCatalogForm::TCatalogForm(TComponent* owner) : TForm(owner) {
  SetName("CatalogForm");
  SetCaption("Catalogs");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 360, 300);
  auto* label = Make<TLabel>("", this);
  label->SetCaption("&Catalogs");
  label->SetBounds(10, 8, 200, 18);
  CatalogList = Make<TListBox>("CatalogList", this);
  CatalogList->SetBounds(10, 28, 240, 220);
  // Any change of selection recomputes which buttons apply.
  CatalogList->OnChange = [this](TComponent*) { UpdateButtons(); };
  // A double-click opens the selected catalog, as Edit does.
  CatalogList->OnDblClick = [this](TComponent*) { EditButtonClick(); };
  const TControlKit kit(*this);
  AddButton = kit.Button("AddButton", this, "&Add...", 262, 28, 85, 25);
  AddButton->OnClick = [this](TComponent*) { AddButtonClick(); };
  EditButton = kit.Button("EditButton", this, "&Edit...", 262, 58, 85, 25);
  EditButton->OnClick = [this](TComponent*) { EditButtonClick(); };
  DeleteButton = kit.Button("DeleteButton", this, "&Delete", 262, 88, 85, 25);
  DeleteButton->OnClick = [this](TComponent*) { DeleteButtonClick(); };
  OKButton = kit.Button("OKButton", this, "&OK", 262, 192, 85, 25);
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 262, 222, 85, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  OnShow = [this](TComponent*) { FormShow(); };
  // The close query can refuse the close when the write on OK fails.
  OnCloseQuery = [this](TComponent*, bool& canClose) { FormCloseQuery(canClose); };
  catalogFormInstance = this;
}

TCatalogForm::~TCatalogForm() {
  if (catalogFormInstance == this) catalogFormInstance = nullptr;
}

bool TCatalogForm::Execute(const std::string& fileName) {
  fileName_ = fileName;
  return ShowModal() == mrOk;
}

void TCatalogForm::FormShow() {
  // Remote is taken at each show and reused by the write, so the file is written back the same way
  // it was read.
  Remote = RemoteMode;
  Catalogs.clear();
  std::string text;
  TFetchResult result = TFetchResult::Ok;
  if (Remote) {
    TServerFileEdit file;
    result = file.Fetch(fileName_, text);
  } else {
    result = LoadLocalFile(fileName_, text);
  }
  // Only a Failed result makes the dialog read-only; any other result parses the text it got.
  readOnly_ = result == TFetchResult::Failed;
  if (readOnly_) ShowError(this, Remote ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
  else Catalogs = ReadCatalogFile(text);
  ListCatalogs();
  // Selecting the first catalog enables Edit and Delete at once.
  if (!Catalogs.empty()) CatalogList->SetItemIndex(0);
  UpdateButtons();
  CatalogList->SetFocus();
}

void TCatalogForm::ListCatalogs() {
  std::vector<std::string> names;
  for (const TCatalogItem& c : Catalogs) names.push_back(c.Name);
  CatalogList->SetItems(std::move(names));
}

void TCatalogForm::UpdateButtons() {
  const bool selected = CatalogList->ItemIndex() >= 0;
  AddButton->SetEnabled(!readOnly_);
  EditButton->SetEnabled(!readOnly_ && selected);
  DeleteButton->SetEnabled(!readOnly_ && selected);
  OKButton->SetEnabled(true);
}

// Compares without regard to case and skips index editing_. Example with Docs and News while
// catalog 0 is edited: "docs" is allowed, but "news" is a duplicate. While adding, editing_ is -1
// and matches no index.
bool TCatalogForm::IsDuplicate(const std::string& name) const {
  for (int i = 0; i < static_cast<int>(Catalogs.size()); ++i)
    if (i != editing_ && SameText(Catalogs[static_cast<std::size_t>(i)].Name, name)) return true;
  return false;
}

void TCatalogForm::AddButtonClick() {
  if (readOnly_) return;
  TCatalogItemForm& dialog = CatalogItemForm();
  dialog.Item = TCatalogItem();
  // -1 makes IsDuplicate compare the new name with every catalog.
  editing_ = -1;
  dialog.IsDuplicate = [this](const std::string& name) { return IsDuplicate(name); };
  if (dialog.ShowModal() != mrOk) return;
  Catalogs.push_back(dialog.Item);
  ListCatalogs();
  // The appended catalog is the last row, so it becomes the selection.
  CatalogList->SetItemIndex(static_cast<int>(Catalogs.size()) - 1);
  UpdateButtons();
}

void TCatalogForm::EditButtonClick() {
  const int selected = CatalogList->ItemIndex();
  if (readOnly_ || selected < 0 || selected >= static_cast<int>(Catalogs.size())) return;
  TCatalogItemForm& dialog = CatalogItemForm();
  editing_ = selected;
  dialog.Item = Catalogs[static_cast<std::size_t>(selected)];
  dialog.IsDuplicate = [this](const std::string& name) { return IsDuplicate(name); };
  const bool ok = dialog.ShowModal() == mrOk;
  // Reset whatever the answer, so later IsDuplicate calls compare all catalogs again.
  editing_ = -1;
  if (!ok) return;
  Catalogs[static_cast<std::size_t>(selected)] = dialog.Item;
  ListCatalogs();
  CatalogList->SetItemIndex(selected);
  UpdateButtons();
}

void TCatalogForm::DeleteButtonClick() {
  const int selected = CatalogList->ItemIndex();
  if (readOnly_ || selected < 0 || selected >= static_cast<int>(Catalogs.size())) return;
  const TModalResult defaultAnswer = ServerSettings().SafeConfirm() ? mrNo : mrYes;
  if (AskQuestion(this, MessageTexts::cDelete, mbYesNo, defaultAnswer) != mrYes) return;
  Catalogs.erase(Catalogs.begin() + selected);
  ListCatalogs();
  // Keeps the same position, or moves to the new last row; deleting index 2 of 3 selects index 1,
  // and deleting the only catalog selects -1 (none).
  CatalogList->SetItemIndex(std::min(selected, static_cast<int>(Catalogs.size()) - 1));
  UpdateButtons();
}

void TCatalogForm::FormCloseQuery(bool& canClose) {
  canClose = true;
  // Cancel, Esc and a read-only dialog all close without writing.
  if (ModalResult() != mrOk || readOnly_) return;
  // The whole list is written, replacing the file rather than merging into it.
  const std::string text = CatalogFileText(Catalogs);
  if (Remote) {
    canClose = PutRemoteFile(fileName_, text, false, true);
    if (!canClose) ShowError(this, MessageTexts::cCommandTCPErr);
    return;
  }
  canClose = SaveStringToFile(text, fileName_);
  if (!canClose) ShowError(this, MessageTexts::cCommandErr);
}

const TPageRow& CatalogFormRow() {
  static const TPageRow row{.FormName = "TCatalogForm", .CreationRank = 28, .Factory = CreateConsoleForm<TCatalogForm>};
  return row;
}
