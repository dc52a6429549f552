#pragma once
// TSpamEngineForm, the anti-spam page: the anti-spam fields of the server
// settings record (engine active, the anti-spam and challenge-response
// access modes and lists, the anti-spam log flags), the settings of
// "spam.dat", five directives of the local rule file "rules\local.cf" and
// the challenge message "challenge.txt", on eight tabs. Its content panel
// is docked into the main window's AntiSpamPanel; the main window shows it
// when that panel is entered, asks it to save on Apply and resets it on a
// reload (ISettingsPage).
//
// Working copies. The first show after a reset copies spam.dat and local.cf
// of the spam folder (the spam-folder override of the server paths, else
// the install folder + "spam\") into unique ".tmp" files of the console's
// private temporary folder: locally by copying, remotely by fetching them.
// spam.dat is read into the process-wide spam settings (LoadSaveSpamSettings)
// and the directives of local.cf into their controls; a file that is not
// there gives an empty copy (the controls keep what they show). Later shows
// read nothing. Every edit marks the page modified; Apply (SaveChanges)
// writes the controls into the copies, stores the copies over the real
// files (locally: folders created, copied over; remotely: put back), writes
// the record's fields, then resets the page and loads it again when its
// panel is showing. Saving an unmodified page writes nothing.
//
// A copy that could not be had (a failed fetch, a real file that exists
// but cannot be read) is never stored: the page does not know what the file
// held, so its view must not replace it. A store that fails is shown and
// leaves the page modified, so the next Apply tries again.
//
// Enabling: one rule table (SpamEngineRules) in the terms of the main
// window's rules (ConfigChangeRules.h), run after every change.
//
// "Update Now" asks the control service for a rule update and then polls
// its status once a second, up to 30 times, from a timer: a local status
// query runs on a worker thread, a remote one is a command exchange (which
// keeps the window's messages running); the busy cursor shows meanwhile.
//
// User-interface thread only; nothing throws out of a handler.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "antispam/forms/EngineUpdate.h"
#include "console/ConfigChangeRules.h"
#include "console/ShellServices.h"
#include "ui/BackgroundTask.h"
#include "ui/UI.h"

class TAdvancedEdit;

// The rule engine's version the page shows. The texts of "Update Now" are
// the replaceable server texts cConfigUpdate... (foundation/StructureUnit.h).
inline constexpr char kSAEngineVersion[] = "3.1 (1.5)";
// How often and how long "Update Now" asks for the update's status.
inline constexpr int kUpdatePollInterval = TEngineUpdate::kPollInterval;
inline constexpr int kUpdatePollTries = TEngineUpdate::kPollTries;

// The page's enabling rules, in the order they run.
const std::vector<TDependencyRule>& SpamEngineRules();

class TSpamEngineForm : public ui::TForm, public ISettingsPage {
 public:
  explicit TSpamEngineForm(ui::TComponent* owner);
  ~TSpamEngineForm() override;
  UI_CLASS(TSpamEngineForm)

  // ISettingsPage.
  ui::TComponent* Form() const override { return const_cast<TSpamEngineForm*>(this); }
  void FormShow() override;
  void SaveChanges(bool forced) override;
  void ResetLoaded() override;

  void SettingsToControls(bool reload);
  void ControlsToSettings();
  void ReadWriteLocalCf(const std::string& path, bool write);

  // Event handlers.
  void AddToSubjectClick(ui::TComponent* Sender);
  void ModeButtonClick(ui::TComponent* Sender);
  void UpdateButtonClick(ui::TComponent* Sender);
  void IndexButtonClick(ui::TComponent* Sender);
  void CompactButtonClick(ui::TComponent* Sender);
  void SpamQueueFileClick(ui::TComponent* Sender);
  void SpamEngineBypassClick(ui::TComponent* Sender);
  void SpamFileButtonClick(ui::TComponent* Sender);
  void SAConfigClick(ui::TComponent* Sender);
  void ChallengeTextClick(ui::TComponent* Sender);
  void ChallengeODBCSettingsClick(ui::TComponent* Sender);
  void SelectButtonClick(ui::TComponent* Sender);
  void PageControlChange(ui::TComponent* Sender);
  void FormCreate(ui::TComponent* Sender);
  void FormDestroy(ui::TComponent* Sender);
  void AfterConstruction() override;

  // The enabling rules over the page's controls.
  void ApplyEnablingRules(ui::TComponent* Sender);

  // Page state.
  bool Loaded = false;
  bool Modified = false;
  bool Remote = false;
  std::string SpamDatPath, SpamDatTemp;
  std::string LocalCfPath, LocalCfTemp;
  std::string ChallengePath;
  // Working copies of the two access modes and their lists.
  std::int32_t AntiSpamModeValue = 0;
  std::string AntiSpamModeList;
  std::int32_t ChallengeModeValue = 0;
  std::string ChallengeModeList;
  // While "Update Now" polls.
  bool UpdatePolling() const { return update_ && update_->Busy(); }

  ui::TPanel* SpamEnginePanel = nullptr;  // what is docked into AntiSpamPanel
  ui::TPageControl* PageControl = nullptr;
  // General.
  ui::TCheckBox* SpamEngineActive = nullptr;
  ui::TButton* ModeButton = nullptr;  // Tag 0
  ui::TCheckBox* Enable = nullptr;
  TAdvancedEdit* AtEdit = nullptr;
  ui::TCheckBox* Days[7] = {};  // Su ... Sa; a clear box sets the day's bit
  ui::TButton* UpdateButton = nullptr;
  ui::TLabel* LUDate = nullptr;
  ui::TLabel* LUVersion = nullptr;
  ui::TLabel* SAVersion = nullptr;
  ui::TTimer* UpdateTimer = nullptr;
  // Action.
  ui::TCheckBox* AddToSubject = nullptr;
  ui::TEdit* SubjectEdit = nullptr;
  ui::TCheckBox* SAScoreEnabled = nullptr;
  ui::TEdit* SAScore = nullptr;
  ui::TCheckBox* SAQuarantineEnabled = nullptr;
  ui::TEdit* SAQuarantineScore = nullptr;
  ui::TEdit* QuarantineEdit = nullptr;
  ui::TButton* SelectButton = nullptr;
  ui::TCheckBox* SADeleteEnabled = nullptr;
  ui::TEdit* SADeleteScore = nullptr;
  ui::TCheckBox* SpamFoldersBox = nullptr;
  ui::TEdit* SpamOlderEdit = nullptr;
  ui::TCheckBox* UseIMAP = nullptr;
  ui::TEdit* UseIMAPEdit = nullptr;
  // SpamAssassin.
  ui::TCheckBox* SpamAssassin = nullptr;
  ui::TCheckBox* SpamAssassinReport = nullptr;
  ui::TButton* SAConfig = nullptr;
  ui::TCheckBox* SAUseSPF = nullptr;
  ui::TCheckBox* SAUseSURBL = nullptr;
  ui::TCheckBox* SAUseDomainKeys = nullptr;
  ui::TRadioButton* SAReport[3] = {};
  // Greylisting.
  ui::TCheckBox* GLActive = nullptr;  // Tag 1
  ui::TEdit* GLAllowEdit = nullptr;
  ui::TEdit* GLPendingEdit = nullptr;
  ui::TEdit* GLAuthEdit = nullptr;
  ui::TEdit* GLResponse = nullptr;
  ui::TComboBox* GLMode = nullptr;
  ui::TButton* GLODBC = nullptr;
  ui::TButton* GRBypass = nullptr;  // Tag 6
  // Challenge Response.
  ui::TCheckBox* SpamChallengeCheck = nullptr;  // Tag 1
  ui::TCheckBox* SpamChallengeAddOutbound = nullptr;
  ui::TCheckBox* ChallengeMarked = nullptr;
  ui::TCheckBox* ChallengeUnmarked = nullptr;
  ui::TCheckBox* ManualCR = nullptr;
  ui::TEdit* ChallengeExpires = nullptr;
  ui::TComboBox* CRLocalDomains = nullptr;
  ui::TRadioButton* CRUsers = nullptr;
  ui::TRadioButton* CRSeparateUsers = nullptr;
  ui::TCheckBox* ApplyCRSA = nullptr;
  ui::TEdit* CRSALower = nullptr;
  ui::TEdit* CRSAHigher = nullptr;
  ui::TButton* ChallengeMode = nullptr;  // Tag 1
  ui::TButton* ChallengeODBCSettings = nullptr;
  ui::TEdit* ChallengeURL = nullptr;
  ui::TEdit* ChallengeMailSender = nullptr;
  ui::TButton* ChallengeText = nullptr;
  // Bayesian Filters.
  ui::TCheckBox* UseBayesianFilters = nullptr;
  ui::TButton* SpamIndexNow = nullptr;
  ui::TButton* SpamQueueFile = nullptr;  // Tag 60
  ui::TButton* CompactButton = nullptr;
  ui::TMemo* StopWordsList = nullptr;
  // Content.
  ui::TCheckBox* HTMLPartsOnly = nullptr;
  ui::TCheckBox* HTMLExternalURL = nullptr;
  ui::TCheckBox* HTMLNoText = nullptr;
  ui::TCheckBox* HTMLScripts = nullptr;
  ui::TCheckBox* HTMLEqual = nullptr;
  ui::TCheckBox* MessageBlank = nullptr;
  ui::TEdit* SpecialCharsets = nullptr;
  ui::TCheckBox* MarkCharsetSpam = nullptr;
  ui::TCheckBox* MissingCharsetBox = nullptr;
  ui::TCheckBox* SpamHash = nullptr;
  ui::TEdit* HashScore = nullptr;
  ui::TEdit* HashExpire = nullptr;
  // Other.
  ui::TButton* SpamFileButton = nullptr;
  ui::TCheckBox* BypassLocalIPs = nullptr;
  ui::TCheckBox* NonUser = nullptr;
  ui::TEdit* MaxThreads = nullptr;
  ui::TButton* SpamEngineBypass = nullptr;  // Tag 52
  ui::TRadioButton* OutgoingDefault = nullptr;
  ui::TRadioButton* OutgoingIgnore = nullptr;
  ui::TRadioButton* OutgoingReject = nullptr;
  ui::TCheckBox* DebugLogging = nullptr;
  ui::TCheckBox* SummaryLogging = nullptr;

 private:
  void CreateControls();
  void ComputePaths();
  // The working copy of a real file; false when it could not be had.
  bool TakeCopy(const std::string& real, std::string& temp);
  bool StoreCopy(const std::string& real, const std::string& temp);
  void DeleteCopies();
  void ShowDatabaseInfo();
  void MarkModified(ui::TComponent* Sender);
  // The polling of "Update Now".
  void UpdateTimerTimer(ui::TComponent* Sender);
  void StopPolling();

  bool filling_ = false;
  bool spamDatUsable_ = true;
  bool localCfUsable_ = true;
  bool registered_ = false;
  // The report choice local.cf held, written back when no choice is set.
  std::string oldReportSafe_;
  std::string dateBeforeUpdate_;
  std::unique_ptr<ui::TBackgroundTask> statusTask_;
  std::unique_ptr<TEngineUpdate> update_;
};

// The page while it exists; nullptr otherwise.
TSpamEngineForm* SpamEngineForm();

class TConsoleFormTable;
// Registers the anti-spam and anti-virus pages and the external scanner
// dialog with the console's table of forms.
void RegisterAntiSpamForms(TConsoleFormTable& table);

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& SpamEngineFormRow();
