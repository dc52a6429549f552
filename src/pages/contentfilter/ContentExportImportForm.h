#pragma once
// TContentExportImportForm, the selection dialog that copies content
// filters between servers through a file in the content.xml format, offered
// as "contentfilter.xml". One dialog serves both ways: a check list of
// filters, "Select All", and an OK button captioned for the way chosen
// ("Export Selected Filters Now..." or "Import Selected Filters Now...")
// that carries it out. There is no Cancel button; Esc closes without a
// result.
//
// Export (PrepareExport): one row per filter of the page, ticked when the
// filter is active. OK asks for a file (default "contentfilter.xml") and
// writes the ticked filters, in list order, with the content.xml writer; a
// cancelled file dialog, or a write that failed (shown as an error), keeps
// the dialog open for another try. Exporting with nothing ticked writes an
// empty filter list.
//
// Import (PrepareImport): reads the chosen file once. A file that cannot be
// read, or that holds no content-filter document, is refused (false) and
// the caller says so; a document without filters lists no rows. A row
// starts ticked when its filter is active ("Select All" starts ticked). OK
// puts copies of the ticked filters, as stored (nothing renumbered or
// merged), into ImportedFilters for the page to append.
//
// Made once at start-up, shown modally. Texts are the console's
// translatable texts (MessageTexts.h: cExportCaption, cExport, ...).
#include <string>

#include "contentfilter/ContentFilterUnit.h"
#include "store/remote/RemoteFiles.h"
#include "ui/UI.h"

class TContentExportImportForm : public ui::TForm {
 public:
  explicit TContentExportImportForm(ui::TComponent* owner);
  ~TContentExportImportForm() override;
  UI_CLASS(TContentExportImportForm)

  // Consulted once by the close query; set again after each query.
  bool AllowClose = true;
  // The file chosen for import.
  std::string ImportFile;
  // After an import's OK: the ticked filters of the file, in file order.
  TContentFilters ImportedFilters;

  ui::TLabel* FilterLabel = nullptr;
  ui::TCheckListBox* Filters = nullptr;
  ui::TCheckBox* SelectAll = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TSaveDialog* SaveDialog = nullptr;

  void PrepareExport(const TContentFilters& filters);
  bool PrepareImport(const std::string& file);

  void FormShow(ui::TComponent* Sender);
  void SelectAllClick(ui::TComponent* Sender);
  void OKButtonClick(ui::TComponent* Sender);
  void FormCloseQuery(ui::TComponent* Sender, bool& canClose);
  void FormKeyPress(ui::TComponent* Sender, char32_t& key);
  void ExportSelected();
  bool WriteSelected(const std::string& fileName);
  void ImportSelected();

 private:
  // The filters the rows stand for: the page's when exporting, the file's
  // when importing.
  TContentFilters listed_;
};

// The dialog while it exists; nullptr otherwise.
TContentExportImportForm* ContentExportImportForm();

// Reads a file of content filters (content.xml or an export of it): Ok with
// its filters (maybe none) when it holds a CONTENTFILTER document, Missing
// when there is no such file, Failed when it cannot be read or holds
// something else.
TFetchResult ReadContentFiltersFile(const std::string& fileName, TContentFilters& filters);
// The same on the text of such a file; an empty text is Missing.
TFetchResult ContentFiltersFromText(const std::string& text, TContentFilters& filters);

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ContentExportImportFormRow();
