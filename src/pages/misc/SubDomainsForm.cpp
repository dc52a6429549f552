/*
 * Reads and writes the rows of "subdomains.dat" as "source=destination" pairs and asks the user
 * for a pair through the program's shared input dialog. ParseLine and FormatLine turn lines into
 * rows and back. AddRow and EditRow both go through AskSubDomain, which shows the stored ASCII
 * forms decoded and encodes whatever comes back. The TDataFilePage base calls these overrides, and
 * DisplayRow again shows both sides decoded.
 */
#include "pages/misc/SubDomainsForm.h"

#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/InputFieldsForm.h"
#include "foundation/StringUnit.h"
#include "store/accounts/DomainList.h"

using namespace ui;
using SubDomainsFormUnit::TSubDomain;

namespace {

// Asks for both sides, shown decoded; on OK both come back encoded.
bool AskSubDomain(TSubDomain& row) {
  // Without the shared input dialog the row is left as it was, and add or edit reports a cancel.
  TInputFieldsForm* dialog = InputFieldsForm();
  if (!dialog) return false;
  std::string source = ConvertDomainIDN(row.Source, false);
  std::string destination = ConvertDomainIDN(row.Destination, false);
  // On cancel the decoded copies are dropped and `row` is untouched.
  if (!dialog->EditItemValue(source, destination, "Subdomain", "Source", "Destination", 0)) return false;
  // Encoding happens only here, so a row read from the file keeps its text as read until it is
  // edited. CutField runs on the encoded form, which is the text that is stored.
  row.Source = CutField(ConvertDomainIDN(source, true));
  row.Destination = CutField(ConvertDomainIDN(destination, true));
  return true;
}

}  // namespace

TSubDomain ParseSubDomainLine(const std::string& line) {
  // Only the first "=" splits the line: "a=b=c" gives source "a" and destination "b=c".
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return {CutField(Trim(line)), {}};
  return {CutField(Trim(std::string_view(line).substr(0, equals))), CutField(Trim(std::string_view(line).substr(equals + 1)))};
}

// Nothing is trimmed or escaped here. An empty destination still writes "x=", which reads back as
// the same row.
std::string SubDomainLine(const TSubDomain& row) { return row.Source + "=" + row.Destination; }

TSubDomainsForm::TSubDomainsForm(TComponent* owner)
    : TDataFilePage<TSubDomain>(owner, {&SubDomainsFormRow(),
                                        "subdomains.dat",
                                        "Subdomain",
                                        "DomainsPanel",
                                        "DomainsList",
                                        {{"Source", 220}, {"Destination", 220}}}) {
  SetName("SubDomainsForm");
}

// The page goes onto its own "SubDomainsSheet" tab. When the host has no such sheet, the base
// class places it.
TWinControl* TSubDomainsForm::HostControl(IPageHost& main) {
  SubDomainsSheet = HostSheet(main, "SubDomainsSheet", "Subdomains");
  if (!SubDomainsSheet) return TDataFilePage::HostControl(main);
  return SubDomainsSheet;
}

std::unique_ptr<TSubDomain> TSubDomainsForm::ParseLine(const std::string& line) const {
  return std::make_unique<TSubDomain>(ParseSubDomainLine(line));
}

std::string TSubDomainsForm::FormatLine(const TSubDomain& row) const { return SubDomainLine(row); }

bool TSubDomainsForm::AddRow(std::unique_ptr<TSubDomain>& row) {
  // A new empty row, with the dialog's fields cleared so values from its previous use do not show.
  // `row` is set only on OK.
  auto made = std::make_unique<TSubDomain>();
  if (TInputFieldsForm* dialog = InputFieldsForm()) dialog->ClearFields();
  if (!AskSubDomain(*made)) return false;
  row = std::move(made);
  return true;
}

bool TSubDomainsForm::EditRow(TSubDomain& row) {
  // The dialog works on a copy, so a cancel leaves the stored row exactly as it was.
  TSubDomain edited = row;
  if (!AskSubDomain(edited)) return false;
  row = edited;
  return true;
}

// The image index is left as the list passes it in.
void TSubDomainsForm::DisplayRow(TSubDomain& row, int&, std::string& caption, std::vector<std::string>& sub) {
  caption = ConvertDomainIDN(row.Source, false);
  sub = {ConvertDomainIDN(row.Destination, false)};
}

const TPageRow& SubDomainsFormRow() {
  static const TPageRow row{.FormName = "TSubDomainsForm",
                            .CreationRank = 73,
                            .Factory = MakeConsoleForm<TSubDomainsForm>,
                            .Page = TSettingsPageKind::SubDomains,
                            .Panel = "AccountGlobalPanel",
                            .PanelRank = 1,
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 8};
  return row;
}
