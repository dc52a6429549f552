/*
 * Carries out the main window's commands on the anti-virus engine information and on the GroupWare
 * files. A local anti-virus reading runs on a background task. Callers' done steps move from
 * antiVirusWaiting_ to antiVirusDone_ when a reading starts, and they run after its results are
 * applied. A request made during a reading sets antiVirusAgain_, and that second reading starts
 * before the finished reading's steps run. The GroupWare load records, for each of the three
 * files, whether its read succeeded. The save checks that record and writes only files that were
 * read.
 */
#include "console/forms/MainCommands.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "console/GroupWareFiles.h"
#include "console/ProductInfo.h"
#include "console/forms/ConfigForm.h"
#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"
#include "store/services/CalendarSettings.h"
#include "store/data/DatabaseLibrary.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "ui/BackgroundTask.h"

using namespace ui;

namespace {

constexpr std::size_t kCalendarTextMax = 255;
// A local reading of the anti-virus engine information finished.
constexpr std::uint32_t kAntiVirusInfoRead = 0x0605;

// Keeps at most 255 bytes without splitting a UTF-8 character.
std::string Cut255(const std::string& text) { return text.substr(0, Utf8CutLength(text, kCalendarTextMax)); }

template <class T>
T* Control(TConfigForm& form, const char* name) {
  // Looks a control up by name in the main window. Callers test the result, so a page without that
  // control is skipped.
  return form.Find<T>(name);
}

// A GroupWare XML document into its controls; a missing or broken file
// leaves item 0 and the service on.
void ReadConfigDocument(const std::string& text, TConfigForm& form, const char* active, const char* logging,
                        const char* format) {
  const TGroupWareConfig config = ParseGroupWareConfig(text);
  if (auto* c = Control<TComboBox>(form, logging)) c->SetItemIndex(config.LogLevel);
  // A null format name skips the default-format list, which is how the CalDAV document is read.
  if (format)
    if (auto* c = Control<TComboBox>(form, format)) c->SetItemIndex(config.DefaultFormat);
  if (auto* c = Control<TCheckBox>(form, active)) c->SetChecked(!config.Disabled);
}

std::string WriteConfigDocument(TConfigForm& form, const char* active, const char* logging, const char* format) {
  TGroupWareConfig config;
  auto* check = Control<TCheckBox>(form, active);
  // A missing checkbox counts as unchecked, so the service is written as disabled.
  config.Disabled = !(check && check->Checked());
  auto index = [&form](const char* name) {
    auto* c = Control<TComboBox>(form, name);
    // A missing list or no selection (index -1) is written as item 0.
    return c && c->ItemIndex() > 0 ? c->ItemIndex() : 0;
  };
  config.LogLevel = index(logging);
  if (format) config.DefaultFormat = index(format);
  return GroupWareConfigText(config, format != nullptr);
}

}  // namespace

void TMainCommands::SetTrayIconImage(int imageIndex) {
  if (!form_.TrayIcon || !form_.TrayIcons) return;
  // Checked before Image is called: with three pictures, index 3 or -1 throws instead of reaching
  // the image list.
  if (imageIndex < 0 || imageIndex >= form_.TrayIcons->Count())
    throw std::out_of_range("no tray icon picture " + std::to_string(imageIndex));
  form_.TrayIcon->SetIcon(form_.TrayIcons->Image(imageIndex));
}

void TMainCommands::ReadProductInfo() {
  form_.ProductInfo = ReadProductInfoValues(form_.Prefs.Record.LanguageFile());
  if (!form_.ProductInfo.ProductListURL.empty()) SetProductListURL(form_.ProductInfo.ProductListURL);
}

TMainCommands::TMainCommands(TConfigForm& form) : form_(form) {}

// The worker ends before the window it reports to.
TMainCommands::~TMainCommands() = default;

bool TMainCommands::AntiVirusInfoReading() const { return antiVirusTask_ && antiVirusTask_->Busy(); }

void TMainCommands::ReadAntiVirusInfo(std::function<void()> done) {
  // A remote reading is done at once on this thread: the engines count as available when the
  // server returns a date, and done runs directly without being queued.
  if (form_.Data.Remote()) {
    TAntiVirusEngineInfo info;
    form_.Data.ServerGetAntiVirusInfo(info);
    ApplyAntiVirusInfo(true, !info.Date().empty(), info, "");
    if (done) done();
    return;
  }
  // Queued before the busy test, so a request that arrives during a reading has its step run by
  // the reading that follows.
  if (done) antiVirusWaiting_.push_back(std::move(done));
  if (AntiVirusInfoReading()) {
    antiVirusAgain_ = true;
    return;
  }
  if (!form_.Data.LocalHooks.GetAntiVirusInfo) {
    // Nothing to read the engines with: no engine, at once.
    std::vector<std::function<void()>> steps = std::move(antiVirusWaiting_);
    antiVirusWaiting_.clear();
    ApplyAntiVirusInfo(false, false, TAntiVirusEngineInfo{}, "");
    for (auto& step : steps) step();
    return;
  }
  StartAntiVirusReading();
}

void TMainCommands::StartAntiVirusReading() {
  antiVirusAgain_ = false;
  // The waiting steps now belong to this reading, and new requests start a fresh waiting list.
  antiVirusDone_ = std::move(antiVirusWaiting_);
  antiVirusWaiting_.clear();
  // The hook is captured by value, so the worker calls its own copy rather than the window's
  // member.
  auto read = form_.Data.LocalHooks.GetAntiVirusInfo;
  // Created on first use and reused for every later reading.
  if (!antiVirusTask_) antiVirusTask_ = std::make_unique<TBackgroundTask>(form_, kAntiVirusInfoRead);
  antiVirusTask_->Start([this, read](const std::atomic<bool>&) -> TBackgroundTask::TApply {
    TAntiVirusEngineInfo info;
    std::string problem;
    // Locally the engines are loaded for the reading and unloaded after
    // it; whether they could be tells the anti-virus page that it may use
    // them.
    const bool loaded = read && read(info, problem);
    // The worker does not apply anything itself. It returns this step, with copies of its results,
    // for the background task to run.
    return [this, loaded, info, problem] {
      ApplyAntiVirusInfo(false, loaded, info, problem);
      std::vector<std::function<void()>> done = std::move(antiVirusDone_);
      antiVirusDone_.clear();
      // The next reading starts before these steps run, and their list is already detached. A step
      // that asks again is therefore queued for a further reading.
      if (antiVirusAgain_) StartAntiVirusReading();
      for (auto& step : done) step();
    };
  });
}

void TMainCommands::ApplyAntiVirusInfo(bool remote, bool available, const TAntiVirusEngineInfo& info,
                                       const std::string& problem) {
  // Slot 0 holds the local server's state and slot 1 the remote server's. A problem text is kept
  // only while the engines are unavailable.
  form_.AntiVirusAvailable[remote ? 1 : 0] = available;
  form_.AntiVirusProblemText[remote ? 1 : 0] = available ? std::string() : problem;
  // A local reading that comes back after the console went remote (or the
  // other way round) shows nothing of the other server.
  if (remote != form_.Data.Remote()) return;
  const std::string date = info.Date();
  ISettingsPage& antivirus = form_.Services.Page(TSettingsPageKind::AntivirusSetting);
  if (!date.empty()) {
    TComponent* page = antivirus.Form();
    // Null when the page has not been made or the named component is not a label.
    auto label = [page](const char* name) { return page ? dynamic_cast<TLabel*>(page->FindComponent(name)) : nullptr; };
    if (TLabel* a = label("UpdateLabelA")) a->SetCaption(date);
    if (TLabel* b = label("UpdateLabelB")) b->SetCaption(SizeToText(info.Size(), 0));
    if (TLabel* c = label("UpdateLabelC")) c->SetCaption(info.Version());
  }
  // Set even when the date is empty, which clears the engine name.
  AntiVirusEngine = Cut255(Trim(date));
  antivirus.EngineInfoArrived();
  // The proxy page's scanning settings need the engine too.
  form_.Services.Page(TSettingsPageKind::Proxy).EngineInfoArrived();
}

void TMainCommands::SetAntiVirusFeatures() {
  const TServerSettings& settings = ServerSettings();
  // Both switches must be on for the plug-in flag.
  AntiVirusPluginFeature = settings.AVEnginesActive() && settings.AVActive();
  AntiVirusUpdateFeature = settings.AVUpdateSchedule() != 0;
}

void TMainCommands::UnloadDatabaseLibrary() { ::UnloadDatabaseLibrary(); }

namespace {

// The GroupWare page's edits and the "calendar.dat" values they show.
const struct {
  // Pairs each edit's name with the settings field it shows, so the load and the save walk the
  // same table.
  const char* Control;
  std::string TCalendarSettings::*Field;
} kCalendarTexts[] = {{"CalendarNotificationSender", &TCalendarSettings::CalendarSender},
                      {"CalendarNotificationFrom", &TCalendarSettings::CalendarFrom},
                      {"DMSourceDSN", &TCalendarSettings::CalendarSourceDSN},
                      {"DMDestDSN", &TCalendarSettings::CalendarDestDSN}};

}  // namespace

void TMainCommands::LoadGroupWareSettings() {
  // The flag is set at once. Later calls do nothing while it stays set.
  if (form_.GroupWareSettingsLoaded) return;
  form_.GroupWareSettingsLoaded = true;
  const std::string folder = CalendarFolder();
  // Apply's state is taken before any control is filled and put back at the end, so loading leaves
  // it as it was.
  const bool applyEnabled = form_.ApplyButton->Enabled();

  std::string text;
  // Records whether the read succeeded. SaveAllowed relies on this record, so a failed read blocks
  // the later save.
  calendar_.Record(form_.Data.ServerLoadFileText(folder + kCalendarFile, text));
  // Read as the store reads the file: a key the file lacks has its built-in
  // value, and a value is everything after the first "=".
  ResetCalendarSettings();
  ParseCalendarSettings(text);
  const TCalendarSettings& calendar = CalendarSettings();
  if (auto* c = Control<TCheckBox>(form_, "CalendarAnonymous")) c->SetChecked(calendar.CalendarAnonymous);
  for (const auto& t : kCalendarTexts)
    if (auto* e = Control<TEdit>(form_, t.Control)) e->SetText(calendar.*t.Field);
  // Taken from the parsed settings, so it holds the built-in connection name when the file names
  // none.
  CalendarConnection = calendar.ConnectionString;

  syncML_.Record(form_.Data.ServerLoadFileText(folder + kSyncMLFile, text));
  ReadConfigDocument(text, form_, "SyncMLActive", "SyncMLLogging", "SyncMLDefaultData");
  calDAV_.Record(form_.Data.ServerLoadFileText(folder + kCalDAVFile, text));
  ReadConfigDocument(text, form_, "CalDAVActive", "CalDAVLogging", nullptr);

  form_.ApplyButton->SetEnabled(applyEnabled);
}

void TMainCommands::SaveGroupWareSettings() {
  const std::string folder = CalendarFolder();
  const bool remote = form_.Data.Remote();
  auto store = [&](TServerFileEdit& edit, const std::string& path, const std::string& text) {
    // Files whose load failed are skipped, and the failure flag is not set for them.
    if (!edit.SaveAllowed()) return;
    // "calendar.dat" holds the database connection text: private locally.
    const bool ok = remote                 ? edit.Put(path, text)
                    : &edit == &calendar_ ? SavePrivateStringToFile(text, path)
                                          : SaveStringToFile(text, path);
    // A failure is recorded and the remaining files are still written.
    if (!ok) form_.Data.OperationFailed = true;
  };

  TCalendarSettings& calendar = CalendarSettings();
  auto* anonymous = Control<TCheckBox>(form_, "CalendarAnonymous");
  // The shared settings are filled from the controls first, because CalendarSettingsText
  // serializes exactly those settings.
  calendar.CalendarAnonymous = anonymous && anonymous->Checked();
  for (const auto& t : kCalendarTexts) {
    auto* e = Control<TEdit>(form_, t.Control);
    // An edit missing from the page writes an empty value.
    calendar.*t.Field = Cut255(e ? e->Text() : std::string());
  }
  calendar.ConnectionString = Cut255(CalendarConnection);
  store(calendar_, folder + kCalendarFile, CalendarSettingsText());

  store(syncML_, folder + kSyncMLFile, WriteConfigDocument(form_, "SyncMLActive", "SyncMLLogging", "SyncMLDefaultData"));
  store(calDAV_, folder + kCalDAVFile, WriteConfigDocument(form_, "CalDAVActive", "CalDAVLogging", nullptr));
}
