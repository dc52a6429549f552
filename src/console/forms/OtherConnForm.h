#pragma once
// TOtherConnForm ("Other Connection Options"): how the server connects to
// the Internet when the main window's choice is not "Network connection":
// which dial-up connection to dial with which login, when to hang up after
// idling, on which schedule to dial, and what makes the server connect
// outside the schedule (queue length, waiting time, a message header listed
// in "dialheader.dat").
//
// The caller (the main window's "Dial-up Settings..." button) runs
// LoadFromSettings with its connection choice, shows the dialog modally and
// on OK runs StoreToSettings:
// - The "Dial-up Settings" group starts disabled. Unless the choice is the
//   network, the idle time, its unit and "Schedule..." are enabled; for a
//   dial-up connection the connection list is filled (LoadConnections) and,
//   when it lists one, the list, login and password are enabled.
// - The saved connection is selected when listed; the idle time shows in
//   minutes under one hour, else in whole hours; the queue length, the
//   waiting minutes, the header switch, the schedule, login and password
//   come from the record.
// - StoreToSettings writes them back: the connection only when one is
//   selected, login and password cut to 127 bytes, the idle time in seconds
//   (minutes x 60 or hours x 3600); a negative or too large number is
//   refused with a message and nothing is stored (false).
//
// The connections are pppd's peers (platform/DialUpPeers.h); the folder is
// a member so tests can point it elsewhere. Everything runs on the
// user-interface thread.
#include <string>

#include "store/settings/TScheduleRecord.h"
#include "store/settings/TServerSettings.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"

class TOtherConnForm : public ui::TForm {
 public:
  explicit TOtherConnForm(ui::TComponent* owner);
  UI_CLASS(TOtherConnForm)

  enum TConnectionChoice { kNetwork = 0, kDialOnDemand = 1, kDialUp = 2 };

  // The dial schedule being edited; filled before showing, read after OK.
  TScheduleRecord ConnectSchedule;
  // Where the dial-up connections are listed from.
  std::string PeersFolder;

  void LoadFromSettings(const TServerSettings& settings, TConnectionChoice choice);
  bool StoreToSettings(TServerSettings& settings);

  void LoadConnections();
  void ConnectScheduleButtonClick(ui::TComponent* Sender);
  void MessageHeaderFileClick(ui::TComponent* Sender);
  void FormShow(ui::TComponent* Sender);

  ui::TGroupBox* DialGroup = nullptr;
  ui::TComboBox* ConnectionList = nullptr;
  ui::TEdit* LogNameEd = nullptr;
  ui::TEdit* PasswordEd = nullptr;
  TAdvancedEdit* DisconEd = nullptr;
  ui::TComboBox* DisconList = nullptr;
  ui::TButton* ConnectScheduleButton = nullptr;
  ui::TGroupBox* OtherGroup = nullptr;
  TAdvancedEdit* MaxOutgoing = nullptr;
  TAdvancedEdit* MinOlder = nullptr;
  ui::TCheckBox* MessageHeader = nullptr;
  ui::TButton* MessageHeaderFile = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};
