/*
 * Packs the server's configuration, and optionally logs, mail and extra folders, into one data
 * package, and restores such a package. CreateConfigBackup starts with the configuration folder
 * and then appends further folders in a fixed order, stopping at the first failure.
 * RestoreConfigBackup extracts into the configuration folder, reloads the settings, resets stored
 * paths for slash-path servers and tells the services to reload. TriggerAntivirusUpdate signals
 * the control service when a message's subject starts with a fixed phrase, once per message file.
 */
#include "store/ConfigBackup.h"

#include <mutex>

#include "foundation/DataPackage.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "store/CalendarSettings.h"
#include "store/ServerPaths.h"
#include "store/ServerSettingsStore.h"
#include "store/ServiceNames.h"
#include "store/ServiceNotify.h"

namespace {

// Turns the mail size limit from megabytes into bytes: a setting of 50 gives 52,428,800.
constexpr std::int64_t kMegabyte = 1024 * 1024;

// An override folder gets a trailing slash; otherwise the spam folder under the install folder is
// used.
std::string SpamFolder() {
  const std::string spam = SpamFolderOverride();
  return spam.empty() ? InstallFolder() + "spam\\" : IncludeSlash(spam);
}

// Appends a folder that exists; a missing one is skipped and counts as done.
bool AppendFolder(const std::string& package, const std::string& folder, const std::string& prefix, bool recursive,
                  const std::string& excluded = "", std::int64_t maxSize = 0, std::int32_t maxAge = 0) {
  if (!DirExists(folder)) return true;
  return CreateDataPackage(package, folder, true, prefix, true, excluded, recursive, maxSize, maxAge, false);
}

}  // namespace

bool CreateConfigBackup(const std::string& packageFile, const std::string& folder) {
  // Date macros are expanded once, so every later append writes to the same package name.
  const std::string package = ExpandDateMacros(packageFile);
  // With an explicit folder only that folder is packed, and none of the settings-driven folders
  // are added.
  if (!folder.empty()) return CreateDataPackage(package, folder, false, "", true, "", true, 0, 0, false);
  const TServerSettings& s = ServerSettings();
  // Each later step runs only while ok is still true, so the first failure skips the rest and is
  // what gets returned.
  bool ok = CreateDataPackage(package, ConfigFolder(), false, "", true, "", true, 0, 0, false);
  if (ok) ok = AppendFolder(package, InstallFolder() + "webmail\\config\\", "..\\webmail\\config\\", true);
  // The spam folder itself is packed without subfolders; its rules folder is added separately with
  // them.
  if (ok) ok = AppendFolder(package, SpamFolder(), "..\\spam\\", false);
  if (ok) ok = AppendFolder(package, SpamFolder() + "rules\\", "..\\spam\\rules\\", true);
  if (ok && s.BackupLogs()) ok = AppendFolder(package, IncludeSlash(s.LogsPath()), "..\\logs\\", true);
  if (ok) ok = AppendFolder(package, ResolveCalendarFolder(), "..\\calendar\\", true);
  if (ok && s.BackupMailData()) {
    std::string excluded = "*.tm$;index.dat";
    // Unless all mail is backed up, temporary and IMAP files are left out as well.
    if (!s.BackupAllMail()) excluded += ";*.tmp;*.imap";
    // A zero or negative limit becomes 0, the same value the other folders pass.
    const std::int64_t maxSize = s.BackupMailMaxSize() > 0 ? s.BackupMailMaxSize() * kMegabyte : 0;
    const std::int32_t maxAge = s.BackupMailMaxAge() > 0 ? s.BackupMailMaxAge() : 0;
    ok = AppendFolder(package, IncludeSlash(s.MailPath()), "..\\mail\\", true, excluded, maxSize, maxAge);
  }
  const std::string dirs = s.BackupDirs();
  std::size_t start = 0;
  // Items of the ';'-separated list are trimmed and empty ones skipped; a relative item is taken
  // under the install folder. An empty list runs one empty pass and adds nothing.
  while (ok && start <= dirs.size()) {
    std::size_t end = dirs.find(';', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string item = Trim(dirs.substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    const std::string path = IsAbsolutePath(item) ? IncludeSlash(item) : InstallFolder() + IncludeSlash(item);
    ok = AppendFolder(package, path, "..\\" + IncludeSlash(item, true, true), true);
  }
  return ok;
}

bool RestoreConfigBackup(const std::string& packageFile, const std::string& folder) {
  if (!folder.empty()) return ExtractDataPackage(packageFile, folder, true, "", 0, "", false);
  const bool unpacked = ExtractDataPackage(packageFile, ConfigFolder(), true, "", 0, "", true);
  // Settings are reloaded before SlashPaths is read, so the restored file decides.
  LoadServerSettings(false, false);
  // For slash-path servers the mail, temp and logs paths are stored empty.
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
  // Services are told to reload even when extraction failed; the result still reports the
  // extraction.
  NotifyServicesConfigReload(false);
  return unpacked;
}

bool TriggerAntivirusUpdate(const std::string& messageFile) {
  // Only the last file seen is remembered, under the mutex: A, A skips the second call, but A, B,
  // A handles A again. lastFile is updated before the subject is checked.
  static std::mutex mutex;
  static std::string lastFile;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (messageFile == lastFile) return false;
    lastFile = messageFile;
  }
  const std::string subject = GetHeaderValue(messageFile, "Subject: ");
  const std::string_view start = "antivirus active update";
  // Case-insensitive prefix test, so "Antivirus Active Update now" qualifies.
  if (subject.size() < start.size() || LowerCase(subject.substr(0, start.size())) != start) return false;
  // The notification result is both logged and returned.
  const bool told = NotifyService(kServiceControl, 1280, 3, 0);
  WriteLog(LogThreadId(), LogError, "SYSTEM", kLogDetail,
           std::string("Active Update ") + (told ? "activated" : "could not be activated"));
  return told;
}
