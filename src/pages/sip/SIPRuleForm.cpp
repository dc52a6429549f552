/*
 * Builds and drives the SIP rule dialog, which edits the one TSIPRule held in Rule. Each show
 * copies Rule into the controls, fills the gateway combo from the console's gateway model and
 * reapplies the enabling rules. Each close copies the controls back whatever the button, so a
 * caller must read Rule only after OK. Conditions become list rows on show and are read back in
 * row order on close, each edited in the shared condition dialog. A file-scope pointer makes the
 * last dialog built reachable through SIPRuleForm() until it is destroyed.
 */
#include "pages/sip/SIPRuleForm.h"

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "pages/common/DataFileText.h"
#include "pages/sip/SIPConditionForm.h"
#include "pages/sip/SIPGatewaysForm.h"

using namespace ui;

namespace {
// Cleared by the destructor only while it still points at that dialog, so destroying an older
// instance leaves a newer one reachable.
TSIPRuleForm* sipRuleFormInstance = nullptr;
// Picker kinds: accounts and groups.
constexpr int kPickAccountsAndGroups = 2 | 4;
}  // namespace

TSIPRuleForm* SIPRuleForm() { return sipRuleFormInstance; }

TSIPRuleForm::TSIPRuleForm(TComponent* owner) : TForm(owner) {
  SetName("SIPRuleForm");
  SetCaption("SIP Rule");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 460, 470);
  const TControlKit kit(*this);

  TGroupBox* general = kit.Group("", this, "General", 8, 8, 444, 56);
  kit.Label("", general, "Title:", 10, 24, 100, 17);
  TitleEdit = Make<TEdit>("TitleEdit", general);
  TitleEdit->SetBounds(120, 20, 310, 23);

  TGroupBox* conditions = kit.Group("", this, "Conditions", 8, 70, 444, 200);
  ConditionList = kit.List<TConditionObject>("ConditionList", conditions, {{"Condition", 400}}, 10, 20, 424, 136);
  kit.ListButtons(ConditionList, "", conditions, 10, 164, true);
  // ListButtons made these buttons on the form under fixed names, so they are found by name rather
  // than created.
  AddButton = Find<TButton>("AddButton");
  EditButton = Find<TButton>("EditButton");
  DeleteButton = Find<TButton>("DeleteButton");
  UpButton = Find<TButton>("UpButton");
  DownButton = Find<TButton>("DownButton");
  ConditionList->OnItemDisplay = [](TComponent*, TConditionObject* row, int&, std::string& caption,
                                    std::vector<std::string>&) { caption = row->Condition.Comment; };
  // On Cancel the handler returns with row left empty.
  ConditionList->OnItemAdd = [this](TComponent*, std::unique_ptr<TConditionObject>& row) {
    TSIPConditionForm& dialog = ConditionDialog();
    dialog.Condition = TSIPCondition{};
    dialog.AndOrBox->SetEnabled(ConditionList->Objects().Count() > 0);
    if (dialog.ShowModal() != mrOk) return;
    row = std::make_unique<TConditionObject>(TConditionObject{dialog.Condition});
  };
  ConditionList->OnItemEdit = [this](TComponent*, TConditionObject* row) {
    TSIPConditionForm& dialog = ConditionDialog();
    dialog.Condition = row->Condition;
    dialog.AndOrBox->SetEnabled(ConditionList->Objects().IndexOf(row) > 0);
    if (dialog.ShowModal() == mrOk) row->Condition = dialog.Condition;
  };
  // A Yes removes the row from this dialog only; the file changes when the rules page stores the
  // rule after OK.
  ConditionList->OnItemDelete = [this](TComponent*, TConditionObject*, bool& del) {
    del = ConfirmItemRemoval(this, MessageTexts::cDelete);
  };

  TGroupBox* action = kit.Group("", this, "Action", 8, 276, 444, 150);
  kit.Label("", action, "Type:", 10, 24, 100, 17);
  TypeList = Make<TComboBox>("TypeList", action);
  TypeList->SetStyle(csDropDownList);
  TypeList->SetItems({"Accept", "Reject", "Drop"});
  TypeList->SetBounds(120, 20, 150, 23);
  Next = Make<TCheckBox>("Next", action);
  Next->SetCaption("Process next rule");
  Next->SetBounds(280, 20, 150, 21);
  Gateway = kit.Check("Gateway", action, "Use gateway:", 10, 52, 116, 21);
  // The three boxes share GatewayClick, which sets the enabled state of all action edits at once
  // from the current checks.
  Gateway->OnChange = [this](TComponent* s) { GatewayClick(s); };
  GatewayEdit = Make<TComboBox>("GatewayEdit", action);
  GatewayEdit->SetBounds(130, 52, 300, 23);
  Respond = kit.Check("Respond", action, "Respond:", 10, 84, 116, 21);
  Respond->OnChange = [this](TComponent* s) { GatewayClick(s); };
  ResponseEdit = Make<TEdit>("ResponseEdit", action);
  ResponseEdit->SetBounds(130, 84, 300, 23);
  Target = kit.Check("Target", action, "Target:", 10, 116, 116, 21);
  Target->OnChange = [this](TComponent* s) { GatewayClick(s); };
  TargetEdit = Make<TEdit>("TargetEdit", action);
  TargetEdit->SetBounds(130, 116, 268, 23);
  SelectButton = Make<TButton>("SelectButton", action);
  SelectButton->SetCaption("...");
  SelectButton->SetBounds(404, 116, 26, 23);
  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };

  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(292, 436, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(376, 436, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnClose = [this](TComponent* s, TCloseAction&) { FormClose(s); };
  // Run once here so the edits start out matching their unchecked boxes before any show.
  GatewayClick(nullptr);
  sipRuleFormInstance = this;
}

TSIPRuleForm::~TSIPRuleForm() {
  if (sipRuleFormInstance == this) sipRuleFormInstance = nullptr;
}

// Reuses the condition dialog made at start-up when it exists, otherwise makes one.
TSIPConditionForm& TSIPRuleForm::ConditionDialog() {
  if (TSIPConditionForm* form = SIPConditionForm()) return *form;
  return *Make<TSIPConditionForm>("");
}

void TSIPRuleForm::FormShow(TComponent*) {
  RuleToControls();
  // The text is kept across SetItems and put back, so a rule's gateway name stays even when no
  // gateway in the model has that title.
  const std::string text = GatewayEdit->Text();
  std::vector<std::string> titles;
  if (const TSIPGateways* model = SIPGatewayModel())
    for (const TSIPGateway& gateway : model->Gateways) titles.push_back(gateway.Settings.Title);
  GatewayEdit->SetItems(std::move(titles));
  GatewayEdit->SetText(text);
  // Reapplied because RuleToControls has just set the boxes.
  GatewayClick(nullptr);
  TitleEdit->SetFocus();
  TitleEdit->SelectAll();
}

void TSIPRuleForm::FormClose(TComponent*) { ControlsToRule(); }

void TSIPRuleForm::RuleToControls() {
  TitleEdit->SetText(Rule.Title);
  (void)ConditionList->Clear();
  for (const TSIPCondition& condition : Rule.Conditions)
    ConditionList->Objects().Add(std::make_unique<TConditionObject>(TConditionObject{condition}));
  ConditionList->RefreshItems();
  // Action indexes Accept, Reject, Drop; a value past them, e.g. 5, shows as Accept.
  TypeList->SetItemIndex(Rule.Action < TypeList->Items().size() ? Rule.Action : 0);
  Next->SetChecked(Rule.Next);
  Gateway->SetChecked(Rule.UseGW);
  GatewayEdit->SetText(Rule.Gateway);
  Target->SetChecked(Rule.UseTarget);
  TargetEdit->SetText(Rule.Target);
  Respond->SetChecked(Rule.Respond);
  ResponseEdit->SetText(Rule.Response);
}

void TSIPRuleForm::ControlsToRule() {
  // Each text is cut to its field size, kSIPShortText for the title and kSIPText for the others.
  Rule.Title = CutField(TitleEdit->Text(), kSIPShortText);
  Rule.Conditions.clear();
  for (int i = 0; i < ConditionList->Objects().Count(); ++i)
    Rule.Conditions.push_back(ConditionList->Objects()[i]->Condition);
  // No selection, an index of -1, is stored as 0.
  Rule.Action = static_cast<std::uint8_t>(TypeList->ItemIndex() < 0 ? 0 : TypeList->ItemIndex());
  Rule.Next = Next->Checked();
  Rule.UseGW = Gateway->Checked();
  Rule.Gateway = CutField(GatewayEdit->Text(), kSIPText);
  Rule.UseTarget = Target->Checked();
  Rule.Target = CutField(TargetEdit->Text(), kSIPText);
  Rule.Respond = Respond->Checked();
  Rule.Response = CutField(ResponseEdit->Text(), kSIPText);
}

// "..." needs both the Target box checked and an account picker in the console.
void TSIPRuleForm::GatewayClick(TComponent*) {
  GatewayEdit->SetEnabled(Gateway->Checked());
  TargetEdit->SetEnabled(Target->Checked());
  IPageHost& main = PageHost();
  SelectButton->SetEnabled(Target->Checked() && main.HostServices().HasPicker());
  ResponseEdit->SetEnabled(Respond->Checked());
}

void TSIPRuleForm::SelectButtonClick(TComponent*) {
  IPageHost& main = PageHost();
  if (!main.HostServices().HasPicker()) return;
  std::string value = TargetEdit->Text();
  // The picker starts from the edit's text and answers in value; a cancelled pick changes nothing.
  if (!main.HostServices().Picker().SelectItem("", value, true, kPickAccountsAndGroups)) return;
  // The choice joins the targets already there.
  const std::string current = TargetEdit->Text();
  // With target "a@x" and a choice of "g1" the edit becomes "a@x;g1"; an empty edit takes the
  // choice alone.
  TargetEdit->SetText(current.empty() ? value : current + ";" + value);
}

// Only a name, a creation rank and a factory: the dialog has no page or panel of its own and is
// shown by the rules page.
const TPageRow& SIPRuleFormRow() {
  static const TPageRow row{.FormName = "TSIPRuleForm", .CreationRank = 88, .Factory = MakeConsoleForm<TSIPRuleForm>};
  return row;
}
