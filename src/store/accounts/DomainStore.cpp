/*
 * Keeps each domain's record. LoadDomainRecord normalises the name, then tries the cache, then the
 * database library when it is active, then the scrambled "domain.cfg", and puts whatever it found
 * into the cache; SaveDomainRecord writes the database and the file and then puts the record into
 * the cache. The cache is an expiring collection behind global lock 4. It stays null, so every
 * lookup fails, until InitDomainCache runs, and again after FreeDomainCache. Rename and delete
 * touch the database, the domain's folder, the group hooks and the list in a fixed order, and
 * reach the disk only through DomainConfigFolder. The hooks sit under their own mutex and are
 * copied out before each call.
 */
#include "store/accounts/DomainStore.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "store/data/DomainDatabase.h"
#include "store/accounts/DomainList.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"

namespace {

// In database mode an entry used within this many packed time units is valid; the same value is
// the cache's maximum age.
constexpr std::int32_t kDatabaseCacheAge = 15;

bool DomainStoreDatabaseMode() { return ServerSettings().StorageMode() == 2; }

// The cache and its hooks; the cache is guarded by lock 4, the hooks by
// their own mutex (they are set once, read by any thread).
std::unique_ptr<TExpireHashObjectCollection<TDomainCacheObject>>& Cache() {
  // Null until InitDomainCache creates it; FreeDomainCache resets it to null.
  static std::unique_ptr<TExpireHashObjectCollection<TDomainCacheObject>> cache;
  return cache;
}

std::mutex gHooksMutex;
TDomainGroupHooks& Hooks() {
  static TDomainGroupHooks hooks;
  return hooks;
}
// A copy is returned so that a hook runs without the mutex held, and a concurrent
// SetDomainGroupHooks cannot change it in the middle of a call.
TDomainGroupHooks GroupHooks() {
  std::lock_guard<std::mutex> lock(gHooksMutex);
  return Hooks();
}

// Empty when DomainConfigFolder refuses the name; every caller treats an empty path as failure.
std::string RecordFileOf(const std::string& name) {
  const std::string folder = DomainConfigFolder(name);
  return folder.empty() ? std::string() : folder + "domain.cfg";
}

// Scrambled from phase 0 over the whole record size, the same phase ReadRecordFile uses on the
// file's bytes.
std::string ScrambledImage(const TDomainRecord& record) {
  std::string image(reinterpret_cast<const char*>(record.data()), TDomainRecord::kSize);
  XorScramble(image.data(), image.size(), 0);
  return image;
}

// A FileSizeOf below 0 counts as a missing file. Extra bytes are cut off before descrambling. A
// shorter file overlays only its own length, so with a 100-byte file the rest of the record stays
// as the caller left it (zero in LoadDomainRecord).
bool ReadRecordFile(const std::string& name, TDomainRecord& record) {
  const std::string file = RecordFileOf(name);
  if (file.empty() || FileSizeOf(file) < 0) return false;
  bool ioError = false;
  std::string bytes = LoadFileToString(file, false, &ioError);
  if (ioError) return false;
  if (bytes.size() > TDomainRecord::kSize) bytes.resize(TDomainRecord::kSize);
  XorScramble(bytes.data(), bytes.size(), 0);
  record.Overlay(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return true;
}

// The folder path without its trailing separator, as renames and deletes
// take it.
std::string WithoutSlash(const std::string& folder) { return IncludeSlash(folder, false); }

// Drops a cached record, so that a renamed or deleted domain is not served
// from the cache under its old name (database records stay cached for a
// while otherwise).
void ForgetCachedRecord(const std::string& name) {
  GlobalLockGuard lock(4);
  if (Cache()) Cache()->Remove(name);
}

// The trailing separator is dropped so that lstat reports the entry itself; a symbolic link there
// counts as present and is not followed.
bool FolderPresent(const std::string& folder) {
  struct stat st;
  return ::lstat(NativePath(WithoutSlash(folder)).c_str(), &st) == 0;
}

}  // namespace

// The record is zeroed first, so a false result always leaves an empty record. The cache key is
// the name after NormalizeDomainName, so a bracketed literal or a "subdomains.dat" pattern shares
// the cache entry of the domain it resolves to.
bool LoadDomainRecord(const std::string& name, TDomainRecord& record) {
  record = TDomainRecord();
  try {
    std::string domain = LowerCase(name);
    NormalizeDomainName(domain);
    const bool cachesOn = !ServerSettings().CachesOff();
    if (cachesOn && DomainCacheLookup(domain, record, true)) return true;
    bool found = false;
    if (DomainDatabaseActive()) found = DomainDatabaseGetDomain(domain, record);
    if (!found) {
      // Cleared again so that the file's bytes overlay zeros rather than anything a failed
      // database read left behind.
      record = TDomainRecord();
      found = ReadRecordFile(domain, record);
    }
    if (found && cachesOn) DomainCacheLookup(domain, record, false);
    return found;
  } catch (...) {
    LogCaughtException("Loading domain " + name);
    record = TDomainRecord();
    return false;
  }
}

// GetDomainName checks only the block, which can hold more entries than the count, so the count is
// checked as well; a negative index gives an empty name.
bool LoadDomainRecordByIndex(TDomainRecord& record, int index) {
  const std::string name = GetDomainName(index);
  if (name.empty() || index >= GetDomainCount()) {
    record = TDomainRecord();
    return false;
  }
  return LoadDomainRecord(name, record);
}

bool SaveDomainRecord(const TDomainRecord& record, int index, bool created, const std::string& who) {
  try {
    if (index < 0 || index >= GetDomainCount()) return false;
    const std::string name = GetDomainName(index);
    const std::string file = RecordFileOf(name);
    if (file.empty()) return false;
    bool result = false;
    const bool database = DomainDatabaseActive();
    // In database mode the database's answer is the result, even when the file write below fails;
    // in the file modes the file write is the result.
    if (database) result = DomainDatabaseSetDomain(name, record);
    // The file is kept in every mode; the writer creates a missing folder.
    const bool written = SaveStringToFile(ScrambledImage(record), file);
    if (!database) result = written;
    if (written) LogConfigChange(who, created ? "created" : "updated", name, created);
    // The process sees its own write at once, also where the cache would
    // otherwise keep the old record for its age.
    if (result && !ServerSettings().CachesOff()) {
      // The copy is needed because DomainCacheLookup takes the record by non-const reference.
      TDomainRecord cached = record;
      DomainCacheLookup(name, cached, false);
    }
    return result;
  } catch (...) {
    LogCaughtException("Saving domain " + std::to_string(index));
    return false;
  }
}

bool NotifyDomainCreated(const std::string& name, const std::string& who) {
  LogConfigChange(who, "created", name, true);
  // In the file modes there is nothing to register, so the result is true.
  if (DomainDatabaseActive()) return DomainDatabaseAddDomain(name);
  return true;
}

bool RenameDomain(const std::string& oldName, const std::string& newName) {
  try {
    if (!IsValidDomainName(newName)) return false;
    const std::string oldLower = LowerCase(oldName);
    const std::string newLower = LowerCase(newName);
    // GetDomainIndex can reach a domain through an IP literal or a "subdomains.dat" pattern;
    // comparing the stored name makes sure that oldName is itself the listed name.
    const int index = GetDomainIndex(oldLower, true);
    if (index < 0 || GetDomainName(index) != oldLower) return false;
    // Only the letter case differs: nothing to do, since names are kept in lower case.
    if (newLower == oldLower) return true;
    // The new name must not be known already, not even through the lookup's fallbacks.
    if (GetDomainIndex(newLower, true) >= 0) return false;

    const std::string oldFolder = DomainConfigFolder(oldLower);
    const std::string newFolder = DomainConfigFolder(newLower);
    if (oldFolder.empty() || newFolder.empty()) return false;
    // A domain without a folder is renamed in the database and the list only; two existing folders
    // are never merged.
    const bool moveFolder = FolderPresent(oldFolder);
    if (moveFolder && FolderPresent(newFolder)) return false;

    // The database renames first, in one transaction: when it refuses, the
    // domain keeps its old name everywhere instead of its folder and list
    // entry leaving its accounts behind. A folder that cannot move then
    // undoes the database rename.
    const bool database = DomainDatabaseActive();
    if (database && !DomainDatabaseRename(oldLower, newLower)) return false;
    if (moveFolder && !FileMove(WithoutSlash(oldFolder), WithoutSlash(newFolder))) {
      // The result of the undo is not checked; the false result stands either way.
      if (database) DomainDatabaseRename(newLower, oldLower);
      return false;
    }

    // The hook is optional; without one, group memberships keep the old name.
    if (auto rename = GroupHooks().RenameMember) rename("*@" + oldLower, "*@" + newLower);
    SetDomainName(index, newLower);
    // Only the old name is dropped; the new name enters the cache on its next load or save.
    ForgetCachedRecord(oldLower);
    return true;
  } catch (...) {
    LogCaughtException("Renaming domain " + oldName + " to " + newName);
    return false;
  }
}

bool DeleteDomainData(int index, const std::string& who) {
  try {
    if (index < 0 || index >= GetDomainCount()) return false;
    const std::string name = GetDomainName(index);
    // An empty name would make the config folder itself the domain's folder.
    const std::string folder = DomainConfigFolder(name);
    if (folder.empty()) return false;
    // Group members and the database entry are removed even when the folder delete then fails.
    if (auto remove = GroupHooks().RemoveMember) remove("*@" + name);
    LogConfigChange(who, "deleted", name, false);
    if (DomainDatabaseActive()) DomainDatabaseDeleteDomain(name);
    ForgetCachedRecord(name);
    // A domain with no folder on disk counts as deleted.
    if (!FolderPresent(folder)) return true;
    return DeleteDirTree(WithoutSlash(folder), std::string(), true);
  } catch (...) {
    LogCaughtException("Deleting domain " + std::to_string(index));
    return false;
  }
}

// Lines are compared in lower case, but the value comes from the original line, trimmed. The first
// matching line wins: with the lines "*=100" and then "example.com=500", example.com gets "100",
// so a default line must come last for per-domain lines to count.
bool ReadDomainValue(const std::string& file, const std::string& domain, std::string& value) {
  value.clear();
  std::string path;
  ResolveConfigPath(file, std::string(), path);
  // A path that cannot be resolved gives false with an empty value.
  if (path.empty()) return false;
  const std::string prefix = LowerCase(domain) + "=";
  std::string text;
  if (!LoadFileOrLogFailure(path, text)) return false;
  std::vector<std::string> lines;
  SplitToList(text, '\n', lines, true);
  for (const std::string& line : lines) {
    const std::string lower = LowerCase(line);
    std::size_t length = 0;
    if (lower.starts_with(prefix))
      length = prefix.size();
    else if (lower.starts_with("*="))
      length = 2;
    else
      continue;
    value = Trim(line.substr(length));
    return true;
  }
  return false;
}

std::int64_t ReadDomainNumber(const std::string& file, const std::string& domain) {
  std::string value;
  if (!ReadDomainValue(file, domain, value)) return 0;
  return StrToNum(value, true);
}

// The quota is in KB and is compared with the whole KB of size. With a quota of 500, 511,999 bytes
// (499 KB) pass and 512,000 bytes (500 KB) do not.
bool CheckDomainQuota(const std::string& domain, const TDomainRecord* record, std::int64_t& size) {
  try {
    std::int64_t quota = 0;
    if (record) {
      quota = record->DomainDiskQuota();
    } else {
      TDomainRecord loaded;
      LoadDomainRecord(domain, loaded);
      quota = loaded.DomainDiskQuota();
    }
    // A record quota of 0 falls back to the file; a negative record quota means no limit, and the
    // file is not read.
    if (quota == 0) quota = ReadDomainNumber("diskquot.dat", domain);
    if (quota <= 0) return true;
    const std::string lower = LowerCase(domain);
    // The domain's mail folder is a plain component below the mail root,
    // just as its config folder is below the config folder.
    if (DomainConfigFolder(lower).empty()) return true;
    std::int64_t count = 0;
    size = 0;
    GetFolderSize(ServerSettings().MailPath() + lower + "\\", size, count, true, true);
    return size / 1024 < quota;
  } catch (...) {
    LogCaughtException("Checking the disk quota of domain " + domain);
    // An exception lets the domain pass the check.
    return true;
  }
}

void GetDomainMailboxRoot(const std::string& domain, std::string& prefix) {
  TDomainRecord record;
  prefix = LoadDomainRecord(domain, record) ? record.DomainFolder() : std::string();
}

// May run again after a settings change: an existing cache is kept and only its limits change. The
// maximum age is 0 in the file modes, where validity rests on the file stamp instead.
void InitDomainCache() {
  const TServerSettings& s = ServerSettings();
  if (s.CachesOff()) return;
  GlobalLockGuard lock(4);
  auto& cache = Cache();
  if (!cache) cache = std::make_unique<TExpireHashObjectCollection<TDomainCacheObject>>();
  cache->SetMaxCount(s.DomainCacheSize());
  cache->SetMaxAge(DomainStoreDatabaseMode() ? kDatabaseCacheAge : 0);
}

bool DomainCacheLookup(const std::string& name, TDomainRecord& record, bool get) {
  try {
    const std::string key = LowerCase(name);
    const bool database = DomainStoreDatabaseMode();
    TFileStamp stamp;
    // The file is stamped before lock 4 is taken, so the stat runs outside the lock.
    if (!database) stamp = FileStampOf(RecordFileOf(key));
    GlobalLockGuard lock(4);
    auto& cache = Cache();
    if (!cache) return false;
    const std::int32_t now = cache->Now();
    TDomainCacheObject* entry = cache->Find(key);
    if (get) {
      if (!entry) return false;
      // Database mode: used within the last kDatabaseCacheAge units, computed in 64 bits so that a
      // small now minus 15 cannot wrap. File modes: "domain.cfg" unchanged since the record was
      // cached and still present, so a deleted file invalidates the entry.
      const bool valid = database ? static_cast<std::int64_t>(entry->Stamp) >= static_cast<std::int64_t>(now) - kDatabaseCacheAge
                                  : entry->FileStamp == stamp && stamp.Exists;
      if (!valid) {
        cache->Remove(key);  // dropped here: the entry is freed
        return false;
      }
      record = entry->Record;
      // Refreshing the use time means that in database mode an entry read at least every 15 units
      // never expires.
      entry->Stamp = now;
      return true;
    }
    // A put overwrites the record, stamp and use time of an existing entry, or adds a new one.
    if (!entry) {
      auto added = std::make_unique<TDomainCacheObject>();
      entry = added.get();
      cache->Add(key, std::move(added));
    }
    entry->Record = record;
    entry->FileStamp = stamp;
    entry->Stamp = now;
    return true;
  } catch (...) {
    LogCaughtException("Looking up domain " + name + " in the domain cache");
    return false;
  }
}

// After this every lookup fails and loads go to the database or the file until InitDomainCache
// runs again.
void FreeDomainCache() {
  GlobalLockGuard lock(4);
  Cache().reset();
}

void SetDomainGroupHooks(TDomainGroupHooks hooks) {
  std::lock_guard<std::mutex> lock(gHooksMutex);
  Hooks() = std::move(hooks);
}
