#include "pages/sip/SIPConditionForm.h"

#include "console/ControlKit.h"
#include "console/PageRow.h"
#include "pages/common/DataFileText.h"

using namespace ui;

namespace {
TSIPConditionForm* sipConditionFormInstance = nullptr;
}  // namespace

TSIPConditionForm* SIPConditionForm() { return sipConditionFormInstance; }

TSIPConditionForm::TSIPConditionForm(TComponent* owner) : TForm(owner) {
  SetName("SIPConditionForm");
  SetCaption("SIP Condition");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 420, 520);
  TGroupBox* group = nullptr;
  int top = 0;
  auto newGroup = [&](const char* name, const char* caption, int y, int height) {
    group = Make<TGroupBox>(name, this);
    group->SetCaption(caption);
    group->SetBounds(8, y, 404, height);
    top = 20;
    return group;
  };
  const TControlKit kit(*this);
  // A pair of radio buttons on its own panel, so that each pair is a group.
  auto pair = [&](const char* first, const char* firstCaption, const char* second, const char* secondCaption,
                  TRadioButton** a, TRadioButton** b) {
    auto* p = Make<TPanel>("", group);
    p->SetBevelOuter(bvNone);
    p->SetBounds(170, top, 230, 21);
    *a = kit.Radio(first, p, firstCaption, 0, 0, 110, 21);
    *b = kit.Radio(second, p, secondCaption, 115, 0, 110, 21);
    top += 28;
  };
  auto edit = [&](const char* name, int left) {
    auto* e = Make<TEdit>(name, group);
    e->SetBounds(left, top, 390 - left, 23);
    top += 30;
    return e;
  };

  newGroup("GeneralGroup", "General", 8, 56);
  auto* commentLabel = Make<TLabel>("", group);
  commentLabel->SetCaption("Comment:");
  commentLabel->SetBounds(10, top + 4, 90, 17);
  CommentEdit = edit("CommentEdit", 100);

  newGroup("LocationGroup", "Location", 70, 210);
  Location = kit.Check("Location", group, "Enable", 10, top, 150, 21);
  top += 28;
  Source = Make<TComboBox>("Source", group);
  Source->SetStyle(csDropDownList);
  Source->SetItems({"From", "To", "Contact", "URI"});
  Source->SetBounds(10, top, 150, 23);
  top += 30;
  Address = kit.Check("Address", group, "Domain:", 10, top, 150, 21);
  pair("LocalRadio", "Local", "RemoteRadio", "External", &LocalRadio, &RemoteRadio);
  Equal = kit.Check("Equal", group, "Equals:", 10, top, 150, 21);
  Equals = edit("Equals", 170);
  Reg = kit.Check("Reg", group, "Registration:", 10, top, 150, 21);
  pair("RegisterRadio", "Registered", "UnregisterRadio", "Unregistered", &RegisterRadio, &UnregisterRadio);
  IP = kit.Check("IP", group, "Network:", 10, top, 150, 21);
  pair("IPLocal", "Local", "IPRemote", "External", &IPLocal, &IPRemote);

  newGroup("URIGroup", "URI", 286, 146);
  URI = kit.Check("URI", group, "Enable", 10, top, 150, 21);
  top += 28;
  kit.Label("", group, "Filter:", 10, top + 4, 150, 17);
  FilterEdit = edit("FilterEdit", 170);
  kit.Label("", group, "Replace with:", 10, top + 4, 150, 17);
  ReplaceEdit = edit("ReplaceEdit", 170);
  Redirect = kit.Check("Redirect", group, "Redirect to new URI", 10, top, 300, 21);

  AndOrBox = newGroup("AndOrBox", "And / Or", 438, 44);
  auto* booleanLabel = Make<TLabel>("", group);
  booleanLabel->SetCaption("Boolean:");
  booleanLabel->SetBounds(10, 20, 90, 17);
  top = 18;
  pair("AndRadio", "AND ", "OrRadio", "OR ", &AndRadio, &OrRadio);

  for (TCheckBox* box : {Location, Address, Equal, Reg, IP, URI, Redirect})
    box->OnChange = [this](TComponent* s) { AllClick(s); };

  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(252, 488, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(336, 488, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnClose = [this](TComponent* s, TCloseAction&) { FormClose(s); };
  AllClick(nullptr);
  sipConditionFormInstance = this;
}

TSIPConditionForm::~TSIPConditionForm() {
  if (sipConditionFormInstance == this) sipConditionFormInstance = nullptr;
}

void TSIPConditionForm::FormShow(TComponent*) {
  ConditionToControls();
  AndRadio->SetEnabled(AndOrBox->Enabled());
  OrRadio->SetEnabled(AndOrBox->Enabled());
  CommentEdit->SetFocus();
  CommentEdit->SelectAll();
  AllClick(nullptr);
}

void TSIPConditionForm::FormClose(TComponent*) { ControlsToCondition(); }

void TSIPConditionForm::ConditionToControls() {
  CommentEdit->SetText(Condition.Comment);
  AndRadio->SetChecked(!Condition.Or);
  OrRadio->SetChecked(Condition.Or);
  Location->SetChecked(Condition.Location);
  Source->SetItemIndex(Condition.Source < Source->Items().size() ? Condition.Source : 0);
  Address->SetChecked(Condition.Domain);
  LocalRadio->SetChecked(Condition.DomainLocal);
  RemoteRadio->SetChecked(!Condition.DomainLocal);
  IP->SetChecked(Condition.IP);
  IPLocal->SetChecked(Condition.IPLocal);
  IPRemote->SetChecked(!Condition.IPLocal);
  Equal->SetChecked(Condition.Equal);
  Equals->SetText(Condition.Equals);
  Reg->SetChecked(Condition.Reg);
  RegisterRadio->SetChecked(Condition.Registered);
  UnregisterRadio->SetChecked(!Condition.Registered);
  URI->SetChecked(Condition.URI);
  FilterEdit->SetText(Condition.Filter);
  ReplaceEdit->SetText(Condition.Replace);
  Redirect->SetChecked(Condition.Redirect);
}

void TSIPConditionForm::ControlsToCondition() {
  Condition.Comment = CutField(CommentEdit->Text(), kSIPShortText);
  Condition.Or = !AndRadio->Checked();
  Condition.Location = Location->Checked();
  Condition.Source = static_cast<std::uint8_t>(Source->ItemIndex() < 0 ? 0 : Source->ItemIndex());
  Condition.Domain = Address->Checked();
  Condition.DomainLocal = LocalRadio->Checked();
  Condition.IP = IP->Checked();
  Condition.IPLocal = IPLocal->Checked();
  Condition.Equal = Equal->Checked();
  Condition.Equals = CutField(Equals->Text(), kSIPText);
  Condition.Reg = Reg->Checked();
  Condition.Registered = RegisterRadio->Checked();
  Condition.URI = URI->Checked();
  Condition.Filter = CutField(FilterEdit->Text(), kSIPText);
  Condition.Replace = CutField(ReplaceEdit->Text(), kSIPShortText);
  Condition.Redirect = Redirect->Checked();
}

void TSIPConditionForm::AllClick(TComponent*) {
  const bool uri = URI->Checked();
  FilterEdit->SetEnabled(uri);
  ReplaceEdit->SetEnabled(uri);
  Redirect->SetEnabled(uri);
  const bool location = Location->Checked();
  for (TControl* c : std::initializer_list<TControl*>{Source, Address, IP, Equal, Reg}) c->SetEnabled(location);
  LocalRadio->SetEnabled(location && Address->Checked());
  RemoteRadio->SetEnabled(location && Address->Checked());
  IPLocal->SetEnabled(location && IP->Checked());
  IPRemote->SetEnabled(location && IP->Checked());
  Equals->SetEnabled(location && Equal->Checked());
  RegisterRadio->SetEnabled(location && Reg->Checked());
  UnregisterRadio->SetEnabled(location && Reg->Checked());
}

const TPageRow& SIPConditionFormRow() {
  static const TPageRow row{
      .FormName = "TSIPConditionForm", .CreationRank = 89, .Factory = MakeConsoleForm<TSIPConditionForm>};
  return row;
}
