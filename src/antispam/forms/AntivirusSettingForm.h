#pragma once
// TAntivirusSettingForm, the anti-virus page: the anti-virus fields of the
// server settings record (engines and external scanners on, access mode,
// action, quarantine, notices, logging, the engine update schedule and the
// "Active Update" e-mail trigger), the blocked file extensions
// ("avfilters.dat") and the external scanners ("scan.dat"), on five tabs.
// Its content panel is docked into the main window's AntiVirusPanel; the
// main window shows it when that panel is entered, asks it to save on Apply
// and resets it on a reload (ISettingsPage).
//
// The first show after a reset fills the controls from the record and reads
// both list files from the configuration folder (locally, or through the
// file transfer commands). A list file that could not be read (it exists
// but is unreadable, or the fetch failed) is shown as an error and is never
// written back: the page does not know what it held. Apply (SaveChanges)
// writes the controls into the record and both lists back (an empty list
// deletes its file), only when something changed.
//
// Inverted controls: "Apply antivirus to outgoing messages" is checked when
// AVSkipOutgoing is clear; a day box of the update schedule is checked when
// its bit of AVUpdateDays is clear.
//
// Mail: the EICAR test message and the update-list subscription go to the
// server's SMTP address with SendMailBySMTP on a worker thread
// (TBackgroundTask); their outcome comes back as a box. Changing the
// trigger leaves the list from the old address (when the trigger was on
// with an address) and joins it from the new one (when it is on with an
// address); an empty address sends nothing. The list-server address and the
// list's subscription address are settable members with built-in defaults.
// The EICAR test file is put together when the message is made, so that no
// copy of it lies in the program or its sources for a scanner to find.
//
// "Update Now" asks the control service for an engine update (1280, 3 and
// the count of Shift and Ctrl held down), then asks for its status once a
// second, up to 30 times. A local service is asked on a worker thread; a
// remote exchange keeps the window's messages running. Once the update
// finished the engine information is read again (locally off this thread)
// and the date label is compared when that reading arrived.
//
// The engine. Whether it is ready comes from the main window's reading of
// the engine information, which the page asks for when shown (when the
// engine is ready) and after the set-up file was saved; the page follows
// each reading as it arrives (EngineInfoArrived). While the engine is not
// ready EngineStateLabel says why (the engine's own line, such as no
// signatures in its folder, or the library that could not be loaded).
// "Active" is enabled while the engine is ready or while it is checked, so
// a page whose engine is gone can still switch the engines off, and checking
// it needs the engine. "Setup..." (AVSetupButton) opens the set-up file of
// the selected engine in the console's editor (for the program's engine
// "DKAV.cfg" in the install folder: the signature folder and scan limits;
// remotely through the file transfer; a missing file opens empty, a fetch
// that failed opens nothing and says so); it is enabled while the engine is
// ready, locally while its library is there but not ready, and remotely
// whenever a selected engine has a set-up file (the server's reply does not
// say why its engine is not ready). "Antivirus Plug-in Settings..." (IntegratedButton) loads
// "Popup.so" from PopupFolder (the console's own folder) once and calls its
// "ConfigPlug" when the engine is ready, else its "PopUp"; it is enabled
// only locally, when the library and that entry are there. A plug-in with
// the entry "PopupConnect" (the program's own) gets the install folder and
// an output function: its entries then run on a worker thread and what they
// write is shown in an "Information" box when they return. Another plug-in's
// entry runs on this thread and shows what it likes.
//
// User-interface thread only; nothing throws out of a handler.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "antispam/ScanFilters.h"
#include "antispam/forms/EngineUpdate.h"
#include "console/ShellServices.h"
#include "foundation/FileUnit.h"
#include "platform/DynamicLibrary.h"
#include "store/remote/RemoteFiles.h"
#include "ui/BackgroundTask.h"
#include "ui/UI.h"
#include "ui/components/ExtListViewManagement.h"

class TAdvancedEdit;

// The update list's addresses, unless the page is given others.
inline constexpr char kAVListServerAddress[] = "listserv@lists.corvane.example";
inline constexpr char kAVUpdateListAddress[] = "avupdates@lists.corvane.example";
// How often and how long "Update Now" asks for the update's status.
inline constexpr int kAVUpdatePollInterval = TEngineUpdate::kPollInterval;
inline constexpr int kAVUpdatePollTries = TEngineUpdate::kPollTries;

// One mail of the page: the SMTP host text and the message's parts.
struct TAntivirusMail {
  std::string MessageName;  // "EICAR Virus Test", "Active Update"
  std::string To, From, Subject, Host, Body;
};

// The message text SendMail sends: Date, Subject, From and To header
// lines, then the body and the line ".".
std::string AntivirusMailText(const TAntivirusMail& mail);
// Sends one mail's text (any thread) and gives the result text; true when
// the server took it.
bool SendAntivirusMail(const TAntivirusMail& mail, const std::string& text, std::string& result, int waitMs);
// The body of the EICAR test message (it continues the header block).
std::string EicarTestBody();

namespace AntivirusSettingFormUnit {

// One blocked extension.
struct TFileObject {
  std::string Text;
};
// One external scanner.
struct TFilterObject {
  TScanFilter Filter;
};

}  // namespace AntivirusSettingFormUnit

class TAntivirusSettingForm : public ui::TForm, public ISettingsPage {
 public:
  explicit TAntivirusSettingForm(ui::TComponent* owner);
  ~TAntivirusSettingForm() override;
  UI_CLASS(TAntivirusSettingForm)

  // ISettingsPage.
  ui::TComponent* Form() const override { return const_cast<TAntivirusSettingForm*>(this); }
  void FormShow() override;
  void SaveChanges(bool forced) override;
  void ResetLoaded() override;
  void EngineInfoArrived() override;

  void FormCreate(ui::TComponent* Sender);
  void FormDestroy(ui::TComponent* Sender);
  void AfterConstruction() override;
  void PageControlChange(ui::TComponent* Sender);
  // The enabled states; also marks the page changed.
  void UseAVPluginBoxClick(ui::TComponent* Sender);
  void ModeButtonClick(ui::TComponent* Sender);
  void UpdateButtonClick(ui::TComponent* Sender);
  void TestVirusMsgClick(ui::TComponent* Sender);
  void NotifyButton1Click(ui::TComponent* Sender);
  void SelectButtonClick(ui::TComponent* Sender);
  void AVSetupButtonClick(ui::TComponent* Sender);
  void IntegratedButtonClick(ui::TComponent* Sender);

  // Queues mails to be sent one after another off the user-interface
  // thread; each failure is shown in a "Warning" box, and with
  // `reportSuccess` a success in an "Information" box.
  void SendMails(std::vector<TAntivirusMail> mails, bool reportSuccess);
  bool MailBusy() const { return mailTask_->Busy() || !pendingMails_.empty(); }
  bool UpdatePolling() const { return update_ && update_->Busy(); }
  bool PluginBusy() const { return popupTask_ && popupTask_->Busy(); }

  // Page state.
  bool Loaded = false;
  bool Modified = false;
  bool Remote = false;
  bool EngineAvailable = false;
  std::string ResultText;  // of the last mail sent
  std::int32_t AccessModeValue = 0;
  std::string AccessModeList;
  bool LoadedTriggerActive = false;
  std::string LoadedTriggerAddress;
  std::string ListServerAddress = kAVListServerAddress;
  std::string UpdateListAddress = kAVUpdateListAddress;
  // How long a mail waits for each reply of the server.
  int MailWaitMs = 60000;
  // Where "Popup.so" is looked for (a server path ending in a separator).
  std::string PopupFolder = ProgramFolder();

  ui::TPanel* AntivirusPanel = nullptr;  // what is docked into AntiVirusPanel
  ui::TPageControl* PageControl = nullptr;
  // General.
  ui::TCheckBox* UseAVPluginBox = nullptr;
  ui::TCheckBox* ExternalAV = nullptr;
  ui::TButton* ModeButton = nullptr;
  ui::TButton* AVSetupButton = nullptr;
  ui::TButton* IntegratedButton = nullptr;
  ui::TLabel* EngineStateLabel = nullptr;  // why the engine is not ready
  ui::TCheckBox* AllPartsBox = nullptr;
  ui::TCheckBox* LastAV = nullptr;
  ui::TCheckBox* AVOutgoing = nullptr;
  ui::TCheckBox* RejectPassword = nullptr;
  ui::TButton* TestVirusMsg = nullptr;
  ui::TRadioButton* DisabledUpdate = nullptr;
  ui::TRadioButton* OnceAt = nullptr;
  ui::TRadioButton* EveryHour = nullptr;
  TAdvancedEdit* AtEdit = nullptr;
  TAdvancedEdit* EveryEdit = nullptr;
  ui::TCheckBox* Days[7] = {};  // Su ... Sa; a clear box sets the day's bit
  ui::TButton* UpdateButton = nullptr;
  ui::TLabel* UpdateLabelA = nullptr;  // last update date
  ui::TLabel* UpdateLabelB = nullptr;  // size
  ui::TLabel* UpdateLabelC = nullptr;  // version
  ui::TTimer* UpdateTimer = nullptr;
  // Action.
  ui::TRadioButton* RejectButton = nullptr;
  ui::TRadioButton* RemoveButton = nullptr;
  ui::TRadioButton* DeleteButton = nullptr;
  ui::TCheckBox* CleanPossible = nullptr;
  ui::TCheckBox* QuarantineBox = nullptr;
  ui::TEdit* QuarantineEdit = nullptr;
  ui::TButton* SelectButton = nullptr;
  ui::TRadioButton* QuarantineMessages = nullptr;
  ui::TRadioButton* QuarantineAttachments = nullptr;
  ui::TCheckBox* VirusInfoAdmin = nullptr;
  ui::TCheckBox* InfoToRecipient = nullptr;
  ui::TCheckBox* InfoToSenderBox = nullptr;
  ui::TButton* NotifyButton1 = nullptr;  // Tag 72
  ui::TButton* NotifyButton2 = nullptr;  // Tag 73
  ui::TButton* NotifyButton3 = nullptr;  // Tag 74
  ui::TButton* NotifyBypass1 = nullptr;  // Tag 76
  ui::TButton* NotifyBypass2 = nullptr;  // Tag 77
  ui::TButton* NotifyBypass3 = nullptr;  // Tag 78
  ui::TButton* AVBypassFile = nullptr;   // Tag 75
  // Filters.
  ui::TCheckBox* BlockFiles = nullptr;
  TExtListViewManagement<AntivirusSettingFormUnit::TFileObject>* FileList = nullptr;
  ui::TButton* FileAdd = nullptr;
  ui::TButton* FileEdit = nullptr;
  ui::TButton* FileDelete = nullptr;
  // Miscellaneous.
  ui::TEdit* MaxThreads = nullptr;
  ui::TCheckBox* DebugLogging = nullptr;
  ui::TCheckBox* SummaryLogging = nullptr;
  ui::TCheckBox* ActiveEnable = nullptr;
  ui::TEdit* TriggerEdit = nullptr;
  // External.
  TExtListViewManagement<AntivirusSettingFormUnit::TFilterObject>* FilterList = nullptr;
  ui::TButton* FilterAdd = nullptr;
  ui::TButton* FilterEdit = nullptr;
  ui::TButton* FilterDelete = nullptr;

 private:
  void CreateControls();
  void SettingsToControls();
  void ControlsToSettings();
  void LoadFilterLists();
  // False when a list could not be stored (shown).
  bool SaveFilterLists();
  bool StoreConfigText(const std::string& name, const std::string& text, const TServerFileEdit& state);
  void MarkModified(ui::TComponent* Sender);
  void SubscriptionMails();
  void RunNextMail();
  void UpdateTimerTimer(ui::TComponent* Sender);
  void StopPolling();
  void FileListItemAdd(std::unique_ptr<AntivirusSettingFormUnit::TFileObject>& row);
  void FileListItemEdit(AntivirusSettingFormUnit::TFileObject* row);
  void FilterListItemAdd(std::unique_ptr<AntivirusSettingFormUnit::TFilterObject>& row);
  void FilterListItemEdit(AntivirusSettingFormUnit::TFilterObject* row);
  bool EditFilter(TScanFilter& filter);
  // The engine's own controls and EngineStateLabel.
  void ShowEngineState();
  void LoadPopupPlugin();
  void* PopupEntry() const;

  bool filling_ = false;
  bool engineLibraryPresent_ = false;  // locally: the selected engine's library is there
  // "Popup.so", tried once and kept loaded; the task that runs its entries
  // ends before the library goes.
  bool popupTried_ = false;
  TDynamicLibrary popup_;
  void* popUpEntry_ = nullptr;
  void* configPlugEntry_ = nullptr;
  bool popupConnected_ = false;
  std::unique_ptr<ui::TBackgroundTask> popupTask_;
  bool registered_ = false;
  TServerFileEdit extensionsFile_;
  TServerFileEdit scannersFile_;
  std::string dateBeforeUpdate_;
  std::unique_ptr<ui::TBackgroundTask> statusTask_;
  std::unique_ptr<TEngineUpdate> update_;
  std::unique_ptr<ui::TBackgroundTask> mailTask_;
  struct TMailBatch {
    std::vector<TAntivirusMail> Mails;
    bool ReportSuccess = false;
  };
  std::deque<TMailBatch> pendingMails_;
};

// The page while it exists; nullptr otherwise.
TAntivirusSettingForm* AntivirusSettingForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& AntivirusSettingFormRow();
