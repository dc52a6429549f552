#include "pages/ftp/FTPServiceItemForm.h"

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/InputFieldsForm.h"
#include "foundation/StringUnit.h"
#include "pages/common/DataFileText.h"
#include "pages/ftp/FTPUserForm.h"

using namespace ui;
namespace MT = MessageTexts;

namespace {

TFTPServiceItemForm* ftpServiceItemFormInstance = nullptr;

// Tags of the two "..." buttons, as the main window's folder browse knows them.
constexpr int kFTPHomeFolderTag = 6;
constexpr int kFTPLogFolderTag = 7;
constexpr int kFTPUserImage = 2;
constexpr int kFTPGroupImage = 1;
constexpr int kFTPIntegratedGroupImage = 43;

// Refills a list from a record's entries.
template <class T>
void FTPItemFill(TExtListViewManagement<T>* list, const std::vector<T>& rows) {
  (void)list->Clear();
  for (const T& row : rows) list->Objects().Add(std::make_unique<T>(row));
  list->RefreshItems();
}

// A list's rows in collection order.
template <class T>
std::vector<T> FTPItemRows(const TExtListViewManagement<T>* list) {
  std::vector<T> rows;
  for (int i = 0; i < list->Objects().Count(); ++i) rows.push_back(*list->Objects()[i]);
  return rows;
}

}  // namespace

TFTPServiceItemForm* FTPServiceItemForm() { return ftpServiceItemFormInstance; }

std::vector<std::string> TFTPServiceItemForm::UserTexts(const TFTPAccess& user) {
  return {user.User, user.Name, user.Group};
}

std::vector<std::string> TFTPServiceItemForm::IPTexts(const TFTPIPAccess& rule) {
  if (rule.IPMode == 0) return {rule.IP, MT::WebIPDeny};
  if (rule.IPMode == 1) return {rule.IP, MT::WebIPGrant};
  return {rule.IP};
}

int TFTPServiceItemForm::GroupImage(const TFTPGroup& group) {
  return group.Integrated ? kFTPIntegratedGroupImage : kFTPGroupImage;
}

TFTPServiceItemForm::TFTPServiceItemForm(TComponent* owner) : TForm(owner) {
  SetName("FTPServiceItemForm");
  SetCaption("FTP Service");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 480, 480);
  FTPControl = Make<TPageControl>("FTPControl", this);
  FTPControl->SetBounds(8, 8, 464, 420);

  TWinControl* parent = nullptr;
  int top = 0;
  auto sheet = [&](const char* name, const char* caption) {
    auto* s = Make<TTabSheet>(name, FTPControl);
    s->SetCaption(caption);
    parent = s;
    top = 10;
    return s;
  };
  const TControlKit kit(*this);
  auto edit = [&](const char* name, const char* caption, int left = 230, int width = 210) {
    kit.Label("", parent, caption, 10, top + 4, left - 20, 17);
    auto* e = Make<TEdit>(name, parent);
    e->SetBounds(left, top, width, 23);
    top += 30;
    return e;
  };
  auto number = [&](const char* name, const char* caption, int left = 230) {
    kit.Label("", parent, caption, 10, top + 4, left - 20, 17);
    auto* e = Make<TAdvancedEdit>(name, parent);
    e->EditMode = ctNumber;
    e->SetBounds(left, top, 80, 23);
    top += 30;
    return e;
  };
  auto check = [&](const char* name, const char* caption) {
    auto* c = Make<TCheckBox>(name, parent);
    c->SetCaption(caption);
    c->SetBounds(10, top, 430, 21);
    top += 28;
    return c;
  };
  // A list filling the sheet above its button row.
  auto list = [&]<class T>(const char* name, std::vector<std::pair<const char*, int>> columns, bool upDown,
                           int height = 340) {
    auto* l = Make<TExtListViewManagement<T>>(name, parent);
    l->SetBounds(8, top, 440, height);
    for (const auto& [caption, width] : columns) l->AddColumn(caption, width);
    l->AutoSort = !upDown;
    int left = 8;
    auto button = [&](const char* suffix, const char* caption) {
      auto* b = Make<TButton>(std::string(name) + suffix, parent);
      b->SetCaption(caption);
      b->SetBounds(left, top + height + 6, 80, 25);
      left += 86;
      return b;
    };
    l->SetButtonAdd(button("AddButton", "Add..."));
    l->SetButtonEdit(button("EditButton", "Edit..."));
    l->SetButtonDelete(button("DeleteButton", "Delete"));
    if (upDown) {
      l->SetButtonUp(button("UpButton", "Up"));
      l->SetButtonDown(button("DownButton", "Down"));
    }
    l->OnItemDelete = [this](TComponent*, T*, bool& del) { del = ConfirmItemRemoval(this, MT::cDelete); };
    return l;
  };

  sheet("SiteSheet", "FTP Site");
  HostEdit = edit("HostEdit", "Site:");
  DescEdit = edit("DescEdit", "Description");
  PathEdit = edit("PathEdit", "Home directory:");
  HomeButton = kit.BrowseButton("HomeButton", parent, PathEdit);
  HomeButton->Tag = kFTPHomeFolderTag;
  HomeButton->OnClick = [this](TComponent* s) { HomeButtonClick(s); };
  kit.Label("", parent, "IP Address:", 10, top + 4, 210, 17);
  IPEdit = Make<TComboBox>("IPEdit", parent);
  IPEdit->SetBounds(230, top, 210, 23);
  top += 36;
  Logging = check("Logging", "Enable W3C logging");
  Logging->OnChange = [this](TComponent* s) { DefaultSettingsClick(s); };
  LogEdit = edit("LogEdit", "Logging file path:");
  LogButton = kit.BrowseButton("LogButton", parent, LogEdit);
  LogButton->Tag = kFTPLogFolderTag;
  LogButton->OnClick = [this](TComponent* s) { HomeButtonClick(s); };
  DeleteLogs = number("DeleteLogs", "Delete logs older than (Days):");

  sheet("UsersSheet", "Users");
  UsersList = list.operator()<TFTPAccess>("UsersList", {{"User", 140}, {"Name", 160}, {"Group", 120}}, false);
  UsersList->OnItemDisplay = [](TComponent*, TFTPAccess* row, int& image, std::string& caption,
                                std::vector<std::string>& sub) {
    std::vector<std::string> texts = UserTexts(*row);
    image = kFTPUserImage;
    caption = texts[0];
    sub.assign(texts.begin() + 1, texts.end());
  };
  UsersList->OnItemAdd = [this](TComponent*, std::unique_ptr<TFTPAccess>& row) {
    TFTPAccess user;
    if (EditUser(user)) row = std::make_unique<TFTPAccess>(std::move(user));
  };
  UsersList->OnItemEdit = [this](TComponent*, TFTPAccess* row) { EditUser(*row); };

  sheet("GroupsSheet", "Groups");
  GroupsList = list.operator()<TFTPGroup>("GroupsList", {{"Group", 160}, {"Description", 260}}, true);
  GroupsList->OnItemDisplay = [](TComponent*, TFTPGroup* row, int& image, std::string& caption,
                                 std::vector<std::string>& sub) {
    image = GroupImage(*row);
    caption = row->Name;
    sub = {row->Description};
  };
  GroupsList->OnItemAdd = [this](TComponent*, std::unique_ptr<TFTPGroup>& row) {
    TFTPGroup group;
    if (EditGroup(group)) row = std::make_unique<TFTPGroup>(std::move(group));
  };
  GroupsList->OnItemEdit = [this](TComponent*, TFTPGroup* row) { EditGroup(*row); };

  sheet("OptionsSheet", "Options");
  auto* welcome = Make<TGroupBox>("", parent);
  welcome->SetCaption("Welcome Message");
  welcome->SetBounds(8, top, 440, 120);
  WelcomeMemo = Make<TMemo>("WelcomeMemo", welcome);
  WelcomeMemo->SetBounds(8, 20, 424, 92);
  top += 130;
  MaxUsers = number("MaxUsers", "Maximum connected users:", 330);
  PassiveFrom = number("PassiveFrom", "Passive port range from:", 330);
  PassiveTo = number("PassiveTo", "Passive port range to:", 330);
  MaxConnsFromIP = number("MaxConnsFromIP", "Maximum connections from single IP address:", 330);
  RequireOTP = check("RequireOTP", "Require OTP authentication (S/KEY password encryption)");
  kit.Label("", parent, "Passive mode IP address (If not supported by firewall):", 10, top + 4, 430, 17);
  top += 24;
  PASVIP = Make<TEdit>("PASVIP", parent);
  PASVIP->SetBounds(10, top, 250, 23);

  sheet("AccessSheet", "Access");
  auto* ipGroup = Make<TGroupBox>("", parent);
  ipGroup->SetCaption("IP Access");
  ipGroup->SetBounds(4, 4, 448, 384);
  parent = ipGroup;
  top = 20;
  IPList = list.operator()<TFTPIPAccess>("IPList", {{"IP", 220}, {"Access", 100}}, true, 320);
  IPList->OnItemDisplay = [](TComponent*, TFTPIPAccess* row, int&, std::string& caption,
                             std::vector<std::string>& sub) {
    std::vector<std::string> texts = IPTexts(*row);
    caption = texts[0];
    sub.assign(texts.begin() + 1, texts.end());
  };
  IPList->OnItemAdd = [this](TComponent*, std::unique_ptr<TFTPIPAccess>& row) {
    TFTPIPAccess rule;
    if (EditIP(rule)) row = std::make_unique<TFTPIPAccess>(std::move(rule));
  };
  IPList->OnItemEdit = [this](TComponent*, TFTPIPAccess* row) { EditIP(*row); };

  sheet("AliasesSheet", "Aliases");
  auto* aliasGroup = Make<TGroupBox>("", parent);
  aliasGroup->SetCaption("Directory Aliases");
  aliasGroup->SetBounds(4, 4, 448, 384);
  parent = aliasGroup;
  top = 20;
  AliasList = list.operator()<TFTPAlias>("AliasList", {{"Alias", 160}, {"Path", 260}}, false, 320);
  AliasList->OnItemDisplay = [](TComponent*, TFTPAlias* row, int&, std::string& caption,
                                std::vector<std::string>& sub) {
    caption = row->Source;
    sub = {row->Dest};
  };
  AliasList->OnItemAdd = [this](TComponent*, std::unique_ptr<TFTPAlias>& row) {
    TFTPAlias alias;
    if (EditAlias(alias)) row = std::make_unique<TFTPAlias>(std::move(alias));
  };
  AliasList->OnItemEdit = [this](TComponent*, TFTPAlias* row) { EditAlias(*row); };
  // Without the input dialog rules and aliases can be seen and deleted only.
  for (TCustomExtListViewManagement* inputList : std::initializer_list<TCustomExtListViewManagement*>{IPList, AliasList}) {
    inputList->OnUpdateButtons = [inputList](TComponent*) {
      if (InputFieldsForm()) return;
      inputList->ButtonAdd()->SetEnabled(false);
      inputList->ButtonEdit()->SetEnabled(false);
    };
  }

  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(312, 440, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(396, 440, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnClose = [this](TComponent*, TCloseAction&) {
    if (ModalResult() == mrOk) ControlsToService();
  };
  ftpServiceItemFormInstance = this;
}

TFTPServiceItemForm::~TFTPServiceItemForm() {
  if (ftpServiceItemFormInstance == this) ftpServiceItemFormInstance = nullptr;
}

void TFTPServiceItemForm::ClearService() { Service = TFTPService{}; }

void TFTPServiceItemForm::FormShow(TComponent*) {
  ServiceToControls();
  FTPControl->SetActivePageIndex(0);
  HostEdit->SetFocus();
  HostEdit->SelectAll();
  DefaultSettingsClick(nullptr);
  const std::string ip = IPEdit->Text();
  IPEdit->SetItemsText(GetBindIPList());
  IPEdit->SetText(ip);
  for (TCustomExtListViewManagement* l :
       std::initializer_list<TCustomExtListViewManagement*>{UsersList, GroupsList, IPList, AliasList})
    l->UpdateButtons();
}

void TFTPServiceItemForm::ServiceToControls() {
  TFTPService& s = Service;
  HostEdit->SetText(s.Name);
  DescEdit->SetText(s.Description);
  PathEdit->SetText(s.Path);
  LogEdit->SetText(s.LoggingPath);
  Logging->SetChecked(s.Logging);
  DeleteLogs->SetValue(s.DeleteLogs);
  RequireOTP->SetChecked(s.RequireOTP);
  MaxUsers->SetValue(s.MaxUsers);
  MaxConnsFromIP->SetValue(s.MaxConnsFromSingleIP);
  // A new site shows, and stores, the default range.
  if (s.PassiveRangeFrom == 0) s.PassiveRangeFrom = kFTPPassiveFrom;
  if (s.PassiveRangeTo == 0) s.PassiveRangeTo = kFTPPassiveTo;
  PassiveFrom->SetValue(s.PassiveRangeFrom);
  PassiveTo->SetValue(s.PassiveRangeTo);
  PASVIP->SetText(s.PassiveIP);
  WelcomeMemo->SetText(Trim(s.Welcome));
  FTPItemFill(UsersList, s.Access);
  FTPItemFill(GroupsList, s.Groups);
  FTPItemFill(IPList, s.IPAccess);
  FTPItemFill(AliasList, s.Alias);
  std::string addresses;
  for (const std::string& ip : s.IP) addresses += ip + ";";
  IPEdit->SetText(BindIPToText(addresses));
}

void TFTPServiceItemForm::ControlsToService() {
  TFTPService& s = Service;
  s.Name = CutField(HostEdit->Text(), kFTPText);
  s.Description = CutField(DescEdit->Text(), kFTPText);
  s.Path = CutField(PathEdit->Text(), kFTPText);
  s.LoggingPath = CutField(LogEdit->Text(), kFTPText);
  s.DeleteLogs = DeleteLogs->GetValue();
  s.RequireOTP = RequireOTP->Checked();
  s.Logging = Logging->Checked();
  s.MaxUsers = MaxUsers->GetValue();
  s.MaxConnsFromSingleIP = MaxConnsFromIP->GetValue();
  s.PassiveRangeFrom = PassiveFrom->GetValue();
  s.PassiveRangeTo = PassiveTo->GetValue();
  s.PassiveIP = CutField(PASVIP->Text(), kFTPText);
  s.Welcome = Trim(WelcomeMemo->Text());
  s.Access = FTPItemRows(UsersList);
  s.Groups = FTPItemRows(GroupsList);
  s.Alias = FTPItemRows(AliasList);
  s.IPAccess = FTPItemRows(IPList);
  s.IP.clear();
  TStringArray addresses;
  SplitToArray(TextToBindIP(IPEdit->Text()), ';', addresses, true);
  for (const std::string& ip : addresses) s.IP.push_back(CutField(ip, kFTPAddressText));
}

void TFTPServiceItemForm::DefaultSettingsClick(TComponent*) {
  const bool logging = Logging->Checked();
  for (TControl* c : std::initializer_list<TControl*>{LogEdit, LogButton, DeleteLogs}) c->SetEnabled(logging);
}

void TFTPServiceItemForm::HomeButtonClick(TComponent* Sender) {
  PageHost().PathFolderAClick(Sender);
}

bool TFTPServiceItemForm::EditUser(TFTPAccess& user) {
  TFTPUserForm* dialog = FTPUserForm();
  if (!dialog) return false;
  dialog->ClearRecords();
  dialog->User = user;
  dialog->GroupMode = false;
  dialog->SiteGroups = &GroupsList->Objects();
  const bool ok = dialog->ShowModal() == mrOk;
  if (ok) user = dialog->User;
  dialog->SiteGroups = nullptr;
  return ok;
}

bool TFTPServiceItemForm::EditGroup(TFTPGroup& group) {
  TFTPUserForm* dialog = FTPUserForm();
  if (!dialog) return false;
  dialog->ClearRecords();
  dialog->Group = group;
  dialog->GroupMode = true;
  dialog->SiteGroups = &GroupsList->Objects();
  const bool ok = dialog->ShowModal() == mrOk;
  if (ok) group = dialog->Group;
  dialog->SiteGroups = nullptr;
  return ok;
}

bool TFTPServiceItemForm::EditIP(TFTPIPAccess& rule) {
  TInputFieldsForm* dialog = InputFieldsForm();
  if (!dialog) return false;
  std::string item = rule.IP;
  std::string value;
  int choice = rule.IPMode;
  const std::string choices = std::string(MT::WebIPDeny) + "\r\n" + MT::WebIPGrant + "\r\n";
  if (!dialog->EditItemValue(item, value, MT::WebIP, MT::WebIP, "", kInputNoValue | kInputSelect, MT::WebIPMode,
                             choices, &choice))
    return false;
  rule.IP = CutField(item, kFTPText);
  rule.IPMode = static_cast<std::uint8_t>(choice == 1 ? 1 : 0);
  return true;
}

bool TFTPServiceItemForm::EditAlias(TFTPAlias& alias) {
  TInputFieldsForm* dialog = InputFieldsForm();
  if (!dialog) return false;
  std::string item = alias.Source;
  std::string value = alias.Dest;
  if (!dialog->EditItemValue(item, value, MT::WebAlias, MT::WebAlias, MT::WebPath, kInputValueFolder, "", "",
                             nullptr))
    return false;
  alias.Source = CutField(item, kFTPText);
  alias.Dest = CutField(value, kFTPText);
  return true;
}

const TPageRow& FTPServiceItemFormRow() {
  static const TPageRow row{
      .FormName = "TFTPServiceItemForm", .CreationRank = 80, .Factory = MakeConsoleForm<TFTPServiceItemForm>};
  return row;
}
