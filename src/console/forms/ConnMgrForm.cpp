/*
 * Keeps the list of saved remote connections, hands a chosen entry to the connect dialog, and acts
 * as the main window's remote session. When the form shows, the list is parsed from the main
 * form's ConnMgr preference. It is written back after each add, edit or delete through a posted
 * message, so the save runs after the list or dialog handler has returned. EntryToDialog and
 * DialogToEntry copy fields between a TConnObject and the connect dialog. After a connect attempt,
 * CloseWhenRemote closes the manager only if the console reached remote mode. The single instance
 * is published through ConnMgrForm() while it lives.
 */
#include "console/forms/ConnMgrForm.h"

#include "console/ConsolePrefs.h"
#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/PageRow.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/ConfigLoginForm.h"
#include "console/forms/ConnectForm.h"
#include "console/forms/ListLayouts.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "store/remote/CommandClient.h"

using namespace ui;

namespace {

// Set by the constructor. The destructor clears it only while it still points at that instance.
TConnMgrForm* g_connMgrForm = nullptr;

// Cuts text with Utf8CutLength to kConnTextCapacity, the bound used for host, administrator,
// description and proxy host.
std::string ConnMgrFormCut(const std::string& text) { return text.substr(0, Utf8CutLength(text, kConnTextCapacity)); }

}  // namespace

TConnMgrForm* ConnMgrForm() { return g_connMgrForm; }

TConnMgrForm::TConnMgrForm(TComponent* owner) : TForm(owner) {
  CreateComponents();
  OnShow = [this](TComponent*) {
    remoteOnShow_ = RemoteMode;
    LoadConnections();
  };
  OnMessage(kSaveConnectionsMessage, [this](TMessage&) { SaveConnections(); });
  // DialogToEntry ran after the dialog closed with OK, so the password edit holds the saved form.
  // Copying it into GivenPassword keeps it, because FormShow resets the edit from GivenPassword.
  OnMessage(kConnectNowMessage, [this](TMessage&) {
    TConnectForm* dialog = ConnectForm();
    if (!dialog) return;
    dialog->GivenPassword = dialog->PasswordEdit->Text();
    dialog->ShowForConnect(true);
    CloseWhenRemote();
  });
  OnMessage(kServerDisconnectedMessage, [](TMessage&) { OnServerDisconnected(); });
  g_connMgrForm = this;
  // Registers this form as the main window's remote session. The destructor undoes this only if
  // the registration still points here.
  if (TConfigForm* main = ConfigForm()) main->Services.SetRemote(this);
}

TConnMgrForm::~TConnMgrForm() {
  if (TConfigForm* main = ConfigForm(); main && &main->Services.Remote() == this) main->Services.SetRemote(nullptr);
  if (g_connMgrForm == this) g_connMgrForm = nullptr;
}

void TConnMgrForm::CreateComponents() {
  SetName("ConnMgrForm");
  SetCaption("Connection Manager");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetBounds(0, 0, 548, 320);

  ConnList = Make<TExtListViewManagement<TConnObject>>("ConnList", this);
  ConnList->SetBounds(8, 8, 400, 300);
  ConnList->SetViewStyle(vsReport);
  ConnList->AddColumn("Server", 150);
  ConnList->AddColumn("Description", 150);
  ConnList->AddColumn("Administrator", 96);
  ConnList->AutoSaveLayout(&ConsoleListLayouts());

  const TControlKit kit(*this);
  AddButton = kit.Button("AddButton", this, "Add...", 416, 8, 124, 25);
  EditButton = kit.Button("EditButton", this, "Edit...", 416, 41, 124, 25);
  DeleteButton = kit.Button("DeleteButton", this, "Delete", 416, 74, 124, 25);
  ConnectButton = kit.Button("ConnectButton", this, "Connect", 416, 107, 124, 25);
  QuickConnectButton = kit.Button("QuickConnectButton", this, "Quick Connect...", 416, 140, 124, 25);
  CloseButton = kit.Button("CloseButton", this, "Close", 416, 173, 124, 25);
  CloseButton->Cancel = true;
  CloseButton->ModalResult = mrCancel;
  ConnectButton->SetDefault(true);
  ConnectButton->OnClick = [this](TComponent* s) { ConnectClick(s); };
  QuickConnectButton->OnClick = [this](TComponent* s) { QuickConnectClick(s); };

  ConnList->SetButtonAdd(AddButton);
  ConnList->SetButtonEdit(EditButton);
  ConnList->SetButtonDelete(DeleteButton);
  // Connect follows the Edit button's state, which the list sets from its selection.
  ConnList->OnUpdateButtons = [this](TComponent*) { ConnectButton->SetEnabled(EditButton->Enabled()); };
  ConnList->OnItemDisplay = [](TComponent*, TConnObject* c, int& image, std::string& caption,
                               std::vector<std::string>& subs) {
    image = 26;
    caption = c->Host;
    subs = {c->Description, c->Admin};
  };
  // `object` is filled only after the dialog closed with OK; on cancel or without a dialog it is
  // left untouched.
  ConnList->OnItemAdd = [this](TComponent*, std::unique_ptr<TConnObject>& object) {
    TConnectForm* dialog = ConnectForm();
    if (!dialog) return;
    EntryToDialog(nullptr);
    bool connectNow = false;
    if (!dialog->ShowForEntry(connectNow)) return;
    object = std::make_unique<TConnObject>();
    DialogToEntry(*object);
    EntryStored(connectNow);
  };
  ConnList->OnItemEdit = [this](TComponent*, TConnObject* entry) {
    TConnectForm* dialog = ConnectForm();
    if (!dialog) return;
    EntryToDialog(entry);
    bool connectNow = false;
    if (!dialog->ShowForEntry(connectNow)) return;
    // An edit writes into the existing object in place.
    DialogToEntry(*entry);
    EntryStored(connectNow);
  };
  // `remove` carries the confirmation back to the list. The save is posted so it runs once this
  // handler has returned.
  ConnList->OnItemDelete = [this](TComponent*, TConnObject*, bool& remove) {
    remove = ConfirmItemRemoval(this);
    if (remove) PostMessage(kSaveConnectionsMessage);
  };
  ConnList->UpdateButtons();
}

void TConnMgrForm::EntryStored(bool connectNow) {
  // The list is saved before any connection starts.
  PostMessage(kSaveConnectionsMessage);
  if (connectNow) PostMessage(kConnectNowMessage);
}

void TConnMgrForm::CloseWhenRemote() {
  // In local mode the manager stays open and is only brought to the front.
  if (!RemoteMode) {
    if (Visible()) BringToFront();
    return;
  }
  // In remote mode, mrOk ends a modal ShowModal, and a visible form that is not modal is closed.
  if (Modal()) SetModalResult(mrOk);
  else if (Visible()) Close();
}

void TConnMgrForm::LoadConnections() {
  // The list is rebuilt from the preference text on every show, so it drops any unsaved objects.
  ConnList->Clear();
  if (TConfigForm* main = ConfigForm())
    for (TConnObject& c : ParseConnections(main->Prefs.ConnMgr))
      ConnList->Objects().Add(std::make_unique<TConnObject>(std::move(c)));
  ConnList->RefreshItems();
  ConnList->UpdateButtons();
}

void TConnMgrForm::SaveConnections() {
  std::vector<TConnObject> list;
  for (int i = 0; i < ConnList->Objects().Count(); ++i) list.push_back(*ConnList->Objects()[i]);
  TConfigForm* main = ConfigForm();
  if (!main) return;
  main->Prefs.ConnMgr = ConnectionsText(list);
  // A store that refuses the write leaves the list for this session only.
  main->SettingRegistry.WriteString("ConnMgr", main->Prefs.ConnMgr);
}

void TConnMgrForm::EntryToDialog(const TConnObject* entry) {
  TConnectForm* dialog = ConnectForm();
  if (!dialog) return;
  const TConnObject none;
  const TConnObject& c = entry ? *entry : none;
  dialog->HostEdit->SetText(c.Host);
  dialog->AdminEdit->SetText(c.Admin);
  dialog->DescEdit->SetText(c.Description);
  dialog->GivenPassword = c.SavedPassword;
  dialog->PasswordEdit->SetText(c.SavedPassword);
  dialog->SavePass->SetChecked(!c.SavedPassword.empty());
  dialog->SSLBox->SetChecked(c.SSL != 0);
  // A new entry shows kDefaultControlPort in both port fields; an existing entry shows its own
  // stored ports.
  dialog->PortEdit->SetText(std::to_string(entry ? c.Port : kDefaultControlPort));
  dialog->ProxyEdit->SetText(c.ProxyHost);
  dialog->UseProxy->SetChecked(c.UseProxy != 0);
  dialog->ProxyPortEdit->SetText(std::to_string(entry ? c.ProxyPort : kDefaultControlPort));
}

void TConnMgrForm::DialogToEntry(TConnObject& entry) {
  TConnectForm* dialog = ConnectForm();
  if (!dialog) return;
  entry.Host = ConnMgrFormCut(dialog->HostEdit->Text());
  entry.Admin = ConnMgrFormCut(dialog->AdminEdit->Text());
  entry.Description = ConnMgrFormCut(dialog->DescEdit->Text());
  // Closing with OK turned the password into its saved form.
  entry.SavedPassword = dialog->SavePass->Checked() ? SavedPasswordForm(dialog->PasswordEdit->Text()) : std::string();
  entry.SSL = dialog->SSLBox->Checked() ? 1 : 0;
  // The number is cut to 16 bits, so for example 70000 becomes 4464 (70000 − 65536).
  entry.Port = static_cast<std::uint16_t>(StrToNum(dialog->PortEdit->Text()));
  entry.ProxyPort = static_cast<std::uint16_t>(StrToNum(dialog->ProxyPortEdit->Text()));
  entry.ProxyHost = ConnMgrFormCut(dialog->ProxyEdit->Text());
  entry.UseProxy = dialog->UseProxy->Checked() ? 1 : 0;
}

void TConnMgrForm::ConnectClick(TComponent* /*Sender*/) {
  // Nothing happens without a selection or a connect dialog.
  TConnObject* entry = ConnList->SelectedObject();
  TConnectForm* dialog = ConnectForm();
  if (!entry || !dialog) return;
  EntryToDialog(entry);
  dialog->ShowForConnect(true);
  CloseWhenRemote();
}

void TConnMgrForm::QuickConnectClick(TComponent* /*Sender*/) {
  TConnectForm* dialog = ConnectForm();
  if (!dialog) return;
  dialog->LoadQuickConnect();
  // The quick-connect values are kept only when ShowForConnect reports remote mode.
  if (!dialog->ShowForConnect(false)) return;
  dialog->SaveQuickConnect();
  CloseWhenRemote();
}

// ---------------------------------------------------------------------------
// The remote session of the main window.

void TConnMgrForm::ConnectButtonClick() {
  // If the manager is already open, it is only raised, so no second modal loop starts.
  if (Visible()) {
    BringToFront();
    return;
  }
  ShowModal();
}

void TConnMgrForm::DisconnectButtonClick() {
  TConfigForm* main = ConfigForm();
  if (!main) return;
  bool canClose = false;
  // canClose stays false unless the main form's close query allows closing; a refusal keeps the
  // remote session.
  main->FormCloseQuery(main, canClose);
  if (!canClose) return;
  DisconnectServer();
  OnServerDisconnected();
}

void TConnMgrForm::ServerDisconnected() {
  // The exchange that noticed it is still running: it must fail as remote,
  // not go on against the local server. The switch runs once it returned.
  if (RemoteMode) PostMessage(kServerDisconnectedMessage);
}

// Forwards to the free function that ConnectForm.cpp defines.
std::string TConnMgrForm::RemoteServerText() const { return ::RemoteServerText(); }

void TConnMgrForm::CheckConsoleLogin() { ::CheckConsoleLogin(); }

const TPageRow& ConnMgrFormRow() {
  // The row names this form, its creation rank and its factory.
  static const TPageRow row{.FormName = "TConnMgrForm", .CreationRank = 84, .Factory = CreateConsoleForm<TConnMgrForm>};
  return row;
}
