/*
 * Resolves an address to its account record and keeps a process-wide cache of record copies keyed
 * by "alias@domain". FindAccount tries the cache first, then the domain's users file or the
 * database, and caches what it finds there. It can also fall back to searching the other domains
 * or to one alias-domain hop. Every cache access goes through AccountLookupCache under global lock
 * 4. Gets and puts return false until InitAccountCache has created the cache.
 */
#include "store/accounts/AccountLookup.h"

#include <limits>
#include <memory>
#include <vector>

#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/StringUnit.h"
#include "store/accounts/AccountFile.h"
#include "store/accounts/AccountStore.h"
#include "store/data/DatabaseLibrary.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerLists.h"

namespace {

// The database-mode maximum age, also used by EntryValid as the window since an entry's last use.
constexpr std::int32_t kAccountLookupDatabaseCacheAge = 15;
constexpr std::size_t kKeyPartLength = 127;
constexpr std::size_t kSubAddressLength = 127;
// Bounds the IMAPRules value that FindAccount writes into a returned record.
constexpr std::size_t kIMAPRulesCapacity = AccountField(TAccountFieldId::IMAPRules).capacity;
// Bytes of memory one cached account is reckoned to take.
constexpr std::int64_t kCacheBytesPerAccount = 11392;

using TAccountCache = TExpireHashObjectCollection<TAccountCacheObject>;

// Guarded by global lock 4.
std::unique_ptr<TAccountCache>& AccountLookupCache() {
  static std::unique_ptr<TAccountCache> cache;
  return cache;
}

// Keeps the prefix whose length Utf8CutLength gives for the byte limit.
std::string AccountLookupCut(const std::string& text, std::size_t length) { return text.substr(0, Utf8CutLength(text, length)); }

// Case is left as given, so callers lower-case both parts. Two names sharing their first 127 bytes
// map to one key.
std::string CacheKey(const std::string& alias, const std::string& domain) {
  return AccountLookupCut(alias, kKeyPartLength) + "@" + AccountLookupCut(domain, kKeyPartLength);
}

bool CachesOn() { return !ServerSettings().CachesOff(); }

bool EntryValid(const TAccountCacheObject& entry, bool database, const TFileStamp& stamp, std::int32_t now) {
  // Example: with now 1000, a Stamp of 985 is valid and 984 is not. The 64-bit casts keep the
  // subtraction from overflowing.
  if (database) return static_cast<std::int64_t>(entry.Stamp) >= static_cast<std::int64_t>(now) - kAccountLookupDatabaseCacheAge;
  // In the file modes, a users file that no longer exists invalidates every entry, whatever stamp
  // was stored.
  return stamp.Exists && entry.FileStamp == stamp;
}

// The first record of the file whose aliases hold the local part.
bool ScanUsersFile(const std::string& domain, const TAliasMatcher& matcher, TAccountRecord& record) {
  // Returns false when the file cannot be opened or no record matches. In either case `record` is
  // left as it was.
  TAccountFileReader reader;
  if (!reader.Open(UsersFileOf(domain))) return false;
  TFieldBuffer field;
  while (const std::uint8_t* raw = reader.Next()) {
    if (!matcher.Matches(ScrambledAliases(raw, field), true)) continue;
    DecodeAccountImage(raw, record);
    return true;
  }
  return false;
}

// MailboxType values 1 and 2 count as IMAP.
bool IsIMAPMailbox(const TAccountRecord& record) { return record.MailboxType() == 1 || record.MailboxType() == 2; }

}  // namespace

// Example: a cacheSize of 1000 with 64 MB in memory-files mode gives 67108864 / 11392 = 5890,
// which is larger, so 5890. The result is clamped to INT32_MAX. A negative cacheSize passes
// through unchanged.
std::int32_t AccountCacheMaxCount(std::int32_t cacheSize, std::int32_t cacheMemoryMB, std::uint8_t storageMode) {
  std::int64_t count = cacheSize;
  if (storageMode == kStorageMemoryFiles && cacheMemoryMB != 0) {
    const std::int64_t byMemory = static_cast<std::int64_t>(cacheMemoryMB) * 1048576 / kCacheBytesPerAccount;
    if (byMemory > count) count = byMemory;
  }
  if (count > std::numeric_limits<std::int32_t>::max()) count = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(count);
}

bool InitAccountCache() {
  const TServerSettings& s = ServerSettings();
  GlobalLockGuard lock(4);
  auto& cache = AccountLookupCache();
  if (s.CachesOff()) {
    // With the cache gone, every later get and put returns false.
    cache.reset();
    return true;
  }
  if (!cache) cache = std::make_unique<TAccountCache>();
  cache->SetMaxCount(AccountCacheMaxCount(s.AccountCacheSize(), s.AccountCacheMemory(), s.StorageMode()));
  // In the file modes, validity rests on the file stamp check in EntryValid, not on age.
  cache->SetMaxAge(s.StorageMode() == kStorageDatabase ? kAccountLookupDatabaseCacheAge : 0);
  return true;
}

void FreeAccountCache() {
  // Declared before the guard, so it is destroyed after the lock is released and the entries are
  // freed outside lock 4.
  std::unique_ptr<TAccountCache> dropped;
  GlobalLockGuard lock(4);
  dropped = std::move(AccountLookupCache());
}

std::int32_t AccountCacheCount() {
  GlobalLockGuard lock(4);
  return AccountLookupCache() ? AccountLookupCache()->Count() : 0;
}

bool AccountCacheLookup(const std::string& alias, const std::string& domain, TAccountRecord& record, bool get) {
  try {
    const bool database = AccountDatabaseMode();
    TFileStamp stamp;
    // The stamp is read before the lock is taken, because the put branch below takes lock 4
    // itself.
    if (!database) stamp = FileStampOf(UsersFileOf(domain));
    if (!get) return AccountCachePut(alias, domain, record, stamp);
    const std::string key = CacheKey(alias, domain);
    GlobalLockGuard lock(4);
    auto& cache = AccountLookupCache();
    if (!cache) return false;
    TAccountCacheObject* entry = cache->Find(key);
    if (!entry) return false;
    const std::int32_t now = cache->Now();
    if (!EntryValid(*entry, database, stamp, now)) {
      cache->Remove(key);  // dropped here: the entry is freed
      return false;
    }
    record = entry->Record;
    // A hit refreshes Stamp, so in database mode an entry used at least every 15 units never ages
    // out.
    entry->Stamp = now;
    return true;
  } catch (...) {
    // Any exception is logged and treated as a miss.
    LogCaughtException("Looking up " + alias + "@" + domain + " in the account cache");
    return false;
  }
}

bool AccountCachePut(const std::string& alias, const std::string& domain, const TAccountRecord& record,
                     const TFileStamp& fileStamp) {
  try {
    const std::string key = CacheKey(alias, domain);
    GlobalLockGuard lock(4);
    auto& cache = AccountLookupCache();
    if (!cache) return false;
    TAccountCacheObject* entry = cache->Find(key);
    // An existing entry for the key is overwritten in place, so a key never has two entries.
    if (!entry) {
      auto added = std::make_unique<TAccountCacheObject>();
      entry = added.get();
      cache->Add(key, std::move(added));
    }
    entry->Stamp = cache->Now();
    entry->Alias = AccountLookupCut(alias, kKeyPartLength);
    entry->Domain = AccountLookupCut(domain, kKeyPartLength);
    entry->FileStamp = fileStamp;
    entry->Record = record;
    return true;
  } catch (...) {
    LogCaughtException("Caching account " + alias + "@" + domain);
    return false;
  }
}

void ForgetCachedDomain(const std::string& domain) {
  // The wanted domain is cut to 127 bytes, as stored domains were, and both sides are lower-cased
  // before comparing.
  const std::string wanted = LowerCase(AccountLookupCut(domain, kKeyPartLength));
  GlobalLockGuard lock(4);
  auto& cache = AccountLookupCache();
  if (!cache) return;
  // Entries are never null, so the walk ends at the first null.
  for (TAccountCacheObject* entry = cache->First(); entry; entry = cache->Next())
    if (LowerCase(entry->Domain) == wanted) cache->DeleteCurrent();  // freed here
}

std::vector<TCachedAccount> AccountCacheEntries() {
  std::vector<TCachedAccount> entries;
  GlobalLockGuard lock(4);
  auto& cache = AccountLookupCache();
  if (!cache) return entries;
  entries.reserve(static_cast<std::size_t>(cache->Count()));
  for (TAccountCacheObject* entry = cache->First(); entry; entry = cache->Next())
    entries.push_back({entry->Alias, entry->Domain, entry->Record});
  return entries;
}

bool FindAccount(const std::string& address, TAccountRecord& record, bool tryAliasDomains, std::string* domainOut) {
  // Starts from an empty record, so a failed lookup returns a zeroed record.
  record = TAccountRecord();
  std::string original;
  std::string domain;
  SplitAddress(address, original, domain);
  // Receives the domain before normalisation.
  if (domainOut) *domainOut = domain;
  NormalizeDomainName(domain);

  bool found = false;
  if (!original.empty() && IsLocalDomain(domain)) {
    std::string local = original;
    std::string subAddress;
    bool split = false;
    // Example: with ":" as the delimiter, "\"bob:inbox\"" becomes the local part bob and the
    // sub-address inbox. Without a quote, the local part is never split.
    if (local.find('"') != std::string::npos) {
      std::erase(local, '"');
      const char delimiter = SubAddressDelimiter();
      const std::size_t at = local.find(delimiter);
      if (at != std::string::npos) {
        subAddress = AccountLookupCut(local.substr(at + 1), kSubAddressLength);
        local.erase(at);
        split = true;
      }
    }
    const std::string lowerLocal = LowerCase(local);
    const bool cachesOn = CachesOn();

    if (!AccountDatabaseMode()) {
      // The cache is keyed by the lower-cased local part, while the file scan matches the local
      // part as given.
      found = cachesOn && AccountCacheLookup(lowerLocal, domain, record, true);
      if (!found) {
        const TAliasMatcher matcher(local);
        // The stamp is taken before the scan, so a write racing the scan leaves the cached entry
        // already invalid.
        const TFileStamp stamp = FileStampOf(UsersFileOf(domain));
        found = !matcher.Empty() && ScanUsersFile(domain, matcher, record);
        if (found && cachesOn) AccountCachePut(lowerLocal, domain, record, stamp);
        // A hit in another domain is not cached; it would otherwise be stored under the requested
        // domain's key.
        if (!found && !matcher.Empty() && ServerSettings().SearchAllDomains()) {
          // A domain without a record of its own is a standard domain.
          TDomainRecord domainRecord;
          LoadDomainRecord(domain, domainRecord);
          if (domainRecord.DomainType() == 0) {
            const int count = GetDomainCount();
            for (int i = 0; i < count && !found; ++i) {
              const std::string other = GetDomainName(i);
              // Skips the requested domain itself, comparing in lower case.
              if (other.empty() || LowerCase(other) == domain) continue;
              found = ScanUsersFile(other, matcher, record);
            }
          }
        }
      }
    } else if (DatabaseLibraryLoaded()) {
      found = cachesOn && AccountCacheLookup(lowerLocal, domain, record, true);
      if (!found) {
        found = DBGetLocalUser(local + "@" + domain, record.Bytes());
        // A non-negative result from FindGroupAliasAccount counts as found.
        if (!found) found = FindGroupAliasAccount(domain, local, &record) >= 0;
        // Stores through the put branch of AccountCacheLookup; in database mode the stamp stays
        // empty.
        if (found && cachesOn) AccountCacheLookup(lowerLocal, domain, record, false);
      }
    }
    if (!found) record = TAccountRecord();

    // The rewrite happens after caching, so only the returned copy carries the sub-address.
    if (found && split && record.IsUser() && IsIMAPMailbox(record) &&
        GetToken(record.IMAPRules(), 1, ';').find('1') != std::string::npos)
      record.SetIMAPRules(AccountLookupCut(subAddress + ";!", kIMAPRulesCapacity));
  }

  if (!found && tryAliasDomains) {
    TDomainRecord domainRecord;
    // The recursive call passes tryAliasDomains as false, so at most one alias hop is followed.
    if (LoadDomainRecord(domain, domainRecord) && domainRecord.DomainType() == 2) {
      const std::string target = Trim(domainRecord.DomainValue());
      // An empty target returns false with the zeroed record and the split domain left in
      // domainOut.
      if (target.empty()) return false;
      found = FindAccount(original + "@" + target, record, false, nullptr);
      // The target is reported even when the recursive lookup finds nothing.
      if (domainOut) *domainOut = target;
    }
  }
  return found;
}

// The record found is discarded; only the result is returned.
bool AccountExists(const std::string& address) {
  TAccountRecord record;
  return FindAccount(address, record, true, nullptr);
}
