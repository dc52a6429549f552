#pragma once
// The user page's "Groups" sheet (TUserGroupsForm): the group accounts
// whose member files name the user, with the user's rights in each, and
// "Add..." / "Delete", which change the memberships on the server at once
// (the account's Save is not involved). The form is made once and never
// shown itself: AttachToSheet moves its panel into the sheet.
//
// Listing: one membership a line, the group's address, ";" and the rights
// code (lines split at line feeds, trimmed, empty ones dropped; a missing
// rights part reads as 0, "READ"). Remotely the virtual file ">" answers
// with it for the request text of the user's address; locally
// ListMemberGroups. Adding sends "address;group;0" (locally
// UpdateGroupMember, which gives the group's default rights), removing
// "address;group;1" (RemoveGroupMember); the replies are not read, so a
// refused change shows when the list is read again.
//
// "Add..." takes the groups chosen in the account picker (groups only, the
// user's domain preselected), each the text in its brackets; a group the
// list already shows in exactly this spelling is skipped. Afterwards the
// list is read again from the server (message 0x40B). "Delete" asks
// "Are you sure to remove this item?" and removes the selected rows from
// the last to the first; the list is rebuilt from the rows left (0x40A).
//
// The list is disabled while the address has no alias (a new account not
// yet named). User-interface thread only.
#include <memory>
#include <string>

#include "ui/UI.h"
#include "ui/components/ExtListViewManagement.h"

struct TUserGroupObject {
  std::string Group;
  std::string Rights;
};

class TUserGroupsForm : public ui::TForm {
 public:
  explicit TUserGroupsForm(ui::TComponent* owner);
  ~TUserGroupsForm() override;
  UI_CLASS(TUserGroupsForm)

  // Stores the address (its alias and lower-cased domain split at "@") and
  // the remote flag, moves the panel into the sheet and loads the list.
  void AttachToSheet(const std::string& address, ui::TWinControl* sheet);
  void LoadGroups();
  // Whether a row holds exactly this group address.
  bool IsListed(const std::string& group) const;

  const std::string& Address() const { return address_; }
  bool RemoteList() const { return remote_; }

  void GroupsListItemDisplay(ui::TComponent* Sender, TUserGroupObject* FObject, int& ImageIndex, std::string& Caption,
                             std::vector<std::string>& SubStrings);
  void GroupsListItemAdd(ui::TComponent* Sender, std::unique_ptr<TUserGroupObject>& FObject);
  void GroupsListItemDelete(ui::TComponent* Sender, TUserGroupObject* FObject, bool& Delete);

  ui::TPanel* GroupsPanel = nullptr;
  TExtListViewManagement<TUserGroupObject>* GroupsList = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* DeleteButton = nullptr;

  static constexpr std::uint32_t kMsgRefresh = 0x40A;
  static constexpr std::uint32_t kMsgReload = 0x40B;

 private:
  // Sends one change: 0 add, 1 remove.
  void ChangeMembership(const std::string& group, int change);

  std::string address_;
  std::string alias_;
  std::string domain_;
  bool remote_ = false;
};

TUserGroupsForm* UserGroupsForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& UserGroupsFormRow();
