#include "accounts/dialogs/SharedFolderItemForm.h"

#include "accounts/dialogs/AccessControlListForm.h"
#include "console/PageHost.h"
#include "console/forms/AccountSelectForm.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "store/accounts/SharedFolders.h"
#include "console/PageRow.h"

using namespace ui;

namespace {

TSharedFolderItemForm* sharedFolderItemFormInstance = nullptr;

constexpr std::size_t kSharedOwnerCapacity = 255;

std::string SharedOwnerCut(const std::string& text) {
  return text.substr(0, Utf8CutLength(text, kSharedOwnerCapacity));
}

}  // namespace

TSharedFolderItemForm& SharedFolderItemForm() {
  if (!sharedFolderItemFormInstance) Application().CreateForm<TSharedFolderItemForm>();
  return *sharedFolderItemFormInstance;
}

TSharedFolderItemForm::TSharedFolderItemForm(TComponent* owner) : TForm(owner) {
  SetName("SharedFolderItemForm");
  SetCaption("Public Folder");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 440, 250);
  auto* group = Make<TGroupBox>("PublicFolderGroup", this);
  group->SetCaption("Public Folder");
  group->SetBounds(8, 8, 424, 160);
  auto row = [this, group](const char* name, const char* caption, int y, int width) {
    auto* label = Make<TLabel>("", group);
    label->SetCaption(caption);
    label->SetBounds(10, y + 2, 140, 18);
    auto* edit = Make<TEdit>(name, group);
    edit->SetBounds(150, y, width, 21);
    return edit;
  };
  auto dots = [this, group](const char* name, int y) {
    auto* b = Make<TButton>(name, group);
    b->SetCaption("...");
    b->SetBounds(386, y - 2, 28, 25);
    return b;
  };
  FolderNameEdit = row("FolderNameEdit", "Folder name:", 20, 264);
  AccountEdit = row("AccountEdit", "IMAP account:", 52, 230);
  AccountButton = dots("AccountButton", 52);
  AccountButton->OnClick = [this](TComponent*) { AccountButtonClick(); };
  FolderEdit = row("FolderEdit", "IMAP folder (INBOX):", 84, 264);
  RestrictEdit = row("RestrictEdit", "Restrict to:", 116, 230);
  RestrictButton = dots("RestrictButton", 116);
  RestrictButton->OnClick = [this](TComponent*) { RestrictButtonClick(); };
  ACLButton = Make<TButton>("ACLButton", this);
  ACLButton->SetCaption("Edit Access Control List...");
  ACLButton->SetBounds(8, 180, 180, 25);
  ACLButton->OnClick = [this](TComponent*) { ACLButtonClick(); };
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(262, 216, 80, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(350, 216, 80, 25);
  OnShow = [this](TComponent*) { FormShow(); };
  OnCloseQuery = [this](TComponent*, bool& canClose) {
    canClose = true;
    if (ModalResult() == mrOk) Line = ComposeLine();
  };
  sharedFolderItemFormInstance = this;
}

TSharedFolderItemForm::~TSharedFolderItemForm() {
  if (sharedFolderItemFormInstance == this) sharedFolderItemFormInstance = nullptr;
}

void TSharedFolderItemForm::FormShow() {
  std::string owner, publicName, restriction, ownerFolder;
  SplitSharedFolderLine(Line, owner, publicName, restriction, ownerFolder);
  AccountEdit->SetText(owner);
  FolderEdit->SetText(ownerFolder);
  FolderNameEdit->SetText(publicName);
  RestrictEdit->SetText(restriction);
  FolderNameEdit->SetFocus();
  FolderNameEdit->SelectAll();
}

std::string TSharedFolderItemForm::ComposeLine() const {
  std::string field = SharedOwnerCut(AccountEdit->Text());
  if (!Trim(FolderEdit->Text()).empty()) field = SharedOwnerCut(field + "\\" + FolderEdit->Text());
  return field + ";" + FolderNameEdit->Text() + ";" + RestrictEdit->Text();
}

void TSharedFolderItemForm::AccountButtonClick() {
  std::string value = AccountEdit->Text();
  if (PageAccountPicker().SelectItem("", value, false, TAccountSelectForm::kPickAccount)) AccountEdit->SetText(value);
}

void TSharedFolderItemForm::RestrictButtonClick() {
  // With several chosen the picker returns them after the current text and ";".
  std::string value = RestrictEdit->Text();
  if (PageAccountPicker().SelectItem("", value, true, TAccountSelectForm::kPickDomain)) RestrictEdit->SetText(value);
}

void TSharedFolderItemForm::ACLButtonClick() {
  AccessControlListForm().Execute(Trim(AccountEdit->Text()), Trim(FolderNameEdit->Text()));
}

const TPageRow& SharedFolderItemFormRow() {
  static const TPageRow row{.FormName = "TSharedFolderItemForm", .CreationRank = 55, .Factory = CreateConsoleForm<TSharedFolderItemForm>};
  return row;
}
