#pragma once
// Finding the account that owns an address, and the account cache.
//
// FindAccount(address, record, tryAliasDomains, domain):
//   1. The address is split at its "@" (SplitAddress: the domain lower case,
//      the primary domain when there is none); `domain`, when given,
//      receives that domain; then the domain is normalised
//      (NormalizeDomainName: IP literals, "subdomains.dat").
//   2. An empty local part or a domain that is not local goes to step 6.
//   3. Sub-address: a local part holding a double quote loses every double
//      quote, and when it then holds the sub-address delimiter (the
//      settings' SubAddressDelimiter, ":" by default) the text after the
//      first delimiter is the sub-address (at most 127 bytes) and the text
//      before it the local part. A local part without a double quote is
//      never split.
//   4. The cache (unless the settings' CachesOff is set), then "users.cfg"
//      of the domain (the first record whose aliases hold the local part) or
//      the database (DBGetLocalUser, then an account naming a group the local
//      part belongs to, FindGroupAliasAccount); a record found there is cached. In the
//      file modes, still not found and with SearchAllDomains on, every other
//      domain is searched in list order when the requested domain is a
//      standard domain (DomainType 0); such a hit keeps the requested domain
//      and is not cached.
//   5. Found, split in step 3, a user whose MailboxType is IMAP (1 or 2) and
//      whose IMAPRules flags (second ";"-field) hold "1": the returned
//      record's IMAPRules becomes the sub-address, ";" and "!" (cut to 91
//      bytes), which tells delivery to file the message into that folder.
//      The stored and cached records are not changed.
//   6. Not found, tryAliasDomains set, and the domain's record is a domain
//      alias (DomainType 2): the result is FindAccount of the original local
//      part at the trimmed DomainValue without alias domains, and `domain`
//      receives that DomainValue.
// The record is zeroed when nothing is found. Passwords are plain.
//
// The cache maps "alias@domain" (alias and domain each cut to 127 bytes;
// callers pass both in lower case) to a copy of the record. Its maximum
// count is the settings' AccountCacheSize; in storage mode 0 a non-zero
// AccountCacheMemory (MB) raises it to MB x 1,048,576 / 11,392 when that is
// larger. Its maximum age is 0 in the file modes and 15 packed time units
// (about half a minute) in database mode. An entry is valid in the file
// modes while the domain's "users.cfg" has the size, modification time (in
// nanoseconds) and inode it had when the entry was stored, so any write to
// the file, by this process or another, invalidates the domain's entries;
// writes through AccountSave also drop them at once (ForgetCachedDomain), so
// a write within the file system's time granularity is never missed. In
// database mode an entry is valid while it was used within the last 15
// packed time units. The cache does not exist while CachesOff is set.
//
// Threads: the cache is touched only under global lock 4; FindAccount takes
// no other lock in the file modes (reads of "users.cfg" are not locked) and
// the database lock inside the library's wrappers. Nothing here throws: a
// lookup that cannot read "users.cfg" or whose database call fails finds
// nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ObjectCollection.h"
#include "store/settings/ServerSettingsState.h"
#include "store/accounts/TAccountRecord.h"

// One cached account; Stamp (TExpireObject) is the packed time of last use.
class TAccountCacheObject : public TExpireObject {
 public:
  std::string Alias;
  std::string Domain;
  TFileStamp FileStamp;  // of the domain's "users.cfg" when stored (file modes)
  TAccountRecord Record;
};

// The cache size for the settings' values, as described above.
std::int32_t AccountCacheMaxCount(std::int32_t cacheSize, std::int32_t cacheMemoryMB, std::uint8_t storageMode);

// Creates the cache when missing (drops it while CachesOff is set) and sets
// its limits from the settings in memory; true.
bool InitAccountCache();
// Drops the cache and every entry (a second installation, tests).
void FreeAccountCache();
// Number of entries; 0 without a cache.
std::int32_t AccountCacheCount();

// get: copies a valid entry out and refreshes its use (an invalid one is
// removed); put: stores the record. False when there is no cache, and for
// get when there is no valid entry. The file-mode stamp is taken now.
bool AccountCacheLookup(const std::string& alias, const std::string& domain, TAccountRecord& record, bool get);
// put with the stamp of "users.cfg" taken before the record was read, so
// that a write racing the read leaves an entry that is already invalid.
bool AccountCachePut(const std::string& alias, const std::string& domain, const TAccountRecord& record,
                     const TFileStamp& fileStamp);
// Removes every entry of the (lower-case) domain.
void ForgetCachedDomain(const std::string& domain);

// Copies of the cache's entries in the cache's order, taken under lock 4 so
// that a caller can test them (reading files, taking other locks) without
// holding it; empty without a cache.
struct TCachedAccount {
  std::string Alias;
  std::string Domain;
  TAccountRecord Record;
};
std::vector<TCachedAccount> AccountCacheEntries();

bool FindAccount(const std::string& address, TAccountRecord& record, bool tryAliasDomains,
                 std::string* domain = nullptr);
// FindAccount with alias domains tried.
bool AccountExists(const std::string& address);
