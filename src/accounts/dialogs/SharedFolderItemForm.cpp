/*
 * Builds the Public Folder dialog in code, mostly through TControlKit helpers, and moves one
 * shared-folder line between Line and four edits. FormShow splits Line into the fields. The close
 * query rebuilds Line through ComposeLine only when the dialog closes with mrOk, so Cancel leaves
 * Line as the caller set it. The two "..." buttons fill their edits from the shared account
 * picker, and the ACL button opens the access list for the trimmed owner and public name.
 */
#include "accounts/dialogs/SharedFolderItemForm.h"

#include "accounts/dialogs/AccessControlListForm.h"
#include "console/ControlKit.h"
#include "console/PageHost.h"
#include "console/forms/AccountSelectForm.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "store/accounts/SharedFolders.h"
#include "console/PageRow.h"

using namespace ui;

namespace {

TSharedFolderItemForm* sharedFolderItemFormInstance = nullptr;

// A byte cap that applies to the owner field alone, that is the account with its optional "\"
// folder; the public name and the restriction are not cut.
constexpr std::size_t kSharedOwnerCapacity = 255;

std::string SharedOwnerCut(const std::string& text) {
  // Keeps the leading part of text, of the length Utf8CutLength allows for the 255-byte cap.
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
  const TControlKit kit(*this);
  auto* group = kit.Group("PublicFolderGroup", this, "Public Folder", 8, 8, 424, 160);
  kit.Label("", group, "Folder name:", 10, 22, 140, 18);
  FolderNameEdit = kit.Edit("FolderNameEdit", group, 150, 20, 264, 21);
  kit.Label("", group, "IMAP account:", 10, 54, 140, 18);
  AccountEdit = kit.Edit("AccountEdit", group, 150, 52, 230, 21);
  AccountButton = kit.Button("AccountButton", group, "...", 386, 50, 28, 25);
  AccountButton->OnClick = [this](TComponent*) { AccountButtonClick(); };
  kit.Label("", group, "IMAP folder (INBOX):", 10, 86, 140, 18);
  FolderEdit = kit.Edit("FolderEdit", group, 150, 84, 264, 21);
  kit.Label("", group, "Restrict to:", 10, 118, 140, 18);
  RestrictEdit = kit.Edit("RestrictEdit", group, 150, 116, 230, 21);
  RestrictButton = kit.Button("RestrictButton", group, "...", 386, 114, 28, 25);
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
  // Closing is never refused; the OK check only decides whether Line is rebuilt from the edits.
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
  // The edits are refilled from Line at each show, so typing from a cancelled run does not carry
  // into the next one.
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
  // The folder is tested trimmed but appended as typed, and the cut is applied again to the joined
  // field. For example, account "bob", folder "Lists", name "Team" and an empty restriction give
  // "bob\Lists;Team;". A folder of only spaces adds no "\".
  if (!Trim(FolderEdit->Text()).empty()) field = SharedOwnerCut(field + "\\" + FolderEdit->Text());
  return field + ";" + FolderNameEdit->Text() + ";" + RestrictEdit->Text();
}

void TSharedFolderItemForm::AccountButtonClick() {
  std::string value = AccountEdit->Text();
  // The current text goes in as the starting value; false asks for a single pick, and the edit
  // changes only when SelectItem returns true.
  if (PageAccountPicker().SelectItem("", value, false, TAccountSelectForm::kPickAccount)) AccountEdit->SetText(value);
}

void TSharedFolderItemForm::RestrictButtonClick() {
  // With several chosen the picker returns them after the current text and ";".
  std::string value = RestrictEdit->Text();
  // true allows several domains to be picked; on false the restriction stays as typed.
  if (PageAccountPicker().SelectItem("", value, true, TAccountSelectForm::kPickDomain)) RestrictEdit->SetText(value);
}

void TSharedFolderItemForm::ACLButtonClick() {
  // Uses the edits as they stand, not Line, so an unsaved owner or name change already selects
  // which list opens; the result is not used and nothing in this dialog changes.
  AccessControlListForm().Execute(Trim(AccountEdit->Text()), Trim(FolderNameEdit->Text()));
}

const TPageRow& SharedFolderItemFormRow() {
  static const TPageRow row{.FormName = "TSharedFolderItemForm", .CreationRank = 55, .Factory = CreateConsoleForm<TSharedFolderItemForm>};
  return row;
}
