/*
 * Runs the web sites page on the shared data-file page base. Reading fills the console's web model
 * from the file text and copies each of its hosts into a row. Writing empties the model's host
 * list, refills it from the rows in order and turns the model back into XML. Adding and editing go
 * through the one site dialog, made on first use. Each change marks the page changed and sends it
 * through the host's Apply. Row 0 is the default site and is handled apart in delete, edit and
 * display.
 */
#include "pages/services/WebServiceForm.h"

#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/ListLayouts.h"
#include "foundation/StringUnit.h"
#include "pages/services/WebHostForm.h"
#include "store/remote/RemoteFiles.h"

using namespace ui;

namespace {
constexpr int kSiteImage = 41;

// Picks token 0 (false) or token 1 (true) of the newline-separated boolean text and trims it.
std::string YesNoText(bool value) { return Trim(GetToken(MessageTexts::AD_GV_Bool, value ? 1 : 0, '\n')); }
}  // namespace

TWebServiceForm::TWebServiceForm(TComponent* owner)
    : TDataFilePage<TWebHost>(owner, {&WebServiceFormRow(),
                                      "webserver.dat",
                                      "Web Service",
                                      "WebServicePanel",
                                      "WebHostItems",
                                      {{"Web Site", 160}, {"Description", 160}, {"Path", 160}, {"Default Settings", 110}},
                                      true,
                                      TRowImages::Tree}) {
  SetName("WebServiceForm");
  // The rows come in the model's order, so Up and Down are hidden and unhooked from the list.
  for (TButton* b : {UpButton, DownButton, FileButton}) b->SetVisible(false);
  List->SetButtonUp(nullptr);
  List->SetButtonDown(nullptr);
  List->AutoSort = true;
  List->AutoSaveLayout(&ConsoleListLayouts());
  // IndexOf gives 0 for the default site and a negative value for an unknown row, so both are
  // kept. The && skips ConfirmDelete in those cases, so no question is asked.
  List->OnItemDelete = [this](TComponent*, TWebHost* row, bool& del) {
    // The default site stays.
    del = List->Objects().IndexOf(row) > 0 && ConfirmDelete();
  };
}

TWinControl* TWebServiceForm::HostControl(IPageHost& main) {
  WebSheet = HostSheet(main, "WebSheet", "Web Service");
  return WebSheet;
}

// Reuses the dialog that already exists. Otherwise it makes one, which registers itself as the
// instance.
TWebHostForm& TWebServiceForm::HostDialog() {
  if (TWebHostForm* form = WebHostForm()) return *form;
  return *Make<TWebHostForm>("");
}

void TWebServiceForm::ResetLoaded() {
  TDataFilePage::ResetLoaded();
  // A reload must not leave an earlier change waiting for SaveChanges.
  Changed = false;
}

void TWebServiceForm::BeforeLoad() {
  // A legacy configuration becomes "webserver.dat" before the page reads it.
  if (!Remote) LoadWebSettings();
  Changed = false;
}

// Each row is its own copy of a host, so editing rows never touches the model until RowsToText
// rebuilds it.
void TWebServiceForm::RowsFromText(const std::string& text) {
  LoadWebSettingsText(text);
  for (const TWebHost& host : WebSettings().Hosts) List->Objects().Add(std::make_unique<TWebHost>(host));
}

std::string TWebServiceForm::RowsToText() const {
  // The global options stay as read; the sites are the rows.
  ClearWebHosts(true);
  TWebSettings& s = WebSettings();
  // Pushing in list order keeps row 0 first, so the default site stays first in the file.
  for (int i = 0; i < List->Objects().Count(); ++i) s.Hosts.push_back(*List->Objects()[i]);
  return WebSettingsToXML();
}

void TWebServiceForm::MarkChanged() {
  PageHost().ConfigChange(this);
  Changed = true;
}

void TWebServiceForm::PageSaveMessage() {
  MarkChanged();
  // With a host, Apply reaches SaveChanges. Without one, the page saves at once, unforced, which
  // Changed allows because it was just set.
  if (HasPageHost())
    PageHost().ApplySettings(true, false);
  else
    SaveChanges(false);
}

void TWebServiceForm::SaveChanges(bool forced) {
  // Does nothing until loaded, while unchanged unless forced, and when read-only.
  if (!Loaded || (!Changed && !forced) || ReadOnly()) return;
  const int before = SavesDone();
  SaveFile();
  // Changed is cleared only when the save count moved. A write that failed leaves it set for the
  // next Apply.
  if (SavesDone() != before) Changed = false;
}

bool TWebServiceForm::AddRow(std::unique_ptr<TWebHost>& row) {
  TWebHostForm& dialog = HostDialog();
  dialog.Clear();
  // A new site starts as a copy of the default site, when there is one, but with "Use default
  // settings" chosen.
  if (List->Objects().Count() > 0) dialog.EditHost = *List->Objects()[0];
  dialog.EditHost.UseGlobal = true;
  dialog.HostEdit->SetEnabled(true);
  if (dialog.ShowModal() != mrOk) return false;
  // The row is created only on OK, so Cancel adds nothing.
  row = std::make_unique<TWebHost>(dialog.EditHost);
  return true;
}

bool TWebServiceForm::EditRow(TWebHost& row) {
  TWebHostForm& dialog = HostDialog();
  dialog.Clear();
  dialog.EditHost = row;
  // Only the default site (index 0) gets a locked host name.
  dialog.HostEdit->SetEnabled(List->Objects().IndexOf(&row) != 0);
  const bool ok = dialog.ShowModal() == mrOk;
  if (ok) row = dialog.EditHost;
  // Re-enabled whatever the result, so the next show of the shared dialog does not inherit the
  // lock.
  dialog.HostEdit->SetEnabled(true);
  return ok;
}

void TWebServiceForm::DisplayRow(TWebHost& row, int& image, std::string& caption, std::vector<std::string>& sub) {
  const bool first = List->Objects().IndexOf(&row) == 0;
  image = kSiteImage;
  caption = first ? MessageTexts::DefaultHost : row.Name;
  std::string path = row.Path;
  // Only the default site's empty path is shown as "html\", converted to the server's separator.
  // Other empty paths stay blank.
  if (first && path.empty()) path = ApplyServerPathDelimiter("html\\");
  sub = {row.Desc, path, YesNoText(row.UseGlobal)};
}

const TPageRow& WebServiceFormRow() {
  static const TPageRow row{.FormName = "TWebServiceForm",
                            .CreationRank = 59,
                            .Factory = MakeConsoleForm<TWebServiceForm>,
                            .Page = TSettingsPageKind::WebService,
                            .Panel = "WebServicePanel",
                            .PanelRank = 1,
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 1,
                            .ApplyRank = 7};
  return row;
}
