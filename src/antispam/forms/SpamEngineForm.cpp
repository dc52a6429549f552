/*
 * Holds the anti-spam settings page. CreateControls builds every sheet in code, and FormShow reads
 * the server record and takes working copies of spam.dat and local.cf. SettingsToControls and
 * ControlsToSettings move values between those copies and the controls, and SaveChanges stores the
 * record and the copies on Apply. Loaded and Modified gate loading and saving, filling_ keeps
 * change handlers quiet while controls are filled, and the SpamEngineRules table decides which
 * controls are enabled. Update Now is handed to a TEngineUpdate that the form's timer and
 * background task drive.
 */
#include "antispam/forms/SpamEngineForm.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "antispam/forms/AVExternalForm.h"
#include "antispam/forms/AntivirusSettingForm.h"
#include "console/ControlKit.h"
#include "antispam/ChallengeResponse.h"
#include "antispam/LocalCfDirectives.h"
#include "antispam/SpamSettingsUnit.h"
#include "console/MessageTexts.h"
#include "console/PageRow.h"
#include "console/SettingsControlMap.h"
#include "console/forms/AccessModeForm.h"
#include "console/forms/AccountSelectForm.h"
#include "console/ConsoleStartup.h"
#include "console/PageHost.h"
#include "console/forms/ConsoleMain.h"
#include "pages/contentfilter/ContentMessageForm.h"
#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceNotify.h"
#include "ui/components/AdvancedEdit.h"

using namespace ui;

namespace {

// Set by the constructor and cleared by the destructor only while it still points at the dying
// form, so SpamEngineForm() returns null outside that span.
TSpamEngineForm* spamEngineFormInstance = nullptr;

// A local status query of "Update Now" came back.
constexpr std::uint32_t kUpdateStatusMessage = 0x0611;

// The services and messages "Update Now", "Index Now" and "Compact
// Database" use.
constexpr int kSMTPService = 0;
// The rule update's request and its status bit for "Update Now".
constexpr std::int32_t kRuleUpdate = 6;
constexpr std::int32_t kUpdateFinished = 2;
// The Bayesian filter message to the SMTP service; its first value chooses indexing or compacting.
constexpr std::int32_t kBayesMessage = 1440;
constexpr std::int32_t kBayesIndex = 0;
constexpr std::int32_t kBayesCompact = 3;

// The record keeps 127 bytes of each access list.
constexpr std::size_t kRecordAccessList = 127;
// The row of the anti-spam log flags in the main window's logging lists.
constexpr int kAntiSpamLoggingRow = 8;

// Tags let shared handlers tell which control sent an event: ModeButtonClick and AddToSubjectClick
// test for kChallengeTag, and the bypass and queue buttons pass themselves to the host's
// ListFileViewClick.
constexpr int kAntiSpamModeTag = 0;
constexpr int kChallengeTag = 1;
constexpr int kGreylistTag = 6;
constexpr int kSpamBypassTag = 52;
constexpr int kSpamQueueTag = 60;
// Handed to ShowDatabase when the connection dialog opens.
constexpr int kDatabaseUseAntiSpam = 3;

// Index d is bit d of SpamUpdateDays. Each name is also the component name of a day box, which the
// dependency rules refer to.
const char* const kDayNames[7] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};

// A non-finite value shows as "0.00"; 3 gives "3.00".
std::string TwoDecimals(double value) {
  if (!std::isfinite(value)) value = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Trims the text, parses it with StrToNum and narrows the 64-bit result to 32 bits with a plain
// cast.
std::int32_t Whole(const std::string& text) {
  const std::int64_t n = StrToNum(Trim(text));
  return static_cast<std::int32_t>(n);
}

// A text of a decimal number ("3", "4.5", "-1,25"): what a score may be.
bool IsDecimalText(const std::string& text) {
  // Accepts one optional sign, at most one '.' or ',', and at least one digit. "-" or "," alone is
  // false, as are "1.2.3" and an empty text.
  std::size_t i = 0, digits = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') ++digits;
    else if ((c == '.' || c == ',') && !point) point = true;
    else return false;
  }
  return digits > 0;
}

// A name that finds no component, or finds one that is not a control, is skipped.
void SetEnabledByName(TComponent* root, std::string_view name, bool state) {
  if (auto* control = dynamic_cast<TControl*>(root->FindComponent(name))) control->SetEnabled(state);
}

// Each rule enables its targets only when every one of its conditions holds. Most settings depend
// first on SpamEngineActive, while the schedule day boxes and time depend only on Enable.
// ApplyEnablingRules walks this list in order, so a rule with an Enabled term, such as one on
// GLODBC or SAQuarantineScore, must stay below the rule that sets that control's state.
std::vector<TDependencyRule> MakeRules() {
  using T = TRuleTerm;
  const TRuleCondition active{T::Checked, "SpamEngineActive"};
  auto on = [](std::string_view c) { return TRuleCondition{T::Checked, c}; };
  auto enabled = [](std::string_view c) { return TRuleCondition{T::Enabled, c}; };
  constexpr auto K = TRuleTarget::Controls;
  return {
      {K,
       {"AddToSubject", "SpamFoldersBox", "SpamOlderEdit", "UseIMAP", "ModeButton", "UseBayesianFilters",
        "SpamChallengeCheck", "SpamAssassin", "HTMLPartsOnly", "HTMLExternalURL", "HTMLNoText", "HTMLScripts",
        "HTMLEqual", "MessageBlank", "SpecialCharsets", "MarkCharsetSpam", "MissingCharsetBox", "OutgoingDefault",
        "OutgoingIgnore", "OutgoingReject", "BypassLocalIPs", "NonUser", "SpamFileButton", "SpamEngineBypass",
        "MaxThreads", "SpamHash", "DebugLogging", "SummaryLogging", "GLActive", "SAScoreEnabled",
        "SAQuarantineEnabled", "SADeleteEnabled"},
       {active}},
      {K, {"SubjectEdit"}, {active, on("AddToSubject")}},
      {K, {"UseIMAPEdit"}, {active, on("UseIMAP")}},
      {K, {"StopWordsList", "SpamIndexNow", "SpamQueueFile", "CompactButton"}, {active, on("UseBayesianFilters")}},
      {K,
       {"SpamChallengeAddOutbound", "ChallengeODBCSettings", "ChallengeMarked", "ChallengeUnmarked", "ManualCR",
        "CRLocalDomains", "ChallengeExpires", "CRSeparateUsers", "CRUsers", "ChallengeMode", "ChallengeURL",
        "ChallengeMailSender", "ChallengeText"},
       {active, on("SpamChallengeCheck")}},
      {K, {"SpamAssassinReport", "SAConfig", "SAUseSPF", "SAUseSURBL", "SAUseDomainKeys"},
       {active, on("SpamAssassin")}},
      {K, {"HashScore", "HashExpire"}, {active, on("SpamHash")}},
      {K, {"GLODBC"}, {active, on("GLActive")}},
      {K, {"SAScore"}, {active, on("SAScoreEnabled")}},
      {K, {"SAQuarantineScore"}, {active, on("SAQuarantineEnabled")}},
      {K, {"SADeleteScore"}, {active, on("SADeleteEnabled")}},
      {K, {"ApplyCRSA"}, {active, on("SpamChallengeCheck"), on("SpamAssassin")}},
      {K, {"CRSALower", "CRSAHigher"}, {active, on("SpamChallengeCheck"), on("ApplyCRSA")}},
      {K, {"SAReport0", "SAReport1", "SAReport2"}, {active, on("SpamAssassin"), on("SpamAssassinReport")}},
      {K, {"GLAllowEdit", "GLPendingEdit", "GLAuthEdit", "GLResponse", "GLMode"}, {enabled("GLODBC")}},
      {K, {"QuarantineEdit", "SelectButton"}, {enabled("SAQuarantineScore")}},
      {K, {"Enable", "UpdateButton", "GRBypass"}, {}},
      {K, {"AtEdit", "Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"}, {on("Enable")}},
  };
}

}  // namespace

// Built on the first call and then shared.
const std::vector<TDependencyRule>& SpamEngineRules() {
  static const std::vector<TDependencyRule> rules = MakeRules();
  return rules;
}

TSpamEngineForm* SpamEngineForm() { return spamEngineFormInstance; }

// CreateControls comes first because TEngineUpdate needs UpdateTimer, and statusTask_ must exist
// before update_ takes a reference to it. The task reports on kUpdateStatusMessage, whose handler
// passes the message on to Deliver.
TSpamEngineForm::TSpamEngineForm(TComponent* owner) : TForm(owner) {
  SetName("SpamEngineForm");
  SetCaption("Anti-Spam");
  CreateControls();
  statusTask_ = std::make_unique<TBackgroundTask>(*this, kUpdateStatusMessage);
  update_ = std::make_unique<TEngineUpdate>(*this, *UpdateTimer, *statusTask_,
                                            TEngineUpdate::TCodes{kRuleUpdate, kUpdateFinished});
  OnMessage(kUpdateStatusMessage, [this](TMessage&) { statusTask_->Deliver(); });
  spamEngineFormInstance = this;
}

TSpamEngineForm::~TSpamEngineForm() {
  // Stops any polling and unregisters the page while the controls still exist.
  FormDestroy(this);
  if (spamEngineFormInstance == this) spamEngineFormInstance = nullptr;
}

void TSpamEngineForm::AfterConstruction() {
  // Runs FormCreate once the object is fully built, before the base class's own step.
  FormCreate(this);
  TForm::AfterConstruction();
}

void TSpamEngineForm::FormCreate(TComponent*) {
  // Starts with no working copies; ResetLoaded then makes the next show load everything.
  SpamDatTemp.clear();
  LocalCfTemp.clear();
  ResetLoaded();
  // Only with a host: the panel moves into the host's content panel named by the page row, and
  // registered_ tells FormDestroy to unregister the page.
  if (IPageHost& main = PageHost(); HasPageHost()) {
    const std::string panel(SpamEngineFormRow().Panel);
    if (TPanel* host = main.ContentPanelNamed(panel)) SpamEnginePanel->SetParent(host);
    main.HostServices().SetPage(TSettingsPageKind::SpamEngine, this);
    registered_ = true;
  }
}

void TSpamEngineForm::FormDestroy(TComponent*) {
  // Stopping first ends the busy state that TEngineUpdate began, so the application is not left
  // busy.
  StopPolling();
  if (registered_) {
    PageHost().HostServices().SetPage(TSettingsPageKind::SpamEngine, nullptr);
    registered_ = false;
  }
  ResetLoaded();
}

void TSpamEngineForm::CreateControls() {
  SpamEnginePanel = Make<TPanel>("SpamEnginePanel", this);
  SpamEnginePanel->SetBevelOuter(bvNone);
  SpamEnginePanel->SetAlign(alClient);
  PageControl = Make<TPageControl>("PageControl", SpamEnginePanel);
  PageControl->SetAlign(alClient);
  PageControl->OnChange = [this](TComponent* s) { PageControlChange(s); };

  const TControlKit kit(*this);
  // FieldStep and CheckStep are the row heights that Skip works in. Skip(-24) after a check puts
  // the next control on the same line, and Skip(-28) does the same after a field.
  TControlRows rows(kit, {.LabelGap = 4, .FieldLeft = 300, .FieldWidth = 150, .FieldStep = 28, .CheckWidth = 480,
                          .CheckStep = 24});

  // General.
  rows.Sheet("GeneralSheet", PageControl, "General", 10);
  TWinControl* general = rows.Parent();
  SpamEngineActive = rows.Check("SpamEngineActive", "Active", 10, 200);
  rows.Skip(-24);
  ModeButton = kit.Button("ModeButton", rows.Parent(), "Access Mode...", 320, rows.Top(), 130, 25);
  ModeButton->Tag = kAntiSpamModeTag;
  rows.Group("", general, "Updates Schedule", 8, 44, 470, 110, 20);
  Enable = rows.Check("Enable", "Enable", 10, 100);
  rows.Skip(-24);
  kit.Label("", rows.Parent(), "At:", 120, rows.Top() + 4, 30, 17);
  AtEdit = Make<TAdvancedEdit>("AtEdit", rows.Parent());
  AtEdit->EditMode = ctFilter;
  AtEdit->EditFilter = "0123456789:";
  AtEdit->SetText("00:00");
  AtEdit->SetBounds(150, rows.Top(), 60, 23);
  rows.Skip(30);
  // Seven boxes 48 pixels apart, starting at x = 10, so Sa sits at 298. Their order follows
  // kDayNames and therefore the bits of SpamUpdateDays.
  for (int d = 0; d < 7; ++d) {
    Days[d] = Make<TCheckBox>(kDayNames[d], rows.Parent());
    Days[d]->SetCaption(kDayNames[d]);
    Days[d]->SetBounds(10 + d * 48, rows.Top(), 44, 21);
  }
  rows.Skip(28);
  UpdateButton = kit.Button("UpdateButton", rows.Parent(), "Update Now", 10, rows.Top(), 120, 25);
  rows.Group("", general, "Information", 8, 160, 470, 100, 20);
  // Each entry fills a member label through the label pointer's address.
  const struct {
    TLabel** Value;
    const char* Name;
    const char* Caption;
  } infos[] = {
      {&LUDate, "LUDate", "Last update date:"},
      {&LUVersion, "LUVersion", "Last update version:"},
      {&SAVersion, "SAVersion", "SpamAssassin engine version:"},
  };
  for (const auto& info : infos) {
    kit.Label("", rows.Parent(), info.Caption, 10, rows.Top() + 4, 200, 17);
    *info.Value = kit.Label(info.Name, rows.Parent(), "", 220, rows.Top() + 4, 240, 17);
    rows.Skip(24);
  }
  SAVersion->SetCaption(kSAEngineVersion);
  // Stays off until BeginPolling turns it on; each tick reaches TEngineUpdate::Tick.
  UpdateTimer = Make<TTimer>("UpdateTimer", this);
  UpdateTimer->SetEnabled(false);
  UpdateTimer->SetInterval(kUpdatePollInterval);
  UpdateTimer->OnTimer = [this](TComponent* s) { UpdateTimerTimer(s); };

  // Action.
  rows.Sheet("ActionSheet", PageControl, "Action", 10);
  TWinControl* action = rows.Parent();
  AddToSubject = rows.Check("AddToSubject", "Add text to Subject of spam message:", 10, 330);
  rows.Skip(-24);
  SubjectEdit = rows.Field("SubjectEdit", nullptr, 340, 130);
  SAScoreEnabled = rows.Check("SAScoreEnabled", "Score required to classify message as spam:", 10, 330);
  rows.Skip(-24);
  SAScore = rows.Field("SAScore", nullptr, 340, 80);
  // SAScore keeps this text unless local.cf holds the required-hits directive. The quarantine and
  // delete scores below are always replaced by SettingsToControls.
  SAScore->SetText("3.00");
  SAQuarantineEnabled = rows.Check("SAQuarantineEnabled", "Quarantine messages with score:", 10, 330);
  rows.Skip(-24);
  SAQuarantineScore = rows.Field("SAQuarantineScore", nullptr, 340, 80);
  SAQuarantineScore->SetText("7.00");
  QuarantineEdit = rows.Field("QuarantineEdit", "Quarantine email address:", 200, 220);
  rows.Skip(-28);
  SelectButton = kit.Button("SelectButton", rows.Parent(), "...", 424, rows.Top(), 26, 25);
  rows.Skip(28);
  SADeleteEnabled = rows.Check("SADeleteEnabled", "Delete messages with score:", 10, 330);
  rows.Skip(-24);
  SADeleteScore = rows.Field("SADeleteScore", nullptr, 340, 80);
  SADeleteScore->SetText("10.00");
  rows.Group("", action, "Spam Folder", 8, rows.Top() + 6, 520, 110, 20);
  SpamFoldersBox = rows.Check("SpamFoldersBox", "Place spam messages under spam folders");
  SpamOlderEdit = rows.Field("SpamOlderEdit", "Delete spam messages from spam folders when older than (Days):", 430, 50);
  UseIMAP = rows.Check("UseIMAP", "Integrate spam folders with IMAP accounts", 10, 310);
  rows.Skip(-24);
  UseIMAPEdit = rows.Field("UseIMAPEdit", nullptr, 330, 150);

  // SpamAssassin.
  rows.Sheet("SpamAssassinSheet", PageControl, "SpamAssassin", 10);
  SpamAssassin = rows.Check("SpamAssassin", "Active", 10, 200);
  rows.Skip(-24);
  SAConfig = kit.Button("SAConfig", rows.Parent(), "Configuration File...", 300, rows.Top(), 150, 25);
  rows.Skip(30);
  SpamAssassinReport = rows.Check("SpamAssassinReport", "Enable SpamAssassin reporting functions");
  {
    TWinControl* choices = rows.Panel(10, 450, 72);
    SAReport[0] = kit.Radio("SAReport0", choices, "Add the report to the message headers only", 0, 0, 440, 21);
    SAReport[1] = kit.Radio("SAReport1", choices, "Attach the original message to the report", 0, 24, 440, 21);
    SAReport[2] = kit.Radio("SAReport2", choices, "Attach the original message as text to the report", 0, 48, 440, 21);
  }
  rows.Skip(6);
  SAUseSPF = rows.Check("SAUseSPF", "Use SPF");
  SAUseSURBL = rows.Check("SAUseSURBL", "Use SURBL");
  SAUseDomainKeys = rows.Check("SAUseDomainKeys", "Use DomainKeys");

  // Greylisting.
  rows.Sheet("GreylistingSheet", PageControl, "Greylisting", 10);
  GLActive = rows.Check("GLActive", "Active", 10, 200);
  // Carries kChallengeTag, so a change here also lets AddToSubjectClick fill in the default
  // confirmation URL when Challenge Response is active and the URL is empty.
  GLActive->Tag = kChallengeTag;
  rows.Skip(-24);
  GRBypass = kit.Button("GRBypass", rows.Parent(), "B", 424, rows.Top(), 26, 25);
  GRBypass->Tag = kGreylistTag;
  rows.Skip(30);
  GLAllowEdit = rows.Field("GLAllowEdit", "Allow IP address authorization after (Seconds):");
  GLPendingEdit = rows.Field("GLPendingEdit", "Delete pending IP addresses after (Hours):");
  GLAuthEdit = rows.Field("GLAuthEdit", "Delete authorized IP addresses after (Days):");
  GLResponse = rows.Field("GLResponse", "SMTP Response:");
  kit.Label("", rows.Parent(), "Mode:", 10, rows.Top() + 4, 280, 17);
  GLMode = Make<TComboBox>("GLMode", rows.Parent());
  GLMode->SetStyle(csDropDownList);
  GLMode->SetItems({"IP", "Sender", "Sender+IP", "IP+HELO/EHLO"});
  GLMode->SetBounds(300, rows.Top(), 150, 23);
  rows.Skip(30);
  GLODBC = kit.Button("GLODBC", rows.Parent(), "ODBC Settings...", 10, rows.Top(), 150, 25);

  // Challenge Response.
  rows.Sheet("ChallengeSheet", PageControl, "Challenge Response", 10);
  SpamChallengeCheck = rows.Check("SpamChallengeCheck", "Active", 10, 200);
  SpamChallengeCheck->Tag = kChallengeTag;
  rows.Skip(-24);
  ChallengeMode = kit.Button("ChallengeMode", rows.Parent(), "Access Mode...", 300, rows.Top(), 150, 25);
  ChallengeMode->Tag = kChallengeTag;
  rows.Skip(30);
  SpamChallengeAddOutbound =
      rows.Check("SpamChallengeAddOutbound", "Automatically add outbound message recipients to whitelist");
  ChallengeMarked = rows.Check("ChallengeMarked", "Challenge messages classified as spam");
  ChallengeUnmarked = rows.Check("ChallengeUnmarked", "Challenge messages not classified as spam");
  ManualCR = rows.Check("ManualCR", "Manual handling of the queue");
  ChallengeExpires = rows.Field("ChallengeExpires", "Delete held messages after (Days):", 300, 80);
  kit.Label("", rows.Parent(), "Local users mode:", 10, rows.Top() + 4, 280, 17);
  CRLocalDomains = Make<TComboBox>("CRLocalDomains", rows.Parent());
  CRLocalDomains->SetStyle(csDropDownList);
  CRLocalDomains->SetItems(
      {"Do not challenge local users", "Challenge all local users", "Challenge local users from other domains"});
  CRLocalDomains->SetBounds(200, rows.Top(), 250, 23);
  rows.Skip(30);
  {
    TWinControl* choices = rows.Panel(10, 450, 48);
    CRUsers = kit.Radio("CRUsers", choices, "Challenge email to sender once", 0, 0, 440, 21);
    CRSeparateUsers = kit.Radio("CRSeparateUsers", choices, "Challenge email to sender for each user", 0, 24, 440, 21);
  }
  ApplyCRSA = rows.Check("ApplyCRSA", "Apply Challenge Response if score is between:", 10, 330);
  rows.Skip(-24);
  CRSALower = rows.Field("CRSALower", nullptr, 340, 50);
  rows.Skip(-28);
  CRSAHigher = rows.Field("CRSAHigher", nullptr, 400, 50);
  ChallengeODBCSettings = kit.Button("ChallengeODBCSettings", rows.Parent(), "ODBC Settings...", 10, rows.Top(), 150, 25);
  ChallengeText = kit.Button("ChallengeText", rows.Parent(), "Message...", 170, rows.Top(), 150, 25);
  rows.Skip(30);
  ChallengeURL = rows.Field("ChallengeURL", "Confirmation web site URL:", 200, 250);
  ChallengeMailSender = rows.Field("ChallengeMailSender", "Challenge email sender:", 200, 250);

  // Bayesian Filters.
  rows.Sheet("BayesianSheet", PageControl, "Bayesian Filters", 10);
  UseBayesianFilters = rows.Check("UseBayesianFilters", "Active");
  SpamIndexNow = kit.Button("SpamIndexNow", rows.Parent(), "Index Now", 10, rows.Top(), 120, 25);
  SpamQueueFile = kit.Button("SpamQueueFile", rows.Parent(), "Queue Paths...", 140, rows.Top(), 120, 25);
  SpamQueueFile->Tag = kSpamQueueTag;
  CompactButton = kit.Button("CompactButton", rows.Parent(), "Compact Database", 270, rows.Top(), 140, 25);
  rows.Skip(32);
  kit.Label("", rows.Parent(), "Word Ignore List:", 10, rows.Top() + 4, 280, 17);
  rows.Skip(22);
  StopWordsList = Make<TMemo>("StopWordsList", rows.Parent());
  StopWordsList->SetBounds(10, rows.Top(), 440, 160);

  // Content.
  rows.Sheet("ContentSheet", PageControl, "Content", 10);
  HTMLPartsOnly = rows.Check("HTMLPartsOnly", "Score HTML messages without a text part");
  HTMLExternalURL = rows.Check("HTMLExternalURL", "Score HTML with external SRC addresses");
  HTMLNoText = rows.Check("HTMLNoText", "Score HTML containing no text");
  HTMLScripts = rows.Check("HTMLScripts", "Score HTML containing scripts");
  HTMLEqual = rows.Check("HTMLEqual", "Score messages whose HTML and text parts differ");
  MessageBlank = rows.Check("MessageBlank", "Score messages with neither subject nor body");
  SpecialCharsets = rows.Field("SpecialCharsets", "Forbidden charsets:", 200, 250);
  MarkCharsetSpam = rows.Check("MarkCharsetSpam", "Score messages with forbidden charsets");
  MissingCharsetBox =
      rows.Check("MissingCharsetBox", "Score messages with missing charsets and characters higher than 0x7F");
  SpamHash = rows.Check("SpamHash", "Enable message content indexing");
  HashScore = rows.Field("HashScore", "Score messages exceeding index threshold:", 300, 80);
  HashExpire = rows.Field("HashExpire", "Index expiration (Min):", 300, 80);

  // Other.
  rows.Sheet("OtherSheet", PageControl, "Other", 10);
  SpamFileButton = kit.Button("SpamFileButton", rows.Parent(), "Settings File...", 10, rows.Top(), 150, 25);
  rows.Skip(32);
  BypassLocalIPs = rows.Check("BypassLocalIPs", "Bypass trusted IPs and authenticated sessions", 10, 380);
  rows.Skip(-24);
  SpamEngineBypass = kit.Button("SpamEngineBypass", rows.Parent(), "B", 424, rows.Top(), 26, 25);
  SpamEngineBypass->Tag = kSpamBypassTag;
  rows.Skip(24);
  NonUser = rows.Check("NonUser", "Process non-user accounts");
  MaxThreads = rows.Field("MaxThreads", "Maximum threads:", 300, 80);
  kit.Label("", rows.Parent(), "Outgoing messages:", 10, rows.Top() + 4, 280, 17);
  rows.Skip(22);
  {
    TWinControl* choices = rows.Panel(10, 450, 72);
    OutgoingDefault = kit.Radio("OutgoingDefault", choices, "Standard", 0, 0, 440, 21);
    OutgoingIgnore = kit.Radio("OutgoingIgnore", choices, "Exclude outgoing messages from Anti Spam", 0, 24, 440, 21);
    OutgoingReject = kit.Radio("OutgoingReject", choices, "Reject outgoing spam messages", 0, 48, 440, 21);
  }
  kit.Label("", rows.Parent(), "Logging:", 10, rows.Top() + 4, 280, 17);
  rows.Skip(22);
  DebugLogging = rows.Check("DebugLogging", "Debug", 10, 120);
  rows.Skip(-24);
  SummaryLogging = rows.Check("SummaryLogging", "Summary", 140, 120);
  PageControl->SetActivePageIndex(0);

  // Every editing control marks the page changed and runs the rules.
  const TNotifyEvent change = [this](TComponent* s) { AddToSubjectClick(s); };
  // Buttons are not wired here; their own handlers call MarkModified after a successful dialog.
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent* c = Components(i);
    if (auto* box = dynamic_cast<TCheckBox*>(c)) box->OnChange = change;
    else if (auto* r = dynamic_cast<TRadioButton*>(c)) r->OnChange = change;
    else if (auto* e = dynamic_cast<TCustomEdit*>(c)) e->OnChange = change;
    else if (auto* combo = dynamic_cast<TComboBox*>(c)) combo->OnChange = change;
  }
  // Paired buttons share a handler and are told apart by Tag.
  ModeButton->OnClick = [this](TComponent* s) { ModeButtonClick(s); };
  ChallengeMode->OnClick = [this](TComponent* s) { ModeButtonClick(s); };
  UpdateButton->OnClick = [this](TComponent* s) { UpdateButtonClick(s); };
  SpamIndexNow->OnClick = [this](TComponent* s) { IndexButtonClick(s); };
  CompactButton->OnClick = [this](TComponent* s) { CompactButtonClick(s); };
  SpamQueueFile->OnClick = [this](TComponent* s) { SpamQueueFileClick(s); };
  SpamEngineBypass->OnClick = [this](TComponent* s) { SpamEngineBypassClick(s); };
  GRBypass->OnClick = [this](TComponent* s) { SpamEngineBypassClick(s); };
  SpamFileButton->OnClick = [this](TComponent* s) { SpamFileButtonClick(s); };
  SAConfig->OnClick = [this](TComponent* s) { SAConfigClick(s); };
  ChallengeText->OnClick = [this](TComponent* s) { ChallengeTextClick(s); };
  ChallengeODBCSettings->OnClick = [this](TComponent* s) { ChallengeODBCSettingsClick(s); };
  GLODBC->OnClick = [this](TComponent* s) { ChallengeODBCSettingsClick(s); };
  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
}

// -- Show, save, reset --------------------------------------------------------

void TSpamEngineForm::ComputePaths() {
  // Remote must already be set, because ServerSidePath maps each name for the local or the remote
  // server. Without an override the files live in the install folder's spam subfolder; an override
  // gets a trailing slash.
  const std::string override = SpamFolderOverride();
  const std::string folder = override.empty() ? InstallFolder() + "spam\\" : IncludeSlash(override);
  SpamDatPath = ServerSidePath(folder + "spam.dat", Remote);
  LocalCfPath = ServerSidePath(folder + "rules\\local.cf", Remote);
  ChallengePath = ServerSidePath(folder + "challenge.txt", Remote);
}

// Returns whether the copy may later be stored over the real file. A failed remote fetch leaves an
// empty copy under the name, so the page reads defaults, and false keeps SaveChanges from storing
// it. Locally, a missing file counts as usable with a new, empty copy name, and a failed read does
// not.
bool TSpamEngineForm::TakeCopy(const std::string& real, std::string& temp) {
  if (Remote) {
    const TFetchResult result = GetRemoteFile(real, kFetchToTempFile, "", temp);
    if (result != TFetchResult::Failed) return true;
    // No copy was written; the name stays so that the page keeps working on
    // an empty copy that it will never store.
    if (!temp.empty()) SaveStringToFile("", temp);
    return false;
  }
  temp = UniqueFileName(GetConsoleTempDir(), ".tmp");
  if (temp.empty()) return false;
  std::string text;
  // LoadLocalFile only tells whether the file exists and can be read; the copy itself comes from
  // FileCopy.
  switch (LoadLocalFile(real, text)) {
    case TFetchResult::Missing: return true;  // the empty copy stands for it
    case TFetchResult::Failed: return false;
    case TFetchResult::Ok: break;
  }
  return FileCopy(real, temp, false);
}

bool TSpamEngineForm::StoreCopy(const std::string& real, const std::string& temp) {
  if (temp.empty()) return false;
  if (Remote) return PutRemoteFile(real, temp, false, false);
  // Locally the target folder is created first. For a name ending in "rules\\local.cf", that
  // folder is everything up to and including the last backslash.
  const std::size_t slash = real.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
  if (!folder.empty() && !ForceDirs(folder)) return false;
  return FileCopy(temp, real, false);
}

void TSpamEngineForm::DeleteCopies() {
  // Removal errors are ignored, and each name is cleared so that a second call does nothing.
  for (std::string* temp : {&SpamDatTemp, &LocalCfTemp}) {
    if (temp->empty()) continue;
    std::error_code error;
    std::filesystem::remove(NativePath(*temp), error);
    temp->clear();
  }
}

void TSpamEngineForm::FormShow() {
  // Loads only once per cycle; ResetLoaded clears Loaded so that the next show reads everything
  // again.
  if (Loaded) return;
  Loaded = true;
  IPageHost& main = PageHost();
  // The host's loading flag is saved and restored, so a show inside another load leaves that
  // load's state as it was.
  const bool wasLoading = main.SettingsLoading();
  if (HasPageHost()) main.SetSettingsLoading(true);
  filling_ = true;
  try {
    const TServerSettings& s = ServerSettings();
    AntiSpamModeValue = s.AntiSpamAccessMode();
    AntiSpamModeList = s.AntiSpamAccessList();
    ChallengeModeValue = s.ChallengeAccessMode();
    ChallengeModeList = s.ChallengeAccessList();
    SpamEngineActive->SetChecked(s.SpamEngineActive());
    DebugLogging->SetChecked((s.AntiSpamLogFlags() & kLogDebug) != 0);
    SummaryLogging->SetChecked((s.AntiSpamLogFlags() & kLogSummary) != 0);
    Remote = RemoteMode;
    ComputePaths();
    // Copies from an earlier show are removed before new names are taken.
    DeleteCopies();
    spamDatUsable_ = TakeCopy(SpamDatPath, SpamDatTemp);
    localCfUsable_ = TakeCopy(LocalCfPath, LocalCfTemp);
    // One message covers either failed copy; the page still shows, with whatever each copy holds.
    if (!spamDatUsable_ || !localCfUsable_)
      ShowError(this, Remote ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
    if (!SpamDatTemp.empty()) LoadSaveSpamSettings(SpamDatTemp, 0);
    if (!LocalCfTemp.empty()) ReadWriteLocalCf(LocalCfTemp, false);
    ShowDatabaseInfo();
  } catch (...) {
    LogCaughtException("Showing the anti-spam page");
  }
  filling_ = false;
  // false, because the copies were just read above.
  SettingsToControls(false);
  Modified = false;
  if (HasPageHost()) main.SetSettingsLoading(wasLoading);
}

void TSpamEngineForm::ResetLoaded() {
  Modified = false;
  Loaded = false;
  DeleteCopies();
}

void TSpamEngineForm::SaveChanges(bool) {
  // Nothing is written for a page that was never shown or was left unchanged.
  if (!Loaded || !Modified) return;
  try {
    TServerSettings& s = ServerSettings();
    s.SetAntiSpamAccessMode(static_cast<std::uint8_t>(AntiSpamModeValue));
    // Each access list is cut to the record's 127 bytes at a UTF-8 character boundary, so no
    // character is split.
    s.SetAntiSpamAccessList(AntiSpamModeList.substr(0, Utf8CutLength(AntiSpamModeList, kRecordAccessList)));
    s.SetChallengeAccessMode(static_cast<std::uint8_t>(ChallengeModeValue));
    s.SetChallengeAccessList(ChallengeModeList.substr(0, Utf8CutLength(ChallengeModeList, kRecordAccessList)));
    s.SetSpamEngineActive(SpamEngineActive->Checked());
    // Only the debug and summary bits come from the page; every other log flag keeps its value.
    std::uint8_t flags = s.AntiSpamLogFlags() & ~(kLogDebug | kLogSummary);
    if (DebugLogging->Checked()) flags |= kLogDebug;
    if (SummaryLogging->Checked()) flags |= kLogSummary;
    s.SetAntiSpamLogFlags(flags);
    // The main window reads the logging lists back into the record after
    // the pages saved: they must show the flags just set.
    if (ui::TForm* main = PageHost().HostForm()) ::ShowServicesLogging(main, s, kAntiSpamLoggingRow);

    ControlsToSettings();
    bool stored = true;
    // StoreCopy runs before the &&, so the second file is still tried after the first one fails. A
    // copy that was not usable is never stored, so a failed fetch cannot replace the real file
    // with an empty one.
    if (spamDatUsable_) stored = StoreCopy(SpamDatPath, SpamDatTemp) && stored;
    if (localCfUsable_) stored = StoreCopy(LocalCfPath, LocalCfTemp) && stored;
    if (!stored) {
      // Kept modified: the next Apply tries the whole store again.
      ShowError(this, Remote ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
      return;
    }
  } catch (...) {
    LogCaughtException("Saving the anti-spam page");
    return;
  }
  // The copies are deleted and Loaded cleared only after every store has succeeded.
  ResetLoaded();
  // The page still shows: it works on fresh copies of what was stored.
  if (ui::TPanel* shown = PageHost().CurrentContentPanel();
      shown && shown->Name() == SpamEngineFormRow().Panel)
    FormShow();
}

void TSpamEngineForm::ShowDatabaseInfo() {
  TDataAccess* data = PageHost().DataAccess();
  TSpamDatabaseInfo info;
  // With no data access or no answer, both captions go blank instead of keeping their old values.
  if (data && data->ServerGetSpamDatabaseInfo(info)) {
    LUDate->SetCaption(info.Date());
    LUVersion->SetCaption(info.Version());
  } else {
    LUDate->SetCaption("");
    LUVersion->SetCaption("");
  }
  SAVersion->SetCaption(kSAEngineVersion);
}

// -- Controls and settings ----------------------------------------------------

void TSpamEngineForm::SettingsToControls(bool reload) {
  IPageHost& main = PageHost();
  const bool wasLoading = main.SettingsLoading();
  if (HasPageHost()) main.SetSettingsLoading(true);
  filling_ = true;
  // reload is true after the file editor saved a copy, so the settings in memory are read again
  // from it.
  if (reload) {
    if (!SpamDatTemp.empty()) LoadSaveSpamSettings(SpamDatTemp, 0);
    if (!LocalCfTemp.empty()) ReadWriteLocalCf(LocalCfTemp, false);
  }
  // Works on a copy of the settings; only the default URL below is written back from here.
  TSpamSettings s = *SpamSettings();
  Enable->SetChecked(s.SpamUpdate);
  AtEdit->SetText(TimeToShortText(s.SpamUpdateTime));
  // A set bit marks a day that is not checked, so 0 checks all seven days.
  for (int d = 0; d < 7; ++d) Days[d]->SetChecked((s.SpamUpdateDays & (1u << d)) == 0);
  AddToSubject->SetChecked(s.AddSubject);
  SubjectEdit->SetText(s.AddSubjectString);
  SAScoreEnabled->SetChecked(s.SAScore);
  SAQuarantineEnabled->SetChecked(s.SAQuarantine);
  SAQuarantineScore->SetText(TwoDecimals(s.SAQuarantineScore));
  QuarantineEdit->SetText(s.QuarantineAddress);
  SADeleteEnabled->SetChecked(s.SADelete);
  SADeleteScore->SetText(TwoDecimals(s.SADeleteScore));
  SpamFoldersBox->SetChecked(s.UseSpamFolder);
  SpamOlderEdit->SetText(std::to_string(s.DeleteSpamMailOlder));
  UseIMAP->SetChecked(s.SpamUseIMAP);
  UseIMAPEdit->SetText(s.SpamIMAPFolder);
  SpamAssassin->SetChecked(s.SpamAssassinEnabled);
  SpamAssassinReport->SetChecked(s.SpamAssassinReporting);
  GLActive->SetChecked(s.SpamGLActive);
  GLAllowEdit->SetText(std::to_string(s.SpamGLAllow));
  GLPendingEdit->SetText(std::to_string(s.SpamGLPending));
  GLAuthEdit->SetText(std::to_string(s.SpamGLAuthorized));
  GLResponse->SetText(s.SpamGLResponse);
  // A mode beyond the list shows the first item.
  GLMode->SetItemIndex(s.SpamGLMode < GLMode->Count() ? s.SpamGLMode : 0);
  SpamChallengeCheck->SetChecked(s.SpamChallenge);
  SpamChallengeAddOutbound->SetChecked(s.SpamChallengeAddOutgoing);
  ChallengeMarked->SetChecked(s.SpamChallengeMarked);
  ChallengeUnmarked->SetChecked(s.SpamChallengeUnMarked);
  ManualCR->SetChecked(s.SpamChallengeManual);
  ChallengeExpires->SetText(std::to_string(s.SpamChallengeExpires));
  // A value out of range shows the first choice.
  CRLocalDomains->SetItemIndex(s.SpamChallengeLocalDomains >= 0 && s.SpamChallengeLocalDomains < CRLocalDomains->Count()
                                   ? s.SpamChallengeLocalDomains
                                   : 0);
  (s.SpamChallengeSeparateUsers ? CRSeparateUsers : CRUsers)->SetChecked(true);
  ApplyCRSA->SetChecked(s.SpamChallengeSAPerc);
  CRSALower->SetText(std::to_string(s.SpamChallengeSAGenuine));
  CRSAHigher->SetText(std::to_string(s.SpamChallengeSASpam));
  // An empty URL is replaced with the default in the settings as well, so saving keeps it.
  if (s.SpamChallengeURL.empty()) {
    s.SpamChallengeURL = DefaultChallengeURL();
    SetSpamSettings(s);
  }
  ChallengeURL->SetText(s.SpamChallengeURL);
  ChallengeMailSender->SetText(s.SpamChallengeEmailFrom);
  UseBayesianFilters->SetChecked(s.SpamBayesian);
  TStringArray words;
  SplitToArray(s.WordStopList, ';', words, true);
  StopWordsList->SetLines(words);
  HTMLPartsOnly->SetChecked(s.SpamHTMLPartsOnly);
  HTMLExternalURL->SetChecked(s.SpamHTMLExternalURL);
  HTMLNoText->SetChecked(s.SpamHTMLNoText);
  HTMLScripts->SetChecked(s.SpamHTMLScript);
  HTMLEqual->SetChecked(s.SpamHTMLEqual);
  MessageBlank->SetChecked(s.SpamBlankMail);
  SpecialCharsets->SetText(Trim(s.SkipIndexingForCharsets));
  MarkCharsetSpam->SetChecked(s.CharsetSpam);
  MissingCharsetBox->SetChecked(s.MissingCharset);
  SpamHash->SetChecked(s.SpamHashActive);
  HashScore->SetText(std::to_string(s.SpamHashThreshold));
  HashExpire->SetText(std::to_string(s.SpamHashThresholdExpire));
  BypassLocalIPs->SetChecked(s.BypassLocalIPs);
  // The box shows the opposite of SpamBypassNonUsers; ControlsToSettings inverts it back.
  NonUser->SetChecked(!s.SpamBypassNonUsers);
  MaxThreads->SetText(std::to_string(s.SpamMaxThreads));
  (s.OutgoingRules == 1 ? OutgoingIgnore : s.OutgoingRules == 2 ? OutgoingReject : OutgoingDefault)->SetChecked(true);
  filling_ = false;
  ApplyEnablingRules(nullptr);
  if (HasPageHost()) main.SetSettingsLoading(wasLoading);
}

void TSpamEngineForm::ControlsToSettings() {
  TSpamSettings s = *SpamSettings();
  s.SpamUpdate = Enable->Checked();
  // A time that does not parse leaves the stored time unchanged.
  if (const auto time = ShortTextToTime(Trim(AtEdit->Text()))) s.SpamUpdateTime = *time;
  std::uint8_t days = 0;
  // Each unchecked day sets its bit: with only Su and Sa checked, bits 1 to 5 give 62.
  for (int d = 0; d < 7; ++d)
    if (!Days[d]->Checked()) days |= static_cast<std::uint8_t>(1u << d);
  s.SpamUpdateDays = days;
  s.AddSubject = AddToSubject->Checked();
  s.AddSubjectString = SubjectEdit->Text();
  s.SAScore = SAScoreEnabled->Checked();
  s.SAScoreValue = StrToFloatNum(Trim(SAScore->Text()));
  s.SAQuarantine = SAQuarantineEnabled->Checked();
  s.SAQuarantineScore = StrToFloatNum(Trim(SAQuarantineScore->Text()));
  s.QuarantineAddress = Trim(QuarantineEdit->Text());
  s.SADelete = SADeleteEnabled->Checked();
  s.SADeleteScore = StrToFloatNum(Trim(SADeleteScore->Text()));
  s.UseSpamFolder = SpamFoldersBox->Checked();
  s.DeleteSpamMailOlder = static_cast<std::uint32_t>(Whole(SpamOlderEdit->Text()));
  s.SpamUseIMAP = UseIMAP->Checked();
  s.SpamIMAPFolder = Trim(UseIMAPEdit->Text());
  s.SpamAssassinEnabled = SpamAssassin->Checked();
  s.SpamAssassinReporting = SpamAssassinReport->Checked();
  s.SpamGLActive = GLActive->Checked();
  s.SpamGLAllow = Whole(GLAllowEdit->Text());
  s.SpamGLPending = Whole(GLPendingEdit->Text());
  s.SpamGLAuthorized = Whole(GLAuthEdit->Text());
  s.SpamGLResponse = GLResponse->Text();
  // With no selection (-1) mode 0 is stored; CRLocalDomains below does the same.
  s.SpamGLMode = static_cast<std::uint8_t>(GLMode->ItemIndex() < 0 ? 0 : GLMode->ItemIndex());
  s.SpamChallenge = SpamChallengeCheck->Checked();
  s.SpamChallengeAddOutgoing = SpamChallengeAddOutbound->Checked();
  s.SpamChallengeMarked = ChallengeMarked->Checked();
  s.SpamChallengeUnMarked = ChallengeUnmarked->Checked();
  s.SpamChallengeManual = ManualCR->Checked();
  s.SpamChallengeExpires = Whole(ChallengeExpires->Text());
  s.SpamChallengeLocalDomains = CRLocalDomains->ItemIndex() < 0 ? 0 : CRLocalDomains->ItemIndex();
  s.SpamChallengeSeparateUsers = CRSeparateUsers->Checked();
  s.SpamChallengeSAPerc = ApplyCRSA->Checked();
  s.SpamChallengeSAGenuine = Whole(CRSALower->Text());
  s.SpamChallengeSASpam = Whole(CRSAHigher->Text());
  s.SpamChallengeURL = Trim(ChallengeURL->Text());
  s.SpamChallengeEmailFrom = Trim(ChallengeMailSender->Text());
  s.SpamBayesian = UseBayesianFilters->Checked();
  std::string stop;
  // Trimmed, non-empty lines are joined by ';': the lines "free", "" and " win " give "free;win".
  for (const std::string& line : StopWordsList->Lines()) {
    const std::string word = Trim(line);
    if (word.empty()) continue;
    stop += (stop.empty() ? "" : ";") + word;
  }
  s.WordStopList = stop;
  s.SpamHTMLPartsOnly = HTMLPartsOnly->Checked();
  s.SpamHTMLExternalURL = HTMLExternalURL->Checked();
  s.SpamHTMLNoText = HTMLNoText->Checked();
  s.SpamHTMLScript = HTMLScripts->Checked();
  s.SpamHTMLEqual = HTMLEqual->Checked();
  s.SpamBlankMail = MessageBlank->Checked();
  s.SkipIndexingForCharsets = Trim(SpecialCharsets->Text());
  s.CharsetSpam = MarkCharsetSpam->Checked();
  s.MissingCharset = MissingCharsetBox->Checked();
  s.SpamHashActive = SpamHash->Checked();
  s.SpamHashThreshold = Whole(HashScore->Text());
  s.SpamHashThresholdExpire = Whole(HashExpire->Text());
  s.BypassLocalIPs = BypassLocalIPs->Checked();
  s.SpamBypassNonUsers = !NonUser->Checked();
  s.SpamMaxThreads = Whole(MaxThreads->Text());
  s.OutgoingRules = OutgoingIgnore->Checked() ? 1 : OutgoingReject->Checked() ? 2 : 0;
  // The lists are held in their normal form, as a read of the file gives them.
  ReadSpamSettingsText(SpamSettingsText(s), s);
  SetSpamSettings(s);
  // The settings then go into the working copies: spam.dat in mode 1, and local.cf by rewriting
  // its directives. The real files change only in SaveChanges.
  if (!SpamDatTemp.empty()) LoadSaveSpamSettings(SpamDatTemp, 1);
  if (!LocalCfTemp.empty()) ReadWriteLocalCf(LocalCfTemp, true);
}

void TSpamEngineForm::ReadWriteLocalCf(const std::string& path, bool write) {
  if (path.empty()) return;
  const std::string text = LoadFileToString(path);
  if (!write) {
    // filling_ is saved and restored because this also runs inside FormShow and
    // SettingsToControls, which have set it already.
    const bool wasFilling = filling_;
    filling_ = true;
    const TLocalCfValues values = ReadLocalCfDirectives(text);
    // A missing directive leaves its control as it was, except SURBL below.
    if (values[kRequiredHits]) SAScore->SetText(TwoDecimals(StrToFloatNum(*values[kRequiredHits])));
    if (values[kUseSPF]) SAUseSPF->SetChecked(*values[kUseSPF] == "1");
    // Without the directive the rule engine takes the SURBL tests.
    SAUseSURBL->SetChecked(values[kUseSURBL] ? *values[kUseSURBL] == "1" : true);
    if (values[kUseDomainKeys]) SAUseDomainKeys->SetChecked(*values[kUseDomainKeys] == "1");
    // Remembers the stored report value, even one outside 0 to 2, for the write below.
    oldReportSafe_ = values[kReportSafe].value_or("");
    if (values[kReportSafe]) {
      const std::string& v = *values[kReportSafe];
      if (v == "0" || v == "1" || v == "2") SAReport[v[0] - '0']->SetChecked(true);
    }
    filling_ = wasFilling;
    return;
  }
  TLocalCfValues values;
  // The score as typed when it is a number; anything else would break the
  // rule file, so the number the settings read from it goes there instead.
  const std::string typed = Trim(SAScore->Text());
  // A decimal text such as "4,5" is written exactly as typed.
  values[kRequiredHits] = IsDecimalText(typed) ? typed : TwoDecimals(StrToFloatNum(typed));
  values[kUseSPF] = SAUseSPF->Checked() ? "1" : "0";
  values[kUseSURBL] = SAUseSURBL->Checked() ? "1" : "0";
  values[kUseDomainKeys] = SAUseDomainKeys->Checked() ? "1" : "0";
  for (int i = 0; i < 3; ++i)
    if (SAReport[i]->Checked()) values[kReportSafe] = std::to_string(i);
  // With no report choice checked, the value read earlier is kept, so a value the radios cannot
  // show survives the write.
  if (!values[kReportSafe] && !oldReportSafe_.empty()) values[kReportSafe] = oldReportSafe_;
  // The copy's current text and the values go to WriteLocalCfDirectives, and its result replaces
  // the copy.
  SaveStringToFile(WriteLocalCfDirectives(text, values), path);
}

// -- Enabling and changes -----------------------------------------------------

void TSpamEngineForm::ApplyEnablingRules(TComponent*) {
  for (const TDependencyRule& rule : SpamEngineRules()) {
    const bool state = RuleHolds(rule, this, Remote);
    for (std::string_view name : rule.targets) SetEnabledByName(this, name, state);
  }
}

void TSpamEngineForm::MarkModified(TComponent* Sender) {
  Modified = true;
  // A null sender reports the form itself as the changed control.
  PageHost().ConfigChange(Sender ? Sender : this);
}

void TSpamEngineForm::AddToSubjectClick(TComponent* Sender) {
  // Ignored while controls are being filled, so loading never marks the page changed.
  if (filling_) return;
  ApplyEnablingRules(Sender);
  // Only a control tagged kChallengeTag (the Active boxes of Challenge Response and Greylisting)
  // fills an empty confirmation URL, and only while Challenge Response is checked.
  if (Sender && Sender->Tag == kChallengeTag && SpamChallengeCheck->Checked() && ChallengeURL->Text().empty())
    ChallengeURL->SetText(DefaultChallengeURL());
  MarkModified(Sender);
}

void TSpamEngineForm::PageControlChange(TComponent*) {
  PageHost().PageControlFocusChange(PageControl);
}

// -- Buttons ------------------------------------------------------------------

void TSpamEngineForm::ModeButtonClick(TComponent* Sender) {
  if (!Sender) return;
  const bool challenge = Sender->Tag == kChallengeTag;
  std::int32_t& mode = challenge ? ChallengeModeValue : AntiSpamModeValue;
  std::string& list = challenge ? ChallengeModeList : AntiSpamModeList;
  try {
    // The dialog edits copies, so a cancel leaves mode and list untouched; the list is limited to
    // the record's 127 bytes.
    std::int32_t newMode = mode;
    std::string newList = list;
    if (!EditAccessMode(newMode, newList, kRecordAccessList)) return;
    mode = newMode;
    list = newList;
    MarkModified(Sender);
  } catch (...) {
    LogCaughtException("The access mode dialog");
  }
}

void TSpamEngineForm::UpdateButtonClick(TComponent*) {
  if (!update_ || UpdatePolling()) return;
  // Kept so that, when the update finishes, a changed date shows the new date and version, and an
  // unchanged one shows the nothing-new message.
  dateBeforeUpdate_ = LUDate->Caption();
  update_->Start(0, [this] {
    ShowDatabaseInfo();
    if (LUDate->Caption() != dateBeforeUpdate_)
      ShowInformation(this, FormatServerText(ServerTextId::cConfigUpdateNew, {LUDate->Caption(), LUVersion->Caption()}));
    else
      ShowInformation(this, ServerText(ServerTextId::cConfigUpdateNothing));
  });
}

void TSpamEngineForm::UpdateTimerTimer(TComponent*) {
  if (update_) update_->Tick();
}

void TSpamEngineForm::StopPolling() {
  if (update_) update_->Stop();
}

void TSpamEngineForm::IndexButtonClick(TComponent*) {
  // With Ctrl held the service indexes the whole queue again.
  const std::int32_t all = (Application().KeyboardShiftState() & ssCtrl) ? 1 : 0;
  // Without data access nothing is sent; the send's result is not checked.
  if (TDataAccess* data = PageHost().DataAccess()) data->SendServiceMessage(kSMTPService, kBayesMessage, kBayesIndex, all);
}

void TSpamEngineForm::CompactButtonClick(TComponent*) {
  if (TDataAccess* data = PageHost().DataAccess()) data->SendServiceMessage(kSMTPService, kBayesMessage, kBayesCompact, 0);
}

void TSpamEngineForm::SpamQueueFileClick(TComponent* Sender) {
  PageHost().ListFileViewClick(Sender);
}

void TSpamEngineForm::SpamEngineBypassClick(TComponent* Sender) {
  PageHost().ListFileViewClick(Sender);
}

namespace {

// Opens a working copy in the server file editor; true when it was saved.
bool EditCopy(const std::string& copy, const std::string& example) {
  IPageHost& main = PageHost();
  // An empty copy name means there is no working copy to edit.
  if (copy.empty()) return false;
  TEditorOptions options;
  // Local only and modal: the copy is a local temporary file, and the caller waits for the save
  // before reading it back.
  options.LocalOnly = true;
  options.Modal = true;
  return main.HostServices().Editor().OpenFile(copy, example, options);
}

}  // namespace

void TSpamEngineForm::SpamFileButtonClick(TComponent* Sender) {
  if (!Loaded) return;
  // The controls go into the copy first, so the editor shows what the page shows. After a save the
  // controls are read back from the copy; a cancel leaves the controls as they were.
  ControlsToSettings();
  if (!EditCopy(SpamDatTemp, "spam.dat")) return;
  SettingsToControls(true);
  MarkModified(Sender);
}

void TSpamEngineForm::SAConfigClick(TComponent* Sender) {
  if (!Loaded) return;
  // Same order as for spam.dat: controls into the copy, edit, then read the controls back from the
  // saved copy.
  ControlsToSettings();
  if (!EditCopy(LocalCfTemp, "local.cf")) return;
  SettingsToControls(true);
  MarkModified(Sender);
}

void TSpamEngineForm::ChallengeODBCSettingsClick(TComponent* Sender) {
  // Both ODBC buttons land here and edit the same SpamChallengeConnection value.
  IPageHost& main = PageHost();
  if (!HasPageHost()) return;
  IToolDialogs& dialogs = main.HostServices().Dialogs();
  dialogs.SetConnectionString(SpamSettings()->SpamChallengeConnection);
  if (!dialogs.ShowDatabase(kDatabaseUseAntiSpam)) return;
  TSpamSettings s = *SpamSettings();
  s.SpamChallengeConnection = dialogs.GetConnectionString();
  SetSpamSettings(s);
  MarkModified(Sender);
}

void TSpamEngineForm::SelectButtonClick(TComponent*) {
    IAccountPicker& picker = PageAccountPicker();
  std::string value = QuarantineEdit->Text();
  // The picker starts from the typed address, and the field changes only when a pick is made.
  if (picker.SelectItem("", value, false, TAccountSelectForm::kPickAccount)) QuarantineEdit->SetText(value);
}

void TSpamEngineForm::ChallengeTextClick(TComponent* Sender) {
  // The paths are computed here when the page has not been shown yet.
  if (ChallengePath.empty()) ComputePaths();
  std::string text;
  const TFetchResult read = Remote ? GetRemoteFile(ChallengePath, kFetchAsText, "", text)
                                   : LoadLocalFile(ChallengePath, text);
  // A missing file is not a failure: it reads as empty, and the defaults show.
  if (read == TFetchResult::Failed) {
    // What the file holds is unknown: editing defaults over it would lose it.
    ShowError(this, Remote ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
    return;
  }
  std::string subject, body;
  // The first line is the subject and the rest is the body: "Hi\nthere" gives the subject "Hi" and
  // the body "there".
  const std::size_t lineEnd = text.find('\n');
  subject = Trim(text.substr(0, lineEnd));
  if (lineEnd != std::string::npos) body = Trim(text.substr(lineEnd + 1));
  // Empty parts show what the engine sends without the file.
  if (subject.empty()) subject = std::string(stChallengeSubject);
  if (body.empty()) body = std::string(stChallengeBody);
  std::string from = SpamSettings()->SpamChallengeMailFrom;
  if (!EditPlainMessage(from, subject, body)) return;

  TSpamSettings s = *SpamSettings();
  s.SpamChallengeMailFrom = from;
  SetSpamSettings(s);
  // Written at once rather than on Apply: the subject, a blank line, then the body.
  const std::string content = Trim(subject) + "\r\n\r\n" + Trim(body) + "\r\n";
  const bool written =
      Remote ? PutRemoteFile(ChallengePath, content, false, true) : SaveStringToFile(content, ChallengePath);
  if (!written) ShowError(this, Remote ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
  MarkModified(Sender);
}

// -- Registration -------------------------------------------------------------

void RegisterAntiSpamForms(TConsoleFormTable& table) {
  table.Register(AVExternalFormRow());
  table.Register(AntivirusSettingFormRow());
  table.Register(SpamEngineFormRow());
}

const TPageRow& SpamEngineFormRow() {
  // Built once; its Panel name is the one that FormCreate and SaveChanges look up.
  static const TPageRow row{.FormName = "TSpamEngineForm",
                            .CreationRank = 44,
                            .Factory = MakeConsoleForm<TSpamEngineForm>,
                            .Page = TSettingsPageKind::SpamEngine,
                            .Panel = "AntiSpamPanel",
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 26,
                            .ApplyRank = 6};
  return row;
}
