/*
 * Builds the SIP condition dialog in code and keeps a file-wide pointer to the live instance.
 * Showing copies `Condition` into the controls. Closing copies the controls back, whatever button
 * closed it. AllClick works out every enabled state from the check boxes and runs at construction,
 * at show and on each check change.
 */
#include "pages/sip/SIPConditionForm.h"

#include "console/ControlKit.h"
#include "console/PageRow.h"
#include "pages/common/DataFileText.h"

using namespace ui;

namespace {
// Set at the end of the constructor and cleared only by the same object's destructor.
TSIPConditionForm* sipConditionFormInstance = nullptr;

// A pair of radio buttons on its own panel, so that each pair is a group.
void RadioPair(const TControlKit& kit, TControlRows& rows, const char* first, const char* firstCaption,
               const char* second, const char* secondCaption, TRadioButton*& a, TRadioButton*& b) {
  // The panel spans x 170 to 400 on the current row, with two 110-wide buttons at 0 and 115. Being
  // on separate panels keeps the Local/External pairs of domain and network apart.
  TPanel* panel = rows.Panel(170, 230, 21);
  a = kit.Radio(first, panel, firstCaption, 0, 0, 110, 21);
  b = kit.Radio(second, panel, secondCaption, 115, 0, 110, 21);
  rows.Skip(7);
}

}  // namespace

TSIPConditionForm* SIPConditionForm() { return sipConditionFormInstance; }

TSIPConditionForm::TSIPConditionForm(TComponent* owner) : TForm(owner) {
  SetName("SIPConditionForm");
  SetCaption("SIP Condition");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 420, 520);
  const TControlKit kit(*this);
  TControlRows rows(kit, {.CheckWidth = 150, .CheckStep = 28});

  // Groups stack down the form: General 8–64, Location 70–280, URI 286–432, And / Or 438–482, and
  // the buttons at 488.
  rows.Group("GeneralGroup", this, "General", 8, 8, 404, 56, 20);
  kit.Label("", rows.Parent(), "Comment:", 10, rows.Top() + 4, 90, 17);
  CommentEdit = rows.Field("CommentEdit", nullptr, 100, 290);

  rows.Group("LocationGroup", this, "Location", 8, 70, 404, 210, 20);
  Location = rows.Check("Location", "Enable");
  // The item order here is the numbering stored in Condition.Source.
  Source = kit.Combo("Source", rows.Parent(), {"From", "To", "Contact", "URI"}, 10, rows.Top(), 150, 23);
  rows.Skip(30);
  Address = kit.Check("Address", rows.Parent(), "Domain:", 10, rows.Top(), 150, 21);
  RadioPair(kit, rows, "LocalRadio", "Local", "RemoteRadio", "External", LocalRadio, RemoteRadio);
  Equal = kit.Check("Equal", rows.Parent(), "Equals:", 10, rows.Top(), 150, 21);
  Equals = rows.Field("Equals", nullptr, 170, 220);
  Reg = kit.Check("Reg", rows.Parent(), "Registration:", 10, rows.Top(), 150, 21);
  RadioPair(kit, rows, "RegisterRadio", "Registered", "UnregisterRadio", "Unregistered", RegisterRadio,
            UnregisterRadio);
  IP = kit.Check("IP", rows.Parent(), "Network:", 10, rows.Top(), 150, 21);
  RadioPair(kit, rows, "IPLocal", "Local", "IPRemote", "External", IPLocal, IPRemote);

  rows.Group("URIGroup", this, "URI", 8, 286, 404, 146, 20);
  URI = rows.Check("URI", "Enable");
  FilterEdit = rows.Field("FilterEdit", "Filter:", 170, 220);
  ReplaceEdit = rows.Field("ReplaceEdit", "Replace with:", 170, 220);
  Redirect = rows.Check("Redirect", "Redirect to new URI", 0, 300);

  // The group is kept as a member so the caller can enable or disable it. FormShow passes that
  // state on to AND and OR.
  AndOrBox = rows.Group("AndOrBox", this, "And / Or", 8, 438, 404, 44, 18);
  kit.Label("", AndOrBox, "Boolean:", 10, 20, 90, 17);
  // This pair is laid out from the rows cursor, which now sits in AndOrBox.
  RadioPair(kit, rows, "AndRadio", "AND ", "OrRadio", "OR ", AndRadio, OrRadio);

  // Only check boxes trigger AllClick. The radio buttons and the combo never affect enabling.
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
  // Run once here so the first state matches the unticked boxes.
  AllClick(nullptr);
  sipConditionFormInstance = this;
}

// Compares before clearing, so an older dialog being destroyed cannot unset a newer instance.
TSIPConditionForm::~TSIPConditionForm() {
  if (sipConditionFormInstance == this) sipConditionFormInstance = nullptr;
}

void TSIPConditionForm::FormShow(TComponent*) {
  ConditionToControls();
  // Copies the group's state as set by the caller before ShowModal. It is not changed by AllClick.
  AndRadio->SetEnabled(AndOrBox->Enabled());
  OrRadio->SetEnabled(AndOrBox->Enabled());
  CommentEdit->SetFocus();
  CommentEdit->SelectAll();
  // Runs after the load so the enabled states follow the loaded ticks, whether or not SetChecked
  // raised OnChange.
  AllClick(nullptr);
}

// Cancel copies back too. The rule dialog discards `Condition` unless the result was OK.
void TSIPConditionForm::FormClose(TComponent*) { ControlsToCondition(); }

void TSIPConditionForm::ConditionToControls() {
  CommentEdit->SetText(Condition.Comment);
  AndRadio->SetChecked(!Condition.Or);
  OrRadio->SetChecked(Condition.Or);
  Location->SetChecked(Condition.Location);
  // A stored value past the combo's items falls back to item 0. For example, Source 7 with 4 items
  // shows "From".
  Source->SetItemIndex(Condition.Source < Source->Items().size() ? Condition.Source : 0);
  Address->SetChecked(Condition.Domain);
  LocalRadio->SetChecked(Condition.DomainLocal);
  // Each pair shows one stored flag: false ticks the second button ("External", "Unregistered").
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
  // Or is read only from the AND button, so if neither button is ticked the condition is saved as
  // OR.
  Condition.Or = !AndRadio->Checked();
  Condition.Location = Location->Checked();
  // No selection (ItemIndex −1) is stored as 0.
  Condition.Source = static_cast<std::uint8_t>(Source->ItemIndex() < 0 ? 0 : Source->ItemIndex());
  Condition.Domain = Address->Checked();
  // The flag is read from the first button of each pair only.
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
  // Named as an initializer_list because the items mix a combo box with check boxes.
  for (TControl* c : std::initializer_list<TControl*>{Source, Address, IP, Equal, Reg}) c->SetEnabled(location);
  // A test's own controls need both ticks. For example, with Location off and Domain ticked, Local
  // and External stay disabled.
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
