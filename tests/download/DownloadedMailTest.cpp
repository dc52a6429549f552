// The road of a downloaded message on an installation with domains and
// accounts: who it is for (headers, Received "for" clauses, real names,
// routing side files), duplicates, the checks and the rejection report,
// delivery to mailboxes or the queue, storage into a target folder; and the
// UIDL bookkeeping of a remote account.
#include "delivery/DeliveryEngineWiring.h"
#include "download/DownloadedMail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "contentfilter/ContentFilterUnit.h"
#include "delivery/Delivery.h"
#include "foundation/FileUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/MessageEngineServices.h"
#include "store/accounts/AccountFixture.h"
#include "store/settings/ServerSettingsState.h"
#include "support/LogCapture.h"
#include "support/MessageLines.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;
using testsupport::FilesEndingIn;
using testsupport::TempDir;

using testsupport::Crlf;

// The log lines of the download kind, at every level.
class DownloadLog : public testsupport::LogCapture {
 public:
  // Replaces the log configuration: no log files, debug output on, and the POP3 kind at both
  // detail and summary, combined by bitwise or.
  DownloadLog() {
    TLogConfig config;
    config.NoLogFiles = true;
    config.DebugOutput = true;
    config.Levels[LogPOP3] = kLogDetail | kLogSummary;
    SetLogConfig(config);
  }
};

// example.com (primary) with the POP3 user john ("John Smith"), the IMAP
// user ivy and the user kate; other.org with dave; third.net is a backup
// domain relayed to relay.example.
class DownloadedMail : public ::testing::Test {
 protected:
  void SetUp() override {
    installation_.WithTempFolder().WithHostName("mail.example.com");
    // Only the checks a test turns on run.
    ServerSettings().SetSpamEngineActive(false);
    // No virus engine is installed here; the virus check has tests of its own.
    ServerSettings().SetAVActive(false);
    ServerSettings().SetContentFilterActive(false);
    ServerSettings().SetGlobalAntiSpam(false);
    // Real-name matching in the recipient tests finds each account by the full name given here.
    User("example.com", "john", 0, "John Smith");
    User("example.com", "ivy", 1, "Ivy Green");
    User("example.com", "kate", 0, "Kate Brown");
    User("other.org", "dave", 0, "Dave Stone");
    TDomainRecord backup;
    LoadDomainRecord("third.net", backup);  // no "domain.cfg" yet: a fresh record
    // third.net becomes a backup domain whose value names the host its mail is relayed to.
    backup.SetDomainType(kDomainBackup);
    backup.SetDomainValue("relay.example");
    ASSERT_TRUE(SaveDomainRecord(backup, GetDomainIndex("third.net", true), false));
    SetMessageEngineServices({});
    // Services are cleared before the engine is wired, and cleared again in TearDown so later
    // tests start without them.
    testsupport::WireDeliveryEngine();
  }
  void TearDown() override { SetMessageEngineServices({}); }

  // Saves a user in the given domain with its mailbox folder under that domain and the mailbox
  // type as given.
  void User(const std::string& domain, const std::string& alias, std::uint8_t type, const std::string& fullName) {
    TAccountRecord r = MakeAccount(TAccountType::User, alias, alias, "pw");
    r.SetFullName(fullName);
    r.SetMailboxFolder(domain + "\\" + alias + "\\");
    r.SetMailboxType(type);
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount(domain, r, number, ""));
  }

  // A session of a POP3 account whose side files are "config/remote1.*".
  TPOP3ClientConnection Session(const std::string& message) {
    TPOP3ClientConnection c;
    // The data file name is the stem of every side file: SideFile writes config/remote1.uidl plus
    // ".dom", ".rt" or ".hdr".
    c.RemoteAccount.SetRemoteDataFile("remote1.uidl");
    // Mail with no recipient found falls back to kate, the ForwardTo.
    c.RemoteAccount.SetRemoteForwardTo("kate@example.com");
    c.RemoteAccount.SetRemoteDomain("example.com");
    // n_ gives each message a file name of its own, such as temp/m1p.tmp.
    c.MessageFile = installation_.Write("temp/m" + std::to_string(++n_) + "p.tmp", message);
    return c;
  }
  void SideFile(const std::string& ending, const std::string& text) {
    installation_.Write("config/remote1.uidl" + ending, text);
  }

  // Lists the files with the given ending in a folder given relative to mail/.
  std::vector<std::string> Box(const std::string& relative, const std::string& ending = ".tmp") const {
    return FilesEndingIn(installation_.Native("mail/" + relative), ending);
  }
  std::vector<std::string> Queue() const { return FilesEndingIn(installation_.Native("mail/forward/"), ".tmp"); }
  std::vector<std::string> QueueTexts() const {
    std::vector<std::string> texts;
    for (const std::string& q : Queue()) texts.push_back(TempDir::read(q));
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  // Delivery tests expect temp to be empty afterwards, which shows the message file and any
  // working copy were removed.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(installation_.Native("temp")))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TAccountInstallation installation_;
  int n_ = 0;
};

// -- UIDL bookkeeping --------------------------------------------------------

TEST(UIDLList, ListingFillsEntriesByMessageNumber) {
  struct Case {
    const char* name;
    std::string text;
    int count;
    std::vector<std::string> uids;
  };
  const std::string longUid(200, 'u');
  // Each "n uid" line fills entry n-1 of a list sized to the count: "+OK" and "." lines, numbers
  // outside 1..count, non-numeric lines and a number with no uid are skipped, tabs and spaces
  // around fields are trimmed, a last line without LF still counts, and a uid is cut to 127
  // characters.
  const Case cases[] = {
      {"reply with status and end lines", "+OK\r\n1 aaa\r\n2   bbb\r\n.\r\n", 2, {"aaa", "bbb"}},
      {"out of order, last line without LF", "2 second\n1 first", 3, {"first", "second", ""}},
      {"numbers outside the count and junk", "0 zero\n4 four\n-1 neg\nx y\n3\n\t3\tthree\t\n", 3, {"", "", "three"}},
      {"uid cut to 127 characters", "1 " + longUid + "\n", 1, {longUid.substr(0, 127)}},
      {"empty text", "", 2, {"", ""}},
      {"no count", "1 a\n", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stale entry shows that the parse replaces the list rather than adding to it.
    TUIDLList list{{"stale", 1, 1}};
    ParseUIDLList(c.text, c.count, false, list);
    std::vector<std::string> uids;
    for (const TUIDLEntry& e : list) uids.push_back(e.Uid);
    EXPECT_EQ(uids, c.uids);
  }
  // A server that announces an absurd count does not make the list huge.
  TUIDLList big;
  // An announced count of two billion still leaves only kMaxUIDLEntries entries.
  ParseUIDLList("1 a\n", 2000000000, false, big);
  EXPECT_EQ(big.size(), static_cast<std::size_t>(kMaxUIDLEntries));
}

TEST(UIDLList, FileRoundTripAndInvertedLookup) {
  TempDir dir;
  const std::string file = dir.file("sub/folder/acct.uidl");
  // The first append creates the missing folders sub/folder; each line is uid, date and size
  // separated by spaces and ended by CRLF, and the call with an empty uid writes no line.
  AppendUIDLLine(file, "uid-1", 1234, 567);
  AppendUIDLLine(file, "", 9, 9);
  AppendUIDLLine(file, "INBOX/42", -5, 0);
  // A DOS date-time of 2024 takes ten digits.
  AppendUIDLLine(file, "late", 1478557696, 1);
  EXPECT_EQ(TempDir::read(file), "uid-1 1234 567\r\nINBOX/42 -5 0\r\nlate 1478557696 1\r\n");

  TUIDLList list;
  // With true the first argument names a file to read, and a count of 0 does not limit the
  // entries.
  ParseUIDLList(file, 0, true, list);
  // Every line gives an entry, the empty last one too.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Uid, "uid-1");
  EXPECT_EQ(list[0].Date, 1234);
  EXPECT_EQ(list[0].Size, 567);
  EXPECT_EQ(list[1].Uid, "INBOX/42");
  EXPECT_EQ(list[1].Date, -5) << "a date of the signed field reads back as written";
  EXPECT_EQ(list[2].Date, 1478557696);
  EXPECT_EQ(list[3].Uid, "");

  std::int32_t date = -1, size = -1;
  EXPECT_FALSE(FindUIDL("uid-1", list, date, size)) << "found answers false";
  // A hit fills date and size from the entry.
  EXPECT_EQ(date, 1234);
  EXPECT_EQ(size, 567);
  date = size = -1;
  // A miss returns true and leaves date and size as they were, so date is still -1 after the three
  // misses.
  EXPECT_TRUE(FindUIDL("uid-2", list, date, size));
  EXPECT_TRUE(FindUIDL("UID-1", list, date, size)) << "exact comparison";
  EXPECT_TRUE(FindUIDL("", list, date, size)) << "an empty uid is never found, not even an empty entry";
  EXPECT_EQ(date, -1);

  // A missing file empties the list that held four entries.
  ParseUIDLList(dir.file("missing.uidl"), 0, true, list);
  EXPECT_TRUE(list.empty());
  // The 35 bytes hold a NUL inside the first uid, an empty line, a blank line, a uid alone, an
  // oversized date and the empty tail after the last LF, six entries in all.
  dir.write("odd.uidl", std::string("a\0b 1\n\n  \nonly-uid\nu 99999999999 x\n", 35));
  ParseUIDLList(dir.file("odd.uidl"), 0, true, list);
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[3].Uid, "only-uid");
  EXPECT_EQ(list[4].Date, 0) << "a number too large for the field reads as 0";
}

TEST(SessionSummary, FormatsCountsAndDuration) {
  // The duration is a fraction of a day: 3723/86400 of a day is 3723 seconds, 1 h 2 min 3 s,
  // printed as 01:02:03 after the account, message count and byte count.
  EXPECT_EQ(FormatSessionSummary("joe@pop.example", 3, 4567, "OK", 3723.0 / 86400),
            "*** joe@pop.example 3 4567 01:02:03 OK");
  EXPECT_EQ(FormatSessionSummary("u", 0, 0, "Failed", 0), "*** u 0 0 00:00:00 Failed");
  // A negative duration prints as zero.
  EXPECT_EQ(FormatSessionSummary("u", 1, 1, "OK", -1), "*** u 1 1 00:00:00 OK");
}

TEST(FilterResults, ResetClearsEverySpamField) {
  TPOP3ClientConnection c;
  c.SpamInfo = 1;
  c.BayesScore = 2;
  c.SpamFlags = 3;
  c.IsSpam = true;
  c.SpamScore = 4;
  c.SpamChecked = true;
  c.SpamClass = 5;
  c.SpamSkipReasons = 6;
  c.Attributes.resize(2);
  c.MessageFile = "kept";
  // Every spam field and the attribute list are cleared while the message file name is kept;
  // summing the numeric fields catches any one left set.
  ResetFilterResults(c);
  EXPECT_EQ(c.SpamInfo + static_cast<std::int64_t>(c.BayesScore) + c.SpamFlags + c.SpamScore + c.SpamClass +
                c.SpamSkipReasons,
            0);
  EXPECT_FALSE(c.IsSpam || c.SpamChecked);
  EXPECT_TRUE(c.Attributes.empty());
  EXPECT_EQ(c.MessageFile, "kept");
}

// -- Header parsing ----------------------------------------------------------

TEST(ReceivedFor, CollectsBareAddressesInOrder) {
  // Occurrences are joined with HeaderOccurrenceEnd; each "for" clause gives its address without
  // brackets and in lower case, a tab may separate "for" from it, and a clause without "@", such
  // as "for nobody", adds nothing.
  const char end = HeaderOccurrenceEnd;
  const std::string text = std::string("Received: from a by b\r\n\tfor <John@Example.COM>; Tue, 1 Jan 2030") + end +
                           "Received: from c by d; no clause" + end + "Received: from e\tfor\tx@y.org ; date" + end +
                           "Received: by f for nobody; date" + end + "Received: by g (comment) for <z@w.net>" + end;
  EXPECT_EQ(CollectReceivedForAddresses(text), (std::vector<std::string>{"john@example.com", "x@y.org", "z@w.net"}));
  EXPECT_TRUE(CollectReceivedForAddresses("").empty());
  EXPECT_TRUE(CollectReceivedForAddresses(std::string(3, end)).empty());
}

TEST_F(DownloadedMail, DomainConversionFollowsTheDomFile) {
  // Keys match domains regardless of case and an empty new domain takes the owner domain passed as
  // third argument; an address without "@", a domain with no entry or a missing file leave the
  // address unchanged.
  SideFile(".dom", Crlf({"# conversions", "Remote.Example=example.com", "@old.example=", "bad line", "x@y.example = z.example"}));
  const std::string dom = installation_.Native("config/remote1.uidl.dom");
  EXPECT_EQ(ConvertDomainName("joe@remote.example", dom, "owner.test"), "joe@example.com");
  EXPECT_EQ(ConvertDomainName("joe@OLD.example", dom, "owner.test"), "joe@owner.test") << "empty new domain";
  EXPECT_EQ(ConvertDomainName("joe@y.example", dom, "owner.test"), "joe@z.example") << "text up to the @ dropped";
  EXPECT_EQ(ConvertDomainName("joe@other.example", dom, "owner.test"), "joe@other.example");
  EXPECT_EQ(ConvertDomainName("joe", dom, "owner.test"), "joe");
  EXPECT_EQ(ConvertDomainName("joe@remote.example", installation_.Native("config/none.dom"), "o"), "joe@remote.example");
}

// -- Recipients of Domain POP ------------------------------------------------

TEST_F(DownloadedMail, DomainPOPRecipientsFromHeaders) {
  // hdr is written as the .hdr side file naming the headers to read, runMode goes to the resolver,
  // local is the expected ";"-ended list and relay the host named for a backup domain.
  struct Case {
    const char* name;
    std::string message;
    void (*account)(TRemoteAccountRecord&);
    std::string hdr;  // the ".hdr" file, when not empty
    std::uint8_t runMode;
    std::string local;
    std::string relay;
  };
  const std::string fromLine = "From: a@remote.example";
  // A header named in .hdr beats X-Envelope-To, which beats To and Cc, and without ParseHeaders
  // only To and Cc count; Received "for" clauses give the first local address with
  // StopParsingReceived and the last otherwise, ahead of To; a saved full name finds its account
  // whatever the address, and IfEmailMatch limits that to the given address without regard to
  // case.
  const Case cases[] = {
      {"X-Envelope-To when the listed headers are missing",
       Crlf({fromLine, "X-Envelope-To: <john@example.com>", "To: kate@example.com", "", "body"}),
       [](TRemoteAccountRecord& a) { a.SetParseHeaders(true); }, "X-Original-To: \r\n# comment\r\nX-Missing:\r\n", 0,
       "john@example.com;", ""},
      {"a listed header wins over X-Envelope-To",
       Crlf({fromLine, "X-Envelope-To: john@example.com", "X-Original-To: kate@example.com", "", "b"}),
       [](TRemoteAccountRecord& a) { a.SetParseHeaders(true); }, "X-Original-To: \r\n", 0, "kate@example.com;", ""},
      {"headers are not read without ParseHeaders",
       Crlf({fromLine, "X-Envelope-To: john@example.com", "To: kate@example.com", "", "b"}),
       [](TRemoteAccountRecord&) {}, "", 0, "kate@example.com;", ""},
      {"Received for: the first local one with StopParsingReceived",
       Crlf({fromLine, "Received: from a by b for <kate@example.com>; d1", "Received: from c by d for <x@remote.example>; d2",
             "Received: from e by f for <john@example.com>; d3", "To: dave@other.org", "", "b"}),
       [](TRemoteAccountRecord& a) { a.SetStopParsingReceived(true); }, "", 0, "kate@example.com;", ""},
      {"Received for: the last one without it",
       Crlf({fromLine, "Received: from a by b for <kate@example.com>; d1", "Received: from e by f for <john@example.com>; d3",
             "", "b"}),
       [](TRemoteAccountRecord&) {}, "", 0, "john@example.com;", ""},
      {"Received not read with NoReceived",
       Crlf({fromLine, "Received: from a by b for <kate@example.com>; d1", "To: john@example.com", "", "b"}),
       [](TRemoteAccountRecord& a) { a.SetNoReceived(true); }, "", 0, "john@example.com;", ""},
      {"real name of an account, whatever the address",
       Crlf({fromLine, "To: \"John Smith\" <someone@remote.example>, Kate Brown (office) <kb@elsewhere.example>", "",
             "b"}),
       [](TRemoteAccountRecord&) {}, "", 0, "john@example.com;kate@example.com;", ""},
      {"real names off", Crlf({fromLine, "To: \"John Smith\" <someone@remote.example>", "", "b"}),
       [](TRemoteAccountRecord& a) { a.SetNoRealNames(true); }, "", 0, "", ""},
      {"IfEmailMatch limits real-name matching",
       Crlf({fromLine, "To: John Smith <someone@remote.example>", "Cc: Kate Brown <shared@remote.example>", "", "b"}),
       [](TRemoteAccountRecord& a) { a.SetIfEmailMatch("Shared@Remote.Example"); }, "", 0, "kate@example.com;", ""},
      {"To and Cc; foreign addresses dropped",
       Crlf({fromLine, "To: x@remote.example, john@EXAMPLE.com", "Cc: <dave@other.org>; nobody@example.com", "", "b"}),
       [](TRemoteAccountRecord&) {}, "", 0, "john@EXAMPLE.com;dave@other.org;", ""},
      {"unknown local addresses in run mode 1", Crlf({fromLine, "To: nobody@example.com", "", "b"}),
       [](TRemoteAccountRecord&) {}, "", 1, "nobody@example.com;", ""},
      {"a backup domain names the relay host", Crlf({fromLine, "To: someone@third.net, nobody@example.com", "", "b"}),
       [](TRemoteAccountRecord&) {}, "", 0, "someone@third.net;", "relay.example"},
      {"domain conversion makes an account", Crlf({fromLine, "To: john@remote.example", "", "b"}),
       [](TRemoteAccountRecord& a) { a.SetConvertDomainNames(true); }, "", 0, "john@example.com;", ""},
      {"address routing rewrites before the lookup", Crlf({fromLine, "To: sales@remote.example, john@remote.example", "", "b"}),
       [](TRemoteAccountRecord& a) { a.SetAddressRouting(true); }, "", 0, "kate@example.com;", ""},
      {"routing and then domain conversion",
       Crlf({fromLine, "To: sales@remote.example, john@remote.example", "", "b"}),
       [](TRemoteAccountRecord& a) {
         a.SetAddressRouting(true);
         a.SetConvertDomainNames(true);
       },
       "", 0, "kate@example.com;john@example.com;", ""},
  };
  SideFile(".dom", "remote.example=\r\n");
  SideFile(".rt", "# sales go to kate\r\nsales@remote.example=kate@example.com\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The .hdr file is removed before each case so only the cases that give one have it.
    fs::remove(installation_.Native("config/remote1.uidl.hdr"));
    if (!c.hdr.empty()) SideFile(".hdr", c.hdr);
    TPOP3ClientConnection session = Session(c.message);
    c.account(session.RemoteAccount);
    const TDownloadRecipients r = ResolveDownloadRecipients(session, c.runMode);
    EXPECT_EQ(r.LocalRecipients, c.local);
    // RecipientsFound is true exactly when some local recipient was found.
    EXPECT_EQ(r.RecipientsFound, !c.local.empty());
    EXPECT_EQ(r.RelayHost, c.relay);
  }
}

// -- The whole road ----------------------------------------------------------

TEST_F(DownloadedMail, ForwardToDeliveryAndForeignDomainPOPFallsBack) {
  // The stored copy must match byte for byte, the ".dot" line and the final "." included.
  const std::string message = Crlf({"From: a@remote.example", "To: x@remote.example", "Subject: hi", "", ".dot", "."});
  // Domain POP whose every address is foreign: the account's ForwardTo.
  TPOP3ClientConnection session = Session(message);
  // The extra copy goes to a foreign address, so it is queued.
  session.RemoteAccount.SetForwardExtraCopy("y@remote.example");
  const std::string file = session.MessageFile;
  DownloadLog log;
  // True turns on Domain POP; the last argument is 0 here and 2 in the migration pass below.
  DeliverDownloadedMessage(session, true, nullptr, 0);
  EXPECT_FALSE(fs::exists(file)) << "the file is consumed";
  const auto kate = Box("example.com/kate/");
  ASSERT_EQ(kate.size(), 1u);
  EXPECT_EQ(TempDir::read(kate[0]), message);
  const auto queued = QueueTexts();
  ASSERT_EQ(queued.size(), 1u) << "the extra copy is queued";
  EXPECT_NE(queued[0].find("From: <a@remote.example>\r\nTo: <y@remote.example>\r\n"), std::string::npos);
  // The log line names the address the message was for and the list it went to.
  EXPECT_TRUE(log.Contains("Client session Message for 'x@remote.example' delivered to 'kate@example.com;y@remote.example'"));
  EXPECT_TRUE(TempFiles().empty());

  // Reply-To is the envelope sender; without Domain POP the headers play no part.
  TPOP3ClientConnection plain =
      Session(Crlf({"From: a@remote.example", "Reply-To: Help <help@remote.example>", "To: john@example.com", "", "b", "."}));
  DeliverDownloadedMessage(plain, false, nullptr, 0);
  // kate now holds two copies, this one and the one from the first delivery.
  EXPECT_EQ(Box("example.com/kate/").size(), 2u);
  EXPECT_TRUE(Box("example.com/john/").empty());
}

TEST_F(DownloadedMail, DedupeDiscardsTheSecondCopyOfAMessageId) {
  const std::string message = Crlf({"From: a@remote.example", "Message-Id: <1@remote>", "", "b", "."});
  TPOP3ClientConnection session = Session(message);
  session.RemoteAccount.SetDedupe(true);
  DeliverDownloadedMessage(session, false, nullptr, 0);
  // The session keeps each Message-Id it has seen in a ";"-delimited string, so a later message of
  // the same session can be matched.
  EXPECT_EQ(session.SeenMessageIds, ";<1@remote>;");
  session.MessageFile = installation_.Write("temp/again.tmp", message);
  DeliverDownloadedMessage(session, false, nullptr, 0);
  // The second copy's file is removed without delivery, leaving kate with one message.
  EXPECT_FALSE(installation_.Exists("temp/again.tmp"));
  EXPECT_EQ(Box("example.com/kate/").size(), 1u);

  // Without Dedupe, or without a Message-Id, every copy is delivered.
  session.MessageFile = installation_.Write("temp/third.tmp", message);
  session.RemoteAccount.SetDedupe(false);
  DeliverDownloadedMessage(session, false, nullptr, 0);
  session.RemoteAccount.SetDedupe(true);
  for (int i = 0; i < 2; ++i) {
    session.MessageFile = installation_.Write("temp/noid.tmp", Crlf({"From: a@remote.example", "", "b", "."}));
    DeliverDownloadedMessage(session, false, nullptr, 0);
  }
  // One, plus the copy with Dedupe off, plus the two without an id makes four.
  EXPECT_EQ(Box("example.com/kate/").size(), 4u);
}

TEST_F(DownloadedMail, RefusedByTheBlackAndWhiteRulesGetsAReportAndIsNotDelivered) {
  // The global switch and the global filter.dat refuse this sender; the target folder is set only
  // to show that a refused message is not stored there either.
  ServerSettings().SetGlobalAntiSpam(true);
  installation_.Write("config/filter.dat", "0\r\nbad@remote.example\r\n");
  const std::string message = Crlf({"From: Bad <bad@remote.example>", "To: kate@example.com", "Subject: buy",
                                    "Content-Type: multipart/mixed; boundary=\"inner\"", "", "--inner", "", "x",
                                    "--inner--", "."});
  TPOP3ClientConnection session = Session(message);
  session.RemoteAccount.SetRemoteFolder("store\\");
  DownloadLog log;
  DeliverDownloadedMessage(session, false, nullptr, 0);
  EXPECT_TRUE(Box("example.com/kate/").empty());
  EXPECT_TRUE(Box("store/", "p.tmp").empty()) << "a refused message is not stored either";
  EXPECT_TRUE(log.Contains("Message filtered"));
  const auto queued = QueueTexts();
  ASSERT_EQ(queued.size(), 1u);
  const std::string& report = queued[0];
  // The report is queued from the null sender to the refused sender and written by the mailer
  // daemon of the primary domain.
  EXPECT_NE(report.find("From: <>\r\nTo: <bad@remote.example>\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("From: Mail Delivery Subsystem <MAILER-DAEMON@example.com>\r\n"), std::string::npos);
  EXPECT_NE(report.find("Subject: Warning: message cannot be accepted, message rejected\r\n"), std::string::npos);
  EXPECT_NE(report.find("Content-Type: multipart/report; report-type=delivery-status; boundary=\""), std::string::npos);
  EXPECT_NE(report.find("The original message was received at "), std::string::npos);
  // The refused message's headers are quoted as a message/rfc822 part, and because they declare
  // the boundary "inner", the report adds its closing line.
  EXPECT_NE(report.find("Content-Type: message/rfc822\r\n\r\nFrom: Bad <bad@remote.example>\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\n\r\n--inner--\r\n"), std::string::npos) << "the refused multipart is closed";
  EXPECT_EQ(report.find("\r\nx\r\n"), std::string::npos) << "only the header block is quoted";
  // The queue file ends with the SMTP data terminator.
  EXPECT_EQ(report.substr(report.size() - 5), "\r\n.\r\n");
  EXPECT_TRUE(TempFiles().empty());

  // Another sender passes the same rules.
  TPOP3ClientConnection good = Session(Crlf({"From: good@remote.example", "", "b", "."}));
  DeliverDownloadedMessage(good, false, nullptr, 0);
  EXPECT_EQ(Box("example.com/kate/").size(), 1u);
}

TEST_F(DownloadedMail, RefusedByAContentFilterGetsAReportAndIsNotDelivered) {
  ServerSettings().SetContentFilterActive(true);
  // One active filter whose only condition is a Subject containing "offer" and whose action
  // rejects; it is installed for this test and removed before the checks.
  TContentFilterItem filter;
  filter.Active = 1;
  filter.Title = "No offers";
  TContentFilterCondition condition;
  condition.Kind = ckField;
  condition.Field = cfSubject;
  condition.Operator = coContains;
  condition.Value = "offer";
  filter.Conditions.push_back(condition);
  filter.Actions.Reject = 1;
  SetLoadedContentFilters({filter});
  DownloadLog log;
  TPOP3ClientConnection session =
      Session(Crlf({"From: Shop <shop@remote.example>", "To: kate@example.com", "Subject: best offer", "", "b", "."}));
  DeliverDownloadedMessage(session, false, nullptr, 0);
  TPOP3ClientConnection other =
      Session(Crlf({"From: friend@remote.example", "To: kate@example.com", "Subject: lunch", "", "b", "."}));
  DeliverDownloadedMessage(other, false, nullptr, 0);
  SetLoadedContentFilters({});
  EXPECT_EQ(Box("example.com/kate/").size(), 1u) << "only the message the filter let pass";
  // The log line carries the filter's title.
  EXPECT_TRUE(log.Contains("Message filtered No offers"));
  const auto queued = QueueTexts();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_NE(queued[0].find("To: <shop@remote.example>\r\n"), std::string::npos);
  EXPECT_NE(queued[0].find("Subject: Warning: message cannot be accepted, message rejected\r\n"), std::string::npos);
  EXPECT_NE(queued[0].find("Subject: best offer\r\n"), std::string::npos) << "the refused message's header is quoted";
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(DownloadedMail, ADeleteRuleDropsTheMessageQuietly) {
  // The switch turns the checks on; the domain's own rules run without a
  // global file.
  ServerSettings().SetGlobalAntiSpam(true);
  // Only the domain's own rule file exists, and it deletes this message.
  installation_.Write("config/example.com/filter.dat", "2:S~remote.example\r\n");
  TPOP3ClientConnection session = Session(Crlf({"From: a@remote.example", "", "b", "."}));
  DeliverDownloadedMessage(session, false, nullptr, 0);
  EXPECT_TRUE(Box("example.com/kate/").empty());
  EXPECT_TRUE(Queue().empty()) << "no report for a deleted message";
}

TEST_F(DownloadedMail, TargetFolderStorage) {
  // POP3 without recipients from the message: stored as "p.tmp" besides the
  // ForwardTo delivery.
  TPOP3ClientConnection session = Session(Crlf({"From: a@remote.example", "", "b", "."}));
  // ForwardTo is emptied, and the message is stored in archive as a file ending in p.tmp.
  session.RemoteAccount.SetRemoteFolder("archive\\");
  session.RemoteAccount.SetRemoteForwardTo("");
  DeliverDownloadedMessage(session, false, nullptr, 0);
  EXPECT_EQ(Box("archive/", "p.tmp").size(), 1u);

  // Domain POP that found a recipient is not stored.
  TPOP3ClientConnection found = Session(Crlf({"From: a@remote.example", "To: john@example.com", "", "b", "."}));
  found.RemoteAccount.SetRemoteFolder("archive\\");
  // Domain POP finds john, so the message goes to his mailbox and archive still holds only the
  // earlier file.
  DeliverDownloadedMessage(found, true, nullptr, 0);
  EXPECT_EQ(Box("archive/", "p.tmp").size(), 1u);
  EXPECT_EQ(Box("example.com/john/").size(), 1u);
  EXPECT_TRUE(TempFiles().empty());

  // An absolute target folder is used as it is, created when missing.
  TPOP3ClientConnection absolute = Session(Crlf({"From: a@remote.example", "", "b", "."}));
  absolute.RemoteAccount.SetRemoteFolder(installation_.Native("elsewhere/deep"));
  // DownloadTargetFolder gives the absolute folder in server form with a trailing backslash.
  EXPECT_EQ(DownloadTargetFolder(absolute), ServerPath(installation_.Native("elsewhere/deep")) + "\\");
  DeliverDownloadedMessage(absolute, false, nullptr, 0);
  EXPECT_EQ(FilesEndingIn(installation_.Native("elsewhere/deep/"), "p.tmp").size(), 1u);
}

TEST_F(DownloadedMail, IMAPCollectionMirrorsTheRemoteFoldersInTheAccount) {
  const std::string plain = "From: a@remote.example\r\nSubject: s\r\n\r\n.line\r\nend";
  struct Case {
    const char* imapFolder;
    const char* localFolder;
  };
  // Backslashes and slashes in the IMAP folder name become subfolders, ".." parts are dropped, and
  // an empty name stores into inbox.
  const Case cases[] = {{"INBOX", "INBOX/"}, {"Work\\2024", "Work/2024/"}, {"Work/Old", "Work/Old/"},
                        {"..\\..\\escape", "escape/"}, {"", "inbox/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imapFolder);
    TPOP3ClientConnection session;
    session.RemoteAccount.SetRemoteIMAP(kRemoteProtocolIMAP4);
    session.RemoteAccount.SetRemoteForwardTo("ivy@example.com");
    session.ImapFolder = c.imapFolder;
    session.MessageFile = installation_.Write("temp/msg.imap", plain);
    // The IMAP text is stored unchanged, with no dot-stuffing and no terminator added, and
    // RemoteFolder is set to ivy's mailbox folder.
    DeliverDownloadedMessage(session, false, nullptr, 0);
    EXPECT_EQ(session.RemoteAccount.RemoteFolder(), "example.com\\ivy\\");
    const auto stored = Box(std::string("example.com/ivy/") + c.localFolder, ".imap");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(TempDir::read(stored[0]), plain);
  }
  EXPECT_FALSE(fs::exists(installation_.Native("mail/escape"))) << "a remote folder name stays inside the mailbox";
  EXPECT_TRUE(Queue().empty());

  // ForwardTo that is no account: the message is delivered in SMTP data form
  // from a temporary copy, and the IMAP file is not kept.
  TPOP3ClientConnection remote;
  remote.RemoteAccount.SetRemoteIMAP(kRemoteProtocolIMAP4);
  remote.RemoteAccount.SetRemoteForwardTo("x@remote.example");
  remote.MessageFile = installation_.Write("temp/msg.imap", plain);
  DeliverDownloadedMessage(remote, false, nullptr, 0);
  const auto queued = QueueTexts();
  ASSERT_EQ(queued.size(), 1u);
  // The queued copy is in SMTP data form: ".line" is doubled to "..line", and the last line gets
  // its CRLF and the terminating ".".
  EXPECT_NE(queued[0].find("\r\n\r\n..line\r\nend\r\n.\r\n"), std::string::npos);
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(DownloadedMail, MigrationPassCollectsTheMailboxAndDeliversNothing) {
  TPOP3ClientConnection session;
  // Mode 2 delivers nothing but removes each file and counts it; aliases of the primary domain are
  // collected once each in lower case, the unknown nobody too, while the foreign address adds
  // none.
  for (const char* to : {"Kate@Example.com", "kate@example.com", "nobody@example.com", "x@remote.example"}) {
    session.MessageFile = installation_.Write("temp/mig.tmp", Crlf({"From: a@remote.example", std::string("To: ") + to, "", "b", "."}));
    DeliverDownloadedMessage(session, false, nullptr, 2);
    EXPECT_FALSE(installation_.Exists("temp/mig.tmp"));
  }
  EXPECT_EQ(session.MigratedCount, 4);
  EXPECT_EQ(session.MigratedDomain, "example.com");
  EXPECT_EQ(session.MigratedAliases, "kate;nobody;");
  EXPECT_TRUE(Box("example.com/kate/").empty());
  EXPECT_TRUE(Queue().empty());
}

TEST_F(DownloadedMail, BackupDomainRecipientsGoToTheRelayHost) {
  TPOP3ClientConnection session = Session(Crlf({"From: a@remote.example", "To: someone@third.net", "", "b", "."}));
  // With Domain POP on, the backup-domain recipient is queued with a Host line naming
  // relay.example ahead of the envelope lines.
  DeliverDownloadedMessage(session, true, nullptr, 0);
  const auto queued = QueueTexts();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_NE(queued[0].find("Host: relay.example\r\nFrom: <a@remote.example>\r\nTo: <someone@third.net>\r\n"),
            std::string::npos)
      << queued[0];
}

}  // namespace
