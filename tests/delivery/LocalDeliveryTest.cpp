// One local recipient on its way into a mailbox or on to others: the spam
// folder, the working copies made for the recipient, remote-address and
// null mailboxes, quota refusals, forwarding loops, and the addresses that
// have no account, resolved by their domain.
#include "delivery/LocalDelivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "antispam/SpamAccessMode.h"
#include "antispam/SpamSettingsUnit.h"
#include "contentfilter/FolderRules.h"
#include "delivery/Delivery.h"
#include "delivery/DeliveryEngineWiring.h"
#include "delivery/IMAPMailbox.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountFixture.h"
#include "store/settings/ServerSettingsState.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

const char* const kLocalMessage =
    "From: a@remote.example\r\nTo: john@example.com\r\nSubject: [Spam] hello\r\n\r\nbody\r\n.\r\n";

// Shared fixture for the delivery tests. SetUp makes a fresh installation and saves john as a user
// of example.com. ServerSettings() hands back the same object on every call, so a setting changed
// in one test would reach the next unless TearDown puts it back.
class LocalDelivery : public ::testing::Test {
 protected:
  // The installation has to exist first, so that the spam settings are read from it and john is
  // saved into it. Clearing the message engine services drops any hook that an earlier test
  // installed, such as the folder rules hook of the IMAP test, before the delivery engine is wired
  // again.
  void SetUp() override {
    installation_.WithTempFolder().WithHostName("mail.example.com");
    // A copy of the spam settings as loaded, taken before any case changes them, so that TearDown
    // can restore them.
    spam_ = *SpamSettings();
    // The no-op fill saves john exactly as MakeAccount builds him. The cases copy john_ and change
    // only their copy.
    john_ = User("john", [](TAccountRecord&) {});
    SetMessageEngineServices({});
    testsupport::WireDeliveryEngine();
  }
  // Each setting below is one that a test in this file turns on or fills in. Resetting all of them
  // here lets the tests run in any order.
  void TearDown() override {
    TServerSettings& s = ServerSettings();
    s.SetDeliverOnce(false);
    s.SetSpamEngineActive(false);
    s.SetAntiSpamAccessMode(0);
    s.SetHeaderActive(false);
    s.SetSendReceipt(false);
    s.SetBadMailAddress("");
    s.SetDomainDiskQuota(false);
    s.SetDomainUserLimits(false);
    s.SetArchiveActive(false);
    s.SetArchivePath("");
    SetSpamSettings(spam_);
    SetMessageEngineServices({});
  }

  // Builds a user account of example.com with the password "pw" and a mailbox folder named after
  // the alias, lets the caller adjust it, then saves it. Later saves of an alias that is already
  // known hand SaveAccount the same numbers_ entry, where the first save handed it -1.
  TAccountRecord User(const std::string& alias, const std::function<void(TAccountRecord&)>& fill) {
    TAccountRecord r = MakeAccount(TAccountType::User, alias, alias, "pw");
    r.SetMailboxFolder("example.com\\" + alias + "\\");
    fill(r);
    // Saved again, the account is replaced rather than added twice.
    auto known = numbers_.emplace(alias, -1).first;
    // EXPECT rather than ASSERT: a failed save is reported, and the record is still returned to
    // the caller.
    EXPECT_TRUE(SaveAccount("example.com", r, known->second, ""));
    return r;
  }
  // The domain record is loaded first, so fields that fill leaves alone keep their saved values
  // across cases. ASSERT_TRUE inside a void helper returns only from this helper; the calling test
  // goes on.
  void Domain(const std::string& name, const std::function<void(TDomainRecord&)>& fill) {
    TDomainRecord d;
    LoadDomainRecord(name, d);
    fill(d);
    ASSERT_TRUE(SaveDomainRecord(d, GetDomainIndex(name, true), false));
  }

  // Every call writes the same temp/msg.tmp, so a new record replaces the previous message. That
  // file is the one TempLeftovers ignores and the tests expect to survive delivery.
  TSMTPConnection Record(const std::string& recipients, const std::string& text = kLocalMessage) {
    TSMTPConnection r;
    r.Sender = "<a@remote.example>";
    r.MessageFile = installation_.Write("temp/msg.tmp", text);
    // The size counts every byte of the text, including the closing "\r\n.\r\n" line. For
    // kLocalMessage that ending is part of what gets queued.
    r.MessageSize = static_cast<std::uint32_t>(text.size());
    SetRecipientList(r, recipients);
    return r;
  }

  // POP-style mailbox copies are counted by their .tmp ending. The IMAP test passes ".imap"
  // instead.
  std::vector<std::string> Files(const std::string& relative, const std::string& suffix = ".tmp") const {
    return testsupport::FilesEndingIn(installation_.Native("mail/example.com/" + relative), suffix);
  }
  // When no file is found it returns an empty string, so the caller's find checks fail with a
  // message rather than reading a missing path. When there is more than one file, the count is
  // reported and the first file is read.
  std::string Only(const std::string& relative, const std::string& suffix = ".tmp") const {
    const auto files = Files(relative, suffix);
    EXPECT_EQ(files.size(), 1u) << relative;
    return files.empty() ? std::string() : testsupport::TempDir::read(files[0]);
  }
  // The queue files' texts: generated messages (from the null sender) or
  // the rest.
  std::vector<std::string> Queued(bool generated = false) const {
    std::vector<std::string> texts;
    for (const std::string& file : testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp")) {
      const std::string text = testsupport::TempDir::read(file);
      // Only the exact header line "From: <>" marks a generated message. Comparing that test with
      // `generated` keeps one of the two groups and drops the other.
      if ((text.find("From: <>\r\n") != std::string::npos) == generated) texts.push_back(text);
    }
    // Sorting the whole texts makes the order independent of the directory listing, so tests can
    // index into the result or compare it with an ordered list.
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  // Removes the queue folder, whether it is a folder or the blocking file some cases put in its
  // place, along with every mailbox under example.com and each .tmp in temp, msg.tmp included. The
  // next Record call writes msg.tmp again.
  void Clear() const {
    fs::remove_all(installation_.Native("mail/forward"));
    fs::remove_all(installation_.Native("mail/example.com"));
    for (const std::string& file : testsupport::FilesEndingIn(installation_.Native("temp/"), ".tmp")) fs::remove(file);
  }
  // Nothing of the recipient's working copies stays in the temp folder.
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> names;
    // Only msg.tmp, the message as it arrived, is allowed to remain, so the tests compare the
    // result with an empty vector.
    for (const auto& e : fs::directory_iterator(installation_.Native("temp")))
      if (e.path().filename() != "msg.tmp") names.push_back(e.path().filename().string());
    return names;
  }

  TAccountInstallation installation_;
  TSpamSettings spam_;
  // John as saved in SetUp. DeliverLocal is handed a modified copy of him directly, so most cases
  // never save their changes.
  TAccountRecord john_;
  // Maps each alias to its account number.
  std::map<std::string, std::int32_t> numbers_;
};

// Each row sets the spam engine, john's folder mode, the server's spam folder choice, the
// message's spam flag and a per-recipient status. It then checks the folder and the subject that
// come out. For example, "never for this user" (mode 1) keeps the message out of ~spam even with
// the server setting on, while "always" (mode 2) sends it there with the server setting off.
TEST_F(LocalDelivery, SpamFolderMatrix) {
  struct TCase {
    const char* name;
    bool engine;
    int folderMode;
    bool useSpamFolder;
    bool isSpam;
    TRecipientStatus status;
    bool addSubject;
    bool exempt;  // the access mode leaves john out
    bool inSpamFolder;
    const char* subject;
  };
  const TCase cases[] = {
      {"server setting on", true, 0, true, true, TRecipientStatus::None, true, false, true, "[Spam] hello"},
      {"server setting off", true, 0, false, true, TRecipientStatus::None, true, false, false, "[Spam] hello"},
      {"never for this user", true, 1, true, true, TRecipientStatus::None, true, false, false, "[Spam] hello"},
      {"always for this user", true, 2, false, true, TRecipientStatus::None, true, false, true, "[Spam] hello"},
      {"spam by the recipient's rule", true, 2, false, false, TRecipientStatus::Spam, true, false, true,
       "[Spam] hello"},
      {"not spam for this recipient loses the tag", true, 2, true, true, TRecipientStatus::NotSpam, true, false,
       false, "hello"},
      {"not spam, tag kept without AddSubject", true, 2, true, true, TRecipientStatus::NotSpam, false, false, false,
       "[Spam] hello"},
      {"exempt by the access mode", true, 2, true, true, TRecipientStatus::None, true, true, false, "hello"},
      {"engine off", false, 2, true, true, TRecipientStatus::None, true, false, false, "[Spam] hello"},
      {"no spam", true, 2, true, false, TRecipientStatus::None, true, false, false, "[Spam] hello"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one installation, so the mailboxes and the queue are emptied before each
    // one.
    Clear();
    ServerSettings().SetSpamEngineActive(c.engine);
    // Access mode 9 (selected accounts): john is out while his services
    // deny anti-spam.
    ServerSettings().SetAntiSpamAccessMode(c.exempt ? 9 : 0);
    TSpamSettings spam = spam_;
    spam.UseSpamFolder = c.useSpamFolder;
    spam.AddSubject = c.addSubject;
    // The tag is set to match the "[Spam]" that kLocalMessage already carries. A row can then tell
    // a removed tag ("hello") from a kept one.
    spam.AddSubjectString = "[Spam]";
    SetSpamSettings(spam);
    TAccountRecord john = john_;
    // Mode 0 leaves the choice to the server setting, 1 means never and 2 means always, as the row
    // names say.
    john.SetSpamFolderMode(static_cast<std::uint8_t>(c.folderMode));
    john.SetServiceFlags(c.exempt ? kDeniedAntiSpam : 0);
    TSMTPConnection r = Record("john@example.com");
    r.IsSpam = c.isSpam;
    // Recipient index 0 is the only recipient. Its status overrides the message's spam flag in
    // both directions, as the "spam by the recipient's rule" and "not spam" rows show.
    SetRecipientAttribute(r, 0, c.status);
    // Remembered before delivery, because DeliverLocal works on copies and must point the record
    // back at the file it came with.
    const std::string entry = r.MessageFile;
    EXPECT_TRUE(DeliverLocal(r, john, "john@example.com", 0));
    EXPECT_EQ(r.MessageFile.str(), entry) << "back to the file it came in";
    EXPECT_EQ(TempLeftovers(), std::vector<std::string>{}) << "working copies are deleted";
    // The nesting depth is expected at its starting value of 0 once DeliverLocal returns.
    EXPECT_EQ(r.Nesting, 0);
    const std::string stored = Only(c.inSpamFolder ? "john/~spam/" : "john/");
    EXPECT_NE(stored.find("\r\nSubject: " + std::string(c.subject) + "\r\n"), std::string::npos) << stored;
    if (!c.inSpamFolder) {
      EXPECT_TRUE(Files("john/~spam/").empty());
    }
  }
}

// The recipient's envelope header and domain texts go into the stored copy
// only; forwarding, copies and the return receipt get the message as it
// came, and every working copy is gone afterwards.
TEST_F(LocalDelivery, EditsStayInTheStoredCopy) {
  // Header editing is turned on, so john's X-Envelope-To setting takes effect.
  ServerSettings().SetHeaderActive(true);
  installation_.Write("tags/foot.txt", "domain footer\r\n");
  // The domain's tags file names the footer file by its full path. The stored copy must then carry
  // the footer's text after the body.
  installation_.Write("config/example.com/tags.dat", "\r\n\r\n\r\n" + installation_.Native("tags/foot.txt") + "\r\n0\r\n");
  TAccountRecord john = john_;
  john.SetXEnvelopeTo(true);
  john.SetForwardTo("fwd@remote.example");
  john.SetIncomingCopy("copy@remote.example");
  TSMTPConnection r = Record("john@example.com");
  EXPECT_TRUE(DeliverLocal(r, john, "john@example.com", 0));
  const std::string stored = Only("john/");
  EXPECT_NE(stored.find("\r\nX-Envelope-To: <john@example.com>\r\n"), std::string::npos) << stored;
  // The first blank line ends the header block, so the new header must come before it.
  EXPECT_LT(stored.find("X-Envelope-To"), stored.find("\r\n\r\n")) << "in the header block";
  // The footer comes between the body and the closing dot line.
  EXPECT_NE(stored.find("\r\nbody\r\ndomain footer\r\n.\r\n"), std::string::npos) << stored;
  const auto queued = Queued();
  // Two queue files: one for the forward and one for the incoming copy. Receipts are off, so
  // nothing generated is queued.
  ASSERT_EQ(queued.size(), 2u);
  for (const std::string& text : queued) {
    EXPECT_EQ(text.find("X-Envelope-To"), std::string::npos) << text;
    // Each queued copy holds the original text unchanged, closing dot included.
    EXPECT_NE(text.find(kLocalMessage), std::string::npos);
  }
  EXPECT_NE(queued[0].find("To: <copy@remote.example>\r\n"), std::string::npos);
  EXPECT_NE(queued[1].find("To: <fwd@remote.example>\r\n"), std::string::npos);
  EXPECT_EQ(r.MessageFile.str(), installation_.Native("temp/msg.tmp"));
  EXPECT_EQ(TempLeftovers(), std::vector<std::string>{});
}

// In every case the account stores nothing in john/, still answers the return receipt, and queues
// one copy for each address it passes the message on to.
TEST_F(LocalDelivery, RemoteAddressAndNullMailboxStoreNothingButForward) {
  struct TCase {
    const char* name;
    std::function<void(TAccountRecord&)> fill;
    std::vector<std::string> queuedTo;
  };
  const TCase cases[] = {
      {"remote address joins the forward list",
       [](TAccountRecord& a) {
         a.SetUseRemoteAddress(true);
         // The surrounding spaces must be trimmed, since the expected address has none.
         a.SetRemoteAddress(" far@remote.example ");
         a.SetForwardTo("fwd@remote.example");
         a.SetIncomingCopy("copy@remote.example");
       },
       {"copy@remote.example", "far@remote.example", "fwd@remote.example"}},
      {"remote address alone",
       [](TAccountRecord& a) {
         a.SetUseRemoteAddress(true);
         a.SetRemoteAddress("far@remote.example");
       },
       {"far@remote.example"}},
      {"null mailbox",
       [](TAccountRecord& a) {
         a.SetNullMailbox(true);
         a.SetForwardTo("fwd@remote.example");
       },
       {"fwd@remote.example"}},
  };
  // Return receipts are on: the mailbox that keeps nothing still answers.
  ServerSettings().SetSendReceipt(true);
  // The receipt request goes first in the header block. Every other line is kLocalMessage.
  const std::string asking = std::string("Return-Receipt-To: rr@remote.example\r\n") + kLocalMessage;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    TAccountRecord john = john_;
    c.fill(john);
    TSMTPConnection r = Record("john@example.com", asking);
    EXPECT_TRUE(DeliverLocal(r, john, "john@example.com", 0));
    EXPECT_TRUE(Files("john/").empty());
    const std::vector<std::string> receipts = Queued(true);
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_NE(receipts[0].find("To: <rr@remote.example>\r\n"), std::string::npos) << receipts[0];
    std::vector<std::string> to;
    for (const std::string& text : Queued()) {
      // The message's own "To:" and "Return-Receipt-To:" lines have no '<', so the first "To: <"
      // belongs to the queue head. The address runs from there to the next '>'.
      const std::size_t at = text.find("To: <") + 5;
      to.push_back(text.substr(at, text.find('>', at) - at));
    }
    EXPECT_EQ(to, c.queuedTo);
  }
}

// An account that keeps nothing itself (remote address, null mailbox) and
// a domain that relays have the message only as far as their forwarded or
// relayed copy was kept: when the queue cannot take it the delivery fails,
// so the caller keeps the message; a partial failure fails as well.
TEST_F(LocalDelivery, WhatKeepsNothingItselfIsDeliveredOnlyWhenItsCopyWasKept) {
  // Mary is a local account that takes forwarded copies. third.net is a backup domain that relays
  // to relay.third.net.
  User("mary", [](TAccountRecord&) {});
  Domain("third.net", [](TDomainRecord& d) {
    d.SetDomainType(kDomainBackup);
    d.SetDomainValue("relay.third.net");
  });
  struct TCase {
    const char* name;
    const char* recipient;
    std::function<void(TAccountRecord&)> fill;
    int mary;  // copies in mary's mailbox whatever the queue does
  };
  const TCase cases[] = {
      {"remote address", "john@example.com",
       [](TAccountRecord& a) {
         a.SetUseRemoteAddress(true);
         a.SetRemoteAddress("far@remote.example");
       },
       0},
      {"remote address with a local forward", "john@example.com",
       [](TAccountRecord& a) {
         a.SetUseRemoteAddress(true);
         a.SetRemoteAddress("far@remote.example");
         a.SetForwardTo("mary@example.com");
       },
       1},
      {"null mailbox forwarding", "john@example.com",
       [](TAccountRecord& a) {
         a.SetNullMailbox(true);
         a.SetForwardTo("fwd@remote.example");
       },
       0},
      {"null mailbox forwarding here and away", "john@example.com",
       [](TAccountRecord& a) {
         a.SetNullMailbox(true);
         a.SetForwardTo("mary@example.com;fwd@remote.example");
       },
       1},
      {"backup domain relay", "someone@third.net", [](TAccountRecord&) {}, 0},
  };
  // Three queue conditions for each case: usable, blocked by a file in place of the queue folder,
  // and a write limit standing for a full disk.
  enum class TQueue { Writable, Blocked, DiskFull };
  for (const TCase& c : cases) {
    for (const TQueue queue : {TQueue::Writable, TQueue::Blocked, TQueue::DiskFull}) {
      SCOPED_TRACE(std::string(c.name) + (queue == TQueue::Writable ? ", queue writable"
                                          : queue == TQueue::Blocked ? ", queue folder blocked"
                                                                     : ", disk full"));
      Clear();
      User("john", c.fill);
      if (queue == TQueue::Blocked) installation_.Write("mail/forward", "a file where the queue folder should be");
      fs::create_directories(installation_.Native("mail/example.com/mary"));
      TSMTPConnection r = Record(c.recipient);
      bool delivered;
      {
        // The size limit exists only inside this block and only for the disk-full run. It ends
        // before the checks, so later reads and writes are unaffected.
        std::optional<testsupport::FileSizeLimit> full;
        if (queue == TQueue::DiskFull) full.emplace(64);
        delivered = DeliverMessage(r, false);
      }
      // Even where mary already has her copy ("remote address with a local forward" with the queue
      // blocked), a queue that cannot take the remote copy makes the whole delivery fail.
      EXPECT_EQ(delivered, queue == TQueue::Writable);
      // Whatever the outcome, the incoming file stays where the caller put it.
      EXPECT_TRUE(fs::exists(installation_.Native("temp/msg.tmp"))) << "the caller keeps its file";
      EXPECT_EQ(Queued().size(), queue == TQueue::Writable ? 1u : 0u);
      // With the queue blocked, mary's local copy is still stored. Under the size limit her copy
      // fails as well, so she gets none.
      EXPECT_EQ(Files("mary/").size(), queue == TQueue::DiskFull ? 0u : static_cast<std::size_t>(c.mary));
      fs::remove_all(installation_.Native("mail/forward"));
    }
  }

  // Nothing to forward: a null mailbox drops the message as it is told to.
  Clear();
  // A null mailbox with no forward address has nothing to queue. The blocked queue folder
  // therefore cannot make it fail.
  User("john", [](TAccountRecord& a) { a.SetNullMailbox(true); });
  installation_.Write("mail/forward", "a file where the queue folder should be");
  TSMTPConnection dropped = Record("john@example.com");
  EXPECT_TRUE(DeliverMessage(dropped, false));
  fs::remove(installation_.Native("mail/forward"));
}

// A refused message has had its bounce: the recipient counts as handled,
// and the sender never also hears that it was delivered.
TEST_F(LocalDelivery, QuotaRefusalsBounceWithoutASuccessNotice) {
  // The message is 3045 bytes. A size limit of 2 refuses it and 4 lets it through, as the cases
  // expect.
  const std::string big = "From: a@remote.example\r\nSubject: big\r\n\r\n" + std::string(3000, 'x') + "\r\n.\r\n";
  struct TCase {
    const char* name;
    std::function<void(TAccountRecord&)> fill;
    std::function<void()> settings;
    const char* reason;  // nullptr: stored
  };
  const TCase cases[] = {
      {"account message size", [](TAccountRecord& a) { a.SetMaxMessageSize(2); }, [] {}, "The message is too long"},
      {"domain message size for limit 0", [](TAccountRecord&) {},
       [this] {
         ServerSettings().SetDomainUserLimits(true);
         Domain("example.com", [](TDomainRecord& d) { d.SetDomainMaxMessageSize(2); });
       },
       "The message is too long"},
      {"domain message size big enough", [](TAccountRecord&) {},
       [this] {
         ServerSettings().SetDomainUserLimits(true);
         Domain("example.com", [](TDomainRecord& d) { d.SetDomainMaxMessageSize(4); });
       },
       nullptr},
      {"account mailbox full",
       [](TAccountRecord& a) {
         a.SetLimitMailboxSize(true);
         a.SetMailboxSizeLimit(1);
       },
       [] {}, "Mailbox has exceeded the limit"},
      {"domain disk quota",
       [](TAccountRecord&) {},
       [this] {
         ServerSettings().SetDomainDiskQuota(true);
         Domain("example.com", [](TDomainRecord& d) { d.SetDomainDiskQuota(4); });
         // Mary's existing 5000 bytes count toward the domain's usage, so the quota of 4 is
         // already exceeded when john's message arrives.
         installation_.Write("mail/example.com/mary/old.tmp", std::string(5000, 'y'));
       },
       "Mailbox has exceeded the limit"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    // Domain records and server settings persist between cases, so the limits are cleared before
    // each case's own settings go in.
    ServerSettings().SetDomainUserLimits(false);
    ServerSettings().SetDomainDiskQuota(false);
    Domain("example.com", [](TDomainRecord& d) {
      d.SetDomainMaxMessageSize(0);
      d.SetDomainDiskQuota(0);
    });
    c.settings();
    // John is saved again on each run, replacing the previous case's limits.
    User("john", c.fill);
    TSMTPConnection r = Record("john@example.com", big);
    // The recipient asks for a success notice. A stored message produces exactly one, and a
    // refused one produces only its bounce.
    SetRecipientAttribute(r, 0, "SUCCESS");
    // A refusal still returns true: once the bounce is queued, the recipient counts as handled.
    EXPECT_TRUE(DeliverMessage(r, false));
    const std::vector<std::string> generated = Queued(true);
    ASSERT_EQ(generated.size(), 1u);
    if (c.reason == nullptr) {
      EXPECT_EQ(Files("john/").size(), 1u);
      EXPECT_NE(generated[0].find("Subject: Delivery notification (success)"), std::string::npos);
    } else {
      EXPECT_TRUE(Files("john/").empty());
      EXPECT_NE(generated[0].find("Subject: Delivery unsuccessful: " + std::string(c.reason) + "\r\n"),
                std::string::npos)
          << generated[0];
    }
  }
}

TEST_F(LocalDelivery, AForwardingLoopEndsAtTheNestingLimit) {
  User("john", [](TAccountRecord& a) { a.SetForwardTo("mary@example.com"); });
  User("mary", [](TAccountRecord& a) { a.SetForwardTo("john@example.com"); });
  TAccountRecord john;
  // John is loaded as saved, so his record carries the forward to mary.
  ASSERT_TRUE(FindAccount("john@example.com", john, true));

  TSMTPConnection r = Record("john@example.com");
  // Starting at depth 3, john takes the odd depths 3 to 31, which is 15 copies, and mary takes the
  // even depths 4 to 30, which is 14.
  r.Nesting = 3;
  EXPECT_TRUE(DeliverLocal(r, john, "john@example.com", 0));
  EXPECT_EQ(r.Nesting, 3) << "back where it started";
  // Depths 3 to 31 store, one account after the other.
  EXPECT_EQ(Files("john/").size(), 15u);
  EXPECT_EQ(Files("mary/").size(), 14u);
  // Both forward addresses are local, so nothing reaches the queue.
  EXPECT_TRUE(Queued().empty());

  // Reached directly and by forwarding: stored once with the dedupe on.
  Clear();
  // With the dedupe on, john is reached directly, mary through john's forward, and john again
  // through mary's. That third arrival is not stored again, so each mailbox holds exactly one
  // copy.
  ServerSettings().SetDeliverOnce(true);
  TSMTPConnection once = Record("john@example.com");
  EXPECT_TRUE(DeliverMessage(once, false));
  EXPECT_EQ(Files("john/").size(), 1u);
  EXPECT_EQ(Files("mary/").size(), 1u);
}

TEST_F(LocalDelivery, UnknownAddressesFollowTheirDomain) {
  // Bad is the account that the bad-mail setting points to in most cases.
  User("bad", [](TAccountRecord&) {});
  // other.org is an alias of example.com; third.net a backup domain.
  Domain("other.org", [](TDomainRecord& d) {
    d.SetDomainType(kDomainAlias);
    // The spaces around the alias target and the relay host must be trimmed for resolution to
    // work. The expected queue head shows relay.third.net without them.
    d.SetDomainValue(" example.com ");
  });
  Domain("third.net", [](TDomainRecord& d) {
    d.SetDomainType(kDomainBackup);
    d.SetDomainValue("relay.third.net ");
  });

  struct TCase {
    const char* name;
    const char* recipient;
    int action;             // ForwardUnknown of example.com
    const char* forwardTo;  // its ForwardUnknownTo
    const char* badMail;
    // The expected number of copies in john's mailbox, and next in bad's.
    int john;
    int bad;
    const char* queued;  // the one queue file's head, or nullptr for none
  };
  const TCase cases[] = {
      {"administrator alias in other letters under reject", "ABUSE@example.com", 0, "", "bad@example.com", 1, 0,
       nullptr},
      {"reject to the bad-mail account", "nobody@example.com", 0, "", "bad@example.com", 0, 1, nullptr},
      {"reject without a bad-mail account", "nobody@example.com", 0, "", "nosuch@example.com", 0, 0, nullptr},
      {"delete", "nobody@example.com", 2, "", "bad@example.com", 0, 0, nullptr},
      {"catch-all", "nobody@example.com", 1, " <john@example.com> ", "", 1, 0, nullptr},
      {"catch-all to a remote address", "nobody@example.com", 1, "all@remote.example", "", 0, 0,
       "MsgID: QUEUE123\r\nFrom: <a@remote.example>\r\nTo: <all@remote.example>\r\n"},
      {"catch-all to an unknown address of the domain", "nobody@example.com", 1, "gone@example.com",
       "bad@example.com", 0, 1, nullptr},
      {"domain alias resolves in its target", "nobody@other.org", 1, "john@example.com", "", 1, 0, nullptr},
      {"backup domain", "someone@third.net", 0, "", "bad@example.com", 0, 0,
       "MsgID: QUEUE123\r\nHost: relay.third.net\r\nFrom: <a@remote.example>\r\nTo: <someone@third.net>\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Domain("example.com", [&c](TDomainRecord& d) {
      d.SetAdministratorAlias("postmaster;Abuse");
      d.SetAdministratorEmail("john@example.com");
      d.SetForwardUnknown(static_cast<std::uint8_t>(c.action));
      d.SetForwardUnknownTo(c.forwardTo);
    });
    ServerSettings().SetBadMailAddress(std::string(c.badMail) + ";second@example.com");
    TSMTPConnection r = Record(c.recipient);
    // The message id reappears as the queue head's MsgID line.
    r.MessageId = "QUEUE123";
    EXPECT_TRUE(DeliverMessage(r, false));
    EXPECT_EQ(Files("john/").size(), static_cast<std::size_t>(c.john));
    EXPECT_EQ(Files("bad/").size(), static_cast<std::size_t>(c.bad));
    const std::vector<std::string> queued = Queued();
    if (c.queued == nullptr) {
      EXPECT_TRUE(queued.empty());
    } else {
      ASSERT_EQ(queued.size(), 1u);
      // A queue file is its head lines followed by the message exactly as it arrived.
      EXPECT_EQ(queued[0], std::string(c.queued) + kLocalMessage);
    }
  }
}

// A list member that resolves to nobody leaves its list; one that an
// administrator alias or the catch-all takes is somebody's and stays.
TEST_F(LocalDelivery, OnlyAnUnownedListMemberIsReportedDead) {
  // A list member counts as dead when a file ending in .rem appears next to the list file. Here
  // "Abuse" matches the alias item "abuse", and "nobody" is owned only when the catch-all (action
  // 1) takes it; under reject (0) or delete (2) it is dead.
  User("bad", [](TAccountRecord&) {});
  ServerSettings().SetBadMailAddress("bad@example.com");
  const struct {
    const char* alias;
    int action;
    bool dead;
  } cases[] = {
      {"postmaster", 0, false}, {"Abuse", 2, false}, {"nobody", 1, false}, {"nobody", 0, true}, {"nobody", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.alias) + " under action " + std::to_string(c.action));
    Clear();
    Domain("example.com", [&c](TDomainRecord& d) {
      d.SetAdministratorAlias("postmaster;abuse");
      d.SetAdministratorEmail("john@example.com");
      d.SetForwardUnknown(static_cast<std::uint8_t>(c.action));
      d.SetForwardUnknownTo("john@example.com");
    });
    const std::string listFile = installation_.Native("config/news.txt");
    // A .rem file from the previous case would make a live member look dead.
    std::filesystem::remove(listFile + ".rem");
    TSMTPConnection r = Record(std::string(c.alias) + "@example.com");
    r.IsListMessage = true;
    r.ListFile = listFile;
    // The recipient is resolved directly, by local part and domain, without a full delivery.
    ResolveRecipient(r, c.alias, "example.com");
    EXPECT_EQ(std::filesystem::exists(listFile + ".rem"), c.dead);
  }
}

// An alias matches only a whole item of the list, in any letter case. "post" and "master;abuse"
// fail although both occur in the text, and a trailing ';' adds no empty item. A blank
// administrator address disables matching, and an empty alias never matches.
TEST(AdministratorAlias, MatchesWholeItemsInAnyCase) {
  struct TCase {
    const char* aliases;
    const char* email;
    const char* alias;
    bool match;
  } cases[] = {
      {"postmaster;abuse", "admin@example.com", "ABUSE", true},
      {"postmaster;abuse;", "admin@example.com", "Postmaster", true},
      {"postmaster;abuse", "admin@example.com", "post", false},
      {"postmaster;abuse", "admin@example.com", "master;abuse", false},
      {"postmaster", "  ", "postmaster", false},
      {"", "admin@example.com", "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.aliases) + " / " + c.alias);
    TDomainRecord d;
    d.SetAdministratorAlias(c.aliases);
    d.SetAdministratorEmail(c.email);
    EXPECT_EQ(IsAdministratorAlias(d, c.alias), c.match);
  }
}

// IMAP mailboxes: the folder the rules, the account's folder setting or
// the spam choice pick, and a failed store that says so.
TEST_F(LocalDelivery, IMAPFolderChoiceAndAFailedStore) {
  // The folder rules hook is installed only for this test, so rules.dat is consulted. TearDown
  // clears the hook again.
  TMessageEngineServices services = MessageEngineServices();
  services.ApplyFolderRules = ApplyFolderRules;
  SetMessageEngineServices(services);
  installation_.Write("config/sharedimap.dat", "mary@example.com\\Projects;Team\r\n");
  installation_.Write("mail/example.com/mary/acl.dat", "anyone,team=lr\r\nboss@remote.example,team=lrp\r\n");
  fs::create_directories(installation_.Native("mail/example.com/mary/Projects"));
  struct TCase {
    const char* name;
    const char* imapRules;
    const char* rules;  // rules.dat; nullptr for none
    const char* sender;
    bool spam;
    const char* folder;  // below example.com
  };
  const TCase cases[] = {
      {"inbox by default", "", nullptr, "a@remote.example", false, "john/inbox/"},
      {"the account's folder", "Archive;0", nullptr, "a@remote.example", false, "john/Archive/"},
      {"a rule wins over the account's folder", "Archive;0", "inbox\\Lists;S~remote.example\r\n",
       "a@remote.example", false, "john/inbox/Lists/"},
      {"rules off", "Archive;!", "inbox\\Lists;S~remote.example\r\n", "a@remote.example", false,
       "john/Archive/"},
      {"spam forgets the rule's folder", "", "inbox\\Lists;S~remote.example\r\n", "a@remote.example", true,
       "john/~spam/"},
      {"a public folder without the post right", "Team;0", nullptr, "a@remote.example", false, "john/inbox/"},
      {"a public folder with it", "Team;0", nullptr, "boss@remote.example", false, "mary/Projects/"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(installation_.Native("mail/example.com/john"));
    for (const std::string& f : Files("mary/Projects/", ".imap")) fs::remove(f);
    // The inbox/Lists folder exists before each case, so the rule's target can take the message.
    fs::create_directories(installation_.Native("mail/example.com/john/inbox/Lists"));
    // Without a rules file, only the account's folder setting and the spam choice decide where the
    // message goes.
    if (c.rules != nullptr) installation_.Write("mail/example.com/john/rules.dat", c.rules);
    TAccountRecord john = john_;
    john.SetMailboxType(1);
    john.SetIMAPRules(c.imapRules);
    TSMTPConnection r = Record("john@example.com");
    r.Sender = std::string("<") + c.sender + ">";
    EXPECT_TRUE(DeliverToIMAPMailbox(r, c.sender, john, c.spam));
    // The stored IMAP copy is kLocalMessage without its closing "\r\n.\r\n", so the body ends at
    // "body".
    EXPECT_EQ(Only(c.folder, ".imap"),
              "From: a@remote.example\r\nTo: john@example.com\r\nSubject: [Spam] hello\r\n\r\nbody");
    // The flags file in the chosen folder is expected to read as empty.
    EXPECT_EQ(installation_.Read("mail/example.com/" + std::string(c.folder) + "flagsext.dat"), "");
  }

  // A folder that cannot be made (a file holds its name): the delivery
  // fails, so the message stays with whoever handed it over.
  fs::remove_all(installation_.Native("mail/example.com/john"));
  // A plain file named Archive stands where the account's folder would have to be created.
  installation_.Write("mail/example.com/john/Archive", "not a folder");
  TAccountRecord john = john_;
  john.SetMailboxType(1);
  john.SetIMAPRules("Archive;0");
  TSMTPConnection r = Record("john@example.com");
  EXPECT_FALSE(DeliverLocal(r, john, "john@example.com", 0));
  // After the failure, the record still points at the message file it came with.
  EXPECT_EQ(r.MessageFile.str(), installation_.Native("temp/msg.tmp"));
}

}  // namespace
