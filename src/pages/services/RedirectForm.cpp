/*
 * Fits the route file format into the generic data-file page. The constructor gives the file name,
 * caption, panel, list name and the three column widths. ParseLine and FormatLine hand each line
 * to RedirectFile.cpp, and AddRow and EditRow run the route dialog to fill in or change a row.
 * DisplayRow shows the source as the caption and the destination and host name as sub-items, so
 * the middle field never appears. The registration row places the page on the SMTP server panel
 * and resets and shows it when the panel reloads.
 */
#include "pages/services/RedirectForm.h"

#include "console/PageHost.h"
#include "console/PageRow.h"
#include "pages/services/RouteForm.h"

using namespace ui;

TRedirectForm::TRedirectForm(TComponent* owner)
    : TDataFilePage<TRedirObject>(owner, {&RedirectFormRow(),
                                          "redirect.dat",
                                          "Routing",
                                          "RedirectPanel",
                                          "RedirectList",
                                          {{"Source", 180}, {"Destination", 180}, {"Hostname", 140}}}) {
  SetName("RedirectForm");
}

TWinControl* TRedirectForm::HostControl(IPageHost& main) {
  // The page control is looked up by name, the panel name plus "Pages". When it is not found, the
  // base class's host control is used and no Routing sheet is made, so RoutingSheet stays nullptr.
  auto* pages = main.HostForm()->Find<TPageControl>(std::string(RedirectFormRow().Panel) + "Pages");
  if (!pages) return TDataFilePage::HostControl(main);
  RoutingSheet = Make<TTabSheet>("RoutingSheet", pages);
  RoutingSheet->SetCaption("Routing");
  return RoutingSheet;
}

std::unique_ptr<TRedirObject> TRedirectForm::ParseLine(const std::string& line) const {
  return std::make_unique<TRedirObject>(ParseRedirectLine(line));
}

std::string TRedirectForm::FormatLine(const TRedirObject& row) const { return RedirectLine(row); }

TRouteForm& TRedirectForm::RouteDialog() {
  // The dialog reached through RouteForm() is reused, and a new one is made only when none exists.
  if (TRouteForm* form = RouteForm()) return *form;
  return *Make<TRouteForm>("");
}

bool TRedirectForm::AddRow(std::unique_ptr<TRedirObject>& row) {
  TRouteForm& dialog = RouteDialog();
  dialog.SourceEdit->SetText("");
  dialog.DestEdit->SetText("");
  dialog.HostEdit->SetText("");
  if (dialog.ShowModal() != mrOk) return false;
  // A new row starts default-constructed, so its Middle field is empty.
  row = std::make_unique<TRedirObject>();
  row->Source = CutField(dialog.SourceEdit->Text());
  row->Destination = CutField(dialog.DestEdit->Text());
  row->Hostname = CutField(dialog.HostEdit->Text());
  return true;
}

bool TRedirectForm::EditRow(TRedirObject& row) {
  TRouteForm& dialog = RouteDialog();
  dialog.SourceEdit->SetText(row.Source);
  dialog.DestEdit->SetText(row.Destination);
  dialog.HostEdit->SetText(row.Hostname);
  if (dialog.ShowModal() != mrOk) return false;
  // Middle is not touched, so an edited route keeps the value read from the file.
  row.Source = CutField(dialog.SourceEdit->Text());
  row.Destination = CutField(dialog.DestEdit->Text());
  row.Hostname = CutField(dialog.HostEdit->Text());
  return true;
}

void TRedirectForm::DisplayRow(TRedirObject& row, int&, std::string& caption, std::vector<std::string>& sub) {
  caption = row.Source;
  sub = {row.Destination, row.Hostname};
}

const TPageRow& RedirectFormRow() {
  static const TPageRow row{.FormName = "TRedirectForm",
                            .CreationRank = 65,
                            .Factory = MakeConsoleForm<TRedirectForm>,
                            .Page = TSettingsPageKind::Redirect,
                            .Panel = "SMTPServerPanel",
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 10};
  return row;
}
