#pragma once
// TWebHostForm, the "Web Site" dialog of the web sites page: one site
// (`EditHost`, a whole TWebHost with its lists) on tabbed sheets. Made once
// at start-up and shown modally; Esc closes it as Cancel. Every show fills
// all controls and the nine item lists from `EditHost`; only OK copies them
// back (SaveHost). The record's logging-debug and no-post flags and its
// special entries have no control and keep their values.
//
// "Use default settings" / "Use custom settings" decide the rest: with the
// default settings every option and list is off, while host, description,
// IP address and home directory stay editable; the two choices themselves
// are enabled only with the host name (the page disables it for the default
// site). The log path with its "..." and the log age follow "Enable W3C
// logging"; the three system groups and the users list "Access based on
// user login"; the minutes "After minutes (Min):". The "..." of the home
// directory (Tag 4) and the log path (Tag 5) browse for a folder through the
// main window.
//
// Item lists ("IP access", users, application mapping, redirect, headers,
// documents, MIME, aliases, errors): rows are added and edited in the
// console's item and value input dialog (InputFieldsForm.h); without one
// their Add and Edit stay off. Delete asks "Are you sure to remove this
// item?". Users show their password as "*"s; application mappings show and
// take a "(cgi)", "(fastcgi)", "(ssi)" or "(isapi)" prefix for their
// handler kind; headers are stored as "header: value" (cut to 255 bytes) and
// split at the first ":" again; IP access and errors choose their kind in a
// select box. Only the IP access and documents lists have Up and Down.
#include <cstdint>
#include <string>
#include <vector>

#include "store/services/WebSettings.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"
#include "ui/components/ExtListViewManagement.h"

// One row of an item list: the item, the value and, by list, a kind byte
// (IP access mode, handler kind, error source) and the mapping's title.
struct TWebItemObject {
  std::string Item;
  std::string Value;
  std::uint8_t Kind = 0;
  std::string Title;
};

// Which of the nine lists.
enum class TWebList : std::uint8_t { IPAccess, Users, Mapping, Redirect, Headers, Documents, MIME, Aliases, Errors };
inline constexpr std::size_t kWebListCount = 9;

class TWebHostForm : public ui::TForm {
 public:
  using TItemList = TExtListViewManagement<TWebItemObject>;

  explicit TWebHostForm(ui::TComponent* owner);
  ~TWebHostForm() override;
  UI_CLASS(TWebHostForm)

  TWebHost EditHost;

  void FormShow(ui::TComponent* Sender);
  // Zeroes the record.
  void Clear();
  void LoadHost();
  void SaveHost();
  void DefaultSettingsClick(ui::TComponent* Sender);
  void PathBrowse(ui::TComponent* Sender);

  // The list of that kind.
  TItemList* List(TWebList which) const { return lists_[static_cast<std::size_t>(which)]; }
  // What a row shows in its list: caption and column texts.
  static std::vector<std::string> RowTexts(TWebList which, const TWebItemObject& row);

  ui::TPageControl* HostPages = nullptr;
  ui::TRadioButton* UseDefaultRadio = nullptr;
  ui::TRadioButton* UseCustomRadio = nullptr;
  ui::TEdit* HostEdit = nullptr;
  ui::TEdit* DescEdit = nullptr;
  ui::TComboBox* IPCombo = nullptr;
  ui::TEdit* PathEdit = nullptr;
  ui::TButton* PathButton = nullptr;
  ui::TCheckBox* KeepOpenBox = nullptr;
  ui::TCheckBox* LoggingBox = nullptr;
  ui::TEdit* LogEdit = nullptr;
  ui::TButton* LogButton = nullptr;
  TAdvancedEdit* DeleteLogsEdit = nullptr;
  ui::TCheckBox* ScriptsBox = nullptr;
  ui::TCheckBox* ReadBox = nullptr;
  ui::TCheckBox* WriteBox = nullptr;
  ui::TCheckBox* WebDAVBox = nullptr;
  ui::TCheckBox* ExecuteBox = nullptr;
  ui::TCheckBox* DirListBox = nullptr;
  ui::TEdit* DefaultHostEdit = nullptr;
  TAdvancedEdit* MaxConnEdit = nullptr;
  ui::TRadioButton* ExpNoneRadio = nullptr;
  ui::TRadioButton* ExpImmediateRadio = nullptr;
  ui::TRadioButton* ExpAfterRadio = nullptr;
  TAdvancedEdit* ExpMinutesEdit = nullptr;
  ui::TRadioButton* AnonymousRadio = nullptr;
  ui::TRadioButton* UserLoginRadio = nullptr;
  ui::TCheckBox* AdminBox = nullptr;
  ui::TCheckBox* DomainAdminBox = nullptr;
  ui::TCheckBox* UsersBox = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  bool AddRow(TWebList which, std::unique_ptr<TWebItemObject>& row);
  bool EditRow(TWebList which, TWebItemObject& row);
  bool AskItem(TWebList which, TWebItemObject& row);
  TItemList* lists_[kWebListCount] = {};
};

// The dialog while it exists; nullptr otherwise.
TWebHostForm* WebHostForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& WebHostFormRow();
