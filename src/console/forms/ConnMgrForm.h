#pragma once
// TConnMgrForm ("Connection Manager"): the saved remote servers, kept as the
// console preference value "ConnMgr" (ConnectionList.h), and the way into
// the connect dialog for one of them or for a quick connection. It is also
// the console's remote session (IRemoteSession): the main window's Connect
// shows it, Disconnect asks the main window's close question and goes back
// to local mode, a dropped connection is handled once the exchange that
// noticed it has returned (kServerDisconnectedMessage), and the console login
// is asked for where the server's settings want it.
//
// Add and Edit run the connect dialog in entry mode; OK posts 0x4FF (save
// the list) and, when the dialog's second Connect closed it, 0x500 (connect
// with what the dialog holds: the dialog in connect mode, starting at once).
// Delete asks first and posts 0x4FF. Connect puts the selected entry into the
// dialog and starts at once; Quick Connect uses the quick-connect values and
// keeps them after a successful login. The manager closes once the console
// is in remote mode.
//
// A new entry shows 32000 in both port fields and "Save password" off; an
// entry keeps a password only in its saved form, and only when "Save
// password" is checked.
//
// One instance, made after the connect dialog; it registers itself with the
// main window's shell services while it lives. The user-interface thread only.
#include <cstdint>
#include <string>

#include "console/ConnectionList.h"
#include "console/ShellServices.h"
#include "ui/UI.h"
#include "ui/components/ExtListViewManagement.h"

inline constexpr std::uint32_t kSaveConnectionsMessage = 0x4FF;
inline constexpr std::uint32_t kConnectNowMessage = 0x500;
inline constexpr std::uint32_t kServerDisconnectedMessage = 0x512;

class TConnMgrForm : public ui::TForm, public IRemoteSession {
 public:
  explicit TConnMgrForm(ui::TComponent* owner);
  ~TConnMgrForm() override;
  UI_CLASS(TConnMgrForm)

  void LoadConnections();
  void SaveConnections();
  // nullptr empties the dialog for a new entry.
  void EntryToDialog(const TConnObject* entry);
  void DialogToEntry(TConnObject& entry);

  void ConnectClick(ui::TComponent* Sender);
  void QuickConnectClick(ui::TComponent* Sender);

  // IRemoteSession.
  void ConnectButtonClick() override;
  void DisconnectButtonClick() override;
  void ServerDisconnected() override;
  std::string RemoteServerText() const override;
  void CheckConsoleLogin() override;

  TExtListViewManagement<TConnObject>* ConnList = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* EditButton = nullptr;
  ui::TButton* DeleteButton = nullptr;
  ui::TButton* ConnectButton = nullptr;
  ui::TButton* QuickConnectButton = nullptr;
  ui::TButton* CloseButton = nullptr;

 private:
  void CreateComponents();
  // After Add or Edit closed the dialog with OK.
  void EntryStored(bool connectNow);
  void CloseWhenRemote();

  bool remoteOnShow_ = false;
};

TConnMgrForm* ConnMgrForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ConnMgrFormRow();
