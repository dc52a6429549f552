// Collected mail through the virus check: fetched from a POP3 server,
// scanned with the program's own engine, cleaned or kept, and handed on to
// the content filters with the verdict.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "antispam/AntiVirusCheck.h"
#include "antispam/AntiVirusEngines.h"
#include "antispam/EicarTestFile.h"
#include "contentfilter/ContentFilterUnit.h"
#include "delivery/DeliveryEngineWiring.h"
#include "download/DownloadSession.h"
#include "download/DownloadedMail.h"
#include "download/POP3Client.h"
#include "foundation/mime/Base64.h"
#include "message/MessageEngineServices.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerSettingsState.h"
#include "support/AntiVirusInstall.h"
#include "support/FakePOP3Server.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The plain-text part is what must survive cleaning; the base64 attachment carries the EICAR test
// file for the engine to find.
std::string EicarMessage() {
  return "From: a@remote.example\r\nTo: x@remote.example\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"B1\"\r\n\r\n--B1\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"
         "--B1\r\nContent-Type: application/octet-stream; name=\"eicar.com\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         Base64Encode(EicarTestFile()) + "\r\n--B1--\r\n";
}

class DownloadedVirus : public ::testing::Test {
 protected:
  // Only the bundled engine selection is enabled: external scanners are disabled and only Dkav is
  // set to 1, while the other engines stay 0. Of the notifications only the administrator's is on.
  void SetUp() override {
    installation_.WithTempFolder().WithConfigFolder();
    TServerSettings& s = ServerSettings();
    s.SetSpamEngineActive(false);
    s.SetContentFilterActive(false);
    s.SetGlobalAntiSpam(false);
    s.SetAVActive(true);
    s.SetAVEnginesActive(true);
    s.SetAVExternalDisabled(true);
    s.SetAVEngineAvast(0);
    s.SetAVEngineSymantec(0);
    s.SetAVEngineAvg(0);
    s.SetAVEngineDkav(1);
    s.SetAVAction(2);
    // The copy of the whole message would be infected too, and cannot be cut
    // out of it.
    s.SetAVScanAllParts(false);
    s.SetAVNotifyAdmin(true);
    s.SetAVNotifySender(false);
    s.SetAVNotifyRecipient(false);
    for (const char* name : {"john", "mary", "admin"}) {
      TAccountRecord account = accounttest::MakeAccount(TAccountType::User, name, name, "pw");
      account.SetMailboxFolder(std::string("example.com\\") + name + "\\");
      std::int32_t number = -1;
      ASSERT_TRUE(SaveAccount("example.com", account, number, ""));
    }
    TDomainRecord domain;
    domain.SetAdministratorEmail("admin@example.com");
    ASSERT_TRUE(SaveDomainRecord(domain, 0, true));
    testsupport::InstallDkavEngine(installation_);
    ClearAntiVirusLists();
    SetMessageEngineServices({});
    testsupport::WireDeliveryEngine();
    // The fake POP3 server must be running before the remote account is pointed at it; Collect
    // connects on server_.port().
    ASSERT_TRUE(server_.ok());
    server_.AddUser("remote", "pw");
    account_.SetRemoteUser("remote");
    account_.SetRemotePassword("pw");
    account_.SetRemoteServer("127.0.0.1");
    account_.SetRemoteForwardTo("john@example.com");
    account_.SetRemoteDomain("example.com");
    account_.SetRemoteDataFile("remote1.uidl");
  }
  // Engines are unloaded and lists cleared so the next test loads them against its own
  // installation.
  void TearDown() override {
    SetLoadedContentFilters({});
    SetMessageEngineServices({});
    DoneAntiVirusEngines();
    ClearAntiVirusLists();
  }
  // DownloadRunning is set to 1 before the thread starts and polled until the session resets it to
  // 0, with a 30 second limit so a hung session fails instead of blocking.
  void Collect() {
    TDownloadCallerState state;
    state.DownloadRunning = 1;
    new TPOP3ClientThread("", &state, 0, 2, account_, server_.port(), "127.0.0.1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (state.DownloadRunning != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(state.DownloadRunning, 0) << "the session did not end";
    while (ReapDownloadThreads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<std::string> Box(const std::string& user) const {
    return testsupport::FilesEndingIn(installation_.Native("mail/example.com/" + user + "/"), ".tmp");
  }
  accounttest::TAccountInstallation installation_;
  testsupport::FakePOP3Server server_;
  TRemoteAccountRecord account_;
};

// The filter's only condition is the anti-virus field with kVirusFound, so mary receiving a copy
// proves the verdict reached the content filters.
TEST_F(DownloadedVirus, AnInfectedPartIsReplacedTheAdministratorToldAndTheFilterSeesTheVerdict) {
  // A content filter on the anti-virus verdict copies the message to mary.
  ServerSettings().SetContentFilterActive(true);
  TContentFilterItem filter;
  filter.Active = 1;
  filter.Title = "Infected";
  TContentFilterCondition condition;
  condition.Kind = ckField;
  condition.Field = cfAntiVirus;
  condition.Flags = kVirusFound;
  filter.Conditions.push_back(condition);
  filter.Actions.CopyMessage = 1;
  filter.Actions.CopyMessageTo = "mary@example.com";
  SetLoadedContentFilters({filter});

  server_.AddMessage(EicarMessage());
  Collect();
  const std::vector<std::string> box = Box("john");
  ASSERT_EQ(box.size(), 1u);
  const std::string kept = testsupport::TempDir::read(box[0]);
  EXPECT_NE(kept.find("See the file."), std::string::npos) << kept;
  // Looking for the first 40 base64 characters of the test file shows the attachment was cut out,
  // while the text part stayed.
  EXPECT_EQ(kept.find(Base64Encode(EicarTestFile()).substr(0, 40)), std::string::npos) << "the infected part is gone";
  // A single DELE shows the cleaned message counts as handled and is removed from the server.
  EXPECT_EQ(server_.CommandsOf("DELE").size(), 1u);

  const std::vector<std::string> admin = Box("admin");
  ASSERT_EQ(admin.size(), 1u);
  const std::string notice = testsupport::TempDir::read(admin[0]);
  EXPECT_NE(notice.find("Warning: antivirus system report"), std::string::npos) << notice;
  EXPECT_NE(notice.find("Test.File.Sample"), std::string::npos) << notice;

  EXPECT_EQ(Box("mary").size(), 1u) << "the filter on the anti-virus verdict fired";
}

// Each case breaks scanning differently; the same message must be retrieved again on every Collect
// and never deleted or delivered, until scanning works again.
TEST_F(DownloadedVirus, AMessageThatCouldNotBeScannedStaysOnTheServerUntilItIs) {
  server_.AddMessage("From: a@remote.example\r\nSubject: plain\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"B1\"\r\n\r\n--B1\r\n"
                     "Content-Type: text/plain; name=\"a.txt\"\r\n\r\nhello\r\n--B1--\r\n");
  const struct {
    const char* why;
    std::function<void()> breakIt, mendIt;
  } cases[] = {
      {"the engine cannot be loaded", [this] { fs::remove(installation_.Native("DKAV.so")); },
       [this] { testsupport::InstallDkavEngine(installation_); }},
      {"the scanner runs past its time-out",
       [this] {
         // The script sleeps 5 seconds against a timeout of 1 in scan.dat, and the internal
         // engines are switched off so only this external scanner runs.
         const std::string script = installation_.Write("bin/sleeper.sh", "#!/bin/sh\nsleep 5\n");
         fs::permissions(script, fs::perms::owner_all);
         installation_.Write("config/scan.dat", "<FILTERS><FILTER><FILENAME>" + script +
                                                    "</FILENAME><RETURNVALUES>timeout=1</RETURNVALUES></FILTER></FILTERS>");
         ServerSettings().SetAVEnginesActive(false);
         ServerSettings().SetAVExternalDisabled(false);
       },
       [this] {
         fs::remove(installation_.Native("config/scan.dat"));
         ServerSettings().SetAVEnginesActive(true);
         ServerSettings().SetAVExternalDisabled(true);
       }},
  };
  int retrieved = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Engines are unloaded before each break and after each mend, so the next Collect loads them
    // in the new state.
    DoneAntiVirusEngines();
    c.breakIt();
    Collect();
    retrieved += 1;
    // RETR grows by one per Collect, because the unscanned message is still on the server.
    EXPECT_EQ(server_.CommandsOf("RETR").size(), static_cast<std::size_t>(retrieved));
    EXPECT_TRUE(server_.CommandsOf("DELE").empty()) << "kept on the server";
    EXPECT_TRUE(Box("john").empty());
    c.mendIt();
    DoneAntiVirusEngines();
  }
  // With everything mended, the message is scanned, delivered and deleted; a further Collect finds
  // nothing new to deliver.
  Collect();
  EXPECT_EQ(Box("john").size(), 1u);
  EXPECT_EQ(server_.CommandsOf("DELE").size(), 1u);
  Collect();
  EXPECT_EQ(Box("john").size(), 1u) << "delivered once";
}

}  // namespace
