/*
 * Keeps LoadedFilters as the only copy of the file's filters and mirrors it into the check list
 * Filters, row i for element i. The data-file base class loads through ClearRows and RowsFromText,
 * saves through RowsToText, and then calls AfterSave, which has the host reload its services.
 * Every edit follows the same path: the handler moves one filter through CurrentFilter with
 * TakeFilter, then changes the array with StoreFilter, InsertFilter or RemoveFilter, each of which
 * calls SaveFile. ListFilters then rebuilds the rows, and Select restores the selection and the
 * button states. The filling_ flag stops rows ticked by code from being written back as user
 * ticks.
 */
#include "pages/contentfilter/ContentFilterForm.h"

#include <algorithm>

#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "pages/contentfilter/ContentExportImportForm.h"
#include "pages/contentfilter/ContentFilterItemForm.h"
#include "store/settings/ServerSettingsState.h"

using namespace ui;

namespace {

constexpr char kContentFilterFormXMLFilter[] = "XML files (*.xml)|*.XML";
constexpr char kImportFileName[] = "contentfilter.xml";
// The list-file row that opens the content-filter bypass list.
constexpr int kBypassListTag = 25;
constexpr int kBarTop = 6;
constexpr int kBarHeight = 25;
constexpr int kBarGap = 6;

}  // namespace

TContentFilterForm::TContentFilterForm(TComponent* owner)
    : TCustomDataFilePage(owner,
                          {&ContentFilterFormRow(), "content.xml", "Content Filter", "ContentPanel", "", {}}) {
  SetName("ContentFilterForm");
  EditFilter = [](TContentFilterItem& filter, bool conditionsOnly) { return EditContentFilter(filter, conditionsOnly); };
  // OnClick and OnChange both lead to FiltersClick, so the buttons follow the selection whether
  // the mouse or the keyboard moves it.
  Filters = Make<TCheckListBox>("Filters", ContentPanel);
  Filters->SetAlign(alClient);
  Filters->OnClick = [this](TComponent* s) { FiltersClick(s); };
  Filters->OnChange = [this](TComponent* s) { FiltersClick(s); };
  Filters->OnClickCheck = [this](TComponent* s) { FiltersClickCheck(s); };
  Filters->OnDblClick = [this](TComponent* s) { FiltersDblClick(s); };
  Filters->OnKeyDown = [this](TComponent* s, std::uint16_t& key, TShiftState shift) { FiltersKeyDown(s, key, shift); };
  FileButton->SetVisible(false);
  ExportButton = AddBarButton("ExportButton", "Export...");
  ImportButton = AddBarButton("ImportButton", "Import...");
  CFBypassBut = AddBarButton("CFBypassBut", "B");
  // The tag is how ListFileViewClick tells which list file this button opens.
  CFBypassBut->Tag = kBypassListTag;
  // The arrow buttons carry no text; the bar is laid out again for them.
  UpButton->SetCaption("\u25B2");
  DownButton->SetCaption("\u25BC");
  // Laid out left to right with a 6-pixel gap: Add at 0, Edit at 86, Delete at 172, Up at 258,
  // Down at 292, Export at 326, Import at 412 and B at 498.
  int left = 0;
  for (auto [button, width] : {std::pair{AddButton, 80}, {EditButton, 80}, {DeleteButton, 80}, {UpButton, 28},
                               {DownButton, 28}, {ExportButton, 80}, {ImportButton, 80}, {CFBypassBut, 28}}) {
    button->SetBounds(left, kBarTop, width, kBarHeight);
    left += width + kBarGap;
  }
  // Ctrl is noted when the button is pressed, so that the click inserts.
  AddButton->OnMouseDown = [this](TComponent*, TMouseButton, TShiftState shift, int, int) {
    InsertAtSelection = (shift & ssCtrl) != 0;
  };
  AddButton->OnClick = [this](TComponent* s) { AddButtonClick(s); };
  EditButton->OnClick = [this](TComponent* s) { EditButtonClick(s); };
  DeleteButton->OnClick = [this](TComponent* s) { DeleteButtonClick(s); };
  UpButton->OnClick = [this](TComponent* s) { UpButtonClick(s); };
  DownButton->OnClick = [this](TComponent* s) { DownButtonClick(s); };
  ExportButton->OnClick = [this](TComponent* s) { ExportButtonClick(s); };
  ImportButton->OnClick = [this](TComponent* s) { ImportButtonClick(s); };
  CFBypassBut->OnClick = [this](TComponent* s) { CFBypassButClick(s); };
  // The same open dialog is set up again on each import, so earlier settings never carry over.
  OpenDialog = Make<TOpenDialog>("OpenDialog", this);
}

TWinControl* TContentFilterForm::HostControl(IPageHost& main) {
  ContentFilterSheet = HostSheet(main, "ContentFilterSheet", "Content Filters");
  // The panel's own settings (ContentFilterActive among them) fill the
  // panel until the tabs come; they move to its top so that the tabs, which
  // take the rest, do not cover them.
  auto* active = main.HostForm()->Find<TControl>("ContentFilterActive");
  // The group holding the box, and that group's parent, are taken as the panel's settings
  // container; with no box, nothing is moved.
  TWinControl* group = active ? active->Parent() : nullptr;
  TWinControl* settings = group ? group->Parent() : nullptr;
  TPanel* panel = main.ContentPanelNamed(std::string(ContentFilterFormRow().Panel));
  // Only a container that sits directly on the panel and still fills it is changed, so a second
  // hosting leaves the alTop layout as it is.
  if (settings && panel && settings->Parent() == panel && settings->Align() == alClient) {
    int bottom = 0;
    // The new height is the lowest child bottom plus one gap. For example, children ending at 40
    // and 72 give a height of 78.
    for (int i = 0; i < settings->ControlCount(); ++i)
      bottom = std::max(bottom, settings->Controls(i)->Top() + settings->Controls(i)->Height());
    settings->SetAlign(alTop);
    settings->SetHeight(bottom + kBarGap);
  }
  return ContentFilterSheet;
}

TContentExportImportForm& TContentFilterForm::ExportImportDialog() {
  // One dialog serves every export and import; a new one is made only when none exists.
  if (TContentExportImportForm* form = ContentExportImportForm()) return *form;
  return *Make<TContentExportImportForm>("");
}

bool TContentFilterForm::FilteringActive() const {
  IPageHost& main = PageHost();
  auto* box = main.HostForm() ? main.HostForm()->Find<TCheckBox>("ContentFilterActive") : nullptr;
  // No main window, or no box on it, counts as active, so the buttons are not switched off.
  return !box || box->Checked();
}

void TContentFilterForm::AfterSave() {
  PageHost().ReloadServices();
}

void TContentFilterForm::ClearRows() { LoadedFilters.clear(); }

void TContentFilterForm::RowsFromText(const std::string& text) {
  // An empty text with nothing loaded leaves the list empty and saves allowed.
  if (text.empty()) return;  // no file (or a failed load, already shown)
  // Only Failed refuses saves, so a file the page cannot read is never overwritten by its empty
  // list. Missing and Ok keep whatever the reader put into LoadedFilters.
  if (ContentFiltersFromText(text, LoadedFilters) == TFetchResult::Failed) {
    RefuseSaves();
    ShowError(this, MessageTexts::cCommandErr);
  }
}

std::string TContentFilterForm::RowsToText() const {
  // No filters left: the file goes.
  return LoadedFilters.empty() ? std::string() : ContentFiltersText(LoadedFilters);
}

void TContentFilterForm::ListFilters() {
  ShownCount = 0;
  // Adding and ticking rows would otherwise reach FiltersClickCheck and write the file once per
  // row.
  filling_ = true;
  Filters->Clear();
  ShownCount = FilterCount();
  for (const TContentFilterItem& filter : LoadedFilters)
    Filters->SetChecked(Filters->AddItem(filter.Title), filter.Active != 0);
  filling_ = false;
  // Select clamps to the last row, and an empty list is left with no selection.
  Select(0);
}

void TContentFilterForm::Select(int index) {
  filling_ = true;
  // On an empty list, min(index, -1) gives -1, which clears the selection.
  Filters->SetItemIndex(std::min(index, Filters->Count() - 1));
  filling_ = false;
  // Called directly because a selection set by code is not taken as a click.
  FiltersClick(nullptr);
}

void TContentFilterForm::FiltersClick(TComponent*) { UpdateEnabled(); }

void TContentFilterForm::UpdateEnabled() {
  TCustomDataFilePage::UpdateEnabled();
  if (!Filters) return;
  const bool writable = ListEnabled() && !ReadOnly();
  // Writable means the list is usable and the page is not read-only; every editing button also
  // needs filtering to be active.
  const bool active = writable && FilteringActive();
  const int selected = Filters->ItemIndex();
  const int rows = Filters->Count();
  Filters->SetEnabled(writable);
  // Up needs a row above and Down a row below. With three rows, row 0 turns off Up and row 2 turns
  // off Down.
  UpButton->SetEnabled(active && selected > 0);
  DownButton->SetEnabled(active && selected >= 0 && selected + 1 < rows);
  AddButton->SetEnabled(active);
  ImportButton->SetEnabled(active);
  CFBypassBut->SetEnabled(FilteringActive());
  EditButton->SetEnabled(active && rows > 0);
  DeleteButton->SetEnabled(active && rows > 0);
  ExportButton->SetEnabled(active && rows > 0);
}

void TContentFilterForm::TakeFilter(int index) {
  // An index out of range leaves CurrentFilter as it was.
  if (index >= 0 && index < FilterCount()) CurrentFilter = LoadedFilters[static_cast<std::size_t>(index)];
}

void TContentFilterForm::StoreFilter(int index) {
  // An index one past the end appends; anything further, or negative, writes nothing.
  if (index < 0 || index > FilterCount()) return;
  if (index == FilterCount()) LoadedFilters.emplace_back();
  LoadedFilters[static_cast<std::size_t>(index)] = CurrentFilter;
  SaveFile();
}

void TContentFilterForm::InsertFilter(int index) {
  // An index out of range appends, so inserting never fails.
  if (index >= 0 && index < FilterCount())
    LoadedFilters.insert(LoadedFilters.begin() + index, CurrentFilter);
  else
    LoadedFilters.push_back(CurrentFilter);
  SaveFile();
}

void TContentFilterForm::RemoveFilter(int index) {
  if (index < 0 || index >= FilterCount()) return;
  LoadedFilters.erase(LoadedFilters.begin() + index);
  SaveFile();
}

void TContentFilterForm::FiltersDblClick(TComponent* Sender) {
  if (EditButton->Enabled()) EditButtonClick(Sender);
}

void TContentFilterForm::FiltersKeyDown(TComponent* Sender, std::uint16_t& key, TShiftState) {
  if (key == VK_DELETE) DeleteButtonClick(Sender);
}

void TContentFilterForm::AddButtonClick(TComponent*) {
  // The Ctrl flag is read and cleared before any early return, so it never carries over to a later
  // click.
  const bool insert = InsertAtSelection;
  InsertAtSelection = false;
  if (ReadOnly()) return;
  TContentFilterItem filter;
  ClearContentFilterItem(filter);
  // A new filter is on and rejects; with ProcessNext 0 it also stops the
  // later filters, and the dialog shows both ticked.
  filter.Active = 1;
  filter.Actions.Reject = 1;
  // Nothing is stored or written unless the editor returns OK.
  if (!EditFilter || !EditFilter(filter, false)) return;
  CurrentFilter = filter;
  const int selected = Filters->ItemIndex();
  // The row to select afterwards: the selected row when inserting before it, or the old count,
  // which is the new last row, when appending.
  int shown = FilterCount();
  if (insert && selected >= 0 && selected < FilterCount()) {
    shown = selected;
    InsertFilter(selected);
  } else {
    StoreFilter(FilterCount());
  }
  ListFilters();
  Select(shown);
}

void TContentFilterForm::EditButtonClick(TComponent*) {
  const int selected = Filters->ItemIndex();
  // The dialog works on a copy, so Cancel leaves the array and the file untouched.
  if (ReadOnly() || ShownCount <= 0 || selected < 0 || selected >= FilterCount()) return;
  TakeFilter(selected);
  TContentFilterItem filter = CurrentFilter;
  if (!EditFilter || !EditFilter(filter, false)) return;
  CurrentFilter = filter;
  StoreFilter(selected);
  ListFilters();
  Select(selected);
}

void TContentFilterForm::DeleteButtonClick(TComponent*) {
  const int selected = Filters->ItemIndex();
  if (ReadOnly() || ShownCount <= 0 || selected < 0 || selected >= FilterCount()) return;
  // With the safe-confirmation setting on, Enter answers No.
  const TModalResult defaultAnswer = ServerSettings().SafeConfirm() ? mrNo : mrYes;
  if (AskQuestion(this, MessageTexts::cDelete, mbYesNo, defaultAnswer) != mrYes) return;
  RemoveFilter(selected);
  ListFilters();
  // Select clamps, so deleting the last row selects the new last row.
  Select(selected);
}

void TContentFilterForm::ExchangeWith(int neighbour) {
  const int selected = Filters->ItemIndex();
  if (ReadOnly() || ShownCount <= 0 || selected < 0 || selected >= FilterCount() || neighbour < 0 ||
      neighbour >= FilterCount())
    return;
  // The neighbour is copied before the first StoreFilter overwrites it. Each StoreFilter writes
  // the file, so one move makes two writes.
  const TContentFilterItem other = LoadedFilters[static_cast<std::size_t>(neighbour)];
  TakeFilter(selected);
  StoreFilter(neighbour);
  CurrentFilter = other;
  StoreFilter(selected);
  // The two rows change places without rebuilding the list.
  filling_ = true;
  // filling_ keeps the re-ticking of the two rows from reaching FiltersClickCheck.
  for (int row : {selected, neighbour}) {
    const TContentFilterItem& filter = LoadedFilters[static_cast<std::size_t>(row)];
    Filters->SetItem(row, filter.Title);
    Filters->SetChecked(row, filter.Active != 0);
  }
  filling_ = false;
  Select(neighbour);
}

void TContentFilterForm::UpButtonClick(TComponent*) { ExchangeWith(Filters->ItemIndex() - 1); }

void TContentFilterForm::DownButtonClick(TComponent*) { ExchangeWith(Filters->ItemIndex() + 1); }

void TContentFilterForm::FiltersClickCheck(TComponent*) {
  // Ticks made by code, on a read-only page, or while the list is being rebuilt are not written
  // back.
  if (filling_ || ReadOnly() || ShownCount <= 0) return;
  // Only the row whose tick changed is stored and written.
  const int row = Filters->LastCheckedRow();
  if (row < 0 || row >= FilterCount()) return;
  TakeFilter(row);
  CurrentFilter.Active = Filters->Checked(row) ? 1 : 0;
  StoreFilter(row);
}

void TContentFilterForm::ExportButtonClick(TComponent*) {
  TContentExportImportForm& dialog = ExportImportDialog();
  dialog.PrepareExport(LoadedFilters);
  // The notice appears only when the dialog closed with OK after a successful write.
  if (dialog.ShowModal() == mrOk) ShowInformation(this, MessageTexts::cFileSaved);
}

void TContentFilterForm::ImportButtonClick(TComponent*) {
  // Export works on a read-only page; import does not.
  if (ReadOnly()) return;
  OpenDialog->DefaultExt = "xml";
  OpenDialog->Filter = kContentFilterFormXMLFilter;
  OpenDialog->FileName = kImportFileName;
  if (!OpenDialog->Execute()) return;
  TContentExportImportForm& dialog = ExportImportDialog();
  if (!dialog.PrepareImport(OpenDialog->FileName)) {
    // Not a file of filters: say so rather than offer an empty choice.
    ShowError(this, MessageTexts::cCommandErr);
    return;
  }
  if (dialog.ShowModal() != mrOk) return;
  // The page may have been reset (a reload) while the dialog was open.
  if (!Loaded || ReadOnly()) return;
  // Imported filters are appended after the existing ones, in file order.
  LoadedFilters.insert(LoadedFilters.end(), dialog.ImportedFilters.begin(), dialog.ImportedFilters.end());
  const int selected = Filters->ItemIndex();
  ListFilters();
  Select(selected < 0 ? 0 : selected);
  // Comparing the save counter before and after SaveFile shows whether this write succeeded.
  const int saves = SavesDone();
  SaveFile();
  // A failed write was shown; the filters stay listed for the next write.
  if (SavesDone() > saves) ShowInformation(this, MessageTexts::cFileLoaded);
}

void TContentFilterForm::CFBypassButClick(TComponent* Sender) {
  // Without a sender, the bypass button is passed so that its tag picks the list file.
  PageHost().ListFileViewClick(Sender ? Sender : CFBypassBut);
}

const TPageRow& ContentFilterFormRow() {
  static const TPageRow row{.FormName = "TContentFilterForm",
                            .CreationRank = 8,
                            .Factory = MakeConsoleForm<TContentFilterForm>,
                            .Page = TSettingsPageKind::ContentFilter,
                            .Panel = "FilteringPanel",
                            .PanelRank = 1,
                            .Reload = TReloadStep::Reset,
                            .ReloadRank = 12};
  return row;
}
