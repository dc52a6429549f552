#pragma once
// TSIPGatewaysForm, the "SIP Gateways" page: the SIP service's gateways of
// "sipgateways.dat" as a data-file page (DataFilePage.h) over the gateway
// model (store/services/SIPGateways.h). Its content panel sits on the "Gateways" tab
// sheet of the main window's SIP panel.
//
// Departures from the pattern:
// - The file is read into the one gateway model of the console,
//   SIPGatewayModel(), made on the page's first load and kept until exit;
//   the rows are copies of its gateways' settings. The SIP rule dialog takes
//   its gateway names from it.
// - A save copies the rows into the model (gateways beyond the rows are
//   dropped; the others keep their run-time state) and writes the model's
//   XML; an empty list deletes the file. After a write the running services
//   are told to reload their configuration; Apply is not involved.
// - The delete question writes the file whatever the answer.
// - No "Edit File..." but "Save..." (the list into a chosen file; the
//   server's file stays) and "Load..." (a chosen file replaces the list,
//   which is then written to the server).
// - Columns "Title", "Server", "User", "Active", "Registered"; "Registered"
//   says "Yes" only while the main window last saw the IM service running and
//   the SIP service stored the gateway as registered. The file holds the
//   gateways' passwords: it is written mode 0600.
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"
#include "store/services/SIPGateways.h"

class TSIPGatewayForm;

// The console's gateway model; nullptr until the gateways page loaded once.
TSIPGateways* SIPGatewayModel();

class TSIPGatewaysForm : public TDataFilePage<TSIPGatewayStruct> {
 public:
  explicit TSIPGatewaysForm(ui::TComponent* owner);
  UI_CLASS(TSIPGatewaysForm)

  ui::TTabSheet* GatewaysSheet = nullptr;
  ui::TButton* SaveButton = nullptr;  // "Save..."
  ui::TButton* LoadButton = nullptr;  // "Load..."
  ui::TSaveDialog* SaveDialog = nullptr;
  ui::TOpenDialog* OpenDialog = nullptr;

  void SaveButtonClick(ui::TComponent* Sender);
  void LoadButtonClick(ui::TComponent* Sender);
  // The model's gateways become the rows.
  void FillList();
  // The rows become the model's gateways.
  void CopyRowsToModel();

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  void AfterSave() override;
  void UpdateEnabled() override;
  void RowsFromText(const std::string& text) override;
  std::string RowsToText() const override;
  std::unique_ptr<TSIPGatewayStruct> ParseLine(const std::string&) const override { return nullptr; }
  std::string FormatLine(const TSIPGatewayStruct&) const override { return {}; }
  bool AddRow(std::unique_ptr<TSIPGatewayStruct>& row) override;
  bool EditRow(TSIPGatewayStruct& row) override;
  void DisplayRow(TSIPGatewayStruct& row, int& image, std::string& caption, std::vector<std::string>& sub) override;

 private:
  TSIPGatewayForm& GatewayDialog();
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& SIPGatewaysFormRow();
