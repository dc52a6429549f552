/*
 * Lets the main window reach the tool dialogs through IToolDialogs. Each method looks up the
 * dialog's instance first; when it does not exist, the method does nothing, or returns false or an
 * empty text. PageDialogs() holds the one object those calls go through.
 */
#include "pages/tools/PageDialogs.h"

#include "pages/contentfilter/HeaderFooterForm.h"
#include "pages/misc/TarpitForm.h"
#include "pages/services/ServiceItemForm.h"
#include "pages/tools/AboutForm.h"
#include "pages/tools/DiagnosticsForm.h"
#include "pages/tools/ODBCForm.h"

bool TPageDialogs::ShowDatabase(int use) {
  TODBCForm* form = ODBCForm();
  if (!form) return false;
  // The Tag is read later by TODBCForm::CreateTablesButClick to choose which tables to create or
  // drop.
  form->Tag = use;
  // A migration source or a list's database has no tables of ours.
  const bool tables = use != 4 && use != 5;
  // Both buttons are set on every call, so tags 4 and 5 do not leave the buttons off for a later
  // show with another tag.
  form->CreateTablesBut->SetEnabled(tables);
  form->DropTablesBut->SetEnabled(tables);
  return form->ShowModal() == ui::mrOk;
}

std::string TPageDialogs::GetConnectionString() const {
  const TODBCForm* form = ODBCForm();
  return form ? form->GetConnectionString() : std::string();
}

void TPageDialogs::SetConnectionString(const std::string& text) {
  if (TODBCForm* form = ODBCForm()) form->SetConnectionString(text);
}

ui::TForm* TPageDialogs::DatabaseDialog() const { return ODBCForm(); }

void TPageDialogs::ShowDiagnostics() {
  TDiagnosticsForm* form = DiagnosticsForm();
  if (!form) return;
  form->ShowModal();
  // Runs after the modal window has closed, so the checks stop however it was closed.
  form->StopChecks();
}

void TPageDialogs::ShowAbout() {
  if (TAboutForm* form = AboutForm()) form->ShowModal();
}

bool TPageDialogs::ShowServiceItem(const std::string& label, int serviceType) {
  TServiceItemForm* form = ServiceItemForm();
  return form && form->Execute(label, serviceType);
}

void TPageDialogs::ShowTarpit() {
  if (TTarpitForm* form = TarpitForm()) form->ShowModal();
}

void TPageDialogs::EditHeaderFooterFile(const std::string& path) { ::EditHeaderFooterFile(path); }

bool TPageDialogs::EditHeaderFooter(std::string& header, std::string& footer) {
  return ::EditHeaderFooter(header, footer);
}

// A function-local static: made on first use and shared by every caller.
TPageDialogs& PageDialogs() {
  static TPageDialogs dialogs;
  return dialogs;
}
