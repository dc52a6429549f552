#pragma once
// TAccountSearchForm, "Find Accounts": the criteria with which the accounts
// frame filters its tree (an account text, a domains text, an account type),
// and the mapping between the account-type choices of this dialog and of
// the account picker and the stored account types (byte 0 of the record).
//
// Made once at start-up. Execute shows it modally: on show the three
// controls come from the console preferences (FindUser, FindDomain,
// AccountType), the account edit has the focus with its text selected;
// "&Find" stores them back (texts cut to 127 bytes) and gives the criteria;
// Cancel and Esc store nothing. So the last search survives restarts.
//
// Everything runs on the user-interface thread.
#include <optional>
#include <string>

#include "store/accounts/TAccountRecord.h"
#include "ui/UI.h"

class TConsolePreferences;

// The account-type choices, in their order; the last is "Any".
inline constexpr const char* kAccountTypeChoices[] = {"User",         "Group",        "Mailing List",
                                                     "List Server",  "Executable",   "Notification",
                                                     "Static Route", "Catalog",      "Any"};
inline constexpr int kAccountTypeAny = 8;

class TAccountSearchForm : public ui::TForm {
 public:
  explicit TAccountSearchForm(ui::TComponent* owner);
  ~TAccountSearchForm() override;
  UI_CLASS(TAccountSearchForm)

  // The stored type a choice stands for (User 0, Group 7, Mailing List 1,
  // List Server 6, Executable 2, Notification 3, Static Route 4, Catalog 5);
  // -1 (every type) for "Any" and any index outside 0-7. Without an index:
  // the choice of the last search, from the console preferences.
  static int AccountTypeCode(std::optional<int> index = std::nullopt);
  // True when the choice stands for every type or for the record's type.
  static bool MatchesAccountType(const TAccountRecord& record, std::optional<int> index = std::nullopt);

  // Shows the dialog; true for "&Find", with the criteria taken (the stored
  // type, -1 for any). False leaves them and the preferences unchanged.
  bool Execute(std::string& accountText, std::string& domainText, int& accountType);

  void FormShow(ui::TComponent* Sender);

  ui::TLabel* AccountLabel = nullptr;
  ui::TEdit* AccountEdit = nullptr;
  ui::TLabel* DomainsLabel = nullptr;
  ui::TEdit* DomainsEdit = nullptr;
  ui::TLabel* AccountTypeLabel = nullptr;
  ui::TComboBox* AccountTypeBox = nullptr;
  ui::TButton* FindButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog while it exists; nullptr otherwise.
TAccountSearchForm* AccountSearchForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& AccountSearchFormRow();
