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

TFTPUserForm* ftpUserFormInstance = nullptr;

constexpr int kFTPUserPathTag = 0;
constexpr int kFTPGroupPathTag = 1;

IAccountPicker& FTPUserPicker() {
  return PageAccountPicker();
}

std::uint32_t FTPUserLimit(const TAdvancedEdit* edit) { return static_cast<std::uint32_t>(StrToNum(edit->Text())); }

}  // namespace

TFTPUserForm* FTPUserForm() { return ftpUserFormInstance; }

std::string TFTPUserForm::PermissionText(const TFTPPermission& entry) {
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

  TWinControl* parent = nullptr;
  int top = 0;
  auto sheet = [&](const char* name, const char* caption) {
    auto* s = Make<TTabSheet>(name, UserControl);
    s->SetCaption(caption);
    parent = s;
    top = 10;
    return s;
  };
  auto group = [&](const char* caption, int height) {
    auto* g = Make<TGroupBox>("", parent);
    g->SetCaption(caption);
    g->SetBounds(4, top, 408, height);
    top += height + 6;
    return g;
  };
  auto edit = [&]<class E = TEdit>(TWinControl* in, int& y, const char* name, const char* caption, int left = 130,
                                   int width = 260) {
    auto* l = Make<TLabel>("", in);
    l->SetCaption(caption);
    l->SetBounds(10, y + 4, left - 14, 17);
    auto* e = Make<E>(name, in);
    e->SetBounds(left, y, width, 23);
    y += 30;
    return e;
  };
  const TControlKit kit(*this);

  UserSheet = sheet("UserSheet", "User");
  UserEdit = edit(parent, top, "UserEdit", "Username:");
  NameEdit = edit(parent, top, "NameEdit", "Name:");
  {
    auto* l = Make<TLabel>("", parent);
    l->SetCaption("Type:");
    l->SetBounds(10, top + 4, 116, 17);
    TypeEdit = Make<TComboBox>("TypeEdit", parent);
    TypeEdit->SetStyle(csDropDownList);
    TypeEdit->SetItems({"Local", "System", "Anonymous"});
    TypeEdit->SetBounds(130, top, 160, 23);
    top += 30;
  }
  PassEdit = edit(parent, top, "PassEdit", "Password:");
  PassEdit->SetPasswordChar(U'*');
  AccountEdit = edit(parent, top, "AccountEdit", "Account:");
  SelectButton = kit.BrowseButton("SelectButton", parent, AccountEdit);
  {
    auto* l = Make<TLabel>("", parent);
    l->SetCaption("Group:");
    l->SetBounds(10, top + 4, 116, 17);
    GroupBox = Make<TComboBox>("GroupBox", parent);
    GroupBox->SetBounds(130, top, 260, 23);
    top += 30;
  }
  UserPathEdit = edit(parent, top, "UserPathEdit", "Path:");
  UserPathBrowse = kit.BrowseButton("UserPathBrowse", parent, UserPathEdit);
  UserPathBrowse->Tag = kFTPUserPathTag;

  GroupSheet = sheet("GroupSheet", "Group");
  {
    TGroupBox* general = group("General", 130);
    int y = 20;
    GroupName = edit(general, y, "GroupName", "Name:");
    GroupDesc = edit(general, y, "GroupDesc", "Description:");
    GroupPathEdit = edit(general, y, "GroupPathEdit", "Path:");
    GroupPathBrowseButton = kit.BrowseButton("GroupPathBrowseButton", general, GroupPathEdit);
    GroupPathBrowseButton->Tag = kFTPGroupPathTag;
    TGroupBox* integration = group("System Integration", 90);
    y = 20;
    Integrate = Make<TCheckBox>("Integrate", integration);
    Integrate->SetCaption("Integrate with system accounts");
    Integrate->SetBounds(10, y, 380, 21);
    y += 28;
    Restriction = edit(integration, y, "Restriction", "Restrict to:");
    SelectRestrictButton = kit.BrowseButton("SelectRestrictButton", integration, Restriction);
  }

  sheet("PermissionsSheet", "Permissions");
  PathList = Make<TExtListViewManagement<TFTPPathObject>>("PathList", parent);
  PathList->SetBounds(8, top, 400, 270);
  PathList->AddColumn("Path", 200);
  PathList->AddColumn("Permissions", 180);
  PathList->AutoSort = true;
  {
    int left = 8;
    for (auto [suffix, caption] : {std::pair{"AddButton", "Add..."}, std::pair{"EditButton", "Edit..."},
                                   std::pair{"DeleteButton", "Delete"}}) {
      auto* b = Make<TButton>(std::string("PathList") + suffix, parent);
      b->SetCaption(caption);
      b->SetBounds(left, top + 276, 80, 25);
      left += 86;
      if (std::string(suffix) == "AddButton") PathList->SetButtonAdd(b);
      if (std::string(suffix) == "EditButton") PathList->SetButtonEdit(b);
      if (std::string(suffix) == "DeleteButton") PathList->SetButtonDelete(b);
    }
  }
  PathList->OnItemDisplay = [](TComponent*, TFTPPathObject* row, int&, std::string& caption,
                               std::vector<std::string>& sub) {
    caption = row->Path;
    sub = {PermissionText(*row)};
  };
  PathList->OnItemAdd = [this](TComponent*, std::unique_ptr<TFTPPathObject>& row) {
    TFTPPermissionsForm* dialog = FTPPermissionsForm();
    if (!dialog) return;
    dialog->ClearEntry();
    TFTPPermission entry = dialog->Entry;
    if (EditEntry(entry)) row = std::make_unique<TFTPPathObject>(std::move(entry));
  };
  PathList->OnItemEdit = [this](TComponent*, TFTPPathObject* row) { EditEntry(*row); };
  PathList->OnItemDelete = [this](TComponent*, TFTPPathObject*, bool& del) {
    del = ConfirmItemRemoval(this, MT::cDelete);
  };

  sheet("OptionsSheet", "Options");
  DownloadSpeedLimit = edit.operator()<TAdvancedEdit>(parent, top, "DownloadSpeedLimit",
                                                       "Download speed limit (kB/sec):", 250, 100);
  UploadSpeedLimit = edit.operator()<TAdvancedEdit>(parent, top, "UploadSpeedLimit", "Upload speed limit (kB/Sec):",
                                                     250, 100);
  DownloadAmountLimit = edit.operator()<TAdvancedEdit>(parent, top, "DownloadAmountLimit",
                                                        "Download amount limit (kB/Day):", 250, 100);
  UploadAmountLimit = edit.operator()<TAdvancedEdit>(parent, top, "UploadAmountLimit",
                                                      "Upload amount limit (kB/Day):", 250, 100);
  UploadDownloadRatio = edit.operator()<TAdvancedEdit>(parent, top, "UploadDownloadRatio",
                                                        "Upload / download ratio:", 250, 100);
  for (TAdvancedEdit* limit : {DownloadSpeedLimit, UploadSpeedLimit, DownloadAmountLimit, UploadAmountLimit}) {
    limit->EditMode = ctFilter;
    limit->EditFilter = "0123456789";
  }
  UploadDownloadRatio->EditMode = ctFilter;
  UploadDownloadRatio->EditFilter = "0123456789.,";

  TypeEdit->OnChange = [this](TComponent* s) { TypeEditChange(s); };
  GroupBox->OnChange = [this](TComponent* s) { TypeEditChange(s); };
  Integrate->OnChange = [this](TComponent* s) { TypeEditChange(s); };
  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  SelectRestrictButton->OnClick = [this](TComponent* s) { SelectRestrictButtonClick(s); };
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
    if (ModalResult() == mrOk) ControlsToRecord();
  };
  ftpUserFormInstance = this;
}

TFTPUserForm::~TFTPUserForm() {
  if (ftpUserFormInstance == this) ftpUserFormInstance = nullptr;
}

void TFTPUserForm::ClearRecords() {
  User = TFTPAccess{};
  Group = TFTPGroup{};
}

void TFTPUserForm::FormShow(TComponent*) {
  UserSheet->SetTabVisible(!GroupMode);
  GroupSheet->SetTabVisible(GroupMode);
  TTabSheet* own = GroupMode ? GroupSheet : UserSheet;
  UserControl->SetActivePage(own);
  SetCaption(own->Caption());
  RecordToControls();
  TypeEditChange(nullptr);
  TEdit* first = GroupMode ? GroupName : UserEdit;
  first->SetFocus();
  first->SelectAll();
  PathList->UpdateButtons();
}

void TFTPUserForm::RecordToControls() {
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
    if (SiteGroups)
      for (int i = 0; i < SiteGroups->Count(); ++i) names.push_back((*SiteGroups)[i]->Name);
    GroupBox->SetItems(names);
    GroupBox->SetText(User.Group);
    UserPathEdit->SetText(User.Path);
    permissions = &User.Permissions;
    options = &User.Options;
  }
  (void)PathList->Clear();
  for (const TFTPPermission& entry : *permissions) PathList->Objects().Add(std::make_unique<TFTPPathObject>(entry));
  PathList->RefreshItems();
  DownloadSpeedLimit->SetText(std::to_string(options->DownloadSpeedLimit));
  UploadSpeedLimit->SetText(std::to_string(options->UploadSpeedLimit));
  DownloadAmountLimit->SetText(std::to_string(options->DownloadAmountLimit));
  UploadAmountLimit->SetText(std::to_string(options->UploadAmountLimit));
  UploadDownloadRatio->SetText(std::to_string(options->UploadDownloadRatio));
}

void TFTPUserForm::ControlsToRecord() {
  TFTPPermissions permissions;
  for (int i = 0; i < PathList->Objects().Count(); ++i) permissions.push_back(*PathList->Objects()[i]);
  TFTPOptions options;
  options.DownloadSpeedLimit = FTPUserLimit(DownloadSpeedLimit);
  options.UploadSpeedLimit = FTPUserLimit(UploadSpeedLimit);
  options.DownloadAmountLimit = FTPUserLimit(DownloadAmountLimit);
  options.UploadAmountLimit = FTPUserLimit(UploadAmountLimit);
  // The ratio is whole: what follows a "." or "," does not count.
  options.UploadDownloadRatio = static_cast<std::int32_t>(StrToNum(UploadDownloadRatio->Text()));
  if (GroupMode) {
    Group.Name = CutField(GroupName->Text(), kFTPShortText);
    Group.Description = CutField(GroupDesc->Text(), kFTPShortText);
    Group.Integrated = Integrate->Checked();
    Group.Restriction = CutField(Restriction->Text(), kFTPText);
    Group.Path = CutField(GroupPathEdit->Text(), kFTPShortText);
    Group.Permissions = std::move(permissions);
    Group.Options = options;
  } else {
    User.User = CutField(UserEdit->Text(), kFTPShortText);
    User.Name = CutField(NameEdit->Text(), kFTPShortText);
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
  PassEdit->SetEnabled(type == kFTPUserLocal);
  AccountEdit->SetEnabled(type == kFTPUserSystem);
  SelectButton->SetEnabled(type == kFTPUserSystem);
  Restriction->SetEnabled(Integrate->Checked());
  SelectRestrictButton->SetEnabled(Integrate->Checked());
}

void TFTPUserForm::SelectButtonClick(TComponent*) {
  std::string value = AccountEdit->Text();
  if (FTPUserPicker().SelectItem("", value, false, TAccountSelectForm::kPickAccount)) AccountEdit->SetText(value);
}

void TFTPUserForm::SelectRestrictButtonClick(TComponent*) {
  std::string value = Restriction->Text();
  if (FTPUserPicker().SelectItem("", value, true,
                                 TAccountSelectForm::kPickDomain | TAccountSelectForm::kPickAccount |
                                     TAccountSelectForm::kPickGroup))
    Restriction->SetText(value);
}

void TFTPUserForm::GroupPathBrowseButtonClick(TComponent* Sender) {
  TEdit* edit = Sender && Sender->Tag == kFTPGroupPathTag ? GroupPathEdit : UserPathEdit;
  std::string folder = edit->Text();
  // The folder as the dialog returns it: these paths take no "\" of ours.
  if (BrowseForFolder(this, "Browse for Folder", folder)) edit->SetText(folder);
}

bool TFTPUserForm::EditEntry(TFTPPermission& entry) {
  TFTPPermissionsForm* dialog = FTPPermissionsForm();
  if (!dialog) return false;
  dialog->Entry = entry;
  if (dialog->ShowModal() != mrOk) return false;
  entry = dialog->Entry;
  return true;
}

const TPageRow& FTPUserFormRow() {
  static const TPageRow row{.FormName = "TFTPUserForm", .CreationRank = 81, .Factory = MakeConsoleForm<TFTPUserForm>};
  return row;
}
