#pragma once
// TInputFieldsForm: the one small dialog with which the list pages ask for
// a row of one or two texts: an item, optionally a value, optionally a
// choice from a drop-down list, with "..." buttons that browse for a file, a
// folder, or accounts, groups and domains (the account picker). Made once
// at start-up; the pages' add and edit handlers call EditItemValue.
//
// Flags (kInput...): bit 0 hides the value row, bit 1 shows the select row;
// the item row's "..." button offers domains (bit 2, only together with
// bit 4 or 7), groups (4), a folder (5), a file (6), accounts (7); the value
// row's the same with bits 3, 9, 10, 11 and 8; bit 12 shows the value as
// "*". A row's "..." button shows when any of its browse bits is set; a
// click runs, in this order, the file dialog, the folder dialog and the
// picker (multi-selection, the edit's text as the current text) for the
// kinds set, and the last one that gives something replaces the edit's
// text; a cancelled browse leaves it. A domain bit alone opens nothing.
//
// Both edits are as wide as the select list; an edit with a "..." button is
// narrowed by the button. While the value row is hidden and the select row
// shown, the select row takes the value row's place, and moves back when
// the dialog closes.
//
// Texts given back are cut to 255 bytes (on a character boundary). Cancel
// and Esc write nothing back. Validation of what was typed is the caller's.
// Everything runs on the user-interface thread.
#include <cstdint>
#include <string>

#include "ui/UI.h"

inline constexpr std::uint16_t kInputNoValue = 1;
inline constexpr std::uint16_t kInputSelect = 2;
inline constexpr std::uint16_t kInputItemDomain = 4;
inline constexpr std::uint16_t kInputValueDomain = 8;
inline constexpr std::uint16_t kInputItemGroup = 16;
inline constexpr std::uint16_t kInputItemFolder = 32;
inline constexpr std::uint16_t kInputItemFile = 64;
inline constexpr std::uint16_t kInputItemAccount = 128;
inline constexpr std::uint16_t kInputValueAccount = 256;
inline constexpr std::uint16_t kInputValueGroup = 512;
inline constexpr std::uint16_t kInputValueFolder = 1024;
inline constexpr std::uint16_t kInputValueFile = 2048;
inline constexpr std::uint16_t kInputPassword = 4096;

inline constexpr int kInputFieldCapacity = 255;

class TInputFieldsForm : public ui::TForm {
 public:
  explicit TInputFieldsForm(ui::TComponent* owner);
  ~TInputFieldsForm() override;
  UI_CLASS(TInputFieldsForm)

  // Modal; true for OK, and then `item`, `value` (when the value row shows)
  // and `selectIndex` (when the select row shows) are written back.
  // `selectItems` holds the drop-down's items one a line.
  bool EditItemValue(std::string& item, std::string& value, const std::string& caption, const std::string& itemLabel,
                     const std::string& valueLabel, std::uint16_t flags, const std::string& selectLabel = {},
                     const std::string& selectItems = {}, int* selectIndex = nullptr);
  // The dialog's own buffers, for callers without a record of their own.
  std::string ItemBuffer;
  std::string ValueBuffer;
  // Empties both buffers (before an Add).
  void ClearFields();

  void FormShow(ui::TComponent* Sender);
  // Both "..." buttons; Tag 0 the item row, 1 the value row.
  void BrowseButtonClick(ui::TComponent* Sender);

  ui::TGroupBox* InputGroup = nullptr;
  ui::TLabel* ItemLabel = nullptr;
  ui::TEdit* ItemEdit = nullptr;
  ui::TButton* ItemButton = nullptr;
  ui::TLabel* ValueLabel = nullptr;
  ui::TEdit* ValueEdit = nullptr;
  ui::TButton* ValueButton = nullptr;
  ui::TLabel* SelectLabel = nullptr;
  ui::TComboBox* SelectBox = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  std::uint16_t flags_ = 0;
};

// The dialog while it exists; nullptr otherwise.
TInputFieldsForm* InputFieldsForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& InputFieldsFormRow();
