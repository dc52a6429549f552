#pragma once
// The caching side of the DNS client: the process-wide answer cache with
// the hosts file, TDNSQueryCache (a TDnsQuery that consults them), the
// back-off when DNS stops answering, the process's resolver settings and
// the switch that lets the sockets resolve names through this resolver.
//
// Cache. Entries hold the query name (lower case), the type, the lifetime
// (the first answer's TTL, 60 seconds for a reply without answers), the
// time stored and the whole reply, which a hit parses again; every answer's
// TTL is then reduced by the entry's age in whole seconds, not below 0. An
// entry is valid while stored time + lifetime is not earlier than now. At
// most DNSCacheLimit() entries (128 unless set): a store overwrites the
// entry of the same name and type, else the first expired entry, else
// (when full) the oldest one; entries are never dropped, only overwritten.
// Only successful replies are stored (RCODE 3 included: a name error is
// remembered for 60 seconds).
//
// Hosts file. Read once per cache object, at the first A lookup: the
// system folder's "drivers\etc\hosts" (on this platform /etc/hosts) unless
// HostsFile names another. Per line: text from "#" dropped, tabs as blanks,
// the first field a dotted IPv4 address, the second the host name; lines
// without both, or whose address is not dotted IPv4, are skipped. Each entry
// answers an A query for exactly that name (case counts) with one answer,
// TTL 60; the first matching line wins.
//
// Back-off. Process-wide: a failed query starts a failure run; a failure
// more than 15 seconds into the run marks DNS down, and one more than 25
// seconds into it ends the run. While DNS is down TDNSQueryCache queries
// fail at once without asking (each still counts as a failure); any
// success ends the run.
//
// Clock. Cache ages and the back-off read DNSClock() (milliseconds of a
// monotonic clock); SetDNSClock replaces it, for tests that need time to
// pass, and an empty function restores it. Waits for replies always use
// the real clock.
//
// Threads. Cache entries and the hosts entries are guarded by one DNS
// cache lock; cache objects are shared through std::shared_ptr. The process
// settings block is replaced whole under a lock (readers keep the block
// they took); the back-off and the clock are guarded too. A TDNSQueryCache
// object, like any query object, belongs to one thread. Nothing throws:
// failures inside the cache routines count as a miss.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/net/DnsQuery.h"

inline constexpr int32_t kDNSDefaultCacheLimit = 128;
// Lifetime of a reply without answers, and the TTL of hosts-file answers.
inline constexpr uint32_t kDNSDefaultLifetime = 60;

// The process-wide entry limit of every cache (128 at start); a value
// below 1 is ignored.
void SetDNSCacheLimit(int32_t limit);
int32_t DNSCacheLimit();

using TDNSClock = std::function<int64_t()>;
void SetDNSClock(TDNSClock clock);
int64_t DNSClock();

struct TDNSCacheEntry {
  std::string Name;
  uint16_t Type = 0;
  uint32_t Lifetime = 0;  // seconds
  int64_t Stored = 0;     // DNSClock() when stored
  std::string Reply;
};

class PDNSQueryCacheObject {
 public:
  // The hosts file (a server path); empty: the system's hosts file. Set it
  // before the object is shared.
  std::string HostsFile;

  // The synthetic reply of the hosts entry for name (A queries only);
  // false when there is none. Reads the hosts file on the first call.
  bool LookupHost(const std::string& name, std::string& reply);
  // The reply of the first valid entry of name and type, and its age in
  // whole seconds; false when there is none.
  bool Lookup(const std::string& name, uint16_t type, int64_t now, std::string& reply, int64_t& ageSeconds);
  // Stores a reply as described above.
  void Store(const std::string& name, uint16_t type, const std::string& reply, uint32_t lifetime, int64_t now);
  // A copy of the entries, in list order.
  std::vector<TDNSCacheEntry> Entries() const;

 private:
  void ReadHostsLocked();

  std::vector<TDNSCacheEntry> entries_;
  std::vector<TDNSCacheEntry> hosts_;
  bool hostsRead_ = false;
};

// A new, empty cache.
std::shared_ptr<PDNSQueryCacheObject> CreateDNSCache();

class TDNSQueryBackOff {
 public:
  bool Down() const;
  void Success();
  void Failure(int64_t now);

 private:
  mutable std::mutex lock_;
  bool failing_ = false;
  int64_t firstFailure_ = 0;
  bool down_ = false;
};

// The process's back-off state.
TDNSQueryBackOff& DNSBackOff();

class TDNSQueryCache : public TDnsQuery {
 public:
  // The cache to consult is owner when useIt is set, else none; resolver
  // settings with UseCache set replace it by their own cache.
  explicit TDNSQueryCache(std::shared_ptr<PDNSQueryCacheObject> owner = nullptr, bool useIt = false);

  // Hosts file (A queries), then the cache, then, unless DNS is down, the
  // servers; a successful reply is stored (unless still truncated) and ends
  // the back-off run, a failure counts in it.
  bool Query(const std::string& name, uint16_t type) override;

  std::shared_ptr<PDNSQueryCacheObject> Cache;
};

// The process's resolver settings; null until made.
std::shared_ptr<TResolverSettings> ProcessResolverSettings();
// Puts a block in place (null removes it).
void SetProcessResolverSettings(std::shared_ptr<TResolverSettings> settings);
// The settings load's step: with createIfMissing (the DNS cache set-up
// switch) and no block yet, a block with a new cache is made; then, when a
// block exists, it is replaced by a copy filled by SetupDNSServers with the
// given values and its cache, keeping LastServer. True when a block exists.
bool LoadResolverSettings(const std::string& serverList, int32_t timeout, bool useCache, int32_t attempts,
                          bool createIfMissing);

// Lets the sockets resolve names here instead of through the system: an
// IPv4 name is asked as an A query with the process's resolver settings
// (when they hold a server; the system answers otherwise, and always for a
// dotted address or a no-cache lookup), an IPv6 name as an AAAA query to
// the first IPv6 DNS server, with the settings' cache when it is in use.
void UseOwnResolverForSockets();
