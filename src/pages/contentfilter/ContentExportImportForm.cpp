/*
 * Lists content filters in a check list so that they can be exported to an XML file or imported
 * from one. One dialog serves both directions: PrepareExport or PrepareImport sets the captions
 * and fills listed_, and the OK click picks the direction by the OK button's caption. Export
 * writes the checked rows of listed_ to a file chosen in a save dialog. Import copies the checked
 * rows into ImportedFilters, which keeps them after the dialog closes. AllowClose, set true on
 * show and after each close query, lets a cancelled or failed export keep the dialog open.
 */
#include "pages/contentfilter/ContentExportImportForm.h"

#include "console/MessageTexts.h"
#include "console/PageRow.h"
#include "foundation/XMLUnit.h"

using namespace ui;

namespace {

// Set by each constructor and cleared only by the destructor of that same instance;
// ContentExportImportForm hands it out, and it is nullptr when no form exists.
TContentExportImportForm* contentExportImportFormInstance = nullptr;

constexpr char kXMLFilter[] = "XML files (*.xml)|*.XML";
constexpr char kExportFileName[] = "contentfilter.xml";
constexpr char kRootName[] = "CONTENTFILTER";

}  // namespace

TContentExportImportForm* ContentExportImportForm() { return contentExportImportFormInstance; }

// filters is cleared first. The result is Missing for empty text, Ok when filters were read or
// when the text is a CONTENTFILTER document holding none, and Failed otherwise.
TFetchResult ContentFiltersFromText(const std::string& text, TContentFilters& filters) {
  filters.clear();
  if (text.empty()) return TFetchResult::Missing;
  if (ReadContentFiltersText(text, filters)) return TFetchResult::Ok;
  // Nothing read: an empty filter list is a file like any other, anything
  // else (no XML, another document) is not ours to replace.
  TXMLObject document;
  document.LoadFromString(text);
  return document.FindChild(kRootName) ? TFetchResult::Ok : TFetchResult::Failed;
}

// A load result other than Ok is passed on unchanged, and a Missing from the text becomes Failed.
TFetchResult ReadContentFiltersFile(const std::string& fileName, TContentFilters& filters) {
  filters.clear();
  std::string text;
  const TFetchResult read = LoadLocalFile(fileName, text);
  if (read != TFetchResult::Ok) return read;
  // An empty file is there but holds no filter document.
  const TFetchResult result = ContentFiltersFromText(text, filters);
  return result == TFetchResult::Missing ? TFetchResult::Failed : result;
}

TContentExportImportForm::TContentExportImportForm(TComponent* owner) : TForm(owner) {
  SetName("ContentExportImportForm");
  SetCaption("Export/Import");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  KeyPreview = true;
  SetBounds(0, 0, 360, 380);
  FilterLabel = Make<TLabel>("FilterLabel", this);
  FilterLabel->SetCaption("&Filters:");
  FilterLabel->SetBounds(8, 8, 200, 16);
  Filters = Make<TCheckListBox>("Filters", this);
  Filters->SetBounds(8, 26, 336, 276);
  SelectAll = Make<TCheckBox>("SelectAll", this);
  SelectAll->SetCaption("Select &All");
  SelectAll->SetBounds(8, 310, 150, 20);
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(144, 336, 200, 25);
  SaveDialog = Make<TSaveDialog>("SaveDialog", this);

  SelectAll->OnChange = [this](TComponent* s) { SelectAllClick(s); };
  OKButton->OnClick = [this](TComponent* s) { OKButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
  OnKeyPress = [this](TComponent* s, char32_t& k) { FormKeyPress(s, k); };
  contentExportImportFormInstance = this;
}

TContentExportImportForm::~TContentExportImportForm() {
  if (contentExportImportFormInstance == this) contentExportImportFormInstance = nullptr;
}

// Rows are added in listed_ order, so row i stays listed_[i]; WriteSelected and ImportSelected
// depend on that index match.
void TContentExportImportForm::PrepareExport(const TContentFilters& filters) {
  SetCaption(MessageTexts::cExportCaption);
  OKButton->SetCaption(MessageTexts::cExport);
  Filters->Clear();
  SelectAll->SetChecked(false);
  listed_ = filters;
  ImportedFilters.clear();
  // The active filters start selected.
  for (const TContentFilterItem& filter : listed_) Filters->SetChecked(Filters->AddItem(filter.Title), filter.Active != 0);
}

// Returns false, with no rows and an empty listed_, when the file can't be read as a filter
// document. SelectAll starts checked, but each row starts checked by its own Active flag.
bool TContentExportImportForm::PrepareImport(const std::string& file) {
  SetCaption(MessageTexts::cImportCaption);
  OKButton->SetCaption(MessageTexts::cImport);
  Filters->Clear();
  SelectAll->SetChecked(true);
  ImportFile = file;
  ImportedFilters.clear();
  TBusyCursor busy;
  if (ReadContentFiltersFile(file, listed_) != TFetchResult::Ok) {
    listed_.clear();
    return false;
  }
  for (const TContentFilterItem& filter : listed_) Filters->SetChecked(Filters->AddItem(filter.Title), filter.Active != 0);
  return true;
}

// Resetting AllowClose here keeps a veto left from an earlier export from blocking the first close
// after showing.
void TContentExportImportForm::FormShow(TComponent*) {
  AllowClose = true;
  Filters->SetFocus();
  if (Filters->Count() > 0) Filters->SetItemIndex(0);
}

void TContentExportImportForm::SelectAllClick(TComponent*) {
  for (int i = 0; i < Filters->Count(); ++i) Filters->SetChecked(i, SelectAll->Checked());
}

// The direction follows the caption set by PrepareImport or PrepareExport, and any caption other
// than cImport exports.
void TContentExportImportForm::OKButtonClick(TComponent*) {
  if (OKButton->Caption() == MessageTexts::cImport)
    ImportSelected();
  else
    ExportSelected();
}

// A false AllowClose vetoes only this one close; it is set true again so the next close goes
// through.
void TContentExportImportForm::FormCloseQuery(TComponent*, bool& canClose) {
  canClose = AllowClose;
  AllowClose = true;
}

// Escape is consumed (key set to 0) and closes the form.
void TContentExportImportForm::FormKeyPress(TComponent*, char32_t& key) {
  if (key != VK_ESCAPE) return;
  key = 0;
  Close();
}

void TContentExportImportForm::ExportSelected() {
  SaveDialog->DefaultExt = "xml";
  SaveDialog->Filter = kXMLFilter;
  SaveDialog->FileName = kExportFileName;
  // A cancelled file dialog or a failed write keeps this dialog open for
  // another try.
  if (!SaveDialog->Execute() || !WriteSelected(SaveDialog->FileName)) AllowClose = false;
}

// Both bounds keep the loop inside the rows and inside listed_. With three filters and rows 0 and
// 2 checked, selected holds listed_[0] and listed_[2]. A failed save shows cCommandErr and returns
// false.
bool TContentExportImportForm::WriteSelected(const std::string& fileName) {
  TBusyCursor busy;
  TContentFilters selected;
  for (int i = 0; i < Filters->Count() && i < static_cast<int>(listed_.size()); ++i)
    if (Filters->Checked(i)) selected.push_back(listed_[static_cast<std::size_t>(i)]);
  if (SaveContentFilters(fileName, selected)) return true;
  ShowError(this, MessageTexts::cCommandErr);
  return false;
}

void TContentExportImportForm::ImportSelected() {
  TBusyCursor busy;
  // The filters as read when the rows were listed, so that each row brings
  // the filter it shows even if the file changed since.
  ImportedFilters.clear();
  for (int i = 0; i < Filters->Count() && i < static_cast<int>(listed_.size()); ++i)
    if (Filters->Checked(i)) ImportedFilters.push_back(listed_[static_cast<std::size_t>(i)]);
}

// The registration row: rank 24, with a factory that builds the console form.
const TPageRow& ContentExportImportFormRow() {
  static const TPageRow row{
      .FormName = "TContentExportImportForm", .CreationRank = 24, .Factory = MakeConsoleForm<TContentExportImportForm>};
  return row;
}
