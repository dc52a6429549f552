/*
 * Tests how the server settings record is loaded, saved and applied, each inside a temporary
 * installation. A load reads config/settings.cfg, which is stored scrambled in the form Scrambled
 * builds, over the built-in record. It then fills the zero defaults, reads side files such as
 * bind.dat and archivedomains.dat, hands values on to process-wide switches and runs the
 * registered load hooks in a fixed order. A save writes the record first and domains.cfg after it.
 * The tests share process-wide state (the ServerSettings() record, hooks, resolver and limiters),
 * so several reset it with ResetServerSettingsState, SetSettingsLoadHooks or setters. Where
 * path.dat matters, a test writes it, restarts the installation and calls LoadServerPaths again
 * before it loads.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/net/IPv6Unit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/SessionRegistry.h"
#include "foundation/ThreadLimiter.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/TDomainListEntry.h"
#include "store/settings/ServerPaths.h"
#include "foundation/net/DNSQueryCache.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/LogCapture.h"
#include "support/TestInstallation.h"

namespace {

using testsupport::TestInstallation;

// Produces the on-disk form: the first length bytes of the record XOR-scrambled from phase 0,
// which the round-trip test shows is what a save writes. A smaller length builds a truncated file.
std::string Scrambled(const TServerSettings& settings, std::size_t length = TServerSettings::kSize) {
  std::string bytes(reinterpret_cast<const char*>(settings.data()), length);
  XorScramble(bytes.data(), bytes.size(), 0);
  return bytes;
}

// The unscrambled record bytes, used to compare two records in full.
std::string ByteImage(const TServerSettings& settings) {
  return std::string(reinterpret_cast<const char*>(settings.data()), TServerSettings::kSize);
}

// Masks with 07777 to keep only the permission bits, so a result can be compared with 0600. If
// stat fails, st stays zeroed and the result is 0.
mode_t ModeOf(const std::string& nativePath) {
  struct stat st {};
  ::stat(nativePath.c_str(), &st);
  return st.st_mode & 07777;
}

// Also true for an empty string, so callers check the length separately.
bool IsLowerHex(const std::string& text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Three domain entries; the unused bytes after each name are not zero, so a
// save that rebuilt the entries instead of keeping them would show.
std::string ThreeDomains() {
  std::string bytes;
  const char* names[] = {"a.example", "b.example", "c.example"};
  for (int i = 0; i < 3; ++i) {
    TDomainListEntry entry;
    // Every byte gets b * 7 + i, cut to a byte, before the name is set, so the filler after each
    // name is nonzero and differs from entry to entry.
    for (std::size_t b = 0; b < entry.size(); ++b) entry.Bytes()[b] = static_cast<std::uint8_t>(b * 7 + i);
    entry.SetName(names[i]);
    entry.SetBindingFlag(i == 1);
    // The 288 and 192 bytes expected for three and two entries mean 96 bytes per entry.
    bytes.append(reinterpret_cast<const char*>(entry.data()), entry.size());
  }
  return bytes;
}

// installation is a member, so it is built before SetUp runs, and LoadServerPaths reads the fresh
// installation's folders.
class ServerSettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadServerPaths(); }
  TestInstallation installation;
};

// The first argument false lets the load succeed without a settings file, and the stamp then
// records that no file exists.
TEST_F(ServerSettingsStoreTest, EmptyFolderLoadsTheBuiltInRecordWithDefaultsApplied) {
  ASSERT_TRUE(LoadServerSettings(false, false));
  EXPECT_FALSE(SettingsFileStamp().Exists);

  const TServerSettings& s = ServerSettings();
  // Every fixed zero default is in place.
  for (const TServerSettingsField& f : kServerSettingsFields) {
    if (f.zeroRule != TZeroRule::Value) continue;
    for (std::size_t e = 0; e < f.count; ++e) {
      SCOPED_TRACE(std::string(f.name));
      if (f.type == TSettingType::String)
        EXPECT_EQ(s.ReadText(f.Slot(e)), f.zeroText);
      else
        EXPECT_NE(s.ReadNumber(f.Slot(e)), 0);
    }
  }
  // 25 comes from the applied default at 1028; the built-in image holds 0 there.
  EXPECT_EQ(s.SMTPPort(), 25);
  EXPECT_EQ(s.ControlPort(), 32000);
  EXPECT_EQ(s.AVEngineDkav(), 1);

  // Values that depend on the installation and the process.
  const std::string install = installation.Install();
  EXPECT_EQ(s.TempPath(), install + "temp\\");
  EXPECT_EQ(s.MailPath(), install + "mail\\");
  EXPECT_EQ(s.LogsPath(), install + "logs\\");
  EXPECT_EQ(s.GroupwareSuperUser(), "gwsuperuser");
  // The generated super-user password is 32 lowercase hex characters.
  EXPECT_EQ(s.GroupwareSuperPassword().size(), 32u);
  EXPECT_TRUE(IsLowerHex(s.GroupwareSuperPassword()));
  EXPECT_EQ(s.DNSCacheLimit(), 128);
  EXPECT_EQ(s.AccountCacheSize(), 64);
  EXPECT_EQ(s.DomainCacheSize(), 32);
  // The process-wide timeout is held in milliseconds, as a later test turns a stored 120 into
  // 120000.
  EXPECT_EQ(NetworkTimeout.load(), 300000);
  EXPECT_EQ(ForwardFolder(), install + "mail\\forward\\");
  EXPECT_EQ(RetryFolder(), install + "mail\\forward\\retry\\");

  // Fields without a zero rule keep their built-in values.
  EXPECT_EQ(s.HostName(), TServerSettings::BuiltIn().HostName());
  EXPECT_EQ(s.TarpitScore(), 10);
  EXPECT_EQ(s.RelayIPs(), TServerSettings::BuiltIn().RelayIPs());
}

TEST_F(ServerSettingsStoreTest, EmptySettingsFileLoadsLikeTheBuiltInRecord) {
  // An empty file still counts as present. The load succeeds even with the file required, records
  // a stamp of size 0 and fills the defaults as for a missing file.
  installation.Write("config/settings.cfg", "");
  ASSERT_TRUE(LoadServerSettings(true, false));
  EXPECT_TRUE(SettingsFileStamp().Exists);
  EXPECT_EQ(SettingsFileStamp().Size, 0);
  EXPECT_EQ(ServerSettings().SMTPPort(), 25);
  EXPECT_EQ(ServerSettings().HostName(), TServerSettings::BuiltIn().HostName());
}

// The first argument requires the file: without one, the load fails when it is true and succeeds
// when it is false.
TEST_F(ServerSettingsStoreTest, MissingFileFailsOnlyWhenAsked) {
  EXPECT_FALSE(LoadServerSettings(true, false));
  EXPECT_TRUE(LoadServerSettings(false, false));
}

TEST_F(ServerSettingsStoreTest, UnreadableSettingsFileFailsAndLeavesTheRecord) {
  // Only a file that does not exist is missing; one that is there but
  // cannot be opened or read is an error the caller reports.
  const struct {
    const char* what;
    void (*make)(const std::string& native);
  } cases[] = {
      {"a folder in its place", [](const std::string& native) { std::filesystem::create_directories(native); }},
      {"a link to itself", [](const std::string& native) { std::filesystem::create_symlink(native, native); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty config folder, so the previous case's folder or link is gone.
    std::filesystem::remove_all(installation.Native("config"));
    std::filesystem::create_directories(installation.Native("config"));
    c.make(installation.Native("config/settings.cfg"));
    // Setting the port to 0 first shows that the failed load did not touch the record. A load that
    // had filled the defaults would have put 25 back.
    ServerSettings().SetSMTPPort(0);
    EXPECT_FALSE(LoadServerSettings(false, false));
    EXPECT_EQ(ServerSettings().SMTPPort(), 0);  // not even the defaults ran
  }
  std::filesystem::remove(installation.Native("config/settings.cfg"));
  EXPECT_TRUE(LoadServerSettings(false, false)) << "a dangling name is simply missing";
}

TEST_F(ServerSettingsStoreTest, SaveAndLoadRoundTripBothFiles) {
  ASSERT_TRUE(LoadServerSettings(false, false));
  TServerSettings& s = ServerSettings();
  s.SetSMTPPort(2525);
  s.SetHostName("mx.example.net");
  s.SetDatabaseConnection("Driver=SQLite3;Database=/var/lib/corvane/mail.db");
  s.SetByte(128, 0x5A);  // a reserved byte travels unchanged
  // Three entries with count 3, so domains.cfg is expected to hold 3 × 96 = 288 bytes.
  SetDomainListBytes(ThreeDomains(), 3);
  ASSERT_TRUE(SaveServerSettings());
  // The copy is taken after the save, so later comparisons use exactly what was written.
  const TServerSettings saved = s;

  const std::string file = installation.Read("config/settings.cfg");
  ASSERT_EQ(file.size(), TServerSettings::kSize);
  EXPECT_EQ(file, Scrambled(saved));
  // The low byte of the SMTP port at 1028, scrambled from phase 0.
  EXPECT_EQ(static_cast<std::uint8_t>(file[1028]), (2525 & 0xFF) ^ ScrambleTable[1028 % 16]);
  // After a save the file is readable and writable by its owner only.
  EXPECT_EQ(ModeOf(installation.Native("config/settings.cfg")), 0600u);
  EXPECT_EQ(installation.Read("config/domains.cfg").size(), 288u);

  // A fresh process state reads the same record and list back.
  ResetServerSettingsState();
  ASSERT_TRUE(LoadServerSettings(true, false));
  EXPECT_EQ(ByteImage(ServerSettings()), ByteImage(saved));
  EXPECT_EQ(GetDomainCount(), 3);
  // The stored list bytes, not just the names, must come back, so the nonzero filler after each
  // name survives a save and a load.
  EXPECT_EQ(DomainListStoredBytes(), ThreeDomains());
}

// Starts from a world-readable 0644 file. The save must leave 0600 and a folder holding only the
// two saved files, with no temporary beside them.
TEST_F(ServerSettingsStoreTest, SaveMakesAnOpenSettingsFilePrivateAndLeavesNoTemporaryFile) {
  installation.Write("config/settings.cfg", Scrambled(TServerSettings::BuiltIn()));
  ::chmod(installation.Native("config/settings.cfg").c_str(), 0644);
  ASSERT_TRUE(LoadServerSettings(true, false));
  ASSERT_TRUE(SaveServerSettings());
  EXPECT_EQ(ModeOf(installation.Native("config/settings.cfg")), 0600u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(installation.Native("config")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"domains.cfg", "settings.cfg"}));
}

TEST_F(ServerSettingsStoreTest, ASaveRemovesTheTemporariesKilledSavesOfItsFilesLeft) {
  ASSERT_TRUE(LoadServerSettings(false, false));
  // Writes a file and moves its modification time back by ageSeconds; age 0 stands for a temporary
  // that may still be being written.
  const auto leave = [&](const std::string& name, int ageSeconds) {
    const std::string path = installation.Write("config/" + name, "half a save");
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    return path;
  };
  // Left by killed saves: of both files, in the hidden form and in the
  // ".tmp" form earlier versions wrote.
  leave(".settings.cfg.0123456789abcdef.tm$", 300);
  leave(".settings.cfg.fedcba9876543210.tmp", 300);
  leave(".domains.cfg.00000000000000aa.tm$", 300);
  // Not to be touched: a save of another file, one that may still be
  // written, and one another save holds (its lock).
  leave(".other.cfg.0123456789abcdef.tm$", 300);
  leave(".settings.cfg.1111111111111111.tm$", 0);
  // An exclusive flock on an old temporary stands for a save still holding it. The save must leave
  // it even though it is 300 seconds old.
  const std::string held = leave(".settings.cfg.2222222222222222.tm$", 300);
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  ASSERT_TRUE(SaveServerSettings());
  ::close(holder);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(installation.Native("config")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // The three old, unlocked temporaries of settings.cfg and domains.cfg are gone. The other file's
  // temporary, the fresh one and the locked one remain.
  EXPECT_EQ(names, (std::vector<std::string>{".other.cfg.0123456789abcdef.tm$", ".settings.cfg.1111111111111111.tm$",
                                             ".settings.cfg.2222222222222222.tm$", "domains.cfg", "settings.cfg"}));
}

// A save without a prior load creates config/ and writes the full record plus an empty domains
// file.
TEST_F(ServerSettingsStoreTest, SaveCreatesAMissingConfigFolderAndWritesTheListItHolds) {
  ASSERT_FALSE(installation.Exists("config"));
  ASSERT_TRUE(SaveServerSettings());
  EXPECT_EQ(installation.Read("config/settings.cfg").size(), TServerSettings::kSize);
  EXPECT_TRUE(installation.Exists("config/domains.cfg"));
  EXPECT_EQ(installation.Read("config/domains.cfg"), "");  // a new installation has no domains

  // The count decides, but never more than the block holds.
  SetDomainListBytes(ThreeDomains(), 2);
  ASSERT_TRUE(SaveServerSettings());
  EXPECT_EQ(installation.Read("config/domains.cfg").size(), 192u);
  // Count 9 exceeds the three entries held, so the file is capped at 3 × 96 = 288 bytes.
  SetDomainListBytes(ThreeDomains(), 9);
  ASSERT_TRUE(SaveServerSettings());
  EXPECT_EQ(installation.Read("config/domains.cfg").size(), 288u);
}

TEST_F(ServerSettingsStoreTest, ShorterOldFileKeepsTheBuiltInTail) {
  TServerSettings old = TServerSettings::BuiltIn();
  old.SetSMTPPort(2525);   // offset 1028, inside the old file
  old.SetTarpitScore(99);  // offset 28070, past its end
  // A 20000-byte file overlays only the first 20000 bytes of the built-in record: 1028 takes 2525,
  // while 28070 keeps the built-in 10.
  installation.Write("config/settings.cfg", Scrambled(old, 20000));
  ASSERT_TRUE(LoadServerSettings(true, false));
  const TServerSettings& s = ServerSettings();
  EXPECT_EQ(s.SMTPPort(), 2525);
  EXPECT_EQ(s.TarpitScore(), 10);
  // Untouched built-in bytes past the file's end, such as the schedules.
  EXPECT_EQ(s.GetBytes(24187, 568).size(), 568u);
  EXPECT_TRUE(std::equal(s.GetBytes(24187, 568).begin(), s.GetBytes(24187, 568).end(),
                         TServerSettings::BuiltIn().GetBytes(24187, 568).begin()));
}

// Bytes past kSize are kept on load and written back unchanged after the record on the next save.
TEST_F(ServerSettingsStoreTest, LongerFileIsReadUpToTheRecordSizeAndItsTailKept) {
  TServerSettings stored = TServerSettings::BuiltIn();
  stored.SetSMTPPort(2626);
  std::string tail(500, '\x7F');
  // The tail is written unscrambled, with a zero first byte and 0x7F after it, so any change to it
  // on save shows in the comparison.
  tail[0] = '\0';
  installation.Write("config/settings.cfg", Scrambled(stored) + tail);
  ASSERT_TRUE(LoadServerSettings(true, false));
  EXPECT_EQ(ServerSettings().SMTPPort(), 2626);

  // A later version's bytes past the record survive a local save.
  ServerSettings().SetSMTPPort(2727);
  ASSERT_TRUE(SaveServerSettings());
  const std::string file = installation.Read("config/settings.cfg");
  ASSERT_EQ(file.size(), TServerSettings::kSize + tail.size());
  EXPECT_EQ(file.substr(TServerSettings::kSize), tail);
  ASSERT_TRUE(LoadServerSettings(true, false));
  EXPECT_EQ(ServerSettings().SMTPPort(), 2727);
}

// The domain count lives in the settings record: a save is done only when
// both files are, and the list is not written after a failed record.
TEST_F(ServerSettingsStoreTest, SaveFailsWhenEitherFileIsNotWritten) {
  ASSERT_TRUE(LoadServerSettings(false, false));
  SetDomainListBytes(ThreeDomains(), 3);
  // A folder where settings.cfg belongs makes writing the record fail, and domains.cfg must then
  // not be written at all.
  std::filesystem::create_directories(installation.Native("config/settings.cfg"));
  EXPECT_FALSE(SaveServerSettings());
  EXPECT_FALSE(installation.Exists("config/domains.cfg")) << "the list went ahead of its record";

  std::filesystem::remove(installation.Native("config/settings.cfg"));
  // With a folder in place of domains.cfg, the record is still written in full, but the save
  // reports failure.
  std::filesystem::create_directories(installation.Native("config/domains.cfg"));
  EXPECT_FALSE(SaveServerSettings());
  EXPECT_EQ(installation.Read("config/settings.cfg").size(), TServerSettings::kSize);

  std::filesystem::remove(installation.Native("config/domains.cfg"));
  EXPECT_TRUE(SaveServerSettings());
  EXPECT_EQ(installation.Read("config/domains.cfg").size(), 288u);
}

// Every process-wide value that a load hands on, from one record and its
// side files; a second load of the built-in record takes the switches back.
TEST_F(ServerSettingsStoreTest, ALoadHandsOnEveryProcessWideValue) {
  installation.Write("path.dat", "\n\n\n node7 \n\n\n\n/q/fwd\n/q/retry\n");
  installation.Restart();
  LoadServerPaths();
  // bind.dat holds Name=value lines. Only the first address of a ';' list becomes the outgoing
  // bind address, while the IPv6 list keeps all of its entries.
  installation.Write("config/bind.dat", "Outgoing_Bind=10.0.0.9;10.0.0.8\r\nIPv6_Bind=::1\r\n");
  installation.Write("config/archivedomains.dat", "a.example\r\nb.example\r\n");
  TServerSettings stored = TServerSettings::BuiltIn();
  stored.SetAVMaxThreads(3);
  stored.SetFilterMaxThreads(5);
  stored.SetLimiter3MaxThreads(6);
  stored.SetSubAddressDelimiter('+');
  stored.SetDNSServers("192.0.2.53, 192.0.2.54");
  stored.SetEnableIPv6(true);
  stored.SetSlashPaths(true);
  stored.SetSessionTimeout(120);
  stored.SetNoRecentSessions(true);
  stored.SetDatabaseLockOff(true);
  stored.SetArchiveDomains(true);
  installation.Write("config/settings.cfg", Scrambled(stored));
  TSettingsLoadHooks hooks;
  // The anti-spam maximum comes from this hook and lands in limiter 1. The record supplies
  // limiters 0, 2 and 3 with 3, 5 and 6.
  hooks.SpamMaxThreads = [] { return 4; };
  SetSettingsLoadHooks(hooks);
  ASSERT_TRUE(LoadServerSettings(true, true));

  const struct {
    const char* value;
    std::string actual;
    std::string expected;
  } cases[] = {
      {"settings file stamp", std::to_string(SettingsFileStamp().Size), std::to_string(TServerSettings::kSize)},
      {"outgoing bind address", OutgoingBindAddress(), "10.0.0.9"},
      {"IPv6 bind list", IPv6BindList(), "::1"},
      {"archive domains", ArchiveDomainList().size() == 2 ? ArchiveDomainList()[1] : "?", "b.example"},
      {"server ID", ServerID(), "node7"},
      {"forward folder", ForwardFolder(), "/q/fwd\\"},
      {"retry folder", RetryFolder(), "/q/retry\\"},
      {"limiter 0", std::to_string(ThreadLimiterMaximum(0)), "3"},
      {"limiter 1", std::to_string(ThreadLimiterMaximum(1)), "4"},
      {"limiter 2", std::to_string(ThreadLimiterMaximum(2)), "5"},
      {"limiter 3", std::to_string(ThreadLimiterMaximum(3)), "6"},
      {"sub-address delimiter", std::string(1, SubAddressDelimiter()), "+"},
      {"DNS text", DNSServerText(), "192.0.2.53;192.0.2.54"},
      {"IPv6 switch", IPv6Enabled() ? "on" : "off", "on"},
      {"slash paths", SlashPaths() ? "on" : "off", "on"},
      {"network timeout", std::to_string(NetworkTimeout.load()), "120000"},
      {"session history off", SessionHistoryDisabled() ? "on" : "off", "on"},
      {"database lock off", DatabaseLockDisabled() ? "on" : "off", "on"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.value;

  // The second load uses the built-in record without hooks. The switches fall back to off and
  // limiter 2 to 0, so none of them keeps the earlier load's value.
  SetSettingsLoadHooks({});
  installation.Write("config/settings.cfg", Scrambled(TServerSettings::BuiltIn()));
  ASSERT_TRUE(LoadServerSettings(true, true));
  EXPECT_FALSE(SessionHistoryDisabled());
  EXPECT_FALSE(DatabaseLockDisabled());
  EXPECT_FALSE(IPv6Enabled());
  EXPECT_FALSE(SlashPaths());
  EXPECT_EQ(ThreadLimiterMaximum(2), 0);
}

// The side files of a load that exist but cannot be read leave what was in
// force, as missing ones do.
TEST_F(ServerSettingsStoreTest, UnreadableSideFilesKeepTheEarlierValues) {
  SetOutgoingBindAddress("10.0.0.7");
  ServerSettings().SetArchiveDomains(true);
  installation.Write("config/archivedomains.dat", "a.example\n");
  ReadBindFile();
  ASSERT_EQ(ArchiveDomainList().size(), 1u);
  // bind.dat becomes a folder and archivedomains.dat a link to itself, so both names exist but
  // neither can be read.
  std::filesystem::create_directories(installation.Native("config/bind.dat"));
  std::filesystem::remove(installation.Native("config/archivedomains.dat"));
  std::filesystem::create_symlink(installation.Native("config/archivedomains.dat"),
                                  installation.Native("config/archivedomains.dat"));
  ReadBindFile();
  EXPECT_EQ(OutgoingBindAddress(), "10.0.0.7");
  EXPECT_EQ(ArchiveDomainList().size(), 1u);
}

// ApplySettingDefaults is called directly on a record changed in memory, with no file involved.
TEST_F(ServerSettingsStoreTest, AppliedValuesAreNormalisedAndDerived) {
  TServerSettings& s = ServerSettings();
  s.SetHostName(" a.example.com , b.example.com ");
  s.SetRelayIPs("10.0.0.1, 10.0.0.2");
  s.SetDatabaseConnection("  Driver={PostgreSQL Unicode};Server=db, 5432  ");
  s.SetSlashPaths(true);
  s.SetAVActive(true);
  s.SetAVActive2(true);
  s.SetSubAddressDelimiter('+');
  s.SetEnableIPv6(true);
  s.SetDNSServers("192.0.2.53 , 192.0.2.54");
  s.SetArchivePath("archive");
  s.SetMailPath("/var/mail");
  ApplySettingDefaults();

  // Blank-padded lists are trimmed and joined again with ';'.
  EXPECT_EQ(s.HostName(), "a.example.com;b.example.com");
  EXPECT_EQ(s.RelayIPs(), "10.0.0.1;10.0.0.2");
  // A connection string keeps its blanks and commas.
  EXPECT_EQ(s.DatabaseConnection(), "Driver={PostgreSQL Unicode};Server=db, 5432");
  EXPECT_TRUE(SlashPaths());
  // SlashPaths is handed on to the process switch and then cleared in the record.
  EXPECT_FALSE(s.SlashPaths());
  // With both anti-virus switches set, the second one ends up off.
  EXPECT_FALSE(s.AVActive2());
  EXPECT_EQ(SubAddressDelimiter(), '+');
  EXPECT_TRUE(IPv6Enabled());
  EXPECT_EQ(DNSServerText(), "192.0.2.53;192.0.2.54");
  // A trailing backslash is added to a folder path whether it is relative or absolute, and the
  // forward folder is derived from the new mail path.
  EXPECT_EQ(s.ArchivePath(), "archive\\");
  EXPECT_EQ(s.MailPath(), "/var/mail\\");
  EXPECT_EQ(ForwardFolder(), "/var/mail\\forward\\");

  // A zero delimiter later leaves the one in force.
  s.SetSubAddressDelimiter(0);
  ApplySettingDefaults();
  EXPECT_EQ(SubAddressDelimiter(), '+');
}

TEST_F(ServerSettingsStoreTest, LogCacheSizeAboveTheLimitIsDropped) {
  struct CacheCase {
    std::int32_t stored;
    std::int32_t applied;
  };
  // The limit is 5242880 (5 × 1024 × 1024). That value and smaller positive sizes stay, while
  // anything larger, and -1, become 0.
  const CacheCase cases[] = {{5242880, 5242880}, {5242881, 0}, {-1, 0}, {4096, 4096}};
  for (const CacheCase& c : cases) {
    SCOPED_TRACE(c.stored);
    ServerSettings().SetLogCacheSize(c.stored);
    ApplySettingDefaults();
    EXPECT_EQ(ServerSettings().LogCacheSize(), c.applied);
  }
}

// A nonzero stored limit becomes the process default, and a later zero is filled back from that
// default, so 500 returns.
TEST_F(ServerSettingsStoreTest, DNSCacheLimitDefaultFollowsTheStoredLimit) {
  ServerSettings().SetDNSCacheLimit(500);
  ApplySettingDefaults();
  EXPECT_EQ(DNSCacheLimitDefault(), 500);
  ServerSettings().SetDNSCacheLimit(0);
  ApplySettingDefaults();
  EXPECT_EQ(ServerSettings().DNSCacheLimit(), 500);
}

// A super-user name that is already set keeps its password. An empty name gets the default name
// and a newly generated password on every apply.
TEST_F(ServerSettingsStoreTest, ExistingGroupWareUserKeepsItsPassword) {
  ServerSettings().SetGroupwareSuperUser("admin");
  ServerSettings().SetGroupwareSuperPassword("chosen");
  ApplySettingDefaults();
  EXPECT_EQ(ServerSettings().GroupwareSuperUser(), "admin");
  EXPECT_EQ(ServerSettings().GroupwareSuperPassword(), "chosen");

  // Two fresh installations get different passwords.
  ServerSettings().SetGroupwareSuperUser("");
  ApplySettingDefaults();
  std::string first = ServerSettings().GroupwareSuperPassword();
  ServerSettings().SetGroupwareSuperUser("");
  ApplySettingDefaults();
  EXPECT_NE(ServerSettings().GroupwareSuperPassword(), first);
}

TEST_F(ServerSettingsStoreTest, PathFileOverridesWinOverTheRecord) {
  installation.Write("path.dat", "\n\n\n  node9  \n\n\n\n/q/fwd\n\n10.1.1.1 | 10.1.1.2\nmx.override.example\n");
  installation.Restart();
  LoadServerPaths();
  ServerSettings().SetHostName("mail.example.com");
  ServerSettings().SetBindAddresses("192.0.2.1");
  ApplySettingDefaults();
  EXPECT_EQ(ServerSettings().HostName(), "mx.override.example");
  // The first '|' part replaces BindAddresses, and the second becomes the outgoing bind address.
  EXPECT_EQ(ServerSettings().BindAddresses(), "10.1.1.1");
  EXPECT_EQ(ServerID(), "node9");
  EXPECT_EQ(ForwardFolder(), "/q/fwd\\");
  // With no retry line, the retry folder is derived below the forward folder.
  EXPECT_EQ(RetryFolder(), "/q/fwd\\retry\\");
  EXPECT_EQ(OutgoingBindAddress(), "10.1.1.2");
}

TEST_F(ServerSettingsStoreTest, BindFileSetsTheOutgoingAddressAndTheIPv6List) {
  struct BindCase {
    const char* file;
    const char* outgoing;
    const char* ipv6;
  };
  // Names match without regard to case and around blanks, and values are trimmed. A line starting
  // with '#', a name with a prefix, or a name with no '=' sets nothing. The value is everything
  // after the first '=', so "ipv6_bind=a=b" gives "a=b".
  const BindCase cases[] = {
      {"outgoing_bind = 10.0.0.1 ; 10.0.0.2\r\n", "10.0.0.1", ""},
      {"OUTGOING_BIND=10.0.0.3", "10.0.0.3", ""},
      {"# Outgoing_Bind=10.9.9.9\r\nIPv6_Bind= ::1 ; fe80::1 \r\n", "", "::1;fe80::1"},
      {"XOutgoing_Bind=10.9.9.9\nOutgoing_Bind\nipv6_bind=a=b\n", "", "a=b"},
  };
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.file);
    // State is reset and the outgoing address cleared for each case, so an empty expectation means
    // the file set nothing.
    ResetServerSettingsState();
    SetOutgoingBindAddress("");
    installation.Write("config/bind.dat", c.file);
    ReadBindFile();
    EXPECT_EQ(OutgoingBindAddress(), c.outgoing);
    EXPECT_EQ(IPv6BindList(), c.ipv6);
  }
}

TEST_F(ServerSettingsStoreTest, MissingBindFileKeepsTheEarlierValues) {
  SetOutgoingBindAddress("10.0.0.7");
  ReadBindFile();
  EXPECT_EQ(OutgoingBindAddress(), "10.0.0.7");
}

TEST_F(ServerSettingsStoreTest, ArchiveDomainsAreReadOnlyWhenTheArchiveIsLimited) {
  // Entries are trimmed and blank lines dropped, but the list is read only once the record's
  // archive-domains switch is on.
  installation.Write("config/archivedomains.dat", " a.example \r\n\r\nb.example\n   \nc.example");
  ReadBindFile();
  EXPECT_TRUE(ArchiveDomainList().empty());
  ServerSettings().SetArchiveDomains(true);
  ReadBindFile();
  EXPECT_EQ(ArchiveDomainList(), (std::vector<std::string>{"a.example", "b.example", "c.example"}));
}

TEST_F(ServerSettingsStoreTest, LoadCallsThePartsItSetsUpInOrder) {
  // The hooks tell whether the notification texts have been read yet when
  // they run.
  bool stringsRead = false;
  // Tags a call made after LoadNotificationStrings has run.
  auto strings = [&] { return stringsRead ? " (strings read)" : ""; };
  std::vector<std::string> calls;
  std::int32_t spamThreads = 0;
  TSettingsLoadHooks hooks;
  hooks.LoadNotificationStrings = [&] { stringsRead = true; };
  hooks.SpamMaxThreads = [&] {
    calls.push_back("spam threads " + std::to_string(spamThreads));
    return spamThreads;
  };
  hooks.LoadSpamSettings = [&] {
    calls.push_back(std::string("spam settings") + strings());
    spamThreads = 6;
  };
  hooks.SetupDNSResolver = [&](const TServerSettings&, bool create) {
    calls.push_back(std::string(create ? "dns create" : "dns") + strings());
  };
  hooks.LoadDomainList = [&](const TServerSettings&) { calls.push_back("domains"); };
  hooks.InitAccountCache = [&](const TServerSettings&) { calls.push_back("account cache"); };
  hooks.InitDomainCache = [&](const TServerSettings&) { calls.push_back("domain cache"); };
  hooks.Loaded = [&] { calls.push_back("engines"); };
  SetSettingsLoadHooks(hooks);

  // The first load reads the anti-spam maximum while it is still 0, before the anti-spam hook
  // raises it to 6, and it reads the notification texts only after that hook.
  ASSERT_TRUE(LoadServerSettings(false, false));
  // The anti-spam thread maximum is taken before the anti-spam settings load;
  // the engines start once the domains are known.
  EXPECT_EQ(calls, (std::vector<std::string>{"spam threads 0", "spam settings", "dns create (strings read)", "domains",
                                             "account cache", "domain cache", "engines"}));

  calls.clear();
  // With DNS cache setup off and the second argument true, the resolver hook gets create false and
  // the load stops after it. No domains, caches or engines follow, and the thread count reads the
  // 6 left by the first load.
  SetDNSCacheSetup(false);
  ASSERT_TRUE(LoadServerSettings(false, true));
  EXPECT_EQ(calls, (std::vector<std::string>{"spam threads 6", "spam settings (strings read)", "dns (strings read)"}));
}

TEST_F(ServerSettingsStoreTest, WithoutAHookTheLoadSetsUpTheProcessResolverOnlyWhenAsked) {
  SetSettingsLoadHooks({});
  SetProcessResolverSettings(nullptr);
  TServerSettings stored = TServerSettings::BuiltIn();
  stored.SetDNSServers("127.0.0.53;127.0.0.54");
  stored.SetDNSTimeout(7);
  installation.Write("config/settings.cfg", Scrambled(stored));

  SetDNSCacheSetup(false);  // as the console runs
  ASSERT_TRUE(LoadServerSettings(true, true));
  // With DNS cache setup off, the load makes no process resolver settings.
  EXPECT_EQ(ProcessResolverSettings(), nullptr);

  SetDNSCacheSetup(true);  // as a service runs
  ASSERT_TRUE(LoadServerSettings(true, true));
  const std::shared_ptr<TResolverSettings> resolver = ProcessResolverSettings();
  ASSERT_NE(resolver, nullptr);
  // Both ';'-separated servers and the stored timeout of 7 reach the resolver settings.
  EXPECT_EQ(resolver->ServerCount, 2);
  EXPECT_EQ(resolver->Timeout, 7);
  // The process resolver and the setup switch are put back for the tests that follow.
  SetProcessResolverSettings(nullptr);
  SetDNSCacheSetup(true);
}

// A part that throws is caught. The load returns the file's result (true), skips the parts after
// it such as the resolver, and logs exactly one line ending in the message.
TEST_F(ServerSettingsStoreTest, FailingPartEndsTheLoadWithTheFileResult) {
  std::vector<std::string> calls;
  // Made once the load has set the log up from the settings.
  std::optional<testsupport::LogCapture> log;
  TSettingsLoadHooks hooks;
  hooks.LoadSpamSettings = [&] {
    log.emplace();
    throw std::runtime_error("spam.dat unreadable");
  };
  hooks.SetupDNSResolver = [&](const TServerSettings&, bool) { calls.push_back("dns"); };
  SetSettingsLoadHooks(hooks);
  installation.Write("config/settings.cfg", Scrambled(TServerSettings::BuiltIn()));
  EXPECT_TRUE(LoadServerSettings(true, false));
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(log.has_value());
  const std::vector<std::string> lines = log->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" Loading the server settings failed: spam.dat unreadable")) << lines[0];
}

TEST_F(ServerSettingsStoreTest, LoadHandsTheLogAndTheMailHelpersTheirSettings) {
  installation.Write("path.dat", "\n\n\n  Node9  \n");
  installation.Write("config/servertitle.dat", "Front door\r\n");
  installation.Restart();
  LoadServerPaths();
  ServerSettings().SetDatabaseConnection("DSN=mail;PWD=hidden");
  ServerSettings().SetMailboxPathPrefix(2);
  ServerSettings().SetSlashPaths(true);
  ASSERT_TRUE(LoadServerSettings(false, true));

  auto log = ServerLog().Config();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->LogsFolder, installation.Install() + "logs\\");
  EXPECT_EQ(log->NodeName, "node9");
  EXPECT_EQ(log->Levels[LogSMTP], kLogDebug | kLogSummary);
  EXPECT_EQ(log->Levels[LogAntiVirus], kLogSummary);
  // The connection text is handed to the log as a text to hide.
  EXPECT_EQ(log->HiddenTexts, (std::vector<std::string>{"DSN=mail;PWD=hidden"}));

  TMailHelperSettings helpers = MailHelperSettings();
  // The first line of servertitle.dat, without its CR LF.
  EXPECT_EQ(helpers.ServerTitle, "Front door");
  EXPECT_EQ(helpers.MailboxPathPrefix, 2);
  // SlashPaths on gives path style 1, while the delimiter stays a backslash.
  EXPECT_EQ(helpers.PathStyle, 1);
  EXPECT_EQ(helpers.PathDelimiter, '\\');
}

TEST_F(ServerSettingsStoreTest, SubDomainsFileIsNotedAtLoad) {
  // Whether subdomains.dat exists is checked again on each load, so creating the file and loading
  // again turns the flag on.
  ASSERT_TRUE(LoadServerSettings(false, true));
  EXPECT_FALSE(SubDomainsFileExists());
  installation.Write("config/subdomains.dat", "*.a.example=a.example\r\n");
  ASSERT_TRUE(LoadServerSettings(false, true));
  EXPECT_TRUE(SubDomainsFileExists());
}

TEST_F(ServerSettingsStoreTest, DatabaseConnectionIsHandedOverUnderTheDatabaseLock) {
  std::vector<std::string> calls;
  bool loaded = false;
  TSettingsLoadHooks hooks;
  hooks.LoadDatabaseLibrary = [&] { return loaded; };
  hooks.DBSetConnection = [&](const std::string& text) { calls.push_back("set " + text); };
  hooks.DBReloadConfig = [&] {
    calls.push_back("reload");
    throw std::runtime_error("library failure");
  };
  SetSettingsLoadHooks(hooks);
  ServerSettings().SetDatabaseConnection("DSN=mail");

  // While the library hook reports it is not loaded, nothing is handed over. Once it is loaded,
  // the text is set before the reload, and the reload's exception does not escape
  // ReloadDatabaseConnection.
  ReloadDatabaseConnection();
  EXPECT_TRUE(calls.empty());  // no library, nothing to tell
  loaded = true;
  ReloadDatabaseConnection();
  EXPECT_EQ(calls, (std::vector<std::string>{"set DSN=mail", "reload"}));
}

TEST_F(ServerSettingsStoreTest, StampChangesWhenTheFileIsRewrittenWithinTheSameSecond) {
  ASSERT_TRUE(SaveServerSettings());
  const std::string file = ConfigFolder() + "settings.cfg";
  const TFileStamp saved = SettingsFileStamp();
  ASSERT_TRUE(saved.Exists);
  // The stamp a save records equals one taken from the file afterwards, and loading the unchanged
  // file keeps it.
  EXPECT_EQ(FileStampOf(file), saved);
  ASSERT_TRUE(LoadServerSettings(true, true));
  EXPECT_EQ(SettingsFileStamp(), saved);

  // Another save of the same bytes replaces the file.
  ASSERT_TRUE(SaveServerSettings());
  // Even with identical bytes, a second save replaces the file, so its stamp differs.
  EXPECT_NE(FileStampOf(file), saved);

  // A rewrite in place with the same size, dated within the same second.
  const TFileStamp before = FileStampOf(file);
  const std::string native = installation.Native("config/settings.cfg");
  // Both times are set to the same whole second plus 100 ns, and after an in-place rewrite to that
  // second plus 200 ns. Size and second match, yet the two stamps must still differ.
  struct timespec times[2] = {{before.ModifiedNs / 1000000000, 100}, {before.ModifiedNs / 1000000000, 100}};
  ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), times, 0), 0);
  const TFileStamp first = FileStampOf(file);
  installation.Write("config/settings.cfg", installation.Read("config/settings.cfg"));
  times[0].tv_nsec = times[1].tv_nsec = 200;
  ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), times, 0), 0);
  const TFileStamp second = FileStampOf(file);
  EXPECT_EQ(first.Size, second.Size);
  EXPECT_EQ(first.ModifiedNs / 1000000000, second.ModifiedNs / 1000000000);
  EXPECT_NE(first, second);
}

TEST(NextFreeFileNameTest, SkipsExistingNames) {
  testsupport::TempDir dir;
  dir.write("00007.sms", "x");
  dir.write("00008.sms", "x");
  // Only names with the same extension count: a folder named 00010.sms blocks that number, but
  // 00011.txt does not block 00011.sms.
  std::filesystem::create_directory(dir.file("00010.sms"));  // a folder takes the name too
  dir.write("00011.txt", "x");
  struct NameCase {
    std::int32_t start;
    const char* name;
    std::int32_t number;
  };
  const NameCase cases[] = {
      {7, "00009.sms", 9},
      {9, "00009.sms", 9},
      {10, "00011.sms", 11},
      {1, "00001.sms", 1},
      {123456, "123456.sms", 123456},
  };
  const std::string folder = dir.path().string();
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.start);
    std::int32_t number = c.start;
    std::string name;
    // Starts at number and moves past each taken name, writing the free number back. Names are
    // zero-padded to five digits, and wider numbers print in full, so 123456 gives 123456.sms.
    NextFreeFileName(folder, ".sms", number, name);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(number, c.number);
  }
}

}  // namespace
