/*
 * Implements the Groups sheet's form: a report list of group and rights rows, read either from the
 * remote virtual file or from the local member store, with Add and Delete buttons that send each
 * change at once. AttachToSheet must run first, because it sets the address, alias, domain and
 * remote flag that every later call reads, then moves the panel and loads. Add reads the whole
 * list again through a posted reload message. Delete takes the rows out locally and posts a
 * refresh. The first form made is remembered for UserGroupsForm().
 */
#include "accounts/pages/UserGroupsForm.h"

#include "accounts/pages/ListMembersForm.h"
#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/forms/AccountSelectForm.h"
#include "console/forms/ListLayouts.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "store/accounts/MemberFile.h"
#include "store/accounts/UserGroups.h"
#include "store/remote/RemoteFiles.h"
#include "console/PageRow.h"

using namespace ui;

namespace {

// Holds the first form constructed; only that form's destructor clears it.
TUserGroupsForm* userGroupsInstance = nullptr;

// Splits text at the separator, trims each piece and drops the empty ones: "a;1\n\n  b;2 \n" gives
// "a;1" and "b;2". A trailing separator adds no empty line.
std::vector<std::string> UserGroupsLines(const std::string& text, char separator) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(std::string_view(text).substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

TUserGroupsForm* UserGroupsForm() { return userGroupsInstance; }

TUserGroupsForm::TUserGroupsForm(TComponent* owner) : TForm(owner) {
  SetName("UserGroupsForm");
  SetBounds(0, 0, 460, 320);
  GroupsPanel = Make<TPanel>("GroupsPanel", this);
  GroupsPanel->SetBevelOuter(bvNone);
  GroupsPanel->SetAlign(alClient);
  GroupsList = Make<TExtListViewManagement<TUserGroupObject>>("GroupsList", GroupsPanel);
  GroupsList->SetBounds(8, 8, 340, 290);
  GroupsList->SetViewStyle(vsReport);
  GroupsList->SetMultiSelect(true);
  GroupsList->AddColumn("Group", 200);
  GroupsList->AddColumn("Rights", 130);
  GroupsList->AutoSaveLayout(&ConsoleListLayouts());
  UseWindowImages(*GroupsList);
  AddButton = Make<TButton>("AddButton", GroupsPanel);
  AddButton->SetCaption("Add...");
  AddButton->SetBounds(356, 8, 96, 25);
  DeleteButton = Make<TButton>("DeleteButton", GroupsPanel);
  DeleteButton->SetCaption("Delete");
  DeleteButton->SetBounds(356, 38, 96, 25);
  GroupsList->SetButtonAdd(AddButton);
  GroupsList->SetButtonDelete(DeleteButton);
  GroupsList->OnItemDisplay = [this](TComponent* s, TUserGroupObject* o, int& image, std::string& caption,
                                     std::vector<std::string>& sub) { GroupsListItemDisplay(s, o, image, caption, sub); };
  GroupsList->OnItemAdd = [this](TComponent* s, std::unique_ptr<TUserGroupObject>& o) { GroupsListItemAdd(s, o); };
  GroupsList->OnItemDelete = [this](TComponent* s, TUserGroupObject* o, bool& d) { GroupsListItemDelete(s, o, d); };
  // Refresh only redraws the rows held now, while reload reads the list again from its source.
  OnMessage(kMsgRefresh, [this](TMessage&) {
    GroupsList->RefreshItems();
    GroupsList->UpdateButtons();
  });
  OnMessage(kMsgReload, [this](TMessage&) { LoadGroups(); });
  // A second form made later does not replace the registered one.
  if (!userGroupsInstance) userGroupsInstance = this;
}

TUserGroupsForm::~TUserGroupsForm() {
  if (userGroupsInstance == this) userGroupsInstance = nullptr;
}

void TUserGroupsForm::AttachToSheet(const std::string& address, TWinControl* sheet) {
  address_ = address;
  const std::size_t at = address.find('@');
  alias_ = address.substr(0, at);
  // Without an "@" the domain stays empty and the whole address becomes the alias.
  domain_ = at == std::string::npos ? std::string() : LowerCase(address.substr(at + 1));
  remote_ = RemoteMode;
  // With an empty alias the list is disabled.
  GroupsList->SetEnabled(!alias_.empty());
  GroupsList->UpdateButtons();
  // A null sheet leaves the panel where it is.
  if (sheet) GroupsPanel->SetParent(sheet);
  LoadGroups();
}

void TUserGroupsForm::LoadGroups() {
  TBusyCursor busy;
  // The list is emptied first, so a failed fetch leaves it empty rather than showing the previous
  // user's groups.
  GroupsList->Clear();
  try {
    std::string listing;
    if (remote_) {
      // The request text is the user's address; on a failed fetch an error box is shown and
      // nothing is listed.
      if (GetRemoteFile(VirtualFilePath(vfMemberGroups), kFetchAsText, address_, listing) == TFetchResult::Failed) {
        TMessageBoxRequest request;
        request.Owner = this;
        request.Text = MessageTexts::cCommandError;
        request.Caption = "Error";
        request.Kind = TMsgKind::Error;
        Application().Dialogs().MessageBox(request);
      }
    } else {
      listing = ListMemberGroups(address_);
    }
    for (const std::string& line : UserGroupsLines(listing, '\n')) {
      // The line "grp;2;x" gives group "grp" and rights "2", the first token after the first ";".
      // A line without ";" becomes the group whole and leaves Rights empty.
      const std::size_t semicolon = line.find(';');
      auto row = std::make_unique<TUserGroupObject>();
      row->Group = line.substr(0, semicolon);
      if (semicolon != std::string::npos) row->Rights = GetToken(line.substr(semicolon + 1), 0, ';');
      GroupsList->Objects().Add(std::move(row));
    }
  } catch (...) {
    // Any exception is logged, and the rows read before it stay in the list.
    LogCaughtException("Listing the groups of " + address_);
  }
  GroupsList->RefreshItems();
  GroupsList->UpdateButtons();
}

bool TUserGroupsForm::IsListed(const std::string& group) const {
  // The comparison is exact and case-sensitive, so "Grp" and "grp" count as different groups.
  for (int i = 0; i < GroupsList->Objects().Count(); ++i)
    if (GroupsList->Objects()[i]->Group == group) return true;
  return false;
}

void TUserGroupsForm::GroupsListItemDisplay(TComponent*, TUserGroupObject* row, int& image, std::string& caption,
                                            std::vector<std::string>& sub) {
  image = kImageMemberGroup;
  caption = row->Group;
  // The stored rights text goes through MemberRightsCode and is shown as a rights name in the
  // second column.
  sub = {TListMembersForm::GroupwareRightsName(MemberRightsCode(row->Rights))};
}

void TUserGroupsForm::ChangeMembership(const std::string& group, int change) {
  if (remote_) {
    std::string reply;
    // Remotely each change is sent as "address;group;change", and the reply is not read.
    GetRemoteFile(VirtualFilePath(vfMemberGroups), kFetchAsText, address_ + ";" + group + ";" + std::to_string(change),
                  reply);
  } else if (change == 0) {
    UpdateGroupMember(address_, group, false);
  } else {
    RemoveGroupMember(address_, group);
  }
}

void TUserGroupsForm::GroupsListItemAdd(TComponent*, std::unique_ptr<TUserGroupObject>&) {
  IPageHost& main = PageHost();
  // Without a picker in the host, Add does nothing.
  if (!main.HostServices().HasPicker()) return;
  std::string chosen;
  // The picker opens on the user's domain and offers groups only; Cancel or an empty choice ends
  // the handler here.
  if (!main.HostServices().Picker().SelectItem(domain_, chosen, true, TAccountSelectForm::kPickGroup)) return;
  if (chosen.empty()) return;
  for (const std::string& item : UserGroupsLines(chosen, ';')) {
    std::string group = item;
    // The item "Team [grp]" becomes "grp". Without "[" the trimmed item is used whole, and when
    // "]" is missing everything after "[" is taken.
    if (const std::size_t open = item.find('['); open != std::string::npos) {
      const std::size_t close = item.find(']', open + 1);
      group = Trim(item.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
    }
    // An empty name, or a group already shown, sends nothing.
    if (group.empty() || IsListed(group)) continue;
    ChangeMembership(group, 0);
  }
  // The list shows what the server made of it, rights included.
  PostMessage(kMsgReload);
}

void TUserGroupsForm::GroupsListItemDelete(TComponent*, TUserGroupObject*, bool& Delete) {
  // The rows go here, every selected one; the list deletes nothing itself.
  Delete = false;
  if (!ConfirmItemRemoval(this, MessageTexts::cDelete)) return;
  // For each selected row the membership is removed on the server or in the local store, and the
  // row's object is taken out of the list.
  for (int i = GroupsList->Count() - 1; i >= 0; --i) {
    TListItem* item = GroupsList->Item(i);
    if (!item->Selected()) continue;
    TUserGroupObject* row = GroupsList->ObjectOf(item);
    ChangeMembership(row->Group, 1);
    GroupsList->Objects().Extract(row);
  }
  // The items are rebuilt at once; the posted refresh redraws them and updates the buttons after
  // the handler has returned.
  GroupsList->RefreshItems();
  PostMessage(kMsgRefresh);
}

const TPageRow& UserGroupsFormRow() {
  // The registration row is built on the first call and reused after that; its factory makes the
  // form through MakeConsoleForm.
  static const TPageRow row{.FormName = "TUserGroupsForm", .CreationRank = 97, .Factory = MakeConsoleForm<TUserGroupsForm>};
  return row;
}
