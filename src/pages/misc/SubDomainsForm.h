#pragma once
// TSubDomainsForm, the "Subdomain" page: "subdomains.dat", source patterns
// each mapped to a destination domain, one "source=destination" a line. The
// server takes the first line whose source matches, so rows keep their
// order (no sorting; Up and Down move them) and every change writes the
// file at once (DataFilePage.h).
//
// Both sides are stored in ASCII form: add and edit encode an
// internationalised name to its "xn--" form (ConvertDomainIDN), the list and
// the dialog show it decoded. A line read keeps its texts as they stand
// (trimmed, never converted) until the row is edited; a line without "="
// is a source with an empty destination, written back with the "=".
//
// Its content panel sits on the "Subdomains" sheet of the main window's
// global account settings panel.
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"

namespace SubDomainsFormUnit {
struct TSubDomain {
  std::string Source;       // ASCII form
  std::string Destination;  // ASCII form
};
}  // namespace SubDomainsFormUnit

// One line of "subdomains.dat" and back.
SubDomainsFormUnit::TSubDomain ParseSubDomainLine(const std::string& line);
std::string SubDomainLine(const SubDomainsFormUnit::TSubDomain& row);

class TSubDomainsForm : public TDataFilePage<SubDomainsFormUnit::TSubDomain> {
 public:
  explicit TSubDomainsForm(ui::TComponent* owner);
  UI_CLASS(TSubDomainsForm)

  ui::TTabSheet* SubDomainsSheet = nullptr;

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  std::unique_ptr<SubDomainsFormUnit::TSubDomain> ParseLine(const std::string& line) const override;
  std::string FormatLine(const SubDomainsFormUnit::TSubDomain& row) const override;
  bool AddRow(std::unique_ptr<SubDomainsFormUnit::TSubDomain>& row) override;
  bool EditRow(SubDomainsFormUnit::TSubDomain& row) override;
  void DisplayRow(SubDomainsFormUnit::TSubDomain& row, int& image, std::string& caption,
                  std::vector<std::string>& sub) override;
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& SubDomainsFormRow();
