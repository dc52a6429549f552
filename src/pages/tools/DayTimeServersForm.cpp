/*
 * Two list pages over small data files, time servers in "daytimeservers.dat" and tunnel pairs in
 * "tunnel.dat", built on TDataFilePage. Each page gives the base class a way to turn a file line
 * into a row and back (ParseLine, FormatLine), to add or edit a row through the shared item dialog
 * (AddRow, EditRow), and to show a row in the list (DisplayRow). HostControl names the area of the
 * main window the page fills. The registration rows tie each class to its factory, settings page,
 * panel and reload step.
 */
#include "pages/tools/DayTimeServersForm.h"

#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/InputFieldsForm.h"
#include "console/forms/ListLayouts.h"

using namespace ui;

namespace {

// The captions serve twice: as column headings in the page setup and as the titles and labels of
// the item dialog.
constexpr char kTimeServerCaption[] = "Time Server";
constexpr char kTunnelCaption[] = "TCP/IP Tunnel";
constexpr char kSourceCaption[] = "Source";
constexpr char kDestinationCaption[] = "Destination";

// Reuses the dialog InputFieldsForm() returns when one exists; otherwise the page makes one that
// it owns.
TInputFieldsForm& InputDialog(TComponent& page) {
  if (TInputFieldsForm* form = InputFieldsForm()) return *form;
  return *page.Make<TInputFieldsForm>("");
}

// Without a host form there is nowhere to look, so the page gets nullptr instead of an area.
TWinControl* AreaOf(IPageHost& main, const char* name) {
  return main.HostForm() ? main.HostForm()->Find<TWinControl>(name) : nullptr;
}

}  // namespace

// -- Time servers ---------------------------------------------------------------

TDayTimeServersForm::TDayTimeServersForm(TComponent* owner)
    : TDataFilePage<TDayObject>(owner, {&DayTimeServersFormRow(),
                                        "daytimeservers.dat",
                                        "Network Time Servers",
                                        "DayTimePanel",
                                        "DayTimeList",
                                        {{kTimeServerCaption, 300}}}) {
  SetName("DayTimeServersForm");
  List->AutoSaveLayout(&ConsoleListLayouts());
}

TWinControl* TDayTimeServersForm::HostControl(IPageHost& main) { return AreaOf(main, kAtomicClockAreaName); }

// The parsing and writing rules live in the shared TimeTunnelFiles functions, so this page and any
// other reader of the file agree on the format.
std::unique_ptr<TDayObject> TDayTimeServersForm::ParseLine(const std::string& line) const {
  return std::make_unique<TDayObject>(ParseDayTimeLine(line));
}

std::string TDayTimeServersForm::FormatLine(const TDayObject& row) const { return DayTimeLine(row); }

// The time-server dialog has no value row (kInputNoValue). Its value buffer still needs a target,
// so `unused` takes it and is dropped.
bool TDayTimeServersForm::EditServer(std::string& host) {
  std::string unused;
  return InputDialog(*this).EditItemValue(host, unused, kTimeServerCaption, kTimeServerCaption, "",
                                          kInputNoValue);
}

// ClearFields runs first so the dialog opens empty and not with the last entry typed. On cancel,
// false is returned and `row` keeps whatever it held. On OK, a new row is built from the item
// buffer the dialog just wrote.
bool TDayTimeServersForm::AddRow(std::unique_ptr<TDayObject>& row) {
  TInputFieldsForm& dialog = InputDialog(*this);
  dialog.ClearFields();
  if (!EditServer(dialog.ItemBuffer)) return false;
  row = std::make_unique<TDayObject>(TDayObject{dialog.ItemBuffer});
  return true;
}

// Edits the row's host in place through the same dialog. The result tells the caller whether the
// user confirmed.
bool TDayTimeServersForm::EditRow(TDayObject& row) { return EditServer(row.Host); }

// The page sets no image, so `image` keeps the caller's value. `sub` is cleared because the page
// has only one column.
void TDayTimeServersForm::DisplayRow(TDayObject& row, int& image, std::string& caption, std::vector<std::string>& sub) {
  (void)image;
  caption = row.Host;
  sub.clear();
}

const TPageRow& DayTimeServersFormRow() {
  static const TPageRow row{.FormName = "TDayTimeServersForm",
                            .CreationRank = 69,
                            .Factory = MakeConsoleForm<TDayTimeServersForm>,
                            .Page = TSettingsPageKind::DayTimeServers,
                            .Panel = "AtomicClockPanel",
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 21};
  return row;
}

// -- Tunnels --------------------------------------------------------------------

TSSLTunnelForm::TSSLTunnelForm(TComponent* owner)
    : TDataFilePage<TSSLObject>(owner, {&SSLTunnelFormRow(),
                                        "tunnel.dat",
                                        kTunnelCaption,
                                        "TunnelPanel",
                                        "TunnelList",
                                        {{kSourceCaption, 200}, {kDestinationCaption, 200}}}) {
  SetName("SSLTunnelForm");
  List->AutoSaveLayout(&ConsoleListLayouts());
}

TWinControl* TSSLTunnelForm::HostControl(IPageHost& main) { return AreaOf(main, kTunnelAreaName); }

std::unique_ptr<TSSLObject> TSSLTunnelForm::ParseLine(const std::string& line) const {
  return std::make_unique<TSSLObject>(ParseTunnelLine(line));
}

std::string TSSLTunnelForm::FormatLine(const TSSLObject& row) const { return TunnelLine(row); }

// Passing 0 as the last argument, unlike the time-server dialog, keeps both rows: the item row
// holds the source and the value row the destination.
bool TSSLTunnelForm::EditTunnel(std::string& source, std::string& destination) {
  return InputDialog(*this).EditItemValue(source, destination, kTunnelCaption, kSourceCaption, kDestinationCaption, 0);
}

// The dialog's two buffers are cleared, filled by EditTunnel, then copied into a new row as source
// and destination.
bool TSSLTunnelForm::AddRow(std::unique_ptr<TSSLObject>& row) {
  TInputFieldsForm& dialog = InputDialog(*this);
  dialog.ClearFields();
  if (!EditTunnel(dialog.ItemBuffer, dialog.ValueBuffer)) return false;
  row = std::make_unique<TSSLObject>(TSSLObject{dialog.ItemBuffer, dialog.ValueBuffer});
  return true;
}

bool TSSLTunnelForm::EditRow(TSSLObject& row) { return EditTunnel(row.Source, row.Destination); }

// Source goes into the caption column and destination into the single sub-item, matching the two
// columns set up in the constructor.
void TSSLTunnelForm::DisplayRow(TSSLObject& row, int& image, std::string& caption, std::vector<std::string>& sub) {
  (void)image;
  caption = row.Source;
  sub = {row.Destination};
}

const TPageRow& SSLTunnelFormRow() {
  static const TPageRow row{.FormName = "TSSLTunnelForm",
                            .CreationRank = 70,
                            .Factory = MakeConsoleForm<TSSLTunnelForm>,
                            .Page = TSettingsPageKind::SSLTunnel,
                            .Panel = "TCPIPSSLPanel",
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 22};
  return row;
}
