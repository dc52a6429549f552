#pragma once
// TExternalFiltersForm, the "External Filters" page: the filter plug-ins the
// SMTP service calls for each message, as the blocks of "staticfilters.dat"
// (FilterPlugins.h), a data-file page that writes the file at once after
// every change (DataFilePage.h). Its content panel sits on the "External
// Filters" tab sheet of the main window's filtering panel, after the content
// filters. Columns "Title" and "Module"; entries are added and edited in the
// external filter dialog (ExternalFilterItemForm.h). The page reads the file
// with the server's own reader and never loads a library; remotely it reads
// a temporary copy, deleted right after.
//
// Written: per entry in list order seven lines, each ended by CR LF: "["
// title "]", "Title=", "Filter=", "Message=", "Enabled=" 1 or 0,
// "SMTPMessage=", and an empty line. What the reader does with them holds
// on the next load: a title or message holding "#" or "// " loses the rest,
// and an entry saved without a module joins the entry after it.
//
// Beside "Edit File..." the "B" button opens the bypass list
// "staticbypass.dat" in the editor.
#include <memory>
#include <string>
#include <vector>

#include "contentfilter/FilterPlugins.h"
#include "pages/common/DataFilePage.h"

class TExternalFiltersForm : public TDataFilePage<FiltersUnit::TFilterObject> {
 public:
  explicit TExternalFiltersForm(ui::TComponent* owner);
  UI_CLASS(TExternalFiltersForm)

  // The "B" button: the bypass list in the editor.
  void StaticBypassClick(ui::TComponent* Sender);

  ui::TTabSheet* ExternalFiltersSheet = nullptr;
  ui::TButton* StaticBypassButton = nullptr;

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  TFetchResult ReadPageFile(const std::string& path, std::string& text) override;
  void RowsFromText(const std::string& text) override;
  std::string RowsToText() const override;
  std::unique_ptr<FiltersUnit::TFilterObject> ParseLine(const std::string& line) const override;
  std::string FormatLine(const FiltersUnit::TFilterObject& row) const override;
  bool AddRow(std::unique_ptr<FiltersUnit::TFilterObject>& row) override;
  bool EditRow(FiltersUnit::TFilterObject& row) override;
  void DisplayRow(FiltersUnit::TFilterObject& row, int& image, std::string& caption,
                  std::vector<std::string>& sub) override;
};

// The text of "staticfilters.dat" for these entries, in their order.
std::string ExternalFiltersText(const FiltersUnit::TFilterPluginList& list);

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ExternalFiltersFormRow();
