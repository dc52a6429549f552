/*
 * Connects the domain store to the database library. It decides from the settings' storage mode
 * whether the library is wanted or active, and it copies domain records and list entries between
 * the library's fixed-size byte images and the record types. The other domain operations pass
 * straight through. ReloadDatabaseConnection loads the library through the settings-load hooks, or
 * through the program's own functions when no loader hook is set, and then hands it the connection
 * text under the database lock.
 */
#include "store/data/DomainDatabase.h"

#include <algorithm>
#include <span>

#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "store/data/DatabaseLibrary.h"
#include "store/settings/ServerSettingsState.h"

namespace {

constexpr std::uint8_t kDatabaseStorage = 2;
// A count the library reports beyond this is not believed for the
// allocation: no installation holds that many domains.
constexpr std::int32_t kMaxDatabaseDomains = 1 << 20;

// Both copies below move whole images, so the library's image sizes must equal the record sizes; a
// mismatch stops the build instead of reading or writing past a buffer.
static_assert(kDBDomainRecordSize == TDomainRecord::kSize);
static_assert(kDBDomainListEntrySize == TDomainListEntry::kSize);

bool DatabaseMode() { return ServerSettings().StorageMode() == kDatabaseStorage; }

TDBDomainImage ImageOf(const TDomainRecord& record) {
  TDBDomainImage image;
  std::copy(record.Bytes().begin(), record.Bytes().end(), image.begin());
  return image;
}

}  // namespace

bool DomainDatabaseWanted() {
  const TServerSettings& s = ServerSettings();
  if (DatabaseMode() || s.LogToDatabase()) return true;
  // The hook may be unset; that counts as the spam features not using the database.
  auto spam = SettingsLoadHooks().SpamUsesDatabase;
  return spam && spam();
}

bool DomainDatabaseActive() { return DatabaseMode() && DatabaseLibraryLoaded(); }

bool DomainDatabaseGetList(std::vector<TDomainListEntry>& block, std::int32_t& count) {
  block.clear();
  count = 0;
  const std::int32_t wanted = DBGetDomainCount();
  if (wanted <= 0 || wanted > kMaxDatabaseDomains) return false;
  // The cap above keeps this allocation bounded to at most 2^20 entries of kSize bytes.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted) * TDomainListEntry::kSize);
  // The library may report more or fewer entries than asked for: with 3 wanted and 5 reported, 3
  // are kept; a negative report becomes 0 and fails below.
  const std::int32_t filled = std::clamp(DBGetDomains(std::span<std::uint8_t>(bytes), wanted), 0, wanted);
  if (filled == 0) return false;
  block.resize(static_cast<std::size_t>(filled));
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i].Overlay(std::span<const std::uint8_t>(bytes.data() + i * TDomainListEntry::kSize, TDomainListEntry::kSize));
  count = filled;
  return true;
}

bool DomainDatabaseGetDomain(const std::string& name, TDomainRecord& record) {
  TDBDomainImage image{};
  if (!DBGetDomain(name, image)) return false;
  record.Overlay(std::span<const std::uint8_t>(image));
  return true;
}

bool DomainDatabaseSetDomain(const std::string& name, const TDomainRecord& record) {
  return DBSetDomain(name, ImageOf(record));
}

bool DomainDatabaseAddDomain(const std::string& name) { return DBAddDomain(name); }
bool DomainDatabaseDeleteDomain(const std::string& name) { return DBDeleteDomain(name); }
bool DomainDatabaseMakePrimary(const std::string& name) { return DBMakeDomainPrimary(name); }
bool DomainDatabaseRename(const std::string& oldName, const std::string& newName) {
  return DBRenameDomain(oldName, newName);
}
void DomainDatabaseSetIP(const std::string& name, const std::string& ipList) { DBSetDomainIP(name, ipList); }

void ReloadDatabaseConnection() {
  // A local copy, so the defaults filled in below do not change the registered hooks.
  TSettingsLoadHooks hooks = SettingsLoadHooks();
  // Without hooks the program's own database library is the one.
  if (!hooks.LoadDatabaseLibrary) {
    hooks.LoadDatabaseLibrary = [] { return ::LoadDatabaseLibrary(); };
    // Only filled in together with the loader; a hook set that brings its own loader but lacks
    // these two skips those steps below.
    if (!hooks.DBSetConnection) hooks.DBSetConnection = [](const std::string& text) { ::DBSetConnection(text); };
    if (!hooks.DBReloadConfig) hooks.DBReloadConfig = [] { ::DBReloadConfig(); };
  }
  // A library that will not load leaves the connection untouched and logs nothing.
  if (!hooks.LoadDatabaseLibrary()) return;
  // The database lock is let go before a failure is logged: the log takes
  // its own lock, which comes before the database lock.
  struct DatabaseLockScope {
    DatabaseLockScope() { SetDatabaseLock(true); }
    // The destructor runs while an exception unwinds, before the catch block logs, so the lock is
    // free on every exit.
    ~DatabaseLockScope() { SetDatabaseLock(false); }
  };
  try {
    const DatabaseLockScope locked;
    if (hooks.DBSetConnection) hooks.DBSetConnection(ServerSettings().DatabaseConnection());
    if (hooks.DBReloadConfig) hooks.DBReloadConfig();
  } catch (...) {
    LogCaughtException("Handing the database library its connection");
  }
}
