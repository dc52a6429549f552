#pragma once
// The server's settings record of the process and the values its load
// leaves behind, apart from the load and save sequence (ServerSettingsStore.h)
// so that the units the sequence sets up can read them without including it.
//
// The stamp of a file is its size, modification time in nanoseconds and
// inode; a whole-file replacement or a rewrite within the same second changes
// it. A missing file has the zero stamp.
//
// Threads: the record belongs to the user-interface thread (it is not
// locked). The process-wide values are read from any thread; getters return
// copies. Nothing here throws.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/settings/TServerSettings.h"

// The one settings record of the process, built-in values at start.
TServerSettings& ServerSettings();

struct TFileStamp {
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;  // nanoseconds since 1970
  std::uint64_t Inode = 0;
  bool Exists = false;
  friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};
// The stamp of a file now (a server path).
TFileStamp FileStampOf(const std::string& fileName);

// Calls into the parts of the server that the settings load sets up. Each
// empty hook is skipped, except LoadDomainList, InitAccountCache,
// InitDomainCache and ForgetDomainIPBinding, whose defaults are the domain
// and account stores' own (DomainList.h, AccountLookup.h, DomainStore.h).
// The files of the libraries above the store ("spam.dat", "strings.dat") are
// read through these hooks, which the program fills (app/main.cpp).
struct TSettingsLoadHooks {
  std::function<void()> LoadSpamSettings;        // reads "spam.dat"
  std::function<void()> LoadNotificationStrings;  // reads "strings.dat" of the config folder
  std::function<std::int32_t()> SpamMaxThreads;  // the anti-spam maximum threads as they stand
  // True when challenge-response or greylisting keep their data in the
  // database, so the library must be ready when the domain list is read.
  std::function<bool()> SpamUsesDatabase;
  // Creates the resolver settings and DNS cache when createIfMissing and none
  // exist, then, when they exist, fills them from the settings. Without a
  // hook the load does this itself with the process resolver.
  std::function<void(const TServerSettings&, bool createIfMissing)> SetupDNSResolver;
  std::function<void(const TServerSettings&)> LoadDomainList;
  std::function<void(const TServerSettings&)> InitAccountCache;
  std::function<void(const TServerSettings&)> InitDomainCache;
  // Forgets the cached answer whether the first domain has an IP binding.
  std::function<void()> ForgetDomainIPBinding;
  // The database library.
  std::function<bool()> LoadDatabaseLibrary;
  std::function<void(const std::string&)> DBSetConnection;
  std::function<void()> DBReloadConfig;
  // The engines' own start-up steps, run at the end of a load that read the
  // domain list too (the engines above need both).
  std::function<void()> Loaded;
};
void SetSettingsLoadHooks(TSettingsLoadHooks hooks);
TSettingsLoadHooks SettingsLoadHooks();

// Process-wide values set by the load.
TFileStamp SettingsFileStamp();  // of "settings.cfg" as last loaded or saved here
std::string IPv6BindList();      // "IPv6_Bind=" of "bind.dat"
std::vector<std::string> ArchiveDomainList();
std::string ForwardFolder();  // path.dat line 8, or mail folder + "forward\"
std::string RetryFolder();    // path.dat line 9, or forward folder + "retry\"
char SubAddressDelimiter();   // ":" unless the settings name another
std::string DNSServerText();
// The IPv6 switch goes to the sockets: IPv6Enabled() (foundation/IPv6Unit.h).
bool SlashPaths();            // the server writes paths with "/"
bool SubDomainsFileExists();  // "subdomains.dat" at the last load

// Whether the load sets up the DNS resolver and cache (on at start; the
// console turns it off).
void SetDNSCacheSetup(bool enabled);
bool DNSCacheSetup();
// The DNS cache limit a zero setting takes (128 at start); the load then
// makes the stored limit the default.
std::int32_t DNSCacheLimitDefault();
// Cache sizes a zero setting takes: 64 accounts and 32 domains in the server;
// the console sets both to 0.
void SetCacheSizeDefaults(std::int32_t accounts, std::int32_t domains);
