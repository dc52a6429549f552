#pragma once
// TBWItemForm, "Black & White Item": the dialog that edits one line of a
// black and white list. The caller sets RuleLine (the line as the file
// holds it) and DefaultAction (the action of the section line above it),
// shows the dialog modally and, after OK, reads both back; every close
// recomputes RuleLine from the controls.
//
// Item rows (ItemBox) and Function rows (ConditionBox) are the rule
// language's editor tables (kRuleItems, kRuleFunctions); a line is read
// with ParseRuleAction and ParseRuleCondition and written with
// ItemToRulePrefix and FunctionToRulePrefix. A rule is written as: the
// action prefix (the digit; for the forward rows "(" C, M=message
// percent-encoded, I for instant messages, F=addresses ")"; then ":"), the
// field letter, "$" case-sensitive, "%" whole words, "#" parse XML, "!" NOT,
// the operator and the string. Row 13 writes the prefix and the string, row
// 14 the digit alone. The line stored is its ProtectRuleText form, so the
// rule engine reads exactly that line (a "#" flag is stored "##"); with
// every box ticked the prefix has six characters, which the rule reader
// takes whole.
//
// Options that the dialog has no control for (a class digit with options,
// or an action-4 rule whose options are not a forward) are kept as they
// were while the administrator leaves the action as shown; an action-4 rule
// of that kind shows no action row. OK refuses a rule that would not read
// back as shown (longer than 255 bytes, or holding "/*" and "*/"), and
// forward addresses holding "," or ")", which would end the option list.
//
// User-interface thread only.
#include <cstdint>
#include <string>

#include "ui/UI.h"

class TBWItemForm : public ui::TForm {
 public:
  explicit TBWItemForm(ui::TComponent* owner);
  ~TBWItemForm() override;
  UI_CLASS(TBWItemForm)

  std::string RuleLine;
  std::uint8_t DefaultAction = 0;

  void FormShow(ui::TComponent* Sender);
  void FormClose(ui::TComponent* Sender, ui::TCloseAction& Action);
  void FilterRadioClick(ui::TComponent* Sender);
  void SelectButtonClick(ui::TComponent* Sender);
  void OKButtonClick(ui::TComponent* Sender);
  void FormKeyPress(ui::TComponent* Sender, char32_t& Key);

  // The controls from RuleLine and DefaultAction, and the line (as the
  // engine reads it, before ProtectRuleText) from the controls.
  void RuleToControls();
  std::string ControlsToRule() const;

  ui::TComboBox* ItemBox = nullptr;
  ui::TComboBox* ConditionBox = nullptr;
  ui::TEdit* StringEdit = nullptr;
  ui::TCheckBox* NotBox = nullptr;
  ui::TCheckBox* CaseSensitiveBox = nullptr;
  ui::TCheckBox* WholeWordBox = nullptr;
  ui::TCheckBox* ParseXMLBox = nullptr;
  ui::TComboBox* ActionBox = nullptr;
  ui::TEdit* EmailEdit = nullptr;
  ui::TButton* SelectButton = nullptr;
  ui::TMemo* Message = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  // The action prefix of the line shown when the dialog cannot show its
  // options, and the action row shown with it; empty / -1 otherwise.
  std::string keptPrefix_;
  int keptRow_ = -1;
};

// The dialog while it exists; nullptr otherwise.
TBWItemForm* BWItemForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& BWItemFormRow();
