#pragma once
// TSIPConditionForm, the "SIP Condition" dialog of the SIP rule dialog: one
// condition of a rule (`Condition`). Made once at start-up and shown
// modally; Esc closes it as Cancel. On show the controls are filled from
// `Condition`, the "AND"/"OR" buttons take the enabled state the caller gave
// the "And / Or" group (off for a rule's first condition) and the comment
// edit has the focus with its text selected. Every close copies the controls
// back (the rule dialog takes `Condition` only after OK); ALL has no control
// and keeps its value. Texts are cut to their fields (comment and replace
// 127 bytes, the others 255); nothing else is validated.
//
// Enabling (AllClick, run by every check box): the URI fields while "URI"
// "Enable" is ticked; the location tests while "Location" "Enable" is; each
// test's own buttons or edit while "Location" and that test are ticked.
#include "store/services/SIPRules.h"
#include "ui/UI.h"

class TSIPConditionForm : public ui::TForm {
 public:
  explicit TSIPConditionForm(ui::TComponent* owner);
  ~TSIPConditionForm() override;
  UI_CLASS(TSIPConditionForm)

  TSIPCondition Condition;

  void FormShow(ui::TComponent* Sender);
  void FormClose(ui::TComponent* Sender);
  void AllClick(ui::TComponent* Sender);
  void ConditionToControls();
  void ControlsToCondition();

  ui::TEdit* CommentEdit = nullptr;
  ui::TCheckBox* Location = nullptr;
  ui::TComboBox* Source = nullptr;
  ui::TCheckBox* Address = nullptr;
  ui::TRadioButton* LocalRadio = nullptr;
  ui::TRadioButton* RemoteRadio = nullptr;
  ui::TCheckBox* Equal = nullptr;
  ui::TEdit* Equals = nullptr;
  ui::TCheckBox* Reg = nullptr;
  ui::TRadioButton* RegisterRadio = nullptr;
  ui::TRadioButton* UnregisterRadio = nullptr;
  ui::TCheckBox* IP = nullptr;
  ui::TRadioButton* IPLocal = nullptr;
  ui::TRadioButton* IPRemote = nullptr;
  ui::TCheckBox* URI = nullptr;
  ui::TEdit* FilterEdit = nullptr;
  ui::TEdit* ReplaceEdit = nullptr;
  ui::TCheckBox* Redirect = nullptr;
  ui::TGroupBox* AndOrBox = nullptr;
  ui::TRadioButton* AndRadio = nullptr;
  ui::TRadioButton* OrRadio = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog while it exists; nullptr otherwise.
TSIPConditionForm* SIPConditionForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& SIPConditionFormRow();
