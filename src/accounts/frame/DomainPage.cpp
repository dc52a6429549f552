/*
 * The accounts frame's domain page: it builds the domain's sheets (Domain, Limits, Options,
 * DomainKey, B&W List, Info) on the frame's page control, fills them from the stored domain record
 * and IP binding, and stores what the user changed. Open fills the controls under the frame's
 * filling flag, so filling marks nothing changed. DomainChange reacts to user edits by marking the
 * page changed and reapplying the enabling rules. SaveDomainPage copies the changed controls into
 * record_ through ControlsToDomain, checks the name, adds or renames the domain, then stores the
 * record, the binding and, if its controls changed, the DomainKey file. record_, newName_,
 * pageDomain_ and domainKeyChanged_ carry the page's state between these steps.
 */
#include "accounts/frame/DomainPage.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "accounts/pages/AccountPageTables.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/forms/AccountSelectForm.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsState.h"
#include "ui/FieldFocus.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"

using namespace ui;

namespace {

// Factor between the megabyte fields and the record's values: a field shows the stored value
// divided by it and saves the typed number multiplied by it.
constexpr std::int64_t kDomainPageKB = 1024;
// Caps applied with substr to the stored domain name and binding text before they are stored.
constexpr std::size_t kNameCapacity = 255;
constexpr std::size_t kBindingCapacity = 255;

// DomainVerifyMode by the rows of DomainVRFYList: "Default", "Use VRFY
// command", "Use RCPT TO command".
constexpr std::uint8_t kVerifyValues[] = {0, 2, 1};

// Rows of DomainServicesAccess.
enum : int { kRowAntiVirus, kRowAntiSpam, kRowChallenge, kRowIM, kRowGroupWare, kRowSIP, kServiceRows };

std::string NumberText(std::int64_t v) { return std::to_string(v); }

}  // namespace

// The page registers itself with the frame only once every component exists; the destructor
// removes the registration, so the frame is left holding no pointer to a destroyed page.
TDomainPage::TDomainPage(TFrameAccounts& frame) : TAccountPageKit(frame, kPageDomain) {
  CreateComponents();
  frame_.SetAccountPage(kPageDomain, this);
}

TDomainPage::~TDomainPage() { frame_.SetAccountPage(kPageDomain, nullptr); }

void TDomainPage::CreateComponents() {
  // Gives edits, combo boxes and check boxes the page's change handler and leaves any other
  // control as it is. It returns the control, so a creation call can be wrapped in it directly.
  auto hook = [this](TControl* control) {
    auto change = [this](TComponent* s) { DomainChange(s); };
    if (auto* edit = dynamic_cast<TCustomEdit*>(control)) edit->OnChange = change;
    else if (auto* combo = dynamic_cast<TComboBox*>(control)) combo->OnChange = change;
    else if (auto* box = dynamic_cast<TCheckBox*>(control)) box->OnChange = change;
    return control;
  };
  // The name edit belongs to the frame's header; here it becomes editable.
  frame_.DomainNameEdit->SetReadOnly(false);
  frame_.DomainNameEdit->SetMaxLength(90);
  hook(frame_.DomainNameEdit);

  const int x = 8;
  int y = 8;

  DomainSheet = Sheet("DomainSheet", "Domain");
  DomainSheet->HelpContext = 201010101;
  DescriptionEdit = Edit("DescriptionEdit", DomainSheet, "Description:", x, y);
  DescriptionEdit->SetMaxLength(63);
  DomainType = Combo("DomainType", DomainSheet, "Type:", x, NextRow(y),
                     {"Standard", "ETRN/ATRN queue", "Domain alias", "Backup domain", "Distributed domain"});
  DomainToEdit = Edit("DomainToEdit", DomainSheet, "Value:", x, NextRow(y));
  DomainToEdit->SetMaxLength(62);
  DomainVRFYList = Combo("DomainVRFYList", DomainSheet, "Verification:", x, NextRow(y),
                         {"Default", "Use VRFY command", "Use RCPT TO command"});
  DefaultAlias = Edit("DefaultAlias", DomainSheet, "Default alias:", x, NextRow(y));
  DefaultAlias->SetMaxLength(255);
  AdminForwardEdit = Edit("AdminForwardEdit", DomainSheet, "E-mail:", x, NextRow(y));
  AdminForwardEdit->SetMaxLength(255);
  SelectButton = Button("SelectButton", DomainSheet, "...", x + kLabelWidth + 224, y, 28);
  SelectButton->OnClick = [this](TComponent*) { PickAccountsInto(AdminForwardEdit); };
  DomainUnknownUsersType = Combo("DomainUnknownUsersType", DomainSheet, "Action:", x, NextRow(y),
                                 {"Reject mail", "Forward to email address (Catch-all)", "Delete mail"});
  ForwardToEdit = Edit("ForwardToEdit", DomainSheet, "E-mail:", x, NextRow(y));
  ForwardToEdit->SetMaxLength(255);
  UnknownSelectButton = Button("UnknownSelectButton", DomainSheet, "...", x + kLabelWidth + 224, y, 28);
  UnknownSelectButton->OnClick = [this](TComponent*) { PickAccountsInto(ForwardToEdit); };
  // Starts disabled; ApplyRules enables it only while the unknown-users action is enabled and set
  // to row 1, forwarding.
  ForwardToEdit->SetEnabled(false);
  InfoToAdminBox = Check("InfoToAdminBox", DomainSheet, "Send information to administrator", x, NextRow(y));
  DomainIP = Combo("DomainIP", DomainSheet, "IP Address:", x, NextRow(y), {});
  // The handler is cleared before the list and the text for no binding are set, so those sets run
  // no handler; the loop below hooks the combo afterwards.
  DomainIP->OnChange = nullptr;
  DomainIP->SetStyle(csDropDown);
  DomainIP->SetItemsText(GetBindIPList());
  DomainIP->SetText(BindIPToText(""));
  // Hooked after creation; the two "..." buttons are not in the list because their clicks have
  // their own handlers.
  for (TControl* c : std::initializer_list<TControl*>{DescriptionEdit, DomainType, DomainToEdit, DomainVRFYList,
                                                      DefaultAlias, AdminForwardEdit, DomainUnknownUsersType,
                                                      ForwardToEdit, InfoToAdminBox, DomainIP})
    hook(c);

  y = 8;
  DomainOptionSheet = Sheet("DomainOptionSheet", "Limits");
  // The wider labels also place the date and notify edits, which sit at LabelWidth() beside their
  // check boxes.
  SetLabelWidth(kWideLabelWidth);
  DomainOptionSheet->HelpContext = 201010102;
  // These number edits have no members and are found again by name when filling and saving, so the
  // names here must match those strings.
  hook(NumberEdit("AccountNumberEdit", DomainOptionSheet, "Domain admin account limit (# Accounts):", x, y));
  hook(NumberEdit("DiskQuotaEdit", DomainOptionSheet, "Disk quota (MB):", x, NextRow(y)));
  hook(NumberEdit("DomainMailboxSize", DomainOptionSheet, "User mailbox size (MB):", x, NextRow(y)));
  hook(NumberEdit("DomainMBLimit", DomainOptionSheet, "User send out data limit (MB/Day):", x, NextRow(y)));
  hook(NumberEdit("DomainNumberLimit", DomainOptionSheet, "User send out messages limit (#/Day):", x, NextRow(y)));
  hook(NumberEdit("DomainMaxMsgLimit", DomainOptionSheet, "User max message size (MB):", x, NextRow(y)));
  hook(Check("DisableAllUsers", DomainOptionSheet, "Disable login to this domain", x, NextRow(y)));
  DomainExpires = Check("DomainExpires", DomainOptionSheet, "Expires on (yyyy/mm/dd):", x, NextRow(y));
  DomainExpiresEdit = Edit("DomainExpiresEdit", DomainOptionSheet, nullptr, x + LabelWidth(), y, 100);
  // The main window's calendar fills the date edit its Tag selects.
  DomainExpiresButton = Button("DomainExpiresButton", DomainOptionSheet, "...", x + LabelWidth() + 104, y, 28);
  DomainExpiresButton->Tag = 5;
  DomainExpiresButton->OnClick = [](TComponent* s) { PageHost().ToButtonClick(s); };
  DomainNotifyBefore =
      Check("DomainNotifyBefore", DomainOptionSheet, "Notify before expiration (Days):", x, NextRow(y));
  hook(NumberEdit("DomainNotifyEdit", DomainOptionSheet, nullptr, x + LabelWidth(), y));
  DomainDeleteWhenExpires =
      Check("DomainDeleteWhenExpires", DomainOptionSheet, "Delete domain when expired", x, NextRow(y));
  for (TControl* c :
       std::initializer_list<TControl*>{DomainExpires, DomainExpiresEdit, DomainNotifyBefore, DomainDeleteWhenExpires})
    hook(c);

  y = 8;
  DomainOtherSheet = Sheet("DomainOtherSheet", "Options");
  DomainOtherSheet->HelpContext = 201010103;
  Label(DomainOtherSheet, "Services Access", x, y);
  // The item order must follow the kRow enum, because filling and saving address the rows by those
  // indexes.
  DomainServicesAccess = frame_.Make<TCheckListBox>("DomainServicesAccess", DomainOtherSheet);
  DomainServicesAccess->SetItems(
      {"Anti-Virus", "Anti-Spam", "Challenge Response", "Instant Messaging", "GroupWare", "SIP"});
  DomainServicesAccess->SetBounds(x, y + 24, 220, 120);
  DomainServicesAccess->OnClickCheck = [this](TComponent* s) { DomainChange(s); };
  // Skips past the list box, which sits 24 below the caption and is 120 high.
  y += 150;
  DomainHost = Edit("DomainHost", DomainOtherSheet, "Hostname:", x, y);
  DomainHost->SetMaxLength(63);
  DomainFolder = Edit("DomainFolder", DomainOtherSheet, "Folder:", x, NextRow(y));
  DomainFolder->SetMaxLength(63);
  // The main window's folder browser fills the edit its Tag selects.
  DomainFolderPath = Button("DomainFolderPath", DomainOtherSheet, "...", x + kLabelWidth + 224, y, 28);
  DomainFolderPath->Tag = 9;
  DomainFolderPath->OnClick = [](TComponent* s) { PageHost().PathFolderAClick(s); };
  DomainHeadFootButton = Button("DomainHeadFootButton", DomainOtherSheet, "Header/Footer...", x, NextRow(y), 130);
  DomainHeadFootButton->OnClick = [this](TComponent*) { DomainHeadFootButtonClick(); };
  hook(DomainHost);
  hook(DomainFolder);
  // The account defaults of the domain's own "default.ini".
  TButton* defaults = Button("AccountDefButton", DomainOtherSheet, "Account Defaults...", x, NextRow(y), 140);
  defaults->Tag = 67;
  frame_.FileButtons.push_back({defaults, false});

  // Built at this point, its tab falls between "Options" and "B&W List". Its controls report to
  // DomainChange, which also sets domainKeyChanged_ for the ones IsSettingControl accepts.
  domainKey_ = std::make_unique<TDomainKeySheet>(frame_, *this, [this](TComponent* s) { DomainChange(s); });

  // Its black and white list is docked here when the sheet shows.
  BWDomainSheet = Sheet("BWDomainSheet", "B&&W List");
  BWDomainSheet->HelpContext = 201010104;

  InfoTabSheet = Sheet("InfoTabSheet", "Info");
  InfoTabSheet->HelpContext = 201010105;
  TGroupBox* info = Group("InformationBox", InfoTabSheet, "Information", x, 8, 440, 230);
  y = 20;
  // ShowDomainInfo finds these panels by name, so the names must stay as listed; the rows are
  // kRowHeight apart.
  for (const auto& [label, name] : {std::pair{"Domain name:", "DomNamePanel"}, {"Domain description", "DomDescPanel"},
                                    {"Number of accounts:", "NumbUserPanel"}, {"Administrator email:", "AdminFWBoxPanel"},
                                    {"Administrator alias:", "AdminAliasPanel"}, {"IP Address:", "IPBindPanel"},
                                    {"Hostname:", "DomainHostPanel"}}) {
    Label(info, label, 8, y);
    auto* panel = frame_.Make<TPanel>(name, info);
    panel->SetBevelOuter(bvLowered);
    panel->SetBounds(kLabelWidth, y, 230, 22);
    y += kRowHeight;
  }
  frame_.DomainPageControl->HelpContext = 2010101;
  frame_.DomainPageControl->SetActivePageIndex(0);
  // A tab switch passes a null sender, so DomainKeySheetShow loads the file only when the
  // DomainKey sheet has just become the active page.
  frame_.DomainPageControl->OnChange = [this](TComponent*) { DomainKeySheetShow(nullptr); };
}

// ---- filling --------------------------------------------------------------

void TDomainPage::Open(const TAccountPageTarget& target) {
  // When only the Info sheet is asked for and it is this page's own stored domain, only the Info
  // panels are refreshed and any unsaved edits stay in the controls.
  const int index = target.DomainIndex;
  TDataAccess& data = frame_.Data();
  if (target.InfoOnly) {
    if (index == pageDomain_ && !data.Frame.NewDomain) {
      ShowDomainInfo(index);
      return;
    }
    // A category node of another domain: the whole page shows that domain,
    // so what Save stores is what the page shows.
    frame_.ClearPageModified();
    frame_.SaveDomainButton->SetEnabled(false);
  }
  pageDomain_ = index;
  // The previous flag is restored afterwards rather than cleared, so a caller that is already
  // filling stays in that state.
  const bool filling = frame_.Filling;
  frame_.Filling = true;
  data.ServerGetDomainRecord(record_, index, false);
  newName_ = GetDomainName(index);
  // A new domain has no stored name; its record is passed through ServerConvertAccountOptions when
  // the server settings use account defaults.
  if (data.Frame.NewDomain) {
    newName_.clear();
    if (ServerSettings().UseAccountDefaults()) data.ServerConvertAccountOptions(0, "", "", record_.Bytes());
  }
  const TDomainRecord& r = record_;
  frame_.DomainNameEdit->SetText(ConvertDomainIDN(newName_, false));
  DescriptionEdit->SetText(r.Description());
  auto setNumber = [this](const char* name, std::int64_t v) {
    if (auto* edit = frame_.Find<TCustomEdit>(name)) edit->SetText(NumberText(v));
  };
  // The quota is rounded to megabytes, while the mailbox and message sizes below use integer
  // division, e.g. 1536 stored shows as 1.
  setNumber("DiskQuotaEdit", KilobytesToMegabytesRounded(r.DomainDiskQuota()));
  setNumber("AccountNumberEdit", r.DomainAdminLimit());
  // A stored type beyond the list leaves the combo's current selection unchanged; the same holds
  // for the unknown-users action below.
  if (r.DomainType() < DomainType->Count()) DomainType->SetItemIndex(r.DomainType());
  DomainToEdit->SetText(r.DomainValue());
  DefaultAlias->SetText(r.AdministratorAlias());
  AdminForwardEdit->SetText(r.AdministratorEmail());
  if (r.ForwardUnknown() < DomainUnknownUsersType->Count()) DomainUnknownUsersType->SetItemIndex(r.ForwardUnknown());
  ForwardToEdit->SetText(r.ForwardUnknownTo());
  // Reverse lookup in kVerifyValues: stored mode 1 selects row 2, "Use RCPT TO command". A mode
  // that matches no row leaves the selection unchanged.
  for (int row = 0; row < 3; ++row)
    if (kVerifyValues[row] == r.DomainVerifyMode()) DomainVRFYList->SetItemIndex(row);
  frame_.Find<TCheckBox>("DisableAllUsers")->SetChecked(r.DisableLogin());
  setNumber("DomainMailboxSize", r.DomainMailboxSize() / kDomainPageKB);
  setNumber("DomainMBLimit", r.DomainMBLimit());
  setNumber("DomainNumberLimit", r.DomainNumberLimit());
  setNumber("DomainMaxMsgLimit", r.DomainMaxMessageSize() / kDomainPageKB);
  InfoToAdminBox->SetChecked(r.InfoToAdmin());
  DomainExpires->SetChecked(r.DomainExpires());
  DomainExpiresEdit->SetText(DateToText(r.DomainExpiresOn(), true));
  DomainNotifyBefore->SetChecked(r.DomainNotifyBeforeExpiration());
  setNumber("DomainNotifyEdit", r.DomainNotifyBeforeExpirationValue());
  DomainDeleteWhenExpires->SetChecked(r.DeleteDomainWhenExpired());
  DomainHost->SetText(r.DomainHost());
  DomainFolder->SetText(r.DomainFolder());
  // A row that the global switches disabled keeps the state they gave it.
  const bool rows[kServiceRows] = {(r.DomainServices() & kDomainServiceAntiVirus) != 0,
                                   r.DomainMIAS(),
                                   r.DomainChallengeResponse(),
                                   r.DomainIM(),
                                   r.DomainGW(),
                                   (r.DomainServices() & kDomainServiceSIP) != 0};
  for (int row = 0; row < kServiceRows; ++row)
    if (DomainServicesAccess->ItemEnabled(row)) DomainServicesAccess->SetChecked(row, rows[row]);

  std::string binding;
  // Kept in BoundIPText so that saving can tell whether the binding changed and the local settings
  // must be applied again.
  data.ServerGetDomainBinding(index, binding);
  data.Frame.BoundIPText = binding;
  DomainIP->SetText(BindIPToText(binding));
  // Restored before the label and the rules are updated; ShowDomainInfo then refreshes the Info
  // panels and, when that sheet is active, the DomainKey sheet.
  frame_.Filling = filling;
  UpdateLabel();
  ApplyRules();
  ShowDomainInfo(index);
}

void TDomainPage::ShowDomainInfo(int index) {
  auto set = [this](const char* name, const std::string& text) {
    if (auto* panel = frame_.Find<TPanel>(name)) panel->SetCaption(text);
  };
  TDomainRecord r;
  std::string binding;
  // A new domain has no stored record, so the page's own record_ fills the panels; the binding
  // stays empty and shows as no binding.
  if (frame_.Data().Frame.NewDomain) {
    r = record_;
  } else {
    frame_.Data().ServerGetDomainRecord(r, index, false);
    frame_.Data().ServerGetDomainBinding(index, binding);
  }
  set("DomNamePanel", ConvertDomainIDN(GetDomainName(index), false));
  set("DomDescPanel", r.Description());
  const TDomain* domain = frame_.DomainObject(index);
  set("NumbUserPanel", domain ? NumberText(domain->AccountTotal) : std::string());
  set("AdminFWBoxPanel", r.AdministratorEmail());
  std::string aliases = r.AdministratorAlias();
  // The stored alias list is separated by ';'; the panel shows the aliases separated by spaces.
  for (char& c : aliases)
    if (c == ';') c = ' ';
  set("AdminAliasPanel", aliases);
  set("IPBindPanel", BindIPToText(binding));
  set("DomainHostPanel", r.DomainHost());
  // Must be reset before the call below, because DomainKeySheetShow skips loading while this flag
  // is set.
  domainKeyChanged_ = false;
  DomainKeySheetShow(&frame_);
}

void TDomainPage::DomainKeySheetShow(TComponent* sender) {
  // Nothing reloads while the user's DomainKey edits are unsaved, so switching tabs never
  // overwrites them; a hidden domain panel loads nothing either.
  if (domainKeyChanged_ || !frame_.DomainPanel->Visible()) return;
  // A sender that is the sheet itself loads the file even before the sheet becomes the active
  // page; any other sender needs the sheet to be active.
  if (frame_.DomainPageControl->ActivePage() != domainKey_->DomainKeySheet && sender != domainKey_->DomainKeySheet)
    return;
  // Loading sets the controls; under the filling flag that is no change of
  // the page. The stored name, as the save writes the file under it (an
  // international name's folder is its "xn--" form).
  const bool filling = frame_.Filling;
  frame_.Filling = true;
  domainKey_->LoadDomainKey(GetDomainName(pageDomain_));
  frame_.Filling = filling;
  domainKey_->ApplyRules();
}

// ---- changes and rules ------------------------------------------------------

void TDomainPage::UpdateLabel() {
  // E.g. the name "example.com" with the description "Main" gives "example.com (Main)"; an empty
  // description gives the name alone.
  std::string label = frame_.DomainNameEdit->Text();
  if (!DescriptionEdit->Text().empty()) label += " (" + DescriptionEdit->Text() + ")";
  frame_.DomainLabel->SetCaption(label);
}

void TDomainPage::DomainChange(TComponent* sender) {
  // Control sets made while filling are not user changes and are ignored.
  if (frame_.Filling) return;
  UpdateLabel();
  // A null sender still marks the page changed, but through PageChanged rather than UserChange.
  if (sender) frame_.UserChange(sender);
  else frame_.PageChanged();
  if (domainKey_->IsSettingControl(sender)) domainKeyChanged_ = true;
  ApplyRules();
}

void TDomainPage::Refresh() { ApplyRules(); }

void TDomainPage::ApplyRules() {
  const int t = DomainType->ItemIndex();
  DomainVRFYList->SetEnabled(t == kDomainBackup || t == kDomainDistributed);
  // Administrator fields are enabled for standard domains and for the first domain of any type;
  // saving the first domain requires an administrator e-mail.
  const bool admin = t == kDomainStandard || pageDomain_ == 0;
  DefaultAlias->SetEnabled(admin);
  AdminForwardEdit->SetEnabled(admin);
  SelectButton->SetEnabled(admin);
  DomainUnknownUsersType->SetEnabled(t == kDomainStandard);
  InfoToAdminBox->SetEnabled(t == kDomainStandard);
  DomainToEdit->SetEnabled(t != kDomainStandard);
  // Row 1 of the action list is "Forward to email address (Catch-all)"; the select button follows
  // the edit.
  ForwardToEdit->SetEnabled(DomainUnknownUsersType->Enabled() && DomainUnknownUsersType->ItemIndex() == 1);
  UnknownSelectButton->SetEnabled(ForwardToEdit->Enabled());
  // The expiry sub-options need both the main window's "UseDomainExpiration" setting and this
  // domain's own expiry check.
  const bool expiry = frame_.FrameHost().SettingChecked("UseDomainExpiration") && DomainExpires->Checked();
  DomainNotifyBefore->SetEnabled(expiry);
  frame_.Find<TControl>("DomainNotifyEdit")->SetEnabled(expiry);
  DomainDeleteWhenExpires->SetEnabled(expiry);
  domainKey_->ApplyRules();
}

// ---- buttons ----------------------------------------------------------------

void TDomainPage::PickAccountsInto(TEdit* edit) {
  TShellServices& services = PageHost().HostServices();
  // Without a picker service the button does nothing. The edit is changed only when a selection is
  // confirmed.
  if (!services.HasPicker()) return;
  std::string value = edit->Text();
  if (services.Picker().SelectItem("", value, true, TAccountSelectForm::kPickAccount)) edit->SetText(value);
}

std::string TDomainPage::HeaderFooterFile() const {
  // The folder of an international name is its "xn--" form, as the domain
  // list holds it; a name that cannot be a folder names no file.
  const std::string folder = DomainConfigFolder(ConvertDomainIDN(Trim(frame_.DomainNameEdit->Text()), true));
  return folder.empty() ? std::string() : folder + "tags.dat";
}

void TDomainPage::DomainHeadFootButtonClick() {
  const std::string path = HeaderFooterFile();
  if (!path.empty()) PageHost().HostServices().Dialogs().EditHeaderFooterFile(path);
}

// ---- storing ---------------------------------------------------------------

bool TDomainPage::Warn(const std::string& text, TComponent* focus) {
  // Always gives false, so callers can write `return Warn(...)` or `ok = Warn(...)` to fail the
  // operation.
  TMessageBoxRequest request;
  request.Owner = &frame_;
  request.Text = text;
  request.Caption = "Warning";
  request.Kind = TMsgKind::Warning;
  Application().Dialogs().MessageBox(request);
  FocusField(dynamic_cast<TWinControl*>(focus));
  return false;
}

bool TDomainPage::ControlsToDomain() {
  // The work is done on a copy, and record_ is replaced only when every number was accepted. Only
  // controls the frame reports as changed are copied, so with several domains selected the fields
  // left untouched keep each domain's own stored value.
  TDomainRecord r = record_;
  auto changed = [this](const char* name) { return frame_.ControlChanged(frame_.FindComponent(name), false, false); };
  auto text = [this](const char* name) { return frame_.Find<TCustomEdit>(name)->Text(); };
  auto checked = [this](const char* name) { return frame_.Find<TCheckBox>(name)->Checked(); };
  bool ok = true;
  // A number the field cannot hold is refused, as on the account pages.
  auto number = [&](const char* name, std::int64_t max, std::int64_t scale, std::int64_t& value) {
    // After the first refusal the remaining numbers are skipped, so only one warning shows. An
    // empty field counts as 0.
    if (!ok) return false;
    const std::string shown = text(name);
    const std::string t = Trim(shown);
    value = 0;
    auto* control = frame_.Find<TControl>(name);
    if (!t.empty() && !ParseWholeNumber(t, value)) {
      ok = Warn(FieldMessage(control, "'" + shown + "' is not a valid integer value."), control);
      return false;
    }
    // The range check divides the maximum by the scale before multiplying, so the product always
    // fits: for the quota the limit is 2147483647 / 1024 = 2097151, and 2097151 * 1024 =
    // 2147482624.
    if (value < 0 || value > max / scale) {
      ok = Warn(FieldMessage(control, "'" + shown + "' is not in the valid integer range of (0.." +
                                          std::to_string(max / scale) + ")."),
                control);
      return false;
    }
    value *= scale;
    return true;
  };
  constexpr std::int64_t kI32 = std::numeric_limits<std::int32_t>::max();
  std::int64_t v = 0;
  if (changed("DescriptionEdit")) r.SetDescription(text("DescriptionEdit"));
  if (changed("DiskQuotaEdit") && number("DiskQuotaEdit", kI32, kDomainPageKB, v)) r.SetDomainDiskQuota(std::int32_t(v));
  // 65535 is the most the record's 16-bit admin limit can hold.
  if (changed("AccountNumberEdit") && number("AccountNumberEdit", 65535, 1, v)) r.SetDomainAdminLimit(std::uint16_t(v));
  // An index of -1, with nothing chosen, keeps the stored value; the same guard applies to the
  // other combo boxes.
  if (changed("DomainType") && DomainType->ItemIndex() >= 0) r.SetDomainType(std::uint8_t(DomainType->ItemIndex()));
  if (changed("DomainToEdit")) r.SetDomainValue(text("DomainToEdit"));
  if (changed("DefaultAlias")) r.SetAdministratorAlias(text("DefaultAlias"));
  if (changed("AdminForwardEdit")) r.SetAdministratorEmail(text("AdminForwardEdit"));
  if (changed("DomainUnknownUsersType") && DomainUnknownUsersType->ItemIndex() >= 0)
    r.SetForwardUnknown(std::uint8_t(DomainUnknownUsersType->ItemIndex()));
  if (changed("ForwardToEdit")) r.SetForwardUnknownTo(text("ForwardToEdit"));
  if (changed("DomainVRFYList") && DomainVRFYList->ItemIndex() >= 0)
    r.SetDomainVerifyMode(kVerifyValues[DomainVRFYList->ItemIndex()]);
  if (changed("DisableAllUsers")) r.SetDisableLogin(checked("DisableAllUsers"));
  if (changed("DomainMailboxSize") && number("DomainMailboxSize", kI32, kDomainPageKB, v)) r.SetDomainMailboxSize(std::int32_t(v));
  if (changed("DomainMBLimit") && number("DomainMBLimit", kI32, 1, v)) r.SetDomainMBLimit(std::int32_t(v));
  if (changed("DomainNumberLimit") && number("DomainNumberLimit", kI32, 1, v)) r.SetDomainNumberLimit(std::int32_t(v));
  if (changed("DomainMaxMsgLimit") && number("DomainMaxMsgLimit", kI32, kDomainPageKB, v))
    r.SetDomainMaxMessageSize(std::int32_t(v));
  if (changed("InfoToAdminBox")) r.SetInfoToAdmin(checked("InfoToAdminBox"));
  if (changed("DomainExpires")) r.SetDomainExpires(checked("DomainExpires"));
  if (changed("DomainExpiresEdit")) {
    const std::string date = text("DomainExpiresEdit");
    // An empty date edit stores 0.0.
    r.SetDomainExpiresOn(date.empty() ? 0.0 : TextToDate(date));
  }
  if (changed("DomainNotifyBefore")) r.SetDomainNotifyBeforeExpiration(checked("DomainNotifyBefore"));
  if (changed("DomainNotifyEdit") && number("DomainNotifyEdit", kI32, 1, v))
    r.SetDomainNotifyBeforeExpirationValue(std::int32_t(v));
  if (changed("DomainDeleteWhenExpires")) r.SetDeleteDomainWhenExpired(checked("DomainDeleteWhenExpires"));
  if (changed("DomainHost")) r.SetDomainHost(text("DomainHost"));
  if (changed("DomainFolder")) r.SetDomainFolder(text("DomainFolder"));
  // All six rows are written from their checks, including disabled rows, which show the state they
  // were given when the page was filled.
  if (changed("DomainServicesAccess")) {
    r.SetDomainMIAS(DomainServicesAccess->Checked(kRowAntiSpam));
    r.SetDomainChallengeResponse(DomainServicesAccess->Checked(kRowChallenge));
    r.SetDomainIM(DomainServicesAccess->Checked(kRowIM));
    r.SetDomainGW(DomainServicesAccess->Checked(kRowGroupWare));
    std::uint8_t flags = 0;
    if (DomainServicesAccess->Checked(kRowAntiVirus)) flags |= kDomainServiceAntiVirus;
    if (DomainServicesAccess->Checked(kRowSIP)) flags |= kDomainServiceSIP;
    r.SetDomainServices(flags);
  }
  if (!ok) return false;
  record_ = r;
  // The name only while one domain is shown: several domains keep theirs.
  if (frame_.SelectedCount() <= 1 || frame_.NewDomain())
    newName_ = ConvertDomainIDN(frame_.DomainNameEdit->Text(), true).substr(0, kNameCapacity);
  return true;
}

// Undoes the list entry and the frame's adoption of the new domain, and marks the page new again
// so the next save tries creating it afresh. It gives false so that callers can return it
// directly.
bool TDomainPage::FailNewDomain(int index) {
  RemoveDomainFromList(index);
  frame_.TakeBackNewDomain();
  frame_.Data().Frame.NewDomain = true;
  return false;
}

bool TDomainPage::SaveDomainPage() {
  TDataAccess& data = frame_.Data();
  // Only what this save does decides whether it failed.
  data.OperationFailed = false;
  const bool isNew = data.Frame.NewDomain;
  const bool several = !isNew && frame_.SelectedCount() > 1;
  // One domain: the one whose record the page shows (a category node shows
  // only another domain's "Info" sheet); several: the frame's current one.
  const int current = several ? frame_.DomainIndex() : pageDomain_;
  // A negative index means there is no domain to save.
  if (current < 0) return false;
  const std::string oldName = GetDomainName(current);
  if (several) {
    // Each of several domains starts from its own stored record.
    newName_ = oldName;
    data.ServerGetDomainRecord(record_, current, false);
    if (data.OperationFailed) return false;
  }
  if (!ControlsToDomain()) return false;
  // The name is checked only after ControlsToDomain, because that is where newName_ is read from
  // the edit.
  if (newName_.empty()) return Warn(MessageTexts::cBeName, frame_.DomainNameEdit);
  // "." and ".." would name the config folder or its parent.
  if (!IsValidDomainName(newName_) || newName_ == "." || newName_ == "..")
    return Warn(MessageTexts::cInvalidChar, frame_.DomainNameEdit);
  // The first domain must keep an administrator e-mail.
  if (current == 0 && record_.AdministratorEmail().empty())
    return Warn(MessageTexts::cPostMasterError, AdminForwardEdit);

  int at = current;
  if (isNew) {
    // Checked before the domain is added; the new domain's index is the current count, i.e. it is
    // appended at the end.
    if (IsLocalDomain(newName_)) return Warn(MessageTexts::cCheckDuplicityDomain, frame_.DomainNameEdit);
    at = GetDomainCount();
    if (!AddDomainToList(newName_, 1)) return Warn(MessageTexts::cInvalidChar, frame_.DomainNameEdit);
    // Marked as no longer new before the server calls below; any later failure restores this
    // through FailNewDomain.
    data.Frame.NewDomain = false;
    frame_.AdoptNewDomain();
  }
  bool renamed = false;
  if (!isNew && newName_ != oldName) {
    // Another letter case of the same name is refused too.
    if (IsLocalDomain(newName_)) return Warn(MessageTexts::cCheckDuplicityDomain, frame_.DomainNameEdit);
    if (!data.ServerRenameDomain(oldName, newName_) || data.OperationFailed) return false;
    renamed = true;
    // The tree node is retitled from the stored name after the rename, using the same display mode
    // as the rest of the tree.
    if (TTreeNode* node = frame_.FindDomainNode(at))
      node->SetText(DomainNodeText(ConvertDomainIDN(GetDomainName(at), false), ServerSettings().DomainDisplayMode(),
                                   record_.Description()));
  }
  if (isNew) {
    // The server is told about the new domain before its record and binding are stored; a failure
    // here removes it from the list again.
    data.ServerNotifyDomainCreated(GetDomainName(at));
    if (data.OperationFailed) return FailNewDomain(at);
  }
  data.ServerPutDomainRecord(record_, at, isNew);
  if (data.OperationFailed) return isNew ? FailNewDomain(at) : false;
  // The shown binding text is converted back to the stored form and capped at kBindingCapacity
  // before it is compared and stored.
  const std::string binding = TextToBindIP(DomainIP->Text()).substr(0, kBindingCapacity);
  data.ServerSetDomainBinding(at, binding);
  if (data.OperationFailed) return isNew ? FailNewDomain(at) : false;
  // The record is stored; a DomainKey file that could not be written keeps
  // the page changed, so the next save tries it again.
  bool keyStored = true;
  if (domainKeyChanged_) {
    // Written under newName_, the name the domain has after any rename, so the file goes into the
    // current domain folder.
    keyStored = domainKey_->SaveDomainKey(newName_);
    if (keyStored) domainKeyChanged_ = false;
  }
  if (!data.Remote() && (isNew || renamed || binding != data.Frame.BoundIPText)) {
    // Locally the domain list and the services' view of it go with the
    // settings; remotely the commands above carried the change.
    frame_.FrameHost().ApplySettings();
    data.Frame.BoundIPText = binding;
  }
  // Cleared even when the key file failed, so that the button and the tree reflect the stored
  // record; a failed key file marks the page changed again below.
  frame_.ClearPageModified();
  frame_.SaveDomainButton->SetEnabled(false);
  if (isNew)
    if (TTreeNode* node = frame_.AddDomainNode(at)) frame_.UserPanelBox->Select(node);
  if (!keyStored) {
    frame_.PageChanged();
    return false;
  }
  return true;
}
