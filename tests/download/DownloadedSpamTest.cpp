// A downloaded message on its way through the anti-spam engine: the spam
// check's verdict reaches the spam actions (the subject tag) and the
// session's filter results, and challenge-response holds the message of an
// unknown sender instead of delivering it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "antispam/BayesWordList.h"
#include "antispam/ChallengeResponse.h"
#include "antispam/SpamAssassinUnit.h"
#include "antispam/SpamRulesLoad.h"
#include "antispam/SpamSettingsUnit.h"
#include "antispam/check/SpamCheck.h"
#include "delivery/Delivery.h"
#include "delivery/DeliveryEngineWiring.h"
#include "download/DownloadedMail.h"
#include "foundation/FileUnit.h"
#include "message/MessageEngineServices.h"
#include "store/accounts/AccountFixture.h"
#include "store/data/DatabaseLibrary.h"
#include "store/settings/ServerSettingsState.h"
#include "support/MessageLines.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;
using testsupport::FilesEndingIn;
using testsupport::TempDir;

using testsupport::Crlf;

// example.com with the user kate, who collects a remote account; the spam
// engine ready with one rule that fires on "you have won".
class DownloadedSpam : public ::testing::Test {
 protected:
  // SetUp leaves the spam engine as the only active check: virus, content filter and global
  // anti-spam are off, so a verdict can come only from the spam check.
  void SetUp() override {
    installation_.WithTempFolder().WithHostName("mail.example.com");
    ServerSettings().SetSpamEngineActive(true);
    // No virus engine is installed here; the virus check has tests of its own.
    ServerSettings().SetAVActive(false);
    ServerSettings().SetContentFilterActive(false);
    ServerSettings().SetGlobalAntiSpam(false);
    TAccountRecord kate = MakeAccount(TAccountType::User, "kate", "kate", "pw");
    kate.SetMailboxFolder("example.com\\kate\\");
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", kate, number, ""));

    SetSpamFolderSources(installation_.Install(), "");
    ResolveSpamFolder();
    // The single rule scores 6.0 against a required_score of 5, so a body containing "you have
    // won" is spam on this rule alone, and any other body scores nothing.
    installation_.Write("spam/rules/local.cf",
                        Crlf({"required_score 5", "body T_PRIZE /you have won/i", "score T_PRIZE 6.0"}));
    // The process-wide spam settings are captured before they are replaced, so TearDown can put
    // them back for later tests.
    oldSpam_ = *SpamSettings();
    // A default-constructed settings object with the listed options set explicitly, so the tests
    // do not depend on the defaults of those options.
    TSpamSettings s;
    s.SpamAssassinMaxScore = 2000;
    s.SpamBlankMail = false;
    s.SpamHTMLEqual = false;
    s.AutoIndexing = false;
    s.SpamBypassGroupware = false;
    s.SpamChallengeGroupWare = false;
    SetSpamSettings(s);
    // Clearing the loaded-rules state and resetting the engine makes the local.cf just written
    // take effect instead of rules held from an earlier test; the engine is marked ready only
    // after the word-list factory is set.
    ClearRulesLoaded();
    ResetSpamEngine();
    SetScanWordListFactory(MakeBayesWordList);
    SetSpamEngineReady(true);
    SetMessageEngineServices({});
    testsupport::WireDeliveryEngine();
  }
  // Undoes SetUp: the engine is marked not ready before it is reset, then the saved settings and
  // cleared rule and folder sources are restored.
  void TearDown() override {
    SetSpamEngineReady(false);
    ResetSpamEngine();
    SetSpamSettings(oldSpam_);
    ClearRulesLoaded();
    ResetSpamAssassinRules();
    SetSpamFolderSources("", "");
    SetMessageEngineServices({});
  }

  // Each call writes its message under its own temp name through the pre-increment, e.g. m1p.tmp
  // and then m2p.tmp, so sessions in one test never overwrite each other; the body ends with the
  // "." line.
  TPOP3ClientConnection Session(const std::string& subject, const std::string& body) {
    TPOP3ClientConnection c;
    c.RemoteAccount.SetRemoteForwardTo("kate@example.com");
    c.MessageFile = installation_.Write("temp/m" + std::to_string(++n_) + "p.tmp",
                                        Crlf({"From: bob@remote.example", "To: kate@remote.example",
                                              "Subject: " + subject, "", body, "."}));
    return c;
  }
  // Counts accumulate within a test, because delivered files are never removed between sessions.
  std::vector<std::string> Kate() const { return FilesEndingIn(installation_.Native("mail/example.com/kate/"), ".tmp"); }

  TAccountInstallation installation_;
  TSpamSettings oldSpam_;
  int n_ = 0;
};

TEST_F(DownloadedSpam, TheVerdictReachesTheSpamActionsAndTheSession) {
  TPOP3ClientConnection spam = Session("offer", "you have won a prize");
  DeliverDownloadedMessage(spam, false, nullptr, 0);
  EXPECT_TRUE(spam.IsSpam);
  EXPECT_GE(spam.SpamScore, 600);
  // Bit 1 of SpamFlags is the one this test ties to the rules reaching their score.
  EXPECT_NE(spam.SpamFlags & 1, 0) << "the rules reached their score";
  ASSERT_EQ(Kate().size(), 1u);
  EXPECT_NE(TempDir::read(Kate()[0]).find("Subject: [Spam] offer\r\n"), std::string::npos)
      << "the spam actions tagged the delivered copy";

  TPOP3ClientConnection genuine = Session("meeting", "see you at ten");
  DeliverDownloadedMessage(genuine, false, nullptr, 0);
  EXPECT_FALSE(genuine.IsSpam);
  EXPECT_EQ(Kate().size(), 2u);
  // Session wrote its message under temp/, so an empty temp folder shows delivery removed the
  // downloaded file for both messages.
  EXPECT_TRUE(FilesEndingIn(installation_.Native("temp/"), "").empty()) << "no copy is left behind";

  // With the engine switched off in the settings the message is not checked.
  ServerSettings().SetSpamEngineActive(false);
  TPOP3ClientConnection unchecked = Session("offer", "you have won a prize");
  DeliverDownloadedMessage(unchecked, false, nullptr, 0);
  EXPECT_FALSE(unchecked.IsSpam);
  EXPECT_EQ(Kate().size(), 3u);
}

// The body does not match T_PRIZE, so the message is held by challenge-response alone, with
// SpamChallengeUnMarked on and no subject tag.
TEST_F(DownloadedSpam, ChallengeResponseHoldsTheMessageOfAnUnknownSender) {
  std::string whyNot;
  const std::string connection =
      testsupport::BackendConnection(testsupport::TBackend::SQLite, installation_.Native("config/challenge.db"), whyNot);
  ASSERT_FALSE(connection.empty()) << whyNot;
  ASSERT_TRUE(LoadDatabaseLibraryFrom(CORVANE_DBLIB_DIR));
  // Tables are dropped before being created so rows left by an earlier run cannot make the sender
  // already known.
  DBChallengeDropTables(connection);
  ASSERT_TRUE(DBChallengeCreateTables(connection)) << DBGetErrorString();
  TSpamSettings s = *SpamSettings();
  s.SpamChallenge = true;
  s.SpamChallengeUnMarked = true;
  s.AddSubject = false;
  s.SpamChallengeConnection = connection;
  SetSpamSettings(s);

  TPOP3ClientConnection session = Session("hello", "a genuine message");
  DeliverDownloadedMessage(session, false, nullptr, 0);
  EXPECT_TRUE(Kate().empty()) << "held, not delivered";
  std::string status, folder;
  // The lookup yields the folder name under spam/challenge/ where the held copy is kept.
  EXPECT_TRUE(LookupSenderChallenge("bob@remote.example", "kate@example.com", status, folder));
  EXPECT_FALSE(folder.empty());
  EXPECT_EQ(FilesEndingIn(installation_.Native("spam/challenge/" + folder + "/"), ".tmp").size(), 1u);
  // The challenge mail goes to the sender.
  const auto queued = FilesEndingIn(installation_.Native("mail/forward/"), ".tmp");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_NE(TempDir::read(queued[0]).find("To: <bob@remote.example>"), std::string::npos);
  // Dropped again so the database holds no challenge for the next run.
  DBChallengeDropTables(connection);
}

}  // namespace
