/*
 * Edits one web site record (EditHost) in the "Web Site" dialog: a "General" and a "Settings"
 * sheet of plain fields, plus nine item lists described by one table (Lists), each shown in a
 * TItemList on its own sheet. Each show, LoadHost copies the record into the controls, turning
 * each of the record's lists into rows through RowsOf. Closing with OK runs SaveHost, which copies
 * the controls back and rebuilds the record's lists from the rows through RowsInto; any other
 * close stores nothing. List items are added and edited in the shared input-fields dialog through
 * AskItem, and DefaultSettingsClick enables controls by the default/custom, logging, login and
 * expiration choices.
 */
#include "pages/services/WebHostForm.h"

#include <array>
#include <map>

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/InputFieldsForm.h"
#include "foundation/StringUnit.h"
#include "pages/common/DataFileText.h"

using namespace ui;
namespace MT = MessageTexts;

namespace {

// The one live dialog, returned by WebHostForm(); set by the constructor and cleared by the
// destructor only while it still points to that instance.
TWebHostForm* webHostFormInstance = nullptr;

// Tags of the two "..." buttons, as the main window's folder browse knows them.
constexpr int kHomeFolderTag = 4;
constexpr int kLogFolderTag = 5;

// Describes one item list: its control, sheet and columns, and how AskItem sets up the input
// dialog for its rows.
struct TListInfo {
  // Must equal the entry's position in Lists(), because Info and lists_ are indexed by the
  // TWebList value.
  TWebList Which;
  const char* Name;
  // Caption of the tab sheet the list goes on; lists with the same sheet are stacked on it.
  const char* Sheet;
  std::vector<std::pair<const char*, int>> Columns;
  const std::string* Caption;  // of the item dialog
  const char* Group;           // nullptr: the caption
  const std::string* ItemLabel;
  const std::string* ValueLabel;  // nullptr: no value
  bool Password;
  // Texts of the row's Kind values, indexed by Kind; empty when the list has no choice.
  std::vector<const std::string*> Choices;
  const std::string* ChoiceLabel;
  std::uint16_t Browse;  // the value row's "..." (kInputValueFile, kInputValueFolder)
  // True for lists whose order matters: they get up and down buttons and are not sorted
  // automatically.
  bool UpDown;
};

// Built once; its order follows TWebList (IPAccess, Users, Mapping, Redirect, Headers, Documents,
// MIME, Aliases, Errors), which the constructor's list loop and SaveHost walk in turn.
const std::vector<TListInfo>& Lists() {
  static const std::vector<TListInfo> lists = {
      {TWebList::IPAccess, "IPList", "Access", {{"IP", 160}, {"Access", 80}}, &MT::WebIP, nullptr, &MT::WebIP, nullptr,
       false, {&MT::WebIPDeny, &MT::WebIPGrant}, &MT::WebIPMode, 0, true},
      {TWebList::Users, "UsersList", "Access", {{"Username / Group", 160}, {"Password", 100}}, &MT::WebUser, nullptr,
       &MT::WebUserName, &MT::WebUserPass, true, {}, nullptr, 0, false},
      {TWebList::Mapping, "MappingList", "Application Mapping", {{"Extension", 100}, {"Application", 260}},
       &MT::WebApplication, "Application Mapping", &MT::WebExtension, &MT::WebApplication, false, {}, nullptr, kInputValueFile,
       false},
      {TWebList::Redirect, "RedirectList", "Redirect", {{"Source URL", 180}, {"Destination URL", 180}},
       &MT::WebSourceURL, "Redirect", &MT::WebSourceURL, &MT::WebDestinationURL, false, {}, nullptr, 0, false},
      {TWebList::Headers, "HeadersList", "HTTP Header", {{"Header", 160}, {"Value", 200}}, &MT::WebHeader, nullptr,
       &MT::WebHeader, &MT::WebValue, false, {}, nullptr, 0, false},
      {TWebList::Documents, "DocumentsList", "Documents", {{"Document", 300}}, &MT::WebDocument, nullptr,
       &MT::WebDocument, nullptr, false, {}, nullptr, 0, true},
      {TWebList::MIME, "MIMEList", "MIME", {{"Extension", 100}, {"MIME", 260}}, &MT::WebMIME, "MIME", &MT::WebExtension,
       &MT::WebMIME, false, {}, nullptr, 0, false},
      {TWebList::Aliases, "AliasList", "Aliases", {{"Alias", 140}, {"Path", 220}}, &MT::WebAlias, nullptr,
       &MT::WebAlias, &MT::WebPath, false, {}, nullptr, kInputValueFolder, false},
      {TWebList::Errors, "ErrorsList", "Errors", {{"Error", 80}, {"Source", 80}, {"Value", 200}}, &MT::WebError, nullptr,
       &MT::WebError, &MT::WebValue, false, {&MT::WebErrorSourceDefault, &MT::WebErrorSourceFile, &MT::WebErrorSourceURL},
       &MT::WebSource, 0, false},
  };
  return lists;
}

const TListInfo& Info(TWebList which) { return Lists()[static_cast<std::size_t>(which)]; }

// Every text stored back into the record is limited through CutField to kWebText.
std::string Cut(const std::string& text) { return CutField(text, kWebText); }

// A Kind outside the list's choices, or a list with none, shows as an empty text; for Errors, Kind
// 1 shows the second of its three source texts.
std::string ChoiceText(TWebList which, std::uint8_t kind) {
  const TListInfo& info = Info(which);
  return kind < info.Choices.size() ? *info.Choices[kind] : std::string();
}

// A stored header, "name: value", as its two fields.
void SplitHeader(const std::string& header, std::string& name, std::string& value) {
  // "Cache-Control:  no-cache" gives the name "Cache-Control" and the trimmed value "no-cache";
  // with no colon the whole text is the name and the value is empty. Only the value is trimmed.
  const std::size_t colon = header.find(':');
  name = header.substr(0, colon);
  value = colon == std::string::npos ? std::string() : Trim(header.substr(colon + 1));
}

using TRows = std::vector<TWebItemObject>;

// The record's lists as rows, and back.
std::array<TRows, kWebListCount> RowsOf(const TWebHost& h) {
  // One row vector per TWebList value, in the order the record holds its entries; the fields a
  // list does not use stay empty or 0.
  std::array<TRows, kWebListCount> rows;
  auto r = [&rows](TWebList w) -> TRows& { return rows[static_cast<std::size_t>(w)]; };
  for (const TWebAccess& a : h.Access) r(TWebList::IPAccess).push_back({a.Address, "", a.Mode, ""});
  for (const TWebUser& u : h.Auth.UserList) r(TWebList::Users).push_back({u.Name, u.Password, 0, ""});
  // Only mapping rows carry a Title; AskItem never changes it, so it goes back to the record as it
  // came.
  for (const TWebScriptMap& m : h.Extensions) r(TWebList::Mapping).push_back({m.Extension, m.Module, m.Kind, m.Title});
  for (const TWebRedirect& x : h.Redirect) r(TWebList::Redirect).push_back({x.What, x.To, 0, ""});
  for (const std::string& header : h.Headers) {
    TWebItemObject row;
    SplitHeader(header, row.Item, row.Value);
    r(TWebList::Headers).push_back(row);
  }
  for (const std::string& d : h.Defaults) r(TWebList::Documents).push_back({d, "", 0, ""});
  for (const TWebMimeType& m : h.Mime) r(TWebList::MIME).push_back({m.Extension, m.MimeType, 0, ""});
  for (const TWebAlias& a : h.Directories) r(TWebList::Aliases).push_back({a.Alias, a.Path, 0, ""});
  for (const TWebError& e : h.Errors) r(TWebList::Errors).push_back({e.Error, e.Value, e.Kind, ""});
  return rows;
}

// Appends to the record's lists and clears none of them.
void RowsInto(TWebList which, const TRows& rows, TWebHost& h) {
  for (const TWebItemObject& row : rows) {
    switch (which) {
      case TWebList::IPAccess: h.Access.push_back({row.Item, row.Kind}); break;
      case TWebList::Users: h.Auth.UserList.push_back({row.Item, row.Value}); break;
      case TWebList::Mapping: h.Extensions.push_back({row.Item, row.Value, row.Title, row.Kind}); break;
      case TWebList::Redirect: h.Redirect.push_back({row.Item, row.Value}); break;
      // Joined again as "name: value" and cut once more, because the joined text can be longer
      // than either field alone.
      case TWebList::Headers: h.Headers.push_back(Cut(row.Item + ": " + row.Value)); break;
      case TWebList::Documents: h.Defaults.push_back(row.Item); break;
      case TWebList::MIME: h.Mime.push_back({row.Item, row.Value}); break;
      case TWebList::Aliases: h.Directories.push_back({row.Item, row.Value}); break;
      case TWebList::Errors: h.Errors.push_back({row.Item, row.Kind, row.Value}); break;
    }
  }
}

}  // namespace

TWebHostForm* WebHostForm() { return webHostFormInstance; }

// The column texts of a row, the first being the item's caption; every case yields at least one
// text, which OnItemDisplay relies on.
std::vector<std::string> TWebHostForm::RowTexts(TWebList which, const TWebItemObject& row) {
  switch (which) {
    case TWebList::IPAccess: return {row.Item, ChoiceText(which, row.Kind)};
    // The password is never shown: it becomes as many asterisks as it has characters.
    case TWebList::Users: return {row.Item, std::string(row.Value.size(), '*')};
    case TWebList::Mapping: return {row.Item, FormatScriptHandler(row.Value, row.Kind)};
    case TWebList::Documents: return {row.Item};
    case TWebList::Errors: return {row.Item, ChoiceText(which, row.Kind), row.Value};
    default: return {row.Item, row.Value};
  }
}

TWebHostForm::TWebHostForm(TComponent* owner) : TForm(owner) {
  SetName("WebHostForm");
  SetCaption("Web Site");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 480, 500);
  HostPages = Make<TPageControl>("HostPages", this);
  HostPages->SetBounds(8, 8, 464, 440);
  const TControlKit kit(*this);
  // Fields of the plain sheets sit at x 200, 240 pixels wide, one every 28 pixels.
  TControlRows rows(kit, {.FieldLeft = 200, .FieldWidth = 240, .FieldStep = 28});

  rows.At(kit.SheetOf(HostPages, "General"), 8);
  TWinControl* parent = rows.Parent();
  HostEdit = rows.Field("HostEdit", "Host:");
  DescEdit = rows.Field("DescEdit", "Description");
  IPCombo = rows.Field<TComboBox>("IPCombo", "IP Address:");
  PathEdit = rows.Field("PathEdit", "Home directory:");
  // The "..." button fills PathEdit through the main window's folder browse, which tells the two
  // buttons apart by their Tag.
  PathButton = kit.BrowseButton("PathButton", parent, PathEdit);
  PathButton->Tag = kHomeFolderTag;
  PathButton->OnClick = [this](TComponent* s) { PathBrowse(s); };
  // Radio buttons that form one group sit on their own panel.
  TPanel* settings = rows.Panel(10, 430, 48);
  UseDefaultRadio = kit.Radio("UseDefaultRadio", settings, "Use default settings", 0, 0, 240, 21);
  UseCustomRadio = kit.Radio("UseCustomRadio", settings, "Use custom settings", 0, 24, 240, 21);
  KeepOpenBox = rows.Check("KeepOpenBox", "Keep open HTTP connections", 10, 210);
  LoggingBox = rows.Check("LoggingBox", "Enable W3C logging", 10, 210);
  LogEdit = rows.Field("LogEdit", "Logging file path:");
  LogButton = kit.BrowseButton("LogButton", parent, LogEdit);
  LogButton->Tag = kLogFolderTag;
  LogButton->OnClick = [this](TComponent* s) { PathBrowse(s); };
  DeleteLogsEdit = rows.Field<TAdvancedEdit>("DeleteLogsEdit", "Delete logs older than (Days):", 0, 80);
  DefaultHostEdit = rows.Field("DefaultHostEdit", "Default virtual host:");
  MaxConnEdit = rows.Field<TAdvancedEdit>("MaxConnEdit", "Maximum connections:", 0, 80);

  rows.At(kit.SheetOf(HostPages, "Settings"), 8);
  parent = rows.Parent();
  // Paired check boxes: the left one is placed at the current top without moving on, the right one
  // at x 230 moves the rows down.
  ScriptsBox = kit.Check("ScriptsBox", parent, "Run scripts", 10, rows.Top(), 210, 21);
  DirListBox = rows.Check("DirListBox", "Directory content listing", 230, 210);
  ReadBox = kit.Check("ReadBox", parent, "Read", 10, rows.Top(), 210, 21);
  WriteBox = rows.Check("WriteBox", "Write", 230, 210);
  ExecuteBox = kit.Check("ExecuteBox", parent, "Execute", 10, rows.Top(), 210, 21);
  WebDAVBox = rows.Check("WebDAVBox", "WebDAV", 230, 210);
  rows.Skip(8);
  TPanel* expiration = rows.Panel(10, 430, 72);
  ExpNoneRadio = kit.Radio("ExpNoneRadio", expiration, "None", 0, 0, 240, 21);
  ExpImmediateRadio = kit.Radio("ExpImmediateRadio", expiration, "Immediate", 0, 24, 240, 21);
  ExpAfterRadio = kit.Radio("ExpAfterRadio", expiration, "After minutes (Min):", 0, 48, 240, 21);
  rows.Skip(-24);
  ExpMinutesEdit = rows.Field<TAdvancedEdit>("ExpMinutesEdit", "", 0, 80);
  rows.Skip(8);
  TPanel* auth = rows.Panel(10, 430, 48);
  AnonymousRadio = kit.Radio("AnonymousRadio", auth, "Anonymous", 0, 0, 240, 21);
  UserLoginRadio = kit.Radio("UserLoginRadio", auth, "Access based on user login", 0, 24, 240, 21);
  AdminBox = rows.Check("AdminBox", "System Administrators", 10, 210);
  DomainAdminBox = rows.Check("DomainAdminBox", "System Domain Adminstrators", 10, 210);
  UsersBox = rows.Check("UsersBox", "System Users", 10, 210);
  // These three take numbers only.
  for (TAdvancedEdit* number : {DeleteLogsEdit, MaxConnEdit, ExpMinutesEdit}) number->EditMode = ctNumber;

  // Where the next list goes on each sheet (the "Access" sheet holds two).
  std::map<TTabSheet*, int> sheetTops;
  // Creates one TItemList per table entry and hooks its display, add, edit, delete and button
  // events to this dialog.
  for (const TListInfo& info : Lists()) {
    TTabSheet* s = kit.SheetOf(HostPages, info.Sheet);
    // The running top of each sheet starts at 8 the first time the sheet is met.
    int& y = sheetTops.try_emplace(s, 8).first->second;
    const bool shared = std::string(info.Sheet) == "Access";
    // The "Access" sheet holds IPList and UsersList at 190 pixels each, every other sheet one list
    // of 370. IPList fills 8..164 with its buttons at 168; UsersList then starts at 8 + 190 + 6 =
    // 204.
    const int height = shared ? 190 : 370;
    auto* list = Make<TItemList>(info.Name, s);
    list->SetBounds(8, y, 440, height - 34);
    for (const auto& [caption, width] : info.Columns) list->AddColumn(caption, width);
    // Lists with up and down buttons keep the order the user gives them.
    list->AutoSort = !info.UpDown;
    kit.ListButtons(list, info.Name, s, 8, y + height - 30, info.UpDown);
    y += height + 6;
    const TWebList which = info.Which;
    list->OnItemDisplay = [which](TComponent*, TWebItemObject* row, int&, std::string& caption,
                                  std::vector<std::string>& sub) {
      std::vector<std::string> texts = RowTexts(which, *row);
      caption = texts.front();
      sub.assign(texts.begin() + 1, texts.end());
    };
    // AddRow leaves row untouched when the item dialog is missing or cancelled.
    list->OnItemAdd = [this, which](TComponent*, std::unique_ptr<TWebItemObject>& row) { AddRow(which, row); };
    list->OnItemEdit = [this, which](TComponent*, TWebItemObject* row) { EditRow(which, *row); };
    // A row is deleted only when the user confirms the removal.
    list->OnItemDelete = [this](TComponent*, TWebItemObject*, bool& del) {
      del = ConfirmItemRemoval(this, MT::cDelete);
    };
    // Without the input dialog rows can be seen and deleted, not added or edited.
    list->OnUpdateButtons = [list](TComponent*) {
      if (InputFieldsForm()) return;
      if (list->ButtonAdd()) list->ButtonAdd()->SetEnabled(false);
      if (list->ButtonEdit()) list->ButtonEdit()->SetEnabled(false);
    };
    lists_[static_cast<std::size_t>(which)] = list;
  }

  // Each of these choices changes which controls DefaultSettingsClick enables; LoggingBox is the
  // only check box, the rest are radio buttons.
  for (TWinControl* c : std::initializer_list<TWinControl*>{UseDefaultRadio, UseCustomRadio, LoggingBox, AnonymousRadio,
                                                           UserLoginRadio, ExpNoneRadio, ExpImmediateRadio,
                                                           ExpAfterRadio}) {
    if (auto* r = dynamic_cast<TRadioButton*>(c)) r->OnChange = [this](TComponent* s) { DefaultSettingsClick(s); };
    if (auto* b = dynamic_cast<TCheckBox*>(c)) b->OnChange = [this](TComponent* s) { DefaultSettingsClick(s); };
  }

  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(312, 464, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(396, 464, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  // Only a close with the OK result stores the controls into EditHost; Cancel and Esc leave the
  // record as it was.
  OnClose = [this](TComponent*, TCloseAction&) {
    if (ModalResult() == mrOk) SaveHost();
  };
  webHostFormInstance = this;
}

TWebHostForm::~TWebHostForm() {
  if (webHostFormInstance == this) webHostFormInstance = nullptr;
}

void TWebHostForm::Clear() { ClearWebHost(EditHost, false); }

// Order matters: the controls are loaded before DefaultSettingsClick enables them by the loaded
// choices.
void TWebHostForm::FormShow(TComponent*) {
  LoadHost();
  HostPages->SetActivePageIndex(0);
  // When the host name can't be edited, focus starts at the description.
  TEdit* first = HostEdit->Enabled() ? HostEdit : DescEdit;
  first->SetFocus();
  first->SelectAll();
  DefaultSettingsClick(nullptr);
  // Refilling the address choices could change the text, so the loaded address is kept and put
  // back.
  const std::string ip = IPCombo->Text();
  IPCombo->SetItemsText(GetBindIPList());
  IPCombo->SetText(ip);
  for (TItemList* list : lists_) list->UpdateButtons();
}

// Copies EditHost into every control; the record's negative flags (NoKeepOpenHTTP, NoScripts,
// NoRead, NoWebDAV) are shown inverted.
void TWebHostForm::LoadHost() {
  const TWebHost& h = EditHost;
  UseDefaultRadio->SetChecked(h.UseGlobal);
  UseCustomRadio->SetChecked(!h.UseGlobal);
  HostEdit->SetText(h.Name);
  DescEdit->SetText(h.Desc);
  IPCombo->SetText(BindIPToText(h.IP));
  PathEdit->SetText(h.Path);
  KeepOpenBox->SetChecked(!h.NoKeepOpenHTTP);
  LoggingBox->SetChecked(h.Logging);
  LogEdit->SetText(h.LoggingPath);
  DeleteLogsEdit->SetValue(h.DeleteLogs);
  ScriptsBox->SetChecked(!h.NoScripts);
  ReadBox->SetChecked(!h.NoRead);
  WriteBox->SetChecked(h.Write);
  WebDAVBox->SetChecked(!h.NoWebDAV);
  ExecuteBox->SetChecked(h.Executables);
  DirListBox->SetChecked(h.DirList);
  DefaultHostEdit->SetText(h.DefaultHost);
  MaxConnEdit->SetValue(h.MaxConnections);
  // An ExpirationMode or Auth.Mode other than those handled here leaves all of its radio buttons
  // unchecked.
  ExpNoneRadio->SetChecked(h.ExpirationMode == 0);
  ExpImmediateRadio->SetChecked(h.ExpirationMode == 1);
  ExpAfterRadio->SetChecked(h.ExpirationMode == 2);
  ExpMinutesEdit->SetValue(h.ExpirationMins);
  AnonymousRadio->SetChecked(h.Auth.Mode == 0);
  UserLoginRadio->SetChecked(h.Auth.Mode == 1);
  AdminBox->SetChecked(h.Auth.Admin);
  DomainAdminBox->SetChecked(h.Auth.DomainAdmin);
  UsersBox->SetChecked(h.Auth.Users);
  std::array<TRows, kWebListCount> rows = RowsOf(h);
  for (std::size_t i = 0; i < kWebListCount; ++i) {
    (void)lists_[i]->Clear();
    for (TWebItemObject& row : rows[i]) lists_[i]->Objects().Add(std::make_unique<TWebItemObject>(std::move(row)));
    lists_[i]->RefreshItems();
  }
}

// Copies the controls back into EditHost, texts cut to kWebText and flags inverted where LoadHost
// inverted them; runs only from the OK close.
void TWebHostForm::SaveHost() {
  TWebHost& h = EditHost;
  h.UseGlobal = UseDefaultRadio->Checked();
  h.Name = Cut(HostEdit->Text());
  h.Desc = Cut(DescEdit->Text());
  // The address is turned from its shown form back to the stored one before it is cut.
  h.IP = Cut(TextToBindIP(IPCombo->Text()));
  h.Path = Cut(PathEdit->Text());
  h.NoKeepOpenHTTP = !KeepOpenBox->Checked();
  h.Logging = LoggingBox->Checked();
  h.LoggingPath = Cut(LogEdit->Text());
  h.DeleteLogs = DeleteLogsEdit->GetValue();
  h.NoScripts = !ScriptsBox->Checked();
  h.NoRead = !ReadBox->Checked();
  h.Write = WriteBox->Checked();
  h.NoWebDAV = !WebDAVBox->Checked();
  h.Executables = ExecuteBox->Checked();
  h.DirList = DirListBox->Checked();
  h.DefaultHost = Cut(DefaultHostEdit->Text());
  h.MaxConnections = MaxConnEdit->GetValue();
  // With no expiration or authentication option chosen the mode stays.
  if (ExpNoneRadio->Checked()) h.ExpirationMode = 0;
  if (ExpImmediateRadio->Checked()) h.ExpirationMode = 1;
  if (ExpAfterRadio->Checked()) h.ExpirationMode = 2;
  h.ExpirationMins = ExpMinutesEdit->GetValue();
  if (AnonymousRadio->Checked()) h.Auth.Mode = 0;
  if (UserLoginRadio->Checked()) h.Auth.Mode = 1;
  h.Auth.Admin = AdminBox->Checked();
  h.Auth.DomainAdmin = DomainAdminBox->Checked();
  h.Auth.Users = UsersBox->Checked();
  // The special entries have no list here: they go back as they came.
  const std::vector<TWebSpecial> special = h.Special;
  // The nine lists are then rebuilt from the list controls, each in its control's current order.
  ClearWebHost(h, true);
  h.Special = special;
  for (const TListInfo& info : Lists()) {
    TRows rows;
    const TItemList* list = List(info.Which);
    for (int i = 0; i < list->Objects().Count(); ++i) rows.push_back(*list->Objects()[i]);
    RowsInto(info.Which, rows, h);
  }
}

// The whole dialog follows UseCustomRadio: with default settings only the host fields, the two
// radio buttons and UsersList's rule below remain.
void TWebHostForm::DefaultSettingsClick(TComponent*) {
  const bool custom = UseCustomRadio->Checked();
  // The default/custom choice can be changed only while the host name is editable.
  UseDefaultRadio->SetEnabled(HostEdit->Enabled());
  UseCustomRadio->SetEnabled(HostEdit->Enabled());
  LoggingBox->SetEnabled(custom);
  // The log path, its "..." and the days to keep logs need both custom settings and logging on.
  const bool logging = custom && LoggingBox->Checked();
  for (TControl* c : std::initializer_list<TControl*>{LogEdit, LogButton, DeleteLogsEdit}) c->SetEnabled(logging);
  for (TControl* c : std::initializer_list<TControl*>{ScriptsBox, DirListBox, DefaultHostEdit, MaxConnEdit,
                                                      KeepOpenBox, ReadBox, WriteBox, ExecuteBox, WebDAVBox,
                                                      AnonymousRadio, UserLoginRadio, ExpNoneRadio,
                                                      ExpImmediateRadio, ExpAfterRadio})
    c->SetEnabled(custom);
  // Every list but UsersList follows the custom choice alone.
  for (TWebList w : {TWebList::IPAccess, TWebList::Mapping, TWebList::Redirect, TWebList::Errors, TWebList::Aliases,
                     TWebList::MIME, TWebList::Documents, TWebList::Headers})
    List(w)->SetEnabled(custom);
  // The system account boxes and UsersList need custom settings and login-based access.
  const bool login = custom && UserLoginRadio->Checked();
  for (TControl* c : std::initializer_list<TControl*>{AdminBox, DomainAdminBox, UsersBox}) c->SetEnabled(login);
  List(TWebList::Users)->SetEnabled(login);
  ExpMinutesEdit->SetEnabled(custom && ExpAfterRadio->Checked());
  // Run again so each list's buttons follow its new enabled state and the rule that turns off Add
  // and Edit without the input dialog is applied again.
  for (TItemList* list : lists_) list->UpdateButtons();
}

// The sender's Tag tells the main window's browse which field to fill.
void TWebHostForm::PathBrowse(TComponent* Sender) {
  PageHost().PathFolderAClick(Sender);
}

// Shows the input dialog on one row as set up by the list's table entry; the row changes only when
// the dialog returns OK, and false means no dialog or cancel.
bool TWebHostForm::AskItem(TWebList which, TWebItemObject& row) {
  TInputFieldsForm* dialog = InputFieldsForm();
  if (!dialog) return false;
  const TListInfo& info = Info(which);
  std::uint16_t flags = info.Browse;
  // Lists without a value label (IPAccess, Documents) show the item field alone.
  if (!info.ValueLabel) flags |= kInputNoValue;
  if (info.Password) flags |= kInputPassword;
  std::string choices;
  // Each choice ends with CR LF; IPAccess gives "Deny" and "Grant" texts, Errors three source
  // texts.
  for (const std::string* choice : info.Choices) choices += *choice + "\r\n";
  if (!info.Choices.empty()) flags |= kInputSelect;
  std::string item = row.Item;
  // A mapping's value is edited as the handler text built from its module and Kind, and its Kind
  // is read back from that text below.
  std::string value = which == TWebList::Mapping ? FormatScriptHandler(row.Value, row.Kind) : row.Value;
  int choice = row.Kind;
  // Only a new user may be picked from the domains and groups.
  if (which == TWebList::Users && item.empty()) flags |= kInputItemDomain | kInputItemGroup;
  if (!dialog->EditItemValue(item, value, *info.Caption, *info.ItemLabel, info.ValueLabel ? *info.ValueLabel : "",
                             flags, info.ChoiceLabel ? *info.ChoiceLabel : "", choices, &choice))
    return false;
  // The dialog works on copies, so a cancel leaves item, value and choice of the row as they were.
  row.Item = Cut(item);
  if (which == TWebList::Mapping) {
    row.Kind = ScriptHandlerKind(value);
  } else if (!info.Choices.empty()) {
    // A choice outside the list's choices, such as a negative one, becomes 0: with two IPAccess
    // choices, 1 stays 1 and 2 becomes 0.
    row.Kind = static_cast<std::uint8_t>(choice >= 0 && static_cast<std::size_t>(choice) < info.Choices.size() ? choice
                                                                                                               : 0);
  }
  row.Value = Cut(value);
  return true;
}

// The new row starts empty, so a new user gets the domain and group picking; row is set only when
// the dialog returns OK.
bool TWebHostForm::AddRow(TWebList which, std::unique_ptr<TWebItemObject>& row) {
  TWebItemObject fresh;
  if (!AskItem(which, fresh)) return false;
  row = std::make_unique<TWebItemObject>(std::move(fresh));
  return true;
}

// Edits the row in place; a cancel leaves it unchanged.
bool TWebHostForm::EditRow(TWebList which, TWebItemObject& row) { return AskItem(which, row); }

// Registers the dialog with the console: its form name, creation rank 60 and the factory that
// builds it.
const TPageRow& WebHostFormRow() {
  static const TPageRow row{.FormName = "TWebHostForm", .CreationRank = 60, .Factory = MakeConsoleForm<TWebHostForm>};
  return row;
}
