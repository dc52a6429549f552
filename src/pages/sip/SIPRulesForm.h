#pragma once
// TSIPRulesForm, the "SIP Rules" page: the SIP service's ordered call rules
// of "siprules.dat" (store/services/SIPRules.h). Its content panel sits on the
// "Rules" tab sheet of the main window's SIP panel.
//
// It shares the data-file page's life cycle (DataFilePage.h: first-show
// load locally or over the remote session, read-only after a failed load,
// saves one after another) but shows the rules in the check list box
// `Filters` (the title, ticked when the rule is active) and keeps them as one
// array, `Rules`. Every change (add, edit, delete, move, a tick) writes the
// whole file at once and then tells the running services to reload their
// configuration; Apply is not involved. Deleting the last rule deletes the
// file.
//
// "Add..." appends a new rule (active, no conditions, "Accept", all options
// off) made in the rule dialog and selects it; pressed with Ctrl it inserts
// the rule before the selected one. "Edit..." edits the selected rule;
// "Delete" asks "Are you sure to remove this item?" (with "No" as the
// default answer while the settings ask for safe delete confirmation). Up
// and Down exchange the selected rule with its neighbour (two writes).
// "Save..." writes the rules into a chosen file; "Load..." shows the rules of
// a chosen file, which reach the server with the next change.
#include <string>

#include "pages/common/DataFilePage.h"
#include "store/services/SIPRules.h"

class TSIPRuleForm;

class TSIPRulesForm : public TCustomDataFilePage {
 public:
  explicit TSIPRulesForm(ui::TComponent* owner);
  UI_CLASS(TSIPRulesForm)

  TSIPRules Rules;
  // The rule being stored or inserted.
  TSIPRule WorkRule;
  // "Add..." was pressed with Ctrl held.
  bool InsertMode = false;

  ui::TTabSheet* RulesSheet = nullptr;
  ui::TCheckListBox* Filters = nullptr;
  ui::TButton* SaveButton = nullptr;
  ui::TButton* LoadButton = nullptr;
  ui::TSaveDialog* SaveDialog = nullptr;
  ui::TOpenDialog* OpenDialog = nullptr;

  void RefreshRuleList();
  void GetRule(int index);
  void StoreRule(int index);
  void InsertRule(int index);
  void DeleteRule(int index);
  static void ClearRule(TSIPRule& rule);

  void AddButtonClick(ui::TComponent* Sender);
  void EditButtonClick(ui::TComponent* Sender);
  void DeleteButtonClick(ui::TComponent* Sender);
  void UpButtonClick(ui::TComponent* Sender);
  void DownButtonClick(ui::TComponent* Sender);
  void SaveButtonClick(ui::TComponent* Sender);
  void LoadButtonClick(ui::TComponent* Sender);
  // Button states after a change of the selection.
  void FiltersClick(ui::TComponent* Sender);
  void FiltersClickCheck(ui::TComponent* Sender);

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  void AfterSave() override;
  void UpdateEnabled() override;
  void ClearRows() override;
  void RowsFromText(const std::string& text) override;
  std::string RowsToText() const override;
  void RefreshRows() override { RefreshRuleList(); }

 private:
  TSIPRuleForm& RuleDialog();
  int RuleCount() const { return static_cast<int>(Rules.size()); }
  void Select(int index);
  bool filling_ = false;
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& SIPRulesFormRow();
