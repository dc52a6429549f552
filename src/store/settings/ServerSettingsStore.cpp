#include "store/settings/ServerSettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <utility>

#include "foundation/net/DNSQueryCache.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/net/IPHelper.h"
#include "foundation/net/IPv6Unit.h"
#include "foundation/LogUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/SessionRegistry.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/ThreadLimiter.h"
#include "store/accounts/AccountLookup.h"
#include "store/services/CalendarSettings.h"
#include "store/data/DatabaseLibrary.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStateInternal.h"

namespace {

constexpr std::uint32_t kLogCacheSizeLimit = 5242880;
bool PathExists(const std::string& fileName) {
  struct stat st;
  return ::lstat(NativePath(fileName).c_str(), &st) == 0;
}


enum class TReadResult { Missing, Read, Failed };

// Bytes past the record's end that are kept for the next local save; more
// than this is not a settings file any more.
constexpr std::size_t kMaxSettingsTail = 1 << 20;

// Reads up to one record's bytes of "settings.cfg" over the record: the
// file's bytes are descrambled and replace the start of the record, so a
// shorter file keeps the record's tail. Bytes past the record's end come
// back in `tail` as they are in the file. The stamp is taken from the open
// file, so it belongs to exactly the bytes read. Only a file that does not
// exist is missing: one that exists but cannot be opened or read failed.
TReadResult ReadSettingsFile(const std::string& fileName, TServerSettings& settings, TFileStamp& stamp,
                             std::string& tail) {
  stamp = TFileStamp{};
  tail.clear();
  int fd = ::open(NativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? TReadResult::Missing : TReadResult::Failed;
  struct stat st;
  std::size_t room = TServerSettings::kSize;
  if (::fstat(fd, &st) == 0) {
    stamp = StampOf(st);
    if (st.st_size > static_cast<off_t>(room))
      room = static_cast<std::size_t>(std::min<off_t>(st.st_size, static_cast<off_t>(room + kMaxSettingsTail)));
  }
  std::vector<std::uint8_t> bytes(room);
  std::size_t got = 0;
  bool failed = false;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed) return TReadResult::Failed;
  if (got > TServerSettings::kSize) {
    tail.assign(reinterpret_cast<const char*>(bytes.data()) + TServerSettings::kSize, got - TServerSettings::kSize);
    got = TServerSettings::kSize;
  }
  bytes.resize(got);
  XorScramble(bytes, 0);
  settings.Overlay(bytes);
  return TReadResult::Read;
}

void NormalizeText(TServerSettings& settings, TSettingSlot slot) {
  settings.WriteText(slot, NormalizeSemicolonList(settings.ReadText(slot)));
}

void RunHook(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

bool LoadServerSettings(bool failWhenMissing, bool skipDomainList) {
  TServerSettings& settings = ServerSettings();
  const TSettingsLoadHooks hooks = SettingsLoadHooks();
  bool result = !failWhenMissing;
  try {
    if (InstallFolder().empty()) SetInstallFolder(ConfigFolder() + "..\\");
    const std::string config = ConfigFolder();

    TFileStamp stamp;
    std::string tail;
    TReadResult read = ReadSettingsFile(config + "settings.cfg", settings, stamp, tail);
    Put(&TLoadState::settingsStamp, stamp);
    if (read == TReadResult::Failed) return false;
    Put(&TLoadState::settingsTail, std::move(tail));
    if (read == TReadResult::Read) result = true;

    ApplySettingDefaults();
    ReadBindFile();
    RunHook(hooks.LoadSpamSettings);
    RunHook(hooks.LoadNotificationStrings);
    Put(&TLoadState::subDomainsFile, PathExists(config + "subdomains.dat"));
    if (hooks.SetupDNSResolver) {
      hooks.SetupDNSResolver(settings, DNSCacheSetup());
    } else {
      // The resolver block exists only where the DNS cache set-up is on (the
      // services); the console switches it off and never builds one.
      SetDNSCacheLimit(settings.DNSCacheLimit());
      LoadResolverSettings(settings.DNSServers(), settings.DNSTimeout(), settings.DNSCache(),
                           settings.ResolverSetting(), DNSCacheSetup());
    }

    if (!skipDomainList) {
      if (hooks.LoadDomainList)
        hooks.LoadDomainList(settings);
      else
        LoadDomainList();
      if (hooks.InitAccountCache)
        hooks.InitAccountCache(settings);
      else
        InitAccountCache();
      if (hooks.InitDomainCache)
        hooks.InitDomainCache(settings);
      else
        InitDomainCache();
      RunHook(hooks.Loaded);
    }
  } catch (...) {
    LogCaughtException("Loading the server settings");
    // A failing part leaves the rest undone; the settings as read stay.
  }
  return result;
}

void ApplyDKAVDefault() {
  TServerSettings& settings = ServerSettings();
  if (settings.AVEngineDkav() == 0) settings.SetAVEngineDkav(1);
}

void ApplySettingDefaults() {
  TServerSettings& s = ServerSettings();
  const std::string install = InstallFolder();
  const std::int32_t spamMaxThreads = [] {
    auto hook = SettingsLoadHooks().SpamMaxThreads;
    return hook ? hook() : 0;
  }();

  ApplyDKAVDefault();

  s.SetPathDelimiter('\\');
  Put(&TLoadState::slashPaths, s.SlashPaths());
  s.SetSlashPaths(false);

  // Folders of the record are absolute and end in a separator.
  if (s.TempPath().empty()) s.SetTempPath(install + std::string(SettingField(TSettingId::TempPath).zeroText));
  if (s.MailPath().empty()) s.SetMailPath(install + std::string(SettingField(TSettingId::MailPath).zeroText));
  if (s.LogsPath().empty()) s.SetLogsPath(install + std::string(SettingField(TSettingId::LogsPath).zeroText));
  s.SetTempPath(IncludeSlash(s.TempPath()));
  s.SetMailPath(IncludeSlash(s.MailPath()));
  s.SetLogsPath(IncludeSlash(s.LogsPath()));
  s.SetArchivePath(IncludeSlash(s.ArchivePath()));  // the field holds at most 240 bytes

  if (s.GroupwareSuperUser().empty()) {
    s.SetGroupwareSuperUser(SettingField(TSettingId::GroupwareSuperUser).zeroText);
    s.SetGroupwareSuperPassword(RandomHexToken());
  }

  if (static_cast<std::uint32_t>(s.LogCacheSize()) > kLogCacheSizeLimit) s.SetLogCacheSize(0);
  if (s.DNSServers().empty()) s.SetDNSServers(GetSystemDNSServers());
  {
    std::lock_guard<std::mutex> lock(LoadStateMutex());
    if (s.DNSCacheLimit() == 0) s.SetDNSCacheLimit(LoadState().dnsCacheLimitDefault);
    LoadState().dnsCacheLimitDefault = s.DNSCacheLimit();
  }

  // Ports, limits, thread caches, time-outs and the other fixed defaults.
  ApplyFieldZeroDefaults(s);
  NetworkTimeout = static_cast<std::int32_t>(s.SessionTimeout()) * 1000;

  if (s.AVActive()) s.SetAVActive2(false);

  for (TSettingId id : {TSettingId::HostName, TSettingId::RelayServer, TSettingId::DNSServers,
                        TSettingId::BindAddresses, TSettingId::ReportAddress, TSettingId::RelayIPs})
    NormalizeText(s, SettingField(id).Slot(0));
  s.SetDatabaseConnection(Trim(s.DatabaseConnection()));

  if (std::string host = HostNameOverride(); !host.empty()) s.SetHostName(host);
  SetServerID(Trim(ServerID()));
  if (std::string bind = BindAddressOverride(); !bind.empty()) s.SetBindAddresses(bind);

  {
    std::lock_guard<std::mutex> lock(LoadStateMutex());
    if (s.AccountCacheSize() == 0) s.SetAccountCacheSize(LoadState().accountCacheSizeDefault);
    if (s.DomainCacheSize() == 0) s.SetDomainCacheSize(LoadState().domainCacheSizeDefault);
  }

  SetThreadLimiterMaximum(0, s.AVMaxThreads());
  SetThreadLimiterMaximum(1, spamMaxThreads);
  SetThreadLimiterMaximum(2, s.FilterMaxThreads());
  SetThreadLimiterMaximum(3, s.Limiter3MaxThreads());
  SetDatabaseLockDisabled(s.DatabaseLockOff());
  SetSessionHistoryDisabled(s.NoRecentSessions());
  if (s.SubAddressDelimiter() != 0) Put(&TLoadState::subAddressDelimiter, static_cast<char>(s.SubAddressDelimiter()));

  std::string forward = ForwardFolderOverride();
  forward = forward.empty() ? s.MailPath() + "forward\\" : IncludeSlash(forward);
  std::string retry = RetryFolderOverride();
  retry = retry.empty() ? forward + "retry\\" : IncludeSlash(retry);
  Put(&TLoadState::forwardFolder, forward);
  Put(&TLoadState::retryFolder, retry);

  Put(&TLoadState::dnsServerText, s.DNSServers());
  // The sockets keep the IPv6 switch; the IPv6 DNS server list is not a
  // field of the record and stays as it is.
  SetIPv6Settings(s.EnableIPv6(), IPv6DNSServers());
  if (auto forget = SettingsLoadHooks().ForgetDomainIPBinding)
    forget();
  else
    ForgetDomainIPBinding();

  PublishServerSettings();
}

void PublishServerSettings() {
  const TServerSettings& s = ServerSettings();

  auto current = ServerLog().Config();
  TLogConfig log = current ? *current : TLogConfig{};
  log.LogsFolder = s.LogsPath();
  log.Levels.fill(0);
  log.Levels[LogSMTP] = s.SMTPLogFlags();
  log.Levels[LogPOP3] = s.POP3LogFlags();
  log.Levels[LogIMAP] = s.IMAPLogFlags();
  log.Levels[LogControl] = s.ControlLogFlags();
  log.Levels[LogAntiVirus] = s.AVLogFlags();
  log.Levels[LogIM] = s.IMLogFlags();
  log.Levels[LogGroupWare] = s.GroupWareLogFlags();
  log.Levels[LogFTP] = s.FTPLogFlags();
  log.Levels[LogAntiSpam] = s.AntiSpamLogFlags();
  log.Levels[LogSIP] = s.SIPLogFlags();
  log.MaintenanceLog = s.MaintenanceLog();
  log.TimeFormat = s.LogTimeStampMode();
  log.CacheSize = s.LogCacheSize();
  log.RotationSize = s.LogRotationSize();
  log.NoLogFiles = s.NoLogFiles();
  log.DatabaseLogging = s.LogToDatabase();
  log.DatabaseConnection = s.LogDatabaseConnection();
  log.DebugOutput = s.OutputDebug();
  log.Syslog = s.SyslogActive();
  log.SyslogServer = s.SyslogServer();
  log.HostName = s.HostName();
  log.NodeName = ServerID();
  log.HiddenTexts.clear();
  if (!s.DatabaseConnection().empty()) log.HiddenTexts.push_back(s.DatabaseConnection());
  SetLogConfig(std::move(log));

  TMailHelperSettings helpers = MailHelperSettings();
  helpers.PathStyle = SlashPaths() ? 1 : 0;
  helpers.PathDelimiter = s.PathDelimiter();
  helpers.MailboxPathSorting = s.MailboxPathSorting();
  helpers.MailboxPathPrefix = s.MailboxPathPrefix();
  helpers.FolderSizeCache = s.FolderSizeCache();
  helpers.FolderSizeCacheSeconds = s.FolderSizeCacheSeconds();
  helpers.DNSTimeout = s.DNSTimeout();
  helpers.ServerTitle = ServerTitle();
  SetMailHelperSettings(std::move(helpers));
}

void ReadBindFile() {
  const std::string config = ConfigFolder();
  const std::string bindFile = config + "bind.dat";
  std::string bindText;
  // A missing or unreadable file leaves the earlier values.
  if (PathExists(bindFile) && LoadFileOrLogFailure(bindFile, bindText)) {
    std::vector<std::string> lines;
    SplitToList(bindText, '\n', lines);
    for (std::string line : lines) {
      line = Trim(StripComments(line));
      std::erase_if(line, [](char c) { return c == ' ' || c == '\t'; });
      std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = LowerCase(line.substr(0, eq + 1));
      std::string value = line.substr(eq + 1);
      if (name == "outgoing_bind=")
        SetOutgoingBindAddress(GetToken(value, 0, ';'));
      else if (name == "ipv6_bind=")
        Put(&TLoadState::ipv6Bind, value);
    }
  }

  if (ServerSettings().ArchiveDomains()) {
    const std::string listFile = config + "archivedomains.dat";
    std::string listText;
    if (PathExists(listFile) && LoadFileOrLogFailure(listFile, listText)) {
      std::vector<std::string> domains;
      SplitToList(listText, '\n', domains, true);
      Put(&TLoadState::archiveDomains, std::move(domains));
    }
  }
}

bool SaveServerSettings() {
  try {
    const std::string config = ConfigFolder();
    const std::string settingsFile = config + "settings.cfg";
    std::string image(reinterpret_cast<const char*>(ServerSettings().data()), TServerSettings::kSize);
    XorScramble(image.data(), image.size(), 0);
    // Bytes past the record that another version of the server may use.
    image += Get(&TLoadState::settingsTail);
    // The private writer creates a missing config folder itself. The domain
    // count lives in the record, so the list is written only after it; a
    // save that did not store both is a failed save, and the caller then
    // tells the services nothing.
    if (!SavePrivateStringToFile(image, settingsFile)) return false;
    Put(&TLoadState::settingsStamp, FileStampOf(settingsFile));
    // A list that could not be read is not written back as an empty one.
    return DomainListSaveable() && SaveStringToFile(DomainListStoredBytes(), config + "domains.cfg");
  } catch (...) {
    LogCaughtException("Saving the server settings");
    return false;
  }
}

void NextFreeFileName(const std::string& folder, const std::string& suffix, std::int32_t& number, std::string& name) {
  const std::string prefix = IncludeSlash(folder);
  for (;;) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.5d", static_cast<int>(number));
    name = digits + suffix;
    if (!PathExists(prefix + name) || number == INT32_MAX) return;
    ++number;
  }
}

void ResetServerSettingsState() {
  {
    std::lock_guard<std::mutex> lock(LoadStateMutex());
    LoadState() = TLoadState{};
  }
  ServerSettings() = TServerSettings::BuiltIn();
  FreeDomainList();
  FreeDomainCache();
  FreeAccountCache();
  SetLogConfig(TLogConfig{});
  SetMailHelperSettings(TMailHelperSettings{});
  SetIPv6Settings(false, "");
}
