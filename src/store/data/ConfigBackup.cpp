/*
 * Packs the server configuration and the folders around it into one data package, and restores it.
 * A backup starts the package with the config folder, then appends in a fixed order the webmail
 * config, the spam folder and its rules, the logs when chosen, the calendar, the mail data when
 * chosen, and every extra folder in BackupDirs. Each is stored under a "..\" prefix relative to
 * the config folder, and the first failure stops the chain. Restoring unpacks into the config
 * folder, reloads the settings and tells the services. A separate helper reacts once per message
 * file to an antivirus update request.
 */
#include "store/data/ConfigBackup.h"

#include <unistd.h>

#include <mutex>

#include "foundation/DataPackage.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "store/services/CalendarSettings.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServiceNotify.h"

namespace {

constexpr std::int64_t kMegabyte = 1024 * 1024;

// A spam folder set in the settings wins; otherwise the one inside the install folder is used.
std::string SpamFolder() {
  const std::string spam = SpamFolderOverride();
  return spam.empty() ? InstallFolder() + "spam\\" : IncludeSlash(spam);
}

// Appends a folder that exists; a missing one is skipped and counts as done.
bool AppendFolder(const std::string& package, const std::string& folder, const std::string& prefix, bool recursive,
                  const TPackageProgress& progress, const std::string& excluded = "", std::int64_t maxSize = 0,
                  std::int32_t maxAge = 0) {
  if (!DirExists(folder)) return true;
  return CreateDataPackage(package, folder, true, prefix, true, excluded, recursive, maxSize, maxAge, false,
                           progress);
}

}  // namespace

bool CreateConfigBackup(const std::string& packageFile, const std::string& folder) {
  const std::string package = ExpandDateMacros(packageFile);
  // With a folder, that folder alone is packed; otherwise the full configuration set is packed.
  if (!folder.empty()) return CreateDataPackage(package, folder, false, "", true, "", true, 0, 0, false);
  return PackConfigBackup(package, ServerSettings(), ResolveCalendarFolder());
}

bool PackConfigBackup(const std::string& package, const TServerSettings& s, const std::string& calendarFolder,
                      const TPackageProgress& progress) {
  // The config folder starts the package; every later step appends to it and runs only while all
  // steps before it succeeded.
  bool ok = CreateDataPackage(package, ConfigFolder(), false, "", true, "", true, 0, 0, false, progress);
  if (ok) ok = AppendFolder(package, InstallFolder() + "webmail\\config\\", "..\\webmail\\config\\", true, progress);
  if (ok) ok = AppendFolder(package, SpamFolder(), "..\\spam\\", false, progress);
  if (ok) ok = AppendFolder(package, SpamFolder() + "rules\\", "..\\spam\\rules\\", true, progress);
  if (ok && s.BackupLogs()) ok = AppendFolder(package, IncludeSlash(s.LogsPath()), "..\\logs\\", true, progress);
  if (ok) ok = AppendFolder(package, calendarFolder, "..\\calendar\\", true, progress);
  if (ok && s.BackupMailData()) {
    // Mail is filtered by name patterns, and unless all mail is backed up, "*.tmp" and "*.imap"
    // files are left out too. A size limit in megabytes becomes bytes, e.g. 50 gives 52428800; a
    // non-positive limit becomes 0, the value AppendFolder has by default.
    std::string excluded = "*.tm$;index.dat";
    if (!s.BackupAllMail()) excluded += ";*.tmp;*.imap";
    const std::int64_t maxSize = s.BackupMailMaxSize() > 0 ? s.BackupMailMaxSize() * kMegabyte : 0;
    const std::int32_t maxAge = s.BackupMailMaxAge() > 0 ? s.BackupMailMaxAge() : 0;
    ok = AppendFolder(package, IncludeSlash(s.MailPath()), "..\\mail\\", true, progress, excluded, maxSize, maxAge);
  }
  // Extra folders from the ";"-list BackupDirs: a relative item is taken from the install folder
  // and stored under "..\" plus the item; empty items are skipped, and the first failure ends the
  // loop.
  const std::string dirs = s.BackupDirs();
  std::size_t start = 0;
  while (ok && start <= dirs.size()) {
    std::size_t end = dirs.find(';', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string item = Trim(dirs.substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    const std::string path = IsAbsolutePath(item) ? IncludeSlash(item) : InstallFolder() + IncludeSlash(item);
    ok = AppendFolder(package, path, "..\\" + IncludeSlash(item, true, true), true, progress);
  }
  return ok;
}

bool RestoreConfigBackup(const std::string& packageFile, const std::string& folder) {
  // With a folder given, the package is unpacked there and nothing is reloaded; otherwise it goes
  // into the config folder and the settings are reloaded even when unpacking failed.
  if (!folder.empty()) return ExtractDataPackage(packageFile, folder, true, "", 0, "", false);
  const bool unpacked = ExtractDataPackage(packageFile, ConfigFolder(), true, "", 0, "", true);
  FinishConfigRestore();
  return unpacked;
}

bool UnpackConfigBackup(const std::string& packageFile, const TPackageProgress& progress) {
  // Records whether the package held domains.cfg; the callback passes each step on to progress,
  // whose false stops the unpack. A package without domains.cfg then deletes the existing one, so
  // the domains left are only those the package brought.
  bool carriesDomains = false;
  const bool unpacked = ExtractDataPackage(
      packageFile, ConfigFolder(), true, "", 0, "", true, [&](TPackageStep step, const std::string& name) {
        if (step == TPackageStep::Unpacked && LowerCase(name) == "domains.cfg") carriesDomains = true;
        return !progress || progress(step, name);
      });
  if (unpacked && !carriesDomains) ::unlink(NativePath(ConfigFolder() + "domains.cfg").c_str());
  return unpacked;
}

void FinishConfigRestore() {
  LoadServerSettings(false, false);
  // Under SlashPaths the mail, temp and logs paths are saved empty, so the restored paths are not
  // kept in the stored settings.
  if (SlashPaths()) {
    TServerSettings& s = ServerSettings();
    s.SetMailPath("");
    s.SetTempPath("");
    s.SetLogsPath("");
    SaveServerSettings();
    // The record in memory takes the defaults the next load would give.
    s.SetMailPath(InstallFolder() + "mail\\");
    s.SetTempPath(InstallFolder() + "temp\\");
    s.SetLogsPath(InstallFolder() + "logs\\");
    PublishServerSettings();
  }
  // The services are told to reload in every case.
  NotifyServicesConfigReload(false);
}

// Handles each message file once: a name equal to the last call's returns false at once, checked
// and stored under a mutex so two threads with one file cannot both go on. Only a Subject that
// begins, in any case, with "antivirus active update" notifies the control service; the outcome is
// logged and returned.
bool TriggerAntivirusUpdate(const std::string& messageFile) {
  static std::mutex mutex;
  static std::string lastFile;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (messageFile == lastFile) return false;
    lastFile = messageFile;
  }
  const std::string subject = GetHeaderValue(messageFile, "Subject: ");
  const std::string_view start = "antivirus active update";
  if (subject.size() < start.size() || LowerCase(subject.substr(0, start.size())) != start) return false;
  const bool told = NotifyService(kServiceControl, 1280, 3, 0);
  WriteLog(LogThreadId(), LogError, "SYSTEM", kLogDetail,
           std::string("Active Update ") + (told ? "activated" : "could not be activated"));
  return told;
}
