// A collected message on the whole road: fetched from a POP3 server,
// processed as downloaded mail and delivered into a local mailbox, with the
// remote account's UIDL file keeping it from being fetched twice.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "delivery/Delivery.h"
#include "download/DownloadSession.h"
#include "download/DownloadedMail.h"
#include "download/POP3Client.h"
#include "message/MessageEngineServices.h"
#include "store/AccountFixture.h"
#include "store/ServerSettingsState.h"
#include "support/FakePOP3Server.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class POP3Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    installation_.WithTempFolder();
    ServerSettings().SetSpamEngineActive(false);
    ServerSettings().SetContentFilterActive(false);
    ServerSettings().SetGlobalAntiSpam(false);
    TAccountRecord john = accounttest::MakeAccount(TAccountType::User, "john", "john", "pw");
    john.SetMailboxFolder("example.com\\john\\");
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", john, number, ""));
    SetMessageEngineServices({});
    ConnectDelivery();
    ASSERT_TRUE(server_.ok());
    server_.AddUser("remote", "pw");
  }
  void TearDown() override { SetMessageEngineServices({}); }

  void Collect(const TRemoteAccountRecord& account) {
    TDownloadCallerState state;
    state.DownloadRunning = 1;
    new TPOP3ClientThread("", &state, 0, 2, account, server_.port(), "127.0.0.1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (state.DownloadRunning != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(state.DownloadRunning, 0) << "the session did not end";
    while (ReapDownloadThreads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<std::string> Box() const {
    return testsupport::FilesEndingIn(installation_.Native("mail/example.com/john/"), ".tmp");
  }

  accounttest::TAccountInstallation installation_;
  testsupport::FakePOP3Server server_;
};

TEST_F(POP3Delivery, AFetchedMessageIsDeliveredIntoTheLocalMailboxOnce) {
  server_.AddMessage("From: a@remote.example\r\nTo: x@remote.example\r\nSubject: hi\r\n\r\n.dot line\r\nend\r\n");
  TRemoteAccountRecord account;
  account.SetRemoteUser("remote");
  account.SetRemotePassword("pw");
  account.SetRemoteServer("127.0.0.1");
  account.SetRemoteForwardTo("john@example.com");
  account.SetRemoteDomain("example.com");
  account.SetRemoteDataFile("remote1.uidl");
  account.SetLeaveOnServer(true);

  Collect(account);
  const std::vector<std::string> box = Box();
  ASSERT_EQ(box.size(), 1u);
  // Stored as transferred: dot-stuffed, with the closing "." line.
  EXPECT_EQ(testsupport::TempDir::read(box[0]),
            "From: a@remote.example\r\nTo: x@remote.example\r\nSubject: hi\r\n\r\n..dot line\r\nend\r\n.\r\n");
  EXPECT_TRUE(testsupport::FilesEndingIn(installation_.Native("temp"), "p.tmp").empty());
  EXPECT_NE(testsupport::TempDir::read(installation_.Native("config/remote1.uidl")).find("uid1"), std::string::npos);

  // The message stays on the server and is known: the next period fetches
  // nothing.
  Collect(account);
  EXPECT_EQ(server_.CommandsOf("RETR").size(), 1u);
  EXPECT_EQ(server_.CommandsOf("DELE").size(), 0u);
  EXPECT_EQ(Box().size(), 1u);
}

}  // namespace
