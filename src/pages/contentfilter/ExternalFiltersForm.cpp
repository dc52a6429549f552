/*
 * Implements the External Filters page on the generic data-file page. ReadPageFile loads entries
 * with LoadFilterPlugins straight into the list's objects, so the line-based hooks (RowsFromText,
 * ParseLine, FormatLine) do nothing. Saving goes through RowsToText, which renders the whole list
 * with ExternalFiltersText. Add and Edit share one dialog, found or made by ExternalFilterDialog;
 * they fill it, show it modally and, only on OK, copy it back with ExternalFilterFromDialog. The
 * "B" bar button hands its tag, the bypass list's number, to the host's list-file viewer.
 */
#include "pages/contentfilter/ExternalFiltersForm.h"

#include <unistd.h>

#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/FileUnit.h"
#include "pages/contentfilter/ExternalFilterItemForm.h"
#include "store/remote/RemoteFiles.h"

using namespace ui;
using FiltersUnit::TFilterObject;

namespace {

// The list-file number of "staticbypass.dat" (ListFileTags.cpp).
constexpr int kStaticBypassListTag = 34;

// Reuses the registered dialog. Otherwise a new one is made, owned by this page; its constructor
// registers it, so later calls find it.
TExternalFilterItemForm& ExternalFilterDialog(TComponent& owner) {
  if (TExternalFilterItemForm* form = ExternalFilterItemForm()) return *form;
  return *owner.Make<TExternalFilterItemForm>("");
}

// Each text passes through CutField before it is stored, and the box becomes 1 or 0 in Enabled.
void ExternalFilterFromDialog(const TExternalFilterItemForm& dialog, TFilterObject& row) {
  row.Title = CutField(dialog.TitleEdit->Text());
  row.Path = CutField(dialog.ModuleEdit->Text());
  row.Message = CutField(dialog.MessageEdit->Text());
  row.SMTPMessage = CutField(dialog.SMTPMessageEdit->Text());
  row.Enabled = dialog.EnabledBox->Checked() ? 1 : 0;
}

}  // namespace

// For an entry with title "Spam", path "a.dll", message "m", enabled and an empty SMTP message,
// this gives
// "[Spam]\r\nTitle=Spam\r\nFilter=a.dll\r\nMessage=m\r\nEnabled=1\r\nSMTPMessage=\r\n\r\n". An
// empty list gives an empty text.
std::string ExternalFiltersText(const FiltersUnit::TFilterPluginList& list) {
  std::string text;
  for (int i = 0; i < list.Count(); ++i) {
    const TFilterObject& e = *list[i];
    text += "[" + e.Title + "]\r\nTitle=" + e.Title + "\r\nFilter=" + e.Path + "\r\nMessage=" + e.Message +
            "\r\nEnabled=" + (e.Enabled ? "1" : "0") + "\r\nSMTPMessage=" + e.SMTPMessage + "\r\n\r\n";
  }
  return text;
}

TExternalFiltersForm::TExternalFiltersForm(TComponent* owner)
    : TDataFilePage<TFilterObject>(owner, {&ExternalFiltersFormRow(),
                                           FiltersUnit::kStaticFiltersFile,
                                           "External Filters",
                                           "ExternalFiltersPanel",
                                           "FilterList",
                                           {{"Title", 200}, {"Module", 280}}}) {
  SetName("ExternalFiltersForm");
  StaticBypassButton = AddBarButton("StaticBypassButton", "B");
  // StaticBypassClick passes the button itself as the sender, and the tag identifies the bypass
  // list to ListFileViewClick.
  StaticBypassButton->Tag = kStaticBypassListTag;
  StaticBypassButton->SetWidth(28);
  StaticBypassButton->OnClick = [this](TComponent* s) { StaticBypassClick(s); };
}

TWinControl* TExternalFiltersForm::HostControl(IPageHost& main) {
  ExternalFiltersSheet =
      HostSheet(main, "ExternalFiltersSheet", "External Filters", {{"ContentFilterSheet", "Content Filters"}});
  // When HostSheet returns no sheet, the page falls back to the base class's host control.
  if (!ExternalFiltersSheet) return TDataFilePage::HostControl(main);
  return ExternalFiltersSheet;
}

void TExternalFiltersForm::StaticBypassClick(TComponent* Sender) {
  // A null sender, as in a call from code, is replaced by the button, so the viewer still gets the
  // bypass list's tag.
  PageHost().ListFileViewClick(Sender ? Sender : StaticBypassButton);
}

TFetchResult TExternalFiltersForm::ReadPageFile(const std::string& path, std::string&) {
  // The server's reader takes a file: remotely a temporary copy, which goes
  // as soon as it was read.
  if (Remote) {
    // The temporary copy is deleted whenever a name came back, whether or not the fetch succeeded.
    // The fetch result is returned unchanged, and the text out-parameter is never filled.
    std::string copy;
    const TFetchResult read = GetRemoteFile(path, kFetchToTempFile, {}, copy);
    if (read == TFetchResult::Ok) LoadFilterPlugins(&List->Objects(), copy, true);
    if (!copy.empty()) ::unlink(NativePath(copy).c_str());
    return read;
  }
  std::string bytes;
  // The bytes are read only to learn whether the file can be read; the loader then reads the path
  // itself.
  const TFetchResult read = LoadLocalFile(path, bytes);
  if (read == TFetchResult::Ok) LoadFilterPlugins(&List->Objects(), path, true);
  return read;
}

// The rows came in through ReadPageFile.
void TExternalFiltersForm::RowsFromText(const std::string&) {}

std::string TExternalFiltersForm::RowsToText() const { return ExternalFiltersText(List->Objects()); }

// Entries are blocks, not lines. Returning nothing here and an empty text from FormatLine leaves
// all parsing to ReadPageFile and all writing to RowsToText.
std::unique_ptr<TFilterObject> TExternalFiltersForm::ParseLine(const std::string&) const { return nullptr; }

std::string TExternalFiltersForm::FormatLine(const TFilterObject&) const { return {}; }

bool TExternalFiltersForm::AddRow(std::unique_ptr<TFilterObject>& row) {
  TExternalFilterItemForm& dialog = ExternalFilterDialog(*this);
  // Clear runs before the dialog is shown, so a new entry starts empty and enabled. The row is
  // created only on OK; on Cancel `row` is left untouched and the result is false.
  dialog.Clear();
  if (dialog.ShowModal() != mrOk) return false;
  row = std::make_unique<TFilterObject>();
  ExternalFilterFromDialog(dialog, *row);
  return true;
}

bool TExternalFiltersForm::EditRow(TFilterObject& row) {
  TExternalFilterItemForm& dialog = ExternalFilterDialog(*this);
  // The dialog is filled from the row. On Cancel the row keeps its values.
  dialog.TitleEdit->SetText(row.Title);
  dialog.ModuleEdit->SetText(row.Path);
  dialog.MessageEdit->SetText(row.Message);
  dialog.SMTPMessageEdit->SetText(row.SMTPMessage);
  dialog.EnabledBox->SetChecked(row.Enabled != 0);
  if (dialog.ShowModal() != mrOk) return false;
  ExternalFilterFromDialog(dialog, row);
  return true;
}

// The image index is left as the base class passed it.
void TExternalFiltersForm::DisplayRow(TFilterObject& row, int&, std::string& caption, std::vector<std::string>& sub) {
  caption = row.Title;
  sub = {row.Path};
}

const TPageRow& ExternalFiltersFormRow() {
  static const TPageRow row{.FormName = "TExternalFiltersForm",
                            .CreationRank = 66,
                            .Factory = MakeConsoleForm<TExternalFiltersForm>,
                            .Page = TSettingsPageKind::ExternalFilters,
                            .Panel = "FilteringPanel",
                            .PanelRank = 3,
                            .Reload = TReloadStep::ResetEnter,
                            .ReloadRank = 14};
  return row;
}
