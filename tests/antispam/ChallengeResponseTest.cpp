// Challenge-response end to end on an installation with domains and user
// mailboxes, with the challenge store of the database library on SQLite and
// on PostgreSQL: a message is held, the sender is challenged, confirms with
// the code, the held message reaches the mailbox and the sender is
// remembered; the monitor's operations; codes, folder keys and the record.
#include "antispam/ChallengeResponse.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "antispam/SpamActions.h"
#include "antispam/SpamSettingsUnit.h"
#include "delivery/Delivery.h"
#include "delivery/DeliveryEngineWiring.h"
#include "foundation/FileUnit.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountFixture.h"
#include "store/data/DatabaseLibrary.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerSettingsState.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;
using testsupport::BackendName;
using testsupport::TBackend;

// The one remote sender in every fixture test. Status looks entries up under this address for the
// owner it is given.
const char* const kSender = "bob@remote.example";

// example.com (primary) with the users john, mary and kate, other.org, and
// third.net as a backup domain; the spam folder below the installation; the
// challenge store in a database of its own.
class ChallengeStore : public testing::TestWithParam<TBackend> {
 protected:
  // The store connection comes first, so an unreachable PostgreSQL back-end skips the test before
  // anything else is built. Then come the tables, accounts, backup domain, spam folder, settings
  // and delivery wiring.
  void SetUp() override {
    std::string whyNot;
    connection_ = testsupport::BackendConnection(GetParam(), installation_.Native("config/challenge.db"), whyNot);
    if (connection_.empty()) GTEST_SKIP() << "PostgreSQL back-end skipped: " << whyNot;
    ASSERT_TRUE(LoadDatabaseLibraryFrom(CORVANE_DBLIB_DIR));
    // The tables are dropped before creation so rows from an earlier test or run cannot leak into
    // this one.
    DBChallengeDropTables(connection_);
    ASSERT_TRUE(DBChallengeCreateTables(connection_)) << DBGetErrorString();

    installation_.WithTempFolder().WithHostName("mail.example.com");
    for (const char* alias : {"john", "mary", "kate"}) User(alias);
    TDomainRecord backup;
    LoadDomainRecord("third.net", backup);  // no "domain.cfg" yet: a fresh record
    // Domain type 3 makes third.net the backup domain the fixture comment names.
    // WhoIsNeverHeldAndManualMode relies on it to hold mail for an address with no account.
    backup.SetDomainType(3);
    ASSERT_TRUE(SaveDomainRecord(backup, GetDomainIndex("third.net", false), false));

    // The spam folder is resolved below the installation, so challenge folders land under
    // spam/challenge/, where Challenges() looks.
    SetSpamFolderSources(installation_.Install(), "");
    ResolveSpamFolder();
    oldSpam_ = *SpamSettings();
    // The settings value is default-constructed rather than copied from the saved one, so only the
    // challenge switches set here differ from it.
    TSpamSettings s;
    s.SpamChallenge = true;
    s.SpamChallengeUnMarked = true;  // every genuine message is challenged
    s.SpamChallengeGroupWare = false;
    s.SpamBypassGroupware = false;
    s.AddSubject = false;
    s.SpamChallengeConnection = connection_;
    SetSpamSettings(s);
    SetMessageEngineServices({});
    // Delivery is wired so released messages reach mailboxes and challenge mails reach the
    // outgoing queue. AFailingStoreLetsTheMessageGoOnAndKeepsNothing unwires it for a while to
    // test a release that cannot deliver.
    testsupport::WireDeliveryEngine();
  }

  // TearDown undoes SetUp in reverse order. It drops the tables only when a connection was made
  // and the library is loaded, since a skipped PostgreSQL run has neither.
  void TearDown() override {
    SetMessageEngineServices({});
    SetSpamSettings(oldSpam_);
    SetSpamFolderSources("", "");
    if (!connection_.empty() && DatabaseLibraryLoaded()) DBChallengeDropTables(connection_);
  }

  void User(const std::string& alias) {
    TAccountRecord r = MakeAccount(TAccountType::User, alias, alias, "pw");
    r.SetMailboxFolder("example.com\\" + alias + "\\");
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", r, number, ""));
  }

  // Changes the current settings in place, keeping whatever earlier steps of the same test set.
  void Settings(const std::function<void(TSpamSettings&)>& change) {
    TSpamSettings s = *SpamSettings();
    change(s);
    SetSpamSettings(s);
  }

  // A received message from sender to the recipients.
  TSMTPConnection Message(const std::string& sender, const std::string& recipients,
                          const std::string& subject = "hello") {
    // The body has a line starting with two dots and ends with the SMTP end marker, so the
    // byte-for-byte comparisons of held and delivered copies cover both.
    const std::string body = "From: " + sender + "\r\nTo: " + recipients + "\r\nSubject: " + subject +
                             "\r\n\r\nDear friend,\r\n..a dotted line\r\n.\r\n";
    TSMTPConnection r;
    r.Sender = "<" + sender + ">";
    // The running counter gives each message its own temp file, so several messages in one test do
    // not overwrite each other.
    r.MessageFile = installation_.Write("temp/in" + std::to_string(++messages_) + ".tmp", body);
    r.MessageSize = static_cast<std::uint32_t>(body.size());
    SetRecipientList(r, recipients);
    r.State = 0;
    r.HasRemoteIP = true;
    // This address is read back from the challenge record in
    // HoldChallengeConfirmDeliverAndRemember.
    r.RemoteIP = "192.0.2.7";
    return r;
  }

  struct TOutcome {
    bool result, consumed, held;
  };
  // Gathers ApplySpamActions' return value and its two out flags into one value: whether the
  // message was taken out of normal delivery, and whether it was held for a challenge.
  TOutcome Apply(TSMTPConnection& r) {
    bool consumed = false, held = false;
    const bool result = ApplySpamActions(r, consumed, held);
    return {result, consumed, held};
  }

  std::string Challenges() const { return installation_.Native("spam/challenge/"); }
  // Sorted names of the challenge folders. The error_code keeps a missing folder from throwing, so
  // no challenges gives an empty list.
  std::vector<std::string> Folders() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Challenges(), ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Challenge mails are written as .tmp files to the outgoing queue under mail/forward/.
  std::vector<std::string> Queue() const { return testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp"); }
  std::vector<std::string> Mailbox(const std::string& alias) const {
    return testsupport::FilesEndingIn(installation_.Native("mail/example.com/" + alias + "/"), ".tmp");
  }
  // Returns "none" when the store has no entry for kSender and this owner, otherwise the status
  // text. The folder key is handed back through key when one is asked for.
  std::string Status(const std::string& owner, std::string* key = nullptr) {
    std::string status, folder;
    if (!LookupSenderChallenge(kSender, owner, status, folder)) return "none";
    if (key) *key = folder;
    return status;
  }
  std::string StoredCode(const std::string& key) {
    TChallengeRecord r;
    EXPECT_TRUE(ReadChallengeRecord(key, r));
    return r.Code();
  }

  TAccountInstallation installation_;
  std::string connection_;
  TSpamSettings oldSpam_;
  int messages_ = 0;
};

TEST_P(ChallengeStore, HoldChallengeConfirmDeliverAndRemember) {
  TSMTPConnection first = Message(kSender, "john@example.com");
  const std::string original = testsupport::TempDir::read(first.MessageFile);
  const TOutcome held = Apply(first);
  EXPECT_TRUE(held.result);
  EXPECT_TRUE(held.consumed);
  EXPECT_TRUE(held.held);
  EXPECT_EQ(first.SpamClass, 4);

  std::string key;
  // Status "2" means the sender is waiting. The key is 32 lower-case hex digits and names the one
  // challenge folder.
  ASSERT_EQ(Status("john@example.com", &key), "2");
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{32}"))) << key;
  ASSERT_EQ(Folders(), std::vector<std::string>{key});
  const auto dats = testsupport::FilesEndingIn(Challenges() + key, ".dat");
  ASSERT_EQ(dats.size(), 2u);  // the held message's and challenge.dat
  const auto copies = testsupport::FilesEndingIn(Challenges() + key, ".tmp");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(testsupport::TempDir::read(copies[0]), original);
  // The held message's .dat holds, each on its own CR LF line, the sender, the recipients (each in
  // angle brackets and ending in a semicolon) and the recipient count.
  EXPECT_EQ(testsupport::TempDir::read(copies[0].substr(0, copies[0].size() - 4) + ".dat"),
            "bob@remote.example\r\n<john@example.com>;\r\n1\r\n");
  TChallengeRecord record;
  ASSERT_TRUE(ReadChallengeRecord(key, record));
  EXPECT_EQ(record.Sender(), "bob@remote.example");
  EXPECT_EQ(record.Owner(), "john@example.com");
  EXPECT_EQ(record.RemoteIP(), "192.0.2.7");
  // The code is kept to show later that it no longer works once the folder is gone.
  const std::string code = record.Code();

  // The challenge mail waits in the outgoing queue for the sender.
  const auto queued = Queue();
  ASSERT_EQ(queued.size(), 1u);
  const std::string mail = testsupport::TempDir::read(queued[0]);
  // The link in the mail is the default challenge URL with the folder key as its folder query
  // parameter.
  const std::string url = DefaultChallengeURL() + "?folder=" + key;
  // The challenge mail has an empty From: <> and goes To: the sender in angle brackets, with a
  // Received: line right after.
  EXPECT_NE(mail.find("\r\nFrom: <>\r\nTo: <bob@remote.example>\r\nReceived: "), std::string::npos) << mail;
  EXPECT_NE(mail.find("\r\nSubject: [Challenge Response] Confirm your email by visiting " + url + "\r\n"),
            std::string::npos)
      << mail;
  EXPECT_NE(mail.find("has been just received by example.com dezazizuvi.\r\n"), std::string::npos);
  EXPECT_NE(mail.find("\r\nSubject: hello\r\n"), std::string::npos) << "the held message's subject in the body";
  EXPECT_NE(mail.find("\r\n" + url + "\r\n"), std::string::npos);
  // The queued file ends with the SMTP end marker.
  EXPECT_EQ(mail.substr(mail.size() - 5), "\r\n.\r\n");
  EXPECT_TRUE(Mailbox("john").empty());

  // A wrong code changes nothing.
  EXPECT_FALSE(AuthorizeChallenge(key, "ABCD EFGH", false));
  // An empty code is refused too when the third argument is false. The monitor and folder-key
  // tests pass true to release without a code.
  EXPECT_FALSE(AuthorizeChallenge(key, "", false));
  EXPECT_EQ(Status("john@example.com"), "2");

  // The code as a person types it: lower case, blanks and hyphens moved.
  std::string typed = NormalizeChallengeCode(code);
  // For a normalised code "abcdefgh" this gives "ab cde-fgh". Blanks and hyphens in new places
  // must not stop the match.
  typed = typed.substr(0, 2) + " " + typed.substr(2, 3) + "-" + typed.substr(5);
  ASSERT_TRUE(AuthorizeChallenge(key, typed, false));
  // Status "1" after the right code: the sender is authorised for john, and john gets the held
  // copy unchanged.
  EXPECT_EQ(Status("john@example.com"), "1");
  const auto delivered = Mailbox("john");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(testsupport::TempDir::read(delivered[0]), original);
  EXPECT_TRUE(Folders().empty()) << "the folder goes once its messages are delivered";
  // The same code again finds no folder.
  EXPECT_FALSE(AuthorizeChallenge(key, code, false));

  // The sender is remembered: the next message goes on.
  TSMTPConnection second = Message(kSender, "john@example.com");
  const TOutcome next = Apply(second);
  EXPECT_TRUE(next.result);
  // For the remembered sender, the message goes on with nothing consumed or held, and it is not
  // marked spam.
  EXPECT_FALSE(next.consumed);
  EXPECT_FALSE(next.held);
  EXPECT_FALSE(second.IsSpam);
  EXPECT_EQ(Queue().size(), 1u) << "no second challenge";
}

TEST_P(ChallengeStore, AWaitingSenderJoinsItsFolderAndIsChallengedOnce) {
  for (const bool sendOnce : {true, false}) {
    SCOPED_TRACE(sendOnce ? "send once" : "send every time");
    // Each round starts with no store entry, no folders and an empty queue, so both settings are
    // compared from the same start.
    Settings([&](TSpamSettings& s) { s.SpamChallengeSendOnce = sendOnce; });
    DBChallengeDeleteEmail(connection_, "john@example.com", kSender);
    fs::remove_all(Challenges());
    fs::remove_all(installation_.Native("mail/forward"));
    for (int i = 0; i < 2; ++i) {
      TSMTPConnection r = Message(kSender, "john@example.com");
      EXPECT_TRUE(Apply(r).held);
    }
    ASSERT_EQ(Folders().size(), 1u);
    EXPECT_EQ(testsupport::FilesEndingIn(Challenges() + Folders()[0], ".tmp").size(), 2u);
    // The second message joins the first one's folder instead of making a new one. Only the number
    // of challenge mails depends on SpamChallengeSendOnce: one when set, one per message
    // otherwise.
    EXPECT_EQ(Queue().size(), sendOnce ? 1u : 2u);
  }
}

TEST_P(ChallengeStore, SeparateUsersHoldsACopyPerRecipientOrOneForAll) {
  const std::string three = "john@example.com;mary@example.com;kate@example.com";
  // mary has authorised the sender before.
  ASSERT_TRUE(DBAddSenderChallenge(connection_, kSender, "mary@example.com", "old", "1"));

  // Off: only the first recipient decides; one copy holds all three.
  TSMTPConnection all = Message(kSender, three);
  TOutcome outcome = Apply(all);
  EXPECT_TRUE(outcome.held);
  ASSERT_EQ(Folders().size(), 1u);
  const auto dats = testsupport::FilesEndingIn(Challenges() + Folders()[0], ".dat");
  ASSERT_EQ(dats.size(), 2u);
  // Of the two .dat files, the one not named challenge.dat is the held message's recipient list.
  const std::string heldDat = dats[0].find("challenge.dat") == std::string::npos ? dats[0] : dats[1];
  EXPECT_EQ(testsupport::TempDir::read(heldDat),
            "bob@remote.example\r\n<john@example.com>;<mary@example.com>;<kate@example.com>;\r\n3\r\n");
  EXPECT_EQ(Queue().size(), 1u);

  // On: john and kate each get a held copy of their own, mary gets the
  // message; it goes on for the recipients already authorised.
  fs::remove_all(Challenges());
  fs::remove_all(installation_.Native("mail/forward"));
  DBChallengeDeleteEmail(connection_, "john@example.com", kSender);
  // John's entry from the first half is deleted before the switch, so john is challenged afresh.
  Settings([](TSpamSettings& s) { s.SpamChallengeSeparateUsers = true; });
  TSMTPConnection each = Message(kSender, three);
  outcome = Apply(each);
  EXPECT_TRUE(outcome.result);
  EXPECT_FALSE(outcome.held);
  EXPECT_FALSE(outcome.consumed);
  // John and kate, who are held, become DoNotDeliver and mary becomes NotSpam. ApplySpamActions
  // reports neither held nor consumed because the message still goes on for mary.
  EXPECT_EQ(GetRecipientStatus(each, 0), TRecipientStatus::DoNotDeliver);
  EXPECT_EQ(GetRecipientStatus(each, 1), TRecipientStatus::NotSpam);
  EXPECT_EQ(GetRecipientStatus(each, 2), TRecipientStatus::DoNotDeliver);
  ASSERT_EQ(Folders().size(), 2u);
  std::set<std::string> lists;
  for (const std::string& folder : Folders())
    for (const std::string& dat : testsupport::FilesEndingIn(Challenges() + folder, ".dat"))
      if (dat.find("challenge.dat") == std::string::npos) lists.insert(testsupport::TempDir::read(dat));
  EXPECT_EQ(lists, (std::set<std::string>{"bob@remote.example\r\n<john@example.com>;\r\n1\r\n",
                                          "bob@remote.example\r\n<kate@example.com>;\r\n1\r\n"}));
  // One challenge mail is queued per held copy, so two for john and kate.
  EXPECT_EQ(Queue().size(), 2u);
  EXPECT_EQ(Status("john@example.com"), "2");
  EXPECT_EQ(Status("kate@example.com"), "2");

  // Delivered now, only mary gets it.
  each.State = kConnectionReady;
  ASSERT_TRUE(DeliverMessage(each, false));
  EXPECT_EQ(Mailbox("mary").size(), 1u);
  EXPECT_TRUE(Mailbox("john").empty());
  EXPECT_TRUE(Mailbox("kate").empty());
}

TEST_P(ChallengeStore, TheStoresAnswersForAKnownSender) {
  struct TCase {
    const char* status;
    bool result, consumed, held, spam;
  } cases[] = {
      {"0", true, false, false, true},   // deliver as spam
      {"1", true, false, false, false},  // deliver as genuine
      {"3", false, false, false, true},  // delete
      {"4", true, true, false, true},    // taken over
      {"2", true, true, true, false},    // still waiting: held again, no second mail
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.status);
    fs::remove_all(installation_.Native("mail/forward"));
    // Each round stores the status under test for kSender and john, with "known" as the folder
    // key.
    ASSERT_TRUE(DBAddSenderChallenge(connection_, kSender, "john@example.com", "known", c.status));
    TSMTPConnection r = Message(kSender, "john@example.com");
    const TOutcome outcome = Apply(r);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.consumed, c.consumed);
    EXPECT_EQ(outcome.held, c.held);
    EXPECT_EQ(r.IsSpam, c.spam);
    // The queue is cleared each round and must stay empty in every case, so a stored status never
    // sends a new challenge mail.
    EXPECT_TRUE(Queue().empty());
  }
  // Only the status "2" round held a copy, and it went into the folder named by the stored key.
  EXPECT_EQ(testsupport::FilesEndingIn(Challenges() + "known", ".tmp").size(), 1u);
}

TEST_P(ChallengeStore, WhoIsNeverHeldAndManualMode) {
  struct TCase {
    const char* name;
    std::string sender, recipients;
    bool held;
  } cases[] = {
      {"null sender", "", "john@example.com", false},
      {"no account in a standard domain", kSender, "nobody@example.com", false},
      {"remote recipients only", kSender, "someone@elsewhere.example", false},
      {"backup domain without an account", kSender, "anyone@third.net", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSMTPConnection r = Message(c.sender, c.recipients);
    if (c.sender.empty()) r.Sender = "<>";
    // Only the backup-domain address is held, even without an account. An unknown address in the
    // standard domain, remote recipients and the null sender are not held.
    EXPECT_EQ(Apply(r).held, c.held);
  }
  std::string status, key;
  // The backup-domain hold made an entry owned by the full recipient address, and its challenge
  // mail is the only one queued.
  EXPECT_TRUE(LookupSenderChallenge(kSender, "anyone@third.net", status, key));
  EXPECT_EQ(Queue().size(), 1u);

  // Manual: held, but no challenge mail.
  Settings([](TSpamSettings& s) { s.SpamChallengeManual = true; });
  TSMTPConnection r = Message(kSender, "john@example.com");
  EXPECT_TRUE(Apply(r).held);
  EXPECT_EQ(Status("john@example.com"), "2");
  EXPECT_EQ(Queue().size(), 1u);
}

TEST_P(ChallengeStore, MonitorListsReleasesShowsAndDeletes) {
  TSMTPConnection forJohn = Message(kSender, "john@example.com");
  TSMTPConnection forMary = Message(kSender, "mary@example.com", "second");
  // mary's message has its own entry, so the first recipient decides for it.
  Apply(forJohn);
  Apply(forMary);
  std::string johnKey, maryKey;
  Status("john@example.com", &johnKey);
  Status("mary@example.com", &maryKey);
  ASSERT_FALSE(johnKey.empty());
  ASSERT_FALSE(maryKey.empty());

  // Empty arguments list every entry, one line each, up to the maximum of 100. Here that is john's
  // and mary's.
  const std::string all = ListChallengeQueue("", "", 100);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2) << all;
  // A condition in this form narrows the list. Each line starts with the sender, then holds the
  // key, status and owner separated by semicolons.
  const std::string johns = ListChallengeQueue("", " WHERE SndAuthorized = '2' AND SndOwner = 'john@example.com'", 100);
  EXPECT_EQ(johns.substr(0, johns.find(';')), kSender);
  EXPECT_NE(johns.find(";" + johnKey + ";2;john@example.com\n"), std::string::npos) << johns;
  // A maximum of 1 returns exactly the first line of the full list.
  EXPECT_EQ(ListChallengeQueue("", "", 1).size(), all.find('\n') + 1) << "the maximum";
  // Hostile conditions give nothing, and the store is still there.
  for (const char* hostile : {"WHERE 1=1", "WHERE SndEmail = 'x' OR 1=1", "WHERE SndEmail = 'a'; DROP TABLE sender_challenge",
                              "WHERE SndEmail = 'x'' OR ''1''=''1'", "WHERE SndFolder <> ''"}) {
    SCOPED_TRACE(hostile);
    EXPECT_EQ(ListChallengeQueue("", hostile, 100), "");
  }
  // The full list is unchanged after the rejected conditions, so none of them reached the tables.
  EXPECT_EQ(ListChallengeQueue("", "", 100), all);

  // Shown, then released without a code.
  const std::string shown = GetChallengeMessageFile(johnKey);
  // The shown file lies inside the folder named by the key and is the held message with its
  // subject.
  EXPECT_EQ(NativePath(shown).rfind(Challenges() + johnKey + "/", 0), 0u) << shown;
  EXPECT_NE(testsupport::TempDir::read(NativePath(shown)).find("Subject: hello"), std::string::npos);
  // AuthorizeChallengeFolder releases by key alone. John gets the message, the status becomes "1",
  // and no message file is left to show.
  ASSERT_TRUE(AuthorizeChallengeFolder(johnKey));
  EXPECT_EQ(Mailbox("john").size(), 1u);
  EXPECT_EQ(Status("john@example.com"), "1");
  EXPECT_EQ(GetChallengeMessageFile(johnKey), "");

  // Deleted: entry and folder go, nothing is delivered.
  EXPECT_TRUE(DeleteSenderChallenge("mary@example.com", kSender, maryKey));
  EXPECT_EQ(Status("mary@example.com"), "none");
  EXPECT_FALSE(fs::exists(Challenges() + maryKey));
  EXPECT_TRUE(Mailbox("mary").empty());
  // A second delete fails, and so does a release of the deleted key.
  EXPECT_FALSE(DeleteSenderChallenge("mary@example.com", kSender, maryKey)) << "twice";
  EXPECT_FALSE(AuthorizeChallengeFolder(maryKey));
}

TEST_P(ChallengeStore, FolderKeysStayInsideTheChallengeFolder) {
  TSMTPConnection r = Message(kSender, "john@example.com");
  Apply(r);
  std::string key;
  Status("john@example.com", &key);
  // Something outside, reached by a link inside the challenge folder.
  installation_.Write("outside/challenge.dat", std::string(1024, '\0'));
  installation_.Write("outside/keep.tmp", "precious");
  fs::create_directory_symlink(installation_.Native("outside"), Challenges() + "link");

  // For each of these keys, any folder path ChallengeFolder returns stays below the challenge
  // folder. No message is shown, nothing is released even without a code, and a delete removes
  // neither the outside file nor john's real folder.
  for (const std::string& hostile : {std::string(".."), std::string("."), std::string(""), std::string("../../outside"),
                                     std::string("..\\..\\outside"), std::string("link"), std::string("link/"),
                                     key + std::string(1, '\0') + "x"}) {
    SCOPED_TRACE(hostile);
    const std::string folder = ChallengeFolder(hostile);
    if (!folder.empty()) {
      EXPECT_EQ(NativePath(folder).rfind(Challenges(), 0), 0u) << folder;
    }
    EXPECT_EQ(GetChallengeMessageFile(hostile), "");
    EXPECT_FALSE(AuthorizeChallenge(hostile, "", true));
    // Eve's entry is added again each round, so the delete has an entry to act on.
    ASSERT_TRUE(DBAddSenderChallenge(connection_, "eve@remote.example", "john@example.com", "x", "2"));
    DeleteSenderChallenge("john@example.com", "eve@remote.example", hostile);
    EXPECT_TRUE(fs::exists(installation_.Native("outside/keep.tmp")));
    EXPECT_TRUE(fs::exists(Challenges() + key + "/challenge.dat")) << "another sender's folder";
  }
  // "../../outside" becomes a folder name starting with a dot below spam\challenge\, in the
  // installation's backslash form.
  EXPECT_EQ(ChallengeFolder("../../outside"), installation_.Install() + "spam\\challenge\\.outside\\");
  // A challenge.dat that is a link is not read.
  fs::create_directories(Challenges() + "linked");
  fs::create_symlink(installation_.Native("outside/challenge.dat"), Challenges() + "linked/challenge.dat");
  TChallengeRecord record;
  // Reading the record and releasing both refuse a challenge.dat reached through a symbolic link.
  EXPECT_FALSE(ReadChallengeRecord("linked", record));
  EXPECT_FALSE(AuthorizeChallenge("linked", "", true));
}

TEST_P(ChallengeStore, HeldFilesAreOwnerOnlyAndAKilledHoldIsNeverTheHeldMessage) {
  TSMTPConnection r = Message(kSender, "john@example.com");
  ASSERT_TRUE(Apply(r).held);
  std::string key;
  ASSERT_EQ(Status("john@example.com", &key), "2");
  const std::string folder = Challenges() + key + "/";

  // The code, the held mail and its addresses are readable by the owner only,
  // and so is the store when it is a file.
  const auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(folder + "challenge.dat"), 0600u);
  std::vector<std::string> held;
  for (const auto& entry : fs::directory_iterator(folder)) held.push_back(entry.path().string());
  // Three files: challenge.dat plus the held message's .tmp and .dat.
  EXPECT_EQ(held.size(), 3u);
  for (const std::string& file : held) EXPECT_EQ(mode(file), 0600u) << file;
  // Only the SQLite store is a file whose mode can be checked.
  if (GetParam() == TBackend::SQLite) {
    EXPECT_EQ(mode(installation_.Native("config/challenge.db")), 0600u);
  }

  // What killed holds leave: a message still in its hidden temporary, and a
  // message stored without its ".dat" (named to sort first).
  installation_.Write("spam/challenge/" + key + "/.msg00000000000000ff.tm$", "From: eve\r\n\r\nhalf");
  installation_.Write("spam/challenge/" + key + "/!!orphan.tmp", "From: eve\r\n\r\nno pair\r\n.\r\n");
  const std::string shown = GetChallengeMessageFile(key);
  EXPECT_NE(testsupport::TempDir::read(NativePath(shown)).find("Subject: hello"), std::string::npos) << shown;
  // A folder holding nothing but such leftovers shows no message, and its
  // release delivers nothing.
  installation_.Write("spam/challenge/killed/challenge.dat", testsupport::TempDir::read(folder + "challenge.dat"));
  installation_.Write("spam/challenge/killed/.msg00000000000000fe.tm$", "half");
  installation_.Write("spam/challenge/killed/!!orphan.tmp", "From: eve\r\n\r\nno pair\r\n.\r\n");
  EXPECT_EQ(GetChallengeMessageFile("killed"), "");
  ASSERT_TRUE(AuthorizeChallenge("killed", "", true));
  EXPECT_TRUE(Mailbox("john").empty());
}

TEST_P(ChallengeStore, AFailingStoreLetsTheMessageGoOnAndKeepsNothing) {
  // A database without the challenge tables: every call fails.
  Settings([&](TSpamSettings& s) {
    s.SpamChallengeConnection = testsupport::SqliteConnectionString(installation_.Native("config/empty.db"));
  });
  TSMTPConnection r = Message(kSender, "john@example.com");
  const TOutcome outcome = Apply(r);
  // A failing store lets the message continue, not held and not consumed. It leaves no folder and
  // no challenge mail, and the list comes back empty.
  EXPECT_TRUE(outcome.result);
  EXPECT_FALSE(outcome.held);
  EXPECT_FALSE(outcome.consumed);
  EXPECT_TRUE(Folders().empty());
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(ListChallengeQueue("", "", 10), "");

  // A held message that cannot be delivered stays for a later release.
  Settings([&](TSpamSettings& s) { s.SpamChallengeConnection = connection_; });
  TSMTPConnection again = Message(kSender, "john@example.com");
  ASSERT_TRUE(Apply(again).held);
  std::string key;
  Status("john@example.com", &key);
  // With services reset nothing can be delivered. The release still reports true, but the held
  // copy stays in its folder.
  SetMessageEngineServices({});
  EXPECT_TRUE(AuthorizeChallengeFolder(key));
  EXPECT_EQ(testsupport::FilesEndingIn(Challenges() + key, ".tmp").size(), 1u);
  testsupport::WireDeliveryEngine();
  // With delivery wired again, a second release of the same key delivers the message and removes
  // the folder.
  EXPECT_TRUE(AuthorizeChallengeFolder(key));
  EXPECT_EQ(Mailbox("john").size(), 1u);
  EXPECT_FALSE(fs::exists(Challenges() + key));
}

TEST_P(ChallengeStore, WhichMessagesTheSpamActionsChallenge) {
  // This authorised sender is used by the case for spam from an authorised sender.
  ASSERT_TRUE(DBAddSenderChallenge(connection_, "known@remote.example", "john@example.com", "k", "1"));
  struct TCase {
    const char* name;
    std::function<void(TSpamSettings&)> settings;
    std::function<void(TSMTPConnection&)> message;
    bool held, spamAfter;
  } cases[] = {
      {"genuine, nothing selects it", [](TSpamSettings&) {}, [](TSMTPConnection&) {}, false, false},
      {"spam with Marked", [](TSpamSettings& s) { s.SpamChallengeMarked = true; },
       [](TSMTPConnection& r) { r.IsSpam = true; }, true, true},
      {"spam of an authorised sender with Marked",
       [](TSpamSettings& s) { s.SpamChallengeMarked = true; },
       [](TSMTPConnection& r) {
         // Spam from an authorised sender is not held and loses its spam mark.
         r.IsSpam = true;
         r.Sender = "<known@remote.example>";
       },
       false, false},
      {"spam is only looked up", [](TSpamSettings&) {}, [](TSMTPConnection& r) { r.IsSpam = true; }, false, true},
      {"Bayes percent inside the range", [](TSpamSettings& s) { s.SpamChallengePerc = true; },
       [](TSMTPConnection& r) { r.BayesScore = 5000; }, true, false},
      {"Bayes percent above the range", [](TSpamSettings& s) { s.SpamChallengePerc = true; },
       [](TSMTPConnection& r) { r.BayesScore = 9500; }, false, false},
      {"no whole point between 2 and 3", [](TSpamSettings& s) { s.SpamChallengeSAPerc = true; },
       [](TSMTPConnection& r) { r.SpamScore = 299; }, false, false},
      {"3 points between 2 and 5",
       [](TSpamSettings& s) {
         s.SpamChallengeSAPerc = true;
         // Raising SpamChallengeSASpam to 5 makes a score of 399 fall in the range, where 299 in
         // the previous case did not.
         s.SpamChallengeSASpam = 5;
       },
       [](TSMTPConnection& r) { r.SpamScore = 399; }, true, false},
      {"accepted by a black and white rule", [](TSpamSettings& s) { s.SpamChallengeUnMarked = true; },
       [](TSMTPConnection& r) { r.SpamChecked = true; }, false, false},
      {"local user's mail", [](TSpamSettings& s) { s.SpamChallengeUnMarked = true; },
       [](TSMTPConnection& r) { r.SentByLocalUser = true; }, false, false},
      {"single recipient that is no user", [](TSpamSettings& s) { s.SpamChallengeUnMarked = true; },
       [](TSMTPConnection& r) { r.RecipientNotUser = true; }, false, false},
  };
  // Every case starts from the fixture settings with the unmarked switch off, so each case turns
  // on only what it tests.
  const TSpamSettings base = [&] {
    TSpamSettings s = *SpamSettings();
    s.SpamChallengeUnMarked = false;
    return s;
  }();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSpamSettings s = base;
    c.settings(s);
    SetSpamSettings(s);
    // John's entry for kSender is removed each round, so an earlier hold's status "2" cannot
    // decide the next case.
    DBChallengeDeleteEmail(connection_, "john@example.com", kSender);
    TSMTPConnection r = Message(kSender, "john@example.com");
    c.message(r);
    EXPECT_EQ(Apply(r).held, c.held);
    EXPECT_EQ(r.IsSpam, c.spamAfter);
  }

  // A restricted access mode exempts a domain without the challenge flag.
  TSpamSettings s = base;
  s.SpamChallengeUnMarked = true;
  SetSpamSettings(s);
  ServerSettings().SetChallengeAccessMode(5);
  TSMTPConnection exempt = Message(kSender, "john@example.com");
  EXPECT_FALSE(Apply(exempt).held);
  // Back at mode 0 the same connection is held, so the exemption came from the access mode alone.
  ServerSettings().SetChallengeAccessMode(0);
  EXPECT_TRUE(Apply(exempt).held);
}

// Each fixture test runs once on SQLite and once on PostgreSQL, and BackendName names the
// instances.
INSTANTIATE_TEST_SUITE_P(Backends, ChallengeStore, testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         BackendName);

TEST(ChallengeCode, ShapeAlphabetAndSpread) {
  const std::regex shape("[A-Z2-9]{4} [A-Z2-9]{4}");
  std::set<std::string> seen;
  for (int i = 0; i < 400; ++i) {
    const std::string code = MakeChallengeCode();
    ASSERT_TRUE(std::regex_match(code, shape)) << code;
    int digits = 0;
    for (const char c : code) {
      if (c >= '0' && c <= '9') {
        ++digits;
        EXPECT_NE(std::string("23456789").find(c), std::string::npos) << code;
      } else if (c != ' ') {
        EXPECT_NE(std::string("ABCDEFGHJKLMNPQRSTUVWXYZ").find(c), std::string::npos) << code;
      }
    }
    EXPECT_EQ(digits, 2) << code;
    seen.insert(code);
  }
  // 400 codes must give more than 395 distinct values.
  EXPECT_GT(seen.size(), 395u);
  // Normalising drops blanks and hyphens and lowers the case.
  EXPECT_EQ(NormalizeChallengeCode(" ab cd-EF2G "), "abcdef2g");
  EXPECT_EQ(NormalizeChallengeCode("ABCD EF2G"), "abcdef2g");
}

TEST(ChallengeRecord, LayoutAndReadingOddFiles) {
  // The record is 1024 bytes, with Sender first and later fields at 256, 512 and 768. The last
  // field holds at most 255 bytes.
  static_assert(TChallengeRecord::kSize == 1024);
  const auto& f = ChallengeRecordLayout::kFields;
  EXPECT_EQ(f[0].name, "Sender");
  EXPECT_EQ(f[1].offset, 256u);
  EXPECT_EQ(f[2].offset, 512u);
  EXPECT_EQ(f[3].offset, 768u);
  EXPECT_EQ(f[3].capacity, 255u);

  TAccountInstallation installation;
  SetSpamFolderSources(installation.Install(), "");
  ResolveSpamFolder();
  TChallengeRecord written;
  written.SetSender("a@b.example");
  written.SetOwner("c@d.example");
  written.SetCode("ABCD EF2G");
  written.SetRemoteIP("::1");
  installation.Write("spam/challenge/k/challenge.dat",
                     std::string(reinterpret_cast<const char*>(written.data()), written.size()));
  TChallengeRecord read;
  ASSERT_TRUE(ReadChallengeRecord("k", read));
  EXPECT_EQ(read.Bytes(), written.Bytes());
  EXPECT_EQ(read.Code(), "ABCD EF2G");

  // Short files and folders without a record are refused.
  installation.Write("spam/challenge/short/challenge.dat", std::string(1023, 'x'));
  EXPECT_FALSE(ReadChallengeRecord("short", read));
  EXPECT_FALSE(ReadChallengeRecord("missing", read));

  // Held-message files as a hand or a crash may leave them.
  struct TCase {
    const char* text;
    bool ok;
    int count;
  } cases[] = {
      {"", false, 0},
      {"a@b.example\r\n", false, 0},
      {"a@b.example\r\n<c@d.example>;<e@f.example>;\r\n999\r\n", true, 2},
      {"a@b.example\n<c@d.example>;\n", true, 1},
      {"\r\n<c@d.example>;\r\n1\r\n", false, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    installation.Write("spam/challenge/k/m.dat", c.text);
    // Each case has a .tmp with the same base name, which becomes the loaded message file on
    // success.
    installation.Write("spam/challenge/k/m.tmp", "x\r\n.\r\n");
    TSMTPConnection r;
    EXPECT_EQ(LoadHeldMessage(r, ChallengeFolder("k"), "m.dat"), c.ok);
    EXPECT_EQ(r.RecipientCount, c.count);
    if (c.ok) {
      EXPECT_EQ(r.MessageFile.str(), ChallengeFolder("k") + "m.tmp");
    }
  }
  // The spam folder sources are cleared so later tests do not inherit this installation's folder.
  SetSpamFolderSources("", "");
}

TEST(ChallengeURL, DefaultUsesHostNameAndControlPort) {
  TAccountInstallation installation;
  ServerSettings().SetHostName("mx.example.org");
  // Port 80 is left out of the URL, and any other port follows the host after a colon.
  ServerSettings().SetControlPort(80);
  EXPECT_EQ(DefaultChallengeURL(), "http://mx.example.org/challenge/");
  ServerSettings().SetControlPort(32000);
  EXPECT_EQ(DefaultChallengeURL(), "http://mx.example.org:32000/challenge/");
  // Of several host names separated by semicolons, only the first is used.
  ServerSettings().SetHostName("mx.example.org;mail.example.org");
  EXPECT_EQ(DefaultChallengeURL(), "http://mx.example.org:32000/challenge/");
}

}  // namespace
