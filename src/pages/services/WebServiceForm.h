#pragma once
// TWebServiceForm, the "Web Service" page: the web sites of "webserver.dat"
// (store/services/WebSettings.h) as a data-file page (DataFilePage.h) whose rows are
// whole copies of the sites. Its content panel sits on the "Web Service" tab
// sheet of the main window's web service panel, beside the proxy page.
//
// Departures from the pattern:
// - The file is read into the console's web model; locally a legacy
//   "webserver.cfg" is converted first, once.
// - It saves on Apply, and applies at once: every change (add, edit, delete)
//   marks the page changed and runs the main window's Apply, which writes
//   the whole model (the global web options as read, then one site per row)
//   through SaveChanges. A write that fails is shown and leaves the page
//   changed, so the next Apply tries again.
// - The first row is the default site, "[Default]": it cannot be deleted (no
//   question is asked), its host name cannot be edited, and a new site
//   starts as a copy of it with "Use default settings" chosen. Its empty home
//   directory shows as "html\" in the server's separator.
// - No "Edit File...", Up or Down. Columns "Web Site", "Description",
//   "Path", "Default Settings"; a click on a column header sorts the view.
// The file holds the sites' user passwords: it is written mode 0600.
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"
#include "store/services/WebSettings.h"

class TWebHostForm;

class TWebServiceForm : public TDataFilePage<TWebHost> {
 public:
  explicit TWebServiceForm(ui::TComponent* owner);
  UI_CLASS(TWebServiceForm)

  // A change waits for SaveChanges.
  bool Changed = false;
  ui::TTabSheet* WebSheet = nullptr;

  void ResetLoaded() override;
  void SaveChanges(bool forced) override;
  void MarkChanged();

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  void PageSaveMessage() override;
  void AfterSave() override {}
  void BeforeLoad() override;
  void RowsFromText(const std::string& text) override;
  std::string RowsToText() const override;
  std::unique_ptr<TWebHost> ParseLine(const std::string&) const override { return nullptr; }
  std::string FormatLine(const TWebHost&) const override { return {}; }
  bool AddRow(std::unique_ptr<TWebHost>& row) override;
  bool EditRow(TWebHost& row) override;
  void DisplayRow(TWebHost& row, int& image, std::string& caption, std::vector<std::string>& sub) override;

 private:
  TWebHostForm& HostDialog();
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& WebServiceFormRow();
