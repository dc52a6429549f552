#pragma once
// TRedirectForm, the "Routing" page: the SMTP service's address routes of
// "redirect.dat" (RedirectFile.h) as a data-file page that writes the file at
// once after every change (DataFilePage.h). Its content panel sits on the
// "Routing" tab sheet of the main window's SMTP server panel and is shown
// when that panel is entered. Columns "Source", "Destination", "Hostname";
// routes are added and edited in the route dialog (RouteForm.h); the middle
// field of a route is kept as read and is empty for a route added here.
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"
#include "pages/services/RedirectFile.h"

class TRouteForm;

class TRedirectForm : public TDataFilePage<TRedirObject> {
 public:
  explicit TRedirectForm(ui::TComponent* owner);
  UI_CLASS(TRedirectForm)

  // The "Routing" tab sheet the page makes on the SMTP server panel.
  ui::TTabSheet* RoutingSheet = nullptr;

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  std::unique_ptr<TRedirObject> ParseLine(const std::string& line) const override;
  std::string FormatLine(const TRedirObject& row) const override;
  bool AddRow(std::unique_ptr<TRedirObject>& row) override;
  bool EditRow(TRedirObject& row) override;
  void DisplayRow(TRedirObject& row, int& image, std::string& caption, std::vector<std::string>& sub) override;

 private:
  // The route dialog: the program's one, or one of the page's own.
  TRouteForm& RouteDialog();
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& RedirectFormRow();
