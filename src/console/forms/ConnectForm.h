#pragma once
// TConnectForm ("Remote Server Administration"): connects to a remote
// server's control service and logs in, in one of two modes:
// - connect mode (ShowForConnect): Connect runs ConnectAndLogin; a login
//   that succeeds switches the main window into remote mode
//   (AfterRemoteLogin) and closes the dialog. With auto-connect the dialog
//   posts kAutoConnectMessage to itself when shown, whose handler lets the
//   pending messages run and presses Connect.
// - entry mode (ShowForEntry): the connection manager's Add and Edit; OK
//   closes, the second Connect closes with OK and asks for a connection.
// On close with OK a non-empty password is replaced by its saved form
// (ConnectionList.h), so an entry never keeps the plain password.
//
// Connecting: the transport (store/remote/CommandClient.h) runs the connect, the
// TLS handshake and every exchange on a worker thread while this thread
// waits pumping messages, so the dialog stays live: its status bar shows
// the step, and Cancel (or Esc) aborts the wait at once, closes the
// connection and shows nothing more. Failures: "Could not connect to the
// server" (status bar and an error box); a TLS certificate nobody vouches
// for is named in the status bar with its SHA-256 fingerprint and offered
// for acceptance (a question); when accepted it is kept for that host and
// port in the preference store (kAcceptedCertificatesKey) and the connect
// runs once more against exactly that certificate. Nothing falls back to a
// plain channel. A refused login: "Invalid username or password" (unless
// Cancel was pressed), and the dialog stays open. A password in the saved
// form, or one typed for a server that reports an old version or none, can
// only be sent in a form that can be replayed; over a channel that is not
// verified TLS the administrator is asked first. A server that did not tell
// its version most often speaks with another channel key, so the question
// and a refused login's box say so.
//
// The password and its saved form never reach a log line or the status bar.
//
// AfterRemoteLogin and OnServerDisconnected switch the main window into and
// out of remote mode. OnServerDisconnected drops everything read from the
// remote server (the whole settings record goes back to the built-in
// defaults before the local reload), so no remote edit can reach the local
// server's files.
//
// The recent hosts (8, at most 32 bytes each) come from the main window's
// console preferences when the form is made and go back when it is freed.
//
// One instance, made after the main window; the user-interface thread only.
#include <cstdint>
#include <string>

#include "ui/UI.h"

class TConfigForm;

inline constexpr std::uint32_t kAutoConnectMessage = 0x511;
// Subkey of the console preferences key: value name "host:port", value the
// accepted SHA-256 fingerprint of that server's certificate.
inline constexpr const char* kAcceptedCertificatesKey = "Certificates";

// Texts of this dialog that the message table does not hold.
inline constexpr const char* kUntrustedCertificateStatus =
    "The server's certificate could not be verified (%s). SHA-256 fingerprint: %s";
inline constexpr const char* kAcceptCertificateQuestion =
    "The certificate of %s could not be verified (%s).\r\n\r\nSHA-256 fingerprint:\r\n%s\r\n\r\n"
    "Trust this certificate for this server from now on?";
// The question before a password goes out in a form that can be replayed
// (WeakProofQuestion puts it together): what is sent, the saved password or
// the one typed, why, when the server did not tell its version, and the ask.
inline constexpr const char* kWeakProofSavedPassword =
    "The saved password of this connection can only be sent in a form that anyone who reads the "
    "connection could use to log in, and the connection is not protected by a verified TLS certificate.";
inline constexpr const char* kWeakProofTypedPassword =
    "The password you typed can only be sent to this server in a form that anyone who reads the "
    "connection could use to log in, and the connection is not protected by a verified TLS certificate.";
inline constexpr const char* kWeakProofAsk = "Send it anyway?";
// Said when the server's information reply had no version in it: the
// question above, and on its own line below "Invalid username or password"
// after such a login failed.
inline constexpr const char* kNoServerVersionHint =
    "The server did not tell its version, which happens when the channel keys of the two ends differ.";
// The question for a password in the saved form or as typed, against a
// server that did or did not tell its version.
std::string WeakProofQuestion(bool savedPassword, bool serverToldVersion);

class TConnectForm : public ui::TForm {
 public:
  explicit TConnectForm(ui::TComponent* owner);
  ~TConnectForm() override;
  UI_CLASS(TConnectForm)

  // Connect mode; RemoteMode after the dialog closed.
  bool ShowForConnect(bool autoConnect);
  // Entry mode; true when closed with OK; connectNow tells whether the
  // second Connect closed it.
  bool ShowForEntry(bool& connectNow);
  void LoadQuickConnect();
  void SaveQuickConnect();
  void ConnectAndLogin();
  void ConnectButtonClick(ui::TComponent* Sender);
  void CloseButtonClick(ui::TComponent* Sender);
  // The enabling rule.
  void UpdateControls(ui::TComponent* Sender);

  // The password text the password edit gets when the dialog shows.
  std::string GivenPassword;
  bool Silent() const { return silent_; }

  ui::TPageControl* PageControl = nullptr;
  ui::TTabSheet* ConnectionSheet = nullptr;
  ui::TTabSheet* ProxySheet = nullptr;
  ui::TComboBox* HostEdit = nullptr;
  ui::TEdit* AdminEdit = nullptr;
  ui::TEdit* PasswordEdit = nullptr;
  ui::TEdit* PortEdit = nullptr;
  ui::TCheckBox* SSLBox = nullptr;
  ui::TEdit* DescEdit = nullptr;
  ui::TCheckBox* SavePass = nullptr;
  ui::TCheckBox* UseProxy = nullptr;
  ui::TEdit* ProxyEdit = nullptr;
  ui::TEdit* ProxyPortEdit = nullptr;
  ui::TButton* ConnectButton = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* OtherConnectButton = nullptr;
  ui::TButton* CloseButton = nullptr;
  ui::TStatusBar* StatusBar = nullptr;

 private:
  void CreateComponents();
  void FormShow();
  void SetStatus(const std::string& text);
  // Connects; offers an unverified certificate for acceptance and tries once
  // more when it is accepted. Refused: the administrator did not accept it.
  enum class TChannel { Open, Failed, Refused };
  TChannel OpenChannel(const std::string& host, int port);
  std::string CertificateValueName(const std::string& host, int port) const;

  bool entryMode_ = false;
  bool autoConnect_ = false;
  bool connectNow_ = false;
  bool silent_ = false;
};

// The connect dialog while it exists; nullptr otherwise.
TConnectForm* ConnectForm();

// After a login: connected state, connect items, caption " [host]", a
// reload from the server, the monitor's views reset.
void AfterRemoteLogin(const std::string& host, int port);
// Back to local mode (nothing unless RemoteMode is set): Apply off, the
// start-up caption, "User has been disconnected from the server", the
// remote record dropped and everything reloaded from the local server.
void OnServerDisconnected();
// "host:port (version)" of the server logged in to; empty in local mode.
std::string RemoteServerText();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ConnectFormRow();
