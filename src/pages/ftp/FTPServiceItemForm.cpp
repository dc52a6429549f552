/*
 * Runs the FTP Service dialog, which edits one site held in Service across six tabs: site, users,
 * groups, options, IP access and aliases. FormShow copies Service into the controls through
 * ServiceToControls, and only an OK close copies them back through ControlsToService. The four
 * lists hold copies of Service's vectors, so list edits reach Service only then. Users and groups
 * open in the user dialog, which sees this dialog's live group list through SiteGroups only during
 * the modal call. IP rules and aliases open in the input-fields dialog. The instance pointer lets
 * the path permissions dialog read the typed home directory.
 */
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

// Set by the constructor and cleared by the destructor while it still points there;
// FTPServiceItemForm returns it.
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

// The login name becomes the caption; name and group fill the other two columns, in that order.
std::vector<std::string> TFTPServiceItemForm::UserTexts(const TFTPAccess& user) {
  return {user.User, user.Name, user.Group};
}

// Mode 0 shows the deny text and mode 1 the grant text. Any other mode shows the address alone and
// leaves the Access column empty.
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

  const TControlKit kit(*this);
  TControlRows rows(kit, {.FieldLeft = 230, .FieldWidth = 210, .CheckWidth = 430, .CheckStep = 28});
  rows.Sheet("SiteSheet", FTPControl, "FTP Site", 10);
  HostEdit = rows.Field("HostEdit", "Site:");
  DescEdit = rows.Field("DescEdit", "Description");
  PathEdit = rows.Field("PathEdit", "Home directory:");
  // The tag tells the main window's folder browse which button was clicked. The log button shares
  // this handler and differs only by its tag of 7.
  HomeButton = kit.BrowseButton("HomeButton", rows.Parent(), PathEdit);
  HomeButton->Tag = kFTPHomeFolderTag;
  HomeButton->OnClick = [this](TComponent* s) { HomeButtonClick(s); };
  IPEdit = rows.Field<TComboBox>("IPEdit", "IP Address:");
  rows.Skip(6);
  Logging = rows.Check("Logging", "Enable W3C logging");
  // Toggling logging enables or disables the log path, its browse button and the days field.
  Logging->OnChange = [this](TComponent* s) { DefaultSettingsClick(s); };
  LogEdit = rows.Field("LogEdit", "Logging file path:");
  LogButton = kit.BrowseButton("LogButton", rows.Parent(), LogEdit);
  LogButton->Tag = kFTPLogFolderTag;
  LogButton->OnClick = [this](TComponent* s) { HomeButtonClick(s); };
  DeleteLogs = rows.Number("DeleteLogs", "Delete logs older than (Days):", 80);

  rows.Sheet("UsersSheet", FTPControl, "Users", 10);
  // Each list fills its sheet (or group) above its button row.
  UsersList = kit.List<TFTPAccess>("UsersList", rows.Parent(), {{"User", 140}, {"Name", 160}, {"Group", 120}}, 8,
                                   rows.Top(), 440, 340);
  UsersList->AutoSort = true;
  UseWindowImages(*UsersList);
  kit.ListButtons(UsersList, "UsersList", rows.Parent(), 8, rows.Top() + 346, false);
  // The removal goes ahead only when the user confirms.
  UsersList->OnItemDelete = [this](TComponent*, TFTPAccess*, bool& del) {
    del = ConfirmItemRemoval(this, MT::cDelete);
  };
  // texts[0] is the caption and the rest become the sub-items, matching the User, Name and Group
  // columns.
  UsersList->OnItemDisplay = [](TComponent*, TFTPAccess* row, int& image, std::string& caption,
                                std::vector<std::string>& sub) {
    std::vector<std::string> texts = UserTexts(*row);
    image = kFTPUserImage;
    caption = texts[0];
    sub.assign(texts.begin() + 1, texts.end());
  };
  // row is set only when the user dialog exists and closes with OK; otherwise it stays empty.
  UsersList->OnItemAdd = [this](TComponent*, std::unique_ptr<TFTPAccess>& row) {
    TFTPAccess user;
    if (EditUser(user)) row = std::make_unique<TFTPAccess>(std::move(user));
  };
  // The list's own object is passed, so an OK in the user dialog changes it in place.
  UsersList->OnItemEdit = [this](TComponent*, TFTPAccess* row) { EditUser(*row); };

  rows.Sheet("GroupsSheet", FTPControl, "Groups", 10);
  GroupsList = kit.List<TFTPGroup>("GroupsList", rows.Parent(), {{"Group", 160}, {"Description", 260}}, 8, rows.Top(),
                                   440, 340);
  kit.ListButtons(GroupsList, "GroupsList", rows.Parent(), 8, rows.Top() + 346, true);
  UseWindowImages(*GroupsList);
  GroupsList->OnItemDelete = [this](TComponent*, TFTPGroup*, bool& del) {
    del = ConfirmItemRemoval(this, MT::cDelete);
  };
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

  TTabSheet* options = rows.Sheet("OptionsSheet", FTPControl, "Options", 10);
  auto* welcome = kit.Group("", options, "Welcome Message", 8, rows.Top(), 440, 120);
  WelcomeMemo = kit.Memo("WelcomeMemo", welcome, 8, 20, 424, 92);
  rows.Skip(130);
  MaxUsers = rows.Number("MaxUsers", "Maximum connected users:", 80, 330);
  PassiveFrom = rows.Number("PassiveFrom", "Passive port range from:", 80, 330);
  PassiveTo = rows.Number("PassiveTo", "Passive port range to:", 80, 330);
  MaxConnsFromIP = rows.Number("MaxConnsFromIP", "Maximum connections from single IP address:", 80, 330);
  RequireOTP = rows.Check("RequireOTP", "Require OTP authentication (S/KEY password encryption)");
  kit.Label("", options, "Passive mode IP address (If not supported by firewall):", 10, rows.Top() + 4, 430, 17);
  rows.Skip(24);
  PASVIP = kit.Edit("PASVIP", options, 10, rows.Top(), 250, 23);

  TTabSheet* access = rows.Sheet("AccessSheet", FTPControl, "Access", 10);
  rows.Group("", access, "IP Access", 4, 4, 448, 384, 20);
  IPList = kit.List<TFTPIPAccess>("IPList", rows.Parent(), {{"IP", 220}, {"Access", 100}}, 8, rows.Top(), 440, 320);
  kit.ListButtons(IPList, "IPList", rows.Parent(), 8, rows.Top() + 326, true);
  IPList->OnItemDelete = [this](TComponent*, TFTPIPAccess*, bool& del) {
    del = ConfirmItemRemoval(this, MT::cDelete);
  };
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

  TTabSheet* aliases = rows.Sheet("AliasesSheet", FTPControl, "Aliases", 10);
  rows.Group("", aliases, "Directory Aliases", 4, 4, 448, 384, 20);
  AliasList = kit.List<TFTPAlias>("AliasList", rows.Parent(), {{"Alias", 160}, {"Path", 260}}, 8, rows.Top(), 440, 320);
  AliasList->AutoSort = true;
  kit.ListButtons(AliasList, "AliasList", rows.Parent(), 8, rows.Top() + 326, false);
  AliasList->OnItemDelete = [this](TComponent*, TFTPAlias*, bool& del) {
    del = ConfirmItemRemoval(this, MT::cDelete);
  };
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
    // The handler only ever disables. When the input dialog exists it returns at once and leaves
    // the buttons as the list set them. The pointer is captured by value, so each handler serves
    // its own list.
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
  // Only an OK close copies the controls back. Cancel or Esc leaves Service as it was, except for
  // the passive range ServiceToControls may have filled.
  OnClose = [this](TComponent*, TCloseAction&) {
    if (ModalResult() == mrOk) ControlsToService();
  };
  ftpServiceItemFormInstance = this;
}

TFTPServiceItemForm::~TFTPServiceItemForm() {
  if (ftpServiceItemFormInstance == this) ftpServiceItemFormInstance = nullptr;
}

// Every field returns to its default, including a passive range of 0, which the next
// ServiceToControls turns into 4048 to 5191.
void TFTPServiceItemForm::ClearService() { Service = TFTPService{}; }

void TFTPServiceItemForm::FormShow(TComponent*) {
  ServiceToControls();
  FTPControl->SetActivePageIndex(0);
  HostEdit->SetFocus();
  HostEdit->SelectAll();
  // Runs after ServiceToControls so the enabled state of the log controls follows the checkbox
  // just loaded.
  DefaultSettingsClick(nullptr);
  // The site's addresses, just written into the combo box's text, are kept across the reload of
  // its drop-down items with the bindable addresses and put back afterwards.
  const std::string ip = IPEdit->Text();
  IPEdit->SetItemsText(GetBindIPList());
  IPEdit->SetText(ip);
  // Runs every list's button update, so the Add and Edit buttons of the IP and alias lists reflect
  // whether the input dialog exists.
  for (TCustomExtListViewManagement* l :
       std::initializer_list<TCustomExtListViewManagement*>{UsersList, GroupsList, IPList, AliasList})
    l->UpdateButtons();
}

void TFTPServiceItemForm::ServiceToControls() {
  // s is a reference, so the passive-range defaults below are written into Service itself, even if
  // the dialog is then cancelled.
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
  // Surrounding whitespace of the welcome text is trimmed both here and when it is stored.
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
  // Texts are cut to their capacities by CutField; numbers are stored as the number fields return
  // them.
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
  // The lists' rows replace the record's vectors wholesale, so rows deleted in the dialog
  // disappear from Service.
  s.Access = FTPItemRows(UsersList);
  s.Groups = FTPItemRows(GroupsList);
  s.Alias = FTPItemRows(AliasList);
  s.IPAccess = FTPItemRows(IPList);
  // The address list is rebuilt from scratch. The combo text goes back through TextToBindIP, is
  // split on ";", and each address is cut to 63 bytes.
  s.IP.clear();
  TStringArray addresses;
  SplitToArray(TextToBindIP(IPEdit->Text()), ';', addresses, true);
  for (const std::string& ip : addresses) s.IP.push_back(CutField(ip, kFTPAddressText));
}

// Sender is unused, so FormShow can call it with nullptr.
void TFTPServiceItemForm::DefaultSettingsClick(TComponent*) {
  const bool logging = Logging->Checked();
  for (TControl* c : std::initializer_list<TControl*>{LogEdit, LogButton, DeleteLogs}) c->SetEnabled(logging);
}

void TFTPServiceItemForm::HomeButtonClick(TComponent* Sender) {
  // Sender is passed on, so the folder browse sees which button, and so which tag, was clicked.
  PageHost().PathFolderAClick(Sender);
}

// Returns false without opening anything when the user dialog does not exist. ClearRecords runs
// before the user is loaded. SiteGroups points at this dialog's live group objects, so groups
// added but not yet saved can be chosen. It is reset to nullptr after the modal call, so the user
// dialog keeps no pointer into this list. user changes only on OK.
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

// Same sequence as EditUser, with the group loaded and GroupMode set; editing a group also sees
// the site's current group list.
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

// value is unused for a rule. The choices list deny, then grant, each followed by CR LF, so choice
// indices 0 and 1 line up with IPMode. A mode other than 0 or 1 on entry goes in unchanged as the
// starting choice.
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
  // Any choice other than 1 is stored as deny.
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
  // Source is stored as typed; it becomes a lower-case virtual path only when the file is next
  // read.
  alias.Source = CutField(item, kFTPText);
  alias.Dest = CutField(value, kFTPText);
  return true;
}

const TPageRow& FTPServiceItemFormRow() {
  // The row is built once on the first call and returned by reference each time.
  static const TPageRow row{
      .FormName = "TFTPServiceItemForm", .CreationRank = 80, .Factory = MakeConsoleForm<TFTPServiceItemForm>};
  return row;
}
