/*
 * Implements the "Find Accounts" dialog and the mapping from an account-type choice to a stored
 * account type. The main window's console preferences fill the controls on show, and Execute
 * writes them back after "&Find". Without a main window nothing is read or stored, and
 * AccountTypeCode falls back to "Any". The one instance is kept in accountSearchFormInstance for
 * AccountSearchForm.
 */
#include "console/forms/AccountSearchForm.h"

#include "console/ControlKit.h"
#include "console/PageRow.h"
#include "console/forms/ConfigForm.h"
#include "foundation/RecordImage.h"

using namespace ui;

namespace {

TAccountSearchForm* accountSearchFormInstance = nullptr;

// The stored type of each choice but "Any".
constexpr int kStoredTypes[] = {0, 7, 1, 6, 2, 3, 4, 5};

// The console preferences of the main window; nullptr without one.
TConsolePreferences* Preferences() {
  TConfigForm* main = ConfigForm();
  return main ? &main->Prefs.Record : nullptr;
}

std::string AccountSearchFormCut127(const std::string& text) { return text.substr(0, Utf8CutLength(text, 127)); }

}  // namespace

TAccountSearchForm* AccountSearchForm() { return accountSearchFormInstance; }

int TAccountSearchForm::AccountTypeCode(std::optional<int> index) {
  if (!index) {
    const TConsolePreferences* prefs = Preferences();
    index = prefs ? prefs->AccountType() : kAccountTypeAny;
  }
  // An index outside the table, "Any" or a stored -1 for no selection, means every type.
  if (*index < 0 || *index >= static_cast<int>(std::size(kStoredTypes))) return -1;
  return kStoredTypes[*index];
}

bool TAccountSearchForm::MatchesAccountType(const TAccountRecord& record, std::optional<int> index) {
  const int code = AccountTypeCode(index);
  // With choice 1 ("Group"), only records whose type is 7 match.
  return code == -1 || code == record.U_Type();
}

TAccountSearchForm::TAccountSearchForm(TComponent* owner) : TForm(owner) {
  SetName("AccountSearchForm");
  SetCaption("Find Accounts");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 330, 160);
  const TControlKit kit(*this);
  AccountLabel = kit.Label("", this, "Account:", 10, 14, 100, 17);
  AccountEdit = Make<TEdit>("AccountEdit", this);
  AccountEdit->SetBounds(110, 10, 210, 23);
  DomainsLabel = kit.Label("", this, "Domains:", 10, 44, 100, 17);
  DomainsEdit = Make<TEdit>("DomainsEdit", this);
  DomainsEdit->SetBounds(110, 40, 210, 23);
  AccountTypeLabel = kit.Label("", this, "Account type:", 10, 74, 100, 17);
  AccountTypeBox = Make<TComboBox>("AccountTypeBox", this);
  AccountTypeBox->SetStyle(csDropDownList);
  // The items come from kAccountTypeChoices in order, so a row index is a choice index.
  AccountTypeBox->SetItems({std::begin(kAccountTypeChoices), std::end(kAccountTypeChoices)});
  AccountTypeBox->SetBounds(110, 70, 210, 23);
  FindButton = Make<TButton>("FindButton", this);
  FindButton->SetCaption("&Find");
  FindButton->ModalResult = mrOk;
  FindButton->SetDefault(true);
  FindButton->SetBounds(164, 124, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(245, 124, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  accountSearchFormInstance = this;
}

TAccountSearchForm::~TAccountSearchForm() {
  if (accountSearchFormInstance == this) accountSearchFormInstance = nullptr;
}

void TAccountSearchForm::FormShow(TComponent*) {
  if (const TConsolePreferences* prefs = Preferences()) {
    AccountEdit->SetText(prefs->FindUser());
    DomainsEdit->SetText(prefs->FindDomain());
    const int index = prefs->AccountType();
    // A stored choice outside the list, such as -1, shows "Any".
    AccountTypeBox->SetItemIndex(index >= 0 && index < AccountTypeBox->Count() ? index : kAccountTypeAny);
  }
  // Runs with or without preferences; without them the controls keep their previous content.
  AccountEdit->SetFocus();
  AccountEdit->SelectAll();
}

bool TAccountSearchForm::Execute(std::string& accountText, std::string& domainText, int& accountType) {
  if (ShowModal() != mrOk) return false;
  // The texts are cut before they are stored, so the preferences and the caller get the same text.
  accountText = AccountSearchFormCut127(AccountEdit->Text());
  domainText = AccountSearchFormCut127(DomainsEdit->Text());
  const int index = AccountTypeBox->ItemIndex();
  if (TConsolePreferences* prefs = Preferences()) {
    prefs->SetFindUser(accountText);
    prefs->SetFindDomain(domainText);
    // The row index is stored, not the type code; the caller gets the code.
    prefs->SetAccountType(index);
  }
  accountType = AccountTypeCode(index);
  return true;
}

const TPageRow& AccountSearchFormRow() {
  // Built once, on the first call.
  static const TPageRow row{
      .FormName = "TAccountSearchForm", .CreationRank = 43, .Factory = CreateConsoleForm<TAccountSearchForm>};
  return row;
}
