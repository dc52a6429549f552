/*
 * Keeps the process's settings record and the values its load leaves behind, each in a
 * function-local static built on first use. The getters and setters below copy one TLoadState
 * member under the single mutex through Get and Put. File stamps come from stat.
 */
#include "store/settings/ServerSettingsState.h"

#include <sys/stat.h>

#include "foundation/FileUnit.h"
#include "store/settings/ServerSettingsStateInternal.h"

TFileStamp StampOf(const struct stat& st) {
  TFileStamp stamp;
  stamp.Exists = true;
  stamp.Size = static_cast<std::int64_t>(st.st_size);
  // Whole seconds times 1e9 plus the nanosecond part: 2 s and 500 ns give 2,000,000,500, so a
  // rewrite within the same second still changes the stamp.
  stamp.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
  return stamp;
}

std::mutex& LoadStateMutex() {
  static std::mutex mutex;
  return mutex;
}

TLoadState& LoadState() {
  static TLoadState state;
  return state;
}

TServerSettings& ServerSettings() {
  // Starts as the built-in image on first call; unlike the load state, no mutex guards it.
  static TServerSettings settings = TServerSettings::BuiltIn();
  return settings;
}

TFileStamp FileStampOf(const std::string& fileName) {
  struct stat st;
  // A failed stat, such as on a missing file, yields the zero stamp with Exists false.
  if (::stat(NativePath(fileName).c_str(), &st) != 0) return TFileStamp{};
  return StampOf(st);
}

void SetSettingsLoadHooks(TSettingsLoadHooks hooks) { Put(&TLoadState::hooks, std::move(hooks)); }
TSettingsLoadHooks SettingsLoadHooks() { return Get(&TLoadState::hooks); }

TFileStamp SettingsFileStamp() { return Get(&TLoadState::settingsStamp); }
std::string IPv6BindList() { return Get(&TLoadState::ipv6Bind); }
std::vector<std::string> ArchiveDomainList() { return Get(&TLoadState::archiveDomains); }
std::string ForwardFolder() { return Get(&TLoadState::forwardFolder); }
std::string RetryFolder() { return Get(&TLoadState::retryFolder); }
char SubAddressDelimiter() { return Get(&TLoadState::subAddressDelimiter); }
std::string DNSServerText() { return Get(&TLoadState::dnsServerText); }
bool SlashPaths() { return Get(&TLoadState::slashPaths); }
bool SubDomainsFileExists() { return Get(&TLoadState::subDomainsFile); }
void SetDNSCacheSetup(bool enabled) { Put(&TLoadState::dnsCacheSetup, enabled); }
bool DNSCacheSetup() { return Get(&TLoadState::dnsCacheSetup); }
std::int32_t DNSCacheLimitDefault() { return Get(&TLoadState::dnsCacheLimitDefault); }

void SetCacheSizeDefaults(std::int32_t accounts, std::int32_t domains) {
  // One lock covers both writes, so any reader that takes the mutex sees the pair change together.
  std::lock_guard<std::mutex> lock(LoadStateMutex());
  LoadState().accountCacheSizeDefault = accounts;
  LoadState().domainCacheSizeDefault = domains;
}
