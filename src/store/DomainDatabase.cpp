/*
 * Decides whether the domain store wants the database and supplies the database entry points for
 * domains. Every query or edit here returns false and the IP setter does nothing, so each caller
 * gets a failure from the database side.
 */
#include "store/DomainDatabase.h"

#include "store/ServerSettingsStore.h"

namespace {

constexpr std::uint8_t kDatabaseStorage = 2;

bool DatabaseMode() { return ServerSettings().StorageMode() == kDatabaseStorage; }

}  // namespace

// True when the storage mode is the database mode or database logging is on. Otherwise it asks the
// SpamUsesDatabase load hook; a hook that was never set counts as false and is not called.
bool DomainDatabaseWanted() {
  const TServerSettings& s = ServerSettings();
  if (DatabaseMode() || s.LogToDatabase()) return true;
  auto spam = SettingsLoadHooks().SpamUsesDatabase;
  return spam && spam();
}

// Until the database library is part of the program, database mode finds no
// library and the store works from its files.
bool DomainDatabaseActive() { return false; }
// Both outputs are reset before the false return, so whatever the caller passed in never comes
// back as a list.
bool DomainDatabaseGetList(std::vector<TDomainListEntry>& block, std::int32_t& count) {
  block.clear();
  count = 0;
  return false;
}
bool DomainDatabaseGetDomain(const std::string&, TDomainRecord&) { return false; }
bool DomainDatabaseSetDomain(const std::string&, const TDomainRecord&) { return false; }
bool DomainDatabaseAddDomain(const std::string&) { return false; }
bool DomainDatabaseDeleteDomain(const std::string&) { return false; }
bool DomainDatabaseMakePrimary(const std::string&) { return false; }
bool DomainDatabaseRename(const std::string&, const std::string&) { return false; }
void DomainDatabaseSetIP(const std::string&, const std::string&) {}
