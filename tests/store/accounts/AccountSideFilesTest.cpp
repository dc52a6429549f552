// The files an account keeps in its mailbox folder and the mailbox quota.
#include "store/accounts/AccountSideFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "foundation/FileUnit.h"
#include "foundation/SystemUnit.h"
#include "store/settings/ServerSettingsState.h"
#include "store/accounts/AccountFixture.h"
#include "support/RecordLayoutCheck.h"

namespace {

namespace fs = std::filesystem;

// Pins the stored byte layout of both side records. The access record is three 8-byte stamps at 0,
// 8 and 16, a 64-byte text at 24, a stamp at 88 and a text at 96, so 96 + 64 gives the 160-byte
// size. The send counters are an 8-byte day and two 4-byte counts, which comes to 16 bytes.
TEST(AccountSideFileRecords, LayoutsAreAsStored) {
  ExpectLayout(kUserAccessRecordFields, {{"LastSent", 0, 8},
                                         {"LastReceived", 8, 8},
                                         {"LastLogin", 16, 8},
                                         {"LastLoginText", 24, 64},
                                         {"LastKind3", 88, 8},
                                         {"LastKind3Text", 96, 64}});
  ExpectLayout(kDailySendCountersFields, {{"Day", 0, 8}, {"MessagesSent", 8, 4}, {"KBSent", 12, 4}});
  EXPECT_EQ(TUserAccessRecord::kSize, 160u);
  EXPECT_EQ(TDailySendCounters::kSize, 16u);
}

// Every test gets an account aliased "john" whose mailbox folder is written with backslashes.
// Folder() gives the same folder as a native path under the server's mail path.
class AccountSideFilesTest : public ::testing::Test {
 protected:
  AccountSideFilesTest() {
    account_.SetAliases("john");
    account_.SetMailboxFolder("example.com\\john\\");
  }
  std::string Folder() const { return NativePath(ServerSettings().MailPath()) + "example.com/john/"; }

  // Declared before account_, so the installation is built before the account record.
  accounttest::TAccountInstallation install_;
  TAccountRecord account_;
};

// Each access kind writes its own stamp. One call leaves the other slots at zero but still writes
// the whole 160-byte file.
TEST_F(AccountSideFilesTest, EachKindOfAccessStampsItsOwnSlot) {
  const double before = LocalDateTimeNow();
  RecordUserAccess(account_, kAccessSent);
  TUserAccessRecord r = ReadUserAccess(account_);
  // The small tolerance keeps a stamp that rounds to just below the earlier reading from failing
  // the check.
  EXPECT_GE(r.LastSent(), before - 1e-6);
  EXPECT_EQ(r.LastReceived(), 0);
  EXPECT_EQ(fs::file_size(Folder() + "useraccess.dat"), 160u);

  RecordUserAccess(account_, kAccessLogin, "IMAP 10.0.0.1");
  // The 100-character text is cut to 63 characters when stored in its 64-byte field.
  RecordUserAccess(account_, kAccessLoginKind3, std::string(100, 'w'));
  RecordUserAccess(account_, kAccessReceived);
  r = ReadUserAccess(account_);
  EXPECT_GT(r.LastReceived(), 0);
  EXPECT_GT(r.LastLogin(), 0);
  EXPECT_EQ(r.LastLoginText(), std::string(63, 'w'));
  EXPECT_EQ(r.LastKind3(), r.LastLogin());
  EXPECT_EQ(r.LastKind3Text(), std::string(63, 'w'));

  // A login without text keeps the text of the one before; an unknown kind
  // changes nothing.
  RecordUserAccess(account_, kAccessLogin);
  // A byte snapshot of the file, taken before the unknown kind 7, shows that the call left the
  // file untouched.
  const std::string stored = LoadFileToString(Folder() + "useraccess.dat");
  RecordUserAccess(account_, 7, "ignored");
  EXPECT_EQ(LoadFileToString(Folder() + "useraccess.dat"), stored);
  EXPECT_EQ(ReadUserAccess(account_).LastLoginText(), std::string(63, 'w'));
}

TEST_F(AccountSideFilesTest, ShortOrMissingFilesReadAsZerosAndNoFolderWritesNothing) {
  TDailySendCounters counters;
  counters.SetMessagesSent(9);
  // A failed read still clears the caller's counters, so the 9 set above reads back as 0.
  EXPECT_FALSE(ReadDailySendCounters(account_, counters));
  EXPECT_EQ(counters.MessagesSent(), 0u);
  fs::create_directories(Folder());
  // Five bytes are fewer than the 16 a counters record needs, so the read fails. The 4-byte access
  // file below reads as a default record.
  SaveStringToFile("short", NativePath(Folder() + "limits.dat"));
  EXPECT_FALSE(ReadDailySendCounters(account_, counters));
  SaveStringToFile("tiny", NativePath(Folder() + "useraccess.dat"));
  EXPECT_EQ(ReadUserAccess(account_), TUserAccessRecord());

  counters.SetDay(46000);
  counters.SetMessagesSent(12);
  counters.SetKBSent(3400);
  ASSERT_TRUE(WriteDailySendCounters(account_, counters));
  TDailySendCounters back;
  ASSERT_TRUE(ReadDailySendCounters(account_, back));
  EXPECT_EQ(back, counters);

  // This account has no mailbox folder, so every side-file path for it is empty. The write fails,
  // and the access stamp is not checked for any effect.
  TAccountRecord noFolder;
  noFolder.SetAliases("nobody");
  RecordUserAccess(noFolder, kAccessSent);
  EXPECT_FALSE(WriteDailySendCounters(noFolder, counters));
  EXPECT_EQ(AccountSideFile(noFolder, "active.dat"), "");
}

// With false the call only reports whole days since the file was last modified (0 if the file is
// missing). With true it creates the file, and its folder, writing the text given.
TEST_F(AccountSideFilesTest, TouchOrAgeFileWritesOrTellsTheDaysSince) {
  const std::string file = AccountSideFile(account_, kActiveFileName);
  EXPECT_EQ(TouchOrAgeFile(file, false), 0);  // missing
  EXPECT_EQ(TouchOrAgeFile(file, true), 0);   // creates the folder too
  EXPECT_EQ(fs::file_size(NativePath(file)), 0u);
  EXPECT_EQ(TouchOrAgeFile(file, false), 0);
  // The extra minute keeps the age clearly past ten whole days, so the count reads 10 and not 9.
  const std::time_t tenDaysAgo = std::time(nullptr) - 10 * 86400 - 60;
  struct utimbuf times {tenDaysAgo, tenDaysAgo};
  ASSERT_EQ(::utime(NativePath(file).c_str(), &times), 0);
  EXPECT_EQ(TouchOrAgeFile(file, false), 10);
  // Given text, the file holds exactly that text rather than staying empty.
  TouchOrAgeFile(file, true, "text");
  EXPECT_EQ(LoadFileToString(NativePath(file)), "text");
}

TEST_F(AccountSideFilesTest, QuotaFromTheAccountOrTheDomainDefault) {
  fs::create_directories(Folder());
  SaveStringToFile(std::string(3000, 'm'), NativePath(Folder() + "1.tmp"));
  fs::create_directories(Folder() + "sub");
  // The file in the subfolder counts too: 3000 + 2120 = 5120 bytes, which is 5 KB.
  SaveStringToFile(std::string(2120, 'm'), NativePath(Folder() + "sub/2.tmp"));  // 5,120 bytes in all: 5 KB
  TServerSettings& s = ServerSettings();
  TDomainRecord domain;
  // A domain default of 6, in the same units as the "7 KB of 6" case below.
  domain.SetDomainMailboxSize(6);
  int percent = -1;

  // No limit anywhere: within quota.
  EXPECT_TRUE(CheckMailboxQuota(account_, 1 << 30, "example.com", &domain, percent));
  EXPECT_EQ(percent, 0);

  struct Case {
    const char* what;
    bool accountLimit;
    bool domainDefault;
    std::int64_t incoming;
    bool within;
  };
  // Each case adds the incoming size to the 5,120 bytes already stored. With the account limit of
  // 10: 5120 + 1024 = 6144 (6 KB) fits, and 5120 + 6144 = 11264 (11 KB) does not. With the domain
  // default of 6: 6143 bytes counts as 5 KB and fits, and 7168 (7 KB) does not.
  const Case cases[] = {
      {"account limit, room left", true, false, 1024, true},    // 6 KB of 10
      {"account limit, over", true, false, 6 * 1024, false},    // 11 KB of 10
      {"domain default, room", false, true, 1023, true},        // 6,143 bytes: 5 KB
      {"domain default, over", false, true, 2048, false},       // 7 KB of 6
      {"domain default off", false, false, 1 << 30, true},
  };
  account_.SetMailboxSizeLimit(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    account_.SetLimitMailboxSize(c.accountLimit);
    // Decides whether the domain's default size applies to an account that has no limit of its
    // own.
    s.SetDomainUserLimits(c.domainDefault);
    const bool within = CheckMailboxQuota(account_, c.incoming, "example.com", &domain, percent);
    EXPECT_EQ(within, c.within);
  }
  // The percentage only when the warning setting is on.
  account_.SetLimitMailboxSize(true);
  // With the warning setting at 0 the percentage stays 0 even though a limit applies.
  s.SetMailboxSizeWarning(0);
  CheckMailboxQuota(account_, 0, "example.com", nullptr, percent);
  EXPECT_EQ(percent, 0);
  s.SetMailboxSizeWarning(90);
  CheckMailboxQuota(account_, 0, "example.com", nullptr, percent);
  // 5 KB stored of the 10 KB limit gives 50.
  EXPECT_EQ(percent, 50);
  // No domain record given and none stored: within quota.
  account_.SetLimitMailboxSize(false);
  s.SetDomainUserLimits(true);
  // No domain record is passed and "nowhere.example" has none stored, so the domain default has
  // nothing to apply.
  EXPECT_TRUE(CheckMailboxQuota(account_, 1 << 30, "nowhere.example", nullptr, percent));
}

}  // namespace
