// A collected message on the whole road: fetched from a POP3 server,
// processed as downloaded mail and delivered into a local mailbox, with the
// remote account's UIDL file keeping it from being fetched twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "antispam/DomainKeysUnit.h"
#include "contentfilter/FilterPlugins.h"
#include "contentfilter/FolderRules.h"
#include "delivery/Delivery.h"
#include "delivery/DeliveryEngineWiring.h"
#include "delivery/ListThread.h"
#include "download/DownloadSession.h"
#include "download/DownloadedMail.h"
#include "download/POP3Client.h"
#include "message/MessageEngineServices.h"
#include "foundation/crypto/RSAUnit.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountStore.h"
#include "store/settings/ServerSettingsState.h"
#include "support/FakePOP3Server.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class POP3Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    installation_.WithTempFolder();
    // Spam, content-filter and global anti-spam checks are off, so a message's path depends only
    // on delivery and the account settings each test sets.
    ServerSettings().SetSpamEngineActive(false);
    // No virus engine is installed here; the virus check has tests of its own.
    ServerSettings().SetAVActive(false);
    ServerSettings().SetContentFilterActive(false);
    ServerSettings().SetGlobalAntiSpam(false);
    TAccountRecord john = accounttest::MakeAccount(TAccountType::User, "john", "john", "pw");
    john.SetMailboxFolder("example.com\\john\\");
    // SaveAccount gets -1 as the account number here. The off-site forwarding test instead passes
    // the index FindAccountIndex returns, to save over john's existing record.
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", john, number, ""));
    // The engine services start empty before the delivery engine is wired. Tests that need folder
    // rules or signing copy MessageEngineServices() and add one hook, and TearDown empties them
    // again so no hook reaches the next test.
    SetMessageEngineServices({});
    testsupport::WireDeliveryEngine();
    // A server that did not start would make every Collect fail, so SetUp stops here.
    ASSERT_TRUE(server_.ok());
    server_.AddUser("remote", "pw");
  }
  void TearDown() override { SetMessageEngineServices({}); }

  // The test server's account "remote", its mail forwarded to `forwardTo`
  // of example.com, its known messages kept in `dataFile`.
  static TRemoteAccountRecord ForwardingAccount(const std::string& forwardTo, const std::string& dataFile) {
    TRemoteAccountRecord account;
    account.SetRemoteUser("remote");
    account.SetRemotePassword("pw");
    // Only the address is set on the account; Collect hands the fake server's port to the client
    // thread separately.
    account.SetRemoteServer("127.0.0.1");
    account.SetRemoteForwardTo(forwardTo);
    account.SetRemoteDomain("example.com");
    // The data file name is relative, and the tests read it back under config/, as with
    // config/remote1.uidl.
    account.SetRemoteDataFile(dataFile);
    return account;
  }
  // Tests that need a fresh server for each loop pass call the two-argument form with their own
  // server.
  void Collect(const TRemoteAccountRecord& account) { Collect(account, server_); }
  void Collect(const TRemoteAccountRecord& account, const testsupport::FakePOP3Server& server) {
    TDownloadCallerState state;
    // DownloadRunning is set to 1 before the thread starts, because the wait loop below treats 0
    // as the end of the session.
    state.DownloadRunning = 1;
    // The thread pointer is not kept here; the test sees the session end only through
    // state.DownloadRunning turning 0.
    new TPOP3ClientThread("", &state, 0, 2, account, server.port(), "127.0.0.1");
    // The 30-second deadline, polled every millisecond, turns a hung session into a failed
    // assertion instead of a hung test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (state.DownloadRunning != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // ASSERT_EQ in a void helper returns only from Collect, so the calling test goes on and its
    // later expectations fail as well.
    ASSERT_EQ(state.DownloadRunning, 0) << "the session did not end";
    while (ReapDownloadThreads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Delivered messages land as .tmp files in john's mailbox folder; the first test reads one back.
  std::vector<std::string> Box() const {
    return testsupport::FilesEndingIn(installation_.Native("mail/example.com/john/"), ".tmp");
  }

  accounttest::TAccountInstallation installation_;
  testsupport::FakePOP3Server server_;
};

TEST_F(POP3Delivery, AFetchedMessageIsDeliveredIntoTheLocalMailboxOnce) {
  // The ".dot line" body line shows how a line starting with a dot is stored.
  server_.AddMessage("From: a@remote.example\r\nTo: x@remote.example\r\nSubject: hi\r\n\r\n.dot line\r\nend\r\n");
  TRemoteAccountRecord account = ForwardingAccount("john@example.com", "remote1.uidl");
  // With the message left on the server, only the UIDL file can keep the second session from
  // fetching it again.
  account.SetLeaveOnServer(true);

  Collect(account);
  const std::vector<std::string> box = Box();
  ASSERT_EQ(box.size(), 1u);
  // Stored as transferred: dot-stuffed, with the closing "." line.
  EXPECT_EQ(testsupport::TempDir::read(box[0]),
            "From: a@remote.example\r\nTo: x@remote.example\r\nSubject: hi\r\n\r\n..dot line\r\nend\r\n.\r\n");
  // No file ending in p.tmp stays behind in the temp folder once the message is delivered.
  EXPECT_TRUE(testsupport::FilesEndingIn(installation_.Native("temp"), "p.tmp").empty());
  // The fake server names its first message uid1, and the account's UIDL file under config/ must
  // record that id.
  EXPECT_NE(testsupport::TempDir::read(installation_.Native("config/remote1.uidl")).find("uid1"), std::string::npos);

  // The message stays on the server and is known: the next period fetches
  // nothing.
  Collect(account);
  // The command counts add up over both sessions on the same server, so one RETR means the second
  // session retrieved nothing.
  EXPECT_EQ(server_.CommandsOf("RETR").size(), 1u);
  EXPECT_EQ(server_.CommandsOf("DELE").size(), 0u);
  EXPECT_EQ(Box().size(), 1u);
}

TEST_F(POP3Delivery, AMessageAFilterPluginRefusesGoesBackToItsSenderAndIsNotDelivered) {
  // The filter file lists one enabled plug-in, loaded from the path CORVANE_TEST_FILTER_PLUGIN.
  installation_.Write("config/staticfilters.dat", std::string("[Test]\r\nTitle=Test plug-in\r\nFilter=") +
                                                      CORVANE_TEST_FILTER_PLUGIN +
                                                      "\r\nMessage=\r\nEnabled=1\r\nSMTPMessage=\r\n\r\n");
  // The plug-in list is followed before the session, so the download sees the plug-in.
  FollowFilterPluginsFile();
  // Only this message carries X-Test-Plugin: full, and it is the one the assertions expect to be
  // refused.
  server_.AddMessage("From: bad@remote.example\r\nTo: x@remote.example\r\nX-Test-Plugin: full\r\nSubject: offer\r\n\r\nb\r\n");
  server_.AddMessage("From: good@remote.example\r\nTo: x@remote.example\r\nSubject: hi\r\n\r\nb\r\n");
  TRemoteAccountRecord account = ForwardingAccount("john@example.com", "plugins.uidl");
  Collect(account);
  FreeFilterPlugins(nullptr);
  FollowFilterPluginsFile();

  const std::vector<std::string> box = Box();
  ASSERT_EQ(box.size(), 1u) << "only the message the plug-in let pass";
  EXPECT_NE(testsupport::TempDir::read(box[0]).find("From: good@remote.example"), std::string::npos);
  // The refusal report is not delivered locally but queued as a .tmp file under mail/forward/.
  const auto queued = testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp");
  ASSERT_EQ(queued.size(), 1u);
  const std::string report = testsupport::TempDir::read(queued[0]);
  EXPECT_NE(report.find("To: <bad@remote.example>\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Subject: Warning: message cannot be accepted, message rejected\r\n"), std::string::npos);
  EXPECT_NE(report.find("Subject: offer\r\n"), std::string::npos) << "the refused message's header is quoted";
}

TEST_F(POP3Delivery, AMessageWhoseDeliveryFailedStaysOnTheServerUntilItIsDelivered) {
  // The test runs twice, deleting when fetched and leaving on the server. Each pass has its own
  // server and UIDL file, so command counts and known ids start from zero.
  for (const bool leave : {false, true}) {
    SCOPED_TRACE(leave ? "left on the server" : "deleted when fetched");
    testsupport::FakePOP3Server server;
    ASSERT_TRUE(server.ok());
    server.AddUser("remote", "pw");
    server.AddMessage("From: a@remote.example\r\nSubject: keep me\r\n\r\nbody\r\n");
    TRemoteAccountRecord account = ForwardingAccount("john@example.com", leave ? "kept-left.uidl" : "kept.uidl");
    account.SetLeaveOnServer(leave);
    const std::string uidl = installation_.Native(leave ? "config/kept-left.uidl" : "config/kept.uidl");

    // The mailbox cannot be made: a file holds its folder's name.
    fs::remove_all(installation_.Native("mail/example.com/john"));
    // The fs::remove_all above also empties the mailbox left by the previous pass, so a single
    // file later means exactly this pass's delivery.
    installation_.Write("mail/example.com/john", "not a folder");
    Collect(account, server);
    EXPECT_EQ(server.CommandsOf("RETR").size(), 1u);
    EXPECT_TRUE(server.CommandsOf("DELE").empty()) << "a message not delivered is not deleted";
    // In delete mode no UIDL record need exist at all; finding no uid1 covers both modes.
    EXPECT_EQ(testsupport::TempDir::read(uidl).find("uid1"), std::string::npos) << "nor recorded as known";
    EXPECT_EQ(server.RemainingUids(), std::vector<std::string>{"uid1"});
    EXPECT_TRUE(testsupport::FilesEndingIn(installation_.Native("temp"), "p.tmp").empty());

    // Once the mailbox can take it, the next session delivers it once.
    fs::remove(installation_.Native("mail/example.com/john"));
    Collect(account, server);
    // The second RETR is this session's, since the counts are cumulative on this server.
    EXPECT_EQ(server.CommandsOf("RETR").size(), 2u);
    EXPECT_EQ(Box().size(), 1u);
    // Only the delete-when-fetched pass sends DELE; the other pass relies on the UIDL record
    // instead.
    EXPECT_EQ(server.CommandsOf("DELE").size(), leave ? 0u : 1u);
    if (leave) {
      EXPECT_NE(testsupport::TempDir::read(uidl).find("uid1"), std::string::npos);
      // A third session in leave mode proves the record now keeps the message from being fetched
      // again.
      Collect(account, server);
      EXPECT_EQ(server.CommandsOf("RETR").size(), 2u) << "known now";
    }
    EXPECT_EQ(Box().size(), 1u);
  }
}

// An account that keeps nothing itself has a collected message only as its
// forwarded copy: while the queue cannot take that copy the message stays
// on the server, and once it can, it is forwarded and deleted there.
TEST_F(POP3Delivery, AMessageForwardedOnStaysOnTheServerWhileTheQueueCannotTakeIt) {
  // Each case is a local account whose mail goes elsewhere: "away" through a remote address,
  // "keepsnothing" through a null mailbox plus a forward address.
  struct TCase {
    const char* alias;
    std::function<void(TAccountRecord&)> fill;
  } cases[] = {
      {"away",
       [](TAccountRecord& a) {
         a.SetUseRemoteAddress(true);
         a.SetRemoteAddress("far@remote.example");
       }},
      {"keepsnothing",
       [](TAccountRecord& a) {
         a.SetNullMailbox(true);
         a.SetForwardTo("far@remote.example");
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.alias);
    // The alias serves as the account name, mailbox folder and UIDL file name, so the two passes
    // share no records.
    TAccountRecord forwarding = accounttest::MakeAccount(TAccountType::User, c.alias, c.alias, "pw");
    forwarding.SetMailboxFolder(std::string("example.com\\") + c.alias + "\\");
    c.fill(forwarding);
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", forwarding, number, ""));
    testsupport::FakePOP3Server server;
    ASSERT_TRUE(server.ok());
    server.AddUser("remote", "pw");
    server.AddMessage("From: a@remote.example\r\nSubject: pass it on\r\n\r\nbody\r\n");
    const TRemoteAccountRecord account =
        ForwardingAccount(std::string(c.alias) + "@example.com", std::string(c.alias) + ".uidl");

    // A plain file where the queue folder belongs makes the forwarded copy impossible to queue.
    installation_.Write("mail/forward", "a file where the queue folder should be");
    Collect(account, server);
    EXPECT_EQ(server.CommandsOf("RETR").size(), 1u);
    EXPECT_TRUE(server.CommandsOf("DELE").empty()) << "nothing was kept here";
    EXPECT_EQ(server.RemainingUids(), std::vector<std::string>{"uid1"});

    fs::remove(installation_.Native("mail/forward"));
    // With the file gone, the same server's uid1 is fetched again, forwarded and then deleted.
    Collect(account, server);
    EXPECT_EQ(server.CommandsOf("DELE").size(), 1u);
    EXPECT_TRUE(server.RemainingUids().empty());
    const auto queued = testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_NE(testsupport::TempDir::read(queued[0]).find("To: <far@remote.example>\r\n"), std::string::npos);
    // Removing the queue folder lets the next case start with no queued files and write its
    // blocking file again.
    fs::remove_all(installation_.Native("mail/forward"));
  }
}

TEST_F(POP3Delivery, AMessageThatCannotBeStoredInTheTargetFolderStaysOnTheServer) {
  server_.AddMessage("From: a@remote.example\r\nSubject: file me\r\n\r\nbody\r\n");
  // This account has no forward address; SetRemoteFolder makes the session store fetched mail in a
  // folder of its own.
  TRemoteAccountRecord account;
  account.SetRemoteUser("remote");
  account.SetRemotePassword("pw");
  account.SetRemoteServer("127.0.0.1");
  account.SetRemoteFolder(installation_.Native("collected"));
  account.SetRemoteDataFile("collected.uidl");
  // A plain file with the folder's name keeps the message from being stored.
  installation_.Write("collected", "a file where the folder should be");
  Collect(account);
  EXPECT_TRUE(server_.CommandsOf("DELE").empty());
  EXPECT_EQ(server_.RemainingUids(), std::vector<std::string>{"uid1"});

  fs::remove(installation_.Native("collected"));
  Collect(account);
  EXPECT_EQ(server_.CommandsOf("DELE").size(), 1u);
  // Once the folder can be made, the stored message is the single file there ending in p.tmp.
  EXPECT_EQ(testsupport::FilesEndingIn(installation_.Native("collected"), "p.tmp").size(), 1u);
}

// An IMAP account's folder rules on the whole road: the fetched message
// lands as a plain file in the folder its rule picks, the folder's flags
// are read again and the archive has its copy; a folder that cannot be
// written keeps the message on the server.
TEST_F(POP3Delivery, AnIMAPAccountsRulesFileTheFetchedMessage) {
  TMessageEngineServices services = MessageEngineServices();
  // The services are copied and given only the ApplyFolderRules hook, so rules.dat is applied
  // while everything else stays as SetUp wired it.
  services.ApplyFolderRules = ApplyFolderRules;
  SetMessageEngineServices(services);
  TAccountRecord ivy = accounttest::MakeAccount(TAccountType::User, "ivy", "ivy", "pw");
  ivy.SetMailboxFolder("example.com\\ivy\\");
  ivy.SetMailboxType(1);
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("example.com", ivy, number, ""));
  // The one rule line sends mail from lists.example into inbox\Lists, as the assertions below
  // check.
  installation_.Write("mail/example.com/ivy/rules.dat", "# mailing lists\r\ninbox\\Lists;S~lists.example\r\n");
  // The Lists folder starts with a flags entry, and after delivery the file reads empty.
  installation_.Write("mail/example.com/ivy/inbox/Lists/flagsext.dat", "1 \\Seen\r\n");
  ServerSettings().SetArchiveActive(true);
  ServerSettings().SetArchivePath(installation_.Native("archive/"));
  // In this account's folders, messages are stored as .imap files rather than .tmp files.
  const auto imapFiles = [this](const std::string& relative) {
    return testsupport::FilesEndingIn(installation_.Native(relative), ".imap");
  };

  server_.AddMessage("From: news@lists.example\r\nSubject: weekly\r\n\r\n.dot line\r\nend\r\n");
  TRemoteAccountRecord account = ForwardingAccount("ivy@example.com", "ivy.uidl");
  Collect(account);
  const auto lists = imapFiles("mail/example.com/ivy/inbox/Lists");
  ASSERT_EQ(lists.size(), 1u);
  // Unlike the mailbox .tmp file in the first test, the .imap file is stored unstuffed ("..dot"
  // becomes ".dot") and without the closing line or the final line break.
  EXPECT_EQ(testsupport::TempDir::read(lists[0]), "From: news@lists.example\r\nSubject: weekly\r\n\r\n.dot line\r\nend");
  EXPECT_TRUE(imapFiles("mail/example.com/ivy/inbox").empty());
  EXPECT_EQ(installation_.Read("mail/example.com/ivy/inbox/Lists/flagsext.dat"), "");
  const auto archived = imapFiles("archive/example.com/ivy/inbox/Lists");
  ASSERT_EQ(archived.size(), 1u);
  // The archive copy keeps the same file name as the stored message, under the same domain, user
  // and folder path.
  EXPECT_EQ(fs::path(archived[0]).filename(), fs::path(lists[0]).filename());
  EXPECT_EQ(server_.CommandsOf("DELE").size(), 1u);
  // Archiving is turned off before the second part, so only folder creation can fail there.
  ServerSettings().SetArchiveActive(false);

  // The folder cannot be made (a file holds the inbox's name): the message
  // is not stored, so it is not deleted either.
  fs::remove_all(installation_.Native("mail/example.com/ivy/inbox"));
  installation_.Write("mail/example.com/ivy/inbox", "not a folder");
  server_.AddMessage("From: news@lists.example\r\nSubject: next\r\n\r\nbody\r\n");
  Collect(account);
  // DELE is still 1 from the first session, and the remaining uid is the new message.
  EXPECT_EQ(server_.CommandsOf("DELE").size(), 1u) << "not stored, so not deleted";
  EXPECT_EQ(server_.RemainingUids().size(), 1u);
}

// A collected message for an account that forwards off-site leaves as one
// queue file with a rewritten envelope sender and a signature.
TEST_F(POP3Delivery, AMessageForwardedOffSiteIsQueuedRewrittenAndSigned) {
  TAccountRecord john;
  // The account is loaded and saved back at its own index, so john gains a forward address without
  // a second record.
  ASSERT_TRUE(FindAccount("john@example.com", john, true));
  john.SetForwardTo("far@remote.example");
  std::int32_t number = FindAccountIndex("example.com", "john");
  ASSERT_GE(number, 0);
  ASSERT_TRUE(SaveAccount("example.com", john, number, ""));
  TRSAKey key;
  ASSERT_TRUE(GenerateRSAKey(key, 1024));
  std::string pem, bare;
  SaveRSAPrivateKey(key, "", true, pem);
  // The private key is taken out of its PEM block with every line break removed, giving the bare
  // text TDomainKey.PrivateKey gets.
  for (char c : ExtractPemBlock(pem, kRSAPrivateBegin, kRSAPrivateEnd))
    if (c != '\r' && c != '\n') bare += c;
  TDomainKey domainKey;
  domainKey.Active = 1;
  domainKey.Selector = "sel";
  domainKey.PrivateKey = bare;
  // WriteDomainKeyFile returns 1 when the key file for example.com is written.
  ASSERT_EQ(WriteDomainKeyFile(DomainKeyFilePath("example.com"), domainKey), 1);
  TMessageEngineServices services = MessageEngineServices();
  // Only with this hook in the services does delivery sign the queued message.
  services.SignWithDomainKey = SignWithDomainKey;
  SetMessageEngineServices(services);
  ServerSettings().SetDomainKeys(true);
  ServerSettings().SetSRS(true);
  ServerSettings().SetSRSKey("e2e-key");

  server_.AddMessage("From: boss@example.com\r\nTo: john@example.com\r\nSubject: fwd\r\n\r\nbody\r\n");
  TRemoteAccountRecord account = ForwardingAccount("john@example.com", "forwarded.uidl");
  Collect(account);

  const auto queued = testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp");
  ASSERT_EQ(queued.size(), 1u);
  const std::string text = testsupport::TempDir::read(queued[0]);
  // The envelope sender line must start with an SRS0= address, the rewritten sender.
  EXPECT_NE(text.find("\r\nFrom: <SRS0="), std::string::npos) << text;
  // The signature header with selector sel and domain example.com must directly follow the
  // envelope To line.
  EXPECT_NE(text.find("@example.com>\r\nTo: <far@remote.example>\r\nDomainKey-Signature: a=rsa-sha1; s=sel; d=example.com;"),
            std::string::npos)
      << text;
  // TearDown resets only the engine services, so the test turns these settings off itself.
  ServerSettings().SetDomainKeys(false);
  ServerSettings().SetSRS(false);
}

// A fetched message for a mailing list reaches the local members'
// mailboxes, the remote members' queue file and the owner.
TEST_F(POP3Delivery, AFetchedListMessageReachesLocalAndRemoteMembersAndTheOwner) {
  TAccountRecord mary = accounttest::MakeAccount(TAccountType::User, "mary", "mary", "pw");
  mary.SetMailboxFolder("example.com\\mary\\");
  std::int32_t maryNumber = -1;
  ASSERT_TRUE(SaveAccount("example.com", mary, maryNumber, ""));
  // The list's members come from config/news.txt, and the owner also gets a copy.
  TAccountRecord list = accounttest::MakeAccount(TAccountType::MailingList, "news");
  list.SetMembersSource("news.txt;");
  list.SetOwner("owner@remote.example");
  list.SetCopyToOwner(true);
  list.SetSubjectAndHeaders("[News]");
  std::int32_t listNumber = -1;
  ASSERT_TRUE(SaveAccount("example.com", list, listNumber, ""));
  // Two of the three members are local, one of them written with a display name; the third is
  // remote.
  installation_.Write("config/news.txt", "john@example.com\r\nMary <mary@example.com>\r\nfar@remote.example\r\n");
  // With direct delivery off, copies for remote addresses are expected as queue files.
  ServerSettings().SetDirectDelivery(false);

  server_.AddMessage("From: a@remote.example\r\nTo: news@example.com\r\nSubject: hi all\r\n\r\nbody\r\n");
  TRemoteAccountRecord account = ForwardingAccount("news@example.com", "list.uidl");
  Collect(account);
  // List delivery runs on threads of its own, which must finish before the mailboxes and queue are
  // checked.
  ASSERT_TRUE(WaitForListThreads(std::chrono::seconds(60)));
  ServerSettings().SetDirectDelivery(true);

  for (const char* alias : {"john", "mary"}) {
    const auto box = testsupport::FilesEndingIn(installation_.Native(std::string("mail/example.com/") + alias + "/"), ".tmp");
    ASSERT_EQ(box.size(), 1u) << alias;
    // Each copy carries the list's "[News]" prefix before the original subject.
    EXPECT_NE(testsupport::TempDir::read(box[0]).find("\r\nSubject: [News] hi all\r\n"), std::string::npos) << alias;
  }
  std::vector<std::string> recipients;
  for (const std::string& file : testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp")) {
    const std::string text = testsupport::TempDir::read(file);
    EXPECT_NE(text.find("Subject: [News] hi all"), std::string::npos);
    // Every envelope To line of each queue file is collected. For a match at `at` (the '\n'), the
    // substring starts at at+5, the '<', and runs through the '>', so the brackets are kept.
    for (std::size_t at = text.find("\nTo: <"); at != std::string::npos; at = text.find("\nTo: <", at + 1))
      recipients.push_back(text.substr(at + 5, text.find('>', at) - at - 4));
  }
  std::sort(recipients.begin(), recipients.end());
  // Only the remote member and the owner appear in queue files; the local members got mailbox
  // copies instead.
  EXPECT_EQ(recipients, (std::vector<std::string>{"<far@remote.example>", "<owner@remote.example>"}));
}

}  // namespace
