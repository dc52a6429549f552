/*
 * Implements the ETRN/ATRN page and its item dialog over the settings record's ETRN fields. The
 * page reads entries by index through ServerSettings() and shows them in a report list. After each
 * Add, Edit, Delete or Schedule change it writes the record and calls Apply. Adding and editing
 * share one TETRNClientForm: EditEntry sets its Index and shows it modally, and the dialog loads
 * that slot on show and writes it back on close only for mrOk. ETRNCountInUse clamps the stored
 * count each time it is read, so every loop and check sees a value from 0 to 16.
 */
#include "pages/services/ETRNForm.h"

#include <cstring>

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/ListLayouts.h"
#include "console/forms/ScheduleForm.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeWeb.h"
#include "pages/common/DataFileText.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServicePipe.h"
#include "store/settings/ServerSettingsState.h"

using namespace ui;

namespace {

// The last item dialog constructed. ETRNClientForm() returns it, and EditEntry makes a new one
// only while it is null.
TETRNClientForm* etrnClientFormInstance = nullptr;

constexpr std::size_t kETRNHostDescriptionLength = 63;
constexpr std::size_t kETRNParameterLength = 62;
// The 63-character edit limit also applies to the parameter edit. MakeETRNEntry then cuts that
// value to 62.
constexpr int kETRNEditLength = 63;

// The count as the page uses it: one above the largest reads as none.
int ETRNCountInUse() {
  const std::int32_t count = ServerSettings().ETRNCount();
  // Negative counts also read as 0: -1 and 17 both give 0, while 16 gives 16.
  return count > kMaxETRNEntries || count < 0 ? 0 : count;
}

}  // namespace

std::string ETRNHost(const TETRNEntry& entry) {
  // With no comma, find gives npos and substr returns the whole field as the host.
  return entry.hostAndDescription.substr(0, entry.hostAndDescription.find(','));
}

std::string ETRNDescription(const TETRNEntry& entry) {
  const std::size_t comma = entry.hostAndDescription.find(',');
  // No comma means no description.
  if (comma == std::string::npos) return {};
  const std::string rest = entry.hostAndDescription.substr(comma + 1);
  // Only the text up to a second comma is the description: "host1,Main%20relay,x" gives "Main
  // relay".
  return UrlDecode(rest.substr(0, rest.find(',')));
}

TETRNEntry MakeETRNEntry(const std::string& host, const std::string& description, const std::string& parameter,
                         bool atrn) {
  // The description is encoded before joining, so a comma typed in it cannot move the split point
  // used by ETRNHost and ETRNDescription. The cut comes after encoding, so a long description can
  // lose its end.
  return TETRNEntry{CutField(host + "," + UrlEncode(description), kETRNHostDescriptionLength),
                    CutField(parameter, kETRNParameterLength), atrn};
}

// -- The page -------------------------------------------------------------------

TETRNForm::TETRNForm(TComponent* owner) : TForm(owner) {
  SetName("ETRNForm");
  SetCaption("ETRN/ATRN Settings");
  const TControlKit kit(*this);
  // All controls sit on ContentPanel, which AfterConstruction may move into the main window's
  // area. The form then only owns them.
  ContentPanel = Make<TPanel>("ETRNContentPanel", this);
  ContentPanel->SetBevelOuter(bvNone);
  ContentPanel->SetAlign(alClient);
  auto* bar = Make<TPanel>("", ContentPanel);
  bar->SetBevelOuter(bvNone);
  bar->SetAlign(alBottom);
  bar->SetHeight(37);
  ETRNList = Make<TListView>("ETRNList", ContentPanel);
  ETRNList->SetAlign(alClient);
  ETRNList->SetViewStyle(vsReport);
  for (const auto& [caption, width] : {std::pair{"Description", 180}, std::pair{"Hostname", 160},
                                       std::pair{"Parameters", 120}, std::pair{"ATRN", 60}})
    ETRNList->AddColumn(caption, width);
  AddButton = kit.Button("AddButton", bar, "Add...", 0, 6, 90, 25);
  ChangeButton = kit.Button("ChangeButton", bar, "Edit...", 96, 6, 90, 25);
  DeleteButton = kit.Button("DeleteButton", bar, "Delete", 192, 6, 90, 25);
  ScheduleButton = kit.Button("ScheduleButton", bar, "Schedule...", 288, 6, 90, 25);
  DownloadButton = kit.Button("DownloadButton", bar, "Download Now", 384, 6, 100, 25);

  AddButton->OnClick = [this](TComponent* s) { AddButtonClick(s); };
  ChangeButton->OnClick = [this](TComponent* s) { ChangeButtonClick(s); };
  DeleteButton->OnClick = [this](TComponent* s) { DeleteButtonClick(s); };
  ScheduleButton->OnClick = [this](TComponent* s) { ScheduleButtonClick(s); };
  DownloadButton->OnClick = [this](TComponent* s) { DownloadButtonClick(s); };
  // Double-click edits and the Delete key deletes, through the same handlers and range checks as
  // the buttons.
  ETRNList->OnDblClick = [this](TComponent* s) { ChangeButtonClick(s); };
  ETRNList->OnKeyDown = [this](TComponent* s, std::uint16_t& key, TShiftState) {
    if (key == VK_DELETE) DeleteButtonClick(s);
  };
  // layout_ keeps the column widths and saves them again in the destructor.
  layout_.Attach(ETRNList, &ConsoleListLayouts());
}

TETRNForm::~TETRNForm() {
  layout_.Save();
  // Unregisters only when AfterConstruction registered, so a page without a host is never
  // reported.
  if (registered_) PageHost().HostServices().SetPage(TSettingsPageKind::ETRN, nullptr);
}

void TETRNForm::AfterConstruction() {
  // Loaded is cleared first so the first FormShow fills the list.
  ResetLoaded();
  if (IPageHost& main = PageHost(); HasPageHost()) {
    if (main.HostForm())
      if (auto* area = main.HostForm()->Find<TWinControl>(kETRNAreaName)) ContentPanel->SetParent(area);
    main.HostServices().SetPage(TSettingsPageKind::ETRN, this);
    registered_ = true;
  }
  TForm::AfterConstruction();
  // Buttons are set from the record's count before any load.
  UpdateButtons();
}

void TETRNForm::FormShow() {
  // Loads once per reset; later shows keep the list as it is.
  if (Loaded) return;
  Loaded = true;
  TServerSettings& s = ServerSettings();
  // A count above the maximum is written back as 0, so the record stays empty from now on. A
  // negative count is only read as 0 and is not rewritten.
  if (s.ETRNCount() > kMaxETRNEntries) s.SetETRNCount(0);
  ETRNList->Clear();
  // List row i mirrors record slot i. The other handlers rely on this when they use ItemIndex as a
  // slot index.
  for (int i = 0; i < ETRNCountInUse(); ++i) ShowEntry(ETRNList->AddItem(), i);
  UpdateButtons();
}

void TETRNForm::ShowEntry(TListItem* item, int index) {
  const TETRNEntry entry = ServerSettings().ETRNEntries(index);
  item->SetCaption(ETRNDescription(entry));
  // The sub-items follow the column order Hostname, Parameters, ATRN.
  item->SetSubItems({ETRNHost(entry), entry.parameter, entry.atrn ? "Yes" : "No"});
}

void TETRNForm::UpdateButtons() {
  const bool any = ETRNCountInUse() > 0;
  // Add stays enabled at 16 entries, and AddButtonClick reports the limit instead.
  AddButton->SetEnabled(true);
  ChangeButton->SetEnabled(any);
  DeleteButton->SetEnabled(any);
  DownloadButton->SetEnabled(any);
}

void TETRNForm::Apply() { PageHost().ApplySettings(true, false); }

bool TETRNForm::EditEntry(int index) {
  TETRNClientForm* dialog = ETRNClientForm();
  // Made on first use. Its constructor sets the instance pointer, so later calls reuse it.
  if (!dialog) dialog = Make<TETRNClientForm>("");
  dialog->Index = index;
  // Index must be set before ShowModal because LoadEntry reads it in the dialog's OnShow.
  return dialog->ShowModal() == mrOk;
}

void TETRNForm::AddButtonClick(TComponent*) {
  const int count = ETRNCountInUse();
  if (count >= kMaxETRNEntries) {
    ShowError(this, MessageTexts::cMaxExceeded);
    return;
  }
  // The new entry is edited in slot count, one past the last in use. On Cancel nothing was written
  // and the count stays.
  if (!EditEntry(count)) return;
  TListItem* item = ETRNList->AddItem();
  ShowEntry(item, count);
  // The count rises only once the slot holds the new entry. Apply then sends both together.
  ServerSettings().SetETRNCount(count + 1);
  Apply();
  UpdateButtons();
  ETRNList->SetItemIndex(item->Index());
}

void TETRNForm::ChangeButtonClick(TComponent*) {
  const int index = ETRNList->ItemIndex();
  // The index must be a slot in use, so a stale selection past the count does nothing.
  if (ETRNCountInUse() == 0 || index < 0 || index >= ETRNCountInUse()) return;
  if (!EditEntry(index)) return;
  // Only the edited row is redrawn.
  ShowEntry(ETRNList->Item(index), index);
  UpdateButtons();
  Apply();
}

void TETRNForm::DeleteButtonClick(TComponent*) {
  const int count = ETRNCountInUse();
  const int index = ETRNList->ItemIndex();
  if (count == 0 || index < 0 || index >= count) return;
  if (!ConfirmItemRemoval(this, MessageTexts::cDelete)) return;
  TServerSettings& s = ServerSettings();
  // Shifts the later slots down by one. Deleting slot 1 of 4 copies slot 2 to 1 and slot 3 to 2,
  // and slot 3 then lies outside the new count of 3.
  for (int i = index; i + 1 < count; ++i) s.SetETRNEntries(i, s.ETRNEntries(i + 1));
  ETRNList->DeleteItem(index);
  // The list row is removed before the count drops, keeping row i matched to slot i.
  s.SetETRNCount(count - 1);
  UpdateButtons();
  Apply();
}

void TETRNForm::ScheduleButtonClick(TComponent*) {
  TScheduleRecord schedule = ServerSettings().ETRNSchedule();
  // On cancel the record's schedule is left alone.
  if (!EditSchedule(schedule)) return;
  ServerSettings().SetETRNSchedule(schedule);
  Apply();
}

void TETRNForm::DownloadButtonClick(TComponent*) {
  // Without data access the click does nothing. Otherwise the SMTP service gets a reload message
  // carrying rlSMTPRunETRN.
  if (TDataAccess* data = PageHost().DataAccess())
    data->SendServiceMessage(kServiceSMTP, static_cast<std::int32_t>(smReload), rlSMTPRunETRN, 0);
}

const TPageRow& ETRNFormRow() {
  static const TPageRow row{.FormName = "TETRNForm",
                            .CreationRank = 4,
                            .Factory = MakeConsoleForm<TETRNForm>,
                            .Page = TSettingsPageKind::ETRN,
                            .Panel = "ETRNATRNPanel",
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 18};
  return row;
}

// -- The item dialog --------------------------------------------------------------

TETRNClientForm* ETRNClientForm() { return etrnClientFormInstance; }

TETRNClientForm::TETRNClientForm(TComponent* owner) : TForm(owner) {
  SetName("ETRNClientForm");
  SetCaption("ETRN / ATRN Item");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 400, 206);
  const TControlKit kit(*this);
  TControlRows rows(kit, TRowLayout{.FieldLeft = 110, .FieldWidth = 260});
  ItemGroup = rows.Group("ItemGroup", this, "ETRN / ATRN Item", 8, 8, 384, 152, 22);
  DescriptionEdit = rows.Field("DescriptionEdit", "Description:");
  HostEdit = rows.Field("HostEdit", "Hostname:");
  ParametersEdit = rows.Field("ParametersEdit", "Parameters:");
  ATRNBox = rows.Check("ATRNBox", "ATRN", 110, 100);
  for (TEdit* edit : {DescriptionEdit, HostEdit, ParametersEdit}) edit->SetMaxLength(kETRNEditLength);
  OKButton = kit.Button("OKButton", this, "&OK", 236, 170, 75, 25);
  // OK closes the form with mrOk through ModalResult, and OnClose then stores the entry.
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 317, 170, 75, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  OnShow = [this](TComponent*) { LoadEntry(); };
  OnClose = [this](TComponent*, TCloseAction&) {
    // Storing only for mrOk means Cancel or closing the window leaves the slot unchanged.
    if (ModalResult() == mrOk) StoreEntry();
  };
  etrnClientFormInstance = this;
}

TETRNClientForm::~TETRNClientForm() {
  // Only the dialog the pointer still names clears it.
  if (etrnClientFormInstance == this) etrnClientFormInstance = nullptr;
}

void TETRNClientForm::LoadEntry() {
  TServerSettings& s = ServerSettings();
  if (s.ETRNCount() == 0)
    for (int i = 0; i < kMaxETRNEntries; ++i) {
      // Clears the whole slot, the bytes after each text included.
      const std::size_t at = SettingField(TSettingId::ETRNEntries).offset + i * kETRNEntrySize;
      // Slot i starts at the field's offset plus i * kETRNEntrySize, so slot 2 begins two entry
      // sizes into the field.
      std::memset(s.data() + at, 0, kETRNEntrySize);
    }
  // A negative Index is treated as slot 0.
  if (Index < 0) Index = 0;
  const TETRNEntry entry = s.ETRNEntries(Index);
  HostEdit->SetText(ETRNHost(entry));
  DescriptionEdit->SetText(ETRNDescription(entry));
  ParametersEdit->SetText(entry.parameter);
  ATRNBox->SetChecked(entry.atrn);
  // Focus starts on the description.
  DescriptionEdit->SetFocus();
}

void TETRNClientForm::StoreEntry() {
  // Writes slot Index without touching the count; AddButtonClick raises the count itself.
  ServerSettings().SetETRNEntries(
      Index, MakeETRNEntry(HostEdit->Text(), DescriptionEdit->Text(), ParametersEdit->Text(), ATRNBox->Checked()));
}

const TPageRow& ETRNClientFormRow() {
  static const TPageRow row{
      .FormName = "TETRNClientForm", .CreationRank = 50, .Factory = MakeConsoleForm<TETRNClientForm>};
  return row;
}
