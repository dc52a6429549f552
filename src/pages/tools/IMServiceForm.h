#pragma once
// TIMServiceForm, the "Services" page of instant messaging: the services of
// "imservices.dat" as a data-file page that writes the file at once after
// every change (DataFilePage.h). Its content panel sits on the "Services"
// tab sheet of the main window's instant messaging panel, after "Trusted
// Hosts"; the main window enables the list and "Edit File..." only while
// the IM "Active" box is checked (SetListEnabled). Columns "Service",
// "Name", "Category", "Type", sorted by a click on a column header; no Up
// and Down. Rows are added and edited in the service dialog
// (IMServiceItemForm.h).
//
// Departures from the line pattern:
// - The file is read by the IM services reader (store/services/IMServices.h) with
//   modules off; in remote mode from a temporary copy fetched with the file
//   transfer and deleted right after. Each service becomes a row; its header
//   comes back as it was read (a domain after "@" in lower case). What the
//   reader normalises is what the page shows and writes.
// - It is written by the same unit's writer (IMServicesFileText): a block of
//   every key per service. History, access and form data are not edited
//   here and are written back as read, every "history" line of a service
//   included.
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"
#include "store/services/IMServices.h"

class TIMServiceItemForm;

// One service as the page holds it.
struct TServiceObject {
  std::string Name;     // "name", the description
  std::string Service;  // the header: the service's JID
  std::string Category;
  std::string Type;
  std::string Browse;
  std::string Namespace;  // the "ns" values joined with ";"
  std::string History;    // the last "history" line
  std::string Access;
  std::string Module;
  std::string FormData;
  std::vector<std::string> EarlierHistory;  // the "history" lines before it
  bool operator==(const TServiceObject&) const = default;
};

TServiceObject ServiceObjectOf(const TServiceNode& node);
TServiceNode ServiceNodeOf(const TServiceObject& row);

class TIMServiceForm : public TDataFilePage<TServiceObject> {
 public:
  explicit TIMServiceForm(ui::TComponent* owner);
  UI_CLASS(TIMServiceForm)

  ui::TTabSheet* ServicesSheet = nullptr;

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  TFetchResult ReadPageFile(const std::string& path, std::string& text) override;
  void RowsFromText(const std::string& text) override;
  std::string RowsToText() const override;
  std::unique_ptr<TServiceObject> ParseLine(const std::string&) const override { return nullptr; }
  std::string FormatLine(const TServiceObject&) const override { return {}; }
  bool AddRow(std::unique_ptr<TServiceObject>& row) override;
  bool EditRow(TServiceObject& row) override;
  void DisplayRow(TServiceObject& row, int& image, std::string& caption, std::vector<std::string>& sub) override;

 private:
  TIMServiceItemForm& ItemDialog();
  // The services the last load read; empty after a failed one.
  std::vector<TServiceNode> loaded_;
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& IMServiceFormRow();
