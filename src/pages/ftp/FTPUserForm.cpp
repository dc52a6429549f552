/*
 * Builds the modal dialog that edits either one FTP user (User) or one group (Group), chosen by
 * GroupMode before showing. FormShow shows only the mode's own tab, loads the matching record
 * through RecordToControls and applies TypeEditChange's enabling. On OK, OnClose runs
 * ControlsToRecord, which writes only the record of the current mode. The permission list holds
 * copies of the record's entries and passes each add or edit to the permissions dialog through
 * EditEntry, so entries change only while that dialog exists. A file-wide pointer exposes the live
 * instance through FTPUserForm().
 */
#include "pages/ftp/FTPUserForm.h"

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageRow.h"
#include "console/forms/AccountSelectForm.h"
#include "console/PageHost.h"
#include "foundation/Numbers.h"
#include "pages/common/DataFileText.h"
#include "pages/ftp/FTPPermissionsForm.h"

using namespace ui;
namespace MT = MessageTexts;

namespace {

// Set by the constructor, cleared by the destructor when it still points at this instance.
TFTPUserForm* ftpUserFormInstance = nullptr;

// The two path "..." buttons share one handler, which reads these tags to pick the edit to fill.
constexpr int kFTPUserPathTag = 0;
constexpr int kFTPGroupPathTag = 1;

IAccountPicker& FTPUserPicker() {
  return PageAccountPicker();
}

// Every limit edit is read the same way: StrToNum of its text, cast to unsigned 32 bits.
std::uint32_t FTPUserLimit(const TAdvancedEdit* edit) { return static_cast<std::uint32_t>(StrToNum(edit->Text())); }

}  // namespace

TFTPUserForm* FTPUserForm() { return ftpUserFormInstance; }

std::string TFTPUserForm::PermissionText(const TFTPPermission& entry) {
  // Each set flag adds its text and a space, in Read, Write, Delete order; with Read and Delete
  // set the result is PRead + " " + PDelete + " ", and with none set it is "".
  std::string text;
  if (entry.Read) text += MT::PRead + " ";
  if (entry.Write) text += MT::PWrite + " ";
  if (entry.Delete) text += MT::PDelete + " ";
  return text;
}

TFTPUserForm::TFTPUserForm(TComponent* owner) : TForm(owner) {
  SetName("FTPUserForm");
  SetCaption("User");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 440, 420);
  UserControl = Make<TPageControl>("UserControl", this);
  UserControl->SetBounds(8, 8, 424, 360);

  const TControlKit kit(*this);
  // Fields start at left 130 with width 260; check boxes are 380 wide, 28 apart.
  TControlRows rows(kit, {.LabelGap = 4, .FieldLeft = 130, .FieldWidth = 260, .CheckWidth = 380, .CheckStep = 28});

  UserSheet = rows.Sheet("UserSheet", UserControl, "User", 10);
  UserEdit = rows.Field("UserEdit", "Username:");
  NameEdit = rows.Field("NameEdit", "Name:");
  // The item order must follow the type constants: TypeEditChange compares the item index with
  // kFTPUserLocal and kFTPUserSystem, and RecordToControls compares the type with
  // kFTPUserAnonymous.
  TypeEdit = rows.Combo("TypeEdit", "Type:", {"Local", "System", "Anonymous"}, 0, 160);
  PassEdit = rows.Field("PassEdit", "Password:");
  PassEdit->SetPasswordChar(U'*');
  AccountEdit = rows.Field("AccountEdit", "Account:");
  SelectButton = kit.BrowseButton("SelectButton", UserSheet, AccountEdit);
  // Its items are refilled from SiteGroups on each showing, in RecordToControls.
  GroupBox = rows.Field<TComboBox>("GroupBox", "Group:");
  UserPathEdit = rows.Field("UserPathEdit", "Path:");
  UserPathBrowse = kit.BrowseButton("UserPathBrowse", UserSheet, UserPathEdit);
  UserPathBrowse->Tag = kFTPUserPathTag;

  // Two groups down the sheet, 6 apart.
  GroupSheet = rows.Sheet("GroupSheet", UserControl, "Group", 10);
  TGroupBox* general = rows.Group("", GroupSheet, "General", 4, 10, 408, 130, 20);
  GroupName = rows.Field("GroupName", "Name:");
  GroupDesc = rows.Field("GroupDesc", "Description:");
  GroupPathEdit = rows.Field("GroupPathEdit", "Path:");
  GroupPathBrowseButton = kit.BrowseButton("GroupPathBrowseButton", general, GroupPathEdit);
  GroupPathBrowseButton->Tag = kFTPGroupPathTag;
  // Top 146 is the general group's top of 10, plus its height of 130, plus a gap of 6.
  TGroupBox* integration = rows.Group("", GroupSheet, "System Integration", 4, 146, 408, 90, 20);
  Integrate = rows.Check("Integrate", "Integrate with system accounts");
  Restriction = rows.Field("Restriction", "Restrict to:");
  SelectRestrictButton = kit.BrowseButton("SelectRestrictButton", integration, Restriction);

  TTabSheet* permissions = rows.Sheet("PermissionsSheet", UserControl, "Permissions", 10);
  // Rows are copies of the record's permission entries; AutoSort orders the view.
  PathList = kit.List<TFTPPathObject>("PathList", permissions, {{"Path", 200}, {"Permissions", 180}}, 8, rows.Top(),
                                      400, 270);
  PathList->AutoSort = true;
  // The list buttons go just under the 270-high list, at rows.Top() + 276.
  kit.ListButtons(PathList, "PathList", permissions, 8, rows.Top() + 276, false);
  PathList->OnItemDisplay = [](TComponent*, TFTPPathObject* row, int&, std::string& caption,
                               std::vector<std::string>& sub) {
    caption = row->Path;
    sub = {PermissionText(*row)};
  };
  // A new entry starts from the permissions dialog's cleared entry. row is set only when that
  // dialog exists and returns OK; otherwise it stays empty.
  PathList->OnItemAdd = [this](TComponent*, std::unique_ptr<TFTPPathObject>& row) {
    TFTPPermissionsForm* dialog = FTPPermissionsForm();
    if (!dialog) return;
    dialog->ClearEntry();
    TFTPPermission entry = dialog->Entry;
    if (EditEntry(entry)) row = std::make_unique<TFTPPathObject>(std::move(entry));
  };
  // The entry is edited in place; EditEntry writes it back only on OK.
  PathList->OnItemEdit = [this](TComponent*, TFTPPathObject* row) { EditEntry(*row); };
  PathList->OnItemDelete = [this](TComponent*, TFTPPathObject*, bool& del) {
    // The row is removed only when the confirmation returns true.
    del = ConfirmItemRemoval(this, MT::cDelete);
  };

  rows.Sheet("OptionsSheet", UserControl, "Options", 10);
  DownloadSpeedLimit = rows.Field<TAdvancedEdit>("DownloadSpeedLimit", "Download speed limit (kB/sec):", 250, 100);
  UploadSpeedLimit = rows.Field<TAdvancedEdit>("UploadSpeedLimit", "Upload speed limit (kB/Sec):", 250, 100);
  DownloadAmountLimit = rows.Field<TAdvancedEdit>("DownloadAmountLimit", "Download amount limit (kB/Day):", 250, 100);
  UploadAmountLimit = rows.Field<TAdvancedEdit>("UploadAmountLimit", "Upload amount limit (kB/Day):", 250, 100);
  UploadDownloadRatio = rows.Field<TAdvancedEdit>("UploadDownloadRatio", "Upload / download ratio:", 250, 100);
  // The four limits accept digits only; the ratio below also takes "." and ",", though only its
  // whole part is stored.
  for (TAdvancedEdit* limit : {DownloadSpeedLimit, UploadSpeedLimit, DownloadAmountLimit, UploadAmountLimit}) {
    limit->EditMode = ctFilter;
    limit->EditFilter = "0123456789";
  }
  UploadDownloadRatio->EditMode = ctFilter;
  UploadDownloadRatio->EditFilter = "0123456789.,";

  // Type, group and integrate changes all re-run the enabling rules.
  TypeEdit->OnChange = [this](TComponent* s) { TypeEditChange(s); };
  GroupBox->OnChange = [this](TComponent* s) { TypeEditChange(s); };
  Integrate->OnChange = [this](TComponent* s) { TypeEditChange(s); };
  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  SelectRestrictButton->OnClick = [this](TComponent* s) { SelectRestrictButtonClick(s); };
  // Both path buttons use the group-path handler; their Tag selects the edit.
  UserPathBrowse->OnClick = [this](TComponent* s) { GroupPathBrowseButtonClick(s); };
  GroupPathBrowseButton->OnClick = [this](TComponent* s) { GroupPathBrowseButtonClick(s); };

  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(272, 380, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(356, 380, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnClose = [this](TComponent*, TCloseAction&) {
    // The record is written on OK with no check, so this close is never refused.
    if (ModalResult() == mrOk) ControlsToRecord();
  };
  ftpUserFormInstance = this;
}

TFTPUserForm::~TFTPUserForm() {
  // Cleared only if this instance is the registered one.
  if (ftpUserFormInstance == this) ftpUserFormInstance = nullptr;
}

void TFTPUserForm::ClearRecords() {
  // Both records return to their defaults, whatever GroupMode is.
  User = TFTPAccess{};
  Group = TFTPGroup{};
}

void TFTPUserForm::FormShow(TComponent*) {
  // Only the current mode's tab shows, and the caption is copied from that tab.
  UserSheet->SetTabVisible(!GroupMode);
  GroupSheet->SetTabVisible(GroupMode);
  TTabSheet* own = GroupMode ? GroupSheet : UserSheet;
  UserControl->SetActivePage(own);
  SetCaption(own->Caption());
  // The controls are filled before TypeEditChange reads the type and the tick, and before focus
  // and selection.
  RecordToControls();
  TypeEditChange(nullptr);
  TEdit* first = GroupMode ? GroupName : UserEdit;
  first->SetFocus();
  first->SelectAll();
  // The list buttons are refreshed after the list has been refilled.
  PathList->UpdateButtons();
}

void TFTPUserForm::RecordToControls() {
  // These point at the mode's permissions and options, so both records fill the shared tabs the
  // same way.
  const TFTPPermissions* permissions = nullptr;
  const TFTPOptions* options = nullptr;
  if (GroupMode) {
    GroupName->SetText(Group.Name);
    GroupDesc->SetText(Group.Description);
    Integrate->SetChecked(Group.Integrated);
    Restriction->SetText(Group.Restriction);
    GroupPathEdit->SetText(Group.Path);
    permissions = &Group.Permissions;
    options = &Group.Options;
  } else {
    UserEdit->SetText(User.User);
    NameEdit->SetText(User.Name);
    // A type the list does not have shows no choice; OK then stores that
    // type unchanged.
    TypeEdit->SetItemIndex(User.Type <= kFTPUserAnonymous ? User.Type : -1);
    PassEdit->SetText(User.Pass);
    AccountEdit->SetText(User.Account);
    std::vector<std::string> names;
    // Without SiteGroups the box has no items but still shows User.Group.
    if (SiteGroups)
      for (int i = 0; i < SiteGroups->Count(); ++i) names.push_back((*SiteGroups)[i]->Name);
    GroupBox->SetItems(names);
    // The text is set after the items, so the stored name is what the box shows, even one absent
    // from the list.
    GroupBox->SetText(User.Group);
    UserPathEdit->SetText(User.Path);
    permissions = &User.Permissions;
    options = &User.Options;
  }
  (void)PathList->Clear();
  for (const TFTPPermission& entry : *permissions) PathList->Objects().Add(std::make_unique<TFTPPathObject>(entry));
  PathList->RefreshItems();
  // Numbers are shown as decimal text through std::to_string.
  DownloadSpeedLimit->SetText(std::to_string(options->DownloadSpeedLimit));
  UploadSpeedLimit->SetText(std::to_string(options->UploadSpeedLimit));
  DownloadAmountLimit->SetText(std::to_string(options->DownloadAmountLimit));
  UploadAmountLimit->SetText(std::to_string(options->UploadAmountLimit));
  UploadDownloadRatio->SetText(std::to_string(options->UploadDownloadRatio));
}

void TFTPUserForm::ControlsToRecord() {
  TFTPPermissions permissions;
  // Entries are copied out of the list in its current order.
  for (int i = 0; i < PathList->Objects().Count(); ++i) permissions.push_back(*PathList->Objects()[i]);
  TFTPOptions options;
  options.DownloadSpeedLimit = FTPUserLimit(DownloadSpeedLimit);
  options.UploadSpeedLimit = FTPUserLimit(UploadSpeedLimit);
  options.DownloadAmountLimit = FTPUserLimit(DownloadAmountLimit);
  options.UploadAmountLimit = FTPUserLimit(UploadAmountLimit);
  // The ratio is whole: what follows a "." or "," does not count.
  options.UploadDownloadRatio = static_cast<std::int32_t>(StrToNum(UploadDownloadRatio->Text()));
  // Only the record of the current mode changes; the other keeps its earlier values.
  if (GroupMode) {
    Group.Name = CutField(GroupName->Text(), kFTPShortText);
    Group.Description = CutField(GroupDesc->Text(), kFTPShortText);
    Group.Integrated = Integrate->Checked();
    // The restriction is cut with kFTPText, the user's group with kFTPGroupText, and the other
    // texts with kFTPShortText.
    Group.Restriction = CutField(Restriction->Text(), kFTPText);
    Group.Path = CutField(GroupPathEdit->Text(), kFTPShortText);
    Group.Permissions = std::move(permissions);
    Group.Options = options;
  } else {
    User.User = CutField(UserEdit->Text(), kFTPShortText);
    User.Name = CutField(NameEdit->Text(), kFTPShortText);
    // An index of -1, no choice shown, keeps the stored type.
    if (TypeEdit->ItemIndex() >= 0) User.Type = static_cast<std::uint8_t>(TypeEdit->ItemIndex());
    User.Account = CutField(AccountEdit->Text(), kFTPShortText);
    User.Pass = CutField(PassEdit->Text(), kFTPShortText);
    User.Group = CutField(GroupBox->Text(), kFTPGroupText);
    User.Path = CutField(UserPathEdit->Text(), kFTPShortText);
    User.Permissions = std::move(permissions);
    User.Options = options;
  }
}

void TFTPUserForm::TypeEditChange(TComponent*) {
  const int type = TypeEdit->ItemIndex();
  // An index of -1 matches neither constant, so the password and the account are both disabled.
  PassEdit->SetEnabled(type == kFTPUserLocal);
  AccountEdit->SetEnabled(type == kFTPUserSystem);
  SelectButton->SetEnabled(type == kFTPUserSystem);
  // The restriction follows only the tick, not the type; in user mode these controls are on the
  // hidden group tab.
  Restriction->SetEnabled(Integrate->Checked());
  SelectRestrictButton->SetEnabled(Integrate->Checked());
}

void TFTPUserForm::SelectButtonClick(TComponent*) {
  std::string value = AccountEdit->Text();
  // The current text is passed in; the edit changes only when the picker returns true.
  if (FTPUserPicker().SelectItem("", value, false, TAccountSelectForm::kPickAccount)) AccountEdit->SetText(value);
}

void TFTPUserForm::SelectRestrictButtonClick(TComponent*) {
  std::string value = Restriction->Text();
  // Domains, accounts and groups can all be picked here.
  if (FTPUserPicker().SelectItem("", value, true,
                                 TAccountSelectForm::kPickDomain | TAccountSelectForm::kPickAccount |
                                     TAccountSelectForm::kPickGroup))
    Restriction->SetText(value);
}

void TFTPUserForm::GroupPathBrowseButtonClick(TComponent* Sender) {
  // A null Sender or any tag other than 1 fills the user's path.
  TEdit* edit = Sender && Sender->Tag == kFTPGroupPathTag ? GroupPathEdit : UserPathEdit;
  std::string folder = edit->Text();
  // The folder as the dialog returns it: these paths take no "\" of ours.
  if (BrowseForFolder(this, "Browse for Folder", folder)) edit->SetText(folder);
}

bool TFTPUserForm::EditEntry(TFTPPermission& entry) {
  TFTPPermissionsForm* dialog = FTPPermissionsForm();
  // With no permissions dialog the entry stays untouched and false is returned.
  if (!dialog) return false;
  // The dialog works on a copy; entry changes only after OK.
  dialog->Entry = entry;
  if (dialog->ShowModal() != mrOk) return false;
  entry = dialog->Entry;
  return true;
}

const TPageRow& FTPUserFormRow() {
  // Built once on first call and returned by reference.
  static const TPageRow row{.FormName = "TFTPUserForm", .CreationRank = 81, .Factory = MakeConsoleForm<TFTPUserForm>};
  return row;
}
