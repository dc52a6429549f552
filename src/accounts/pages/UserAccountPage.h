#pragma once
// The user account page: the sheets of the frame's UserPageControl with the
// controls of a user's record (AccountPageTables.h, kUserPageControls) —
// "User", "Mailbox", "Responder", "Limits", "Options", "Groups" and
// "B&&W List". Opening and saving are those of every table-mapped page
// (AccountPageKit.h). Entering the "Groups" sheet, or opening a user while
// it is the active sheet, shows the user's group memberships there
// (UserGroupsForm.h) for the address of the first alias at the domain,
// lower-cased.
//
// Besides its edits the page opens the user's server files in the editor:
// "Responder File..." the responder file (an empty "Respond with" first
// takes the first alias and ".txt", which counts as a change of the page),
// "No Responder For..." and "Mailboxes..." the lists in the mailbox folder,
// "Notification File..." the expiry notice; the "..." beside the three
// dates pick them in a calendar.
#include "accounts/pages/AccountPageKit.h"

class TUserAccountPage : public TTableAccountPage {
 public:
  explicit TUserAccountPage(TFrameAccounts& frame);
  void Open(const TAccountPageTarget& target) override;
  void ShowUserGroups();

  ui::TPageControl* UserPageControl = nullptr;
  ui::TTabSheet* UserSheet = nullptr;
  ui::TTabSheet* UserGroupsSheet = nullptr;
  ui::TEdit* UserAliasEdit = nullptr;
  ui::TEdit* NameEdit = nullptr;
  ui::TEdit* PassEdit = nullptr;
  ui::TCheckListBox* ServicesAccessList = nullptr;
  ui::TButton* CommentButton = nullptr;
  ui::TButton* GenPassButton = nullptr;
  ui::TButton* DomainIndexButton = nullptr;
  ui::TButton* IMAPSettingButton = nullptr;

  // "Comment...": the comment editor over the held comment; OK takes the
  // trimmed text and marks the control changed.
  void CommentButtonClick(ui::TComponent* Sender);
  // "Rules...": the folder rules of the mailbox ("rules.dat" in its folder,
  // written by the dialog) and the held IMAP options text; OK takes the
  // text and marks the button changed.
  void IMAPSettingButtonClick(ui::TComponent* Sender);
  // ":" beside the password: the password generator; OK puts its password
  // into the password edit and the confirmation copies it.
  void GenPassButtonClick(ui::TComponent* Sender);
  // "Rights..." of a domain administrator: the rights dialog on the
  // "domain.dat" of the account's mailbox folder (a new account's from the
  // mailbox edit), read from the config folder's "domain.dat" while the
  // account has none.
  void DomainIndexButtonClick(ui::TComponent* Sender);

 private:
  void CreateComponents();
  // A button that opens the server file of list-file row `tag` (the frame
  // binds it with the other file buttons), and a "..." that picks a date
  // into the edit of date row `tag` (the main window's calendar).
  void ListFileButton(const char* name, ui::TWinControl* parent, const char* caption, int x, int y, int tag);
  void DateButton(const char* name, ui::TWinControl* parent, int x, int y, int tag);
};
