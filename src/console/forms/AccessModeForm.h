#pragma once
// TAccessModeForm, "Access Mode": the one dialog that edits the access mode
// and account list of a feature limited to some accounts (GroupWare,
// instant messaging and SIP on the main window; anti-spam, challenge-response
// and anti-virus on their pages). The engines decide with the same values
// (antispam/SpamAccessMode.h).
//
// Values (AccessModeValue) by row of ModeList:
//   0 "All accounts" 0; 1 "Accounts from list" 3; 2 "Selected domains" 5;
//   3 "Selected accounts" 9; 4 "All except selected domains and accounts" 1.
// Reading a value: bit 0 clear shows row 0; otherwise the low byte without
// bit 0 picks 0 row 4, 2 row 1, 4 row 2, 8 row 3, and any other combination
// leaves the row shown before (closing with OK then writes that row's value).
// The list (AccessList, at most 255 bytes) can be edited only for "Accounts
// from list"; "..." asks the account picker for domains, accounts and
// groups, several at a time, and appends them after a ";".
//
// Every close (OK or Cancel) recomputes AccessModeValue and AccessList from
// the controls; a caller takes them back only after OK (EditAccessMode).
// Escape closes as Cancel. User-interface thread only.
#include <cstdint>
#include <string>

#include "ui/UI.h"

inline constexpr std::size_t kAccessListLimit = 255;

class TAccessModeForm : public ui::TForm {
 public:
  explicit TAccessModeForm(ui::TComponent* owner);
  ~TAccessModeForm() override;
  UI_CLASS(TAccessModeForm)

  // The value a row writes, and the row of a value (-1: keep the row shown).
  static std::int32_t RowValue(int row);
  static int ValueRow(std::int32_t value);

  std::int32_t AccessModeValue = 0;
  std::string AccessList;

  void FormShow(ui::TComponent* Sender);
  void AllRadioClick(ui::TComponent* Sender);
  void SelectButtonClick(ui::TComponent* Sender);
  void FormClose(ui::TComponent* Sender, ui::TCloseAction& Action);
  void FormKeyPress(ui::TComponent* Sender, char32_t& Key);

  ui::TGroupBox* ModeGroup = nullptr;
  ui::TLabel* ModeLabel = nullptr;
  ui::TComboBox* ModeList = nullptr;
  ui::TLabel* GroupL = nullptr;
  ui::TEdit* GroupEdit = nullptr;
  ui::TButton* SelectButton = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog while it exists; nullptr otherwise.
TAccessModeForm* AccessModeForm();

// Shows the dialog with the pair (made when the program has none); on OK
// the pair gets the dialog's values and the result is true. A list longer
// than `listCapacity` is cut on a UTF-8 character boundary.
bool EditAccessMode(std::int32_t& mode, std::string& list, std::size_t listCapacity = kAccessListLimit);

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& AccessModeFormRow();
