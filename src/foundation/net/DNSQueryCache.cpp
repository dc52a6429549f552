/*
 * Holds the process-wide DNS state: the answer cache objects, the cache size limit, a replaceable
 * clock, the failure back-off and the shared resolver settings. TDNSQueryCache::Query looks a name
 * up in the hosts entries, then in the cache, then on the network unless the back-off reports the
 * servers down. It stores a complete reply with the TTL of its first answer. Every cache object's
 * entries share one global mutex. Settings are swapped as whole shared objects, so a query keeps
 * the settings it copied at its start.
 */
#include "foundation/net/DNSQueryCache.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/net/IPv6Unit.h"
#include "foundation/net/SocketsUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/LogUnit.h"

namespace {

// Guards the entries and the hosts entries of every cache object.
std::mutex dnsCacheLock;

std::atomic<int32_t> cacheLimit{kDNSDefaultCacheLimit};

std::mutex clockLock;
TDNSClock clockOverride;

std::mutex dnsQueryCacheSettingsLock;
std::shared_ptr<TResolverSettings> processSettings;

// Stored is in milliseconds and Lifetime is in seconds. An entry stored at 10000 with lifetime 60
// expires once now passes 70000.
bool Expired(const TDNSCacheEntry& entry, int64_t now) {
  return entry.Stored + int64_t{entry.Lifetime} * 1000 < now;
}

// The reply a DNS server would give for an A query of name answered with
// the four address bytes.
std::string HostsReply(const std::string& name, const std::string& address) {
  TDnsQuery builder;
  std::string header, question, answer;
  builder.BuildHeader(0, 0, true, 1, 1, 0, 0, header);
  header[2] = static_cast<char>(header[2] | 0x80);  // QR: a reply
  if (!builder.BuildQuestion(name, kDnsTypeA, kDnsClassIN, question) ||
      !builder.BuildResourceRecord(name, kDnsTypeA, kDnsClassIN, kDNSDefaultLifetime, address, answer))
    return {};
  // The reply is empty when the question or the record cannot be built, and the caller then skips
  // the line.
  return header + question + answer;
}

}  // namespace

// Limits below 1 are ignored.
void SetDNSCacheLimit(int32_t limit) {
  if (limit >= 1) cacheLimit.store(limit);
}

int32_t DNSCacheLimit() { return cacheLimit.load(); }

void SetDNSClock(TDNSClock clock) {
  std::lock_guard<std::mutex> guard(clockLock);
  clockOverride = std::move(clock);
}

// The override runs while clockLock is held, so it must not call SetDNSClock or DNSClock.
int64_t DNSClock() {
  {
    std::lock_guard<std::mutex> guard(clockLock);
    if (clockOverride) return clockOverride();
  }
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------

void PDNSQueryCacheObject::ReadHostsLocked() {
  // Called with dnsCacheLock held. The flag is set before reading, so a failed read is not retried
  // on later lookups.
  hostsRead_ = true;
  const std::string fileName =
      HostsFile.empty() ? IncludeSlash(GetSystemDir()) + "drivers\\etc\\hosts" : HostsFile;
  std::string text;
  // An unreadable hosts file is reported once and adds no entries.
  if (!LoadFileOrLogFailure(fileName, text)) return;
  std::vector<std::string> lines;
  SplitToList(text, '\n', lines);
  for (std::string& line : lines) {
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    for (char& c : line)
      if (c == '\t') c = ' ';
    // Only the first two tokens count: the address and one name. Further aliases on the line are
    // ignored.
    const std::string address = GetTokenCollapsed(line, 0, ' ');
    const std::string name = GetTokenCollapsed(line, 1, ' ');
    in_addr bytes{};
    if (address.empty() || name.empty() || inet_pton(AF_INET, address.c_str(), &bytes) != 1) continue;
    std::string reply = HostsReply(name, std::string(reinterpret_cast<const char*>(&bytes), 4));
    if (reply.empty()) continue;
    // Hosts entries keep Stored 0 and are never checked for expiry. LookupHost matches their names
    // case sensitively.
    hosts_.push_back(TDNSCacheEntry{name, kDnsTypeA, kDNSDefaultLifetime, 0, std::move(reply)});
  }
}

bool PDNSQueryCacheObject::LookupHost(const std::string& name, std::string& reply) {
  try {
    std::lock_guard<std::mutex> guard(dnsCacheLock);
    if (!hostsRead_) ReadHostsLocked();
    for (const TDNSCacheEntry& entry : hosts_) {
      if (entry.Name != name) continue;
      reply = entry.Reply;
      return true;
    }
  } catch (...) {
    LogCaughtException("Looking up host " + name);
  }
  return false;
}

bool PDNSQueryCacheObject::Lookup(const std::string& name, uint16_t type, int64_t now, std::string& reply,
                                  int64_t& ageSeconds) {
  try {
    const std::string key = LowerCase(name);
    std::lock_guard<std::mutex> guard(dnsCacheLock);
    for (const TDNSCacheEntry& entry : entries_) {
      // Keys are lower-cased on store and on lookup, so the match ignores letter case.
      if (entry.Type != type || entry.Name != key || Expired(entry, now)) continue;
      reply = entry.Reply;
      // A clock earlier than the store time gives age 0.
      ageSeconds = now > entry.Stored ? (now - entry.Stored) / 1000 : 0;
      return true;
    }
  } catch (...) {
    LogCaughtException("Looking up " + name + " in the DNS cache");
  }
  return false;
}

void PDNSQueryCacheObject::Store(const std::string& name, uint16_t type, const std::string& reply,
                                 uint32_t lifetime, int64_t now) {
  try {
    TDNSCacheEntry fresh{LowerCase(name), type, lifetime, now, reply};
    std::lock_guard<std::mutex> guard(dnsCacheLock);
    int oldest = -1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      TDNSCacheEntry& entry = entries_[i];
      // A new reply for the same name and type, or for the first expired slot, takes over that
      // slot.
      if ((entry.Type == type && entry.Name == fresh.Name) || Expired(entry, now)) {
        entry = std::move(fresh);
        return;
      }
      // Tracks the oldest entry stored before now.
      if (entry.Stored < now && (oldest < 0 || entry.Stored < entries_[static_cast<std::size_t>(oldest)].Stored))
        oldest = static_cast<int>(i);
    }
    // When the cache is full, the oldest entry is replaced, or slot 0 when none is older than now.
    // The list never shrinks when the limit is lowered.
    if (!entries_.empty() && static_cast<int64_t>(entries_.size()) >= DNSCacheLimit()) {
      entries_[static_cast<std::size_t>(oldest < 0 ? 0 : oldest)] = std::move(fresh);
    } else {
      entries_.push_back(std::move(fresh));
    }
  } catch (...) {
    LogCaughtException("Caching the DNS reply for " + name);
  }
}

// Returns a copy taken under the lock.
std::vector<TDNSCacheEntry> PDNSQueryCacheObject::Entries() const {
  std::lock_guard<std::mutex> guard(dnsCacheLock);
  return entries_;
}

std::shared_ptr<PDNSQueryCacheObject> CreateDNSCache() { return std::make_shared<PDNSQueryCacheObject>(); }

// ---------------------------------------------------------------------------

bool TDNSQueryBackOff::Down() const {
  std::lock_guard<std::mutex> guard(lock_);
  return down_;
}

void TDNSQueryBackOff::Success() {
  std::lock_guard<std::mutex> guard(lock_);
  failing_ = false;
  firstFailure_ = 0;
  down_ = false;
}

// Failures within 15 s of the first one change nothing. From 15 s to 25 s the servers count as
// down. Later, the state resets. Example: first failure at 0, another at 20000 sets down, and one
// at 26000 clears it. Queries made while down also call Failure, which is what lets the window
// expire.
void TDNSQueryBackOff::Failure(int64_t now) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!failing_) {
    failing_ = true;
    firstFailure_ = now;
  }
  const int64_t elapsed = now - firstFailure_;
  if (elapsed <= 15000) return;
  if (elapsed <= 25000) {
    down_ = true;
    return;
  }
  failing_ = false;
  firstFailure_ = 0;
  down_ = false;
}

TDNSQueryBackOff& DNSBackOff() {
  static TDNSQueryBackOff backOff;
  return backOff;
}

// ---------------------------------------------------------------------------

TDNSQueryCache::TDNSQueryCache(std::shared_ptr<PDNSQueryCacheObject> owner, bool useIt)
    : Cache(useIt ? std::move(owner) : nullptr) {}

bool TDNSQueryCache::Query(const std::string& name, uint16_t type) {
  const std::shared_ptr<TResolverSettings> settings = Settings;
  // Settings that enable caching replace the object's own cache with the shared one.
  if (settings && settings->UseCache) Cache = settings->Cache;
  const std::shared_ptr<PDNSQueryCacheObject> cache = Cache;
  ResetReply();

  if (cache) {
    std::string reply;
    int64_t age = 0;
    // Hosts entries answer A queries only.
    if (type == kDnsTypeA && cache->LookupHost(name, reply)) {
      Reply = reply;
      if (ParseReply(Reply)) return true;
    }
    if (cache->Lookup(name, type, DNSClock(), reply, age)) {
      Reply = reply;
      if (ParseReply(Reply)) {
        // Cached TTLs are reduced by the entry's age and stop at 0.
        for (uint32_t& ttl : AnswerTTL) ttl = static_cast<int64_t>(ttl) > age ? ttl - static_cast<uint32_t>(age) : 0;
        return true;
      }
    }
  }

  TDNSQueryBackOff& backOff = DNSBackOff();
  // While down, the network is not asked and the query fails.
  const bool ok = !backOff.Down() && TDnsQuery::Query(name, type);
  if (ok) {
    // A reply still truncated (TCP could not be had) is used, but not kept:
    // the next query asks again for the whole answer.
    if (cache && !TC) cache->Store(name, type, Reply, AnswerTTL.empty() ? kDNSDefaultLifetime : AnswerTTL[0], DNSClock());
    backOff.Success();
  } else {
    backOff.Failure(DNSClock());
  }
  return ok;
}

// ---------------------------------------------------------------------------

std::shared_ptr<TResolverSettings> ProcessResolverSettings() {
  std::lock_guard<std::mutex> guard(dnsQueryCacheSettingsLock);
  return processSettings;
}

void SetProcessResolverSettings(std::shared_ptr<TResolverSettings> settings) {
  std::lock_guard<std::mutex> guard(dnsQueryCacheSettingsLock);
  processSettings = std::move(settings);
}

bool LoadResolverSettings(const std::string& serverList, int32_t timeout, bool useCache, int32_t attempts,
                          bool createIfMissing) {
  std::lock_guard<std::mutex> guard(dnsQueryCacheSettingsLock);
  // The first settings created also get a fresh cache, and later reloads keep that cache.
  if (!processSettings && createIfMissing) {
    processSettings = std::make_shared<TResolverSettings>();
    processSettings->Cache = CreateDNSCache();
  }
  if (!processSettings) return false;
  auto filled = std::make_shared<TResolverSettings>();
  // A new object is filled and swapped in, carrying the last server used. Holders of the old
  // object keep it unchanged.
  filled->LastServer.store(processSettings->LastServer.load());
  SetupDNSServers(*filled, serverList, timeout, useCache, processSettings->Cache, attempts);
  processSettings = std::move(filled);
  return true;
}

void UseOwnResolverForSockets() {
  SetIPv4Resolver([](const std::string& hostName, bool noCache, uint32_t& address) {
    const std::shared_ptr<TResolverSettings> settings = ProcessResolverSettings();
    // Returning false leaves the name to the default resolver: a request without the cache, no
    // configured server, or a literal address. A failed lookup returns true with address 0.
    if (noCache || !settings || settings->ServerCount <= 0) return false;
    in_addr literal{};
    if (inet_pton(AF_INET, hostName.c_str(), &literal) == 1) return false;
    TDNSQueryCache query;
    query.Settings = settings;
    address = query.QueryA(hostName) ? query.GetAddress(0) : 0;
    return true;
  });
  SetIPv6Resolver([](const std::string& hostName, const std::string& dnsServer, TIPv6Address& address) {
    const std::shared_ptr<TResolverSettings> settings = ProcessResolverSettings();
    // Uses the caller's server and the shared cache only when caching is on.
    TDNSQueryCache query(settings && settings->UseCache ? settings->Cache : nullptr, true);
    query.Server = dnsServer;
    if (settings) {
      query.Timeout = settings->Timeout;
      query.Attempts = settings->Attempts;
    }
    if (!query.QueryAAAA(hostName) || query.IPv6Address.empty()) return false;
    address = query.IPv6Address[0];
    return true;
  });
}
