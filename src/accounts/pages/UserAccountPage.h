#pragma once
// The user account page: the sheets of the frame's UserPageControl with the
// controls of a user's record (AccountControlMap.h, kUserPageControls) —
// "User", "Mailbox", "Responder", "Limits", "Options", "Groups" and
// "B&&W List". Opening and saving are those of every table-mapped page
// (AccountPageKit.h).
#include "accounts/pages/AccountPageKit.h"

class TUserAccountPage : public TTableAccountPage {
 public:
  explicit TUserAccountPage(TFrameAccounts& frame);

  ui::TPageControl* UserPageControl = nullptr;
  ui::TTabSheet* UserSheet = nullptr;
  ui::TEdit* UserAliasEdit = nullptr;
  ui::TEdit* NameEdit = nullptr;
  ui::TEdit* PassEdit = nullptr;
  ui::TCheckListBox* ServicesAccessList = nullptr;

 private:
  void CreateComponents();
};
