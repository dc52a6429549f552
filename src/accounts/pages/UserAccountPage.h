#pragma once
// The user account page: the sheets of the frame's UserPageControl with the
// controls of a user's record (AccountControlMap.h, kUserPageControls) —
// "User", "Mailbox", "Responder", "Limits", "Options", "Groups" and
// "B&&W List". Its components are owned by the frame, so they are found by
// name among the frame's components; every editable control reports its
// changes to TFrameAccounts::UserChange.
//
// Open fills the controls from the frame's edit buffer (the frame has
// completed the account and copied it there) under the frame's filling
// flag, and holds the values without a control of their own. Save copies
// the controls into the edit buffer under the write rule and has the frame
// store it; a refused value shows its message ("Warning") and focuses its
// control, and nothing is stored. A new account's alias edit takes the
// focus on the first sheet.
//
// The page lives as long as the frame; it owns no component.
#include "accounts/frame/FrameAccounts.h"
#include "accounts/pages/AccountControlMap.h"

class TAdvancedEdit;

class TUserAccountPage : public IAccountPage {
 public:
  explicit TUserAccountPage(TFrameAccounts& frame);
  void Open(const TAccountPageTarget& target) override;
  bool Save() override;

  // The values held between Open and Save.
  const TAccountHeldValues& Held() const { return held_; }
  TAccountHeldValues& Held() { return held_; }

  ui::TPageControl* UserPageControl = nullptr;
  ui::TTabSheet* UserSheet = nullptr;
  ui::TEdit* UserAliasEdit = nullptr;
  ui::TEdit* NameEdit = nullptr;
  ui::TEdit* PassEdit = nullptr;
  ui::TCheckListBox* ServicesAccessList = nullptr;

 private:
  void CreateComponents();
  ui::TTabSheet* Sheet(const char* name, const char* caption);
  ui::TEdit* Edit(const char* name, ui::TWinControl* parent, const char* caption, int x, int y, int width = 220);
  TAdvancedEdit* NumberEdit(const char* name, ui::TWinControl* parent, const char* caption, int x, int y);
  ui::TCheckBox* Check(const char* name, ui::TWinControl* parent, const char* caption, int x, int y);
  ui::TComboBox* Combo(const char* name, ui::TWinControl* parent, const char* caption, int x, int y,
                       std::vector<std::string> items);
  ui::TRadioButton* Radio(const char* name, ui::TWinControl* parent, const char* caption, int x, int y);
  void Label(ui::TWinControl* parent, const char* caption, int x, int y);

  TFrameAccounts& frame_;
  TAccountHeldValues held_;
};
