#pragma once
// The members panel (TListMembersForm) and the member dialog
// (TMemberItemForm, caption "Member"): one panel shows and edits a member
// file (MemberFile.h) for a mailing list (kind 0, mailing list rights), a
// group (kind 1, groupware rights) or a public folder (kind 2, groupware
// rights, always a local file). Both forms are made once and live until
// exit; the panel form is never shown itself: AttachToSheet moves its panel
// into the host's "Members" sheet and shows the file given.
//
// Loading. A relative member file name lies under the config folder. In
// remote mode (the console administers a remote server and the kind is not
// 2) the file is fetched from the server, otherwise read locally. A missing
// file is an empty list (saving creates it). A file that could not be read
// or fetched shows the error and an empty list that is read-only: list and
// buttons are off and SaveMembers writes nothing, so a failed load never
// becomes an empty file. The next successful load lifts that.
//
// Changes. Add, Edit and Delete change the rows and mark the panel modified
// (MarkModified: Modified and the change callback, through which the
// account pages mark themselves changed). SaveMembers writes every row:
// locally by an atomic replace, remotely by the file transfer (an empty
// list is an empty file, not a deleted one). A write that fails is shown,
// leaves Modified set and returns false; the rows stay as they are.
//
// "Text File..." writes the rows, opens the file in the server file editor
// (when the console has one) and reads the file again when the editor saved
// it.
//
// Everything runs on the user-interface thread. The panel owns its rows.
#include <functional>
#include <optional>
#include <string>

#include "store/accounts/MemberFile.h"
#include "store/remote/RemoteFiles.h"
#include "ui/UI.h"
#include "ui/components/ExtListViewManagement.h"

// One row: the member, its rights text and its parameters, decoded (one
// "name=value" line a pair, CR LF between).
struct TMemberObject {
  std::string Member;
  std::string Rights;
  std::string Params;
};

inline constexpr int kMemberListMailing = 0;
inline constexpr int kMemberListGroup = 1;
inline constexpr int kMemberListPublicFolder = 2;

// Images of the shared image list.
inline constexpr int kImageMemberAccount = 2;
inline constexpr int kImageMemberGroup = 43;
inline constexpr int kImageMemberDomain = 0;

class TMemberItemForm : public ui::TForm {
 public:
  explicit TMemberItemForm(ui::TComponent* owner);
  ~TMemberItemForm() override;
  UI_CLASS(TMemberItemForm)

  int Kind = kMemberListMailing;
  std::string Domain;
  std::string Rights;  // at most 255 bytes
  // Set before showing: "Select..." runs as soon as the dialog is shown.
  bool AutoPicker = false;

  // Selects the combo row of the dialog's kind for the code (none: the
  // dialog's own rights text); a code without a row keeps the row.
  void ShowRights(std::optional<std::string> rights = std::nullopt);
  // Writes the code text of that row (-1: the current row) into Rights; no
  // row selected leaves Rights unchanged.
  void StoreRights(int row = -1);
  void Clear();
  // Modal; on OK the rights of the current row are stored and true comes
  // back.
  bool Execute();

  void FormShow(ui::TComponent* Sender);
  void SelectButtonClick(ui::TComponent* Sender);

  ui::TEdit* MemberEdit = nullptr;
  ui::TButton* SelectButton = nullptr;
  ui::TPanel* MailOptions = nullptr;
  ui::TComboBox* RightsList = nullptr;
  ui::TMemo* Memo = nullptr;
  ui::TPanel* GroupwareOptions = nullptr;
  ui::TComboBox* GWRights = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

  static constexpr std::uint32_t kMsgOpenPicker = 0x411;

 private:
  bool multiSelect_ = false;
};

class TListMembersForm : public ui::TForm {
 public:
  explicit TListMembersForm(ui::TComponent* owner);
  ~TListMembersForm() override;
  UI_CLASS(TListMembersForm)

  // Stores the arguments (file name and default rights cut to 255 bytes),
  // moves the panel into the sheet and runs the show step: remote mode,
  // LoadMembers, the list enabled only with a file name, the first row
  // selected.
  void AttachToSheet(ui::TWinControl* sheet, int kind, std::function<void()> onChange, const std::string& domain,
                     const std::string& fileName, const std::string& defaultRights);
  void LoadMembers();
  // True when written (or nothing to write: no file name); see above.
  bool SaveMembers();
  void MarkModified();
  bool IsMember(const std::string& member) const;

  bool Modified = false;
  int Kind() const { return kind_; }
  const std::string& FileName() const { return fileName_; }
  // The load failed: nothing may be written until a load succeeds.
  bool ReadOnly() const { return !file_.SaveAllowed(); }
  bool RemoteList() const { return remote_; }

  // The rights words of a code ("DEFAULT ", "RECEIVE POST " ... each word
  // followed by a blank) and of a groupware code ("READ WRITE", no blank at
  // the end; "" for a code without words).
  static std::string MailingListRightsName(int code);
  static std::string GroupwareRightsName(int code);

  void MemberListItemDisplay(ui::TComponent* Sender, TMemberObject* FObject, int& ImageIndex, std::string& Caption,
                             std::vector<std::string>& SubStrings);
  void MemberListItemAdd(ui::TComponent* Sender, std::unique_ptr<TMemberObject>& FObject);
  void MemberListItemEdit(ui::TComponent* Sender, TMemberObject* FObject);
  void MemberListItemDelete(ui::TComponent* Sender, TMemberObject* FObject, bool& Delete);
  void ListFileButtonClick(ui::TComponent* Sender);

  ui::TPanel* MembersPanel = nullptr;
  TExtListViewManagement<TMemberObject>* MemberList = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* EditButton = nullptr;
  ui::TButton* DeleteButton = nullptr;
  ui::TButton* ListFileButton = nullptr;

  static constexpr std::uint32_t kMsgRefresh = 0x40A;

 private:
  std::string Path() const;
  TMemberItemForm& Dialog();
  void UpdateEnabled();
  void ShowFailure();

  int kind_ = kMemberListMailing;
  std::string domain_;
  std::string fileName_;
  std::string defaultRights_;
  std::function<void()> onChange_;
  bool remote_ = false;
  TServerFileEdit file_;
};

// The forms while they exist; nullptr otherwise.
TListMembersForm* ListMembersForm();
TMemberItemForm* MemberItemForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ListMembersFormRow();
const TPageRow& MemberItemFormRow();
