/*
 * Two console forms work together here: a panel that shows a member file as rows in a list view,
 * and a modal dialog used to add or edit those rows. AttachToSheet sets the list kind, domain,
 * file name and default rights, then LoadMembers fills MemberList from a local or fetched file and
 * records the result in file_, which ReadOnly reads. The list view's add, edit and delete
 * callbacks fill Dialog(), run Execute, change the rows, call MarkModified and post kMsgRefresh.
 * SaveMembers encodes every row back into member lines, and "Text File..." saves, runs the editor,
 * then reloads.
 */
#include "accounts/pages/ListMembersForm.h"

#include <algorithm>

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageRow.h"
#include "console/forms/AccountSelectForm.h"
#include "console/PageHost.h"
#include "console/forms/ListLayouts.h"
#include "foundation/FileLock.h"
#include "foundation/LogUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "store/settings/PathResolution.h"
#include "store/accounts/UserGroups.h"

using namespace ui;

namespace {

// Holds the first panel made, returned by ListMembersForm(). A later panel does not replace it,
// and a destructor clears it only when it is the one stored.
TListMembersForm* panelInstance = nullptr;
TMemberItemForm* dialogInstance = nullptr;

constexpr std::size_t kMaxText = 255;

// Cuts the text to the length Utf8CutLength gives for kMaxText. The file name and default rights
// go through this.
std::string Cut255(const std::string& text) { return text.substr(0, Utf8CutLength(text, kMaxText)); }

// The member texts of an "Add..." answer: split at ";", trimmed, empty
// items dropped.
std::vector<std::string> MemberItems(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // The test is "<=", so the piece after the last ";" is still visited. For "a;b", the loop takes
  // "a", then find gives npos and it takes "b". For "a;", the second piece is empty and is
  // dropped. An empty text gives an empty vector.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = Trim(std::string_view(text).substr(start, end - start));
    if (!item.empty()) items.push_back(std::move(item));
    start = end + 1;
  }
  return items;
}

}  // namespace

TListMembersForm* ListMembersForm() { return panelInstance; }
TMemberItemForm* MemberItemForm() { return dialogInstance; }

// -- The member dialog -------------------------------------------------------

TMemberItemForm::TMemberItemForm(TComponent* owner) : TForm(owner) {
  // The name, caption and bounds are fixed. The constructor builds every control, so all member
  // pointers are set before the form is first shown.
  SetName("MemberItemForm");
  SetCaption("Member");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 400, 250);
  const TControlKit kit(*this);
  kit.Label("", this, "Member:", 10, 14, 80, 17);
  MemberEdit = Make<TEdit>("MemberEdit", this);
  MemberEdit->SetBounds(90, 10, 210, 23);
  SelectButton = Make<TButton>("SelectButton", this);
  SelectButton->SetCaption("Select...");
  SelectButton->SetBounds(306, 9, 80, 25);
  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };

  // Both option panels sit at the same place (y 40). FormShow makes only the one for Kind visible.
  MailOptions = Make<TPanel>("MailOptions", this);
  MailOptions->SetBevelOuter(bvNone);
  MailOptions->SetBounds(0, 40, 400, 160);
  kit.Label("", MailOptions, "Rights:", 10, 4, 80, 17);
  RightsList = Make<TComboBox>("RightsList", MailOptions);
  RightsList->SetStyle(csDropDownList);
  std::vector<std::string> mailRows;
  // The combo rows follow kMailingListRightsRows in order, so a combo item index is an index into
  // that table. ShowRights and StoreRights rely on this.
  for (const TMailingListRightsRow& row : kMailingListRightsRows) mailRows.emplace_back(row.Caption);
  RightsList->SetItems(std::move(mailRows));
  RightsList->SetBounds(90, 0, 210, 23);
  kit.Label("", MailOptions, "Parameters:", 10, 34, 80, 17);
  Memo = Make<TMemo>("Memo", MailOptions);
  Memo->SetBounds(90, 30, 296, 120);

  GroupwareOptions = Make<TPanel>("GroupwareOptions", this);
  GroupwareOptions->SetBevelOuter(bvNone);
  GroupwareOptions->SetBounds(0, 40, 400, 40);
  kit.Label("", GroupwareOptions, "Rights:", 10, 4, 80, 17);
  GWRights = Make<TComboBox>("GWRights", GroupwareOptions);
  GWRights->SetStyle(csDropDownList);
  std::vector<std::string> gwRows;
  // The same holds here for kGroupwareRightsRows and the GWRights index.
  for (const TGroupwareRightsRow& row : kGroupwareRightsRows) gwRows.emplace_back(row.Caption);
  GWRights->SetItems(std::move(gwRows));
  GWRights->SetBounds(90, 0, 210, 23);

  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  // Clicking OK closes the modal dialog with mrOk, which is the one result Execute accepts.
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(230, 212, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(311, 212, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  // The posted kMsgOpenPicker lands here once the show has finished. ProcessMessages lets queued
  // messages run before the picker opens.
  OnMessage(kMsgOpenPicker, [this](TMessage&) {
    Application().ProcessMessages();
    SelectButtonClick(SelectButton);
  });
  // The dialog follows the same first-instance rule as the panel pointer.
  if (!dialogInstance) dialogInstance = this;
}

TMemberItemForm::~TMemberItemForm() {
  if (dialogInstance == this) dialogInstance = nullptr;
}

void TMemberItemForm::ShowRights(std::optional<std::string> rights) {
  // With no argument, the dialog's Rights text is shown. A code with no table row leaves the combo
  // at whatever index it already had.
  const std::string code = rights ? *rights : Rights;
  if (Kind == kMemberListMailing) {
    if (const auto row = MailingListRightsRow(code)) RightsList->SetItemIndex(*row);
  } else if (const auto row = GroupwareRightsRow(code)) {
    GWRights->SetItemIndex(*row);
  }
}

void TMemberItemForm::StoreRights(int row) {
  if (Kind == kMemberListMailing) {
    // A negative row means the current combo index. A combo with nothing selected gives -1, which
    // fails the range test and keeps Rights.
    if (row < 0) row = RightsList->ItemIndex();
    if (row >= 0 && row < static_cast<int>(kMailingListRightsRows.size()))
      Rights = kMailingListRightsRows[static_cast<std::size_t>(row)].Code;
  } else {
    if (row < 0) row = GWRights->ItemIndex();
    // Groupware codes come from GroupwareRightsCode(row). Mailing list codes are read straight
    // from the table row.
    if (row >= 0 && row < static_cast<int>(kGroupwareRightsRows.size())) Rights = GroupwareRightsCode(row);
  }
}

// Kind, Domain and the combo selections are left as they are. Callers set Kind and Domain before
// each Execute.
void TMemberItemForm::Clear() {
  MemberEdit->SetText("");
  Memo->SetText("");
  Rights.clear();
  AutoPicker = false;
}

bool TMemberItemForm::Execute() {
  // Cancel returns before StoreRights, so Rights keeps the value the caller put in.
  if (ShowModal() != mrOk) return false;
  StoreRights(-1);
  return true;
}

void TMemberItemForm::FormShow(TComponent*) {
  MailOptions->SetVisible(Kind == kMemberListMailing);
  GroupwareOptions->SetVisible(Kind != kMemberListMailing);
  MemberEdit->SetFocus();
  MemberEdit->SelectAll();
  ShowRights();
  // multiSelect_ is copied from AutoPicker before the flag is reset. So the picker allows several
  // picks only when it was opened automatically. AutoPicker is one-shot, so a later show of the
  // same dialog does not open the picker again.
  multiSelect_ = AutoPicker;
  if (AutoPicker) {
    AutoPicker = false;
    // The picker is posted, not called directly, so it opens after the show has completed.
    PostMessage(kMsgOpenPicker);
  }
}

void TMemberItemForm::SelectButtonClick(TComponent*) {
  IPageHost& main = PageHost();
  // Without a picker service the button does nothing.
  if (!main.HostServices().HasPicker()) return;
  std::string value = MemberEdit->Text();
  constexpr int kinds =
      TAccountSelectForm::kPickDomain | TAccountSelectForm::kPickAccount | TAccountSelectForm::kPickGroup;
  // The picker starts from the current edit text, and only a successful pick writes value back. A
  // cancelled pick leaves the edit unchanged. The kinds let domains, accounts and groups be
  // picked.
  if (main.HostServices().Picker().SelectItem(Domain, value, multiSelect_, kinds)) MemberEdit->SetText(value);
}

// -- The members panel -------------------------------------------------------

TListMembersForm::TListMembersForm(TComponent* owner) : TForm(owner) {
  SetName("ListMembersForm");
  SetBounds(0, 0, 460, 320);
  MembersPanel = Make<TPanel>("MembersPanel", this);
  MembersPanel->SetBevelOuter(bvNone);
  MembersPanel->SetAlign(alClient);
  // The list view owns TMemberObject rows through Objects(). Display and changes all go through
  // the callbacks wired below.
  MemberList = Make<TExtListViewManagement<TMemberObject>>("MemberList", MembersPanel);
  MemberList->SetBounds(8, 8, 340, 290);
  MemberList->SetViewStyle(vsReport);
  MemberList->SetMultiSelect(true);
  MemberList->AddColumn("Member", 130);
  MemberList->AddColumn("Rights", 200);
  MemberList->AutoSaveLayout(&ConsoleListLayouts());
  UseWindowImages(*MemberList);
  const TControlKit kit(*this);
  AddButton = kit.Button("AddButton", MembersPanel, "Add...", 356, 8, 96, 25);
  EditButton = kit.Button("EditButton", MembersPanel, "Edit...", 356, 38, 96, 25);
  DeleteButton = kit.Button("DeleteButton", MembersPanel, "Delete", 356, 68, 96, 25);
  ListFileButton = kit.Button("ListFileButton", MembersPanel, "Text File...", 356, 110, 96, 25);
  ListFileButton->OnClick = [this](TComponent* s) { ListFileButtonClick(s); };
  // The list view drives these three buttons through its add, edit and delete callbacks.
  // UpdateButtons sets whether they are enabled.
  MemberList->SetButtonAdd(AddButton);
  MemberList->SetButtonEdit(EditButton);
  MemberList->SetButtonDelete(DeleteButton);
  MemberList->OnItemDisplay = [this](TComponent* s, TMemberObject* o, int& image, std::string& caption,
                                     std::vector<std::string>& sub) { MemberListItemDisplay(s, o, image, caption, sub); };
  MemberList->OnItemAdd = [this](TComponent* s, std::unique_ptr<TMemberObject>& o) { MemberListItemAdd(s, o); };
  MemberList->OnItemEdit = [this](TComponent* s, TMemberObject* o) { MemberListItemEdit(s, o); };
  MemberList->OnItemDelete = [this](TComponent* s, TMemberObject* o, bool& d) { MemberListItemDelete(s, o, d); };
  // The handlers post kMsgRefresh, so the redraw and button update run after the list view's
  // callback has returned.
  OnMessage(kMsgRefresh, [this](TMessage&) {
    MemberList->RefreshItems();
    MemberList->UpdateButtons();
  });
  if (!panelInstance) panelInstance = this;
}

TListMembersForm::~TListMembersForm() {
  if (panelInstance == this) panelInstance = nullptr;
}

TMemberItemForm& TListMembersForm::Dialog() {
  // A dialog made below registers itself as dialogInstance in its constructor. Later calls
  // therefore find it here instead of making another.
  if (TMemberItemForm* dialog = MemberItemForm()) return *dialog;
  // Without the program's dialog (a panel made on its own) the panel keeps
  // one of its own.
  return *Make<TMemberItemForm>("MemberItemForm", this);
}

std::string TListMembersForm::Path() const {
  std::string path;
  // The path is resolved with an empty base from the stored file name. The caller gets the result
  // in the returned string.
  ResolveConfigPath(fileName_, "", path);
  return path;
}

void TListMembersForm::AttachToSheet(TWinControl* sheet, int kind, std::function<void()> onChange,
                                     const std::string& domain, const std::string& fileName,
                                     const std::string& defaultRights) {
  kind_ = kind;
  onChange_ = std::move(onChange);
  domain_ = domain;
  fileName_ = Cut255(fileName);
  defaultRights_ = Cut255(defaultRights);
  if (sheet) MembersPanel->SetParent(sheet);
  // Public folder files are always local, even in remote mode.
  remote_ = RemoteMode && kind_ != kMemberListPublicFolder;
  LoadMembers();
  // Kind is set again in each add and edit handler. Setting it here keeps the dialog matched to
  // this list between those calls.
  Dialog().Kind = kind_;
  // The first row is selected only when the load produced rows.
  if (MemberList->Count() > 0) MemberList->SetItemIndex(0);
}

void TListMembersForm::UpdateEnabled() {
  // Editing needs a file name and a load that did not fail. UpdateButtons runs after SetEnabled so
  // the buttons follow the list.
  const bool enabled = !fileName_.empty() && !ReadOnly();
  MemberList->SetEnabled(enabled);
  MemberList->UpdateButtons();
  ListFileButton->SetEnabled(enabled);
}

void TListMembersForm::ShowFailure() {
  ShowError(this, remote_ ? MessageTexts::cCommandError : MessageTexts::cCommandErr);
}

// BeginBusy and EndBusy are paired. The catch below takes every exception without rethrowing, so
// EndBusy is reached after a throw during loading too.
void TListMembersForm::LoadMembers() {
  Application().BeginBusy();
  MemberList->Clear();
  // The result is reset to Ok first, so a failure from an earlier load does not keep this list
  // read-only.
  file_.Record(TFetchResult::Ok);
  try {
    if (!fileName_.empty()) {
      std::string text;
      // Fetch records its own result in file_. For a local file, the result of LoadLocalFile is
      // recorded instead.
      if (remote_) file_.Fetch(Path(), text);
      else file_.Record(LoadLocalFile(Path(), text));
      if (file_.LastFetch() == TFetchResult::Failed) {
        // What the file holds is unknown: the list stays empty and
        // read-only, so saving cannot replace the file with nothing.
        text.clear();
        ShowFailure();
      }
      for (const TMemberLine& line : ParseMemberLines(text)) {
        auto row = std::make_unique<TMemberObject>();
        row->Member = line.Member;
        row->Rights = line.Rights;
        // Parameters are decoded into the row form used by the dialog memo. SaveMembers encodes
        // them back.
        row->Params = DecodeMemberParams(line.Params);
        MemberList->Objects().Add(std::move(row));
      }
    }
  } catch (...) {
    LogCaughtException("Loading the member file " + fileName_);
    // Rows parsed before the throw stay in the list. Marking the load Failed makes them read-only,
    // so they cannot be written back as the whole file.
    file_.Record(TFetchResult::Failed);
  }
  MemberList->RefreshItems();
  Application().EndBusy();
  // After a load the rows match the file, so nothing is pending.
  Modified = false;
  UpdateEnabled();
}

bool TListMembersForm::SaveMembers() {
  // With no file name there is nothing to write, and the call counts as success.
  if (fileName_.empty()) {
    Modified = false;
    return true;
  }
  if (ReadOnly()) {
    // Nothing can have been changed in a list that never loaded.
    return !Modified;
  }
  std::vector<TMemberLine> lines;
  // Rows are written in list order, with their parameters encoded for the file.
  for (int i = 0; i < MemberList->Objects().Count(); ++i) {
    const TMemberObject& row = *MemberList->Objects()[i];
    TMemberLine line;
    line.Member = row.Member;
    line.Rights = row.Rights;
    line.Params = EncodeMemberParams(row.Params);
    lines.push_back(std::move(line));
  }
  // An empty list is an empty file, also on the server.
  // The list thread, the list server and the group routines rewrite this
  // file under the list files' lock and its lock file; a local write takes
  // them too.
  const bool written = remote_ ? PutRemoteFile(Path(), FormatMemberLines(lines), false, true) : [&] {
    // The lock lives only inside the lambda. It is released once the write returns. If the lock is
    // not held, nothing is written and the failure path runs.
    TFileEditLock lock(Path(), kListFilesLock);
    return lock.Held() && WriteMemberFile(Path(), lines);
  }();
  // On failure Modified is left unchanged, so the change still counts as unsaved.
  if (!written) {
    ShowFailure();
    return false;
  }
  Modified = false;
  return true;
}

void TListMembersForm::MarkModified() {
  Modified = true;
  // The change callback is optional. When AttachToSheet got an empty function, only Modified is
  // set.
  if (onChange_) onChange_();
}

bool TListMembersForm::IsMember(const std::string& member) const {
  // The comparison is exact and case-sensitive, and scans every row.
  for (int i = 0; i < MemberList->Objects().Count(); ++i)
    if (MemberList->Objects()[i]->Member == member) return true;
  return false;
}

// Bits 1, 2 and 4 each add one word, always in that order. Code 5 gives MRead then MDigest. Code 0
// gives MDefault. A code with none of those bits, such as 8, gives "".
std::string TListMembersForm::MailingListRightsName(int code) {
  if (code == 0) return MessageTexts::MDefault;
  std::string words;
  if (code & 1) words += MessageTexts::MRead;
  if (code & 2) words += MessageTexts::MPost;
  if (code & 4) words += MessageTexts::MDigest;
  return words;
}

std::string TListMembersForm::GroupwareRightsName(int code) {
  using namespace MessageTexts;
  // The case order is not the strength order. The grants build up from 0 (read) to 3, then 4, then
  // 1, and 2 is owner.
  switch (code) {
    case 0: return PRead;
    case 3: return PRead + " " + PWrite;
    case 4: return PRead + " " + PWrite + " " + PModify;
    case 1: return PRead + " " + PWrite + " " + PModify + " " + PDelete;
    case 2: return POwner;
    default: return "";
  }
}

void TListMembersForm::MemberListItemDisplay(TComponent*, TMemberObject* row, int& image, std::string& caption,
                                             std::vector<std::string>& sub) {
  caption = row->Member;
  // An unbracketed member shows the account image. A bracketed one shows the group image when it
  // holds "@", and the domain image otherwise.
  if (!IsBracketed(row->Member)) image = kImageMemberAccount;
  else image = row->Member.find('@') != std::string::npos ? kImageMemberGroup : kImageMemberDomain;
  const int code = MemberRightsCode(row->Rights);
  // The rights column is the one sub string. It is named by the list's kind from the code parsed
  // out of the rights text.
  sub = {kind_ == kMemberListMailing ? MailingListRightsName(code) : GroupwareRightsName(code)};
}

void TListMembersForm::MemberListItemAdd(TComponent*, std::unique_ptr<TMemberObject>&) {
  TMemberItemForm& dialog = Dialog();
  dialog.Kind = kind_;
  dialog.Domain = domain_;
  // Clear empties Rights, so the default rights are set after it, two lines down.
  dialog.Clear();
  // The picker opens by itself for groups and public folders, not for mailing lists.
  dialog.AutoPicker = kind_ != kMemberListMailing;
  dialog.Rights = defaultRights_;
  if (!dialog.Execute()) return;
  // The panel is marked modified on OK even when every typed member was empty or already present.
  MarkModified();
  const std::string params = Trim(dialog.Memo->Text());
  // Every member gets the same rights and parameters. IsMember also sees rows added earlier in
  // this loop, so a member typed twice is added once.
  for (const std::string& member : MemberItems(dialog.MemberEdit->Text())) {
    if (IsMember(member)) continue;
    // Rows go straight into Objects, and the unique_ptr parameter is left empty.
    MemberList->Objects().Add(std::make_unique<TMemberObject>(TMemberObject{member, dialog.Rights, params}));
  }
  // The list is given no row of its own: the rows are in, it shows them.
  PostMessage(kMsgRefresh);
}

void TListMembersForm::MemberListItemEdit(TComponent*, TMemberObject* row) {
  std::vector<TMemberObject*> selected;
  for (int i = 0; i < MemberList->Count(); ++i)
    if (MemberList->Item(i)->Selected()) selected.push_back(MemberList->ObjectOf(MemberList->Item(i)));
  if (selected.empty()) return;
  TMemberItemForm& dialog = Dialog();
  dialog.Kind = kind_;
  dialog.Domain = domain_;
  dialog.AutoPicker = false;
  dialog.Rights = row->Rights;
  dialog.Memo->SetText(Trim(row->Params));
  if (selected.size() == 1) {
    dialog.MemberEdit->SetText(row->Member);
  } else {
    std::string members;
    // Several selected members are joined with ";". After OK, only the rights are applied to all
    // of them. Edits to the member text or the parameters are not used in that case.
    for (const TMemberObject* one : selected) members += (members.empty() ? "" : ";") + one->Member;
    dialog.MemberEdit->SetText(members);
  }
  if (!dialog.Execute()) return;
  MarkModified();
  if (selected.size() == 1) {
    // A ";" would split the member when the file is read again: the first
    // item is the row's member, the others are added as "Add..." does.
    const std::vector<std::string> items = MemberItems(dialog.MemberEdit->Text());
    // An empty member text leaves the row's member unchanged.
    if (!items.empty()) row->Member = items.front();
    row->Rights = dialog.Rights;
    row->Params = Trim(dialog.Memo->Text());
    // The extra items get the row's new rights and parameters. Members already in the list are
    // skipped.
    for (std::size_t i = 1; i < items.size(); ++i)
      if (!IsMember(items[i]))
        MemberList->Objects().Add(std::make_unique<TMemberObject>(TMemberObject{items[i], row->Rights, row->Params}));
  } else {
    for (TMemberObject* one : selected) one->Rights = dialog.Rights;
  }
  PostMessage(kMsgRefresh);
}

void TListMembersForm::MemberListItemDelete(TComponent*, TMemberObject*, bool& Delete) {
  // The rows go here, every selected one; the list deletes nothing itself.
  Delete = false;
  if (!ConfirmItemRemoval(this, MessageTexts::cDelete)) return;
  MarkModified();
  // Extract removes each selected row from Objects. RefreshItems then rebuilds the view from the
  // rows that are left.
  for (int i = MemberList->Count() - 1; i >= 0; --i) {
    TListItem* item = MemberList->Item(i);
    if (item->Selected()) MemberList->Objects().Extract(MemberList->ObjectOf(item));
  }
  MemberList->RefreshItems();
  PostMessage(kMsgRefresh);
}

void TListMembersForm::ListFileButtonClick(TComponent*) {
  // The save here only hands the current rows to the editor. Modified is put back, so changes the
  // account pages have not stored yet still count.
  const bool modified = Modified;
  // If the list is read-only and unmodified, SaveMembers returns true and the editor still opens.
  if (!SaveMembers()) return;
  Modified = modified;
  IPageHost& main = PageHost();
  if (!main.HostServices().HasEditor()) return;
  TEditorOptions options;
  options.Modal = true;
  // LocalOnly matches the rule that public folder files are never remote.
  options.LocalOnly = kind_ == kMemberListPublicFolder;
  // When the editor reports no save, the rows stay as they were.
  if (!main.HostServices().Editor().OpenFile(Path(), "listfile.dat", options)) return;
  LoadMembers();
  // The file changed outside the panel, and LoadMembers cleared Modified. This call marks the
  // pages changed again.
  MarkModified();
}

// The row is built once on first call. The factory makes the form through MakeConsoleForm.
const TPageRow& ListMembersFormRow() {
  static const TPageRow row{
      .FormName = "TListMembersForm", .CreationRank = 63, .Factory = MakeConsoleForm<TListMembersForm>};
  return row;
}

const TPageRow& MemberItemFormRow() {
  static const TPageRow row{
      .FormName = "TMemberItemForm", .CreationRank = 64, .Factory = MakeConsoleForm<TMemberItemForm>};
  return row;
}
