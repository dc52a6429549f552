// The pages of the kinds that distribute mail to members: the group, the
// mailing list and the list server.
#include "accounts/pages/AccountPageKit.h"
#include "accounts/pages/ListMembersForm.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/TServerSettings.h"
#include "ui/UI.h"

using namespace ui;

namespace {

constexpr int kListAccountPagesX = 8;
const std::vector<std::string> kOriginatorItems = {"Blank", "Sender", "Owner"};
const std::vector<std::string> kProtectionItems = {"Not password protected", "Server moderated",
                                                    "Client moderated"};

}  // namespace

TMembersPage::TMembersPage(TFrameAccounts& frame, int pageKind, std::span<const TAccountControlRow> rows,
                           const char* aliasEdit)
    : TTableAccountPage(frame, pageKind, rows, aliasEdit) {
  // The member list of the opened account is written with it, and dropped
  // when another account opens.
  frame_.SaveMembers = [] {
    TListMembersForm* panel = ListMembersForm();
    return !panel || !panel->Modified || panel->SaveMembers();
  };
  frame_.ForgetMembers = [] {
    if (TListMembersForm* panel = ListMembersForm()) panel->Modified = false;
  };
  pageControl_->OnChange = [this](TComponent*) {
    if (TTabSheet* active = pageControl_->ActivePage()) active->SetFocus();
    if (membersSheet_ && pageControl_->ActivePage() == membersSheet_) GroupMembersSheetEnter();
  };
}

void TMembersPage::Open(const TAccountPageTarget& target) {
  TTableAccountPage::Open(target);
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
  const std::string alias = FirstListItem(aliasEdit->Text());
  if (fileEdit->Text().empty() && !alias.empty()) {
    // The list's name edit reports the new name as a change of the page;
    // the group's, read-only, does not.
    const bool filling = frame_.Filling;
    if (listKind_ == kMemberListGroup) frame_.Filling = true;
    fileEdit->SetText(domain + ServerSettings().PathDelimiter() + alias + ".txt");
    frame_.Filling = filling;
  }
  std::string fileName = fileEdit->Text();
  std::string defaultRights = "0";
  if (listKind_ == kMemberListMailing) {
    auto* source = frame_.Find<TComboBox>("SendAllMail");
    if (!source || source->ItemIndex() != 0) fileName.clear();
  } else if (auto* rights = frame_.Find<TComboBox>("GWRights")) {
    defaultRights = GroupwareRightsCode(rights->ItemIndex());
  }
  panel->AttachToSheet(membersSheet_, listKind_, [this] { frame_.UserChange(nullptr); }, domain, fileName,
                       defaultRights);
}

TGroupPage::TGroupPage(TFrameAccounts& frame) : TMembersPage(frame, kPageGroup, kGroupPageControls, "GroupAlias") {
  fileEdit_ = "GroupFile";
  membersAlias_ = "GroupAlias";
  listKind_ = kMemberListGroup;
  int y = 8;
  auto next = [&y] { return y += kRowHeight; };
  TTabSheet* group = Sheet("GroupSheet", "Group");
  Edit("GroupAlias", group, "Alias:", kListAccountPagesX, y)->Tag = kTagGroupAlias;
  Edit("GroupDesc", group, "Description:", kListAccountPagesX, next());
  Edit("GroupFile", group, "Group file:", kListAccountPagesX, next())->SetReadOnly(true);
  Combo("GroupPassbox", group, "Password protection:", kListAccountPagesX, next(), kProtectionItems);
  Edit("GroupPass", group, "Password:", kListAccountPagesX, next())->SetPasswordChar(U'*');
  Check("GroupAV", group, "Anti-Virus", kListAccountPagesX, next());
  TGroupBox* folder = Group("GroupFolderBox", group, "Public Folder", kListAccountPagesX, next(), 440, 110);
  Check("GroupShared", folder, "Create a public shared folder", 8, 20);
  Edit("GroupName", folder, "Name:", 8, 48);
  Combo("GWRights", folder, "Default rights:", 8, 76,
        {"Read", "Read, Write", "Read, Write, Modify", "Read, Write, Modify, Delete", "Owner"});
  membersSheet_ = Sheet("GroupMembersSheet", "Members");
  Sheet("GroupOptionsSheet", "Options");
  BlackWhiteSheet("BWGroupSheet", "GroupBW");
  pageControl_->SetActivePageIndex(0);
}

TMailingListPage::TMailingListPage(TFrameAccounts& frame)
    : TMembersPage(frame, kPageMailingList, kMailingListPageControls, "AliasMailEdit") {
  fileEdit_ = "ListFileEdit";
  membersAlias_ = "AliasMailEdit";
  listKind_ = kMemberListMailing;
  const int files = kListAccountPagesX + kLabelWidth + 224;
  int y = 8;
  auto next = [&y] { return y += kRowHeight; };
  TTabSheet* list = Sheet("MailingListSheet", "Mailing List");
  Edit("AliasMailEdit", list, "Alias:", kListAccountPagesX, y)->Tag = kTagMailingListAlias;
  Edit("MailDescEdit", list, "Description:", kListAccountPagesX, next());
  Edit("OwnerEdit", list, "Owner:", kListAccountPagesX, next());
  Check("CopyToOwner", list, "Forward copy to owner", kListAccountPagesX, next());
  Check("SetListOwner", list, "Digest mailing list", kListAccountPagesX, next());
  Check("SendToSender", list, "Send to sender", kListAccountPagesX, next());
  Check("MailListAVScanning", list, "Anti-Virus", kListAccountPagesX, next());

  y = 8;
  TTabSheet* members = Sheet("MailingListSourceSheet", "Source");
  Combo("SendAllMail", members, "Source:", kListAccountPagesX, y,
        {"Members from text file", "Members from ODBC", "All current domain users", "All system users",
         "All system domain administrators", "All system administrators"});
  Edit("ListFileEdit", members, "List file:", kListAccountPagesX, next());
  FileButtons("ListFile", members, files, y, 1, 1);
  Memo("SQLQuery", members, "SQL query:", kListAccountPagesX, next(), 60);
  y += 40;
  Edit("AllowEdit", members, "Allow subscribers:", kListAccountPagesX, next());
  FileButtons("Allow", members, files, y, 40, 7);
  Edit("SubListFileEdit", members, "Join file:", kListAccountPagesX, next());
  FileButtons("SubListFile", members, files, y, 2, 2);
  Edit("LeaveEdit", members, "Leave file:", kListAccountPagesX, next());
  FileButtons("Leave", members, files, y, 41, 8);

  membersSheet_ = Sheet("ListMembersSheet", "Members");

  y = 8;
  TTabSheet* message = Sheet("MessageSheet", "Message");
  const std::vector<std::string> headerItems = {"No change", "Set to sender", "Set to value"};
  Combo("FromMailType", message, "From:", kListAccountPagesX, y, headerItems);
  Edit("SetFromValue", message, "From value:", kListAccountPagesX, next());
  Combo("ReplyToMailType", message, "Reply-To:", kListAccountPagesX, next(), headerItems);
  Edit("SetReplyToEdit", message, "Reply-To value:", kListAccountPagesX, next());
  Edit("AddToSubject", message, "Add to Subject:", kListAccountPagesX, next());
  Memo("AddHeaders", message, "Add headers:", kListAccountPagesX, next(), 60);
  y += 40;
  Check("ProcessVariables", message, "Process mailing list variables", kListAccountPagesX, next());
  Check("FieldsODBC", message, "Personalized mailing list - variable fields", kListAccountPagesX, next());
  Check("SeparateTo", message, "Set recipient to To: header", kListAccountPagesX, next());

  y = 8;
  TTabSheet* security = Sheet("SecuritySheet", "Security");
  Combo("MailType", security, "Password protection:", kListAccountPagesX, y, kProtectionItems);
  Edit("ModeratedPasswordEdit", security, "Password:", kListAccountPagesX, next())->SetPasswordChar(U'*');
  Check("MembersOnly", security, "Only members can post new messages", kListAccountPagesX, next());
  Check("DenyEXPNList", security, "Deny EXPN", kListAccountPagesX, next());
  Combo("DefaultRights", security, "Default rights:", kListAccountPagesX, next(),
        {"Receive & Post", "Digest receive & Post", "Receive only", "Digest receive only", "Post only"});

  y = 8;
  TTabSheet* options = Sheet("MailListOptionsSheet", "Options");
  Combo("MailListSender", options, "Originator:", kListAccountPagesX, y, kOriginatorItems);
  Check("MaxMailListSize", options, "Max mail size (kB):", kListAccountPagesX, next());
  NumberEdit("MaxMailListSizeEdit", options, nullptr, kListAccountPagesX + kLabelWidth, y);
  NumberEdit("MaxBatchLimit", options, "Max # of messages to send out in 1 minute:", kListAccountPagesX, next());
  Check("RemoveDead", options, "Remove dead email addresses", kListAccountPagesX, next());
  Label(options, "Notify owner:", kListAccountPagesX, next());
  Check("NotifyJoin", options, "Join", kListAccountPagesX + kLabelWidth, y);
  Check("NotifyLeave", options, "Leave", kListAccountPagesX + kLabelWidth, next());

  BlackWhiteSheet("BWListSheet", "ListBW");
  pageControl_->SetActivePageIndex(0);
}

TListServerPage::TListServerPage(TFrameAccounts& frame)
    : TTableAccountPage(frame, kPageListServer, kListServerPageControls, "ListServAliasEdit") {
  const int files = kListAccountPagesX + kLabelWidth + 224;
  int y = 8;
  auto next = [&y] { return y += kRowHeight; };
  TTabSheet* server = Sheet("ListServerSheet", "List Server");
  Edit("ListServAliasEdit", server, "Alias:", kListAccountPagesX, y)->Tag = kTagAlias;
  Edit("ListServDesc", server, "Description:", kListAccountPagesX, next());
  Edit("ListServOwner", server, "Owner:", kListAccountPagesX, next());
  Combo("ListServConfirmed", server, "Subscription:", kListAccountPagesX, next(),
        {"No confirmation", "User confirmed", "Owner confirmed"});
  Edit("ListServerListFile", server, "List file:", kListAccountPagesX, next());
  FileButtons("ListServerList", server, files, y, 35, 6);
  Edit("ListServHelpEdit", server, "List server help:", kListAccountPagesX, next());
  FileButtons("ListServHelp", server, files, y, 7, 5);
  Check("ModeratedListServer", server, "Moderated list server", kListAccountPagesX, next());
  Edit("ListServPassword", server, "Password:", kListAccountPagesX, next())->SetPasswordChar(U'*');
  Check("ListServAVScanning", server, "Anti-Virus", kListAccountPagesX, next());

  y = 8;
  TTabSheet* options = Sheet("ListServOptionsSheet", "Options");
  Combo("ListServOriginator", options, "Originator:", kListAccountPagesX, y, kOriginatorItems);
  Check("SubjectBox", options, "Command in subject", kListAccountPagesX, next());
  Check("SuppressList", options, "Suppress command responses", kListAccountPagesX, next());
  TGroupBox* commands = Group("ListCommandsBox", options, "Commands", kListAccountPagesX, next(), 440, 250);
  int c = 20;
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
