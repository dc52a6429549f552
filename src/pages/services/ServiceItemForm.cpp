/*
 * Holds the service dialog and the binding dialog it opens. Execute checks the kind, shows the
 * dialog modally, then removes any remote copy of the binding file. FormShow loads the settings
 * record's slots for the kind and that service's lines of the binding file. The IP list's add,
 * edit and delete handlers run the binding dialog and set BindingsChanged. OK stores the bindings
 * first and the record second, then asks the host to apply; the fetched copy named by BindFileName
 * lives from a load until the next load, the close or destruction.
 */
#include "pages/services/ServiceItemForm.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/ServicesListRules.h"
#include "console/SettingsControlMap.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "pages/common/DataFileText.h"
#include "store/remote/CommandClient.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/ServiceSettingsIndex.h"

using namespace ui;
namespace MT = MessageTexts;

namespace {

// Each points at the last dialog of its kind constructed and is cleared by that dialog's
// destructor; the accessors return them.
TServiceItemForm* serviceItemFormInstance = nullptr;
TIPAddressForm* ipAddressFormInstance = nullptr;

// Bandwidth shows in kB: a stored 2048 shows as 2, and a typed 3 stores 3072.
constexpr std::int64_t kBandwidthUnit = 1024;
// Limits how much can be typed into the access list edit; the saved text also passes CutField.
constexpr std::size_t kServiceAccessCapacity = 255;
// The limit passed to CutField for the all-services bind address text.
constexpr std::size_t kServiceBindAddressCapacity = 127;
// Item indexes of AccessType, in the order the combo is filled: 0 is "Deny", 1 is "Grant".
constexpr int kAccessDeny = 0;
constexpr int kAccessGrant = 1;

std::string ServiceBindPath() { return ConfigFolder() + kServiceBindFileName; }

// Execute refuses a kind that is not in kServiceRows, so the dialog opens only for listed
// services.
bool ServiceKindListed(int kind) {
  for (const TServiceRowInfo& row : kServiceRows)
    if (row.Type == kind) return true;
  return false;
}

}  // namespace

// -- TIPAddressForm -----------------------------------------------------------

TIPAddressForm* IPAddressForm() { return ipAddressFormInstance; }

// Built in code. The IP combo's items are filled on each show rather than here.
TIPAddressForm::TIPAddressForm(TComponent* owner) : TForm(owner) {
  SetName("IPAddressForm");
  SetCaption("IP Address");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 360, 230);
  const TControlKit kit(*this);
  auto* group = kit.Group("IPGroup", this, "IP Address", 8, 8, 344, 150);
  kit.Label("", group, "IP Address:", 10, 24, 100, 17);
  IPEdit = Make<TComboBox>("IPEdit", group);
  IPEdit->SetBounds(120, 20, 214, 23);
  kit.Label("", group, "Port:", 10, 54, 100, 17);
  PortEdit = kit.Edit("PortEdit", group, 120, 50, 80, 23);
  SSLCheck = kit.Check("SSLCheck", group, "SSL", 120, 80, 100, 21);
  kit.Label("", group, "Certificate:", 10, 114, 100, 17);
  CertificateEdit = kit.Edit("CertificateEdit", group, 120, 110, 214, 23);
  ItemButton = kit.BrowseButton("ItemButton", group, CertificateEdit);
  ItemButton->OnClick = [this](TComponent* s) { ItemButtonClick(s); };
  OpenDialog = Make<TOpenDialog>("OpenDialog", this);
  OpenDialog->Filter = "All files (*.*)|*.*";
  OKButton = kit.Button("OKButton", this, "&OK", 196, 168, 75, 25);
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 277, 168, 75, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  OnShow = [this](TComponent* s) { FormShow(s); };
  ipAddressFormInstance = this;
}

TIPAddressForm::~TIPAddressForm() {
  if (ipAddressFormInstance == this) ipAddressFormInstance = nullptr;
}

// The entered text is saved before the items are replaced and put back after, so the value Execute
// set before ShowModal survives the refresh.
void TIPAddressForm::FormShow(TComponent*) {
  const std::string text = IPEdit->Text();
  IPEdit->SetItemsText(GetBindIPList());
  IPEdit->SetText(text);
  IPEdit->SetFocus();
}

void TIPAddressForm::ItemButtonClick(TComponent*) {
  OpenDialog->FileName = CertificateEdit->Text();
  // The edit changes only when the open dialog returns true; a cancelled browse leaves the typed
  // name.
  if (OpenDialog->Execute()) CertificateEdit->SetText(OpenDialog->FileName);
}

// The row changes only on OK. On Cancel it returns false with every field as passed in, so the
// edit handler leaves the row untouched and marks nothing.
bool TIPAddressForm::Execute(TServiceBinding& row) {
  IPEdit->SetText(BindIPToText(row.IP));
  PortEdit->SetText(row.Port);
  CertificateEdit->SetText(row.Certificate);
  SSLCheck->SetChecked(row.SSL);
  if (ShowModal() != mrOk) return false;
  // Apart from the TextToBindIP conversion of the IP and the CutField on each value, fields are
  // stored as typed; the port is not checked as a number here.
  row.IP = CutField(TextToBindIP(IPEdit->Text()));
  row.Port = CutField(PortEdit->Text());
  row.Certificate = CutField(CertificateEdit->Text());
  row.SSL = SSLCheck->Checked();
  return true;
}

// -- TServiceItemForm ---------------------------------------------------------

TServiceItemForm* ServiceItemForm() { return serviceItemFormInstance; }

// Four sheets, Properties, Logging, Access and Other, all built in code. The IP list gets its Add,
// Edit and Delete buttons and handlers here.
TServiceItemForm::TServiceItemForm(TComponent* owner) : TForm(owner) {
  SetName("ServiceItemForm");
  SetCaption("Service");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 470, 470);
  const TControlKit kit(*this);
  ServiceControl = Make<TPageControl>("ServiceControl", this);
  ServiceControl->SetBounds(8, 8, 454, 416);

  // Properties
  auto* properties = kit.Sheet("PropertiesSheet", ServiceControl, "Properties");
  kit.Label("", properties, "Name:", 10, 12, 60, 17);
  ServiceNameLabel = kit.Label("ServiceNameLabel", properties, "", 80, 12, 350, 17);
  auto* all = kit.Group("AllServicesGroup", properties, "All Services", 8, 34, 430, 52);
  BindIPEdit = Make<TComboBox>("BindIPEdit", all);
  BindIPEdit->SetBounds(10, 20, 410, 23);
  auto* ports = kit.Group("PortsGroup", properties, "Ports", 8, 92, 430, 80);
  kit.Label("BasicPortLabel", ports, "Basic port:", 10, 22, 120, 17);
  BasicPortEdit = kit.NumberEdit("BasicPortEdit", ports, 10, 42, 80, 23);
  SecondPortLabel = kit.Label("SecondPortLabel", ports, "2nd basic port:", 150, 22, 120, 17);
  SecondPortEdit = kit.NumberEdit("SecondPortEdit", ports, 150, 42, 80, 23);
  SSLPortLabel = kit.Label("SSLPortLabel", ports, "SSL Port:", 290, 22, 120, 17);
  SSLPortEdit = kit.NumberEdit("SSLPortEdit", ports, 290, 42, 80, 23);
  auto* bindings = kit.Group("BindingsGroup", properties, "Service IP Addresses", 8, 178, 430, 200);
  IPList = Make<TExtListViewManagement<TServiceBinding>>("IPList", bindings);
  IPList->SetBounds(10, 20, 410, 136);
  IPList->AddColumn("IP Address", 150);
  IPList->AddColumn("Port", 60);
  IPList->AddColumn("Certificate", 150);
  IPList->AddColumn("SSL", 40);
  IPList->AutoSort = true;
  IPAddButton = kit.Button("IPAddButton", bindings, "&Add...", 10, 164, 80, 25);
  IPEditButton = kit.Button("IPEditButton", bindings, "&Edit...", 96, 164, 80, 25);
  IPDeleteButton = kit.Button("IPDeleteButton", bindings, "&Delete", 182, 164, 80, 25);
  IPList->SetButtonAdd(IPAddButton);
  IPList->SetButtonEdit(IPEditButton);
  IPList->SetButtonDelete(IPDeleteButton);
  IPList->OnItemDisplay = [](TComponent*, TServiceBinding* row, int&, std::string& caption,
                             std::vector<std::string>& sub) {
    caption = BindIPToText(row->IP);
    sub = {row->Port, row->Certificate, row->SSL ? "Yes" : "No"};
  };
  // A row is handed to the list only after the binding dialog returns OK. On Cancel, row stays as
  // given and BindingsChanged stays unset.
  IPList->OnItemAdd = [this](TComponent*, std::unique_ptr<TServiceBinding>& row) {
    auto fresh = std::make_unique<TServiceBinding>();
    if (!EditBinding(*fresh)) return;
    row = std::move(fresh);
    BindingsChanged = true;
  };
  IPList->OnItemEdit = [this](TComponent*, TServiceBinding* row) {
    if (EditBinding(*row)) BindingsChanged = true;
  };
  // del carries the answer back to the list; only a confirmed removal marks the bindings changed.
  IPList->OnItemDelete = [this](TComponent*, TServiceBinding*, bool& del) {
    del = ConfirmItemRemoval(this, MT::cDelete);
    if (del) BindingsChanged = true;
  };

  // Logging
  auto* logging = kit.Sheet("LoggingSheet", ServiceControl, "Logging");
  auto* traffic = kit.Group("TrafficGroup", logging, "Traffic Logging", 8, 8, 430, 52);
  TrafficActive = kit.Check("TrafficActive", traffic, "Active", 10, 22, 200, 21);
  auto* log = kit.Group("LoggingGroup", logging, "Logging", 8, 66, 430, 76);
  DebugCheck = kit.Check("DebugCheck", log, "Debug", 10, 22, 200, 21);
  SummaryCheck = kit.Check("SummaryCheck", log, "Summary", 10, 46, 200, 21);

  // Access
  auto* access = kit.Sheet("AccessSheet", ServiceControl, "Access");
  auto* allAccess = kit.Group("AllAccessGroup", access, "All Services", 8, 8, 430, 52);
  RadioNoBind = kit.Check("RadioNoBind", allAccess, "Restrict access to all services", 10, 22, 400, 21);
  auto* accessGroup = kit.Group("AccessGroup", access, "Access", 8, 66, 430, 110);
  kit.Label("", accessGroup, "IP Addresses:", 10, 22, 200, 17);
  AccessEdit = kit.Edit("AccessEdit", accessGroup, 10, 40, 410, 23);
  AccessEdit->SetMaxLength(static_cast<int>(kServiceAccessCapacity));
  kit.Label("", accessGroup, "Access type:", 10, 74, 100, 17);
  AccessType = kit.Combo("AccessType", accessGroup, {"Deny", "Grant"}, 120, 70, 120, 23);
  // The access edit and type follow the Restrict check through RadioNoBindClick; LoadService calls
  // it once more after setting the check.
  RadioNoBind->OnChange = [this](TComponent* s) { RadioNoBindClick(s); };

  // Other
  auto* other = kit.Sheet("OtherSheet", ServiceControl, "Other");
  auto* limits = kit.Group("OtherGroup", other, "Other", 8, 8, 430, 140);
  TControlRows rows(kit, {.FieldLeft = 340, .FieldStep = 28});
  rows.At(limits, 20);
  ThreadCacheEdit = rows.Number("ThreadCacheEdit", "Server thread cache:", 80);
  MaxOutgoingEdit = rows.Number("MaxOutgoingEdit", "Maximum number of outgoing connections:", 80);
  MaxIncomingEdit = rows.Number("MaxIncomingEdit", "Maximum number of incoming connections:", 80);
  BandwidthEdit = rows.Number("BandwidthEdit", "Maximum transfer bandwidth (kB/sec):", 80);
  // The monitor's captions are long: each stands above its edit.
  auto* monitor = kit.Group("MonitorGroup", other, "Monitor", 8, 154, 430, 120);
  kit.Label("", monitor, "Alert if service data transferred increased by (Multiplier):", 10, 20, 410, 17);
  DataMultiplierEdit = kit.NumberEdit("DataMultiplierEdit", monitor, 10, 39, 80, 23);
  kit.Label("", monitor, "Alert if service connections increased by (Multiplier):", 10, 68, 410, 17);
  ConnMultiplierEdit = kit.NumberEdit("ConnMultiplierEdit", monitor, 10, 87, 80, 23);

  // OK has no ModalResult: the dialog closes only when OKButtonClick sets one after a successful
  // save.
  OKButton = kit.Button("OKButton", this, "&OK", 306, 434, 75, 25);
  OKButton->SetDefault(true);
  OKButton->OnClick = [this](TComponent* s) { OKButtonClick(s); };
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 387, 434, 75, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  OnShow = [this](TComponent* s) { FormShow(s); };
  serviceItemFormInstance = this;
}

// The remote copy is removed before the instance pointer is cleared, so a dialog destroyed without
// closing leaves no fetched file behind.
TServiceItemForm::~TServiceItemForm() {
  DeleteRemoteCopy();
  if (serviceItemFormInstance == this) serviceItemFormInstance = nullptr;
}

// Returns false without showing when the kind is not listed. After the modal loop, FormClose
// removes the remote copy whether OK or Cancel ended it.
bool TServiceItemForm::Execute(const std::string& label, int kind) {
  if (!ServiceKindListed(kind)) return false;
  ServiceNameLabel->SetCaption(label);
  ServiceKind = kind;
  const bool ok = ShowModal() == mrOk;
  FormClose(this);
  return ok;
}

void TServiceItemForm::FormShow(TComponent*) {
  // The remote mode is taken on each show and kept in Remote, so the later write and clean-up use
  // the mode the file was loaded in.
  Remote = RemoteMode;
  LoadService();
  ServiceControl->SetActivePageIndex(0);
  BasicPortEdit->SetFocus();
  BasicPortEdit->SelectAll();
  const std::string text = BindIPEdit->Text();
  BindIPEdit->SetItemsText(GetBindIPList());
  BindIPEdit->SetText(text);
}

void TServiceItemForm::LoadService() {
  const TServerSettings& s = ServerSettings();
  const TServiceSettingsIndex* index = FindServiceSettingsIndex(ServiceKind);
  // Visibility and every number edit are reset first. A kind without an index, or with absent
  // slots, then shows zeros and the defaults below rather than the previous service's values.
  SecondPortLabel->SetVisible(false);
  SecondPortEdit->SetVisible(false);
  SSLPortLabel->SetVisible(true);
  SSLPortEdit->SetVisible(true);
  Tags = ServiceBindingTags(ServiceKind);
  for (TAdvancedEdit* e : {BasicPortEdit, SecondPortEdit, SSLPortEdit, ThreadCacheEdit, MaxOutgoingEdit,
                           MaxIncomingEdit, BandwidthEdit, DataMultiplierEdit, ConnMultiplierEdit})
    e->SetText("0");
  TrafficActive->SetChecked(true);
  AccessEdit->SetText("");
  bool grant = false;
  // With no index, grant stays false and flags stays 0, so Deny is chosen and both log checks are
  // cleared.
  std::uint8_t flags = 0;
  if (index) {
    auto show = [&](TAdvancedEdit* edit, TSettingSlot slot, std::int64_t divisor = 1) {
      // An absent slot keeps the "0" set above.
      if (slot.Present()) edit->SetText(std::to_string(s.ReadNumber(slot) / divisor));
    };
    show(BasicPortEdit, index->port);
    show(SecondPortEdit, index->secondPort);
    show(SSLPortEdit, index->sslPort);
    show(ThreadCacheEdit, index->threadCache);
    show(MaxOutgoingEdit, index->maxOutgoing);
    show(MaxIncomingEdit, index->maxIncoming);
    show(BandwidthEdit, index->bandwidth, kBandwidthUnit);
    show(DataMultiplierEdit, index->multiplierData);
    show(ConnMultiplierEdit, index->multiplierConnections);
    // The record stores traffic logging as an off flag, so a stored 0 ticks Active.
    if (index->trafficLogOff.Present()) TrafficActive->SetChecked(s.ReadNumber(index->trafficLogOff) == 0);
    if (index->accessList.Present()) AccessEdit->SetText(s.ReadText(index->accessList));
    if (index->accessGrant.Present()) grant = s.ReadNumber(index->accessGrant) != 0;
    // The flags are cut to eight bits here. On saving, the other bits of those eight are kept.
    if (index->logFlags.Present()) flags = static_cast<std::uint8_t>(s.ReadNumber(index->logFlags));
    const bool second = index->secondPort.Present();
    SecondPortLabel->SetVisible(second);
    SecondPortEdit->SetVisible(second);
    SSLPortLabel->SetVisible(index->sslPort.Present());
    SSLPortEdit->SetVisible(index->sslPort.Present());
  }
  DebugCheck->SetChecked((flags & kLogDebug) != 0);
  SummaryCheck->SetChecked((flags & kLogSummary) != 0);
  AccessType->SetItemIndex(grant ? kAccessGrant : kAccessDeny);
  BindIPEdit->SetText(BindIPToText(s.BindAddresses()));
  RadioNoBind->SetChecked(s.RestrictAllServices());

  // Any copy from an earlier load is removed before the new fetch. The list and kept lines are
  // emptied so that a failed read shows no rows.
  DeleteRemoteCopy();
  BindingsChanged = false;
  OtherLines.clear();
  (void)IPList->Clear();
  BindLoad = TFetchResult::Ok;
  const std::string path = ServiceBindPath();
  std::string text;
  if (Tags.Tag.empty()) {
    // A service without bindings of its own leaves the file alone.
    BindFileName.clear();
  } else if (Remote) {
    // A failed fetch leaves no copy, and so nothing to put back.
    BindLoad = GetRemoteFile(path, kFetchToTempFile, "", BindFileName);
    if (BindLoad == TFetchResult::Failed) {
      BindFileName.clear();
      ShowError(this, MT::cCommandTCPErr);
    } else if (LoadLocalFile(BindFileName, text) == TFetchResult::Failed) {
      // The fetched copy could not be read. BindFileName is kept so DeleteRemoteCopy still removes
      // the file, and BindLoad is marked failed so the list stays disabled and nothing is written.
      BindLoad = TFetchResult::Failed;
      ShowError(this, MT::cCommandErr);
    }
  } else {
    // Locally, the file is read and written in place; DeleteRemoteCopy never removes it because
    // Remote is false.
    BindFileName = path;
    BindLoad = LoadLocalFile(path, text);
    if (BindLoad == TFetchResult::Failed) ShowError(this, MT::cCommandErr);
  }
  if (!Tags.Tag.empty() && BindLoad != TFetchResult::Failed) {
    // The parsed rows become the list's own objects, and the kept lines wait in OtherLines for
    // WriteBindings.
    TServiceBindFile file = ParseServiceBindings(text, Tags);
    OtherLines = std::move(file.OtherLines);
    for (TServiceBinding& row : file.Rows) IPList->Objects().Add(std::make_unique<TServiceBinding>(std::move(row)));
  }
  IPList->RefreshItems();
  // Rows that could not be read cannot be written back either.
  const bool editable = !Tags.Tag.empty() && BindLoad != TFetchResult::Failed;
  IPList->SetEnabled(editable);
  IPAddButton->SetEnabled(editable);
  // Edit and Delete are only forced off here. When the list is editable, their state is left to
  // the list that was given the buttons in the constructor.
  if (!editable) {
    IPEditButton->SetEnabled(false);
    IPDeleteButton->SetEnabled(false);
  }
  // Applies the Restrict check's enabling to the access controls for the loaded value.
  RadioNoBindClick(RadioNoBind);
}

void TServiceItemForm::RadioNoBindClick(TComponent*) {
  AccessEdit->SetEnabled(RadioNoBind->Checked());
  AccessType->SetEnabled(RadioNoBind->Checked());
}

bool TServiceItemForm::EditBinding(TServiceBinding& row) {
  TIPAddressForm* dialog = IPAddressForm();
  if (!dialog) dialog = Make<TIPAddressForm>("");
  return dialog->Execute(row);
}

bool TServiceItemForm::WriteBindings() {
  // A service without a tag, or a file that failed to load, writes nothing and reports success, so
  // the rest of the settings can still be saved.
  if (Tags.Tag.empty() || BindLoad == TFetchResult::Failed) return true;
  std::vector<TServiceBinding> rows;
  for (int i = 0; i < IPList->Objects().Count(); ++i) rows.push_back(*IPList->Objects()[i]);
  // Only a changed list rewrites the working file, from OtherLines and the rows in the order of
  // the list's objects. The remote upload below runs on every save.
  if (BindingsChanged) {
    if (!SaveStringToFile(ServiceBindFileText(OtherLines, rows, Tags), BindFileName)) {
      ShowError(this, MT::cCommandErr);
      return false;
    }
    // Cleared once written: if the upload then fails and OK is pressed again, the copy already
    // written is uploaded without being rewritten.
    BindingsChanged = false;
  }
  // When remote, the working copy is uploaded even when unchanged, and a failed upload keeps the
  // dialog open.
  if (Remote && !PutRemoteFile(ServiceBindPath(), BindFileName, false, false)) {
    ShowError(this, MT::cCommandTCPErr);
    return false;
  }
  return true;
}

bool TServiceItemForm::SaveService() {
  // The bindings first: when they cannot be stored the dialog stays open
  // with nothing changed, so the user can try again or cancel.
  if (!WriteBindings()) return false;
  TServerSettings& s = ServerSettings();
  if (const TServiceSettingsIndex* index = FindServiceSettingsIndex(ServiceKind)) {
    auto store = [&](TAdvancedEdit* edit, TSettingSlot slot, std::int64_t factor = 1) {
      if (!slot.Present()) return;
      // The product is formed in 64 bits, so it cannot wrap before the clamp. A typed 3000000 kB
      // gives 3072000000, which is clamped to 2147482624, the largest multiple of 1024 in range.
      std::int64_t value = StrToNum(edit->Text()) * factor;
      // The bandwidth is stored in bytes in a signed 32-bit field: a typed
      // figure past it keeps the largest whole unit rather than wrapping.
      if (factor > 1) value = std::clamp<std::int64_t>(value, INT32_MIN / factor * factor, INT32_MAX / factor * factor);
      s.WriteNumber(slot, value);
    };
    store(BasicPortEdit, index->port);
    store(SecondPortEdit, index->secondPort);
    store(SSLPortEdit, index->sslPort);
    store(ThreadCacheEdit, index->threadCache);
    store(MaxOutgoingEdit, index->maxOutgoing);
    store(MaxIncomingEdit, index->maxIncoming);
    store(BandwidthEdit, index->bandwidth, kBandwidthUnit);
    store(DataMultiplierEdit, index->multiplierData);
    store(ConnMultiplierEdit, index->multiplierConnections);
    if (index->accessGrant.Present())
      s.WriteNumber(index->accessGrant, AccessType->ItemIndex() == kAccessGrant ? 1 : 0);
    if (index->accessList.Present()) s.WriteText(index->accessList, CutField(AccessEdit->Text()));
    if (index->logFlags.Present()) {
      // The bits of the eight-bit flags other than debug and summary are read back and kept; only
      // those two follow the checks.
      const auto kept = static_cast<std::uint8_t>(s.ReadNumber(index->logFlags) & ~(kLogDebug | kLogSummary));
      s.WriteNumber(index->logFlags, kept | (DebugCheck->Checked() ? kLogDebug : 0) |
                                         (SummaryCheck->Checked() ? kLogSummary : 0));
    }
    // Stored as an off flag: a ticked Active writes 0.
    if (index->trafficLogOff.Present()) s.WriteNumber(index->trafficLogOff, TrafficActive->Checked() ? 0 : 1);
  }
  // The all-services address and restriction are written for every kind, even one without an
  // index.
  s.SetBindAddresses(CutField(TextToBindIP(BindIPEdit->Text()), kServiceBindAddressCapacity));
  s.SetRestrictAllServices(RadioNoBind->Checked());
  // The main window reads its logging lists back into the record when it
  // applies: they must show the flags just set.
  if (TForm* main = PageHost().HostForm()) ::ShowServicesLogging(main, s, -1);
  PageHost().ApplySettings(true, false);
  return true;
}

void TServiceItemForm::OKButtonClick(TComponent*) {
  try {
    // The dialog closes only when SaveService succeeds. A false result or a thrown error leaves it
    // open, and a thrown error is logged.
    if (SaveService()) SetModalResult(mrOk);
  } catch (...) {
    LogCaughtException("Storing the service settings");
  }
}

void TServiceItemForm::DeleteRemoteCopy() {
  // Only a remote copy is removed; locally, BindFileName is the real file. A removal error is
  // ignored through ec.
  if (Remote && !BindFileName.empty()) {
    std::error_code ec;
    std::filesystem::remove(NativePath(BindFileName), ec);
  }
  // Cleared only when remote; a local path is set again by each load.
  if (Remote) BindFileName.clear();
}

void TServiceItemForm::FormClose(TComponent*) { DeleteRemoteCopy(); }

const TPageRow& ServiceItemFormRow() {
  static const TPageRow row{.FormName = "TServiceItemForm", .CreationRank = 51,
                            .Factory = MakeConsoleForm<TServiceItemForm>};
  return row;
}

const TPageRow& IPAddressFormRow() {
  static const TPageRow row{.FormName = "TIPAddressForm", .CreationRank = 52,
                            .Factory = MakeConsoleForm<TIPAddressForm>};
  return row;
}
