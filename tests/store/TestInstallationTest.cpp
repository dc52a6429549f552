// The installation the tests, benchmarks and fuzz harnesses build on: what
// its steps leave, what Use() brings back when several share one program,
// and that nothing of it outlives it.
#include "support/TestInstallation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "store/accounts/AccountStore.h"

namespace {

using testsupport::TestInstallation;

TEST(TestInstallation, UseBringsBackTheStepsOfTheOneAskedForAndTheEndLeavesNothing) {
  std::filesystem::path firstFolder;
  {
    TestInstallation first;
    first.WithSettingsLoaded().WithTempFolder().WithHostName("first.example").WithDomain("a.example");
    firstFolder = first.path();
    auto second = std::make_unique<TestInstallation>();
    second->WithSettingsLoaded().WithDomain("b.example").WithDomain("c.example");
    EXPECT_EQ(InstallFolder(), second->Install());
    EXPECT_EQ(GetDomainCount(), 2);

    first.Use();
    EXPECT_EQ(InstallFolder(), first.Install());
    EXPECT_EQ(ServerSettings().TempPath(), first.Native("temp/"));
    EXPECT_EQ(ServerSettings().HostName(), "first.example");
    ASSERT_EQ(GetDomainCount(), 1);
    EXPECT_EQ(GetDomainName(0), "a.example");
    EXPECT_TRUE(std::filesystem::is_directory(first.Native("config/a.example")));

    // Changed by hand after Use(): a second Use() of the one in use keeps it.
    ServerSettings().SetHostName("changed.example");
    first.Use();
    EXPECT_EQ(ServerSettings().HostName(), "changed.example");

    second->Use();
    EXPECT_EQ(GetDomainCount(), 2);
    EXPECT_NE(ServerSettings().HostName(), "changed.example") << "the other one's change came along";
    second.reset();
    // The one that ended was in use: the state is back at program start.
    EXPECT_EQ(InstallFolder(), "");
    EXPECT_EQ(GetDomainCount(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(firstFolder));
  EXPECT_EQ(ServerSettings().TempPath(), TServerSettings::BuiltIn().TempPath());
}

TEST(TestInstallation, AccountsWrittenWholeReadBackThroughTheStore) {
  TestInstallation install;
  install.WithSettingsLoaded().WithDomain("example.com").WithAccounts(
      "example.com", 3, [](TAccountRecord& record, const std::string& n) {
        record.SetAliases("user" + n);
        record.SetMailbox("user" + n);
      });
  EXPECT_EQ(std::filesystem::file_size(install.Native("config/example.com/users.cfg")), 3 * kAccountRecordSize);
  EXPECT_EQ(FindAccountIndex("example.com", "user2"), 2);
  TAccountRecord record;
  ASSERT_EQ(ReadAccountRecord("example.com", record, 1), 3);
  EXPECT_EQ(record.Mailbox(), "user1");
}

}  // namespace
