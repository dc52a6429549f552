#pragma once
// What every account page is built from: the builders of its sheets and
// controls (TAccountPageKit, the console's control kit with the account
// pages' sizes, label column and change hook) and the page of an account
// kind whose record is mapped by one table (TTableAccountPage).
//
// Components are owned by the frame and found by name among its
// components, so a page's table names its controls and the page keeps no
// pointers it does not need. Every editable control reports its changes to
// TFrameAccounts::UserChange. A file field's buttons (the editor's view
// and the file dialog's "...") are listed in the frame's FileButtons with
// the tag that selects their file; the console binds them to its list-file
// handlers.
//
// TTableAccountPage::Open fills the controls from the frame's edit buffer
// (the frame has completed the account and copied it there) under the
// frame's filling flag, and holds the values without a control of their
// own. Save copies the controls into the edit buffer under the write rule
// and has the frame store it; a refused value shows its message ("Warning")
// and focuses its control, and nothing is stored. Before the store the
// record passes the account checks (AccountValidation.h) in their order. A new account opens on
// the first sheet with its alias edit focused.
//
// Pages live as long as the frame; they own no component.
#include <span>
#include <string>
#include <vector>

#include "accounts/frame/FrameAccounts.h"
#include "console/ControlKit.h"
#include "accounts/pages/AccountPageTables.h"
#include "accounts/pages/AccountValidation.h"

class TAdvancedEdit;

class TAccountPageKit {
 public:
  TAccountPageKit(TFrameAccounts& frame, int pageKind);

  TFrameAccounts& Frame() const { return frame_; }
  ui::TPageControl* PageControl() const { return pageControl_; }

  ui::TTabSheet* Sheet(const char* name, const char* caption);
  void Label(ui::TWinControl* parent, const char* caption, int x, int y);
  ui::TEdit* Edit(const char* name, ui::TWinControl* parent, const char* caption, int x, int y, int width = 220);
  ui::TMemo* Memo(const char* name, ui::TWinControl* parent, const char* caption, int x, int y, int height);
  TAdvancedEdit* NumberEdit(const char* name, ui::TWinControl* parent, const char* caption, int x, int y);
  // A check box as wide as the caption column and a field's start; `width`
  // for one that stands alone on a row with a longer caption.
  ui::TCheckBox* Check(const char* name, ui::TWinControl* parent, const char* caption, int x, int y, int width = 0);
  ui::TComboBox* Combo(const char* name, ui::TWinControl* parent, const char* caption, int x, int y,
                       std::vector<std::string> items);
  ui::TRadioButton* Radio(const char* name, ui::TWinControl* parent, const char* caption, int x, int y);
  ui::TGroupBox* Group(const char* name, ui::TWinControl* parent, const char* caption, int x, int y, int width,
                       int height);
  ui::TButton* Button(const char* name, ui::TWinControl* parent, const char* caption, int x, int y, int width = 80);
  // A file field's buttons beside the field at (x, y): `caption` ("Join
  // File...", ":" ...) opening the list-file row `viewTag` and, with a
  // `browseTag`, "..." choosing a file.
  void FileButtons(const char* name, ui::TWinControl* parent, int x, int y, const char* caption, int viewTag,
                   int browseTag = 0);
  static constexpr int kFileButtonWidth = 100;
  // The "B&&W List" sheet with its "Active" box.
  void BlackWhiteSheet(const char* sheetName, const char* boxName);

  static constexpr int kLabelWidth = 190;
  // The caption column of a sheet whose captions are long ("Send out
  // messages limit (#/Day):"): the rows built while it is set put their
  // fields this far right. Every sheet starts with kLabelWidth.
  static constexpr int kWideLabelWidth = 275;
  void SetLabelWidth(int width) { labelWidth_ = width; }
  int LabelWidth() const { return labelWidth_; }
  static constexpr int kRowHeight = 28;
  // The top of the row below the one at `y`, which moves there: a sheet's
  // rows stack down from its first one by handing each builder NextRow(y).
  static int NextRow(int& y) { return y += kRowHeight; }

 protected:
  TFrameAccounts& frame_;
  ui::TPageControl* pageControl_ = nullptr;
  TControlKit controls_;
  int labelWidth_ = kLabelWidth;
};

class TTableAccountPage : public IAccountPage, public TAccountPageKit {
 public:
  // Registers the page with the frame for its kind; the derived page makes
  // its controls in its constructor.
  TTableAccountPage(TFrameAccounts& frame, int pageKind, std::span<const TAccountControlRow> rows,
                    const char* aliasEdit);
  ~TTableAccountPage() override;
  void Open(const TAccountPageTarget& target) override;
  bool Save() override;

  // The values held between Open and Save.
  const TAccountHeldValues& Held() const { return held_; }
  TAccountHeldValues& Held() { return held_; }
  std::span<const TAccountControlRow> Rows() const { return rows_; }

 protected:
  // Adjusts the edit buffer's record before it is shown.
  virtual void BeforeFill(TAccountRecord& record) { (void)record; }
  // Writes what the table's write rule leaves out into the record, after
  // the controls were written and before the checks.
  virtual void AfterControls(TAccountRecord& record) { (void)record; }
  // The checks before a store (AccountValidation.h); a failure shows its
  // message, focuses the field it refused and gives false.
  bool Validate(const TAccountRecord& record);

 private:
  // The control that holds what a failed check refused; nullptr for none.
  const char* RefusedField(TAccountCheck check, const TAccountRecord& record) const;

  int pageKind_;
  std::span<const TAccountControlRow> rows_;
  const char* aliasEdit_;
  TAccountHeldValues held_;
};

// The pages of the other account kinds; each is its table and its sheets.
//
// The group and mailing list pages show their member file in their
// "Members" sheet (the members panel, ListMembersForm.h): entering the
// sheet, or opening an account while it is the active sheet, attaches the
// panel to it (GroupMembersSheetEnter) unless the panel holds unsaved
// changes. A member file name left empty while the alias is not becomes the
// domain's name, the path delimiter, the first alias and ".txt". A mailing
// list shows its members only while its source is "Members from text file".
// Member changes mark the page changed, and saving the account writes the
// member file first (TFrameAccounts::SaveMembers).
//
// "Header / Footer..." edits the held header and footer values (each cut to
// 255 bytes) in the header and footer dialog and reports the button as the
// changed control, so that with several accounts selected only these two
// values are written to each of them. The owner "..." buttons append the
// accounts chosen in the account picker to the owner edit.
class TMembersPage : public TTableAccountPage {
 public:
  TMembersPage(TFrameAccounts& frame, int pageKind, std::span<const TAccountControlRow> rows, const char* aliasEdit);
  void Open(const TAccountPageTarget& target) override;
  void GroupMembersSheetEnter();
  void HeaderFooterButtonClick(ui::TComponent* Sender);

 protected:
  void AfterControls(TAccountRecord& record) override;

  ui::TTabSheet* membersSheet_ = nullptr;
  ui::TButton* headerFooterButton_ = nullptr;
  const char* fileEdit_ = "";
  const char* membersAlias_ = "";
  int listKind_ = 0;
};
// The group's "Account Options..." (its "Options" sheet) edits the group's
// options file (GroupOptions.h) in the "Options" dialog, "Users" only, on a
// local temporary copy that is always deleted; it does nothing while the
// group has no member file name. On OK the copy's text is stored at once
// (an empty text deletes the file and nothing is asked); otherwise the
// administrator is asked whether to apply the new options to every user in
// the group now. An options file that cannot be read is not edited.
class TGroupPage : public TMembersPage {
 public:
  explicit TGroupPage(TFrameAccounts& frame);
  void MembersSettingsButtonClick(ui::TComponent* Sender);
};
// "ODBC Settings..." edits the held database connection of a list whose
// members come from a database, in the database dialog with its table
// buttons off; OK marks the button changed, and the text reaches the list
// file when the page is saved. "Test SQL Query..." (only when working
// locally) runs the query on that connection through the database library,
// each text cut to 255 bytes, into a new temporary file that opens in the
// editor and is deleted when the editor closes; a failed query shows the
// library's error text, and without a loadable library nothing happens.
// The connection holds a password: it goes to the library and nowhere else.
class TMailingListPage : public TMembersPage {
 public:
  explicit TMailingListPage(TFrameAccounts& frame);
  void MailODBCButtonClick(ui::TComponent* Sender);
  void TestSQLClick(ui::TComponent* Sender);
  // The database dialog's use for a list's connection (no tables of ours).
  static constexpr int kListDatabaseUse = 4;
  static constexpr std::size_t kListQueryTextMax = 255;
};
class TListServerPage : public TTableAccountPage {
 public:
  explicit TListServerPage(TFrameAccounts& frame);
};
// The account picker for an owner edit: accounts only, several at once,
// appended after ";" to what the edit holds.
void PickOwners(ui::TEdit* edit);
class TExecutablePage : public TTableAccountPage {
 public:
  explicit TExecutablePage(TFrameAccounts& frame);
};
// "Filters..." of the static route and of the notification: the account's
// one-filter file (held in `held`) in the filter dialog, conditions only.
// An account without a file gets the next free name with `extension` in
// its domain's config folder, held as the domain, the path delimiter and
// the name; OK writes the edited filter as the file's only filter and, for
// a new name, marks the page changed; Cancel (or a failed write) forgets a
// new name again. The held name is written with the account only while one
// account is selected.
void EditAccountFilterFile(TFrameAccounts& frame, std::string& held, const char* extension);
class TStaticRoutePage : public TTableAccountPage {
 public:
  explicit TStaticRoutePage(TFrameAccounts& frame);
};
class TNotificationPage : public TTableAccountPage {
 public:
  explicit TNotificationPage(TFrameAccounts& frame);

 protected:
  // A message split into no messages is one message: a stored 0 becomes 1.
  void BeforeFill(TAccountRecord& record) override;
};
// The catalog page's "Catalogs..." edits the account's catalog file in the
// "Catalogs" dialog (CatalogForm.h). An account without a file gets the next
// free ".clg" name of its domain's config folder, held as the domain, the
// path delimiter and the name; OK keeps it and marks the page changed,
// Cancel forgets it again.
class TCatalogPage : public TTableAccountPage {
 public:
  explicit TCatalogPage(TFrameAccounts& frame);
  void CatalogsButtonClick(ui::TComponent* Sender);
};
