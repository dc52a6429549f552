// The delivery driver around its recipient loop: dedupe, external delivery,
// success notices, outgoing copies and the mail archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "delivery/Delivery.h"
#include "delivery/DeliveryEngineWiring.h"
#include "delivery/DeliveryNotification.h"
#include "delivery/MailArchive.h"
#include "foundation/ProcessRunner.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountFixture.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

// Runs DeliverMessage end to end for example.com's user john, with the delivery engine wired into
// the message services, and reads every result back from disk. Stored copies are the .tmp files
// under mail/example.com, and queued mail is the .tmp files under mail/forward. Queued files are
// split into success notices (any text holding the null sender's From line) and everything else,
// which is compared by its To line. Tests that change settings or loop over case tables clear the
// queue after each case, and TearDown resets the settings, so every count covers one delivery
// only. The shared message's subject holds a relative path, which the outgoing-copy test puts into
// a folder name.
const char* const kDriverMessage = "From: a@remote.example\r\nSubject: ..\\..\\escape\r\n\r\nhello\r\n.\r\n";

// Fixture state is the installation and john's saved record; server settings are shared between
// tests, so anything a test turns on must be turned off in TearDown.
class DeliveryDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    installation_.WithTempFolder().WithHostName("mail.example.com");
    john_ = User("john");
    // The services are emptied first because WireDeliveryEngine copies the current services and
    // adds the delivery entries to them, so it must start from a blank set.
    SetMessageEngineServices({});
    testsupport::WireDeliveryEngine();
  }
  void TearDown() override {
    // Every setting that a case table below changes is put back here, so a failing test cannot
    // change what the next test sees.
    ServerSettings().SetDeliverOnce(false);
    ServerSettings().SetExternalBypass(false);
    ServerSettings().SetArchiveActive(false);
    ServerSettings().SetArchiveMode(0);
    ServerSettings().SetArchiveDomains(false);
    ServerSettings().SetArchivePath("");
    SetMessageEngineServices({});
  }

  // Saves a user whose mailbox folder is given in the backslash form "example.com\alias\".
  // EXPECT_TRUE lets the test go on and report the failed save instead of stopping in SetUp.
  TAccountRecord User(const std::string& alias) {
    TAccountRecord r = MakeAccount(TAccountType::User, alias, alias, "pw");
    r.SetMailboxFolder("example.com\\" + alias + "\\");
    std::int32_t number = -1;
    EXPECT_TRUE(SaveAccount("example.com", r, number, ""));
    return r;
  }

  // Every call rewrites temp/msg.tmp, so a record built earlier now points at the latest text.
  // MessageSize is the byte length of that text, including the terminating ".\r\n" line.
  TSMTPConnection Record(const std::string& recipients, const std::string& text = kDriverMessage) {
    TSMTPConnection r;
    r.Sender = "<a@remote.example>";
    r.MessageFile = installation_.Write("temp/msg.tmp", text);
    r.MessageSize = static_cast<std::uint32_t>(text.size());
    SetRecipientList(r, recipients);
    return r;
  }

  // Counts the stored messages in one mailbox; for example "john/" looks in
  // mail/example.com/john/.
  int Stored(const std::string& relative) const {
    return static_cast<int>(testsupport::FilesEndingIn(installation_.Native("mail/example.com/" + relative), ".tmp").size());
  }
  // The queue files' texts: notices (from the null sender) and the rest.
  std::vector<std::string> Queued(bool notices) const {
    std::vector<std::string> texts;
    for (const std::string& file : testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp")) {
      const std::string text = testsupport::TempDir::read(file);
      // The found-or-not result is compared with the flag, so one call returns either the notices
      // or the other queued texts, never both.
      if ((text.find("From: <>\r\n") != std::string::npos) == notices) texts.push_back(text);
    }
    return texts;
  }
  // The "To: " lines of the queued messages that are no notices, sorted.
  std::vector<std::string> QueuedTo() const {
    std::vector<std::string> lines;
    for (const std::string& text : Queued(false)) {
      const std::size_t to = text.find("To: ");
      lines.push_back(text.substr(to, text.find("\r\n", to) - to));
    }
    // Sorting makes the comparison independent of the order in which the files are listed.
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  void ClearQueue() const {
    for (const std::string& file : testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp")) fs::remove(file);
  }

  TAccountInstallation installation_;
  TAccountRecord john_;
};

// Each case builds a fresh record, applies its settings and per-recipient attributes, delivers
// once, and checks john's new copies, the success notices and the other queued To lines.
TEST_F(DeliveryDriver, RecipientLoopCases) {
  struct TCase {
    const char* name;
    const char* recipients;
    std::function<void(TSMTPConnection&)> prepare;
    bool deliverOnce;
    // The bypass list file is still written when this is nullptr, as an empty file, so a list from
    // an earlier case cannot linger.
    const char* externalBypass;  // nullptr: external delivery off
    // Compared with a count taken before the delivery, because john's mailbox keeps the copies of
    // earlier cases.
    int johnCopies;
    int notices;
    std::vector<std::string> queuedTo;
  };
  // For example, the two spellings of john's address count as one with dedupe on (one copy, one
  // notice) and as two with it off. A lower-case "success" still asks for a notice, while
  // FAILURE,DELAY asks for none. DoNotDeliver removes a recipient even when that recipient asked
  // for a notice. With external delivery on, john's address is queued as a remote recipient unless
  // the bypass list names it, in which case it is stored.
  const TCase cases[] = {
      {"a record that is not ready", "john@example.com",
       [](TSMTPConnection& r) { r.State = kConnectionEmpty; }, false, nullptr, 0, 0, {}},
      {"one address twice with dedupe", "john@example.com;JOHN@Example.COM",
       [](TSMTPConnection& r) {
         SetRecipientAttribute(r, 0, "SUCCESS");
         SetRecipientAttribute(r, 1, "SUCCESS");
       },
       true, nullptr, 1, 1, {}},
      {"one address twice without dedupe", "john@example.com;JOHN@Example.COM",
       [](TSMTPConnection& r) {
         SetRecipientAttribute(r, 0, "SUCCESS");
         SetRecipientAttribute(r, 1, "SUCCESS");
       },
       false, nullptr, 2, 2, {}},
      {"lower-case success, local and remote", "john@example.com;x@remote.example",
       [](TSMTPConnection& r) {
         SetRecipientAttribute(r, 0, "failure,success");
         SetRecipientAttribute(r, 1, "success");
       },
       false, nullptr, 1, 1, {"To: <x@remote.example> NOTIFY=SUCCESS"}},
      {"no notice without the request", "john@example.com",
       [](TSMTPConnection& r) { SetRecipientAttribute(r, 0, "FAILURE,DELAY"); }, false, nullptr, 1, 0, {}},
      {"status 1 is nowhere", "john@example.com;x@remote.example",
       [](TSMTPConnection& r) {
         SetRecipientAttribute(r, 0, "SUCCESS");
         // The same index first gets a notice request and then a status, showing that the status
         // decides and the request is dropped with the recipient.
         SetRecipientAttribute(r, 0, TRecipientStatus::DoNotDeliver);
         SetRecipientAttribute(r, 1, TRecipientStatus::DoNotDeliver);
       },
       false, nullptr, 0, 0, {}},
      {"external delivery, message not listed", "john@example.com", [](TSMTPConnection&) {}, false,
       "r:someone@other.org\r\n", 0, 0, {"To: <john@example.com>"}},
      {"external delivery, message listed", "john@example.com", [](TSMTPConnection&) {}, false,
       "r:john@example.com\r\n", 1, 0, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ServerSettings().SetDeliverOnce(c.deliverOnce);
    ServerSettings().SetExternalBypass(c.externalBypass != nullptr);
    installation_.Write("config/externalbypass.dat", c.externalBypass ? c.externalBypass : "");
    // Counted before the record is built, because Record rewrites the message file but does not
    // touch the mailbox.
    const int before = Stored("john/");
    TSMTPConnection r = Record(c.recipients);
    c.prepare(r);
    // True even when the record is not ready, as in the first case, where nothing is delivered.
    EXPECT_TRUE(DeliverMessage(r, false));
    // Every case ends with the record reset to the empty state, whatever was delivered.
    EXPECT_EQ(r.State, kConnectionEmpty);
    EXPECT_EQ(r.DeliveredList, nullptr) << "the dedupe list ends with the call";
    EXPECT_EQ(Stored("john/") - before, c.johnCopies);
    EXPECT_EQ(Queued(true).size(), static_cast<std::size_t>(c.notices));
    for (const std::string& notice : Queued(true)) {
      EXPECT_NE(notice.find("To: <a@remote.example>\r\n"), std::string::npos) << "to the sender";
      EXPECT_NE(notice.find("Subject: Delivery notification (success)\r\n"), std::string::npos);
    }
    EXPECT_EQ(QueuedTo(), c.queuedTo);
    // Emptying the queue here keeps one case's queued files out of the next case's counts.
    ClearQueue();
  }
}

TEST_F(DeliveryDriver, AFailedStoreIsReportedAndGetsNoSuccessNotice) {
  // A mailbox folder that cannot be made: a file holds its name.
  installation_.Write("mail/example.com/john", "not a folder");
  TSMTPConnection r = Record("john@example.com");
  SetRecipientAttribute(r, 0, "SUCCESS");
  // The store failure makes DeliverMessage return false.
  EXPECT_FALSE(DeliverMessage(r, false));
  EXPECT_TRUE(Queued(true).empty()) << "nothing was delivered, so nothing says it was";
  // The blocking file is removed so that the second half can store into john's mailbox.
  fs::remove(installation_.Native("mail/example.com/john"));

  // The null sender never gets a notice, even for a delivered message.
  TSMTPConnection generated = Record("john@example.com");
  generated.Sender = "<>";
  SetRecipientAttribute(generated, 0, "SUCCESS");
  EXPECT_TRUE(DeliverMessage(generated, false));
  EXPECT_TRUE(Queued(true).empty());
}

// Builds a message of at least 10 KB with a folded Original-Envelope-Id header, asks for a full
// return and a success notice for john only, and has Python's email parser read the notice. The
// notice must still hold no more than the head of the message.
TEST_F(DeliveryDriver, ANoticeOfABigMessageReadsAsAReportWithItsHeadReturned) {
  std::string body;
  while (body.size() < 10 * 1024) body += "line of the body that goes on and on " + std::to_string(body.size()) + "\r\n";
  const std::string text = "From: a@remote.example\r\nTo: john@example.com\r\nSubject: big\r\n"
                           "Original-Envelope-Id: env\r\n 42\r\n\r\n" + body + ".\r\n";
  ServerSettings().SetUndeliverableWithoutMessage(true);  // return the whole message where asked
  TSMTPConnection r = Record("john@example.com;x@remote.example", text);
  r.EnvId = "ENV-7";
  r.Ret = "FULL";
  SetRecipientAttribute(r, 0, "SUCCESS");
  ASSERT_TRUE(DeliverMessage(r, false));
  ServerSettings().SetUndeliverableWithoutMessage(false);
  const std::vector<std::string> notices = Queued(true);
  ASSERT_EQ(notices.size(), 1u);
  // The queue file's envelope lines come first; the notice follows them.
  const std::string& queued = notices[0];
  // The first "To: " in the queue file is its envelope line, so the notice starts just past that
  // line's CRLF (the +2).
  const std::size_t start = queued.find("\r\n", queued.find("To: ")) + 2;
  const std::string notice = queued.substr(start);
  EXPECT_LT(notice.size(), 8000u) << "only the head of the message returns";
  // The notice ends in the SMTP terminator line, which is cut off before the text goes to the
  // parser.
  EXPECT_EQ(notice.substr(notice.size() - 3), ".\r\n");

  // What a mail reader's parser makes of it.
  testsupport::TempDir dir;
  std::string data = notice.substr(0, notice.size() - 3);
  const std::string file = dir.write("notice.eml", data);
  // The script expects a multipart/report with three parts: the text, a delivery-status part whose
  // recipient block names both envelope recipients, and the returned message. That returned
  // message carries a Return-Path and has a body of 4000 to 4400 characters, far less than the 10
  // KB that was sent.
  const std::string script = dir.write("check.py", R"PY(
import email, sys
from email import policy
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.compat32)
assert msg.get_content_type() == 'multipart/report', msg.get_content_type()
assert msg.get_param('report-type') == 'delivery-status'
assert msg['Original-Envelope-Id'].strip() == 'env 42' or msg['Original-Envelope-Id'].strip() == 'env42', msg['Original-Envelope-Id']
parts = msg.get_payload()
assert len(parts) == 3, len(parts)
assert parts[0].get_content_type() == 'text/plain'
text = parts[0].get_payload()
assert 'Your message (id ENV-7) was successfully delivered to:' in text, text
assert '<john@example.com>' in text
status = parts[1]
assert status.get_content_type() == 'message/delivery-status', status.get_content_type()
blocks = status.get_payload()
assert blocks[0]['Reporting-MTA'] == 'DNS; mail.example.com', blocks[0].items()
assert blocks[0]['Original-Envelope-ID'] == 'ENV-7'
assert blocks[0]['Arrival-Date']
assert blocks[1]['Final-Recipient'] == 'RFC822; <john@example.com>,<x@remote.example>', blocks[1].items()
returned = parts[2]
assert returned.get_content_type() == 'message/rfc822'
inner = returned.get_payload()[0]
assert inner['Subject'] == 'big'
assert inner['Return-Path'] == '<a@remote.example>'
body = inner.get_payload()
assert 4000 < len(body) < 4400, len(body)
print('ok')
)PY");
  int exitCode = -1;
  std::string output;
  // This needs python3 on the search path; the script's output is passed to the failure messages
  // so that a failed assertion can be read.
  ASSERT_TRUE(RunAndCapture("python3 " + script + " " + file, exitCode, kShowHidden, output, 60000));
  EXPECT_EQ(exitCode, 0) << output;
  EXPECT_NE(output.find("ok"), std::string::npos) << output;
}

TEST_F(DeliveryDriver, TheReturnedPartEndsEvenWhenTheMessageCannotBeRead) {
  std::string dsn;
  // Even when the message file cannot be read, the part is closed: two line breaks, the boundary
  // with a trailing "--", and the end-of-data line.
  EXPECT_FALSE(AppendOriginalMessage(dsn, installation_.Native("temp/missing.tmp"), "--B", false, false));
  EXPECT_EQ(dsn, "\r\n\r\n--B--\r\n.\r\n");
  // Queue envelope lines are skipped; the copy stops at the "." line.
  const std::string queued = installation_.Write(
      "temp/queued.tmp", "From: <a@b>\r\nTo: <c@d>\r\nTo: <e@f>\r\nSubject: s\r\n\r\n..dotted\r\n.\r\nafter\r\n");
  dsn.clear();
  // With the skip flag set, the leading From: and To: envelope lines are left out, the dot-stuffed
  // line is copied as it is, and nothing after the "." line is copied.
  EXPECT_TRUE(AppendOriginalMessage(dsn, queued, "--B", true, false));
  EXPECT_EQ(dsn, "Subject: s\r\n\r\n..dotted\r\n\r\n\r\n--B--\r\n.\r\n");
}

// john sends to a remote address with an outgoing-copy list that names one address and one folder;
// the folder name takes the message subject through %%Subject%%.
TEST_F(DeliveryDriver, OutgoingCopiesGoToAddressesAndFoldersThatMessagesCannotLeave) {
  TSMTPConnection r = Record("x@remote.example");
  r.SenderIsLocal = true;
  r.SenderAccount = john_;
  r.SenderAccount.SetOutgoingCopy("copy@remote.example;example.com\\copies\\%%Subject%%\\");
  ASSERT_TRUE(DeliverMessage(r, false));
  // The copy address is queued next to the real recipient.
  EXPECT_EQ(QueuedTo(), (std::vector<std::string>{"To: <copy@remote.example>", "To: <x@remote.example>"}));
  // The subject "..\..\escape" names one folder below the configured one.
  EXPECT_EQ(Stored("copies/escape/"), 1);
  // Neither the installation root nor the mail root gets a copy, so the ".." parts of the subject
  // never lead out of the configured folder.
  EXPECT_TRUE(testsupport::FilesEndingIn(installation_.Native("escape"), ".tmp").empty());
  EXPECT_TRUE(testsupport::FilesEndingIn(installation_.Native("mail/escape"), ".tmp").empty());

  // Only a local user sender's copies are made.
  ClearQueue();
  // SenderIsLocal keeps its default here, so even with john's copy list on the account no copy is
  // made.
  TSMTPConnection remote = Record("x@remote.example");
  remote.SenderAccount = r.SenderAccount;
  ASSERT_TRUE(DeliverMessage(remote, false));
  EXPECT_EQ(QueuedTo(), (std::vector<std::string>{"To: <x@remote.example>"}));
}

// Two kinds of mailbox are archived: john's in example.com, and far's in other.org, whose folder
// is an absolute path outside the mail root. Each case sets the archive mode and the optional
// domain list, then sends one message from john to john, far and a remote address, and counts the
// files under archive/.
TEST_F(DeliveryDriver, TheArchiveMirrorsStoredAndSentMail) {
  TAccountRecord outside = MakeAccount(TAccountType::User, "far", "far", "pw");
  outside.SetMailboxFolder(installation_.Native("elsewhere/far/"));
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("other.org", outside, number, ""));
  const auto archived = [&](const std::string& relative) {
    return testsupport::FilesEndingIn(installation_.Native("archive/" + relative), ".tmp").size();
  };
  // Counts files at any depth under archive/special, where the mailbox outside the mail root is
  // archived; returns 0 when that folder does not exist.
  const auto special = [&] {
    std::size_t n = 0;
    if (fs::exists(installation_.Native("archive/special")))
      for (const auto& e : fs::recursive_directory_iterator(installation_.Native("archive/special")))
        n += e.is_regular_file() ? 1 : 0;
    return n;
  };
  ServerSettings().SetArchiveActive(true);
  ServerSettings().SetArchivePath(installation_.Native("archive/"));

  struct TCase {
    const char* name;
    int mode;
    const char* archivedDomains;  // nullptr: every domain
    std::size_t received, sent, specials;
  };
  // Mode 0 archives only received mail and mode 1 also archives sent mail. With the domain list
  // on, example.com must be listed for john's copies, but far's special copy is made in every
  // case.
  const TCase cases[] = {
      {"received only", 0, nullptr, 1, 0, 1},
      {"received and sent", 1, nullptr, 1, 1, 1},
      {"listed domains only, ours not listed", 1, "other.net\r\n", 0, 0, 1},
      {"listed domains only, ours listed", 1, "example.com\r\n", 1, 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The archive is deleted before each case so that the counts belong to this case only.
    fs::remove_all(installation_.Native("archive"));
    ServerSettings().SetArchiveMode(static_cast<std::uint8_t>(c.mode));
    ServerSettings().SetArchiveDomains(c.archivedDomains != nullptr);
    installation_.Write("config/archivedomains.dat", c.archivedDomains ? c.archivedDomains : "");
    // Called after the domain list file is written and before the delivery, so the delivery runs
    // with this case's list.
    ReadBindFile();
    TSMTPConnection r = Record("john@example.com;far@other.org;x@remote.example");
    r.SentByLocalUser = true;
    r.SenderIsLocal = true;
    r.SenderAccount = john_;
    ASSERT_TRUE(DeliverMessage(r, false));
    EXPECT_EQ(archived("example.com/john/"), c.received);
    EXPECT_EQ(archived("example.com/john/~sent/"), c.sent);
    // The sent copy keeps the message file's name, msg.tmp, and reading it gives an empty text
    // exactly when no sent copy is expected.
    EXPECT_EQ(testsupport::TempDir::read(installation_.Native("archive/example.com/john/~sent/msg.tmp")).empty(),
              c.sent == 0);
    EXPECT_EQ(special(), c.specials) << "a mailbox outside the mail root is archived whatever the list says";
    ClearQueue();
  }

  // Sent by someone who is no local user: as if in the queue folder.
  fs::remove_all(installation_.Native("archive"));
  ServerSettings().SetArchiveDomains(false);
  // SentByLocalUser is set, but the record has no sender account, so its sent copy goes to the
  // archive's forward/ folder.
  TSMTPConnection relayed = Record("x@remote.example");
  relayed.SentByLocalUser = true;
  ASSERT_TRUE(DeliverMessage(relayed, false));
  EXPECT_EQ(archived("forward/"), 1u);
}

}  // namespace
