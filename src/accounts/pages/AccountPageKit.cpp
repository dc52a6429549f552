/*
 * Builds account-page controls on the page control of one account kind, puts their captions in a
 * label column and wires each editable control's change to the frame's UserChange.
 * TTableAccountPage makes that kit the frame's page for a kind. Open fills the controls from the
 * frame's edit buffer through the page's row table. Save writes them back, runs the account checks
 * and has the frame store the record. Both need an edit buffer and an opened position of 0 or
 * more, and otherwise do nothing; derived pages hook in through BeforeFill and AfterControls
 * around those steps.
 */
#include "accounts/pages/AccountPageKit.h"

#include <string_view>

#include "accounts/pages/AccountValidation.h"
#include "console/MessageTexts.h"
#include "foundation/StringUnit.h"
#include "store/accounts/AccountChecks.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsState.h"
#include "ui/FieldFocus.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"

using namespace ui;

TAccountPageKit::TAccountPageKit(TFrameAccounts& frame, int pageKind)
    : frame_(frame), pageControl_(frame.PageControlOf(pageKind)), controls_(frame) {}

TTabSheet* TAccountPageKit::Sheet(const char* name, const char* caption) {
  // Each new sheet resets the caption column, so a kWideLabelWidth set for an earlier sheet does
  // not carry over.
  labelWidth_ = kLabelWidth;
  return controls_.Sheet(name, pageControl_, caption);
}

void TAccountPageKit::Label(TWinControl* parent, const char* caption, int x, int y) {
  // Moves the caption 4 pixels down to line up with a 24-high field, and leaves 8 pixels before
  // the field that starts at x + labelWidth_.
  controls_.Label("", parent, caption, x, y + 4, labelWidth_ - 8, 18);
}

TEdit* TAccountPageKit::Edit(const char* name, TWinControl* parent, const char* caption, int x, int y, int width) {
  if (caption) Label(parent, caption, x, y);
  // Without a caption there is no label and the field starts at x itself; with one it starts after
  // the caption column.
  auto* edit = controls_.Edit(name, parent, caption ? x + labelWidth_ : x, y, width, 24);
  edit->OnChange = [this](TComponent* s) { frame_.UserChange(s); };
  return edit;
}

TMemo* TAccountPageKit::Memo(const char* name, TWinControl* parent, const char* caption, int x, int y, int height) {
  if (caption) Label(parent, caption, x, y);
  auto* memo = controls_.Memo(name, parent, caption ? x + labelWidth_ : x, y, 220, height);
  memo->OnChange = [this](TComponent* s) { frame_.UserChange(s); };
  return memo;
}

TAdvancedEdit* TAccountPageKit::NumberEdit(const char* name, TWinControl* parent, const char* caption, int x,
                                           int y) {
  if (caption) Label(parent, caption, x, y);
  auto* edit = controls_.NumberEdit(name, parent, caption ? x + labelWidth_ : x, y, 80, 24);
  // Set before the change hook is attached, so this starting 0 never reaches UserChange.
  edit->SetText("0");
  edit->OnChange = [this](TComponent* s) { frame_.UserChange(s); };
  return edit;
}

TCheckBox* TAccountPageKit::Check(const char* name, TWinControl* parent, const char* caption, int x, int y,
                                  int width) {
  // A width of 0 means the caption column plus 40.
  auto* box = controls_.Check(name, parent, caption, x, y, width ? width : labelWidth_ + 40, 24);
  box->OnChange = [this](TComponent* s) { frame_.UserChange(s); };
  return box;
}

TComboBox* TAccountPageKit::Combo(const char* name, TWinControl* parent, const char* caption, int x, int y,
                                  std::vector<std::string> items) {
  if (caption) Label(parent, caption, x, y);
  auto* combo = controls_.Combo(name, parent, std::move(items), caption ? x + labelWidth_ : x, y, 220, 24);
  // Row 0 is selected before the hook is attached, so the rules that read a combo's row see row 0
  // from the start, and this selection is not reported as a change.
  combo->SetItemIndex(0);
  combo->OnChange = [this](TComponent* s) { frame_.UserChange(s); };
  return combo;
}

TRadioButton* TAccountPageKit::Radio(const char* name, TWinControl* parent, const char* caption, int x, int y) {
  auto* radio = controls_.Radio(name, parent, caption, x, y, labelWidth_ - 8, 24);
  radio->OnChange = [this](TComponent* s) { frame_.UserChange(s); };
  return radio;
}

TGroupBox* TAccountPageKit::Group(const char* name, TWinControl* parent, const char* caption, int x, int y,
                                  int width, int height) {
  return controls_.Group(name, parent, caption, x, y, width, height);
}

TButton* TAccountPageKit::Button(const char* name, TWinControl* parent, const char* caption, int x, int y,
                                 int width) {
  // One pixel higher and two pixels taller than a 24-high field, so the button frames the row.
  return controls_.Button(name, parent, caption, x, y - 1, width, 26);
}

void TAccountPageKit::FileButtons(const char* name, TWinControl* parent, int x, int y, const char* caption,
                                  int viewTag, int browseTag) {
  const std::string base = name;
  // ":" is a button as narrow as "...".
  const int width = std::string_view(caption) == ":" ? 28 : kFileButtonWidth;
  // Names are the base plus View or Browse: base "ListFile" gives ListFileView and ListFileBrowse,
  // which the mailing list rules enable and disable by name.
  TButton* view = Button((base + "View").c_str(), parent, caption, x, y, width);
  view->Tag = viewTag;
  // The pair's flag is false for the view button and true for the browse button.
  frame_.FileButtons.push_back({view, false});
  // A browseTag of 0 means there is no browse button.
  if (browseTag == 0) return;
  // Starts 4 pixels right of the view button: at x 300 with width 100 it starts at 404.
  TButton* browse = Button((base + "Browse").c_str(), parent, "...", x + width + 4, y, 28);
  browse->Tag = browseTag;
  frame_.FileButtons.push_back({browse, true});
}

void TAccountPageKit::BlackWhiteSheet(const char* sheetName, const char* boxName) {
  TTabSheet* sheet = Sheet(sheetName, "B&&W List");
  // The box above the list that the black and white list page docks below it.
  auto* top = frame_.Make<TPanel>("", sheet);
  top->SetBevelOuter(bvNone);
  top->SetAlign(alTop);
  top->SetHeight(36);
  Check(boxName, top, "Active", 8, 8);
}

// ---- a page mapped by one table ----

TTableAccountPage::TTableAccountPage(TFrameAccounts& frame, int pageKind, std::span<const TAccountControlRow> rows,
                                     const char* aliasEdit)
    : TAccountPageKit(frame, pageKind), pageKind_(pageKind), rows_(rows), aliasEdit_(aliasEdit) {
  // The destructor clears this registration again, so the frame does not keep a page that is gone.
  frame_.SetAccountPage(pageKind_, this);
}

TTableAccountPage::~TTableAccountPage() { frame_.SetAccountPage(pageKind_, nullptr); }

void TTableAccountPage::Open(const TAccountPageTarget&) {
  TUser* buffer = frame_.EditBuffer();
  if (!buffer || frame_.OpenedPosition() < 0) return;
  // Runs before the filling flag is set, so the derived page can adjust the record before any
  // control is written.
  BeforeFill(buffer->Account);
  // The previous flag is saved and restored rather than cleared, so a fill nested inside another
  // leaves the outer flag set.
  const bool filling = frame_.Filling;
  frame_.Filling = true;
  if (frame_.NewAccount()) pageControl_->SetActivePageIndex(0);
  // The table's values that have no control are kept in held_ for Save.
  held_ = RecordToControls(rows_, buffer->Account, &frame_);
  frame_.Filling = filling;
  // Focus moves only after the flag is restored.
  if (frame_.NewAccount())
    if (auto* alias = frame_.Find<TWinControl>(aliasEdit_)) alias->SetFocus();
}

bool TTableAccountPage::Save() {
  TUser* buffer = frame_.EditBuffer();
  if (!buffer || frame_.OpenedPosition() < 0) return false;
  frame_.Data().OperationFailed = false;
  // Whether each control is written is decided by the frame's ControlChanged; held_ supplies the
  // values that have no control.
  const TBindResult result = ControlsToRecord(
      rows_, &frame_, held_,
      [this](TComponent* control, bool singleOnly) { return frame_.ControlChanged(control, false, singleOnly); },
      buffer->Account);
  if (!result.Ok) {
    TMessageBoxRequest request;
    request.Owner = &frame_;
    request.Text = result.Message;
    request.Caption = "Warning";
    request.Kind = TMsgKind::Warning;
    Application().Dialogs().MessageBox(request);
    FocusField(dynamic_cast<TWinControl*>(result.Control));
    return false;
  }
  AfterControls(buffer->Account);
  // && short-circuits, so the frame stores only a record that passed the checks.
  return Validate(buffer->Account) && frame_.StoreEditBuffer();
}

bool TTableAccountPage::Validate(const TAccountRecord& record) {
  const TUser* opened = frame_.OpenedAccount();
  TAccountCheckInput input;
  input.Record = record;
  // Stored is the opened account's record, or null when none is opened or the opened account is
  // the edit buffer itself.
  input.Stored = opened && opened != frame_.EditBuffer() ? &opened->Account : nullptr;
  if (auto* confirm = frame_.Find<TCustomEdit>("ConfirmEdit")) input.Confirm = confirm->Text();
  // Zero or one selected account counts as single.
  input.SingleSelected = frame_.SelectedCount() <= 1;
  input.Domain = GetDomainName(frame_.DomainIndex());
  input.DomainDisplay = ConvertDomainIDN(input.Domain, false);
  input.PasswordPolicy = ServerSettings().PasswordPolicy();
  // Only Yes counts as accepting; No and Cancel both give ValidateAccount false.
  auto ask = [this] {
    TMessageBoxRequest request;
    request.Owner = &frame_;
    request.Text = MessageTexts::cMailboxPasswordPolicy;
    request.Caption = "Warning";
    request.Kind = TMsgKind::Warning;
    request.Buttons = mbYesNoCancel;
    return Application().Dialogs().MessageBox(request) == mrYes;
  };
  const TAccountCheck check = ValidateAccount(input, frame_.Data(), ask);
  if (check == TAccountCheck::Ok) return true;
  // A failed check with no message text fails quietly: it shows no box and focuses nothing, but
  // the result is still false.
  if (const std::string message = AccountCheckMessage(check); !message.empty()) {
    TMessageBoxRequest request;
    request.Owner = &frame_;
    request.Text = message;
    request.Caption = "Warning";
    request.Kind = TMsgKind::Warning;
    Application().Dialogs().MessageBox(request);
    // The administrator goes on where the refused value stands.
    if (const char* field = RefusedField(check, record)) FocusField(frame_.Find<TWinControl>(field));
  }
  return false;
}

const char* TTableAccountPage::RefusedField(TAccountCheck check, const TAccountRecord& record) const {
  // The mailbox edit is blamed only for user accounts; other kinds fall back to the page's alias
  // edit.
  const bool user = record.IsUser();
  switch (check) {
    case TAccountCheck::InvalidChar:
      // Example: a user whose mailbox fails IsValidAlias in mailbox mode gets MailboxEdit focused;
      // with a valid mailbox the alias edit is focused instead.
      return user && !IsValidAlias(record.Mailbox(), kAliasMailboxMode) ? "MailboxEdit" : aliasEdit_;
    case TAccountCheck::NameAlias: return user && record.Mailbox().empty() ? "MailboxEdit" : aliasEdit_;
    case TAccountCheck::AliasDuplicity: return aliasEdit_;
    case TAccountCheck::Confirm: return "ConfirmEdit";
    case TAccountCheck::MailboxPassword: return "MailboxEdit";
    case TAccountCheck::ForwardToSelf: return "ForwardToEditA";
    case TAccountCheck::Ok:
    // These have no field to focus and end at nullptr.
    case TAccountCheck::PolicyDeclined: break;
  }
  return nullptr;
}
