// The messages the server writes in answer to a delivered message: the
// autoresponder, return receipts, bounces and quota warnings, with the
// responder's memory and exclusion list.
#include "delivery/GeneratedMessages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "delivery/Delivery.h"
#include "delivery/DeliveryEngineWiring.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerSettingsState.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

// Exercises the messages the server writes in answer to a delivery: autoresponder replies, return
// receipts, bounces and quota warnings. The fixture wires the delivery engine and writes the
// responder text away.txt into example.com's autoresp folder. Ann saves ann with a given respond
// mode, and every save goes through the same annNumber_. Replies are the queue files from the null
// sender. ann's respond.dat keeps one line per answered sender with the day of the answer, and
// norespond.dat lists senders who get no answer. RespondedDay, RespondedText and NoRespondMatches
// are tested on such texts directly.
const char* const kResponderPlain = "From: a@remote.example\r\nTo: ann@example.com\r\nSubject: hi\r\n\r\nbody\r\n.\r\n";

class GeneratedMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    installation_.WithTempFolder().WithHostName("mail.example.com");
    // A $$ directive line adds a header to the reply, a body line starting with a dot must be
    // dot-stuffed, and %%Subject%% takes the incoming subject.
    installation_.Write("config/example.com/autoresp/away.txt",
                        "$$SetHeader X-Away: yes$$\r\nI am away.\r\n.starts with a dot\r\nYou wrote: %%Subject%%\r\n");
    SetMessageEngineServices({});
    testsupport::WireDeliveryEngine();
  }
  void TearDown() override {
    ServerSettings().SetSendReceipt(false);
    SetMessageEngineServices({});
  }

  // ann with the responder set as given.
  TAccountRecord Ann(std::uint8_t respondMode, const std::string& respondWith = "away.txt") {
    TAccountRecord r = MakeAccount(TAccountType::User, "ann", "ann", "pw");
    r.SetMailboxFolder("example.com\\ann\\");
    r.SetFullName("Ann Example");
    r.SetRespondMode(respondMode);
    r.SetRespondWith(respondWith);
    // annNumber_ is passed to every save of ann, including the later quota saves that change her
    // limits.
    EXPECT_TRUE(SaveAccount("example.com", r, annNumber_, ""));
    return r;
  }
  std::string AnnFile(const std::string& name) const { return installation_.Native("mail/example.com/ann/" + name); }

  TSMTPConnection Record(const std::string& text, const std::string& recipients = "ann@example.com") {
    TSMTPConnection r;
    r.Sender = "<a@remote.example>";
    r.MessageFile = installation_.Write("temp/msg.tmp", text);
    r.MessageSize = static_cast<std::uint32_t>(text.size());
    SetRecipientList(r, recipients);
    return r;
  }
  // The generated messages in the queue (from the null sender).
  std::vector<std::string> Replies() const {
    std::vector<std::string> texts;
    for (const std::string& file : testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp")) {
      const std::string text = testsupport::TempDir::read(file);
      // A null sender found either at the start of the file or at the start of a later line counts
      // as a reply.
      if (text.rfind("From: <>\r\n", 0) == 0 || text.find("\r\nFrom: <>\r\n") != std::string::npos)
        texts.push_back(text);
    }
    return texts;
  }
  void ClearQueue() const {
    for (const std::string& file : testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp")) fs::remove(file);
  }

  TAccountInstallation installation_;
  std::int32_t annNumber_ = -1;
};

TEST_F(GeneratedMessages, ResponderCases) {
  // Days are whole numbers from ResponderToday, so "8 days ago" is simply today minus 8.
  const std::string today = std::to_string(ResponderToday());
  const std::string eightDaysAgo = std::to_string(ResponderToday() - 8);
  const std::string threeDaysAgo = std::to_string(ResponderToday() - 3);
  struct TCase {
    const char* name;
    std::uint8_t respondMode;
    std::string respondWith;
    std::string message;
    std::function<void(TSMTPConnection&)> prepare;
    std::string respondDat;  // written before; "-" for no file
    std::string noRespondDat;
    bool receipts;
    const char* to;       // the reply's queue recipient; nullptr: no reply
    const char* subject;  // its Subject line
    std::string respondDatAfter;  // "" when not checked
  };
  const auto none = [](TSMTPConnection&) {};
  // Notable cases: Precedence matches "BULK" with spaces around it and in another case. One
  // pattern of a semicolon list, such as @REMOTE.example, is enough to exclude the sender. A
  // validity range after the file name must contain today. Reply-To wins over From, and a subject
  // that already starts with "re:" is kept as it is. Mode 3 | (7 << 2), which is 31, puts 7 above
  // the two low bits, and the case names call it once a week. Receipts need both the setting and a
  // Return-Receipt-To header.
  const TCase cases[] = {
      {"every message is answered", 1, "away.txt", kResponderPlain, none, "-", "", false, "<a@remote.example>", "Subject: Re: hi",
       ""},
      {"bulk mail is not", 1, "away.txt",
       "From: a@remote.example\r\nPrecedence:  BULK \r\nSubject: hi\r\n\r\nbody\r\n.\r\n", none, "-", "", false,
       nullptr, nullptr, ""},
      {"spam is not", 1, "away.txt", kResponderPlain, [](TSMTPConnection& r) { r.IsSpam = true; }, "-", "", false, nullptr,
       nullptr, ""},
      {"a sender any pattern of a line excludes", 1, "away.txt", kResponderPlain, none, "-",
       "# lists\r\n*@nowhere.test; @REMOTE.example ;x?@y\r\n", false, nullptr, nullptr, ""},
      {"patterns that miss exclude nothing", 1, "away.txt", kResponderPlain, none, "-", "*@nowhere.test;b@remote.example\r\n",
       false, "<a@remote.example>", "Subject: Re: hi", ""},
      {"a validity range that has ended", 1, "away.txt;2020/01/01-2020/12/31", kResponderPlain, none, "-", "", false, nullptr,
       nullptr, ""},
      {"a validity range that holds", 1, "away.txt;2020/01/01-9999/12/31", kResponderPlain, none, "-", "", false,
       "<a@remote.example>", "Subject: Re: hi", ""},
      {"Reply-To is answered", 1, "away.txt",
       "From: a@remote.example\r\nReply-To: Boss <boss@remote.example>\r\nSubject: hi\r\n\r\nb\r\n.\r\n", none, "-",
       "", false, "<boss@remote.example>", "Subject: Re: hi", ""},
      {"a subject with re: keeps it", 1, "away.txt",
       "From: a@remote.example\r\nSubject:  re: hi\r\n\r\nb\r\n.\r\n", none, "-", "", false, "<a@remote.example>",
       "Subject: re: hi", ""},
      {"an encoded line break stays in the subject line", 1, "away.txt",
       "From: a@remote.example\r\nSubject: =?utf-8?Q?hi=0D=0ABcc:_x@evil.example?=\r\n\r\nb\r\n.\r\n", none, "-", "",
       false, "<a@remote.example>", "Subject: Re: hi  Bcc: x@evil.example", ""},
      {"once per sender, first time", 2, "away.txt", kResponderPlain, none, "-", "", false, "<a@remote.example>",
       "Subject: Re: hi", "<a@remote.example>;" + today + "\r\n"},
      {"once per sender, answered before", 2, "away.txt", kResponderPlain, none, "<a@remote.example>;" + eightDaysAgo + "\r\n",
       "", false, nullptr, nullptr, ""},
      {"once a week, a week has passed", 3 | (7 << 2), "away.txt", kResponderPlain, none,
       "<b@remote.example>;1\r\n<a@remote.example>;" + eightDaysAgo + "\r\n", "", false, "<a@remote.example>",
       "Subject: Re: hi", "<b@remote.example>;1\r\n<a@remote.example>;" + today + "\r\n"},
      {"once a week, within the week", 3 | (7 << 2), "away.txt", kResponderPlain, none,
       "<a@remote.example>;" + threeDaysAgo + "\r\n", "", false, nullptr, nullptr, ""},
      {"a return receipt", 0, "", "From: a@remote.example\r\nReturn-Receipt-To: <rr@remote.example>\r\nSubject: hi\r\n\r\nb\r\n.\r\n",
       none, "-", "", true, "<rr@remote.example>", "Subject: Return Receipt: hi", ""},
      {"no receipt asked for", 0, "", kResponderPlain, none, "-", "", true, nullptr, nullptr, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ServerSettings().SetSendReceipt(c.receipts);
    Ann(c.respondMode, c.respondWith);
    // Removed before each case so that "-" really means no memory file.
    fs::remove(AnnFile("respond.dat"));
    if (c.respondDat != "-") installation_.Write("mail/example.com/ann/respond.dat", c.respondDat);
    // Always written, so an empty list excludes nobody rather than an earlier case's list staying
    // in place.
    installation_.Write("mail/example.com/ann/norespond.dat", c.noRespondDat);
    TSMTPConnection r = Record(c.message);
    c.prepare(r);
    ASSERT_TRUE(DeliverMessage(r, false));
    const std::vector<std::string> replies = Replies();
    if (c.to == nullptr) {
      EXPECT_TRUE(replies.empty()) << (replies.empty() ? "" : replies[0]);
    } else {
      ASSERT_EQ(replies.size(), 1u);
      const std::string& reply = replies[0];
      EXPECT_NE(reply.find(std::string("\r\nTo: ") + c.to + "\r\n"), std::string::npos) << reply;
      EXPECT_NE(reply.find(std::string("\r\n") + c.subject + "\r\n"), std::string::npos) << reply;
      // Only the header block is searched for Bcc, so the subject text that contains "Bcc:" cannot
      // cause a false match.
      const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
      EXPECT_EQ(head.find("\r\nBcc:"), std::string::npos) << "no header line of its own: " << reply;
      // The reply ends with its own terminator line.
      EXPECT_EQ(reply.substr(reply.size() - 5), "\r\n.\r\n");
      if (c.respondMode != 0) {
        EXPECT_NE(reply.find("From: Ann Example <ann@example.com>\r\n"), std::string::npos) << reply;
        EXPECT_NE(reply.find("X-Away: yes\r\n"), std::string::npos) << reply;
        // The responder body's dot line arrives stuffed, after the blank line that ends the
        // headers.
        EXPECT_NE(reply.find("\r\n\r\nI am away.\r\n..starts with a dot\r\n"), std::string::npos) << reply;
        EXPECT_EQ(reply.find("$$"), std::string::npos) << "directive lines are no body";
      } else {
        EXPECT_NE(reply.find("A message which requested delivery confirmation"), std::string::npos) << reply;
        EXPECT_NE(reply.find("Message Recipient: <ann@example.com>"), std::string::npos) << reply;
      }
    }
    if (!c.respondDatAfter.empty()) {
      EXPECT_EQ(testsupport::TempDir::read(AnnFile("respond.dat")), c.respondDatAfter);
    }
    ClearQueue();
  }
}

// Two threads answer the same sender in once-per-sender mode at the same time, each with its own
// message file. In each of 20 rounds there must be exactly one reply and respond.dat must hold one
// line for the sender.
TEST_F(GeneratedMessages, TwoDeliveriesAnsweringOneSenderLeaveOneLine) {
  const TAccountRecord ann = Ann(2);
  for (int round = 0; round < 20; ++round) {
    fs::remove(AnnFile("respond.dat"));
    ClearQueue();
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
      threads.emplace_back([&, t] {
        TSMTPConnection r;
        r.Sender = "<a@remote.example>";
        r.MessageFile = installation_.Write("temp/msg" + std::to_string(t) + ".tmp", kResponderPlain);
        SendAutoResponse(r, ann, kResponseReply, "<ann@example.com>");
      });
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(Replies().size(), 1u) << "round " << round;
    EXPECT_EQ(testsupport::TempDir::read(AnnFile("respond.dat")),
              "<a@remote.example>;" + std::to_string(ResponderToday()) + "\r\n");
  }
}

TEST_F(GeneratedMessages, BouncesAndQuotaWarningsComeFromTheReportSender) {
  TAccountRecord list = MakeAccount(TAccountType::MailingList, "news", "news", "");
  TSMTPConnection r = Record("From: a@remote.example\r\nSubject: =?utf-8?Q?big=0D=0A.?=\r\nDate: today\r\n\r\nb\r\n.\r\n");
  // A bounce for a mailing list reports the message as too long and comes from MAILER-DAEMON at
  // the recipient's domain, addressed to the envelope sender.
  SendAutoResponse(r, list, kResponseBounce, "<news@example.com>");
  std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  const std::string& bounce = replies[0];
  EXPECT_NE(bounce.find("\r\nTo: <a@remote.example>\r\n"), std::string::npos);
  EXPECT_NE(bounce.find("From: Mail Delivery Subsystem <MAILER-DAEMON@example.com>\r\n"), std::string::npos) << bounce;
  EXPECT_NE(bounce.find("Subject: Delivery unsuccessful: The message is too long\r\n"), std::string::npos);
  EXPECT_NE(bounce.find("\r\n<news@example.com>\r\n\r\nThe size of the message exceeded the message size limit\r\n"),
            std::string::npos)
      << bounce;
  // The encoded line break before the dot turns into two spaces, so the quoted head cannot hold a
  // lone "." line that would end the bounce early.
  EXPECT_NE(bounce.find("\r\nSubject: big  .\r\nDate: today\r\n.\r\n"), std::string::npos)
      << "the refused subject cannot end the bounce early" << bounce;

  // A user's full mailbox; and the null sender gets no bounce.
  ClearQueue();
  TSMTPConnection full = Record(kResponderPlain);
  // For a user account the bounce reports the full mailbox instead.
  SendAutoResponse(full, Ann(0), kResponseBounce, "<ann@example.com>");
  replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("Subject: Delivery unsuccessful: Mailbox has exceeded the limit\r\n"), std::string::npos);
  ClearQueue();
  full = Record(kResponderPlain);
  full.Sender = "<>";
  SendAutoResponse(full, Ann(0), kResponseBounce, "<ann@example.com>");
  EXPECT_TRUE(Replies().empty());

  // Both warnings are stored into ann's mailbox rather than queued, one about the mailbox and one
  // about the domain.
  SendQuotaWarning(nullptr, "ann@example.com", true);
  SendQuotaWarning(nullptr, "ann@example.com", false);
  const auto box = testsupport::FilesEndingIn(installation_.Native("mail/example.com/ann/"), ".tmp");
  ASSERT_EQ(box.size(), 2u);
  std::string both = testsupport::TempDir::read(box[0]) + testsupport::TempDir::read(box[1]);
  EXPECT_NE(both.find("Subject: Warning: mailbox close to quota\r\n\r\nYour mailbox is close to its quota."),
            std::string::npos)
      << both;
  EXPECT_NE(both.find("Subject: Warning: domain close to quota\r\n"), std::string::npos);
}

TEST(ResponderFiles, MemoryAndExclusionListsParse) {
  struct TDayCase {
    const char* text;
    std::int64_t day;
  } days[] = {
      {"<a@b>;44000\r\n", 44000},
      {"<x@y>;1\n<a@b>;2\n<a@b>;3\n", 2},
      {" <a@b> ; 7 \r\n", 7},
      {"<a@b>\r\n", 0},
      {"<a@b>;soon\r\n", 0},
      {"<a@b>;99999999999999999999\r\n", 0},
      {"<a@bc>;5\r\n", -1},
      {"", -1},
  };
  for (const TDayCase& c : days) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RespondedDay(c.text, "<a@b>"), c.day);
  }
  EXPECT_EQ(RespondedText("<x@y>;1\n\n<a@b>;2\n", "<a@b>", 9), "<x@y>;1\r\n<a@b>;9\r\n");
  EXPECT_EQ(RespondedText("<x@y>;1", "<a@b>", 9), "<x@y>;1\r\n<a@b>;9\r\n");

  struct TMatchCase {
    const char* list;
    const char* sender;
    bool excluded;
  } matches[] = {
      {"*@example.org", "<Joe@Example.org>", true},
      {"example.org", "joe@example.org", true},
      {"@example.org", "joe@example.org", true},
      {"exam?le.*", "joe@example.org", true},
      {"example.org", "joe@sub.example.org", false},
      {"/* all */ nobody@x;\r\n# joe@example.org\r\n", "joe@example.org", false},
      {";;", "joe@example.org", false},
  };
  for (const TMatchCase& c : matches) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(NoRespondMatches(c.list, c.sender), c.excluded);
  }
}

// Sizes are in KB, as the percent comments show: the 6 KB body goes over the domain's 4 KB limit,
// and 8 KB leaves room for one such message. A refused message still makes DeliverMessage return
// true and sends a bounce.
TEST_F(GeneratedMessages, QuotasBounceAndWarnOnce) {
  const std::string big(6 * 1024, 'x');
  const std::string sixKB = "From: a@remote.example\r\nSubject: big\r\n\r\n" + big + "\r\n.\r\n";
  const auto stored = [&] { return testsupport::FilesEndingIn(AnnFile(""), ".tmp").size(); };
  const auto deliver = [&](const std::string& text) {
    TSMTPConnection r = Record(text);
    EXPECT_TRUE(DeliverMessage(r, false)) << "a refused message counts as handled";
  };

  // The domain's maximum message size, with the account's at 0.
  TDomainRecord domain;
  domain.SetDomainMaxMessageSize(4);
  ASSERT_TRUE(SaveDomainRecord(domain, GetDomainIndex("example.com", true), true));
  // Domain limits only apply while this setting is on, so it is on for the one delivery and then
  // turned off again.
  ServerSettings().SetDomainUserLimits(true);
  Ann(0);
  deliver(sixKB);
  ServerSettings().SetDomainUserLimits(false);
  EXPECT_EQ(stored(), 0u);
  std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("Subject: Delivery unsuccessful: The message is too long\r\n"), std::string::npos);
  EXPECT_NE(replies[0].find("\r\nTo: <a@remote.example>\r\n"), std::string::npos);
  ClearQueue();

  // A full mailbox; then the warning at 10 percent of 100 KB, once, and
  // again only after the usage went below it.
  TAccountRecord ann = Ann(0);
  ann.SetLimitMailboxSize(true);
  ann.SetMailboxSizeLimit(8);
  ASSERT_TRUE(SaveAccount("example.com", ann, annNumber_, ""));
  deliver(sixKB);
  EXPECT_EQ(stored(), 1u);
  // The second 6 KB message would pass 8 KB, so it is refused and the bounce goes to the sender.
  deliver(sixKB);
  EXPECT_EQ(stored(), 1u);
  replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("Subject: Delivery unsuccessful: Mailbox has exceeded the limit\r\n"), std::string::npos);
  ClearQueue();

  ann.SetMailboxSizeLimit(100);
  ann.SetAlternateEmail("ann@remote.example");
  ASSERT_TRUE(SaveAccount("example.com", ann, annNumber_, ""));
  ServerSettings().SetMailboxSizeWarning(10);
  for (const std::string& file : testsupport::FilesEndingIn(AnnFile(""), ".tmp")) fs::remove(file);
  const auto warnings = [&] {
    std::size_t n = 0;
    for (const std::string& file : testsupport::FilesEndingIn(AnnFile(""), ".tmp"))
      n += testsupport::TempDir::read(file).find("Subject: Warning: mailbox close to quota") != std::string::npos;
    return n;
  };
  // With a 100 KB limit and a warning at 10 percent, each 6 KB message adds 6 percent: 6 stays
  // below, 12 crosses and warns, 18 warns no more.
  deliver(sixKB);  // 6 percent
  EXPECT_EQ(warnings(), 0u);
  deliver(sixKB);  // 12 percent
  deliver(sixKB);  // 18 percent
  EXPECT_EQ(warnings(), 1u);
  // flags.dat holds "1" while a warning has been given, which stops any repeat.
  EXPECT_EQ(testsupport::TempDir::read(AnnFile("flags.dat")), "1\r\n");
  // The alternate address gets a queued copy of the warning.
  ASSERT_EQ(Replies().size(), 1u) << "the alternate address has its copy";
  EXPECT_NE(Replies()[0].find("\r\nTo: <ann@remote.example>\r\n"), std::string::npos);
  for (const std::string& file : testsupport::FilesEndingIn(AnnFile(""), ".tmp")) fs::remove(file);
  deliver(sixKB);  // 6 percent again
  // Usage back at 6 percent resets the flag to "0", so the next crossing warns again. The earlier
  // warning files were deleted, so the count is 1 again.
  EXPECT_EQ(testsupport::TempDir::read(AnnFile("flags.dat")), "0\r\n");
  deliver(sixKB);
  EXPECT_EQ(warnings(), 1u) << "warned again";
  ServerSettings().SetMailboxSizeWarning(0);
}

}  // namespace
