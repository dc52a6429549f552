/*
 * Runs the remote-server dialog in two modes. Entry mode edits a connection for the manager and
 * closes with OK; connect mode opens a channel to the server and logs in. ShowForConnect and
 * ShowForEntry set the mode flags that FormShow reads to choose the visible buttons and, for
 * auto-connect, to post a message that clicks Connect. ConnectAndLogin records the host in the
 * history, opens the channel through OpenChannel (which may ask the administrator to accept a
 * certificate and remember its fingerprint), and calls RemoteLogin. After a successful login it
 * sets RemoteMode, and AfterRemoteLogin reloads the main form; OnServerDisconnected reverses that
 * switch.
 */
#include "console/forms/ConnectForm.h"

#include <exception>
#include <vector>

#include "console/ConnectionList.h"
#include "console/ConsolePrefs.h"
#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/PageRow.h"
#include "console/forms/ConfigForm.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/TextFormat.h"
#include "platform/PreferenceStore.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerSettingsStore.h"

using namespace ui;

namespace {

TConnectForm* g_connectForm = nullptr;

// The server logged in to, for the status bar.
struct TConnectedServer {
  std::string Host;
  int Port = 0;
};
TConnectedServer& ConnectedServer() {
  static TConnectedServer server;
  return server;
}

TEdit* MakeEdit(TComponent* owner, const std::string& name, TWinControl* parent, int left, int top, int width) {
  auto* edit = owner->Make<TEdit>(name, parent);
  edit->SetBounds(left, top, width, 21);
  return edit;
}

void MakeLabel(TComponent* owner, const std::string& name, TWinControl* parent, const std::string& caption, int top) {
  auto* label = owner->Make<TLabel>(name, parent);
  // Labels sit at a fixed left of 12 and 3 pixels below `top`, so they line up with a 21-pixel
  // edit at the same top.
  label->SetBounds(12, top + 3, 90, 16);
  label->SetCaption(caption);
}

TCheckBox* MakeCheckBox(TComponent* owner, const std::string& name, TWinControl* parent, const std::string& caption,
                        int left, int top) {
  auto* box = owner->Make<TCheckBox>(name, parent);
  box->SetBounds(left, top, 200, 18);
  box->SetCaption(caption);
  return box;
}

TButton* MakeButton(TComponent* owner, const std::string& name, TWinControl* parent, const std::string& caption,
                    int left, int top) {
  auto* button = owner->Make<TButton>(name, parent);
  button->SetBounds(left, top, 80, 25);
  button->SetCaption(caption);
  return button;
}

// The certificate failures that an administrator can settle by accepting
// the certificate itself.
bool CertificateOffered(TSSLFailureKind kind) {
  // Other kinds of failure are never offered to the administrator, and the connect attempt simply
  // fails.
  return kind == TSSLFailureKind::Untrusted || kind == TSSLFailureKind::NameMismatch ||
         kind == TSSLFailureKind::NotAccepted;
}

std::string AcceptedCertificatesKey() {
  // The value lives in a subkey of the console preference key, joined with a backslash.
  return std::string(kConsolePreferencesKey) + "\\" + kAcceptedCertificatesKey;
}

}  // namespace

TConnectForm* ConnectForm() { return g_connectForm; }

std::string WeakProofQuestion(bool savedPassword, bool serverToldVersion) {
  // The text is the saved-password or typed-password warning, then the version hint when the
  // server gave no version, then the question, each part separated by a blank line.
  std::string question = savedPassword ? kWeakProofSavedPassword : kWeakProofTypedPassword;
  if (!serverToldVersion) question.append("\r\n\r\n").append(kNoServerVersionHint);
  return question.append("\r\n\r\n").append(kWeakProofAsk);
}

TConnectForm::TConnectForm(TComponent* owner) : TForm(owner) {
  CreateComponents();
  OnShow = [this](TComponent*) { FormShow(); };
  OnClose = [this](TComponent*, TCloseAction&) {
    // An entry never keeps the plain password.
    if (ModalResult() == mrOk && !PasswordEdit->Text().empty())
      PasswordEdit->SetText(SavedPasswordForm(PasswordEdit->Text()));
  };
  OnMessage(kAutoConnectMessage, [this](TMessage&) {
    // Pending messages are handled first so the shown dialog has settled. The click happens only
    // if Connect is visible and UpdateControls left it enabled.
    Application().ProcessMessages();
    if (ConnectButton->Visible() && ConnectButton->Enabled()) ConnectButton->Click();
  });
  if (TConfigForm* main = ::ConfigForm()) {
    std::vector<std::string> hosts;
    for (int i = 0; i < kHostHistoryCount; ++i) {
      const std::string host = main->Prefs.Record.HostHistory(i);
      // Blank or whitespace-only history entries are skipped.
      if (!Trim(host).empty()) hosts.push_back(host);
    }
    HostEdit->SetItems(hosts);
  }
  g_connectForm = this;
}

TConnectForm::~TConnectForm() {
  if (TConfigForm* main = ::ConfigForm()) {
    for (int i = 0; i < kHostHistoryCount; ++i) {
      // All kHostHistoryCount slots are written. Slots beyond the combo's item count get empty
      // strings, so removed hosts are cleared, and each entry is cut to kHostHistoryCapacity.
      const std::string host = i < HostEdit->Count() ? HostEdit->Items()[static_cast<size_t>(i)] : std::string();
      main->Prefs.Record.SetHostHistory(i, host.substr(0, Utf8CutLength(host, kHostHistoryCapacity)));
    }
  }
  if (g_connectForm == this) g_connectForm = nullptr;
}

void TConnectForm::CreateComponents() {
  SetName("ConnectForm");
  SetCaption("Remote Server Administration");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetBounds(0, 0, 380, 330);

  StatusBar = Make<TStatusBar>("StatusBar", this);
  StatusBar->SetHeight(20);
  StatusBar->SetPanels({{"", 380, -1}});

  PageControl = Make<TPageControl>("PageControl", this);
  PageControl->SetBounds(8, 8, 364, 240);
  ConnectionSheet = Make<TTabSheet>("ConnectionSheet");
  ConnectionSheet->SetParent(PageControl);
  ConnectionSheet->SetCaption("Connection");
  ProxySheet = Make<TTabSheet>("ProxySheet");
  ProxySheet->SetParent(PageControl);
  ProxySheet->SetCaption("Proxy");

  auto* connectionBox = Make<TGroupBox>("ConnectionBox", ConnectionSheet);
  connectionBox->SetCaption("Connection");
  connectionBox->SetBounds(4, 4, 348, 200);
  MakeLabel(this, "HostLabel", connectionBox, "Server:", 20);
  HostEdit = Make<TComboBox>("HostEdit", connectionBox);
  HostEdit->SetBounds(110, 20, 226, 21);
  MakeLabel(this, "AdminLabel", connectionBox, "Administrator:", 46);
  AdminEdit = MakeEdit(this, "AdminEdit", connectionBox, 110, 46, 226);
  MakeLabel(this, "PasswordLabel", connectionBox, "Password:", 72);
  PasswordEdit = MakeEdit(this, "PasswordEdit", connectionBox, 110, 72, 226);
  PasswordEdit->SetPasswordChar(U'*');
  MakeLabel(this, "PortLabel", connectionBox, "Port:", 98);
  PortEdit = MakeEdit(this, "PortEdit", connectionBox, 110, 98, 70);
  PortEdit->SetText(std::to_string(kDefaultControlPort));
  SSLBox = MakeCheckBox(this, "SSLBox", connectionBox, "Use SSL connection", 190, 100);
  SSLBox->SetWidth(150);
  MakeLabel(this, "DescLabel", connectionBox, "Description:", 124);
  DescEdit = MakeEdit(this, "DescEdit", connectionBox, 110, 124, 226);
  SavePass = MakeCheckBox(this, "SavePass", connectionBox, "Save password", 110, 152);

  auto* proxyBox = Make<TGroupBox>("ProxyBox", ProxySheet);
  proxyBox->SetCaption("Proxy");
  proxyBox->SetBounds(4, 4, 348, 200);
  UseProxy = MakeCheckBox(this, "UseProxy", proxyBox, "Use proxy server", 12, 20);
  MakeLabel(this, "ProxyLabel", proxyBox, "Host:", 46);
  ProxyEdit = MakeEdit(this, "ProxyEdit", proxyBox, 110, 46, 226);
  MakeLabel(this, "ProxyPortLabel", proxyBox, "Port:", 72);
  ProxyPortEdit = MakeEdit(this, "ProxyPortEdit", proxyBox, 110, 72, 70);
  ProxyPortEdit->SetText("80");

  // Connect and OK share one position, and FormShow shows only one of them.
  ConnectButton = MakeButton(this, "ConnectButton", this, "Connect", 116, 258);
  ConnectButton->SetDefault(true);
  ConnectButton->OnClick = [this](TComponent* s) { ConnectButtonClick(s); };
  OKButton = MakeButton(this, "OKButton", this, "OK", 116, 258);
  OKButton->ModalResult = mrOk;
  OtherConnectButton = MakeButton(this, "OtherConnectButton", this, "Connect", 204, 258);
  // In entry mode this second Connect closes the dialog with OK and tells ShowForEntry to connect
  // afterwards.
  OtherConnectButton->OnClick = [this](TComponent*) {
    connectNow_ = true;
    SetModalResult(mrOk);
  };
  CloseButton = MakeButton(this, "CloseButton", this, "Cancel", 292, 258);
  // Cancel is the cancel button, so Esc also runs CloseButtonClick.
  CloseButton->Cancel = true;
  CloseButton->OnClick = [this](TComponent* s) { CloseButtonClick(s); };

  for (TCustomEdit* edit : {AdminEdit, PortEdit, DescEdit, ProxyPortEdit})
    edit->OnChange = [this](TComponent* s) { UpdateControls(s); };
  HostEdit->OnChange = [this](TComponent* s) { UpdateControls(s); };
  UseProxy->OnChange = [this](TComponent* s) { UpdateControls(s); };
}

void TConnectForm::UpdateControls(TComponent* /*Sender*/) {
  // ConnectAllowed judges host, port and administrator; the proxy fields can be edited only while
  // UseProxy is checked.
  ConnectButton->SetEnabled(ConnectAllowed(HostEdit->Text(), PortEdit->Text(), AdminEdit->Text()));
  ProxyEdit->SetEnabled(UseProxy->Checked());
  ProxyPortEdit->SetEnabled(UseProxy->Checked());
}

void TConnectForm::SetStatus(const std::string& text) { StatusBar->SetPanelText(0, text); }

void TConnectForm::FormShow() {
  PageControl->SetActivePageIndex(0);
  // Each show resets this per-show state: the password comes from GivenPassword, and the silent
  // and connected flags are cleared.
  PasswordEdit->SetText(GivenPassword);
  silent_ = false;
  ConsoleConnected = false;
  ConnectButton->SetVisible(!entryMode_);
  OKButton->SetVisible(!ConnectButton->Visible());
  OtherConnectButton->SetVisible(!ConnectButton->Visible());
  CloseButton->SetLeft(292);
  SetStatus("");
  // With host, port and administrator filled in, the password is focused and fully selected, so
  // typing replaces it.
  if (!HostEdit->Text().empty() && !PortEdit->Text().empty() && !AdminEdit->Text().empty()) {
    PasswordEdit->SetFocus();
    PasswordEdit->SetSelection(0, Utf8Length(PasswordEdit->Text()));
  } else {
    HostEdit->SetFocus();
  }
  UpdateControls(this);
  // The click is posted rather than made here, so it runs after the show has finished.
  if (!entryMode_ && autoConnect_) PostMessage(kAutoConnectMessage);
}

bool TConnectForm::ShowForConnect(bool autoConnect) {
  entryMode_ = false;
  autoConnect_ = autoConnect;
  ShowModal();
  autoConnect_ = false;
  // Returns the global RemoteMode after the modal loop, not the modal result.
  return RemoteMode;
}

bool TConnectForm::ShowForEntry(bool& connectNow) {
  entryMode_ = true;
  autoConnect_ = false;
  connectNow_ = false;
  const bool ok = ShowModal() == mrOk;
  // connectNow is true only when the dialog closed with OK through the second Connect button.
  connectNow = ok && connectNow_;
  entryMode_ = false;
  return ok;
}

void TConnectForm::LoadQuickConnect() {
  TConfigForm* main = ::ConfigForm();
  if (!main) return;
  const TConsolePreferences& record = main->Prefs.Record;
  HostEdit->SetText(record.QuickHost());
  PortEdit->SetText(record.QuickPort());
  AdminEdit->SetText(record.QuickAdmin());
  SSLBox->SetChecked(record.QuickUseTLS());
  DescEdit->SetText(record.QuickDescription());
  GivenPassword = record.QuickPassword();
  SavePass->SetChecked(!GivenPassword.empty());
  UseProxy->SetChecked(record.QuickUseProxy());
  ProxyPortEdit->SetText(std::to_string(record.QuickProxyPort()));
  ProxyEdit->SetText(record.QuickProxyHost());
}

void TConnectForm::SaveQuickConnect() {
  TConfigForm* main = ::ConfigForm();
  if (!main) return;
  TConsolePreferences& record = main->Prefs.Record;
  record.SetQuickHost(HostEdit->Text());
  record.SetQuickPort(PortEdit->Text());
  record.SetQuickAdmin(AdminEdit->Text());
  record.SetQuickUseTLS(SSLBox->Checked());
  record.SetQuickDescription(DescEdit->Text());
  // Cleared first, so an unchecked Save password also drops an earlier saved password.
  record.SetQuickPassword("");
  if (SavePass->Checked()) record.SetQuickPassword(SavedPasswordForm(PasswordEdit->Text()));
  record.SetQuickUseProxy(UseProxy->Checked());
  record.SetQuickProxyPort(static_cast<std::uint16_t>(StrToNum(ProxyPortEdit->Text())));
  record.SetQuickProxyHost(ProxyEdit->Text());
}

void TConnectForm::ConnectButtonClick(TComponent* /*Sender*/) {
  // The abort flag is cleared so an earlier Cancel does not stop this attempt.
  SetCommandAbort(false);
  TBusyCursor busy;
  // Exceptions are logged here and go no further than the click handler.
  try {
    ConnectAndLogin();
  } catch (const std::exception& e) {
    LogCaughtException(std::string("Connecting to the remote server: ") + e.what());
  } catch (...) {
    LogCaughtException("Connecting to the remote server");
  }
}

void TConnectForm::CloseButtonClick(TComponent* /*Sender*/) {
  // The abort first: a wait in progress ends at once, then the socket goes.
  SetCommandAbort(true);
  silent_ = true;
  DisconnectServer();
  SetModalResult(mrCancel);
  if (!Modal()) Close();
}

std::string TConnectForm::CertificateValueName(const std::string& host, int port) const {
  // The value name is the lower-cased host plus port, so "Server1" on port 4000 gives
  // "server1:4000".
  return LowerCase(host) + ":" + std::to_string(port);
}

TConnectForm::TChannel TConnectForm::OpenChannel(const std::string& host, int port) {
  const bool ssl = SSLBox->Checked();
  const int proxyPort = static_cast<int>(StrToNum(ProxyPortEdit->Text()));
  PreferenceStore* store = ConsolePreferenceStore();
  std::string accepted;
  // A remembered fingerprint is read only for SSL connections, and only from a value stored as a
  // string.
  if (ssl && store) {
    if (auto value = store->ReadValue(AcceptedCertificatesKey(), CertificateValueName(host, port));
        value && value->Kind == TPrefKind::String)
      accepted = value->Data;
  }
  SetConnectSSL(ssl);
  SetConnectSSLFingerprint(accepted);
  if (ConnectServer(host, port, UseProxy->Checked(), proxyPort, ProxyEdit->Text())) return TChannel::Open;

  const TConnectFailure failure = LastConnectFailure();
  const std::string fingerprint = ServerCertificateFingerprint();
  // The question is asked only for a TLS-stage failure of an offered kind with a known
  // fingerprint, and never after Cancel set silent_.
  if (silent_ || failure.Stage != TConnectStage::TLS || !CertificateOffered(failure.TLS.Kind) || fingerprint.empty())
    return TChannel::Failed;
  // Nobody vouches for the certificate: name it, and let the administrator
  // decide whether this is the server's own.
  SetStatus(FormatText(kUntrustedCertificateStatus, {failure.TLS.Text, fingerprint}));
  const std::string question = FormatText(kAcceptCertificateQuestion, {host, failure.TLS.Text, fingerprint});
  // Refused: the status bar says why, nothing more.
  if (MessageBox(this, question, "Warning", TMsgKind::Warning, mbYesNo, mrNo) != mrYes) return TChannel::Refused;
  // A store that cannot keep it leaves it accepted for this connect only.
  if (store) store->WriteString(AcceptedCertificatesKey(), CertificateValueName(host, port), fingerprint);
  // The second attempt presents the fingerprint just accepted.
  SetConnectSSLFingerprint(fingerprint);
  SetStatus(FormatText(MessageTexts::cConnecting, {host}));
  return ConnectServer(host, port, UseProxy->Checked(), proxyPort, ProxyEdit->Text()) ? TChannel::Open
                                                                                      : TChannel::Failed;
}

void TConnectForm::ConnectAndLogin() {
  const std::string host = HostEdit->Text();
  const std::string password = PasswordEdit->Text();
  // With host, port or password empty, nothing is tried and nothing is reported.
  if (host.empty() || PortEdit->Text().empty() || password.empty()) return;
  // The port is masked to 16 bits, so for example 70000 becomes 4464.
  const int port = static_cast<int>(StrToNum(PortEdit->Text())) & 0xFFFF;

  std::vector<std::string> hosts = HostEdit->Items();
  // PushRecentHost rebuilds the history with this host, bounded by kHostHistoryCount entries and
  // kConnTextCapacity per entry. The typed host is set again after the item list is replaced.
  HostEdit->SetItems(PushRecentHost(std::move(hosts), host, kHostHistoryCount, kConnTextCapacity));
  HostEdit->SetText(host);

  ConnectButton->SetEnabled(false);
  SetStatus(FormatText(MessageTexts::cConnecting, {host}));
  const TChannel channel = OpenChannel(host, port);
  if (channel != TChannel::Open) {
    DisconnectServer();
    // A refused certificate already has its reason in the status bar. A cancelled attempt, or one
    // after Cancel, shows no error.
    if (channel == TChannel::Failed && !silent_ && LastConnectFailure().Stage != TConnectStage::Cancelled) {
      SetStatus(MessageTexts::cNoConnect);
      ShowError(this, MessageTexts::cNoConnect);
    }
    ConnectButton->SetEnabled(true);
    return;
  }

  SetStatus(MessageTexts::cAuthenticating);
  bool declined = false;
  // RemoteLogin calls this when it needs consent for a weak proof. `declined` tells a refusal
  // apart from a wrong password, and the return value lets the login go on.
  const uint32_t status = RemoteLogin(AdminEdit->Text(), password, [this, &declined, &password] {
    const std::string question = WeakProofQuestion(IsSavedPasswordForm(password), ConnectedServerToldVersion());
    declined = AskQuestion(this, question, mbYesNo, mrNo) != mrYes;
    return !declined;
  });
  if (status != 0) {
    // Read before the connection closes.
    const bool toldVersion = ConnectedServerToldVersion();
    DisconnectServer();
    if (declined) {
      SetStatus("");
    } else if (!silent_) {
      SetStatus(MessageTexts::cErrUser);
      ShowError(this, toldVersion ? std::string(MessageTexts::cErrUser)
                                  : std::string(MessageTexts::cErrUser) + "\r\n\r\n" + kNoServerVersionHint);
    }
  } else {
    SetStatus(MessageTexts::cLoadingData);
    // RemoteMode is set before AfterRemoteLogin so the reload talks to the remote server. It is
    // checked again afterwards, because the reload can end the session.
    RemoteMode = true;
    AfterRemoteLogin(host, port);
    if (RemoteMode) {
      SetStatus(MessageTexts::cLogonOk);
      ShowInformation(this, MessageTexts::cLogonOk);
      // mrOk ends the modal loop, and ShowForConnect then reports remote mode.
      SetModalResult(mrOk);
    }
  }
  ConnectButton->SetEnabled(true);
}

// ---------------------------------------------------------------------------
// Remote mode of the main window.

void AfterRemoteLogin(const std::string& host, int port) {
  TConfigForm* form = ConfigForm();
  // Recorded before the main-form check, so RemoteServerText has the server even without a main
  // form.
  ConnectedServer() = {host, port};
  if (!form) return;
  try {
    ConsoleConnected = true;
    form->UpdateConnectItems();
    const std::string caption = form->SavedTitle + " [" + host + "]";
    form->SetCaption(caption);
    Application().SetTitle(caption);
    form->ReloadAll();
    form->Services.Monitor().ResetLoaded();
    form->RepaintStatusBar();
  } catch (...) {
    // A failing reload is only logged, and the console stays in remote mode.
    LogCaughtException("Switching to the remote server");
  }
}

void OnServerDisconnected() {
  if (!RemoteMode) return;
  // RemoteMode is cleared first, so a repeated call returns at the guard.
  RemoteMode = false;
  ConsoleConnected = false;
  ConnectedServer() = {};
  DisconnectServer();
  TConfigForm* form = ConfigForm();
  if (!form) return;
  try {
    form->ApplyButton->SetEnabled(false);
    form->SetCaption(form->SavedTitle);
    Application().SetTitle(form->SavedTitle);
    form->UpdateConnectItems();
    ShowInformation(form, MessageTexts::cDisconnected);
    // Nothing read from the remote server stays: its record would otherwise
    // be what a later local Apply writes, should the local read fail.
    ServerSettings() = TServerSettings::BuiltIn();
    // The built-in settings are also given a domain count of zero, so no remote domains remain
    // counted.
    ServerSettings().SetDomainCount(0);
    form->ReloadAll();
    form->Services.Monitor().ResetLoaded();
  } catch (...) {
    LogCaughtException("Switching back to the local server");
  }
}

std::string RemoteServerText() {
  const TConnectedServer& server = ConnectedServer();
  // Empty in local mode or when no host was recorded; otherwise host:port with the server's
  // version in parentheses.
  if (!RemoteMode || server.Host.empty()) return {};
  return server.Host + ":" + std::to_string(server.Port) + " (" + ConnectedServerVersion() + ")";
}

const TPageRow& ConnectFormRow() {
  // Its row gives creation rank 1 against the connection manager's 84, in line with the manager
  // being made after this dialog.
  static const TPageRow row{.FormName = "TConnectForm", .CreationRank = 1, .Factory = CreateConsoleForm<TConnectForm>};
  return row;
}
