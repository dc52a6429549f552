// The pages of the kinds that distribute mail to members: the group, the
// mailing list and the list server.
#include "accounts/dialogs/AccountDefaultsForm.h"
#include "accounts/pages/AccountPageKit.h"
#include "accounts/pages/GroupOptions.h"
#include "accounts/pages/ListMembersForm.h"
#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/forms/AccountSelectForm.h"
#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/mime/MailHelpers.h"
#include "store/data/DataAccess.h"
#include "store/data/DatabaseLibrary.h"
#include "store/remote/RemoteFiles.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/TServerSettings.h"
#include "ui/UI.h"

using namespace ui;

namespace {

// Left x coordinate of the labelled controls on the group, mailing list and list server pages.
constexpr int kListAccountPagesX = 8;
// Originator items shared by the mailing list and list server pages.
const std::vector<std::string> kOriginatorItems = {"Blank", "Sender", "Owner"};
// Protection items shared by the group's GroupPassbox and the mailing list's MailType combo.
const std::vector<std::string> kProtectionItems = {"Not password protected", "Server moderated",
                                                    "Client moderated"};

// Limit handed to Utf8CutLength for the header and footer values kept in the held record.
constexpr std::size_t kHeaderFooterLimit = 255;

std::string ListAccountPagesCut(const std::string& text) {
  return text.substr(0, Utf8CutLength(text, kHeaderFooterLimit));
}

// A temporary file that goes with its holder, whatever way the handler ends.
class TOptionsCopy {
 public:
  // An empty name stands for no file, and the destructor then does nothing.
  explicit TOptionsCopy(std::string name) : name_(std::move(name)) {}
  ~TOptionsCopy() {
    // The same SaveStringToFile("", name, true) call disposes of the query result file in
    // TestSQLClick.
    if (!name_.empty()) SaveStringToFile("", name_, true);
  }
  // Copying is disabled so that exactly one holder disposes of the file.
  TOptionsCopy(const TOptionsCopy&) = delete;
  TOptionsCopy& operator=(const TOptionsCopy&) = delete;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace

// Starts the account picker from the edit's current text and writes the choice back only when
// SelectItem returns true. A null edit, a host without a picker or a cancelled pick leave the text
// unchanged.
void PickOwners(TEdit* edit) {
  if (!edit) return;
  IPageHost& main = PageHost();
  if (!main.HostServices().HasPicker()) return;
  std::string value = edit->Text();
  if (main.HostServices().Picker().SelectItem("", value, true, TAccountSelectForm::kPickAccount)) edit->SetText(value);
}

// Base of the pages that have a Members sheet. It installs the frame's save and forget hooks for
// the shared ListMembersForm panel. It also reattaches that panel each time the Members sheet
// becomes the active page; subclasses set membersSheet_, fileEdit_, membersAlias_ and listKind_.
TMembersPage::TMembersPage(TFrameAccounts& frame, int pageKind, std::span<const TAccountControlRow> rows,
                           const char* aliasEdit)
    : TTableAccountPage(frame, pageKind, rows, aliasEdit) {
  // The member list of the opened account is written with it, and dropped
  // when another account opens.
  frame_.SaveMembers = [] {
    // Saving succeeds when there is no panel or nothing was modified; otherwise the panel's own
    // SaveMembers result decides.
    TListMembersForm* panel = ListMembersForm();
    return !panel || !panel->Modified || panel->SaveMembers();
  };
  frame_.ForgetMembers = [] {
    // Clearing Modified lets the next GroupMembersSheetEnter reload the panel instead of keeping
    // the old edits.
    if (TListMembersForm* panel = ListMembersForm()) panel->Modified = false;
  };
  pageControl_->OnChange = [this](TComponent*) {
    if (TTabSheet* active = pageControl_->ActivePage()) active->SetFocus();
    // Attaches the panel only when the sheet that just became active is the Members sheet.
    if (membersSheet_ && pageControl_->ActivePage() == membersSheet_) GroupMembersSheetEnter();
  };
}

void TMembersPage::Open(const TAccountPageTarget& target) {
  TTableAccountPage::Open(target);
  // Reopening while the Members sheet is already in front loads the new account's members, just as
  // switching to that sheet would.
  if (membersSheet_ && pageControl_->ActivePage() == membersSheet_) GroupMembersSheetEnter();
}

void TMembersPage::GroupMembersSheetEnter() {
  TListMembersForm* panel = ListMembersForm();
  // Unsaved member changes stay, with the file they belong to.
  if (!panel || panel->Modified) return;
  auto* fileEdit = frame_.Find<TEdit>(fileEdit_);
  auto* aliasEdit = frame_.Find<TEdit>(membersAlias_);
  if (!fileEdit || !aliasEdit) return;
  const std::string domain = GetDomainName(frame_.DomainIndex());
  // Only the first item of the alias edit is used, both for the default file name and nowhere else
  // here.
  const std::string alias = FirstListItem(aliasEdit->Text());
  // With no file named yet, a default name is built: domain "a.com", delimiter "\" and alias
  // "sales" give "a.com\sales.txt". An empty alias leaves the edit empty.
  if (fileEdit->Text().empty() && !alias.empty()) {
    // The list's name edit reports the new name as a change of the page;
    // the group's, read-only, does not.
    const bool filling = frame_.Filling;
    // Setting Filling around SetText keeps the read-only group edit from marking the page changed.
    // The old value is restored afterwards, so a fill in progress stays marked.
    if (listKind_ == kMemberListGroup) frame_.Filling = true;
    fileEdit->SetText(domain + ServerSettings().PathDelimiter() + alias + ".txt");
    frame_.Filling = filling;
  }
  std::string fileName = fileEdit->Text();
  // "0" is the default rights code whenever no GWRights combo sets another. Mailing lists always
  // pass it.
  std::string defaultRights = "0";
  if (listKind_ == kMemberListMailing) {
    auto* source = frame_.Find<TComboBox>("SendAllMail");
    // A mailing list's members come from a file only when Source is on item 0 ("Members from text
    // file"). Any other source, or a missing combo, passes an empty file name.
    if (!source || source->ItemIndex() != 0) fileName.clear();
  } else if (auto* rights = frame_.Find<TComboBox>("GWRights")) {
    defaultRights = GroupwareRightsCode(rights->ItemIndex());
  }
  // The callback reports every member edit to the frame as a change of the page.
  panel->AttachToSheet(membersSheet_, listKind_, [this] { frame_.UserChange(nullptr); }, domain, fileName,
                       defaultRights);
}

// The dialog works on copies, so a cancel leaves the held fields untouched. Accepted values are
// cut with ListAccountPagesCut before they are stored, and the change is then reported.
void TMembersPage::HeaderFooterButtonClick(TComponent* Sender) {
  std::string header = Held().Fields[TAccountFieldId::HeaderFile];
  std::string footer = Held().Fields[TAccountFieldId::FooterFile];
  if (!PageHost().HostServices().Dialogs().EditHeaderFooter(header, footer)) return;
  Held().Fields[TAccountFieldId::HeaderFile] = ListAccountPagesCut(header);
  Held().Fields[TAccountFieldId::FooterFile] = ListAccountPagesCut(footer);
  frame_.UserChange(Sender);
}

void TMembersPage::AfterControls(TAccountRecord& record) {
  // One account takes the held values with the table; several take them
  // only when the dialog changed them.
  if (frame_.SelectedCount() <= 1 || !headerFooterButton_) return;
  // With several accounts selected, the held files are copied into the record only when the
  // header/footer button counts as changed.
  if (!frame_.ControlChanged(headerFooterButton_, false, false)) return;
  record.SetHeaderFile(Held().Fields[TAccountFieldId::HeaderFile]);
  record.SetFooterFile(Held().Fields[TAccountFieldId::FooterFile]);
}

// Edits the group's options file through a temporary local copy in the account-defaults editor and
// stores the result back where it was read. After that, it offers to apply the options to the
// group's users.
void TGroupPage::MembersSettingsButtonClick(TComponent*) {
  auto* fileEdit = frame_.Find<TEdit>("GroupFile");
  // Without a group file there is no options path, so nothing opens.
  if (!fileEdit || fileEdit->Text().empty()) return;
  const std::string optionsPath = GroupOptionsPath(fileEdit->Text());
  TDataAccess& data = frame_.Data();
  const bool remote = data.Remote();
  std::string text;
  TFetchResult loaded;
  if (remote) {
    TServerFileEdit file;
    loaded = file.Fetch(optionsPath, text);
  } else {
    loaded = LoadLocalFile(optionsPath, text);
  }
  // What the options file holds is unknown: editing an empty copy would
  // replace it.
  if (loaded == TFetchResult::Failed) {
    ShowError(&frame_, remote ? MessageTexts::cCommandError : MessageTexts::cCommandErr);
    return;
  }
  // The temporary name lives in the console's temp folder. TOptionsCopy disposes of it on every
  // return from here on.
  const TOptionsCopy copy(UniqueFileName(GetConsoleTempDir(), ".tmp"));
  if (copy.Name().empty() || !SaveStringToFile(text, copy.Name())) {
    ShowError(&frame_, MessageTexts::cCommandErr);
    return;
  }
  // Returns without storing when EditOptionsFile returns false.
  if (!AccountDefaultsForm().EditOptionsFile(copy.Name(), TAccountDefaultsForm::kUsersSection, true)) return;
  const std::string options = LoadFileToString(copy.Name());
  // An empty result is stored as well. Remotely, PutRemoteFile's third argument says the content
  // is empty. Locally, a failed write still counts as stored when the text is empty and FileSizeOf
  // gives a negative size.
  const bool stored = remote ? PutRemoteFile(optionsPath, options, options.empty(), true)
                             : SaveStringToFile(options, optionsPath, true) ||
                                   (options.empty() && FileSizeOf(optionsPath) < 0);
  if (!stored) {
    ShowError(&frame_, remote ? MessageTexts::cCommandError : MessageTexts::cCommandErr);
    return;
  }
  // Empty options leave nothing to apply, so no question is asked.
  if (options.empty()) return;
  TMessageBoxRequest request;
  request.Owner = &frame_;
  request.Text = MessageTexts::cApplyGroupSettings;
  request.Caption = "Question";
  request.Kind = TMsgKind::Question;
  request.Buttons = mbYesNoCancel;
  // Only Yes applies the options; No and Cancel both end here, with the file already stored.
  if (Application().Dialogs().MessageBox(request) != mrYes) return;
  auto* alias = frame_.Find<TEdit>("GroupAlias");
  const std::string group = FirstListItem(alias ? alias->Text() : "") + "@" + GetDomainName(frame_.DomainIndex());
  // The server reads the options it was just given; the console's copy is
  // not on its machine.
  ApplyGroupOptions(data, group, remote ? ServerOptionsName(optionsPath) : copy.Name());
  // The account tree is marked not loaded after the walk, whether or not any account was written.
  frame_.SetTreeLoaded(false);
}

TGroupPage::TGroupPage(TFrameAccounts& frame) : TMembersPage(frame, kPageGroup, kGroupPageControls, "GroupAlias") {
  // These names must match the edits created below, or GroupMembersSheetEnter finds no edits and
  // does nothing.
  fileEdit_ = "GroupFile";
  membersAlias_ = "GroupAlias";
  listKind_ = kMemberListGroup;
  int y = 8;
  TTabSheet* group = Sheet("GroupSheet", "Group");
  Edit("GroupAlias", group, "Alias:", kListAccountPagesX, y)->Tag = kTagGroupAlias;
  Edit("GroupDesc", group, "Description:", kListAccountPagesX, NextRow(y));
  // Read-only: the group's file name is set only by the default that GroupMembersSheetEnter
  // builds.
  Edit("GroupFile", group, "Group file:", kListAccountPagesX, NextRow(y))->SetReadOnly(true);
  Combo("GroupPassbox", group, "Password protection:", kListAccountPagesX, NextRow(y), kProtectionItems);
  Edit("GroupPass", group, "Password:", kListAccountPagesX, NextRow(y))->SetPasswordChar(U'*');
  Check("GroupAV", group, "Anti-Virus", kListAccountPagesX, NextRow(y));
  TGroupBox* folder = Group("GroupFolderBox", group, "Public Folder", kListAccountPagesX, NextRow(y), 440, 110);
  Check("GroupShared", folder, "Create a public shared folder", 8, 20);
  Edit("GroupName", folder, "Name:", 8, 48);
  Combo("GWRights", folder, "Default rights:", 8, 76,
        {"Read", "Read, Write", "Read, Write, Modify", "Read, Write, Modify, Delete", "Owner"});
  // Placed 120 below the row of the 110-high Public Folder box, so it sits just under the box.
  headerFooterButton_ = Button("GroupHeaderFooter", group, "Header / Footer...", kListAccountPagesX, y + 120, 140);
  headerFooterButton_->OnClick = [this](TComponent* s) { HeaderFooterButtonClick(s); };
  // The Members sheet is created empty; the shared panel is attached to it when the sheet is
  // entered.
  membersSheet_ = Sheet("GroupMembersSheet", "Members");
  TTabSheet* options = Sheet("GroupOptionsSheet", "Options");
  Button("MembersSettingsButton", options, "Account Options...", kListAccountPagesX, 8, 140)->OnClick =
      [this](TComponent* s) { MembersSettingsButtonClick(s); };
  BlackWhiteSheet("BWGroupSheet", "GroupBW");
  pageControl_->SetActivePageIndex(0);
}

TMailingListPage::TMailingListPage(TFrameAccounts& frame)
    : TMembersPage(frame, kPageMailingList, kMailingListPageControls, "AliasMailEdit") {
  fileEdit_ = "ListFileEdit";
  membersAlias_ = "AliasMailEdit";
  listKind_ = kMemberListMailing;
  // Column of the file buttons and the ODBC and test buttons on the Source sheet.
  const int files = kListAccountPagesX + kLabelWidth + 224;
  int y = 8;
  TTabSheet* list = Sheet("MailingListSheet", "Mailing List");
  Edit("AliasMailEdit", list, "Alias:", kListAccountPagesX, y)->Tag = kTagMailingListAlias;
  Edit("MailDescEdit", list, "Description:", kListAccountPagesX, NextRow(y));
  Edit("OwnerEdit", list, "Owner:", kListAccountPagesX, NextRow(y));
  Button("OwnerListButton", list, "...", kListAccountPagesX + kLabelWidth + 224, y, 28)->OnClick =
      [this](TComponent*) { PickOwners(frame_.Find<TEdit>("OwnerEdit")); };
  Check("CopyToOwner", list, "Forward copy to owner", kListAccountPagesX, NextRow(y));
  Check("SetListOwner", list, "Digest mailing list", kListAccountPagesX, NextRow(y));
  Check("SendToSender", list, "Send to sender", kListAccountPagesX, NextRow(y));
  Check("MailListAVScanning", list, "Anti-Virus", kListAccountPagesX, NextRow(y));
  headerFooterButton_ = Button("HeaderFooterButton", list, "Header / Footer...", kListAccountPagesX, NextRow(y), 140);
  headerFooterButton_->OnClick = [this](TComponent* s) { HeaderFooterButtonClick(s); };

  y = 8;
  TTabSheet* members = Sheet("MailingListSourceSheet", "Source");
  Combo("SendAllMail", members, "Source:", kListAccountPagesX, y,
        {"Members from text file", "Members from ODBC", "All current domain users", "All system users",
         "All system domain administrators", "All system administrators"});
  Edit("ListFileEdit", members, "List file:", kListAccountPagesX, NextRow(y));
  FileButtons("ListFile", members, files, y, "List File...", 1, 1);
  Memo("SQLQuery", members, "SQL query:", kListAccountPagesX, NextRow(y), 60);
  // The ODBC button shares the SQL memo's row, and the test button sits 30 below it. Adding 40 to
  // y afterwards clears the 60-high memo.
  Button("MailODBCButton", members, "ODBC Settings...", files, y, 130)->OnClick = [this](TComponent* s) {
    MailODBCButtonClick(s);
  };
  Button("TestSQL", members, "Test SQL Query...", files, y + 30, 130)->OnClick = [this](TComponent* s) {
    TestSQLClick(s);
  };
  y += 40;
  Edit("AllowEdit", members, "Allow subscribers:", kListAccountPagesX, NextRow(y));
  FileButtons("Allow", members, files, y, ":", 40, 7);
  Edit("SubListFileEdit", members, "Join file:", kListAccountPagesX, NextRow(y));
  FileButtons("SubListFile", members, files, y, "Join File...", 2, 2);
  Edit("LeaveEdit", members, "Leave file:", kListAccountPagesX, NextRow(y));
  FileButtons("Leave", members, files, y, "Leave File...", 41, 8);

  membersSheet_ = Sheet("ListMembersSheet", "Members");

  y = 8;
  TTabSheet* message = Sheet("MessageSheet", "Message");
  const std::vector<std::string> headerItems = {"No change", "Set to sender", "Set to value"};
  Combo("FromMailType", message, "From:", kListAccountPagesX, y, headerItems);
  Edit("SetFromValue", message, "From value:", kListAccountPagesX, NextRow(y));
  Combo("ReplyToMailType", message, "Reply-To:", kListAccountPagesX, NextRow(y), headerItems);
  Edit("SetReplyToEdit", message, "Reply-To value:", kListAccountPagesX, NextRow(y));
  Edit("AddToSubject", message, "Add to Subject:", kListAccountPagesX, NextRow(y));
  Memo("AddHeaders", message, "Add headers:", kListAccountPagesX, NextRow(y), 60);
  // Adds 40 so the rows after the 60-high headers memo clear it.
  y += 40;
  Check("ProcessVariables", message, "Process mailing list variables", kListAccountPagesX, NextRow(y));
  Check("FieldsODBC", message, "Personalized mailing list - variable fields", kListAccountPagesX, NextRow(y), 440);
  Check("SeparateTo", message, "Set recipient to To: header", kListAccountPagesX, NextRow(y));

  y = 8;
  TTabSheet* security = Sheet("SecuritySheet", "Security");
  Combo("MailType", security, "Password protection:", kListAccountPagesX, y, kProtectionItems);
  Edit("ModeratedPasswordEdit", security, "Password:", kListAccountPagesX, NextRow(y))->SetPasswordChar(U'*');
  Check("MembersOnly", security, "Only members can post new messages", kListAccountPagesX, NextRow(y), 440);
  Check("DenyEXPNList", security, "Deny EXPN", kListAccountPagesX, NextRow(y));
  Combo("DefaultRights", security, "Default rights:", kListAccountPagesX, NextRow(y),
        {"Receive & Post", "Digest receive & Post", "Receive only", "Digest receive only", "Post only"});

  y = 8;
  TTabSheet* options = Sheet("MailListOptionsSheet", "Options");
  SetLabelWidth(kWideLabelWidth);
  Combo("MailListSender", options, "Originator:", kListAccountPagesX, y, kOriginatorItems);
  Check("MaxMailListSize", options, "Max mail size (kB):", kListAccountPagesX, NextRow(y));
  // The size edit sits on the checkbox's row, past the widened label column, and has no label of
  // its own.
  NumberEdit("MaxMailListSizeEdit", options, nullptr, kListAccountPagesX + LabelWidth(), y);
  NumberEdit("MaxBatchLimit", options, "Max # of messages to send out in 1 minute:", kListAccountPagesX, NextRow(y));
  Check("RemoveDead", options, "Remove dead email addresses", kListAccountPagesX, NextRow(y));
  Label(options, "Notify owner:", kListAccountPagesX, NextRow(y));
  Check("NotifyJoin", options, "Join", kListAccountPagesX + LabelWidth(), y);
  Check("NotifyLeave", options, "Leave", kListAccountPagesX + LabelWidth(), NextRow(y));

  BlackWhiteSheet("BWListSheet", "ListBW");
  pageControl_->SetActivePageIndex(0);
}

// Starts the database dialog from the held connection, and a cancel leaves it unchanged. Only the
// part before the first '|' is kept: "A|B" stores "A", and a string without '|' is kept whole.
void TMailingListPage::MailODBCButtonClick(TComponent* Sender) {
  IToolDialogs& dialogs = PageHost().HostServices().Dialogs();
  dialogs.SetConnectionString(Held().Connection);
  if (!dialogs.ShowDatabase(kListDatabaseUse)) return;
  // The list file keeps one connection: a backup connection after "|"
  // would end up inside its fields.
  const std::string text = dialogs.GetConnectionString();
  Held().Connection = text.substr(0, text.find('|'));
  frame_.UserChange(Sender);
}

void TMailingListPage::TestSQLClick(TComponent*) {
  // The query runs on the console's machine: remotely it would ask another
  // database than the server's.
  if (frame_.Data().Remote()) return;
  auto* query = frame_.Find<TMemo>("SQLQuery");
  if (!query) return;
  // Without a temporary file name the test does nothing.
  const std::string file = UniqueFileName(GetConsoleTempDir(), ".tmp");
  if (file.empty()) return;
  // Both the connection and the query are cut with Utf8CutLength to kListQueryTextMax before use.
  const std::string connection = Held().Connection.substr(0, Utf8CutLength(Held().Connection, kListQueryTextMax));
  const std::string sql = query->Text().substr(0, Utf8CutLength(query->Text(), kListQueryTextMax));
  bool loaded = false;
  bool done = false;
  std::string error;
  // The database may be far away or slow to refuse: the window goes on
  // handling its messages meanwhile.
  PageHost().RunBackgroundWork("Database", false, [&](TWorkProgress&) {
    loaded = LoadDatabaseLibrary();
    if (!loaded) return;
    done = DBEmailFile(connection, sql, NativePath(file), "");
    if (!done) error = DBGetErrorString();
  });
  // On success the editor is given the file with DeleteOnClose set and takes it over. Only when
  // the editor does not open is the file disposed of below.
  if (done) {
    TEditorOptions options;
    options.LocalOnly = true;
    options.DeleteOnClose = true;
    if (PageHost().HostServices().Editor().OpenFile(file, "", options)) return;
  }
  SaveStringToFile("", file, true);
  // An error is shown only when the library loaded and the query then failed. The query's own
  // error text comes first, and cDBError is used when that text is empty.
  if (loaded && !done) ShowError(&frame_, error.empty() ? std::string(MessageTexts::cDBError) : error);
}

// Lays out the list server page: the main sheet with owner, list and help files, an Options sheet
// with one check per list command, and the black/white sheet.
TListServerPage::TListServerPage(TFrameAccounts& frame)
    : TTableAccountPage(frame, kPageListServer, kListServerPageControls, "ListServAliasEdit") {
  const int files = kListAccountPagesX + kLabelWidth + 224;
  int y = 8;
  TTabSheet* server = Sheet("ListServerSheet", "List Server");
  Edit("ListServAliasEdit", server, "Alias:", kListAccountPagesX, y)->Tag = kTagAlias;
  Edit("ListServDesc", server, "Description:", kListAccountPagesX, NextRow(y));
  Edit("ListServOwner", server, "Owner:", kListAccountPagesX, NextRow(y));
  Button("ListOwnerButton", server, "...", kListAccountPagesX + kLabelWidth + 224, y, 28)->OnClick =
      [this](TComponent*) { PickOwners(frame_.Find<TEdit>("ListServOwner")); };
  Combo("ListServConfirmed", server, "Subscription:", kListAccountPagesX, NextRow(y),
        {"No confirmation", "User confirmed", "Owner confirmed"});
  Edit("ListServerListFile", server, "List file:", kListAccountPagesX, NextRow(y));
  FileButtons("ListServerList", server, files, y, "List File...", 35, 6);
  Edit("ListServHelpEdit", server, "List server help:", kListAccountPagesX, NextRow(y));
  FileButtons("ListServHelp", server, files, y, ":", 7, 5);
  Check("ModeratedListServer", server, "Moderated list server", kListAccountPagesX, NextRow(y));
  Edit("ListServPassword", server, "Password:", kListAccountPagesX, NextRow(y))->SetPasswordChar(U'*');
  Check("ListServAVScanning", server, "Anti-Virus", kListAccountPagesX, NextRow(y));

  y = 8;
  TTabSheet* options = Sheet("ListServOptionsSheet", "Options");
  Combo("ListServOriginator", options, "Originator:", kListAccountPagesX, y, kOriginatorItems);
  Check("SubjectBox", options, "Command in subject", kListAccountPagesX, NextRow(y));
  Check("SuppressList", options, "Suppress command responses", kListAccountPagesX, NextRow(y));
  TGroupBox* commands = Group("ListCommandsBox", options, "Commands", kListAccountPagesX, NextRow(y), 440, 250);
  int c = 20;
  // The command checks are placed one below another inside the Commands box, starting at 20 and
  // moving down kRowHeight each time.
  for (auto [name, caption] : {std::pair{"JoinL", "Join (Subscribe)"}, {"LeaveL", "Leave (Unsubscribe)"},
                               {"ListsL", "Lists"}, {"WhichL", "Which"}, {"ReviewL", "Review"},
                               {"ListBL", "BL (BlackList)"}, {"ListWL", "WL (WhiteList)"},
                               {"ListVacation", "Vacation/NoVacation"}}) {
    Check(name, commands, caption, 8, c);
    c += kRowHeight;
  }

  BlackWhiteSheet("BWListServSheet", "ListServBW");
  pageControl_->SetActivePageIndex(0);
}
