#pragma once
// TSIPRuleForm, the "SIP Rule" dialog of the SIP rules page: one rule
// (`Rule`) with its title, its conditions and its action. Made once at
// start-up and shown modally; Esc closes it as Cancel. Every close copies
// the controls back into `Rule` (the page takes it only after OK); ACTIVE
// has no control here and keeps its value. Texts are cut to their fields;
// nothing is validated.
//
// On show: the controls from `Rule`; the "Use gateway:" box lists the
// titles of the console's gateway model (none until the gateways page
// loaded once), keeping the text it has; the enabling rules; the title edit
// has the focus with its text selected.
//
// Conditions are edited in the condition dialog (SIPConditionForm.h): Add
// starts from an empty condition, with the "And / Or" group enabled only
// when the rule already has conditions; Edit enables it except for the first
// row. "..." of "Target:" asks the account picker for accounts and groups,
// several at once, and appends the answer after a ";".
#include <memory>

#include "store/services/SIPRules.h"
#include "ui/UI.h"
#include "ui/components/ExtListViewManagement.h"

class TSIPConditionForm;

struct TConditionObject {
  TSIPCondition Condition;
};

class TSIPRuleForm : public ui::TForm {
 public:
  explicit TSIPRuleForm(ui::TComponent* owner);
  ~TSIPRuleForm() override;
  UI_CLASS(TSIPRuleForm)

  TSIPRule Rule;

  void FormShow(ui::TComponent* Sender);
  void FormClose(ui::TComponent* Sender);
  void GatewayClick(ui::TComponent* Sender);
  void SelectButtonClick(ui::TComponent* Sender);
  void RuleToControls();
  void ControlsToRule();

  ui::TEdit* TitleEdit = nullptr;
  TExtListViewManagement<TConditionObject>* ConditionList = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* EditButton = nullptr;
  ui::TButton* DeleteButton = nullptr;
  ui::TButton* UpButton = nullptr;
  ui::TButton* DownButton = nullptr;
  ui::TComboBox* TypeList = nullptr;
  ui::TCheckBox* Next = nullptr;
  ui::TCheckBox* Gateway = nullptr;
  ui::TComboBox* GatewayEdit = nullptr;
  ui::TCheckBox* Respond = nullptr;
  ui::TEdit* ResponseEdit = nullptr;
  ui::TCheckBox* Target = nullptr;
  ui::TEdit* TargetEdit = nullptr;
  ui::TButton* SelectButton = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  TSIPConditionForm& ConditionDialog();
};

// The dialog while it exists; nullptr otherwise.
TSIPRuleForm* SIPRuleForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& SIPRuleFormRow();
