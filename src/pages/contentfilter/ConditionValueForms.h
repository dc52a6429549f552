#pragma once
// The value dialogs of content-filter conditions: each edits some fields of
// one TContentFilterCondition. Fill puts the fields into the controls,
// ReadBack takes them back (only after OK); the Edit... functions below do
// fill, show modally and read back, and give true on OK. Cancel and Escape
// change nothing.
//
// Which dialog a condition opens (EditConditionValueDialog): Kind 0 the
// String Condition (Field 24: Antivirus); Kind 2 Message Size; 4
// Executable; 5 the input dialog for the DNSBL zone; 6 Sender/Recipient; 7
// RFC822 Message Violation; 8 and 9 Message Size re-captioned for the
// probability and the score; 10 Time Criteria; any other kind none (false).
//
// Mappings:
// - String Condition: Function rows 0..6 give the operators 8, 4, 10, 2, 3,
//   0, 12 without NOT and 9, 5, 11, 6, 7, 1, 13 with it; an operator reads
//   back to its row (unknown ones to row 0) and NOT for the negative ones.
//   Flags are rebuilt from "Match case" (1), "Parse XML" (2) and "Match
//   whole word only" (4) alone.
// - Message Size: row 0 "Lower" is SizeSmaller 1. Sizes are shown in whole
//   kB (toward zero) and stored as the whole number typed × 1024; the
//   probability as typed (whole percent); the score with two decimals and
//   stored as the decimal typed (point or comma) × 100, toward zero. Text
//   that is no number gives 0.
// - Executable type: rows "Executable", "StdCall Library", "Cdecl Library",
//   "URL" are the stored types 2, 0, 1, 3; a stored type outside 0..3 leaves
//   the row shown before.
// - Sender/Recipient Number: 1 Recipient, 2 Remote, 4 an account test, 8
//   the account exists; the account radios are enabled only for Local, but
//   their state is stored in any case.
#include <cstdint>
#include <string>

#include "contentfilter/ContentFilterUnit.h"
#include "pages/contentfilter/ValueDialog.h"

class TContentHeader : public TValueDialogForm {
 public:
  explicit TContentHeader(ui::TComponent* owner);
  UI_CLASS(TContentHeader)
  static int OperatorRow(std::uint8_t op);
  static std::uint8_t RowOperator(int row, bool negate);
  void Fill(const TContentFilterCondition& c);
  void ReadBack(TContentFilterCondition& c) const;
  // Hides "Parse XML" and "..." again and gives the edit its width back.
  void Restore();
  void FormShow(ui::TComponent* Sender);
  void SelectButtonClick(ui::TComponent* Sender);

  ui::TGroupBox* ConditionBox = nullptr;
  ui::TLabel* FuncLabel = nullptr;
  ui::TComboBox* ContainListBox = nullptr;
  ui::TCheckBox* NotBox = nullptr;
  ui::TLabel* TextEdit = nullptr;
  ui::TEdit* ContainEdit = nullptr;
  ui::TButton* SelectButton = nullptr;
  ui::TCheckBox* CaseSensitive = nullptr;
  ui::TCheckBox* WholeWord = nullptr;
  ui::TCheckBox* IgnoreXML = nullptr;
};

class TContentAVForm : public TValueDialogForm {
 public:
  explicit TContentAVForm(ui::TComponent* owner);
  UI_CLASS(TContentAVForm)
  void Fill(const TContentFilterCondition& c);
  void ReadBack(TContentFilterCondition& c) const;
  ui::TCheckBox* HasVirus = nullptr;
  ui::TCheckBox* PassProt = nullptr;
  ui::TCheckBox* NoVirus = nullptr;
};

class TContentSize : public TValueDialogForm {
 public:
  explicit TContentSize(ui::TComponent* owner);
  UI_CLASS(TContentSize)
  // Kind 2, 8 or 9: re-captions the dialog for the probability and the score
  // (Restore puts the designed texts back).
  void Fill(const TContentFilterCondition& c);
  void ReadBack(TContentFilterCondition& c) const;
  void Restore();
  ui::TLabel* SizeLabel = nullptr;
  ui::TComboBox* MessageSizeSmallerBox = nullptr;
  ui::TLabel* ThanLabel = nullptr;
  TAdvancedEdit* MessageSizeEdit = nullptr;
  ui::TLabel* KBytesLabel = nullptr;

 private:
  std::uint8_t kind_ = ckMessageSize;
};

class TContentExecutableForm : public TValueDialogForm {
 public:
  explicit TContentExecutableForm(ui::TComponent* owner);
  UI_CLASS(TContentExecutableForm)
  static int TypeRow(std::uint8_t type);   // -1 outside 0..3
  static std::uint8_t RowType(int row);
  void Fill(const std::string& target, std::uint8_t type);
  void ReadBack(std::string& target, std::uint8_t& type) const;
  void ApplicationButtonClick(ui::TComponent* Sender);
  ui::TLabel* ExecLabel = nullptr;
  ui::TEdit* ExecutableEdit = nullptr;
  ui::TButton* ApplicationButton = nullptr;
  ui::TLabel* ExecTypeL = nullptr;
  ui::TComboBox* ExecType = nullptr;
};

class TSenderRecipientForm : public TValueDialogForm {
 public:
  explicit TSenderRecipientForm(ui::TComponent* owner);
  UI_CLASS(TSenderRecipientForm)
  void Fill(std::int32_t number);
  std::int32_t Number() const;
  void RemoteClick(ui::TComponent* Sender);
  ui::TPanel* WhoPanel = nullptr;
  ui::TPanel* WherePanel = nullptr;
  ui::TPanel* AccountPanel = nullptr;
  ui::TRadioButton* Sender = nullptr;
  ui::TRadioButton* Recipient = nullptr;
  ui::TRadioButton* Local = nullptr;
  ui::TRadioButton* Remote = nullptr;
  ui::TRadioButton* None = nullptr;
  ui::TRadioButton* Exists = nullptr;
  ui::TRadioButton* NotExists = nullptr;
};

class TRFC822ViolationForm : public TValueDialogForm {
 public:
  explicit TRFC822ViolationForm(ui::TComponent* owner);
  UI_CLASS(TRFC822ViolationForm)
  void Fill(std::uint8_t flags);
  std::uint8_t Flags() const;
  ui::TCheckBox* BareLFs = nullptr;
  ui::TCheckBox* CRLFDOTCRLF = nullptr;
  ui::TCheckBox* EOF_ = nullptr;  // named "EOF"
  ui::TCheckBox* C0x00 = nullptr;
};

class TContentTimeForm : public TValueDialogForm {
 public:
  explicit TContentTimeForm(ui::TComponent* owner);
  UI_CLASS(TContentTimeForm)
  // Value: the Base64 of the packed time criteria.
  void Fill(const std::string& value);
  std::string Value() const;
  void TimesClick(ui::TComponent* Sender);
  void FromButtonClick(ui::TComponent* Sender);
  ui::TCheckBox* Weekdays = nullptr;
  ui::TCheckBox* Days[7] = {};  // Su, Mo, Tu, We, Th, Fr, Sa
  ui::TCheckBox* Times = nullptr;
  TAdvancedEdit* FFromTime = nullptr;
  TAdvancedEdit* FToTime = nullptr;
  ui::TCheckBox* Dates = nullptr;
  TAdvancedEdit* FFromDate = nullptr;
  TAdvancedEdit* FToDate = nullptr;
  ui::TButton* FromButton = nullptr;
  ui::TButton* ToButton = nullptr;
};

class TContentBool : public TValueDialogForm {
 public:
  explicit TContentBool(ui::TComponent* owner);
  UI_CLASS(TContentBool)
  ui::TRadioButton* AndRadio = nullptr;
  ui::TRadioButton* OrRadio = nullptr;
};

// The dialog of the condition's kind; true on OK (the condition then holds
// the edited fields). False, and nothing shown, for a kind without one.
bool EditConditionValueDialog(TContentFilterCondition& condition);
// True when OK on that condition's dialog changes the text its line shows.
bool ConditionValueChangesLink(const TContentFilterCondition& condition);
// The And/Or dialog; on OK linkAnd is 1 for AND, 0 for OR.
bool EditConditionAndOr(std::uint8_t& linkAnd);
// The Executable dialog on a target and its stored type (conditions of kind
// 4 and the Execute action).
bool EditExecutable(std::string& target, std::uint8_t& type);
// The input dialog for the DNSBL zone (empty: the zones of rbl.dat).
bool EditBlockListZone(std::string& zone);

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ContentExecutableFormRow();
const TPageRow& ContentBoolRow();
const TPageRow& ContentSizeRow();
const TPageRow& ContentHeaderRow();
const TPageRow& SenderRecipientFormRow();
const TPageRow& RFC822ViolationFormRow();
const TPageRow& ContentAVFormRow();
const TPageRow& ContentTimeFormRow();
