#include "accounts/dialogs/GWAccountForm.h"

#include <unistd.h>

#include "accounts/dialogs/GlobalGWForm.h"
#include "accounts/pages/ListMembersForm.h"
#include "console/ControlKit.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/AccountSelectForm.h"
#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "store/accounts/MemberFile.h"
#include "store/remote/CommandErrors.h"
#include "store/remote/RemoteFiles.h"

using namespace ui;

namespace {

TGWAccountForm* gwAccountFormInstance = nullptr;

// The share mode letters in the order of the combo's rows.
constexpr const char* kGWShareModes[] = {"P", "F", "A"};

}  // namespace

TGWAccountForm& GWAccountForm() {
  if (!gwAccountFormInstance) Application().Make<TGWAccountForm>("");
  return *gwAccountFormInstance;
}

TGWAccountForm::TGWAccountForm(TComponent* owner) : TForm(owner) {
  SetName("GWAccountForm");
  SetCaption("Public Folder");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 500, 420);
  const TControlKit kit(*this);
  PageControl = Make<TPageControl>("PageControl", this);
  PageControl->SetBounds(8, 8, 484, 340);
  TControlRows rows(kit, {.FieldLeft = 100, .FieldWidth = 360});
  GlobalSheet = rows.Sheet("GlobalSheet", PageControl, "Public Folder", 16);
  AccountEdit = rows.Field("AccountEdit", "Account:");
  ItemButton = kit.BrowseButton("ItemButton", GlobalSheet, AccountEdit);
  ItemButton->OnClick = [this](TComponent*) { ItemButtonClick(); };
  DescEdit = rows.Field("DescEdit", "Name:");
  ShareMode = rows.Combo("ShareMode", "Share Mode:",
                         {"Account is not shared", "Account is shared only with defined members",
                          "Account is shared with defined members and anonymous users"});
  MembersSheet = kit.Sheet("MembersSheet", PageControl, "Members");
  PageControl->SetActivePage(GlobalSheet);
  PageControl->OnChange = [this](TComponent*) {
    if (PageControl->ActivePage() == MembersSheet) MembersButtonClick();
  };
  OKButton = kit.Button("OKButton", this, "&OK", 324, 358, 80, 25);
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 412, 358, 80, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  OnShow = [this](TComponent*) { FormShow(); };
  OnClose = [this](TComponent*, TCloseAction&) { FormClose(); };
  if (!gwAccountFormInstance) gwAccountFormInstance = this;
}

TGWAccountForm::~TGWAccountForm() {
  if (!memberFile_.empty()) ::unlink(NativePath(memberFile_).c_str());
  if (gwAccountFormInstance == this) gwAccountFormInstance = nullptr;
}

void TGWAccountForm::Clear() { Folder = TGWAccount{}; }

void TGWAccountForm::FormShow() {
  PageControl->SetActivePage(GlobalSheet);
  membersLoaded_ = false;
  membersAccount_.clear();
  // The file is made at once, private to the console's user, so no other
  // process can claim the name before the members are written into it.
  memberFile_ = UniqueFileName(GetConsoleTempDir(), ".tmp");
  if (TListMembersForm* panel = ListMembersForm()) panel->Modified = false;
  FolderToControls();
  AccountEdit->SetFocus();
  AccountEdit->SelectAll();
}

void TGWAccountForm::FormClose() {
  if (ModalResult() == mrOk) ControlsToFolder();
  if (!memberFile_.empty()) ::unlink(NativePath(memberFile_).c_str());
  memberFile_.clear();
}

void TGWAccountForm::FolderToControls() {
  AccountEdit->SetText(Folder.Owner);
  DescEdit->SetText(Folder.Title);
  for (int row = 0; row < 3; ++row)
    if (Folder.ShareMode == kGWShareModes[row]) ShareMode->SetItemIndex(row);
}

void TGWAccountForm::ControlsToFolder() {
  Folder.Owner = AccountEdit->Text().substr(0, Utf8CutLength(AccountEdit->Text(), 255));
  Folder.Title = DescEdit->Text().substr(0, Utf8CutLength(DescEdit->Text(), 255));
  const int row = ShareMode->ItemIndex();
  if (row >= 0 && row < 3) Folder.ShareMode = kGWShareModes[row];
  SaveFolder();
}

void TGWAccountForm::ItemButtonClick() {
  std::string value = AccountEdit->Text();
  if (PageAccountPicker().SelectItem("", value, false, TAccountSelectForm::kPickAccount)) AccountEdit->SetText(value);
}

void TGWAccountForm::MembersButtonClick() {
  if (membersLoaded_ && membersAccount_ != AccountEdit->Text()) membersLoaded_ = false;
  if (membersLoaded_) return;
  LoadMembers();
  membersAccount_ = AccountEdit->Text();
  if (TListMembersForm* panel = ListMembersForm())
    panel->AttachToSheet(MembersSheet, kMemberListPublicFolder, nullptr, GetAddressDomain(membersAccount_),
                         memberFile_, "");
}

bool TGWAccountForm::LoadMembers() {
  TBusyCursor busy;
  TDataAccess* data = PageHost().DataAccess();
  std::vector<TGWMember> members;
  const TGWResult result =
      data ? LoadFolderMembers(ConsoleGroupWareCall(*data), GroupWareSuperUser(), Folder, AccountEdit->Text(), members)
           : TGWResult{};
  membersLoaded_ = result.Done;
  // Members read for another account text must not show for this one: a
  // failed read leaves the file empty.
  bool written = memberFile_.empty() || SavePrivateStringToFile(GroupWareMemberLines(members), memberFile_);
  // Silent, as the list's read: OK of the dialog reports a service that
  // cannot be reached, and members never read are never replaced.
  if (!result.Done || !written) membersLoaded_ = false;
  return membersLoaded_;
}

void TGWAccountForm::SaveFolder() {
  TBusyCursor busy;
  TDataAccess* data = PageHost().DataAccess();
  const std::uint64_t reported = CommandErrorsReported();
  std::vector<TGWMember> members;
  bool sendMembers = false;
  TListMembersForm* panel = ListMembersForm();
  // Members that were never read are not replaced: the panel could only
  // hold the ones added since, and the rest would be lost.
  if (panel && panel->Modified && membersLoaded_ && panel->FileName() == memberFile_) {
    // A panel that could not write its rows showed why; the folder's other
    // fields are stored all the same.
    std::string text;
    if (panel->SaveMembers() && LoadLocalFile(memberFile_, text) == TFetchResult::Ok) {
      for (const TMemberLine& line : ParseMemberLines(text)) members.push_back({line.Member, line.Rights});
      sendMembers = true;
    }
  }
  const TGWResult result =
      data ? SaveGlobalFolder(ConsoleGroupWareCall(*data), GroupWareSuperUser(), Folder, AccountEdit->Text(),
                              sendMembers ? &members : nullptr)
           : TGWResult{};
  if (!result.Login) ReportGroupWareFailure(this, reported);
}

const TPageRow& GWAccountFormRow() {
  static const TPageRow row{.FormName = "TGWAccountForm", .CreationRank = 96, .Factory = MakeConsoleForm<TGWAccountForm>};
  return row;
}
