/*
 * Runs the SIP rules page as a custom data-file page: the rules of siprules.dat are held in the
 * Rules vector and shown in a check list box whose rows match Rules by index. Each edit goes
 * through WorkRule and StoreRule, InsertRule or DeleteRule, which each call SaveFile at once;
 * RefreshRuleList then rebuilds the box and Select restores the selection and the button states.
 * Ticking a row sets that rule's Active flag the same way. Save... and Load... move the rules to
 * and from a chosen local file.
 */
#include "pages/sip/SIPRulesForm.h"

#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "pages/sip/SIPRuleForm.h"
#include "store/settings/ServerSettingsState.h"

using namespace ui;

namespace {
constexpr char kSIPRulesFormAllFilesFilter[] = "All files (*.*)|*.*";
}  // namespace

TSIPRulesForm::TSIPRulesForm(TComponent* owner)
    : TCustomDataFilePage(owner, {&SIPRulesFormRow(), "siprules.dat", "SIP Rules", "SIPRulesPanel", "", {}}) {
  SetName("SIPRulesForm");
  Filters = Make<TCheckListBox>("Filters", ContentPanel);
  Filters->SetAlign(alClient);
  Filters->OnClick = [this](TComponent* s) { FiltersClick(s); };
  Filters->OnChange = [this](TComponent* s) { FiltersClick(s); };
  Filters->OnClickCheck = [this](TComponent* s) { FiltersClickCheck(s); };
  // Double-click and the Delete key act only when the matching button is enabled, so a read-only
  // or empty list ignores them.
  Filters->OnDblClick = [this](TComponent* s) {
    if (EditButton->Enabled()) EditButtonClick(s);
  };
  Filters->OnKeyDown = [this](TComponent* s, std::uint16_t& key, TShiftState) {
    if (key == VK_DELETE && DeleteButton->Enabled()) DeleteButtonClick(s);
  };
  FileButton->SetVisible(false);
  SaveButton = AddBarButton("SaveButton", "Save...");
  LoadButton = AddBarButton("LoadButton", "Load...");
  // Ctrl is noted when the button is pressed, so that the click inserts.
  AddButton->OnMouseDown = [this](TComponent*, TMouseButton, TShiftState shift, int, int) {
    InsertMode = (shift & ssCtrl) != 0;
  };
  AddButton->OnClick = [this](TComponent* s) { AddButtonClick(s); };
  EditButton->OnClick = [this](TComponent* s) { EditButtonClick(s); };
  DeleteButton->OnClick = [this](TComponent* s) { DeleteButtonClick(s); };
  UpButton->OnClick = [this](TComponent* s) { UpButtonClick(s); };
  DownButton->OnClick = [this](TComponent* s) { DownButtonClick(s); };
  SaveButton->OnClick = [this](TComponent* s) { SaveButtonClick(s); };
  LoadButton->OnClick = [this](TComponent* s) { LoadButtonClick(s); };
  SaveDialog = Make<TSaveDialog>("SaveDialog", this);
  SaveDialog->Filter = kSIPRulesFormAllFilesFilter;
  OpenDialog = Make<TOpenDialog>("OpenDialog", this);
  OpenDialog->Filter = kSIPRulesFormAllFilesFilter;
}

TWinControl* TSIPRulesForm::HostControl(IPageHost& main) {
  RulesSheet = HostSheet(main, "RulesSheet", "Rules");
  return RulesSheet;
}

TSIPRuleForm& TSIPRulesForm::RuleDialog() {
  if (TSIPRuleForm* form = SIPRuleForm()) return *form;
  return *Make<TSIPRuleForm>("");
}

void TSIPRulesForm::AfterSave() {
  PageHost().ReloadServices();
}

void TSIPRulesForm::ClearRows() { Rules.clear(); }

void TSIPRulesForm::RowsFromText(const std::string& text) { TSIPRulesObject::FromXML(text, Rules); }

std::string TSIPRulesForm::RowsToText() const {
  // No rules left: the file goes.
  return Rules.empty() ? std::string() : TSIPRulesObject::ToXML(Rules);
}

void TSIPRulesForm::RefreshRuleList() {
  // filling_ stays set while rows are added and checked, so FiltersClickCheck ignores these checks
  // instead of storing every rule back; the first row is then selected.
  filling_ = true;
  Filters->Clear();
  for (const TSIPRule& rule : Rules) {
    const int row = Filters->AddItem(rule.Title);
    Filters->SetChecked(row, rule.Active);
  }
  filling_ = false;
  Select(0);
}

void TSIPRulesForm::Select(int index) {
  filling_ = true;
  // An index past the end picks the last row, -1 when the box is empty: after deleting the last of
  // 3 rules, Select(2) over 2 rows selects row 1.
  Filters->SetItemIndex(index < Filters->Count() ? index : Filters->Count() - 1);
  filling_ = false;
  FiltersClick(nullptr);
}

void TSIPRulesForm::FiltersClick(TComponent*) { UpdateEnabled(); }

void TSIPRulesForm::UpdateEnabled() {
  TCustomDataFilePage::UpdateEnabled();
  // Returns after the base's part while Filters is not yet made.
  if (!Filters) return;
  const bool writable = ListEnabled() && !ReadOnly();
  const int selected = Filters->ItemIndex();
  const bool any = RuleCount() > 0;
  Filters->SetEnabled(writable);
  AddButton->SetEnabled(writable);
  // Edit and Delete need only some rule; their handlers check the selection themselves.
  EditButton->SetEnabled(writable && any);
  DeleteButton->SetEnabled(writable && any);
  UpButton->SetEnabled(writable && selected > 0);
  // Down needs a row below: with 4 rules, rows 0 to 2 can move down.
  DownButton->SetEnabled(writable && selected >= 0 && selected < RuleCount() - 1);
  LoadButton->SetEnabled(writable);
}

void TSIPRulesForm::GetRule(int index) {
  // An index out of range leaves WorkRule as it was.
  if (index >= 0 && index < RuleCount()) WorkRule = Rules[static_cast<std::size_t>(index)];
}

void TSIPRulesForm::StoreRule(int index) {
  // An index equal to the count appends; a negative or larger one is ignored and nothing is
  // written. Each store writes the file at once.
  if (index < 0 || index > RuleCount()) return;
  if (index == RuleCount()) Rules.emplace_back();
  Rules[static_cast<std::size_t>(index)] = WorkRule;
  SaveFile();
}

void TSIPRulesForm::InsertRule(int index) {
  if (index >= 0 && index < RuleCount())
    Rules.insert(Rules.begin() + index, WorkRule);
  else
    Rules.push_back(WorkRule);
  SaveFile();
}

void TSIPRulesForm::DeleteRule(int index) {
  if (index < 0 || index >= RuleCount()) return;
  Rules.erase(Rules.begin() + index);
  SaveFile();
}

void TSIPRulesForm::ClearRule(TSIPRule& rule) { rule = TSIPRule{}; }

void TSIPRulesForm::AddButtonClick(TComponent*) {
  // InsertMode is cleared before any return, so it applies to this click only.
  const bool insert = InsertMode;
  InsertMode = false;
  if (ReadOnly()) return;
  TSIPRuleForm& dialog = RuleDialog();
  ClearRule(dialog.Rule);
  dialog.Rule.Active = true;
  if (dialog.ShowModal() != mrOk) return;
  WorkRule = dialog.Rule;
  const int selected = Filters->ItemIndex();
  int shown = RuleCount();
  // With Ctrl and row 2 selected, the new rule goes in at 2 and pushes the old one to 3; otherwise
  // it is appended at the old count, which is then selected.
  if (insert && selected >= 0 && selected < RuleCount()) {
    shown = selected;
    InsertRule(selected);
  } else {
    StoreRule(RuleCount());
  }
  RefreshRuleList();
  Select(shown);
}

void TSIPRulesForm::EditButtonClick(TComponent*) {
  const int selected = Filters->ItemIndex();
  if (ReadOnly() || selected < 0 || selected >= RuleCount()) return;
  GetRule(selected);
  TSIPRuleForm& dialog = RuleDialog();
  dialog.Rule = WorkRule;
  if (dialog.ShowModal() != mrOk) return;
  WorkRule = dialog.Rule;
  StoreRule(selected);
  RefreshRuleList();
  Select(selected);
}

void TSIPRulesForm::DeleteButtonClick(TComponent*) {
  const int selected = Filters->ItemIndex();
  if (ReadOnly() || selected < 0 || selected >= RuleCount()) return;
  // SafeConfirm makes No the default answer of the question.
  const TModalResult defaultAnswer = ServerSettings().SafeConfirm() ? mrNo : mrYes;
  if (AskQuestion(this, MessageTexts::cDelete, mbYesNo, defaultAnswer) != mrYes) return;
  DeleteRule(selected);
  RefreshRuleList();
  // The selection lands on the rule that followed the removed one, or on the new last rule.
  Select(selected);
}

void TSIPRulesForm::UpButtonClick(TComponent*) {
  const int selected = Filters->ItemIndex();
  if (ReadOnly() || selected <= 0 || selected >= RuleCount()) return;
  // The two rules swap through two StoreRule calls, each writing the file, and the selection
  // follows the moved rule.
  const TSIPRule moving = Rules[static_cast<std::size_t>(selected)];
  WorkRule = Rules[static_cast<std::size_t>(selected - 1)];
  StoreRule(selected);
  WorkRule = moving;
  StoreRule(selected - 1);
  RefreshRuleList();
  Select(selected - 1);
}

void TSIPRulesForm::DownButtonClick(TComponent*) {
  const int selected = Filters->ItemIndex();
  if (ReadOnly() || selected < 0 || selected + 1 >= RuleCount()) return;
  const TSIPRule moving = Rules[static_cast<std::size_t>(selected)];
  WorkRule = Rules[static_cast<std::size_t>(selected + 1)];
  StoreRule(selected);
  WorkRule = moving;
  StoreRule(selected + 1);
  RefreshRuleList();
  Select(selected + 1);
}

void TSIPRulesForm::FiltersClickCheck(TComponent*) {
  // Checks set by RefreshRuleList are skipped through filling_; a read-only page ignores the
  // change.
  if (filling_ || ReadOnly()) return;
  const int row = Filters->LastCheckedRow();
  if (row < 0 || row >= RuleCount()) return;
  GetRule(row);
  // The row's checked state becomes the rule's Active flag and is written at once.
  WorkRule.Active = Filters->Checked(row);
  StoreRule(row);
}

void TSIPRulesForm::SaveButtonClick(TComponent*) {
  if (!SaveDialog->Execute()) return;
  // Rules are written as they stand, since every change was already stored in them.
  if (TSIPRulesObject::SaveToFile(SaveDialog->FileName, Rules))
    ShowInformation(this, MessageTexts::cFileSaved);
  else
    ShowError(this, MessageTexts::cCommandErr);
}

void TSIPRulesForm::LoadButtonClick(TComponent*) {
  if (ReadOnly() || !OpenDialog->Execute()) return;
  TFetchResult outcome = TFetchResult::Ok;
  TSIPRules loaded;
  // LoadFromFile reports through outcome, and Rules is replaced only when it is Ok.
  TSIPRulesObject::LoadFromFile(OpenDialog->FileName, loaded, &outcome);
  if (outcome != TFetchResult::Ok) {
    // A file that is not a rules file would otherwise empty the list.
    ShowError(this, MessageTexts::cCommandErr);
    return;
  }
  Rules = std::move(loaded);
  RefreshRuleList();
  ShowInformation(this, MessageTexts::cFileLoaded);
}

const TPageRow& SIPRulesFormRow() {
  // Sits on the same SIP panel as the gateways page, with PanelRank 1 against that page's 2.
  static const TPageRow row{.FormName = "TSIPRulesForm",
                            .CreationRank = 87,
                            .Factory = MakeConsoleForm<TSIPRulesForm>,
                            .Page = TSettingsPageKind::SIPRules,
                            .Panel = "SIPPanel",
                            .PanelRank = 1,
                            .Reload = TReloadStep::Reset,
                            .ReloadRank = 16};
  return row;
}
