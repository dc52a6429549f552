// Delivery of a message record to local mailboxes and the outgoing queue,
// and the header block of a generated message.
#include "delivery/Delivery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "delivery/DeliveryEngineWiring.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MessageStore.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountFixture.h"
#include "store/settings/ServerSettingsState.h"
#include "store/accounts/UserStatistics.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

// Checks DeliverMessage against the files it leaves for two example.com users. john (mailbox type
// 0) receives dot-stuffed .tmp files, and ivy (type 1) receives .imap files under inbox/ in plain
// form. The fixture starts from empty message services and writes each record's message to
// temp/msg.tmp. Only the header-block test wires the delivery engine. Other tests cover the hidden
// .tm$ temporaries that a store leaves, the modes of stored files, the daily user statistics, the
// antivirus trigger address, and the conversions PlainMessageText and AppendTerminatedCopy between
// dot-stuffed data and plain text.
const char* const kDeliveryMessage = "From: a@remote.example\r\nSubject: hi\r\n\r\n..dotted\r\nplain\r\n.\r\n";

// example.com with the POP3 user john and the IMAP user ivy.
class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    installation_.WithTempFolder().WithHostName("mail.example.com");
    // The second argument is the mailbox type; ivy's 1 gives the IMAP layout checked below.
    User("john", 0);
    User("ivy", 1);
    SetMessageEngineServices({});
  }
  void TearDown() override { SetMessageEngineServices({}); }

  TAccountRecord User(const std::string& alias, std::uint8_t type) {
    TAccountRecord r = MakeAccount(TAccountType::User, alias, alias, "pw");
    r.SetMailboxFolder("example.com\\" + alias + "\\");
    r.SetMailboxType(type);
    std::int32_t number = -1;
    EXPECT_TRUE(SaveAccount("example.com", r, number, ""));
    return r;
  }

  TSMTPConnection Record(const std::string& recipients) {
    TSMTPConnection r;
    r.Sender = "<a@remote.example>";
    r.MessageFile = installation_.Write("temp/msg.tmp", kDeliveryMessage);
    // The message file is rewritten by every call, so this size is always the size of the shared
    // constant.
    r.MessageSize = static_cast<std::uint32_t>(std::string(kDeliveryMessage).size());
    SetRecipientList(r, recipients);
    return r;
  }

  std::vector<std::string> Queue() const { return testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp"); }
  std::string Box(const std::string& relative) const { return installation_.Native("mail/example.com/" + relative); }

  TAccountInstallation installation_;
};

// Five recipients: a POP3 user, an IMAP user, a remote address with a notice request, a local
// address with no account, and a remote address marked DoNotDeliver. Only the first three leave
// files.
TEST_F(Delivery, LocalUsersGetTheirMailboxFormAndOthersAreQueued) {
  TSMTPConnection r = Record("john@example.com;ivy@example.com;x@remote.example;nobody@example.com;skip@remote.example");
  r.MessageId = "ABC12345";
  // The lower-case request turns into the NOTIFY parameter of the queued envelope line, in upper
  // case.
  SetRecipientAttribute(r, 2, "success,delay");
  SetRecipientAttribute(r, 4, TRecipientStatus::DoNotDeliver);
  const std::string file = r.MessageFile;
  ASSERT_TRUE(DeliverMessage(r, false));
  EXPECT_EQ(r.State, kConnectionEmpty) << "the record is reset";

  const auto pop = testsupport::FilesEndingIn(Box("john/"), ".tmp");
  ASSERT_EQ(pop.size(), 1u);
  EXPECT_EQ(testsupport::TempDir::read(pop[0]), kDeliveryMessage);
  const auto imap = testsupport::FilesEndingIn(Box("ivy/inbox/"), ".imap");
  ASSERT_EQ(imap.size(), 1u);
  // The IMAP copy is plain text: "..dotted" loses one dot, and the terminating ".\r\n" goes
  // together with the CRLF before it.
  EXPECT_EQ(testsupport::TempDir::read(imap[0]), "From: a@remote.example\r\nSubject: hi\r\n\r\n.dotted\r\nplain");

  // One queue file for the remote address; the local address that is no
  // account is refused by its domain ("Reject mail", no bad-mail account)
  // and the skipped recipient is nowhere.
  const auto queued = Queue();
  ASSERT_EQ(queued.size(), 1u);
  std::vector<std::string> texts;
  for (const auto& q : queued) texts.push_back(testsupport::TempDir::read(q));
  // A queue file is the MsgID line, then the envelope sender and recipient, then the message data
  // exactly as received.
  EXPECT_EQ(texts[0],
            std::string("MsgID: ABC12345\r\nFrom: <a@remote.example>\r\nTo: <x@remote.example> NOTIFY=SUCCESS,DELAY\r\n") +
                kDeliveryMessage);
  EXPECT_TRUE(testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tm$").empty());
  EXPECT_TRUE(fs::exists(file)) << "kept without the delete flag";

  // Record rewrites the same temp/msg.tmp, so the delete flag acts on the path saved above.
  TSMTPConnection again = Record("john@example.com");
  ASSERT_TRUE(DeliverMessage(again, true));
  EXPECT_FALSE(fs::exists(file)) << "deleted with the delete flag";
  EXPECT_EQ(testsupport::FilesEndingIn(Box("john/"), ".tmp").size(), 2u);
}

TEST_F(Delivery, OnlyAReadyRecordIsDeliveredAndFailuresAreReported) {
  TSMTPConnection notReady = Record("john@example.com");
  // A record that is not ready returns true, and its message file is not deleted even with the
  // delete flag.
  notReady.State = kConnectionEmpty;
  EXPECT_TRUE(DeliverMessage(notReady, true));
  EXPECT_TRUE(fs::exists(installation_.Native("temp/msg.tmp"))) << "an unready record's file is not touched";
  EXPECT_TRUE(testsupport::FilesEndingIn(Box("john/"), ".tmp").empty());

  // A message file that cannot be read: nothing is stored or queued, no
  // half-written queue file stays.
  TSMTPConnection missing = Record("john@example.com;x@remote.example");
  // Removed after Record has written it, so the record names a file that is gone.
  fs::remove(installation_.Native("temp/msg.tmp"));
  EXPECT_FALSE(DeliverMessage(missing, false));
  EXPECT_TRUE(testsupport::FilesEndingIn(Box("john/"), ".tmp").empty());
  EXPECT_TRUE(Queue().empty());
  EXPECT_TRUE(testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tm$").empty());

  // A mailbox that cannot be written fails that recipient only.
  if (::geteuid() != 0) {
    fs::create_directories(Box("john"));
    // Read and execute but no write: storing into john's mailbox fails, the call returns false,
    // and the remote recipient is still queued.
    fs::permissions(Box("john"), fs::perms::owner_read | fs::perms::owner_exec);
    TSMTPConnection locked = Record("john@example.com;x@remote.example");
    EXPECT_FALSE(DeliverMessage(locked, false));
    EXPECT_EQ(Queue().size(), 1u);
    // Write permission is given back so that the temporary installation can be deleted.
    fs::permissions(Box("john"), fs::perms::owner_all);
  }
}

TEST_F(Delivery, AStoreKilledMidwayLeavesNothingThatCountsAsAMessage) {
  // What killed deliveries left: a fresh hidden temporary in each store
  // folder and one older than a day; and a mailbox whose one message is
  // complete.
  const auto leave = [&](const std::string& relative, std::int64_t ageSeconds) {
    const std::string path = installation_.Write(relative, "From: half");
    const auto when = fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds);
    fs::last_write_time(path, when);
    return path;
  };
  // Names that start with a dot and end in .tm$ are store temporaries.
  const std::string fresh = leave("mail/example.com/john/.msg0000000000000001.tm$", 0);
  const std::string old = leave("mail/example.com/john/.msg0000000000000002.tm$", 2 * 86400);
  const std::string freshImap = leave("mail/example.com/ivy/inbox/.msg0000000000000003.tm$", 0);
  const std::string oldQueue = leave("mail/forward/.msg0000000000000004.tm$", 2 * 86400);
  std::int64_t size = 0, count = 0;
  // A leftover does not count as a message even before any delivery has swept the folder.
  GetFolderSize(Box("john/"), size, count, false, true);
  EXPECT_EQ(count, 0) << "a leftover is no message";

  TSMTPConnection r = Record("john@example.com;ivy@example.com;x@remote.example");
  ASSERT_TRUE(DeliverMessage(r, false));
  size = count = 0;
  GetFolderSize(Box("john/"), size, count, false, true);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(size, static_cast<std::int64_t>(std::string(kDeliveryMessage).size()));
  // The mailbox size counts every file but the leftover.
  size = count = 0;
  // The other flag combination also counts only the one stored message.
  GetFolderSize(Box("john/"), size, count, true, false);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(size, static_cast<std::int64_t>(std::string(kDeliveryMessage).size()));
  // A store sweeps its folder: what is older than a day goes, what may
  // still be written stays.
  EXPECT_TRUE(fs::exists(fresh));
  // Storing into a folder removes temporaries older than a day; fresh ones stay, because a
  // delivery may still be writing them.
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(freshImap));
  EXPECT_FALSE(fs::exists(oldQueue));
  // With an age limit of 0 the fresh temporary counts as stale, and the return value is the number
  // removed.
  EXPECT_EQ(RemoveStaleStoreTemporaries(Box("john/"), 0), 1) << "the fresh one, once old enough";

  // Every stored file, in mailbox and queue, is the owner's only.
  std::vector<std::string> stored = testsupport::FilesEndingIn(Box("john/"), ".tmp");
  for (const std::string& file : testsupport::FilesEndingIn(Box("ivy/inbox/"), ".imap")) stored.push_back(file);
  for (const std::string& file : Queue()) stored.push_back(file);
  ASSERT_EQ(stored.size(), 3u);
  for (const std::string& file : stored) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
  }
}

TEST(MessageStore, TemporaryNamesAreNoMessageNames) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {{".msg0123456789abcdef.tm$", true}, {".flagsext.dat.0123456789abcdef.tm$", true},
               {".X.TM$", true},                   {"node202612150800000001.tmp", false},
               {"node202612150800000001.tm$", false}, {".tm$", false},
               {".hidden.imap", false}};
  // A temporary name starts with '.', has at least one character before the .tm$ ending, and the
  // ending matches in any case. Neither ".tm$" alone nor a name without the leading dot qualifies.
  for (const auto& c : cases) EXPECT_EQ(IsStoreTemporaryName(c.name), c.temporary) << c.name;
}

// With statistics on, a message from a local sender adds one to that sender's Sent count and its
// size to SentAmount in the sender's userstat.dat.
TEST_F(Delivery, StatisticsCountTheLocalSendersMessage) {
  ServerSettings().SetUserStatistics(true);
  TSMTPConnection r = Record("x@remote.example");
  r.SenderIsLocal = true;
  r.SenderAccount = MakeAccount(TAccountType::User, "john", "example.com\\john\\", "pw");
  r.SenderAccount.SetMailboxFolder("example.com\\john\\");
  ASSERT_TRUE(DeliverMessage(r, false));
  const std::string stats = testsupport::TempDir::read(Box("john/userstat.dat"));
  // The file holds exactly one 32-byte day record, which Overlay reads from the raw bytes.
  ASSERT_EQ(stats.size(), 32u);
  TUserStatRecord day;
  day.Overlay(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(stats.data()), stats.size()));
  EXPECT_EQ(day.Sent(), 1u);
  EXPECT_EQ(day.SentAmount(), std::string(kDeliveryMessage).size());

  // A sender that is not local is counted nowhere.
  TSMTPConnection remote = Record("x@remote.example");
  // The same account without SenderIsLocal adds no record, so the file stays at 32 bytes.
  remote.SenderAccount = r.SenderAccount;
  ASSERT_TRUE(DeliverMessage(remote, false));
  EXPECT_EQ(testsupport::TempDir::read(Box("john/userstat.dat")).size(), 32u);
  ServerSettings().SetUserStatistics(false);
}

TEST_F(Delivery, AStoredMessageCountsAsReceived) {
  ServerSettings().SetUserStatistics(true);
  TSMTPConnection r = Record("john@example.com;x@remote.example");
  ASSERT_TRUE(DeliverMessage(r, false));
  const std::string stats = testsupport::TempDir::read(Box("john/userstat.dat"));
  ASSERT_EQ(stats.size(), 32u);
  TUserStatRecord day;
  day.Overlay(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(stats.data()), stats.size()));
  // Storing into john's mailbox counts as received, with the message size as the amount, and not
  // as sent.
  EXPECT_EQ(day.Received(), 1u);
  EXPECT_EQ(day.ReceivedAmount(), std::string(kDeliveryMessage).size());
  EXPECT_EQ(day.Sent(), 0u);
  ServerSettings().SetUserStatistics(false);
}

TEST_F(Delivery, MailToTheAntivirusTriggerAddressAsksForAnUpdate) {
  testsupport::LogCapture log;
  ServerSettings().SetAVTriggerActive(true);
  // The trigger text differs from john's address in case, so the comparison ignores case.
  ServerSettings().SetAVTriggerText("John@Example.com");
  const char* const update = "Subject: Antivirus Active Update\r\n\r\nnow\r\n.\r\n";
  TSMTPConnection other = Record("ivy@example.com");
  // Written after Record, which would otherwise overwrite it with the default message.
  installation_.Write("temp/msg.tmp", update);
  ASSERT_TRUE(DeliverMessage(other, false));
  EXPECT_FALSE(log.Contains("Active Update")) << "not the trigger address";
  TSMTPConnection r = Record("john@example.com");
  installation_.Write("temp/msg.tmp", update);
  ASSERT_TRUE(DeliverMessage(r, false));
  // No control service runs here: the request is made and fails.
  EXPECT_TRUE(log.Contains("Active Update could not be activated"));
  ServerSettings().SetAVTriggerActive(false);
  ServerSettings().SetAVTriggerText("");
}

TEST_F(Delivery, GeneratedHeaderBlockAndTheProgramsServices) {
  std::ostringstream out;
  // The subject holds a CRLF followed by a header line; the output must turn that line break into
  // two spaces, leaving no Bcc header of its own.
  WriteMessageHeaders(out, "\"Robot\" <r@example.com>", "<b@remote.example>", false, false, nullptr,
                      "two\r\nBcc: x@evil.example");
  const std::string text = out.str();
  // The block opens with a Received line for the host name and puts Date before From, To and
  // Message-Id. The Message-Id ends in the host name.
  EXPECT_EQ(text.rfind("Received: from mail.example.com\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\n        for <b@remote.example>; "), std::string::npos) << text;
  const std::size_t date = text.find("\r\nDate: ");
  const std::size_t from = text.find("\r\nFrom: \"Robot\" <r@example.com>\r\nTo: <b@remote.example>\r\nMessage-Id: <");
  ASSERT_NE(date, std::string::npos);
  ASSERT_NE(from, std::string::npos);
  EXPECT_LT(date, from);
  EXPECT_NE(text.find("@mail.example.com>\r\nSubject: two  Bcc: x@evil.example\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);

  std::ostringstream bare;
  // With both flags set, neither a Message-Id nor a Subject line is written.
  WriteMessageHeaders(bare, "f", "t", true, true, nullptr, "s");
  EXPECT_EQ(bare.str().find("Message-Id:"), std::string::npos);
  EXPECT_EQ(bare.str().find("Subject:"), std::string::npos);

  // Connected, generated messages reach the queue through DeliverMessageTo.
  TSMTPConnection generated = Record("");
  generated.Sender = "<>";
  // The fixture left the services empty, so DeliverMessageTo has nothing to deliver with and
  // returns false.
  EXPECT_FALSE(DeliverMessageTo(generated, "x@remote.example", true)) << "no delivery engine yet";
  testsupport::WireDeliveryEngine();
  TSMTPConnection sent = Record("");
  sent.Sender = "<>";
  EXPECT_TRUE(DeliverMessageTo(sent, "x@remote.example", true));
  ASSERT_EQ(Queue().size(), 1u);
  // The queue file starts with the null sender and the address passed to DeliverMessageTo, with no
  // MsgID line before them.
  EXPECT_EQ(testsupport::TempDir::read(Queue()[0]).rfind("From: <>\r\nTo: <x@remote.example>\r\n", 0), 0u);
  EXPECT_TRUE(MessageEngineServices().WriteMessageHeaders != nullptr);
}

// Doubled leading dots lose one dot and a single leading dot is dropped. The final ".\r\n" is
// removed only when it ends a line that came before it, so a lone ".\r\n" and text without a
// terminator come back as they are.
TEST(PlainMessage, DotStuffingUndoneAndTerminatorRemoved) {
  struct TCase {
    const char* data;
    const char* plain;
  } cases[] = {
      {"A\r\n..b\r\n.c\r\n.\r\n", "A\r\n.b\r\nc"},
      {"abc", "abc"},
      {"x\r\n.\r\n", "x"},
      {".\r\n", ".\r\n"},
      {"", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(PlainMessageText(c.data), c.plain);
  }
}

// Each line that starts with a dot gets another dot, whether lines end in CRLF or LF. A line break
// is added when the text does not end in one, then ".\r\n" follows. For example, the 5 bytes
// holding a NUL become 10, and an empty text becomes "\r\n.\r\n".
TEST(PlainMessage, TerminatedCopyStuffsDotsAndEndsTheData) {
  testsupport::TempDir dir;
  struct TCase {
    std::string plain;
    std::string data;
  } cases[] = {
      {"a\r\nb\r\n.\r\n..c\nd.e\n.", "a\r\nb\r\n..\r\n...c\nd.e\n..\r\n.\r\n"},
      {".first", "..first\r\n.\r\n"},
      {"", "\r\n.\r\n"},
      {std::string("x\0.\r\n", 5), std::string("x\0.\r\n\r\n.\r\n", 10)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.plain);
    const std::string source = dir.write("in.imap", c.plain);
    ASSERT_TRUE(AppendTerminatedCopy(source, dir.file("out/copy.tmp")));
    EXPECT_EQ(testsupport::TempDir::read(dir.file("out/copy.tmp")), c.data);
    // The plain form comes back from the copy.
    if (!c.plain.empty() && c.plain[0] != '.') {
      EXPECT_EQ(PlainMessageText(c.data), c.plain);
    }
  }
  EXPECT_FALSE(AppendTerminatedCopy(dir.file("missing.imap"), dir.file("never.tmp")));
  // A failed copy creates no target file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("never.tmp")));
  std::filesystem::create_directories(dir.file("folder.imap"));
  EXPECT_FALSE(AppendTerminatedCopy(dir.file("folder.imap"), dir.file("never.tmp"))) << "a folder is no message";
  EXPECT_FALSE(AppendTerminatedCopy(dir.write("in.imap", "m"), dir.file("in.imap/sub")))
      << "a target that cannot be written";
}

}  // namespace
