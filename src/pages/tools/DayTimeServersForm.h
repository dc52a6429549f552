#pragma once
// TDayTimeServersForm, the "Network Time Servers" page: the time servers of
// "daytimeservers.dat" (TimeTunnelFiles.h) the server sets its clock from,
// as a data-file page that writes the file at once after every change
// (DataFilePage.h). Its content panel sits below the "Active" box of the
// main window's atomic clock panel and is shown when that panel is entered;
// the window enables the list and "Edit File..." only while that box is
// checked (SetListEnabled). One column, "Time Server"; rows are added and
// edited in the item dialog (InputFieldsForm.h) without its value row.
//
// TSSLTunnelForm, the "TCP/IP Tunnel" page: the source and destination pairs
// of "tunnel.dat" the same way, below the "Active" box of the tunnel panel.
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"
#include "pages/tools/TimeTunnelFiles.h"

class TInputFieldsForm;

class TDayTimeServersForm : public TDataFilePage<TDayObject> {
 public:
  explicit TDayTimeServersForm(ui::TComponent* owner);
  UI_CLASS(TDayTimeServersForm)

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  std::unique_ptr<TDayObject> ParseLine(const std::string& line) const override;
  std::string FormatLine(const TDayObject& row) const override;
  bool AddRow(std::unique_ptr<TDayObject>& row) override;
  bool EditRow(TDayObject& row) override;
  void DisplayRow(TDayObject& row, int& image, std::string& caption, std::vector<std::string>& sub) override;

 private:
  bool EditServer(std::string& host);
};

class TSSLTunnelForm : public TDataFilePage<TSSLObject> {
 public:
  explicit TSSLTunnelForm(ui::TComponent* owner);
  UI_CLASS(TSSLTunnelForm)

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  std::unique_ptr<TSSLObject> ParseLine(const std::string& line) const override;
  std::string FormatLine(const TSSLObject& row) const override;
  bool AddRow(std::unique_ptr<TSSLObject>& row) override;
  bool EditRow(TSSLObject& row) override;
  void DisplayRow(TSSLObject& row, int& image, std::string& caption, std::vector<std::string>& sub) override;

 private:
  bool EditTunnel(std::string& source, std::string& destination);
};

// The areas of the main window's panels the two pages fill, below each
// panel's "Active" box (made by the panels' builders, SettingsPanels.h).
inline constexpr const char* kAtomicClockAreaName = "AtomicClockArea";
inline constexpr const char* kTunnelAreaName = "TCPIPTunnelArea";

// Their registration rows (console/PageRow.h).
struct TPageRow;
const TPageRow& DayTimeServersFormRow();
const TPageRow& SSLTunnelFormRow();
