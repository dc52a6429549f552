/*
 * Edits the dial-up and other connection settings in a modal dialog. LoadFromSettings enables
 * controls according to the connection choice and fills every control from the settings, whether
 * or not it is enabled. StoreToSettings checks all three number edits before it writes anything,
 * then copies each control back. The connect schedule is held in ConnectSchedule between those two
 * calls and is changed only by the schedule dialog. The header button opens a file through the
 * main window's editor service and needs that window to exist.
 */
#include "console/forms/OtherConnForm.h"

#include <cstdint>
#include <limits>

#include "console/ControlKit.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/ScheduleForm.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "platform/DialUpPeers.h"

using namespace ui;

namespace {

constexpr std::size_t kNameMax = 127;

// Keeps at most 127 bytes without splitting a UTF-8 character.
std::string Cut127(const std::string& text) { return text.substr(0, Utf8CutLength(text, kNameMax)); }

// A whole number of the edit within [0, max]; false for anything else.
bool ReadNumber(const TEdit* edit, std::int64_t max, std::int64_t& value) {
  // Surrounding spaces are trimmed first, so " 15 " reads as 15.
  const std::string text = Trim(edit->Text());
  if (text.empty()) {
    value = 0;
    return true;
  }
  // Signs, inner spaces and anything over 12 digits are refused. Twelve digits always fit in 64
  // bits, so stoll cannot overflow and never throws here.
  if (text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoll(text);
  return value <= max;
}

}  // namespace

// PeersFolder is where LoadConnections lists the dial-up connections from.
TOtherConnForm::TOtherConnForm(TComponent* owner) : TForm(owner), PeersFolder(kDialUpPeersFolder) {
  SetName("OtherConnForm");
  SetCaption("Other Connection Options");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 430, 330);
  const TControlKit kit(*this);
  DialGroup = Make<TGroupBox>("DialGroup", this);
  DialGroup->SetCaption("Dial-up Settings");
  DialGroup->SetBounds(8, 8, 414, 150);
  kit.Label("", DialGroup, "Connection:", 10, 23, 200, 17);
  ConnectionList = Make<TComboBox>("ConnectionList", DialGroup);
  ConnectionList->SetStyle(csDropDownList);
  ConnectionList->SetBounds(210, 20, 194, 21);
  kit.Label("", DialGroup, "Login name:", 10, 49, 200, 17);
  LogNameEd = Make<TEdit>("LogNameEd", DialGroup);
  LogNameEd->SetMaxLength(255);
  LogNameEd->SetBounds(210, 46, 194, 21);
  kit.Label("", DialGroup, "Password:", 10, 75, 200, 17);
  PasswordEd = Make<TEdit>("PasswordEd", DialGroup);
  PasswordEd->SetMaxLength(255);
  PasswordEd->SetPasswordChar(U'*');
  PasswordEd->SetBounds(210, 72, 194, 21);
  kit.Label("", DialGroup, "Disconnect after max. idle of time:", 10, 101, 200, 17);
  DisconEd = Make<TAdvancedEdit>("DisconEd", DialGroup);
  DisconEd->EditMode = ctNumber;
  DisconEd->SetText("0");
  DisconEd->SetBounds(210, 98, 60, 21);
  DisconList = Make<TComboBox>("DisconList", DialGroup);
  DisconList->SetStyle(csDropDownList);
  DisconList->SetItems({"Minutes", "Hours"});
  DisconList->SetItemIndex(0);
  DisconList->SetBounds(276, 98, 128, 21);
  ConnectScheduleButton = Make<TButton>("ConnectScheduleButton", DialGroup);
  ConnectScheduleButton->SetCaption("Schedule...");
  ConnectScheduleButton->SetBounds(10, 122, 100, 23);
  // Every dial control starts disabled. LoadFromSettings enables the ones the connection choice
  // allows.
  for (TControl* c : std::initializer_list<TControl*>{ConnectionList, LogNameEd, PasswordEd, DisconEd, DisconList,
                                                     ConnectScheduleButton})
    c->SetEnabled(false);

  OtherGroup = Make<TGroupBox>("OtherGroup", this);
  OtherGroup->SetCaption("Other");
  OtherGroup->SetBounds(8, 164, 414, 120);
  kit.Label("", OtherGroup, "Connect if number of messages in the outgoing queue exceeds:", 10, 23, 200, 17);
  MaxOutgoing = Make<TAdvancedEdit>("MaxOutgoing", OtherGroup);
  MaxOutgoing->EditMode = ctNumber;
  MaxOutgoing->SetText("0");
  MaxOutgoing->SetBounds(344, 40, 60, 21);
  kit.Label("", OtherGroup, "Connect if there is a message waiting for more than minutes:", 10, 65, 200, 17);
  MinOlder = Make<TAdvancedEdit>("MinOlder", OtherGroup);
  MinOlder->EditMode = ctNumber;
  MinOlder->SetText("0");
  MinOlder->SetBounds(344, 66, 60, 21);
  MessageHeader = Make<TCheckBox>("MessageHeader", OtherGroup);
  MessageHeader->SetCaption("Connect if a message with this header and value arrives");
  MessageHeader->SetBounds(10, 92, 330, 20);
  MessageHeaderFile = Make<TButton>("MessageHeaderFile", OtherGroup);
  MessageHeaderFile->SetCaption("...");
  MessageHeaderFile->SetBounds(344, 90, 30, 23);

  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(266, 294, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(347, 294, 75, 25);

  ConnectScheduleButton->OnClick = [this](TComponent* s) { ConnectScheduleButtonClick(s); };
  MessageHeaderFile->OnClick = [this](TComponent* s) { MessageHeaderFileClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
}

// OK takes the focus, so Enter accepts the dialog as loaded.
void TOtherConnForm::FormShow(TComponent*) { OKButton->SetFocus(); }

void TOtherConnForm::LoadConnections() {
  ConnectionList->Clear();
  // The list is cleared first, so calling this again never doubles the entries.
  for (const std::string& name : ListDialUpConnections(PeersFolder)) ConnectionList->AddItem(name);
}

void TOtherConnForm::LoadFromSettings(const TServerSettings& settings, TConnectionChoice choice) {
  for (TControl* c : std::initializer_list<TControl*>{ConnectionList, LogNameEd, PasswordEd, DisconEd, DisconList,
                                                     ConnectScheduleButton})
    c->SetEnabled(false);
  ConnectionList->Clear();
  // A network choice leaves every dial control disabled. Any other choice enables the idle time
  // and the schedule. Dial-up also enables the list, login name and password, but only when a
  // connection was found.
  if (choice != kNetwork) {
    DisconEd->SetEnabled(true);
    DisconList->SetEnabled(true);
    ConnectScheduleButton->SetEnabled(true);
    if (choice == kDialUp) {
      LoadConnections();
      const bool any = ConnectionList->Count() > 0;
      ConnectionList->SetEnabled(any);
      LogNameEd->SetEnabled(any);
      PasswordEd->SetEnabled(any);
    }
  }
  ConnectionList->SetItemIndex(ConnectionList->IndexOf(settings.DialEntry()));
  const std::int32_t idle = settings.DialIdleSeconds();
  // Times under an hour are shown in minutes: 1800 seconds shows "30 Minutes" and 7200 seconds
  // shows "2 Hours".
  if (idle < 3600) {
    DisconEd->SetText(std::to_string(idle / 60));
    DisconList->SetItemIndex(0);
  } else {
    DisconEd->SetText(std::to_string(idle / 3600));
    DisconList->SetItemIndex(1);
  }
  MaxOutgoing->SetText(std::to_string(settings.DialQueuedMessages()));
  MinOlder->SetText(std::to_string(settings.DialMinutesOlder()));
  MessageHeader->SetChecked(settings.DialOnHeader());
  ConnectSchedule = settings.DialSchedule();
  LogNameEd->SetText(settings.DialLogonName());
  PasswordEd->SetText(settings.DialLogonPassword());
}

bool TOtherConnForm::StoreToSettings(TServerSettings& settings) {
  const bool hours = DisconList->ItemIndex() == 1;
  std::int64_t idle = 0, queued = 0, older = 0;
  // The idle limit depends on the unit: 2147483647 / 60 = 35791394 minutes or / 3600 = 596523
  // hours. After multiplying back, the seconds still fit in 32 bits.
  const std::int64_t idleMax = std::numeric_limits<std::int32_t>::max() / (hours ? 3600 : 60);
  const struct {
    TEdit* Edit;
    std::int64_t Max;
    std::int64_t* Value;
  } numbers[] = {
      {DisconEd, idleMax, &idle},
      {MaxOutgoing, std::numeric_limits<std::int32_t>::max(), &queued},
      {MinOlder, std::numeric_limits<std::uint16_t>::max(), &older},
  };
  for (const auto& n : numbers) {
    // The first bad edit stops the save before any setting is written and takes the focus.
    if (!ReadNumber(n.Edit, n.Max, *n.Value)) {
      // The value cannot be stored as it stands: say which range holds.
      ShowWarning(this, "Please enter a number between 0 and " + std::to_string(n.Max) + ".");
      if (n.Edit->CanFocus()) n.Edit->SetFocus();
      return false;
    }
  }
  // With nothing selected, the saved entry is left unchanged.
  if (ConnectionList->ItemIndex() >= 0) settings.SetDialEntry(Cut127(ConnectionList->Text()));
  settings.SetDialIdleSeconds(static_cast<std::int32_t>(idle * (hours ? 3600 : 60)));
  settings.SetDialQueuedMessages(static_cast<std::int32_t>(queued));
  settings.SetDialMinutesOlder(static_cast<std::uint16_t>(older));
  settings.SetDialOnHeader(MessageHeader->Checked());
  settings.SetDialSchedule(ConnectSchedule);
  settings.SetDialLogonName(Cut127(LogNameEd->Text()));
  settings.SetDialLogonPassword(Cut127(PasswordEd->Text()));
  return true;
}

void TOtherConnForm::ConnectScheduleButtonClick(TComponent*) {
  // Dialling is what this schedule is for: its force-dial switch is set and
  // cannot be changed here.
  TScheduleRecord copy = ConnectSchedule;
  copy.SetForceDial(true);
  if (EditSchedule(copy, true)) ConnectSchedule = copy;
}

void TOtherConnForm::MessageHeaderFileClick(TComponent*) {
  TConfigForm* main = ConfigForm();
  // Without the main window there is no editor service, so the click does nothing.
  if (!main) return;
  main->Services.Editor().OpenFile("dialheader.dat", "dialheader.dat", TEditorOptions{});
}
