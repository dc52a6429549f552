#pragma once
// TIPRelayForm, the "Relay IPs" page: the addresses and address patterns the
// SMTP service relays for as a closed relay. The list has two stores shown
// as one: the first entries live in the settings record's `RelayIPs` (";"
// after every entry), the rest in "relay.dat" (one a line). Loading lists
// the record's entries first, then the file's. A new row goes to the file
// once the list holds ten or more rows, to the record otherwise; edits and
// moves keep a row's store. Every change writes "relay.dat" at once
// (DataFilePage.h) and then sets `RelayIPs` in the settings record in
// memory and marks the settings changed, so the record's part reaches the
// server with Apply.
//
// The record field holds 255 characters: record entries that would pass it
// are kept in "relay.dat" instead (and the row moves to the file), so no
// address is cut or lost; once one entry did not fit, the later record
// entries go to the file too, keeping the list's order.
//
// Its content panel sits in the "Relay IPs" group of the main window's
// "Anti-Relaying" sheet; "Closed relay" switches the list (SetListEnabled).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ObjectCollection.h"
#include "pages/common/DataFilePage.h"

struct TIPRelayObject {
  std::string Address;     // at most 63 characters
  std::uint8_t InFile = 0;  // 1: kept in "relay.dat"; 0: in `RelayIPs`
};

inline constexpr std::size_t kRelayAddressMax = 63;
// The list size from which a new row goes to the file.
inline constexpr int kRelayRecordRows = 10;

// The two stores of these rows: the `RelayIPs` text and the file text.
// `moved` (when given) receives the indexes of record rows that did not fit
// the field and went to the file.
void RelayStores(const TObjectCollection<TIPRelayObject>& rows, std::string& relayIPs, std::string& fileText,
                 std::vector<int>* moved = nullptr);

class TIPRelayForm : public TDataFilePage<TIPRelayObject> {
 public:
  explicit TIPRelayForm(ui::TComponent* owner);
  UI_CLASS(TIPRelayForm)

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  void RowsFromText(const std::string& text) override;
  std::string RowsToText() const override;
  void AfterSave() override;
  std::unique_ptr<TIPRelayObject> ParseLine(const std::string& line) const override;
  std::string FormatLine(const TIPRelayObject& row) const override;
  bool AddRow(std::unique_ptr<TIPRelayObject>& row) override;
  bool EditRow(TIPRelayObject& row) override;
  void DisplayRow(TIPRelayObject& row, int& image, std::string& caption, std::vector<std::string>& sub) override;
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& IPRelayFormRow();
