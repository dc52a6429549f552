#pragma once
// Shared between the settings state (ServerSettingsState.cpp) and the load
// and save sequence (ServerSettingsStore.cpp): the process-wide values the
// load fills, guarded by one mutex. No other unit includes this.
#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "store/settings/ServerSettingsState.h"

inline constexpr std::int32_t kDNSCacheLimitAtStart = 128;
inline constexpr std::int32_t kAccountCacheSizeAtStart = 64;
inline constexpr std::int32_t kDomainCacheSizeAtStart = 32;

struct TLoadState {
  TFileStamp settingsStamp;
  std::string settingsTail;  // bytes of "settings.cfg" past the record, written back as they were
  std::string ipv6Bind;
  std::vector<std::string> archiveDomains;
  std::string forwardFolder;
  std::string retryFolder;
  char subAddressDelimiter = ':';
  std::string dnsServerText;
  bool slashPaths = false;
  bool subDomainsFile = false;
  bool dnsCacheSetup = true;
  std::int32_t dnsCacheLimitDefault = kDNSCacheLimitAtStart;
  std::int32_t accountCacheSizeDefault = kAccountCacheSizeAtStart;
  std::int32_t domainCacheSizeDefault = kDomainCacheSizeAtStart;
  TSettingsLoadHooks hooks;
};

// The stamp of an open or named file's status.
TFileStamp StampOf(const struct stat& st);

std::mutex& LoadStateMutex();
TLoadState& LoadState();

template <typename T>
T Get(T TLoadState::*member) {
  std::lock_guard<std::mutex> lock(LoadStateMutex());
  return LoadState().*member;
}

template <typename T>
void Put(T TLoadState::*member, T value) {
  std::lock_guard<std::mutex> lock(LoadStateMutex());
  LoadState().*member = std::move(value);
}
