// The configuration backup and restore of a whole installation, and the
// anti-virus active-update trigger.
#include "store/data/ConfigBackup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "foundation/DataPackage.h"
#include "foundation/FileUnit.h"
#include "store/accounts/AccountFixture.h"
#include "store/services/ServiceFixture.h"
#include "store/services/ServiceNames.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

// Maps each regular file's path relative to root to its contents; directories, empty ones
// included, are not compared.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) tree[fs::relative(e.path(), root).string()] = testsupport::TempDir::read(e.path().string());
  return tree;
}

// Gives the entry names in package order, or nothing if the package cannot be opened.
std::vector<std::string> EntryNames(const std::string& package) {
  std::vector<std::string> names;
  TPackageReader reader;
  TPackageEntry entry;
  if (reader.Open(package, 0))
    while (reader.Next(entry)) names.push_back(entry.Name);
  return names;
}

class ConfigBackupTest : public ::testing::Test {
 protected:
  // Every backup option is on. The extra folder list has padded entries, a backslash path and a
  // folder that does not exist. The files span each kind of entry that is packed or skipped below.
  void SetUp() override {
    for (const char* alias : {"alice", "bob"}) {
      std::int32_t number = -1;
      ASSERT_TRUE(SaveAccount("example.com", MakeAccount(TAccountType::User, alias, alias, "pw"), number, ""));
    }
    TServerSettings& s = ServerSettings();
    s.SetBackupMailData(true);
    s.SetBackupAllMail(true);
    s.SetBackupLogs(true);
    s.SetBackupDirs("extra; data\\more ;missing");
    ASSERT_TRUE(SaveServerSettings());
    for (const auto& [file, text] : std::map<std::string, std::string>{
             {"webmail/config/site.ini", "webmail"},
             {"webmail/config/skins/blue.ini", "skin"},
             {"spam/spam.db", "bayes"},
             {"spam/sub/not packed", "spam sub-folders stay out"},
             {"spam/rules/local.rul", "rules"},
             {"logs/s20260101.log", "log line"},
             {"calendar/calendar.dat", "Cache=64"},
             {"mail/alice/00001.imap", "message"},
             {"mail/alice/00002.tmp", "message being written"},
             {"mail/alice/index.dat", "index"},
             {"mail/forward/q.tm$", "queue work file"},
             {"mail/forward/q.tmp", "queued"},
             {"extra/e.dat", "extra"},
             {"data/more/m.dat", "more"},
             {"config/ünïcode.dat", "non-ASCII name"},
             {"config/empty.dat", ""},
         })
      install_.Write(file, text);
  }

  std::string Package() const { return install_.Native("backup.qbk"); }

  TAccountInstallation install_;
  testsupport::LogCapture log_;  // after the settings load, which sets the log up
};

TEST_F(ConfigBackupTest, RestoreGivesBackTheBackedUpTree) {
  const std::map<std::string, std::string> before = TreeOf(install_.Install());
  ASSERT_TRUE(CreateConfigBackup(Package(), ""));
  const std::vector<std::string> names = EntryNames(Package());
  // Files in the config folder are named relative to it, and files elsewhere get a "..\\" prefix
  // that climbs to the install folder.
  for (const char* expected : {"settings.cfg", "example.com\\users.cfg", "..\\webmail\\config\\skins\\blue.ini",
                               "..\\spam\\spam.db", "..\\spam\\rules\\local.rul", "..\\logs\\s20260101.log",
                               "..\\calendar\\calendar.dat", "..\\mail\\alice\\00001.imap",
                               "..\\mail\\alice\\00002.tmp", "..\\extra\\e.dat", "..\\data\\more\\m.dat"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  // Spam sub-folders other than rules, index.dat and the .tm$ queue work file are left out of the
  // package.
  for (const char* skipped : {"..\\spam\\sub\\not packed", "..\\mail\\alice\\index.dat", "..\\mail\\forward\\q.tm$"})
    EXPECT_EQ(std::find(names.begin(), names.end(), skipped), names.end()) << skipped;

  // Every folder is removed first, so the tree compared afterwards holds only restored files.
  for (const char* folder : {"config", "webmail", "spam", "logs", "calendar", "mail", "extra", "data"})
    fs::remove_all(install_.Native(folder));
  ASSERT_TRUE(RestoreConfigBackup(Package(), ""));
  std::map<std::string, std::string> expected = before;
  for (const char* skipped : {"spam/sub/not packed", "mail/alice/index.dat", "mail/forward/q.tm$"})
    expected.erase(skipped);
  std::map<std::string, std::string> after = TreeOf(install_.Install());
  after.erase("backup.qbk");
  EXPECT_EQ(after, expected);
  // The settings were loaded again from the restored file.
  EXPECT_TRUE(ServerSettings().BackupLogs());
  // This shows that the domain list was read again from the restored files as well.
  EXPECT_EQ(GetDomainCount(), 3);
}

TEST_F(ConfigBackupTest, MessageFilesStayOutUnlessAllMailIsAsked) {
  ServerSettings().SetBackupAllMail(false);
  ServerSettings().SetBackupLogs(false);
  ASSERT_TRUE(CreateConfigBackup(Package(), ""));
  for (const std::string& name : EntryNames(Package())) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    EXPECT_EQ(name.find(".imap"), std::string::npos) << name;
    EXPECT_NE(name.rfind("..\\logs\\", 0), 0u) << name;
  }
  // The mail option off leaves the mail folder out entirely; date patterns
  // in the name are expanded.
  ServerSettings().SetBackupMailData(false);
  ASSERT_TRUE(CreateConfigBackup(install_.Native("b-\"yyyy\".qbk"), ""));
  // Computes the local year; tm_year counts from 1900, so 126 gives 2026.
  const std::string dated = install_.Native("b-" + std::to_string(1900 + [] {
                                              const std::time_t now = std::time(nullptr);
                                              std::tm tm{};
                                              localtime_r(&now, &tm);
                                              return tm.tm_year;
                                            }()) + ".qbk");
  for (const std::string& name : EntryNames(dated)) EXPECT_NE(name.rfind("..\\mail\\", 0), 0u) << name;
  // The package must not be empty, or the loop above would prove nothing.
  EXPECT_FALSE(EntryNames(dated).empty());
}

TEST_F(ConfigBackupTest, RestoreOfSlashPathSettingsFallsBackToTheDefaultFolders) {
  ServerSettings().SetMailPath("/srv/elsewhere/mail/");
  ServerSettings().SetSlashPaths(true);
  ASSERT_TRUE(SaveServerSettings());
  ASSERT_TRUE(CreateConfigBackup(Package(), install_.Native("config")));
  ASSERT_TRUE(RestoreConfigBackup(Package(), ""));
  EXPECT_EQ(ServerSettings().MailPath(), install_.Install() + "mail\\");
  ASSERT_TRUE(LoadServerSettings(true, false));
  EXPECT_EQ(ServerSettings().MailPath(), install_.Install() + "mail\\");
}

TEST_F(ConfigBackupTest, ADamagedOrHostilePackageDoesNoHarm) {
  // A hand-built package that the restore must reject while leaving settings.cfg byte for byte as
  // it was.
  const std::string settings = install_.Read("config/settings.cfg");
  install_.Write("bad.qbk", std::string("QPKG\x05\0\0\0\x01\x02\0\0\0", 13) + "\x0csettings.cfg" + "\xff\xff\0\0");
  EXPECT_FALSE(RestoreConfigBackup(install_.Native("bad.qbk"), ""));
  EXPECT_EQ(install_.Read("config/settings.cfg"), settings);
  // A folder restore never lets a name leave the folder; a config restore
  // lets it reach the install folder and no further.
  const std::string climb = std::string("QPKG\x05\0\0\0\0\x02\0\0\0", 13) + "\x0a..\\evil.tx" + std::string("\x01\0\0\0", 4) +
                            "e" + "\x0d..\\..\\evil.tx" + std::string("\x01\0\0\0", 4) + "f";
  install_.Write("climb.qbk", climb);
  // A restore into the inbox folder returns false and writes no evil.tx into the install folder.
  EXPECT_FALSE(RestoreConfigBackup(install_.Native("climb.qbk"), install_.Native("inbox")));
  EXPECT_FALSE(install_.Exists("evil.tx"));
  // The config restore also returns false, but evil.tx with "e" is written in the install folder,
  // and nothing appears two folders above it.
  EXPECT_FALSE(RestoreConfigBackup(install_.Native("climb.qbk"), ""));
  EXPECT_EQ(install_.Read("evil.tx"), "e");
  EXPECT_FALSE(fs::exists(fs::path(install_.Install()).parent_path().parent_path() / "evil.tx"));
}

// The unpacking on its own (the console's worker): the packing reads the
// copy of the settings it is given, and the old domain list goes only when
// a whole package without one was written.
TEST_F(ConfigBackupTest, UnpackingAloneKeepsTheDomainListUnlessAWholePackageReplacesIt) {
  TServerSettings copy = ServerSettings();
  copy.SetBackupMailData(false);
  ASSERT_TRUE(PackConfigBackup(Package(), copy, install_.Install() + "calendar\\"));
  for (const std::string& name : EntryNames(Package())) EXPECT_NE(name.rfind("..\\mail\\", 0), 0u) << name;
  const std::string domains = install_.Read("config/domains.cfg");
  ASSERT_FALSE(domains.empty());
  // The list is changed on disk so that unpacking can be seen to write it back from the package.
  install_.Write("config/domains.cfg", "changed");
  EXPECT_TRUE(UnpackConfigBackup(Package()));
  EXPECT_EQ(install_.Read("config/domains.cfg"), domains);

  ASSERT_TRUE(CreateDataPackage(install_.Native("nolist.qbk"), install_.Native("extra"), false, "", true, "", true, 0,
                                0, false));
  install_.Write("bad.qbk", std::string("QPKG\x05\0\0\0\x01\x02\0\0\0", 13) + "\x0csettings.cfg" + "\xff\xff\0\0");
  // A failed unpack must leave the existing domain list alone.
  EXPECT_FALSE(UnpackConfigBackup(install_.Native("bad.qbk")));
  EXPECT_TRUE(install_.Exists("config/domains.cfg"));
  // This package of the extra folder holds no domain list, so unpacking it removes domains.cfg and
  // puts e.dat in config.
  EXPECT_TRUE(UnpackConfigBackup(install_.Native("nolist.qbk")));
  EXPECT_FALSE(install_.Exists("config/domains.cfg"));
  EXPECT_EQ(install_.Read("config/e.dat"), "extra");
}

class AntivirusUpdateTest : public ServiceFixture {};

TEST_F(AntivirusUpdateTest, OneNotificationPerUpdateMessage) {
  testsupport::LogCapture log;
  // The control service is started so there is something to receive the request checked below.
  Run(kServiceControl);
  testsupport::TempDir dir;
  const std::string update = dir.write("00001.tmp", "From: a@b\r\nSubject: ANTIVIRUS Active Update now\r\n\r\nbody\r\n");
  // The subject only appears in the body here, after the blank line that ends the headers, so this
  // message does not trigger.
  const std::string other = dir.write("00002.tmp", "Subject: hello\r\n\r\nSubject: Antivirus Active Update\r\n");
  // The subject header matches without regard to case; the same file given again returns false.
  EXPECT_TRUE(TriggerAntivirusUpdate(update));
  EXPECT_FALSE(TriggerAntivirusUpdate(update));  // a second copy of the same file
  EXPECT_FALSE(TriggerAntivirusUpdate(other));
  // The request arrives asynchronously, so the test waits until one has been recorded.
  Eventually([&] { return !Requests("CorvaneControl").empty(); });
  EXPECT_EQ(Requests("CorvaneControl"), "4096 1280 3 0\n");
  EXPECT_TRUE(log.Contains("Active Update activated"));
}

}  // namespace
