// A command to the list server on the whole road: fetched from a POP3
// server, delivered locally, run by the list server, answered by a report.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "delivery/DeliveryEngineWiring.h"
#include "download/DownloadSession.h"
#include "download/POP3Client.h"
#include "message/MessageEngineServices.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountStore.h"
#include "store/settings/ServerSettingsState.h"
#include "support/FakePOP3Server.h"
#include "support/TempDir.h"

namespace {

TEST(ListServerDownload, AFetchedJoinAddsTheMemberAndIsAnswered) {
  accounttest::TAccountInstallation installation;
  installation.WithTempFolder();
  // With spam, virus and content filtering off, the fetched message goes straight to delivery.
  ServerSettings().SetSpamEngineActive(false);
  ServerSettings().SetAVActive(false);
  ServerSettings().SetContentFilterActive(false);
  ServerSettings().SetGlobalAntiSpam(false);
  SetMessageEngineServices({});
  testsupport::WireDeliveryEngine();

  // "news" is the list being joined, its members kept in news.txt; "lists" is marked as the list
  // server and allows joining.
  TAccountRecord list = accounttest::MakeAccount(TAccountType::MailingList, "news");
  list.SetMembersSource("news.txt;");
  TAccountRecord server = accounttest::MakeAccount(TAccountType::MailingList, "lists");
  server.SetListServerMarker(1);
  server.SetAllowJoin(true);
  for (const TAccountRecord& r : {list, server}) {
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", r, number, ""));
  }

  testsupport::FakePOP3Server pop3;
  ASSERT_TRUE(pop3.ok());
  pop3.AddUser("remote", "pw");
  pop3.AddMessage("From: Ann <ann@remote.example>\r\nTo: lists@example.com\r\nSubject: hello\r\n\r\nJOIN news\r\n");
  TRemoteAccountRecord account;
  account.SetRemoteUser("remote");
  account.SetRemotePassword("pw");
  account.SetRemoteServer("127.0.0.1");
  account.SetRemoteForwardTo("lists@example.com");
  account.SetRemoteDomain("example.com");
  account.SetRemoteDataFile("lists.uidl");
  TDownloadCallerState state;
  // Set to 1 before the thread starts; the session sets it to 0 when it ends, which the loop below
  // polls for up to 30 seconds.
  state.DownloadRunning = 1;
  // No pointer is kept; the ended thread is collected by ReapDownloadThreads.
  new TPOP3ClientThread("", &state, 0, 2, account, pop3.port(), "127.0.0.1");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (state.DownloadRunning != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(state.DownloadRunning, 0) << "the session did not end";
  while (ReapDownloadThreads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  SetMessageEngineServices({});

  // The sender's display name and address become the new member line.
  EXPECT_EQ(installation.Read("config/news.txt"), "Ann <ann@remote.example>\r\n");
  const std::vector<std::string> queued =
      testsupport::FilesEndingIn(installation.Native("mail/forward/"), ".tmp");
  ASSERT_EQ(queued.size(), 1u);
  const std::string report = testsupport::TempDir::read(queued[0]);
  EXPECT_NE(report.find("To: <ann@remote.example>\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Subject: List server report: User Ann <ann@remote.example> has been successfully "
                        "subscribed to the mailing list: news@example.com\r\n"),
            std::string::npos)
      << report;
}

}  // namespace
