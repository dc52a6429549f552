#pragma once
// TIMHostForm, the "Trusted Hosts" page of instant messaging: the domain and
// host pairs of "imhosts.dat" (IMHostFile.h) as a data-file page that writes
// the file at once after every change (DataFilePage.h). Its content panel
// sits on the "Trusted Hosts" tab sheet of the main window's instant
// messaging panel and is shown when that panel is entered; the main window
// enables the list and "Edit File..." only while the IM "Active" box is
// checked (SetListEnabled). Columns "Domain" and "Host", sorted by a click
// on a column header, column layout kept in the console preferences. Rows
// are added and edited in the item and value dialog (InputFieldsForm.h),
// caption "Trusted Host", labels "Domain:" and "Host:".
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"
#include "pages/tools/IMHostFile.h"

class TInputFieldsForm;

class TIMHostForm : public TDataFilePage<THostObject> {
 public:
  explicit TIMHostForm(ui::TComponent* owner);
  UI_CLASS(TIMHostForm)

  ui::TTabSheet* HostsSheet = nullptr;

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  std::unique_ptr<THostObject> ParseLine(const std::string& line) const override;
  std::string FormatLine(const THostObject& row) const override;
  bool AddRow(std::unique_ptr<THostObject>& row) override;
  bool EditRow(THostObject& row) override;
  void DisplayRow(THostObject& row, int& image, std::string& caption, std::vector<std::string>& sub) override;

 private:
  // The item and value dialog: the program's one, or one of the page's own.
  TInputFieldsForm& InputDialog();
  bool EditHost(std::string& domain, std::string& host);
};

// The tab sheets of the instant messaging panel, in their order.
inline constexpr const char* kIMHostsSheetName = "IMHostsSheet";
inline constexpr const char* kIMHostsSheetCaption = "Trusted Hosts";

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& IMHostFormRow();
