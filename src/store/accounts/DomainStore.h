#pragma once
// The domains' own data: the domain record "domain.cfg" with its cache, the
// domain disk quota, the values of "diskquot.dat"-style files, and adding,
// renaming, deleting and making a domain primary.
//
// Files:
// - "<config>\<name>\domain.cfg": one TDomainRecord scrambled from phase 0
//   over the bytes present; a shorter file leaves the rest of the record
//   zero. Replaced atomically.
// - "<config>\diskquot.dat": lines "domain=quota in KB" and a default line
//   "*=quota", compared in lower case; the first line that begins with the
//   domain and "=", or with "*=", gives the value.
//
// The domain cache holds records by lower-case name (at most the settings'
// domain cache size). A cached record is valid in the file modes while
// "domain.cfg" keeps the size, modification time and inode it had when it
// was cached; in database mode while it was used within the last 15 packed
// time units (about half a minute). It is used only while the caches-off
// setting is 0.
//
// Maintenance log lines ("'who' created|updated|deleted 'name'") go through
// LogConfigChange; an empty who is "System". Group memberships "*@domain"
// are renamed and removed through the group hooks (TDomainGroupHooks), which
// the program points at the group store.
//
// Deleting a domain removes its folder under the config folder only: the
// name must be a single plain path component (DomainConfigFolder), and the
// delete never follows symbolic links (a folder that is itself a link is
// left alone).
//
// Threads: the cache is guarded by global lock 4, the list by lock 0 (taken
// inside DomainList.h), the database library by lock 5; they are taken one
// at a time. Nothing here throws: failures give false, 0 or empty texts.
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/ObjectCollection.h"
#include "store/settings/ServerSettingsState.h"
#include "store/accounts/TDomainRecord.h"

// One cached record: Stamp (TExpireObject) is the packed time of last use.
class TDomainCacheObject : public TExpireObject {
 public:
  TDomainRecord Record;
  TFileStamp FileStamp;  // of "domain.cfg" when cached (file modes)
};

// Zeroes the record, lower-cases and normalises the name (NormalizeDomainName),
// then takes the record from the cache, the database (database mode) or
// "domain.cfg"; true when one was found. A record read from a file or the
// database goes into the cache.
bool LoadDomainRecord(const std::string& name, TDomainRecord& record);
bool LoadDomainRecordByIndex(TDomainRecord& record, int index);
// Writes the record of the domain at index: to the database in database
// mode (whose answer is the result), and in every mode to its "domain.cfg"
// (creating the folder). Logs "created" or "updated" after a successful
// write, and puts the record into the cache (caches on).
bool SaveDomainRecord(const TDomainRecord& record, int index, bool created, const std::string& who = "");
// Logs the creation; in database mode adds the domain to the database and
// gives its answer.
bool NotifyDomainCreated(const std::string& name, const std::string& who = "");
// Renames a listed domain to a new valid name that is not listed yet: in
// database mode the database first (nothing changes when it refuses), then
// its folder (a failed move undoes the database rename), then the group
// members "*@old" become "*@new" and the list entry takes the new name.
bool RenameDomain(const std::string& oldName, const std::string& newName);
// Removes group members "*@name", logs the delete, deletes the domain from
// the database in database mode and its folder under the config folder.
// The list entry stays (RemoveDomainFromList). False for an empty or
// unusable name, and when the folder is still there afterwards.
bool DeleteDomainData(int index, const std::string& who = "");

// The value after "=" of the first line of file (a name relative to the
// config folder, or absolute) that begins with domain + "=" or with "*=";
// false when there is none.
bool ReadDomainValue(const std::string& file, const std::string& domain, std::string& value);
// ReadDomainValue as a number; 0 when there is none.
std::int64_t ReadDomainNumber(const std::string& file, const std::string& domain);
// The quota is DomainDiskQuota of record (or of the domain's loaded record
// when record is null), else the "diskquot.dat" value. No quota: true.
// Otherwise size receives the bytes in the domain's mail folder and its
// sub-folders, and the result is whether size in KB is below the quota.
bool CheckDomainQuota(const std::string& domain, const TDomainRecord* record, std::int64_t& size);
// DomainFolder of the domain's record; empty when it cannot be read.
void GetDomainMailboxRoot(const std::string& domain, std::string& prefix);

// Creates the cache unless caches are off, and sets its limits from the
// settings (maximum age 0 in the file modes, 15 in database mode).
void InitDomainCache();
// Get: copies a valid cached record out and refreshes its use (an invalid
// one is dropped). Put: stores the record. False when there is no cache or,
// for get, no valid entry.
bool DomainCacheLookup(const std::string& name, TDomainRecord& record, bool get);
// Drops the cache (the settings reset of a second installation).
void FreeDomainCache();

// Group memberships, set by the group store.
struct TDomainGroupHooks {
  // Every member oldMember ("*@old") of every group becomes newMember.
  std::function<void(const std::string& oldMember, const std::string& newMember)> RenameMember;
  // Every member ("*@name") is removed from every group.
  std::function<void(const std::string& member)> RemoveMember;
};
void SetDomainGroupHooks(TDomainGroupHooks hooks);
