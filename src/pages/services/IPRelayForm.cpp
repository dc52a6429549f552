/*
 * Implements the relay list on the TDataFilePage pattern with two stores behind one list. Loading
 * reads the record's RelayIPs into rows with InFile 0, and ParseLine turns file lines into rows
 * with InFile 1. RelayStores splits the rows back into the two texts. RowsToText hands the base
 * only the file part, and AfterSave writes the record part to the settings and marks rows that
 * overflowed into the file.
 */
#include "pages/services/IPRelayForm.h"

#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/InputFieldsForm.h"
#include "foundation/StringUnit.h"
#include "store/settings/ServerSettingsState.h"

using namespace ui;

namespace {

// The capacity of `RelayIPs`.
constexpr std::size_t kRelayIPsMax = 255;

// Trims, then cuts to 63 characters.
std::string RelayAddress(const std::string& text) { return CutField(Trim(text), kRelayAddressMax); }

bool AskRelayAddress(std::string& address) {
  TInputFieldsForm* dialog = InputFieldsForm();
  // With no input dialog yet, the add or edit is dropped.
  if (!dialog) return false;
  std::string value;
  return dialog->EditItemValue(address, value, "IP Address", "IP Address", "", kInputNoValue);
}

}  // namespace

void RelayStores(const TObjectCollection<TIPRelayObject>& rows, std::string& relayIPs, std::string& fileText,
                 std::vector<int>* moved) {
  relayIPs.clear();
  fileText.clear();
  bool full = false;
  for (int i = 0; i < rows.Count(); ++i) {
    const TIPRelayObject& row = *rows[i];
    // A record row stays in the record while it fits with its ";". With 250 characters used, a
    // 5-character address needs 256 and goes to the file.
    if (!row.InFile && !full && relayIPs.size() + row.Address.size() + 1 <= kRelayIPsMax) {
      relayIPs += row.Address + ";";
      continue;
    }
    if (!row.InFile) {
      full = true;
      // Only record rows are reported as moved, since file rows were already in the file.
      if (moved) moved->push_back(i);
    }
    // File lines end in CRLF.
    fileText += row.Address + "\r\n";
  }
}

TIPRelayForm::TIPRelayForm(TComponent* owner)
    : TDataFilePage<TIPRelayObject>(owner,
                                    {&IPRelayFormRow(), "relay.dat", "Relay IPs", "IPRelayPanel", "IPList",
                                     {{"IP Address", 220}}}) {
  SetName("IPRelayForm");
}

TWinControl* TIPRelayForm::HostControl(IPageHost& main) {
  if (auto* group = main.HostForm()->Find<TGroupBox>("RelayIPsGroup")) return group;
  return TDataFilePage::HostControl(main);
}

void TIPRelayForm::RowsFromText(const std::string& text) {
  const std::string record = ServerSettings().RelayIPs();
  std::size_t start = 0;
  // The <= lets the piece after the last ";" be read. Empty pieces, such as the one after a
  // trailing ";", are skipped.
  while (start <= record.size()) {
    std::size_t end = record.find(';', start);
    if (end == std::string::npos) end = record.size();
    const std::string address = Trim(std::string_view(record).substr(start, end - start));
    if (!address.empty())
      List->Objects().Add(std::make_unique<TIPRelayObject>(TIPRelayObject{CutField(address, kRelayAddressMax), 0}));
    start = end + 1;
  }
  // Record rows are already in the list when the base handles the file text.
  TDataFilePage::RowsFromText(text);
}

std::string TIPRelayForm::RowsToText() const {
  std::string relayIPs, fileText;
  RelayStores(List->Objects(), relayIPs, fileText);
  // The file gets its own rows plus any record rows that no longer fit. The record text is dropped
  // here and built again in AfterSave.
  return fileText;
}

void TIPRelayForm::AfterSave() {
  std::string relayIPs, fileText;
  std::vector<int> moved;
  RelayStores(List->Objects(), relayIPs, fileText, &moved);
  // The file now holds what did not fit the record: the rows say so too.
  for (int index : moved) List->Objects()[index]->InFile = 1;
  ServerSettings().SetRelayIPs(relayIPs);
  TDataFilePage::AfterSave();
}

std::unique_ptr<TIPRelayObject> TIPRelayForm::ParseLine(const std::string& line) const {
  if (line.empty()) return nullptr;
  // Each non-empty file line becomes a file row.
  return std::make_unique<TIPRelayObject>(TIPRelayObject{CutField(line, kRelayAddressMax), 1});
}

std::string TIPRelayForm::FormatLine(const TIPRelayObject& row) const { return row.Address; }

bool TIPRelayForm::AddRow(std::unique_ptr<TIPRelayObject>& row) {
  std::string address;
  if (!AskRelayAddress(address)) return false;
  row = std::make_unique<TIPRelayObject>();
  row->Address = RelayAddress(address);
  // With 10 rows listed, the new row goes to the file; with 9, it goes to the record.
  row->InFile = List->Objects().Count() >= kRelayRecordRows ? 1 : 0;
  return true;
}

bool TIPRelayForm::EditRow(TIPRelayObject& row) {
  std::string address = row.Address;
  if (!AskRelayAddress(address)) return false;
  // InFile is kept, so an edited row stays in its store.
  row.Address = RelayAddress(address);
  return true;
}

void TIPRelayForm::DisplayRow(TIPRelayObject& row, int&, std::string& caption, std::vector<std::string>& sub) {
  caption = row.Address;
  // The list has one column, so there are no sub-items.
  sub.clear();
}

const TPageRow& IPRelayFormRow() {
  static const TPageRow row{.FormName = "TIPRelayForm",
                            .CreationRank = 68,
                            .Factory = MakeConsoleForm<TIPRelayForm>,
                            .Page = TSettingsPageKind::IPRelay,
                            .Panel = "SecurityPanel",
                            .Reload = TReloadStep::ResetEnter,
                            .ReloadRank = 11};
  return row;
}
