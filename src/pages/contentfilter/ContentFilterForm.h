#pragma once
// TContentFilterForm, the "Content Filter" page: the server's content
// filters of "content.xml" (contentfilter/ContentFilterUnit.h), in their
// order of evaluation. Its content panel sits on the "Content Filters" tab
// of the main window's filtering panel, below the panel's own settings with
// the "Content filtering active" box (ContentFilterActive).
//
// It shares the data-file page's life cycle (DataFilePage.h): loaded on the
// first entry into the panel after a reload, locally or over the remote
// session; read-only after a failed load, and also when the file is there
// but holds no content-filter document (CONTENTFILTER), so that a file the
// page cannot read is never replaced by its empty view; saves one after
// another, each shown as an error when it fails (the list keeps the change
// and the next change writes the whole list again).
//
// The list `Filters` shows one row per element of `LoadedFilters`: the
// title, ticked when the filter is active. Every change (add, edit, delete,
// move, a tick, an import) writes the whole file at once and then tells the
// running services to reload their configuration; Apply is not involved.
// Deleting the last filter deletes the file (remotely, the put carries the
// delete flag).
//
// Buttons: with ContentFilterActive unticked every button is off (and a
// double click edits nothing); the row ticks and the Delete key keep
// working. "Add..." starts a filter that is active with the Reject action
// (and so, with ProcessNext 0, stops the later filters) and appends it;
// pressed with Ctrl it goes before the selected filter. Add and "Edit..."
// open the content-filter dialog through EditFilter (EditContentFilter by
// default); Cancel there changes and writes nothing. "Delete" asks "Are you
// sure to remove this item?" with "No" as the default answer while the safe
// delete confirmation is on. The arrow buttons exchange the selected filter
// with its neighbour (two writes). "Export..." and "Import..." use the
// selection dialog of ContentExportImportForm.h over a "contentfilter.xml"
// file; an import file that cannot be read or is no content-filter file is
// refused with an error before anything is shown. "B" opens the bypass list
// "cfbypass.dat" in the server file editor (list-file tag 25).
//
// Everything runs on the user-interface thread; remote transfers wait as
// the data-file page's do, with the window's messages running.
#include <functional>
#include <string>

#include "contentfilter/ContentFilterUnit.h"
#include "pages/common/DataFilePage.h"

class TContentExportImportForm;

class TContentFilterForm : public TCustomDataFilePage {
 public:
  explicit TContentFilterForm(ui::TComponent* owner);
  UI_CLASS(TContentFilterForm)

  // Edits one filter modally; true on OK with the result in the filter.
  // The content-filter dialog by default; tests put a script in its place.
  std::function<bool(TContentFilterItem& filter, bool conditionsOnly)> EditFilter;

  // All filters of the file, in file order; row i of Filters shows element i.
  TContentFilters LoadedFilters;
  // The filter being moved between the array, the list and the dialog.
  TContentFilterItem CurrentFilter;
  // Number of rows of the last ListFilters; 0 while it rebuilds.
  int ShownCount = 0;
  // Ctrl was held when Add was pressed.
  bool InsertAtSelection = false;

  ui::TTabSheet* ContentFilterSheet = nullptr;
  ui::TCheckListBox* Filters = nullptr;
  ui::TButton* ExportButton = nullptr;
  ui::TButton* ImportButton = nullptr;
  ui::TButton* CFBypassBut = nullptr;
  ui::TOpenDialog* OpenDialog = nullptr;

  void TakeFilter(int index);
  void StoreFilter(int index);
  void InsertFilter(int index);
  void RemoveFilter(int index);
  void ListFilters();

  void FiltersClick(ui::TComponent* Sender);
  void FiltersClickCheck(ui::TComponent* Sender);
  void FiltersDblClick(ui::TComponent* Sender);
  void FiltersKeyDown(ui::TComponent* Sender, std::uint16_t& key, ui::TShiftState shift);
  void AddButtonClick(ui::TComponent* Sender);
  void EditButtonClick(ui::TComponent* Sender);
  void DeleteButtonClick(ui::TComponent* Sender);
  void UpButtonClick(ui::TComponent* Sender);
  void DownButtonClick(ui::TComponent* Sender);
  void ExportButtonClick(ui::TComponent* Sender);
  void ImportButtonClick(ui::TComponent* Sender);
  void CFBypassButClick(ui::TComponent* Sender);

  // The main window's ContentFilterActive box is ticked (true without a
  // main window).
  bool FilteringActive() const;

  void RefreshButtons() override { FiltersClick(nullptr); }

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  void AfterSave() override;
  void UpdateEnabled() override;
  void ClearRows() override;
  void RowsFromText(const std::string& text) override;
  std::string RowsToText() const override;
  void RefreshRows() override { ListFilters(); }

 private:
  TContentExportImportForm& ExportImportDialog();
  int FilterCount() const { return static_cast<int>(LoadedFilters.size()); }
  void Select(int index);
  void ExchangeWith(int neighbour);
  bool filling_ = false;
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ContentFilterFormRow();
