#pragma once
// The domain store's calls into the database library, for database storage
// mode (settings byte 3633 = 2). Each call takes the database lock (global
// lock 5) itself and turns every failure of the library into the empty
// result (false, 0); none of them throws.
//
// Callers test DomainDatabaseActive() first: true in database mode once the
// library is loaded.
#include <cstdint>
#include <string>
#include <vector>

#include "store/accounts/TDomainListEntry.h"
#include "store/accounts/TDomainRecord.h"

// Database storage mode and the library loaded.
bool DomainDatabaseActive();
// Whether the settings load must load the library and set its connection
// before the domain list is read: database mode, logging to the database,
// or the anti-spam features that keep their data there.
bool DomainDatabaseWanted();

// The list as the database holds it; count 0 when it holds no domains.
bool DomainDatabaseGetList(std::vector<TDomainListEntry>& block, std::int32_t& count);
bool DomainDatabaseGetDomain(const std::string& name, TDomainRecord& record);
bool DomainDatabaseSetDomain(const std::string& name, const TDomainRecord& record);
bool DomainDatabaseAddDomain(const std::string& name);
bool DomainDatabaseDeleteDomain(const std::string& name);
bool DomainDatabaseMakePrimary(const std::string& name);
bool DomainDatabaseRename(const std::string& oldName, const std::string& newName);
void DomainDatabaseSetIP(const std::string& name, const std::string& ipList);

// Loads the database library when needed and hands it the connection text,
// under the database lock: through the hooks when LoadDatabaseLibrary is set,
// else through the program's database library (DatabaseLibrary.h).
void ReloadDatabaseConnection();
