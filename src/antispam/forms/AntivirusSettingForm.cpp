/*
 * Runs the anti-virus settings page. It builds the tabbed controls, maps the server settings
 * record to and from them, loads and saves the files behind the Filters and External lists, and
 * sends the test and update-list mails. FormShow fills the controls once per load under filling_,
 * so the filling is not counted as an edit. Afterwards every check box, radio button and edit
 * reaches UseAVPluginBoxClick, which recomputes what is enabled and marks the page modified.
 * SaveChanges writes the settings and both lists, mails any subscription change and reloads. The
 * engine update, SMTP sends and plug-in entries run on TBackgroundTask workers whose results come
 * back as window messages.
 */
#include "antispam/forms/AntivirusSettingForm.h"

#include <cmath>
#include <cstdio>

#include "antispam/AntiVirusEngines.h"
#include "antispam/EicarTestFile.h"
#include "antispam/forms/AVExternalForm.h"
#include "console/ControlKit.h"
#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/SettingsControlMap.h"
#include "console/forms/AccessModeForm.h"
#include "console/forms/AccountSelectForm.h"
#include "console/forms/InputFieldsForm.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/TextFormat.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeDates.h"
#include "foundation/net/SMTPClient.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/TDomainRecord.h"
#include "store/data/DataAccess.h"
#include "store/services/ServiceNotify.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "ui/components/AdvancedEdit.h"

using namespace ui;
using AntivirusSettingFormUnit::TFileObject;
using AntivirusSettingFormUnit::TFilterObject;

namespace {

// Set at construction and cleared only by the same instance's destructor. The update callback
// compares against it to tell whether its page still exists.
TAntivirusSettingForm* antivirusSettingFormInstance = nullptr;

// The results of the page's worker threads come back as these messages.
constexpr std::uint32_t kAVStatusMessage = 0x0612;
constexpr std::uint32_t kAVMailMessage = 0x0613;
// A row was added or deleted: the list has it (or lost it) once this comes.
constexpr std::uint32_t kAVRowsChangedMessage = 0x0614;
// An entry of the plug-in returned.
constexpr std::uint32_t kAVPluginMessage = 0x0615;

// The plug-in's entries and its link to the console.
using TPopupEntry = void (*)();
using TPopupOutput = void (*)(const char* text);
using TPopupConnect = void (*)(const char* installFolder, TPopupOutput output);

// What the plug-in writes while one of its entries runs on the page's
// worker: that thread's collector.
thread_local std::string* popupCollector = nullptr;

// The plug-in calls this through the pointer handed to PopupConnect. Because popupCollector is
// thread_local, only text written on the thread that set it is kept; calls from any other thread,
// or with null text, are dropped. Successive texts are joined with "\n": "a" then "b" give "a\nb".
void AVPopupOutput(const char* text) {
  if (popupCollector && text) {
    if (!popupCollector->empty()) popupCollector->append("\n");
    popupCollector->append(text);
  }
}

constexpr std::int32_t kAVEngineUpdate = 3;
constexpr std::int32_t kAVUpdateFinished = 1;

// What the record keeps of the texts.
constexpr std::size_t kAVAccessListLimit = 127;
constexpr std::size_t kAVQuarantineLimit = 127;
constexpr std::size_t kAVTriggerLimit = 50;
// The anti-virus row of the main window's logging lists.
constexpr int kAVLoggingRow = 9;

// Holds one extension per line. SaveFilterLists ends each with CRLF, and LoadFilterLists splits on
// '\n' and trims.
constexpr char kAVFiltersFile[] = "avfilters.dat";
// Holds the External list as ScanFiltersToXML writes it and ParseScanFilters reads it; an empty
// list is written as empty text.
constexpr char kAVScannersFile[] = "scan.dat";
// The list name that SubscriptionMails puts into its JOIN and LEAVE subjects.
constexpr char kAVListName[] = "tarnwicklistserv";

// Index d is both the day's bit in AVUpdateDays and its check box's slot in Days, with Sunday at
// 0.
const char* const kAVDayNames[7] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};

std::string CutAVText(const std::string& text, std::size_t limit) {
  return text.substr(0, Utf8CutLength(text, limit));
}

// The stored time keeps the hour in the high byte and the minute in the low byte, so 13*256+45 =
// 3373 shows as "13:45". Each part is reduced modulo 100, so neither field can exceed two digits.
std::string AVUpdateTimeText(std::uint16_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u", static_cast<unsigned>(value >> 8) % 100u,
                static_cast<unsigned>(value & 0xFF) % 100u);
  return text;
}

// The server's SMTP address: its host and, unless the host names one, the
// port its SMTP service listens on (which need not be the standard one).
std::string AVMailHost() {
  std::string host;
  PageHost().GetServerAddress(host);
  const std::uint32_t port = ServerSettings().SMTPPort();
  // A host that already contains ':' carries its own port, and a port of 0 adds nothing. Otherwise
  // host "srv" with port 2525 gives "srv:2525".
  if (!host.empty() && host.find(':') == std::string::npos && port != 0) host += ":" + std::to_string(port);
  return host;
}

}  // namespace

// -- Mail -----------------------------------------------------------------------

std::string AntivirusMailText(const TAntivirusMail& mail) {
  // Body follows the last header line with no blank line between them. Headers at the start of
  // Body, such as those EicarTestBody writes, therefore join the message's header block. The
  // closing "\r\n.\r\n" is the SMTP end-of-data mark.
  return "Date: " + RfcDateNow() + "\r\nSubject: " + mail.Subject + "\r\nFrom: " + mail.From + "\r\nTo: " + mail.To +
         "\r\n" + mail.Body + "\r\n.\r\n";
}

// Returns whether the mail was accepted; result gets a text for the user in either case.
bool SendAntivirusMail(const TAntivirusMail& mail, const std::string& text, std::string& result, int waitMs) {
  std::string reply;
  if (SendMailBySMTP(reply, mail.Host, text, mail.From, mail.To, "", "", "", waitMs)) {
    result = FormatText("%s message was successfully sent to '%s'.", {mail.MessageName, mail.To});
    return true;
  }
  // A reply that starts with the connection-failure text gets a short message naming only the
  // host. Any other failure quotes the server's reply.
  if (reply.rfind("Could not connect to host ", 0) == 0)
    result = FormatText("Could not connect to mail server '%s'.", {mail.Host});
  else
    result = FormatText("%s message could not be delivered. Mail server responded with: \r\n\"%s\".",
                        {mail.MessageName, reply});
  return false;
}

std::string EicarTestBody() {
  // The encoded text is broken once, after 60 characters; the rest stays on a single line however
  // long it is.
  const std::string encoded = Base64Encode(EicarTestFile() + "\r\n\r\n");
  // MIME 1.0 is the only version there is; a reader takes "1" for no MIME.
  return "MIME-Version: 1.0\r\nContent-Type: application/octet-stream; name=\"eicar.com\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
         encoded.substr(0, 60) + "\r\n" + encoded.substr(60) + "\r\n";
}

// -- The page ---------------------------------------------------------------------

TAntivirusSettingForm* AntivirusSettingForm() { return antivirusSettingFormInstance; }

TAntivirusSettingForm::TAntivirusSettingForm(TComponent* owner) : TForm(owner) {
  SetName("AntivirusSettingForm");
  SetCaption("Anti-Virus");
  CreateControls();
  // CreateControls has to run first, because update_ takes references to UpdateTimer and
  // statusTask_.
  statusTask_ = std::make_unique<TBackgroundTask>(*this, kAVStatusMessage);
  update_ = std::make_unique<TEngineUpdate>(*this, *UpdateTimer, *statusTask_,
                                            TEngineUpdate::TCodes{kAVEngineUpdate, kAVUpdateFinished});
  mailTask_ = std::make_unique<TBackgroundTask>(*this, kAVMailMessage);
  popupTask_ = std::make_unique<TBackgroundTask>(*this, kAVPluginMessage);
  antivirusSettingFormInstance = this;
}

TAntivirusSettingForm::~TAntivirusSettingForm() {
  // FormDestroy stops polling and unregisters the page while the workers still exist.
  FormDestroy(this);
  // The workers end before the lists and controls they report to.
  pendingMails_.clear();
  popupTask_.reset();
  mailTask_.reset();
  update_.reset();
  // Reset last, after update_, which holds a reference to it.
  statusTask_.reset();
  if (antivirusSettingFormInstance == this) antivirusSettingFormInstance = nullptr;
}

void TAntivirusSettingForm::AfterConstruction() {
  // Runs once the constructor has built every control, so registering the page never exposes a
  // half-built form.
  FormCreate(this);
  TForm::AfterConstruction();
}

void TAntivirusSettingForm::FormCreate(TComponent*) {
  ResetLoaded();
  // Without a host the panel is neither moved nor registered, and registered_ stays false so
  // FormDestroy skips unregistering.
  if (IPageHost& main = PageHost(); HasPageHost()) {
    const std::string panel(AntivirusSettingFormRow().Panel);
    // The panel moves only if the host has a content panel carrying the row's Panel name;
    // otherwise it stays on this form.
    if (TPanel* host = main.ContentPanelNamed(panel)) AntivirusPanel->SetParent(host);
    main.HostServices().SetPage(TSettingsPageKind::AntivirusSetting, this);
    registered_ = true;
  }
}

void TAntivirusSettingForm::FormDestroy(TComponent*) {
  StopPolling();
  if (registered_) {
    PageHost().HostServices().SetPage(TSettingsPageKind::AntivirusSetting, nullptr);
    registered_ = false;
  }
  ResetLoaded();
}

void TAntivirusSettingForm::CreateControls() {
  AntivirusPanel = Make<TPanel>("AntivirusPanel", this);
  AntivirusPanel->SetBevelOuter(bvNone);
  AntivirusPanel->SetAlign(alClient);
  PageControl = Make<TPageControl>("PageControl", AntivirusPanel);
  PageControl->SetAlign(alClient);
  PageControl->OnChange = [this](TComponent* s) { PageControlChange(s); };
  const TControlKit kit(*this);

  // General.
  TWinControl* general = kit.Sheet("GeneralSheet", PageControl, "General");
  TWinControl* box = kit.Group("", general, "Integrated Antivirus", 8, 8, 470, 112);
  UseAVPluginBox = kit.Check("UseAVPluginBox", box, "Active", 10, 22, 200, 21);
  ModeButton = kit.Button("ModeButton", box, "Access Mode...", 320, 20, 130, 25);
  AVSetupButton = kit.Button("AVSetupButton", box, "Setup...", 10, 48, 100, 25);
  IntegratedButton = kit.Button("IntegratedButton", box, "Antivirus Plug-in Settings...", 116, 48, 200, 25);
  EngineStateLabel = kit.Label("EngineStateLabel", box, "", 10, 76, 450, 32);
  EngineStateLabel->SetWordWrap(true);
  constexpr int kBelowEngine = 56;  // what follows the engine's box moves down by its growth
  ExternalAV = kit.Check("ExternalAV", general, "Enable external antivirus", 18, 72 + kBelowEngine, 440, 21);
  AllPartsBox = kit.Check("AllPartsBox", general, "Scan all message parts (All MIME message parts)", 18,
                          96 + kBelowEngine, 440, 21);
  LastAV = kit.Check("LastAV", general, "Apply antivirus as the last filter in order", 18, 120 + kBelowEngine, 440, 21);
  AVOutgoing = kit.Check("AVOutgoing", general, "Apply antivirus to outgoing messages", 18, 144 + kBelowEngine, 440, 21);
  RejectPassword =
      kit.Check("RejectPassword", general, "Reject password protected files", 18, 168 + kBelowEngine, 440, 21);
  TestVirusMsg = kit.Button("TestVirusMsg", general, "Send Test Virus Message", 18, 196 + kBelowEngine, 200, 25);
  box = kit.Group("", general, "Updates", 8, 228 + kBelowEngine, 470, 170);
  TWinControl* schedule = kit.Panel("", box, 10, 20, 320, 52);
  DisabledUpdate = kit.Radio("DisabledUpdate", schedule, "Disabled", 0, 0, 100, 21);
  OnceAt = kit.Radio("OnceAt", schedule, "Once At:", 110, 0, 90, 21);
  AtEdit = kit.TimeEdit("AtEdit", schedule, 200, 0, 60, 23);
  AtEdit->SetText("00:00");
  EveryHour = kit.Radio("EveryHour", schedule, "Every (Hours):", 110, 26, 120, 21);
  EveryEdit = kit.TimeEdit("EveryEdit", schedule, 230, 26, 40, 23);
  EveryEdit->SetText("1");
  // Each day box is named and captioned by its abbreviation, and Days[d] matches bit d of
  // AVUpdateDays.
  for (int d = 0; d < 7; ++d) {
    Days[d] = kit.Check(kAVDayNames[d], box, kAVDayNames[d], 10 + d * 48, 78, 44, 21);
  }
  UpdateButton = kit.Button("UpdateButton", box, "Update Now", 340, 20, 110, 25);
  kit.Label("", box, "Last update:", 10, 106, 120, 17);
  UpdateLabelA = kit.Label("UpdateLabelA", box, "", 140, 106, 300, 17);
  kit.Label("", box, "Size:", 10, 126, 120, 17);
  UpdateLabelB = kit.Label("UpdateLabelB", box, "", 140, 126, 300, 17);
  kit.Label("", box, "Version:", 10, 146, 120, 17);
  UpdateLabelC = kit.Label("UpdateLabelC", box, "", 140, 146, 300, 17);
  // Created disabled; it is handed to TEngineUpdate in the constructor, and each tick reaches
  // update_->Tick.
  UpdateTimer = Make<TTimer>("UpdateTimer", this);
  UpdateTimer->SetEnabled(false);
  UpdateTimer->SetInterval(kAVUpdatePollInterval);
  UpdateTimer->OnTimer = [this](TComponent* s) { UpdateTimerTimer(s); };

  // Action.
  TWinControl* action = kit.Sheet("ActionSheet", PageControl, "Action");
  TWinControl* actions = kit.Panel("", action, 18, 10, 440, 76);
  RejectButton = kit.Radio("RejectButton", actions, "Reject infected messages", 0, 0, 440, 21);
  RemoveButton = kit.Radio("RemoveButton", actions, "Remove infected attachments", 0, 26, 440, 21);
  DeleteButton = kit.Radio("DeleteButton", actions, "Delete infected messages", 0, 52, 440, 21);
  CleanPossible = kit.Check("CleanPossible", action, "Clean infected messages if possible", 18, 92, 440, 21);
  QuarantineBox =
      kit.Check("QuarantineBox", action, "Quarantine infected messages to email/directory:", 18, 118, 440, 21);
  QuarantineEdit = kit.Edit("QuarantineEdit", action, 36, 142, 390, 23);
  SelectButton = kit.Button("SelectButton", action, "...", 430, 142, 28, 23);
  TWinControl* quarantine = kit.Panel("", action, 36, 170, 420, 48);
  QuarantineMessages = kit.Radio("QuarantineMessages", quarantine, "Quarantine infected messages", 0, 0, 420, 21);
  QuarantineAttachments =
      kit.Radio("QuarantineAttachments", quarantine, "Quarantine only infected attachments", 0, 24, 420, 21);
  box = kit.Group("", action, "Notifications", 8, 222, 470, 110);
  VirusInfoAdmin = kit.Check("VirusInfoAdmin", box, "Administrator", 10, 20, 200, 21);
  NotifyButton1 = kit.Button("NotifyButton1", box, "Customize...", 300, 18, 110, 25);
  // The seven notification and bypass buttons share one click handler, so their Tags are all that
  // tells them apart when the host receives the Sender.
  NotifyButton1->Tag = 72;
  NotifyBypass1 = kit.Button("NotifyBypass1", box, "B", 416, 18, 28, 25);
  NotifyBypass1->Tag = 76;
  InfoToRecipient = kit.Check("InfoToRecipient", box, "Recipient", 10, 48, 200, 21);
  NotifyButton2 = kit.Button("NotifyButton2", box, "Customize...", 300, 46, 110, 25);
  NotifyButton2->Tag = 73;
  NotifyBypass2 = kit.Button("NotifyBypass2", box, "B", 416, 46, 28, 25);
  NotifyBypass2->Tag = 77;
  InfoToSenderBox = kit.Check("InfoToSenderBox", box, "Sender", 10, 76, 200, 21);
  NotifyButton3 = kit.Button("NotifyButton3", box, "Customize...", 300, 74, 110, 25);
  NotifyButton3->Tag = 74;
  NotifyBypass3 = kit.Button("NotifyBypass3", box, "B", 416, 74, 28, 25);
  NotifyBypass3->Tag = 78;
  kit.Label("", action, "Antivirus bypass file:", 18, 344, 200, 17);
  AVBypassFile = kit.Button("AVBypassFile", action, "Edit...", 308, 340, 110, 25);
  AVBypassFile->Tag = 75;

  // Filters.
  TWinControl* filters = kit.Sheet("FiltersSheet", PageControl, "Filters");
  BlockFiles = kit.Check("BlockFiles", filters, "Block files with the following file extensions", 18, 10, 440, 21);
  FileList = Make<TExtListViewManagement<TFileObject>>("FileList", filters);
  FileList->SetBounds(18, 38, 340, 250);
  FileList->AddColumn("Extension", 300);
  FileAdd = kit.Button("FileAdd", filters, "Add...", 366, 38, 100, 25);
  FileEdit = kit.Button("FileEdit", filters, "Edit...", 366, 68, 100, 25);
  FileDelete = kit.Button("FileDelete", filters, "Delete", 366, 98, 100, 25);
  FileList->SetButtonAdd(FileAdd);
  FileList->SetButtonEdit(FileEdit);
  FileList->SetButtonDelete(FileDelete);
  // An extension row shows only its text as the caption.
  FileList->OnItemDisplay = [](TComponent*, TFileObject* row, int&, std::string& caption, std::vector<std::string>&) {
    caption = row->Text;
  };
  FileList->OnItemAdd = [this](TComponent*, std::unique_ptr<TFileObject>& row) { FileListItemAdd(row); };
  FileList->OnItemEdit = [this](TComponent*, TFileObject* row) { FileListItemEdit(row); };

  // Miscellaneous.
  TWinControl* misc = kit.Sheet("MiscellaneousSheet", PageControl, "Miscellaneous");
  kit.Label("", misc, "Maximum threads:", 18, 14, 200, 17);
  MaxThreads = kit.Edit("MaxThreads", misc, 230, 10, 80, 23);
  box = kit.Group("", misc, "Logging", 8, 44, 470, 52);
  DebugLogging = kit.Check("DebugLogging", box, "Debug", 10, 22, 120, 21);
  SummaryLogging = kit.Check("SummaryLogging", box, "Summary", 140, 22, 120, 21);
  box = kit.Group("", misc, "Active Update email trigger", 8, 104, 470, 80);
  ActiveEnable = kit.Check("ActiveEnable", box, "Active Update email trigger", 10, 22, 440, 21);
  TriggerEdit = kit.Edit("TriggerEdit", box, 28, 48, 300, 23);

  // External.
  TWinControl* external = kit.Sheet("ExternalSheet", PageControl, "External");
  FilterList = Make<TExtListViewManagement<TFilterObject>>("FilterList", external);
  FilterList->SetBounds(18, 10, 340, 280);
  FilterList->AddColumn("Application", 180);
  FilterList->AddColumn("Parameters", 150);
  FilterAdd = kit.Button("FilterAdd", external, "Add...", 366, 10, 100, 25);
  FilterEdit = kit.Button("FilterEdit", external, "Edit...", 366, 40, 100, 25);
  FilterDelete = kit.Button("FilterDelete", external, "Delete", 366, 70, 100, 25);
  FilterList->SetButtonAdd(FilterAdd);
  FilterList->SetButtonEdit(FilterEdit);
  FilterList->SetButtonDelete(FilterDelete);
  FilterList->OnItemDisplay = [](TComponent*, TFilterObject* row, int&, std::string& caption,
                                 std::vector<std::string>& sub) {
    // An External row shows the scanner path as caption and its parameters as the one sub-item.
    caption = row->Filter.Application;
    sub = {row->Filter.Parameters};
  };
  FilterList->OnItemAdd = [this](TComponent*, std::unique_ptr<TFilterObject>& row) { FilterListItemAdd(row); };
  FilterList->OnItemEdit = [this](TComponent*, TFilterObject* row) { FilterListItemEdit(row); };
  // Both lists ask before a row goes.
  FileList->OnItemDelete = [this](TComponent*, TFileObject*, bool& remove) {
    remove = ConfirmItemRemoval(this, MessageTexts::cDelete);
    // The row goes only if the user confirms. The refresh is posted rather than run here because
    // the list still holds the row until this handler returns.
    if (remove) PostMessage(kAVRowsChangedMessage);
  };
  FilterList->OnItemDelete = [this](TComponent*, TFilterObject*, bool& remove) {
    remove = ConfirmItemRemoval(this, MessageTexts::cDelete);
    if (remove) PostMessage(kAVRowsChangedMessage);
  };
  // After a row went (the list removes it once the handler returned).
  OnMessage(kAVRowsChangedMessage, [this](TMessage&) { UseAVPluginBoxClick(this); });
  PageControl->SetActivePageIndex(0);

  const TNotifyEvent change = [this](TComponent* s) { UseAVPluginBoxClick(s); };
  // Every check box, radio button and edit the form owns gets the same change handler. Any edit
  // therefore recomputes the enabled state and marks the page modified. A later control of one of
  // these kinds, owned by the form, needs no wiring of its own.
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent* c = Components(i);
    if (auto* check = dynamic_cast<TCheckBox*>(c)) check->OnChange = change;
    else if (auto* r = dynamic_cast<TRadioButton*>(c)) r->OnChange = change;
    else if (auto* e = dynamic_cast<TCustomEdit*>(c)) e->OnChange = change;
  }
  ModeButton->OnClick = [this](TComponent* s) { ModeButtonClick(s); };
  UpdateButton->OnClick = [this](TComponent* s) { UpdateButtonClick(s); };
  TestVirusMsg->OnClick = [this](TComponent* s) { TestVirusMsgClick(s); };
  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  AVSetupButton->OnClick = [this](TComponent* s) { AVSetupButtonClick(s); };
  IntegratedButton->OnClick = [this](TComponent* s) { IntegratedButtonClick(s); };
  // All seven buttons share one handler; the host tells them apart by the Sender's Tag.
  for (TButton* b : {NotifyButton1, NotifyButton2, NotifyButton3, NotifyBypass1, NotifyBypass2, NotifyBypass3,
                     AVBypassFile})
    b->OnClick = [this](TComponent* s) { NotifyButton1Click(s); };
}

// -- Show, save, reset --------------------------------------------------------------

void TAntivirusSettingForm::FormShow() {
  // The controls are filled once and kept until ResetLoaded, which SaveChanges and FormDestroy
  // call, so repeated showings do no work.
  if (Loaded) return;
  Loaded = true;
  IPageHost& main = PageHost();
  Remote = RemoteMode;
  EngineAvailable = HasPageHost() && main.AntiVirusReady();
  // The host's loading flag is put back to its earlier value rather than cleared, so a show inside
  // a wider load leaves it on.
  const bool wasLoading = main.SettingsLoading();
  if (HasPageHost()) main.SetSettingsLoading(true);
  // Every OnChange fired while the controls are set reaches UseAVPluginBoxClick, and filling_
  // keeps those calls from marking the page modified.
  filling_ = true;
  try {
    SettingsToControls();
    LoadFilterLists();
    UpdateLabelA->SetCaption("");
    UpdateLabelB->SetCaption("");
    UpdateLabelC->SetCaption("");
    LoadPopupPlugin();
  } catch (...) {
    // Any failure is only logged, and the rest still runs, so filling_ and the loading flag are
    // always put back.
    LogCaughtException("Showing the anti-virus page");
  }
  ShowEngineState();
  filling_ = false;
  Modified = false;
  if (HasPageHost()) main.SetSettingsLoading(wasLoading);
  // The labels fill when the reading comes back (EngineInfoArrived).
  if (EngineAvailable && HasPageHost()) main.HostServices().Commands().ReadAntiVirusInfo();
}

void TAntivirusSettingForm::EngineInfoArrived() {
  // A reading that comes before the page was shown, or after the host went, is ignored.
  if (!Loaded || !HasPageHost()) return;
  EngineAvailable = PageHost().AntiVirusReady();
  // filling_ is restored rather than cleared, because a reading may arrive while FormShow is still
  // filling.
  const bool wasFilling = filling_;
  filling_ = true;
  ShowEngineState();
  filling_ = wasFilling;
}

void TAntivirusSettingForm::ShowEngineState() {
  engineLibraryPresent_ = false;
  if (!Remote) {
    const TEngineSetupFile setup = SelectedEngineSetupFile();
    // Locally, the library counts as present when the set-up names one and FileSizeOf gives it a
    // non-negative size. Remotely it is always taken as absent.
    engineLibraryPresent_ = !setup.Library.empty() && FileSizeOf(setup.Library) >= 0;
  }
  std::string state;
  if (!EngineAvailable) {
    // The host's own description of the problem is used when it has one; otherwise a generic line,
    // worded for remote or local. A ready engine empties the label.
    state = HasPageHost() ? PageHost().AntiVirusProblem() : std::string();
    if (state.empty())
      state = Remote ? "The server's anti-virus engine is not ready." : "The anti-virus engine is not ready.";
  }
  EngineStateLabel->SetCaption(state);
  // Both callers of ShowEngineState set filling_ first, so this call only updates what is enabled
  // and never marks the page modified.
  UseAVPluginBoxClick(nullptr);
  // Update Now is offered only with a ready engine and no update already being polled.
  UpdateButton->SetEnabled(EngineAvailable && !UpdatePolling());
}

void TAntivirusSettingForm::ResetLoaded() {
  Loaded = false;
  Modified = false;
}

void TAntivirusSettingForm::SettingsToControls() {
  const TServerSettings& s = ServerSettings();
  // Either of the two stored active flags counts as on. The engine box also needs AVEnginesActive,
  // and the external box needs external scanning not disabled.
  const bool active = s.AVActive() || s.AVActive2();
  UseAVPluginBox->SetChecked(s.AVEnginesActive() && active);
  ExternalAV->SetChecked(!s.AVExternalDisabled() && active);
  AccessModeValue = s.AVAccessMode();
  AccessModeList = s.AVAccessList();
  // Next, the action: a stored 2 selects Remove, 3 selects Delete, and any other value selects
  // Reject, which ControlsToSettings writes back as 1.
  AllPartsBox->SetChecked(s.AVScanAllParts());
  (s.AVAction() == 2 ? RemoveButton : s.AVAction() == 3 ? DeleteButton : RejectButton)->SetChecked(true);
  CleanPossible->SetChecked(s.AVCleanIfPossible());
  QuarantineBox->SetChecked(s.AVQuarantine());
  QuarantineEdit->SetText(s.AVQuarantineList());
  (s.AVQuarantineFilesOnly() ? QuarantineAttachments : QuarantineMessages)->SetChecked(true);
  VirusInfoAdmin->SetChecked(s.AVNotifyAdmin());
  InfoToRecipient->SetChecked(s.AVNotifyRecipient());
  InfoToSenderBox->SetChecked(s.AVNotifySender());
  BlockFiles->SetChecked(s.AVBlockFiles());
  LastAV->SetChecked(s.AVLastFilter());
  RejectPassword->SetChecked(s.AVRejectPasswordProtected());
  MaxThreads->SetText(std::to_string(s.AVMaxThreads()));
  AVOutgoing->SetChecked(!s.AVSkipOutgoing());
  DebugLogging->SetChecked((s.AVLogFlags() & kLogDebug) != 0);
  SummaryLogging->SetChecked((s.AVLogFlags() & kLogSummary) != 0);
  // All three are cleared first, so a stored schedule outside 0 to 2 leaves none of them checked.
  DisabledUpdate->SetChecked(false);
  OnceAt->SetChecked(false);
  EveryHour->SetChecked(false);
  if (s.AVUpdateSchedule() == 0) DisabledUpdate->SetChecked(true);
  else if (s.AVUpdateSchedule() == 1) OnceAt->SetChecked(true);
  else if (s.AVUpdateSchedule() == 2) EveryHour->SetChecked(true);
  AtEdit->SetText(AVUpdateTimeText(s.AVUpdateTime()));
  EveryEdit->SetText(std::to_string(s.AVUpdateHours()));
  // A set bit marks an excluded day: a value of 1 leaves every day checked except Sunday.
  for (int d = 0; d < 7; ++d) Days[d]->SetChecked((s.AVUpdateDays() & (1u << d)) == 0);
  ActiveEnable->SetChecked(s.AVTriggerActive());
  TriggerEdit->SetText(s.AVTriggerText());
  // The loaded trigger state is kept so that on save SubscriptionMails can tell whether the
  // subscription changed.
  LoadedTriggerActive = s.AVTriggerActive();
  LoadedTriggerAddress = s.AVTriggerText();
}

void TAntivirusSettingForm::ControlsToSettings() {
  TServerSettings& s = ServerSettings();
  s.SetAVEnginesActive(UseAVPluginBox->Checked());
  // The engine and external choices fold into AVActive, and AVActive2 is always cleared;
  // SettingsToControls reads either flag as active.
  s.SetAVActive(UseAVPluginBox->Checked() || ExternalAV->Checked());
  s.SetAVActive2(false);
  s.SetAVExternalDisabled(!ExternalAV->Checked());
  s.SetAVAccessMode(static_cast<std::uint8_t>(AccessModeValue));
  s.SetAVAccessList(CutAVText(AccessModeList, kAVAccessListLimit));
  s.SetAVScanAllParts(AllPartsBox->Checked());
  // Remove is written as 2, Reject as 1, and Delete, the remaining choice, as 3.
  s.SetAVAction(RemoveButton->Checked() ? 2 : RejectButton->Checked() ? 1 : 3);
  s.SetAVCleanIfPossible(CleanPossible->Checked());
  s.SetAVQuarantine(QuarantineBox->Checked());
  s.SetAVQuarantineList(CutAVText(QuarantineEdit->Text(), kAVQuarantineLimit));
  s.SetAVQuarantineFilesOnly(QuarantineAttachments->Checked());
  s.SetAVNotifyAdmin(VirusInfoAdmin->Checked());
  s.SetAVNotifyRecipient(InfoToRecipient->Checked());
  s.SetAVNotifySender(InfoToSenderBox->Checked());
  s.SetAVBlockFiles(BlockFiles->Checked());
  s.SetAVLastFilter(LastAV->Checked());
  s.SetAVRejectPasswordProtected(RejectPassword->Checked());
  // StrToNum's result is cast straight to 32 bits; no range check is applied here.
  s.SetAVMaxThreads(static_cast<std::int32_t>(StrToNum(Trim(MaxThreads->Text()))));
  s.SetAVSkipOutgoing(!AVOutgoing->Checked());
  std::uint8_t flags = 0;
  if (DebugLogging->Checked()) flags |= kLogDebug;
  if (SummaryLogging->Checked()) flags |= kLogSummary;
  s.SetAVLogFlags(flags);
  // With no schedule radio checked, the stored schedule is left as it was.
  if (DisabledUpdate->Checked()) s.SetAVUpdateSchedule(0);
  else if (EveryHour->Checked()) s.SetAVUpdateSchedule(2);
  else if (OnceAt->Checked()) s.SetAVUpdateSchedule(1);
  // A time that is not one keeps the time stored.
  if (const auto time = ShortTextToTime(Trim(AtEdit->Text()))) {
    // The time is a fraction of a day: 0.5 gives 720 minutes, stored as 12*256+0 = 3072. The
    // modulo folds a full day of 1440 minutes back to 00:00.
    const long minutes = std::lround(*time * 24 * 60) % (24 * 60);
    s.SetAVUpdateTime(static_cast<std::uint16_t>((minutes / 60) * 256 + minutes % 60));
  }
  const std::int64_t hours = StrToNum(Trim(EveryEdit->Text()));
  // The hours are clamped to a byte: "300" stores 255 and "-4" stores 0.
  s.SetAVUpdateHours(static_cast<std::uint8_t>(hours < 0 ? 0 : hours > 255 ? 255 : hours));
  std::uint8_t days = 0;
  for (int d = 0; d < 7; ++d)
    if (!Days[d]->Checked()) days |= static_cast<std::uint8_t>(1u << d);
  s.SetAVUpdateDays(days);
  s.SetAVTriggerActive(ActiveEnable->Checked());
  s.SetAVTriggerText(CutAVText(TriggerEdit->Text(), kAVTriggerLimit));
}

void TAntivirusSettingForm::SaveChanges(bool) {
  // There is nothing to write unless the page was shown and then edited.
  if (!Loaded || !Modified) return;
  try {
    ControlsToSettings();
    if (!SaveFilterLists()) return;  // kept modified: the next Apply tries again
    // Subscription mail is sent only after both list files were stored.
    SubscriptionMails();
    const TServerSettings& s = ServerSettings();
    // The main window reads the logging lists back into the record after
    // the pages saved: they must show the flags just set.
    if (ui::TForm* main = PageHost().HostForm()) ::ShowServicesLogging(main, s, kAVLoggingRow);
  } catch (...) {
    // After an exception the page stays loaded and modified, just as when a list could not be
    // saved.
    LogCaughtException("Saving the anti-virus page");
    return;
  }
  // After a successful save the page reloads from the stored values, but at once only if its panel
  // is the one shown; otherwise the next FormShow reloads it.
  ResetLoaded();
  if (ui::TPanel* shown = PageHost().CurrentContentPanel();
      shown && shown->Name() == AntivirusSettingFormRow().Panel)
    FormShow();
}

// -- The two lists ------------------------------------------------------------------

void TAntivirusSettingForm::LoadFilterLists() {
  const std::string folder = IncludeSlash(ConfigFolder());
  // Leaves text empty when a local load did not succeed, and reports the list unusable only on
  // TFetchResult::Failed. state records the outcome, which later decides whether StoreConfigText
  // may write the file.
  auto read = [&](const char* name, TServerFileEdit& state, std::string& text) {
    const std::string path = folder + name;
    if (Remote) {
      state.Fetch(path, text);
    } else {
      state.Record(LoadLocalFile(path, text));
      if (state.LastFetch() != TFetchResult::Ok) text.clear();
    }
    return state.LastFetch() != TFetchResult::Failed;
  };
  std::string text;
  bool usable = read(kAVFiltersFile, extensionsFile_, text);
  FileList->Clear();
  TStringArray lines;
  SplitToArray(text, '\n', lines, false);
  for (const std::string& line : lines) {
    const std::string extension = Trim(line);
    // Each line is trimmed and blank ones skipped, so line ends and empty lines leave no empty
    // rows.
    if (!extension.empty()) FileList->Objects().Add(std::make_unique<TFileObject>(TFileObject{extension}));
  }
  FileList->RefreshItems();

  // read is called before the && so the second file is read even when the first failed.
  usable = read(kAVScannersFile, scannersFile_, text) && usable;
  FilterList->Clear();
  bool hasRoot = false;
  for (TScanFilter& filter : ParseScanFilters(text, hasRoot))
    FilterList->Objects().Add(std::make_unique<TFilterObject>(TFilterObject{std::move(filter)}));
  FilterList->RefreshItems();
  // One error message covers either file failing.
  if (!usable) ShowError(this, Remote ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
}

bool TAntivirusSettingForm::StoreConfigText(const std::string& name, const std::string& text,
                                            const TServerFileEdit& state) {
  // A list that could not be read is not written over.
  if (!state.SaveAllowed()) return true;
  const std::string path = IncludeSlash(ConfigFolder()) + name;
  if (Remote) {
    // state is const, so the upload works on a copy; its outcome is not recorded back into state.
    TServerFileEdit put = state;
    return put.Put(path, text);
  }
  // Writing empty text is skipped where no file or folder of that name exists, so saving an empty
  // list never creates the file.
  if (text.empty() && FileSizeOf(path) < 0 && !DirExists(path)) return true;
  // The scan reads "scan.dat" under this lock.
  GlobalLockGuard lock(0);
  return SaveStringToFile(text, path, text.empty());
}

bool TAntivirusSettingForm::SaveFilterLists() {
  std::string extensions;
  // Each extension is followed by CRLF; loading splits on '\n' and trims, so the rows read back
  // unchanged.
  for (int i = 0; i < FileList->Objects().Count(); ++i) extensions += FileList->Objects()[i]->Text + "\r\n";
  TScanFilterTable table;
  for (int i = 0; i < FilterList->Objects().Count(); ++i) {
    TScanFilter filter = FilterList->Objects()[i]->Filter;
    // Only the copies going to the file drop the loaded library handle and entry pointer; the rows
    // keep theirs.
    filter.LibraryHandle.reset();
    filter.Entry = nullptr;
    table.push_back(std::move(filter));
  }
  // An empty table becomes empty text, which StoreConfigText does not write when no file exists
  // yet.
  const std::string scanners = table.empty() ? std::string() : ScanFiltersToXML(table);
  bool stored = StoreConfigText(kAVFiltersFile, extensions, extensionsFile_);
  // StoreConfigText runs before the && so both files are attempted even if the first one fails.
  stored = StoreConfigText(kAVScannersFile, scanners, scannersFile_) && stored;
  if (!stored) ShowError(this, Remote ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
  return stored;
}

void TAntivirusSettingForm::FileListItemAdd(std::unique_ptr<TFileObject>& row) {
  std::string item, value;
  TInputFieldsForm* dialog = InputFieldsForm();
  // An existing dialog is reused; otherwise one is created here.
  if (!dialog) dialog = Make<TInputFieldsForm>("");
  dialog->ClearFields();
  // A cancelled dialog, or an extension that is blank after trimming, leaves row null, so the list
  // adds nothing.
  if (!dialog->EditItemValue(item, value, "Extension", "Extension", "", kInputNoValue)) return;
  item = Trim(item);
  if (item.empty()) return;
  row = std::make_unique<TFileObject>(TFileObject{item});
  PostMessage(kAVRowsChangedMessage);
}

void TAntivirusSettingForm::FileListItemEdit(TFileObject* row) {
  std::string item = row->Text, value;
  TInputFieldsForm* dialog = InputFieldsForm();
  if (!dialog) dialog = Make<TInputFieldsForm>("");
  if (!dialog->EditItemValue(item, value, "Extension", "Extension", "", kInputNoValue)) return;
  item = Trim(item);
  if (item.empty()) return;
  row->Text = item;
  // The row is changed in place, so the refresh and the modified mark can run at once, with no
  // message.
  UseAVPluginBoxClick(this);
}

bool TAntivirusSettingForm::EditFilter(TScanFilter& filter) {
  TAVExternalForm* dialog = AVExternalForm();
  if (!dialog) dialog = Make<TAVExternalForm>("");
  // The dialog edits a copy. filter changes only on OK, after StoreFilter has shortened the texts.
  dialog->Filter = filter;
  if (dialog->ShowModal() != mrOk) return false;
  dialog->StoreFilter();
  filter = dialog->Filter;
  return true;
}

void TAntivirusSettingForm::FilterListItemAdd(std::unique_ptr<TFilterObject>& row) {
  TScanFilter filter;
  if (!EditFilter(filter)) return;
  row = std::make_unique<TFilterObject>(TFilterObject{std::move(filter)});
  PostMessage(kAVRowsChangedMessage);
}

void TAntivirusSettingForm::FilterListItemEdit(TFilterObject* row) {
  // The dialog works on a copy, so a cancel leaves the row as it was.
  TScanFilter filter = row->Filter;
  if (!EditFilter(filter)) return;
  row->Filter = std::move(filter);
  UseAVPluginBoxClick(this);
}

// -- Enabling and changes -------------------------------------------------------------

void TAntivirusSettingForm::UseAVPluginBoxClick(TComponent* Sender) {
  const bool available = EngineAvailable;
  // The schedule radios and the trigger box follow the engine alone, not whether scanning is on.
  for (TControl* c : std::initializer_list<TControl*>{DisabledUpdate, OnceAt, EveryHour, ActiveEnable})
    c->SetEnabled(available);
  // Checked without a ready engine it must still be possible to clear it;
  // checking it needs the engine.
  UseAVPluginBox->SetEnabled(available || UseAVPluginBox->Checked());
  // Remotely the page cannot tell a missing library from missing
  // signatures, and the set-up file is the way out of both.
  AVSetupButton->SetEnabled(!SelectedEngineSetupFile().File.empty() && (available || engineLibraryPresent_ || Remote));
  // The plug-in button needs a local page and a loaded entry; PopupEntry decides which entry that
  // is.
  IntegratedButton->SetEnabled(!Remote && PopupEntry() != nullptr);
  AtEdit->SetEnabled(OnceAt->Checked());
  EveryEdit->SetEnabled(EveryHour->Checked());
  for (TCheckBox* day : Days) day->SetEnabled(!DisabledUpdate->Checked());
  TriggerEdit->SetEnabled(ActiveEnable->Checked());
  // Every scanning control is enabled when either the engine or external scanning is on. With both
  // off they are greyed but keep their values.
  const bool any = UseAVPluginBox->Checked() || ExternalAV->Checked();
  for (TControl* c : std::initializer_list<TControl*>{
           CleanPossible,  AllPartsBox,   RejectButton,  RemoveButton,  DeleteButton,  VirusInfoAdmin,
           InfoToRecipient, InfoToSenderBox, QuarantineBox, NotifyButton1, NotifyButton2, NotifyButton3,
           NotifyBypass1,  NotifyBypass2, NotifyBypass3, AVBypassFile,  LastAV,        AVOutgoing,
           RejectPassword, DebugLogging,  SummaryLogging, MaxThreads,   BlockFiles,    FileList,
           FilterList})
    c->SetEnabled(any);
  // The lists' own buttons are refreshed after the lists' enabled state changed.
  FileList->UpdateButtons();
  FilterList->UpdateButtons();
  // The access mode belongs to the integrated engine only.
  ModeButton->SetEnabled(any && UseAVPluginBox->Checked());
  const bool quarantine = any && QuarantineBox->Checked();
  QuarantineEdit->SetEnabled(quarantine);
  QuarantineMessages->SetEnabled(quarantine);
  QuarantineAttachments->SetEnabled(quarantine);
  SelectButton->SetEnabled(QuarantineEdit->Enabled());
  // The enabled state is always recomputed; the page is marked modified only outside filling and
  // after a load.
  if (filling_ || !Loaded) return;
  MarkModified(Sender);
}

void TAntivirusSettingForm::MarkModified(TComponent* Sender) {
  Modified = true;
  // A null Sender is reported to the host as the page itself.
  PageHost().ConfigChange(Sender ? Sender : this);
}

void TAntivirusSettingForm::PageControlChange(TComponent*) { PageHost().PageControlFocusChange(PageControl); }

// -- Buttons ------------------------------------------------------------------------------

void TAntivirusSettingForm::ModeButtonClick(TComponent* Sender) {
  try {
    std::int32_t mode = AccessModeValue;
    std::string list = AccessModeList;
    // The dialog edits copies; the page's values change only when it returns true.
    if (!EditAccessMode(mode, list, kAVAccessListLimit)) return;
    AccessModeValue = mode;
    AccessModeList = list;
    UseAVPluginBoxClick(Sender);
  } catch (...) {
    LogCaughtException("The access mode dialog");
  }
}

void TAntivirusSettingForm::NotifyButton1Click(TComponent* Sender) { PageHost().ListFileViewClick(Sender); }

void TAntivirusSettingForm::SelectButtonClick(TComponent*) {
  std::string value = QuarantineEdit->Text();
  // The current text is offered as the starting value and is replaced only when the user picks an
  // account.
  if (PageAccountPicker().SelectItem("", value, false, TAccountSelectForm::kPickAccount))
    QuarantineEdit->SetText(value);
}

// "Update Now".
void TAntivirusSettingForm::UpdateButtonClick(TComponent*) {
  // A click while an update is still being polled is ignored.
  if (!update_ || UpdatePolling()) return;
  // Keeps the last-update date shown before starting, for the comparison once the new reading is
  // in.
  dateBeforeUpdate_ = UpdateLabelA->Caption();
  const TShiftState shift = Application().KeyboardShiftState();
  // Counts the modifier keys held: Shift and Ctrl together give 2, either alone 1, none 0.
  // TEngineUpdate receives the count.
  const std::int32_t keys = ((shift & ssShift) ? 1 : 0) + ((shift & ssCtrl) ? 1 : 0);
  update_->Start(keys, [this] {
    if (!HasPageHost()) return;
    // The date is compared once the new reading is in.
    TAntivirusSettingForm* page = this;
    PageHost().HostServices().Commands().ReadAntiVirusInfo([page] {
      // The page may have been destroyed before the reading returned; the captured pointer is
      // acted on only while it is still the current instance.
      if (AntivirusSettingForm() != page) return;
      // A changed date reports the new date and version; an unchanged one reports that nothing new
      // arrived.
      if (page->UpdateLabelA->Caption() != page->dateBeforeUpdate_)
        ShowInformation(page, FormatServerText(ServerTextId::cConfigUpdateNew,
                                               {page->UpdateLabelA->Caption(), page->UpdateLabelC->Caption()}));
      else
        ShowInformation(page, ServerText(ServerTextId::cConfigUpdateNothing));
    });
  });
}

// -- The engine's set-up and plug-in -----------------------------------------------------

void TAntivirusSettingForm::AVSetupButtonClick(TComponent*) {
  const TEngineSetupFile setup = SelectedEngineSetupFile();
  // Nothing happens without a set-up file or a host.
  if (setup.File.empty() || !HasPageHost()) return;
  TShellServices& services = PageHost().HostServices();
  // The engine reads its set-up when it loads: a saved change is seen by
  // the next reading.
  if (services.Editor().OpenFileInEditor(setup.File, setup.Example)) services.Commands().ReadAntiVirusInfo();
}

void TAntivirusSettingForm::LoadPopupPlugin() {
  // Loading is tried once per page, and a failure is not retried, not even from the button.
  if (popupTried_) return;
  popupTried_ = true;
  std::string error;
  popup_ = TDynamicLibrary::Open(NativePath(IncludeSlash(PopupFolder) + "Popup.so"), error);
  if (!popup_.Loaded()) return;
  popUpEntry_ = popup_.Symbol("PopUp");
  // Either symbol may be missing and then stays null.
  configPlugEntry_ = popup_.Symbol("ConfigPlug");
  // Without PopupConnect the entries still run, but directly on the page's thread, since their
  // output cannot be collected.
  if (auto connect = popup_.Entry<TPopupConnect>("PopupConnect")) {
    connect(NativePath(IncludeSlash(InstallFolder())).c_str(), AVPopupOutput);
    popupConnected_ = true;
  }
}

// With a ready engine the ConfigPlug entry is used; otherwise the PopUp entry.
void* TAntivirusSettingForm::PopupEntry() const { return EngineAvailable ? configPlugEntry_ : popUpEntry_; }

void TAntivirusSettingForm::IntegratedButtonClick(TComponent*) {
  LoadPopupPlugin();
  const auto entry = reinterpret_cast<TPopupEntry>(PopupEntry());
  // A remote page never calls the plug-in.
  if (!entry || Remote) return;
  if (!popupConnected_) {
    // Runs on this thread and returns only when the entry does.
    entry();
    return;
  }
  // The program's own plug-in may load a signature database: off this
  // thread, and what it wrote is shown when it returns.
  popupTask_->Start([this, entry](const std::atomic<bool>&) -> TBackgroundTask::TApply {
    std::string text;
    // Set around the call so that AVPopupOutput, running on this worker, appends into text;
    // cleared afterwards so later output is dropped.
    popupCollector = &text;
    entry();
    popupCollector = nullptr;
    return [this, text] {
      // Runs back on the page's thread; empty output shows nothing.
      if (!text.empty()) ShowInformation(this, text);
    };
  });
}

void TAntivirusSettingForm::UpdateTimerTimer(TComponent*) {
  if (update_) update_->Tick();
}

void TAntivirusSettingForm::StopPolling() {
  if (update_) update_->Stop();
}

// -- Mail -----------------------------------------------------------------------------------

void TAntivirusSettingForm::TestVirusMsgClick(TComponent*) {
  IPageHost& main = PageHost();
  TAntivirusMail mail;
  mail.Host = AVMailHost();
  std::string address;
  if (TDataAccess* data = main.DataAccess(); data && ServerSettings().DomainCount() > 0) {
    TDomainRecord domain;
    data->ServerGetDomainRecord(domain, 0, false);
    // Sender and recipient are the first domain's administrator address: the text before the first
    // ';', trimmed. With no data access or no domains it stays empty.
    address = Trim(domain.AdministratorEmail().substr(0, domain.AdministratorEmail().find(';')));
  }
  mail.MessageName = "EICAR Virus Test";
  mail.To = mail.From = address;
  mail.Subject = "EICAR Virus Test";
  mail.Body = EicarTestBody();
  // The test reports its outcome on success too, not only on failure.
  SendMails({mail}, true);
}

void TAntivirusSettingForm::SubscriptionMails() {
  const TServerSettings& s = ServerSettings();
  const bool active = s.AVTriggerActive();
  const std::string address = s.AVTriggerText();
  // Nothing is mailed unless the trigger's active flag or address differs from what the page last
  // loaded or mailed.
  if (active == LoadedTriggerActive && address == LoadedTriggerAddress) return;
  std::vector<TAntivirusMail> mails;
  TAntivirusMail mail;
  mail.MessageName = "Active Update";
  mail.Host = AVMailHost();
  mail.To = ListServerAddress;
  // An active subscription with a non-blank address is left first and the new one then joined.
  // Changing only the address sends LEAVE and JOIN; turning the trigger off sends only LEAVE.
  if (LoadedTriggerActive && !Trim(LoadedTriggerAddress).empty()) {
    mail.From = LoadedTriggerAddress;
    mail.Subject = std::string("LEAVE ") + kAVListName + " " + UpdateListAddress;
    mails.push_back(mail);
  }
  if (active && !Trim(address).empty()) {
    mail.From = address;
    mail.Subject = std::string("JOIN ") + kAVListName + " " + UpdateListAddress;
    mails.push_back(mail);
  }
  // Recorded before sending, so a second save does not repeat the mails, whatever their outcome.
  LoadedTriggerActive = active;
  LoadedTriggerAddress = address;
  // Subscription results are shown only on failure.
  if (!mails.empty()) SendMails(std::move(mails), false);
}

void TAntivirusSettingForm::SendMails(std::vector<TAntivirusMail> mails, bool reportSuccess) {
  // Batches run one at a time in arrival order. A new batch starts now only when no send is
  // running; otherwise the running batch's completion starts it.
  pendingMails_.push_back({std::move(mails), reportSuccess});
  if (!mailTask_->Busy()) RunNextMail();
}

void TAntivirusSettingForm::RunNextMail() {
  if (pendingMails_.empty()) return;
  TMailBatch batch = std::move(pendingMails_.front());
  pendingMails_.pop_front();
  // The texts are made here: the date's time zone is the window's state.
  UpdateTimeZoneOffset();
  std::vector<std::string> texts;
  for (const TAntivirusMail& mail : batch.Mails) texts.push_back(AntivirusMailText(mail));
  const int waitMs = MailWaitMs;
  // The worker gets its own copies of batch, texts and waitMs, so the queue and MailWaitMs may
  // change meanwhile.
  mailTask_->Start([this, batch, texts, waitMs](const std::atomic<bool>& cancel) -> TBackgroundTask::TApply {
    std::vector<std::pair<bool, std::string>> results;
    // Cancellation stops before the next mail, so results hold only the mails actually tried.
    for (std::size_t i = 0; i < batch.Mails.size() && !cancel; ++i) {
      std::string result;
      const bool sent = SendAntivirusMail(batch.Mails[i], texts[i], result, waitMs);
      results.emplace_back(sent, result);
    }
    return [this, results, report = batch.ReportSuccess] {
      TAntivirusSettingForm* page = this;
      for (const auto& [sent, text] : results) {
        // ResultText ends up holding the last mail's result.
        page->ResultText = text;
        if (!sent) ShowWarning(page, text);
        else if (report) ShowInformation(page, text);
      }
      // Chains to the next queued batch after this one has been reported.
      page->RunNextMail();
    };
  });
}

// -- Registration -----------------------------------------------------------------------------

const TPageRow& AntivirusSettingFormRow() {
  // Panel must match the name that FormCreate and SaveChanges look up among the host's content
  // panels.
  static const TPageRow row{.FormName = "TAntivirusSettingForm",
                            .CreationRank = 13,
                            .Factory = MakeConsoleForm<TAntivirusSettingForm>,
                            .Page = TSettingsPageKind::AntivirusSetting,
                            .Panel = "AntiVirusPanel",
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 25,
                            .ApplyRank = 5};
  return row;
}
