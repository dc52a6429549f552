// The spam check of a message end to end, on an installation with domains
// and accounts, a trained word database and a small rule set: the skip
// reasons, the reason bits, the classes and the actions as tables; the
// access modes for accounts in and out of the list; the content tests and
// the content index with its window; settings at their extremes; the
// reason text, the log line and the word database's information.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "antispam/BayesDatabase.h"
#include "antispam/BayesWordList.h"
#include "antispam/SpamAccessMode.h"
#include "antispam/SpamActions.h"
#include "antispam/SpamAssassinUnit.h"
#include "antispam/SpamContentTests.h"
#include "antispam/SpamLog.h"
#include "antispam/SpamRulesLoad.h"
#include "antispam/SpamSettingsUnit.h"
#include "antispam/check/SpamCheck.h"
#include "contentfilter/ContentScan.h"
#include "foundation/FileUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountSave.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/MessageLines.h"
#include "support/TestInstallation.h"

namespace {

using testsupport::Crlf;

// Builds a plain-text message to the fixture's first user; the subject and sender are also what
// the content index keys on, so equal subject and sender give equal keys.
std::string PlainMessage(const std::string& subject, const std::string& body,
                         const std::string& from = "someone@remote.example") {
  return Crlf({"From: " + from, "To: john@example.com", "Subject: " + subject, "", body, "."});
}

// An HTML part alone, with no plain-text alternative, which is what raises kInfoHtmlOnly in the
// content tests.
std::string HtmlOnly(const std::string& html) {
  return Crlf({"From: a@remote.example", "Subject: offer", "MIME-Version: 1.0",
               "Content-Type: text/html; charset=us-ascii", "", html, "."});
}

// A two-part multipart/alternative message whose plain and HTML parts can be compared with each
// other by the content tests.
std::string Alternative(const std::string& plain, const std::string& html) {
  return Crlf({"From: a@remote.example", "Subject: news", "MIME-Version: 1.0",
               "Content-Type: multipart/alternative; boundary=\"b1\"", "", "--b1",
               "Content-Type: text/plain; charset=us-ascii", "", plain, "--b1",
               "Content-Type: text/html; charset=us-ascii", "", html, "--b1--", "."});
}

// example.com (primary, anti-spam flag set) and other.org; users john,
// mary (anti-spam denied), lowy (anti-spam level low) at example.com and
// dave at other.org.
class SpamCheck : public ::testing::Test {
 protected:
  // Domain index 0 is the first domain added; its record gets the anti-spam flag and is saved back
  // before any account exists, so the access-mode tests see it flagged.
  void SetUp() override {
    dir.WithSettingsLoaded().WithTempFolder().WithDomain("example.com").WithDomain("other.org").WithDomainQuery();
    TDomainRecord domain;
    LoadDomainRecordByIndex(domain, 0);
    domain.SetDomainMIAS(true);
    ASSERT_TRUE(SaveDomainRecord(domain, 0, false));
    User("example.com", "john", 0, 0);
    User("example.com", "mary", kDeniedAntiSpam, 0);
    User("example.com", "lowy", 0, 1);
    User("other.org", "dave", 0, 0);

    // The spam folder is resolved under the installation folder, and the rules and word database
    // are written there before the rule state and engine are reset further down.
    SetSpamFolderSources(dir.path().string() + "/", "");
    ResolveSpamFolder();
    spam_ = dir.path() / "spam";
    std::filesystem::create_directories(spam_ / "rules");
    // 40 spam and 40 genuine messages learned.
    SaveStringToFile(Crlf({"4\t40\t40\t2024/3/5\tv7", "viagra\t1\t0\t40", "pills\t1\t0\t40", "meeting\t1\t40\t0",
                           "agenda\t1\t40\t0"}),
                     (spam_ / "spam.db").string());
    // The only rule scores 6 points against a required score of 5, so any body containing the
    // prize phrase passes the rule threshold on its own.
    SaveStringToFile(Crlf({"required_score 5", "body T_PRIZE /you have won/i", "score T_PRIZE 6.0"}),
                     (spam_ / "rules" / "local.cf").string());
    // The previous settings are kept for TearDown. The fresh settings cap the score at 20 points
    // (2000 hundredths), turn off the blank-mail and HTML-equal tests so plain messages raise no
    // info bits, turn off learning so checks leave the word database alone, and set the 96 KiB
    // size limit.
    oldSpam_ = *SpamSettings();
    TSpamSettings s;
    s.SpamAssassinMaxScore = 2000;
    s.SpamBlankMail = false;
    s.SpamHTMLEqual = false;
    s.AutoIndexing = false;
    s.IgnoreMessagesLarger = 96;
    SetSpamSettings(s);
    // The loaded-rule marker is cleared and the engine reset before the word list factory is
    // installed and the engine is marked ready.
    ClearRulesLoaded();
    ResetSpamEngine();
    SetScanWordListFactory(MakeBayesWordList);
    SetSpamEngineReady(true);
    // No delivery hook by default; the quarantine part of ActionsByClassAndRecipients installs one
    // and removes it again.
    SetMessageEngineServices({});
  }
  // Undoes SetUp: the engine is switched off before its reset, then the factory, the saved
  // settings, the rule state and the folder sources are restored, so no global state outlives the
  // test.
  void TearDown() override {
    SetSpamEngineReady(false);
    ResetSpamEngine();
    SetScanWordListFactory(nullptr);
    SetSpamSettings(oldSpam_);
    ClearRulesLoaded();
    ResetSpamAssassinRules();
    SetSpamFolderSources("", "");
  }

  // Saves a user whose alias and mailbox share one name; denied goes into the service flags and
  // level into the anti-spam level, where 1 is the low level used for the low-level account in the
  // class tests.
  void User(const std::string& domain, const std::string& alias, std::uint8_t denied, std::uint8_t level) {
    TAccountRecord r;
    r.SetU_Type(static_cast<std::uint8_t>(TAccountType::User));
    r.SetAliases(alias);
    r.SetMailbox(alias);
    r.SetPassword("pw");
    r.SetServiceFlags(denied);
    r.SetAntiSpamLevel(level);
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount(domain, r, number, ""));
  }

  // Read-modify-write of the global settings: fields the callback leaves alone keep their current
  // values.
  void Settings(const std::function<void(TSpamSettings&)>& change) {
    TSpamSettings s = *SpamSettings();
    change(s);
    SetSpamSettings(s);
  }

  // Writes the text to a new file per call (m1.tmp, m2.tmp, ... from n_) and fills the record for
  // an unauthenticated remote peer. MessageSize is the text length, so the size tests overwrite
  // it. RecipientCount is taken from count and is not derived from the recipient string.
  TSMTPConnection Record(const std::string& text, const std::string& recipients = "<john@example.com>;",
                         int count = 1) {
    TSMTPConnection r;
    r.MessageFile = dir.write("m" + std::to_string(++n_) + ".tmp", text);
    r.MessageSize = static_cast<std::uint32_t>(text.size());
    r.Sender = "someone@remote.example";
    r.Recipients = recipients;
    r.RecipientCount = static_cast<std::uint16_t>(count);
    r.HasRemoteIP = true;
    r.RemoteIP = "192.0.2.7";
    r.MessageId = "ABC12345";
    return r;
  }

  // Takes the record by value and returns the changed copy; the content filter record made by the
  // check goes to out when given and is dropped otherwise.
  TSMTPConnection Check(TSMTPConnection r, std::unique_ptr<TContentFilterRecord>* out = nullptr) {
    std::unique_ptr<TContentFilterRecord> scan;
    CheckMessageSpam(r, scan);
    if (out) *out = std::move(scan);
    return r;
  }

  testsupport::TestInstallation dir;
  std::filesystem::path spam_;
  TSpamSettings oldSpam_;
  int n_ = 0;
};

// Each case adds one condition to a message that would otherwise be spam, since the prize rule
// fires and the body holds learned spam words. It expects exactly that skip-reason bit, flag 512
// alone, no score, class 0 and no scan record.
TEST_F(SpamCheck, EachSkipReasonBypassesTheCheck) {
  struct Case {
    const char* name;
    std::uint16_t reason;
    std::function<void(TSMTPConnection&)> record;
    std::function<void()> setup;
  };
  const Case cases[] = {
      {"engine not ready", 1, {}, [] { SetSpamEngineReady(false); }},
      {"accepted by a rule", 2, [](TSMTPConnection& r) { r.SpamChecked = true; }, {}},
      {"trusted peer", 4, [](TSMTPConnection& r) { r.TrustedIP = true; }, {}},
      {"authenticated", 4, [](TSMTPConnection& r) { r.SmtpAuth = true; }, {}},
      {"remote recipient", 8, [](TSMTPConnection& r) {
         r.Recipients = "<john@example.com>;<x@elsewhere.example>;";
         r.RecipientCount = 2;
       }, [this] { Settings([](TSpamSettings& s) { s.OutgoingRules = 1; }); }},
      {"96 KiB", 16, [](TSMTPConnection& r) { r.MessageSize = 98304; }, {}},
      {"bypass list", 32, {}, [this] { SaveStringToFile("s:*@remote.example\r\n", (spam_ / "spambypass.dat").string()); }},
      {"non-user", 64, [](TSMTPConnection& r) { r.RecipientNotUser = true; }, {}},
      {"access mode", 128, [](TSMTPConnection& r) { r.Recipients = "<mary@example.com>;"; },
       [] { ServerSettings().SetAntiSpamAccessMode(9); }},
  };
  // Each case first restores what the other cases change: engine ready, access mode 0, no bypass
  // file and OutgoingRules 0. Then its setup runs before the record is made, and its record change
  // runs after.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSpamEngineReady(true);
    ServerSettings().SetAntiSpamAccessMode(0);
    std::filesystem::remove(spam_ / "spambypass.dat");
    Settings([](TSpamSettings& s) { s.OutgoingRules = 0; });
    if (c.setup) c.setup();
    TSMTPConnection r = Record(PlainMessage("you have won", "you have won viagra pills"));
    if (c.record) c.record(r);
    std::unique_ptr<TContentFilterRecord> scan;
    r = Check(std::move(r), &scan);
    EXPECT_EQ(r.SpamSkipReasons, c.reason);
    // 512 in SpamFlags marks a skipped check; the reason-text test shows it printed as Bypass=
    // followed by the skip reasons.
    EXPECT_EQ(r.SpamFlags, 512);
    EXPECT_EQ(r.SpamScore, 0);
    EXPECT_EQ(r.SpamClass, 0);
    EXPECT_EQ(scan, nullptr);
  }
  // One byte under the limit is checked, and the remote recipient only
  // counts with OutgoingRules 1.
  SetSpamEngineReady(true);
  ServerSettings().SetAntiSpamAccessMode(0);
  std::filesystem::remove(spam_ / "spambypass.dat");
  // Two recipients, one of them remote, but OutgoingRules is 0 again, so reason 8 must not appear.
  TSMTPConnection r = Record(PlainMessage("hello", "meeting agenda"), "<john@example.com>;<x@else.example>;", 2);
  // 98303 is 96 x 1024 - 1, one byte under the limit, while the 98304 case above equals the limit
  // and is skipped.
  r.MessageSize = 98303;
  r = Check(std::move(r));
  EXPECT_EQ(r.SpamSkipReasons, 0);
  EXPECT_EQ(r.SpamFlags & 512, 0);
}

// Each case isolates one reason: settings go back to defaults plus the fixture's three fields,
// then the case switches off the other scorer, and SpamFlags and SpamInfo are compared exactly.
TEST_F(SpamCheck, EachReasonBitAndItsPoints) {
  struct Case {
    const char* name;
    std::string message;
    std::function<void(TSpamSettings&)> settings;
    std::uint16_t flags;
    std::int32_t info;
  };
  const auto noRules = [](TSpamSettings& s) { s.SpamAssassinEnabled = false; };
  // The rules case turns Bayes off, so only the 6-point prize rule acts; the bayes case turns
  // rules off and uses only learned spam words; the genuine case uses only words learned from
  // genuine mail. In the hash case a threshold of 1 lets the first copy reach it.
  const Case cases[] = {
      {"rules", PlainMessage("prize", "you have won a car"), [](TSpamSettings& s) { s.SpamBayesian = false; }, 1, 0},
      {"bayes", PlainMessage("viagra", "viagra pills viagra pills"), noRules, 2, 0},
      {"genuine", PlainMessage("agenda", "meeting agenda meeting"), noRules, 0, 0},
      {"html only", HtmlOnly("<html><body>a fine offer today</body></html>"), noRules, 4, kInfoHtmlOnly},
      {"external image", HtmlOnly("<body>look <img src=\"http://x.example/a.png\"></body>"), noRules, 4,
       kInfoHtmlOnly | kInfoExternalSrc},
      {"script", HtmlOnly("<body>hi there<script>x()</script></body>"), noRules, 4, kInfoHtmlOnly | kInfoScript},
      {"forbidden charset",
       Crlf({"From: a@remote.example", "Subject: hi", "Content-Type: text/plain; charset=GB2312", "", "some text", "."}),
       noRules, 8, 256},
      {"hash", PlainMessage("same", "meeting agenda"), [](TSpamSettings& s) {
         s.SpamAssassinEnabled = false;
         s.SpamHashActive = true;
         s.SpamHashThreshold = 1;
       }, 1024, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSpamSettings(TSpamSettings{});
    Settings([](TSpamSettings& s) {
      s.SpamAssassinMaxScore = 2000;
      s.SpamBlankMail = false;
      s.SpamHTMLEqual = false;
    });
    Settings(c.settings);
    TSMTPConnection r = Check(Record(c.message));
    EXPECT_EQ(r.SpamSkipReasons, 0);
    EXPECT_EQ(r.SpamFlags, c.flags);
    EXPECT_EQ(r.SpamInfo, c.info);
    // IsSpam must agree with the class the check chose, whichever reason fired.
    EXPECT_EQ(r.IsSpam, r.SpamClass != 0);
    // Only cases with a reason bit are required to score above zero.
    if (c.flags != 0) {
      EXPECT_GT(r.SpamScore, 0);
    }
  }
}

TEST_F(SpamCheck, TheScanRunsOnceAndIsHandedOnWithoutItsWords) {
  std::unique_ptr<TContentFilterRecord> scan;
  // The body holds only learned spam words, so the Bayes probability, kept in hundredths of a
  // percent, exceeds 90.00. The scan record comes back marked done with its word list released.
  TSMTPConnection r = Check(Record(PlainMessage("viagra", "viagra pills")), &scan);
  ASSERT_NE(scan, nullptr);
  EXPECT_EQ(scan->ScanDone, 1);
  EXPECT_EQ(scan->WordList, nullptr);
  EXPECT_GT(r.BayesScore, 9000u);
  EXPECT_EQ(r.SpamFlags & kReasonBayes, kReasonBayes);
}

TEST_F(SpamCheck, ClassesByScoreAndAccountLevel) {
  // Quarantine and delete classes are enabled, the cap is 12 points, and per-account levels are
  // honoured.
  Settings([](TSpamSettings& s) {
    s.SAQuarantine = true;
    s.SADelete = true;
    s.SpamAssassinMaxScore = 1200;
    s.SpamCustomUsers = true;
  });
  struct Case {
    std::int32_t score;
    const char* recipient;
    std::uint8_t mode;
    std::uint16_t expectedClass;
    std::int32_t capped;
  };
  // Scores are in hundredths: below 300 is class 0, 300 to 699 class 1, 700 to 999 class 2, and
  // 1000 and up class 3. 5000 is cut to the 1200 cap. For the low-level account under mode 9, 500
  // and 300 stay class 0 because its bound is 900; under mode 0 the same 300 is class 1.
  const Case cases[] = {
      {299, "john@example.com", 0, 0, 299},  {300, "john@example.com", 0, 1, 300},
      {699, "john@example.com", 0, 1, 699},  {700, "john@example.com", 0, 2, 700},
      {999, "john@example.com", 0, 2, 999},  {1000, "john@example.com", 0, 3, 1000},
      {5000, "john@example.com", 0, 3, 1200},
      // The low level's bound is 9 points, for one recipient of a
      // restricted mode only.
      {500, "lowy@example.com", 9, 0, 500}, 
      {300, "lowy@example.com", 9, 0, 300},  {300, "lowy@example.com", 0, 1, 300},
      // A quarantine or delete class is never lowered.
      {800, "lowy@example.com", 9, 2, 800},
      {800, "lowy@example.com", 0, 2, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.score) + " " + c.recipient);
    ServerSettings().SetAntiSpamAccessMode(c.mode);
    TSMTPConnection r;
    r.Recipients = std::string("<") + c.recipient + ">;";
    r.RecipientCount = 1;
    r.SpamScore = c.score;
    // DecideSpamAction returns the class and also writes the capped score back into the record; no
    // message file is needed for it.
    EXPECT_EQ(DecideSpamAction(r, *SpamSettings()), c.expectedClass);
    EXPECT_EQ(r.SpamScore, c.capped);
  }
}

TEST_F(SpamCheck, ActionsByClassAndRecipients) {
  struct Case {
    const char* name;
    std::uint16_t spamClass;
    int recipients;
    bool checked;
    bool consumed;
    bool tagged;
    TRecipientStatus status;
  };
  // In the table, consumed means the call took over the message, tagged means a subject-prefixed
  // rewrite, and status is what each recipient is left with.
  const Case cases[] = {
      {"none", 0, 1, false, false, false, TRecipientStatus::None},
      {"spam", 1, 1, false, false, true, TRecipientStatus::None},
      {"quarantine, one", 2, 1, false, true, true, TRecipientStatus::None},
      {"quarantine, two", 2, 2, false, false, true, TRecipientStatus::DoNotDeliver},
      {"delete, one", 3, 1, false, true, false, TRecipientStatus::None},
      {"delete, two", 3, 2, false, false, true, TRecipientStatus::DoNotDeliver},
      {"accepted by a rule", 3, 1, true, false, false, TRecipientStatus::None},
  };
  Settings([](TSpamSettings& s) { s.SpamBypassGroupware = false; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSMTPConnection r = Record(PlainMessage("Hello", "text"),
                               c.recipients == 1 ? "<john@example.com>;" : "<john@example.com>;<dave@other.org>;",
                               c.recipients);
    r.SpamClass = c.spamClass;
    r.IsSpam = c.spamClass != 0;
    r.SpamChecked = c.checked;
    const std::string original = r.MessageFile;
    // held starts true so the expectation proves the call clears it; consumed starts false so only
    // the call can set it.
    bool consumed = false, held = true;
    EXPECT_TRUE(ApplySpamActions(r, consumed, held));
    EXPECT_FALSE(held);
    EXPECT_EQ(consumed, c.consumed);
    // A tagged message is written to a new file with [Spam] before the subject, so a prefixed
    // subject and a changed MessageFile go together. Class 2 with one recipient is both consumed
    // and tagged; class 3 with one recipient is consumed untagged.
    const std::string subject = LoadFileToString(r.MessageFile);
    EXPECT_EQ(subject.find("Subject: [Spam] Hello") != std::string::npos, c.tagged) << subject;
    EXPECT_EQ(r.MessageFile.str() != original, c.tagged);
    // With two recipients nothing is consumed; instead each recipient is marked DoNotDeliver and
    // the tagged message stays.
    EXPECT_EQ(GetRecipientStatus(r, 0), c.status);
    if (c.recipients == 2) {
      EXPECT_EQ(GetRecipientStatus(r, 1), c.status);
    }
    // A message already accepted by a rule loses its spam mark even at class 3, and no action is
    // taken.
    if (c.checked) {
      EXPECT_FALSE(r.IsSpam);
    }
  }
  // Quarantined spam is forwarded through the delivery engine.
  Settings([](TSpamSettings& s) { s.QuarantineAddress = "review@example.com"; });
  std::string delivered;
  TMessageEngineServices services;
  services.DeliverMessage = [&](TSMTPConnection& copy, bool) {
    delivered = copy.Recipients + " " + LoadFileToString(copy.MessageFile).substr(0, 5);
    return false;  // refused: the copy is removed again
  };
  SetMessageEngineServices(services);
  TSMTPConnection r = Record(PlainMessage("Hello", "text"));
  r.SpamClass = 2;
  r.IsSpam = true;
  bool consumed = false, held = false;
  // Counts the entries in the installation's temp folder, so a copy left behind by the refused
  // delivery would show up as an extra file.
  const auto tempFiles = [this] { return std::distance(std::filesystem::directory_iterator(dir.path() / "temp"), {}); };
  const auto before = tempFiles();
  ApplySpamActions(r, consumed, held);
  EXPECT_EQ(delivered, "<review@example.com>; From:");
  EXPECT_EQ(tempFiles(), before + 1);  // the tagged message; the refused copy is gone
  SetMessageEngineServices({});
}

TEST_F(SpamCheck, AccessModesForAccountsInAndOutOfTheList) {
  // The rule itself: mode without bit 0, domain flag, account flag, listed.
  struct Rule {
    std::uint32_t mode;
    bool domain, account, listed, expected;
  };
  // Each row is mode, domain flag, account flag, listed and expected. Mode 1 applies when both
  // flags agree, modes 5 and 9 follow the domain and account flag respectively in these rows, mode
  // 3 applies to a listed entry, and 13 with everything set does not apply.
  const Rule rules[] = {
      {1, true, true, false, true},   {1, false, false, false, true}, {1, true, false, false, false},
      {1, false, true, false, false}, {3, false, false, true, true},  {3, true, true, false, false},
      {5, true, false, false, true},  {5, false, true, false, false}, {9, false, true, false, true},
      {9, true, false, false, false}, {13, true, true, true, false},
  };
  for (const Rule& r : rules)
    EXPECT_EQ(AccessModeApplies(r.mode, r.domain, r.account, r.listed), r.expected)
        << r.mode << r.domain << r.account << r.listed;
  // On the installation: example.com has the flag, other.org not; mary is
  // denied, "nobody" has no account.
  ServerSettings().SetAntiSpamAccessList("john@example.com;[other.org]");
  // The list names one account and, in brackets, a whole domain. Under mode 3 the listed account
  // and any account of the bracketed domain apply, while the denied account and an address without
  // an account do not.
  struct Case {
    std::uint8_t mode;
    const char* address;
    bool expected;
  };
  const Case cases[] = {
      {3, "john@example.com", true},    {3, "mary@example.com", false}, {3, "dave@other.org", true},
      {3, "nobody@example.com", false}, {5, "mary@example.com", true},  {5, "dave@other.org", false},
      {9, "john@example.com", true},    {9, "mary@example.com", false}, {9, "nobody@example.com", false},
      {1, "john@example.com", true},    {1, "mary@example.com", false}, {1, "dave@other.org", false},
      {1, "nobody@other.org", true},
  };
  for (const Case& c : cases) {
    ServerSettings().SetAntiSpamAccessMode(c.mode);
    EXPECT_EQ(FeatureAppliesToAddress(TAccessFeature::AntiSpam, c.address, nullptr), c.expected)
        << int(c.mode) << " " << c.address;
  }
  // Over all recipients: one that applies is enough, and the current
  // recipient is restored.
  ServerSettings().SetAntiSpamAccessMode(9);
  // Under mode 9 the first recipient is the denied account and the second an ordinary one. With
  // the third argument false the answer is false; with it true the second recipient's match is
  // enough.
  TSMTPConnection r;
  r.Recipients = "<mary@example.com>;<john@example.com>;";
  r.RecipientCount = 2;
  EXPECT_FALSE(AntiSpamAppliesTo(r, nullptr, false, false));
  EXPECT_TRUE(AntiSpamAppliesTo(r, nullptr, true, false));
  EXPECT_EQ(r.CurrentRecipient, 0);
}

TEST_F(SpamCheck, ContentTestsOfHtmlAndPlainParts) {
  // Uses a local settings object, not the global one: the blank-mail test is on and Casino is the
  // only non-empty entry of the other-filter list.
  TSpamSettings s;
  s.SpamBlankMail = true;
  s.SpamHTMLOtherFilters = "Casino;;";
  struct Case {
    const char* name;
    std::string message;
    int html, text;
    bool words;
    std::int32_t info;
  };
  const std::string longText =
      "the quarterly report shows steady growth in every region and the board thanks all staff for the work";
  // An identical HTML part, or one extra word in the plain part, raises nothing; different stories
  // set kInfoPartsDiffer; lowercase casino still matches the Casino entry; an image-only HTML part
  // sets kInfoHtmlNoText; a whitespace-only subject with an empty body sets kInfoBlank.
  const Case cases[] = {
      {"equal parts", Alternative(longText, "<html><head><title>x</title></head><body>" + longText + "</body></html>"),
       1, 1, true, 0},
      {"one extra word", Alternative(longText + " indeed", "<body>" + longText + "</body>"), 1, 1, true, 0},
      {"different stories", Alternative(longText, "<body>win big money at the online tables tonight only</body>"),
       1, 1, true, kInfoPartsDiffer},
      {"listed text", Alternative(longText, "<body>" + longText + " casino</body>"), 1, 1, true, kInfoOtherFilter},
      {"tags only", HtmlOnly("<html><body><img src=\"cid:a\"></body></html>"), 1, 0, false,
       kInfoHtmlOnly | kInfoHtmlNoText},
      {"blank", Crlf({"From: a@b.example", "Subject:  ", "", "", "."}), 0, 1, false, kInfoBlank},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSMTPConnection r = Record(c.message);
    // The HTML and text part counts and the words flag are passed in directly, so each case states
    // which parts the message has.
    const bool fired = CheckHtmlContent(r, c.html, c.text, c.words, s);
    EXPECT_EQ(r.SpamInfo, c.info);
    // The return value is true exactly when some info bit was set.
    EXPECT_EQ(fired, c.info != 0);
  }
  // With true, the one-letter words A and b vanish, case is lowered, whitespace runs become single
  // spaces and the hyphen is dropped. With false, the NUL and the tab become spaces and the
  // one-letter words stay.
  EXPECT_EQ(NormalizeSpamText("  A b\tCD\r\n e-f  ", true), "cd ef");
  EXPECT_EQ(NormalizeSpamText(std::string("X\0y\tz", 5), false), "x y z");
  // kitten to sitting needs two substitutions and one insertion; from the empty string the
  // distance is the other string's length.
  EXPECT_EQ(LevenshteinDistance("kitten", "sitting"), 3);
  EXPECT_EQ(LevenshteinDistance("", "abc"), 3);
}

TEST_F(SpamCheck, ContentIndexCountsCopiesWithinItsWindow) {
  // Threshold of 10 copies, 3 points at the threshold and a 10-minute window. The time is passed
  // in explicitly, and copies arrive 30 seconds apart, so all twenty fall inside one window.
  TSpamSettings s;
  s.SpamHashThreshold = 10;
  s.SpamHashScore = 3.0;
  s.SpamHashThresholdExpire = 10;
  const std::time_t start = 1700000000;
  std::vector<std::int32_t> added;
  for (int i = 1; i <= 20; ++i) {
    TSMTPConnection r = Record(PlainMessage("Cheap watches", "x"));
    const bool fired = CheckContentIndex(r, s, start + i * 30);
    EXPECT_EQ(fired, i >= 10) << i;
    added.push_back(r.SpamScore);
  }
  EXPECT_EQ(added[8], 0);
  EXPECT_EQ(added[9], 300);   // the tenth copy: SpamHashScore exactly
  EXPECT_EQ(added[19], 2300);  // the twentieth: 10/10 x 20 + 3
  // The index file lives under the hash folder, named by the key of a message with the same
  // subject and sender; a fresh Record of the same text yields the same key.
  const std::string file = (spam_ / "hash" / ContentIndexKey(*std::make_unique<TSMTPConnection>(
                                                  Record(PlainMessage("Cheap watches", "x"))))).string();
  const TContentIndexEntry stored = ParseContentIndexText(LoadFileToString(file));
  EXPECT_EQ(stored.Count, 20);
  // After a pause longer than the window the count starts again at the
  // copy's own recipients.
  TSMTPConnection later = Record(PlainMessage("Cheap watches", "x"), "<a@example.com>;<b@example.com>;", 2);
  // The last copy came at start + 600 s; this one arrives 11 minutes 5 seconds later, past the
  // window, so the count restarts at this copy's 2 recipients, below the threshold.
  EXPECT_FALSE(CheckContentIndex(later, s, start + 20 * 30 + 11 * 60 + 5));
  EXPECT_EQ(ParseContentIndexText(LoadFileToString(file)).Count, 2);
  // Neither Subject nor From: never counted, nothing stored.
  TSMTPConnection bare = Record(Crlf({"To: x@example.com", "", "body", "."}));
  // An empty key gives no file name, so the check returns false without touching the index.
  EXPECT_EQ(ContentIndexKey(bare), "");
  EXPECT_FALSE(CheckContentIndex(bare, s, start));
  // A threshold of 0 scores each copy with SpamHashScore, finitely.
  s.SpamHashThreshold = 0;
  TSMTPConnection zero = Record(PlainMessage("other", "x"));
  EXPECT_TRUE(CheckContentIndex(zero, s, start));
  // 300 is SpamHashScore alone, in hundredths, rather than a ratio over a zero threshold.
  EXPECT_EQ(zero.SpamScore, 300);
  // An unwritable index folder: the test still answers, nothing stored.
  std::filesystem::remove_all(spam_ / "hash");
  // A regular file now sits where the hash folder must be, so nothing can be stored; with
  // threshold 1 the first copy still fires.
  SaveStringToFile("not a folder", (spam_ / "hash").string());
  TSMTPConnection blocked = Record(PlainMessage("third", "x"));
  s.SpamHashThreshold = 1;
  EXPECT_TRUE(CheckContentIndex(blocked, s, start));
}

// Two processes and two threads of one count the same subject and sender:
// no copy is lost, and the folder holds nothing but the lock and the key's
// file afterwards. The file is rewritten in place: what a killed write of
// a shorter text left behind its two lines is not read, and goes.
TEST_F(SpamCheck, ContentIndexCountsEveryCopyOfConcurrentChecks) {
  TSpamSettings s;
  // A threshold that is never reached, so the calls only count.
  s.SpamHashThreshold = 100000;
  s.SpamHashThresholdExpire = 10;
  const std::time_t now = 1700000000;
  const TSMTPConnection copy = Record(PlainMessage("Same offer", "x"));
  const std::string key = ContentIndexKey(*std::make_unique<TSMTPConnection>(copy));
  const std::string file = (spam_ / "hash" / key).string();
  // The file starts at count 5 with the same time stamp, followed by two stale lines from a longer
  // earlier write; afterwards it must equal the two-line text alone.
  SaveStringToFile(ContentIndexText({5, DosDateTimeOf(now)}) + "7\r\n12345\r\n", file);
  constexpr int kCopies = 40;
  const auto count = [&] {
    for (int i = 0; i < kCopies; ++i) {
      TSMTPConnection r = copy;
      CheckContentIndex(r, s, now);
    }
  };
  // The child counts in its own process and leaves through _exit, so test framework teardown and
  // exit handlers do not run twice; the parent counts on a second thread and on its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    count();
    ::_exit(0);
  }
  std::thread other(count);
  count();
  other.join();
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Three counters of 40 copies each, with one recipient per copy, give 5 + 120 = 125 at the same
  // time stamp, and the stale lines are gone.
  EXPECT_EQ(LoadFileToString(file), ContentIndexText({5 + 3 * kCopies, DosDateTimeOf(now)}));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(spam_ / "hash"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Only the key's file and index.lock remain, so no temporary file of a rewrite is left.
  EXPECT_EQ(names, (std::vector<std::string>{key, "index.lock"}));
}

TEST_F(SpamCheck, ContentIndexFilesThatAreOdd) {
  struct Case {
    const char* text;
    std::int64_t count;
    std::int32_t time;
  };
  // A negative count, one too large for 64 bits, or text that is not a number reads as 0; a
  // missing time reads as 0; bare LF line ends are read like CRLF.
  const Case cases[] = {
      {"", 0, 0},           {"7\r\n123\r\n", 7, 123}, {"7\n123", 7, 123},  {"-4\r\n5\r\n", 0, 5},
      {"x\r\ny\r\n", 0, 0}, {"99999999999999999999\r\n1\r\n", 0, 1},   {"3", 3, 0},
  };
  for (const Case& c : cases) {
    const TContentIndexEntry e = ParseContentIndexText(c.text);
    EXPECT_EQ(e.Count, c.count) << c.text;
    EXPECT_EQ(e.Time, c.time) << c.text;
  }
  // Count and time are written one per line, each ending in CRLF.
  EXPECT_EQ(ContentIndexText({12, 345}), "12\r\n345\r\n");
  const std::time_t t = 1700000000;
  // A DOS date-time stores only even seconds, so the round trip may be off by up to 2 seconds.
  EXPECT_LE(std::llabs(static_cast<long long>(TimeOfDosDateTime(DosDateTimeOf(t)) - t)), 2);
}

TEST_F(SpamCheck, SettingsAtTheirExtremesStayFinite) {
  struct Case {
    double p, t, points;
  };
  // Pairs of probability and threshold with the points expected; the thresholds 1.0 and 0.0 are
  // the extremes where the result must still be finite.
  const Case cases[] = {
      {0.9, 0.9, 3.0}, {1.0, 0.9, 10.0}, {0.95, 0.9, 6.5}, {0.45, 0.9, 1.5},
      {1.0, 1.0, 10.0}, {0.99, 1.0, 2.97}, {0.0, 0.0, 3.0}, {0.5, 0.0, 6.5},
  };
  for (const Case& c : cases) {
    const double points = BayesPoints(c.p, c.t);
    EXPECT_TRUE(std::isfinite(points));
    EXPECT_NEAR(points, c.points, 1e-9) << c.p << " " << c.t;
  }
  // NaN becomes 0 hundredths, and a value beyond the int32 range saturates at its maximum.
  EXPECT_EQ(PointsToHundredths(std::nan("")), 0);
  EXPECT_EQ(PointsToHundredths(1e300), std::numeric_limits<std::int32_t>::max());
  // A percentage of 100 on the whole check: certain spam scores 10 points.
  Settings([](TSpamSettings& s) {
    s.SpamPercentage = 1.0;
    s.SpamAssassinEnabled = false;
  });
  // With percentage 1.0 and rules off, the score must stay between 0 and 1000 hundredths, the 10
  // points of certain spam.
  TSMTPConnection r = Check(Record(PlainMessage("viagra", "viagra pills viagra pills")));
  EXPECT_GE(r.SpamScore, 0);
  EXPECT_LE(r.SpamScore, 1000);
}

TEST_F(SpamCheck, AReloadNeverFreesTheDatabaseACheckHolds) {
  // EnsureWordDatabase hands out shared ownership. The instance loaded from spam.db (40 spam
  // messages, 4 words) stays alive in held after a reload request makes the next call load a new
  // one.
  const std::shared_ptr<TDBWordList> held = EnsureWordDatabase();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->SpamMessages(), 40u);
  RequestWordDatabaseReload();
  const std::shared_ptr<TDBWordList> fresh = EnsureWordDatabase();
  EXPECT_NE(held.get(), fresh.get());
  EXPECT_EQ(held->WordCount(), 4);  // still usable
  // Indexing into the replaced instance must still work on the object held.
  held->Index(std::vector<std::string>{"learned"}, 1, true);
}

TEST_F(SpamCheck, LearningWithinItsLimits) {
  // Learning is on, rules are off so Bayes alone decides, learned messages are archived, the daily
  // limit is 1, and the shared database is used.
  Settings([](TSpamSettings& s) {
    s.AutoIndexing = true;
    s.SpamAssassinEnabled = false;
    s.ArchiveIndexedMessages = true;
    s.MaxIndexMessagesPerDay = 1;
    s.SpamUseCustomDB = false;
  });
  // Four spam checks on the same day; under the daily cap 2 are learned, giving 40 + 2 = 42 spam
  // messages and two archived copies.
  for (int i = 0; i < 4; ++i) Check(Record(PlainMessage("viagra", "viagra pills viagra pills")));
  // At most MaxIndexMessagesPerDay + 1 a day.
  EXPECT_EQ(LearnedToday(), 2);
  EXPECT_EQ(EnsureWordDatabase()->SpamMessages(), 42u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(spam_ / "archive" / "spam"), {}), 2);
  // Another day starts a new count.
  TSpamCheckOptions tomorrow;
  // A Today value unlike the current day starts a new daily count, so this check learns and
  // LearnedToday is 1.
  tomorrow.Today = 99999;
  std::unique_ptr<TContentFilterRecord> scan;
  TSMTPConnection r = Record(PlainMessage("viagra", "viagra pills viagra pills"));
  CheckMessageSpam(r, scan, tomorrow);
  EXPECT_EQ(LearnedToday(), 1);
  // The learned message's file carries the X-AntiSpam-Status: 1 header.
  EXPECT_NE(LoadFileToString(r.MessageFile).find("X-AntiSpam-Status: 1"), std::string::npos);
}

TEST_F(SpamCheck, ReasonTextAndLogLine) {
  TSMTPConnection r;
  r.BayesScore = 9512;
  EXPECT_EQ(SpamReasonText(2 | 512, r, 32), "Bayes=95.12,Bypass=20");
  r.SpamScore = 1234;
  r.SpamInfo = 0x0201 | 0x10;
  // 1234 hundredths prints as 12.34. SpamInfo 0x0211 splits into its low byte 11 for Body and its
  // high byte 02 for Charset; flag 128 prints BW and flag 1024 prints Hash.
  EXPECT_EQ(SpamReasonText(1 | 4 | 8 | 1024 | 128, r, 0), "SpamAssassin=12.34,Body=11,Charset=02,BW,Hash");
  EXPECT_EQ(SpamReasonText(0, r, 0), "");
  SetSpamEngineReady(false);
  // With the engine off the check is skipped with reason 1. The log line carries the id, sender,
  // recipients, score 0.00, Bypass=01 and action NONE, and none of the body text.
  TSMTPConnection skipped = Check(Record(PlainMessage("hello", "SECRET BODY TEXT")));
  const std::string line = SpamLogLine(skipped);
  EXPECT_EQ(line, "ABC12345 'someone@remote.example' '<john@example.com>' score 0.00 reason [Bypass=01] action NONE");
  EXPECT_EQ(SpamActionName(4), "CR");
  EXPECT_EQ(SpamActionName(9), "");
  // CR and LF in the sender must not split the log line.
  skipped.Sender = "evil\r\nforged line";
  EXPECT_EQ(SpamLogLine(skipped).find('\n'), std::string::npos);
}

TEST_F(SpamCheck, DatabaseInformationThroughTheDataAccessWrapper) {
  std::string version, date;
  // The first line of spam.db carries date and version fields; the date comes back reordered from
  // year/month/day to month/day/year.
  EXPECT_TRUE(GetBayesDatabaseInfo(version, date));
  EXPECT_EQ(version, "v7");
  EXPECT_EQ(date, "3/5/2024");
  // An empty date field gives an empty date while the call still succeeds.
  SaveStringToFile("0\t0\t0\t\tv8\r\n", (spam_ / "spam.db").string());
  EXPECT_TRUE(GetBayesDatabaseInfo(version, date));
  EXPECT_EQ(date, "");
  // Without spam.db the call still returns true, with an empty version.
  std::filesystem::remove(spam_ / "spam.db");
  EXPECT_TRUE(GetBayesDatabaseInfo(version, date));
  EXPECT_EQ(version, "");
  // The console's wrapper answers from the word database in local mode.
  SaveStringToFile("0\t0\t0\t2025/12/1\tv9\r\n", (spam_ / "spam.db").string());
  // TDataAccess with remote false answers locally through the function installed here. It is
  // cleared at the end so later tests do not see it.
  SetDefaultBayesDatabaseInfo(GetBayesDatabaseInfo);
  const bool remote = false;
  TDataAccess data(&remote);
  TSpamDatabaseInfo info;
  EXPECT_TRUE(data.ServerGetSpamDatabaseInfo(info));
  EXPECT_EQ(info.Version(), "v9");
  EXPECT_EQ(info.Date(), "12/1/2025");
  SetDefaultBayesDatabaseInfo({});
  SetMessageEngineServices({});
}

}  // namespace
