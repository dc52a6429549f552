/*
 * The IM trusted-hosts page: a sorted two-column list over "imhosts.dat", built on TDataFilePage.
 * ParseLine and FormatLine delegate to IMHostFile. AddRow and EditRow edit the domain and host
 * through the shared item dialog, and DisplayRow gives every row the same image. The page lives on
 * a sheet of the host window that HostControl obtains and also stores in HostsSheet.
 */
#include "pages/tools/IMHostForm.h"

#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/InputFieldsForm.h"
#include "console/forms/ListLayouts.h"

using namespace ui;

namespace {
constexpr int kHostImage = 45;
constexpr char kDialogCaption[] = "Trusted Host";
}  // namespace

TIMHostForm::TIMHostForm(TComponent* owner)
    : TDataFilePage<THostObject>(owner, {&IMHostFormRow(),
                                         "imhosts.dat",
                                         "Trusted Hosts",
                                         "IMHostPanel",
                                         "IMHostsList",
                                         {{"Domain", 200}, {"Host", 200}},
                                         false,
                                         TRowImages::Main}) {
  SetName("IMHostForm");
  // With AutoSort set, rows appear sorted in the list, not in the order of the file.
  List->AutoSort = true;
  List->AutoSaveLayout(&ConsoleListLayouts());
}

// The sheet is remembered in HostsSheet as well as returned, so the page can refer to it later
// without asking the host again.
TWinControl* TIMHostForm::HostControl(IPageHost& main) {
  HostsSheet = HostSheet(main, kIMHostsSheetName, kIMHostsSheetCaption);
  return HostsSheet;
}

std::unique_ptr<THostObject> TIMHostForm::ParseLine(const std::string& line) const {
  return std::make_unique<THostObject>(ParseIMHostLine(line));
}

std::string TIMHostForm::FormatLine(const THostObject& row) const { return IMHostLine(row); }

// Reuses an existing item dialog if there is one; otherwise it makes one owned by this page.
TInputFieldsForm& TIMHostForm::InputDialog() {
  if (TInputFieldsForm* form = InputFieldsForm()) return *form;
  return *Make<TInputFieldsForm>("");
}

// Passing 0 as the last argument shows both dialog rows: Domain as the item and Host as the value.
bool TIMHostForm::EditHost(std::string& domain, std::string& host) {
  return InputDialog().EditItemValue(domain, host, kDialogCaption, "Domain", "Host", 0);
}

// The dialog is cleared before it opens. On cancel, false is returned and `row` is left untouched.
// On OK, a new row takes the domain from the item buffer and the host from the value buffer.
bool TIMHostForm::AddRow(std::unique_ptr<THostObject>& row) {
  TInputFieldsForm& dialog = InputDialog();
  dialog.ClearFields();
  if (!EditHost(dialog.ItemBuffer, dialog.ValueBuffer)) return false;
  row = std::make_unique<THostObject>();
  row->Domain = dialog.ItemBuffer;
  row->Host = dialog.ValueBuffer;
  return true;
}

bool TIMHostForm::EditRow(THostObject& row) { return EditHost(row.Domain, row.Host); }

// Every row gets the same image (kHostImage). The domain fills the first column and the host the
// second.
void TIMHostForm::DisplayRow(THostObject& row, int& image, std::string& caption, std::vector<std::string>& sub) {
  image = kHostImage;
  caption = row.Domain;
  sub = {row.Host};
}

const TPageRow& IMHostFormRow() {
  static const TPageRow row{.FormName = "TIMHostForm",
                            .CreationRank = 74,
                            .Factory = MakeConsoleForm<TIMHostForm>,
                            .Page = TSettingsPageKind::IMHost,
                            .Panel = "InstantMessagingPanel",
                            .PanelRank = 1,
                            .Reload = TReloadStep::Reset,
                            .ReloadRank = 27};
  return row;
}
