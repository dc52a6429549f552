// Mail to a mailing list through local delivery: the size limit, members-
// only posting, moderation by password, server moderation with held
// messages, and the members' copy (From/Reply-To, prefix, headers).
#include "delivery/ListDistribution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "delivery/ListFixture.h"
#include "delivery/LocalDelivery.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The approval header must equal the password exactly, and it wins even on a server-moderated
// list; otherwise the password must open the subject, and a blank subject always needs approval.
TEST(ListModeration, DecisionsOnApprovalHeaderSubjectAndMarker) {
  using M = TModeration;
  struct TCase {
    const char* name;
    const char* approved;
    const char* subject;
    const char* password;
    bool server;
    bool owner;
    M expected;
  } const cases[] = {
      {"header holds the password", "secret", "news", "secret", true, false, M::ApprovedByHeader},
      {"header in another case", "SECRET", "news", "secret", false, false, M::NeedsApproval},
      {"subject begins with it", "", "secret news", "secret", false, false, M::PasswordInSubject},
      {"subject elsewhere", "", "news secret", "secret", false, false, M::NeedsApproval},
      {"client moderated, no password", "", "news", "", false, false, M::PasswordInSubject},
      {"empty subject", "", "  ", "", false, false, M::NeedsApproval},
      {"empty subject with password header", "", "", "secret", true, false, M::NeedsApproval},
      {"owner's reply with password", "", "secretRe: $$msg-id:x.tmp$$ news", "secret", true, false, M::ApprovalReply},
      {"reply without password", "", "Re: $$Msg-Id:x.tmp$$ news", "secret", true, true, M::NeedsApproval},
      {"passwordless reply by the owner", "", "Re: $$Msg-Id:x.tmp$$ news", "", true, true, M::ApprovalReply},
      {"passwordless reply by another", "", "Re: $$Msg-Id:x.tmp$$ news", "", true, false, M::NeedsApproval},
      {"server moderated, plain post", "", "news", "", true, true, M::NeedsApproval},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecideModeration(c.approved, c.subject, c.password, c.server, c.owner), c.expected);
  }
}

// The held-file name may carry spaces around it and the closing "$$" may be missing; "-delete" in
// any case, with or without a leading space, sets discard.
TEST(ListModeration, ApprovalRepliesNameOnlyAPlainHeldFile) {
  struct TCase {
    const char* subject;
    bool ok;
    const char* name;
    bool discard;
  } const cases[] = {
      {"pwRe: $$Msg-Id: a1.tmp $$ hello", true, "a1.tmp", false},
      {"pw-delete $$MSG-ID:a1.tmp$$", true, "a1.tmp", true},
      {"pw -DELETE Re: $$Msg-Id:a1.tmp", true, "a1.tmp", true},
      {"pwRe: $$Msg-Id:../x$$", false, "", false},
      {"pwRe: $$Msg-Id:sub\\x.tmp$$", false, "", false},
      {"pwRe: $$Msg-Id:/etc/passwd$$", false, "", false},
      {"pwRe: $$Msg-Id:$$", false, "", false},
      {"pw no marker", false, "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.subject);
    std::string name;
    bool discard = false;
    EXPECT_EQ(ParseApprovalReply(c.subject, "pw", name, discard), c.ok);
    EXPECT_EQ(name, c.name);
    // discard is checked only on success, because a refused reply leaves it with no defined value.
    if (c.ok) {
      EXPECT_EQ(discard, c.discard);
    }
  }
}

TEST(ListPreparation, SubjectPrefixAndSeparators) {
  EXPECT_EQ(PrefixedSubject("hello", "[News]"), "[News] hello");
  // The prefix is not added when the subject already holds it in another letter case.
  EXPECT_EQ(PrefixedSubject("Re: [NEWS] hello", "[News]"), "Re: [NEWS] hello");
  std::string prefix, headers;
  SplitSubjectAndHeaders("[N]|X-List: news", prefix, headers);
  EXPECT_EQ(prefix, "[N]");
  EXPECT_EQ(headers, "X-List: news");
  // When a 0xFF byte is present it replaces '|' as the separator, so the prefix itself may contain
  // '|'.
  SplitSubjectAndHeaders("[a|b]\xFFX-A: 1|2", prefix, headers);
  EXPECT_EQ(prefix, "[a|b]");
  EXPECT_EQ(headers, "X-A: 1|2");
  // Only the password at the start and the spaces after it are removed; a later occurrence stays.
  EXPECT_EQ(SubjectWithoutPassword("secret  hello secret", "secret"), "hello secret");
}

class ListDistribution : public listtest::ListFixture {
 protected:
  // Every post must be accepted, must leave the record's message file unchanged and still on disk,
  // and must be settled before any mailbox or queue is read.
  void Post(const TAccountRecord& list, TSMTPConnection& record) {
    const std::string entry = record.MessageFile;
    EXPECT_TRUE(DeliverLocal(record, list, "news@example.com", 0));
    EXPECT_EQ(record.MessageFile.str(), entry);
    EXPECT_TRUE(fs::exists(entry)) << "the caller's file stays";
    Settle();
  }
  void Post(const TAccountRecord& list, const std::string& text, const std::string& sender = "<poster@remote.example>") {
    TSMTPConnection record = Message(text, sender);
    Post(list, record);
  }
  // Empties the forward queue and both member mailboxes so each case counts from zero.
  void Clear() {
    fs::remove_all(installation_.Native("mail/forward"));
    fs::remove_all(installation_.Native("mail/example.com/john"));
    fs::remove_all(installation_.Native("mail/example.com/mary"));
  }
  std::string JohnsOnly() {
    const auto box = Box("john");
    EXPECT_EQ(box.size(), 1u);
    return box.empty() ? std::string() : box[0];
  }
};

TEST_F(ListDistribution, TheSizeLimitCountsWholeKilobytes) {
  Members("john@example.com\r\n");
  const TAccountRecord list = List([](TAccountRecord& r) {
    r.SetLimitMessageSize(true);
    r.SetMaxMessageSizeKB(10);
  });
  // 10240 bytes is exactly 10 KB and is accepted; 11264 is 11 KB and is refused.
  for (const std::size_t size : {std::size_t(10240), std::size_t(11264)}) {
    SCOPED_TRACE(size);
    Clear();
    std::string text = Text("big");
    // The padding is two bytes too long because of the added line break, and the erase cuts the
    // text back to exactly size bytes.
    text.insert(text.find("\r\n\r\n") + 4, std::string(size - text.size(), 'x') + "\r\n");
    text.erase(text.size() - (text.size() - size));
    TSMTPConnection record = Message(text);
    // The recorded size is set to match the text, since the limit is checked against it.
    record.MessageSize = static_cast<std::uint32_t>(size);
    Post(list, record);
    const bool accepted = size == 10240;
    EXPECT_EQ(Box("john").size(), accepted ? 1u : 0u);
    const auto bounces = Queued(true);
    // A refused post produces exactly one bounce, addressed to the poster.
    ASSERT_EQ(bounces.size(), accepted ? 0u : 1u);
    if (!accepted) {
      EXPECT_NE(bounces[0].find("To: <poster@remote.example>"), std::string::npos);
    }
  }
}

TEST_F(ListDistribution, MembersOnlyPatternsPostByTheirRights) {
  const TAccountRecord list = List([](TAccountRecord& r) { r.SetMembersOnly(true); });
  struct TCase {
    const char* members;
    const char* sender;
    bool posted;
  } const cases[] = {
      {"john@example.com\r\n*@remote.example;2\r\n", "<poster@remote.example>", true},
      {"john@example.com\r\n*@remote.example;1\r\n", "<poster@remote.example>", false},
      {"john@example.com\r\nPoster <POSTER@remote.example>\r\n", "<poster@remote.example>", true},
      {"john@example.com\r\n", "<poster@remote.example>", false},
      {"john@example.com\r\n*@remote.example;2\r\n", "<SRS0=HHH=TT=remote.example=poster@fwd.org>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.members) + c.sender);
    Clear();
    Members(c.members);
    TSMTPConnection record = Message(Text("members"), c.sender);
    // With a remote address set, the members-only check applies.
    record.HasRemoteIP = true;
    Post(list, record);
    EXPECT_EQ(Box("john").size(), c.posted ? 1u : 0u);
    EXPECT_TRUE(Queued(true).empty()) << "a refused post is dropped silently";
  }
  // Mail from inside (no remote address) is not checked.
  Clear();
  Members("john@example.com\r\n");
  Post(list, Text("inside"));
  EXPECT_EQ(Box("john").size(), 1u);
}

TEST_F(ListDistribution, PasswordModerationApprovesOrAsksForApproval) {
  Members("john@example.com\r\n");
  struct TCase {
    const char* name;
    bool server;
    const char* password;
    const char* subject;
    const char* extra;
    // storedSubject empty means the post must not reach any member and an approval request must go
    // back to the poster.
    const char* storedSubject;  // empty: nothing distributed
    bool approvalHeaderKept;
  } const cases[] = {
      {"X-Approved", false, "s3cret", "hello", "X-Approved: s3cret\r\n", "hello", false},
      {"password in the subject", false, "s3cret", "s3cret hello", "", "hello", false},
      {"wrong approval", false, "s3cret", "hello", "X-Approved: nope\r\n", "", true},
      {"client moderated without a password", false, "", "hello", "", "hello", false},
      {"empty subject", false, "", "", "", "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    const TAccountRecord list = List([&](TAccountRecord& r) {
      r.SetClientModerated(true);
      r.SetServerModerated(c.server);
      r.SetModeratedPassword(c.password);
    });
    Post(list, Text(c.subject, "body\r\n", c.extra));
    // *c.storedSubject is false only for an empty string, which selects the held branch.
    if (*c.storedSubject) {
      const std::string stored = JohnsOnly();
      EXPECT_NE(stored.find("\r\nSubject: " + std::string(c.storedSubject) + "\r\n"), std::string::npos) << stored;
      EXPECT_EQ(stored.find("X-Approved"), std::string::npos);
      EXPECT_EQ(stored.find("s3cret"), std::string::npos);
      EXPECT_TRUE(Queued().empty()) << "a moderated list sends no owner copy";
    } else {
      EXPECT_TRUE(Box("john").empty());
      // Client moderated: the request goes back to the sender.
      const auto requests = Queued();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_NE(requests[0].find("To: <poster@remote.example>"), std::string::npos);
      EXPECT_NE(requests[0].find("Approval request for list: news@example.com from user: poster@remote.example\r\n"),
                std::string::npos)
          << requests[0];
    }
  }
}

TEST_F(ListDistribution, ServerModerationHoldsReleasesAndDiscards) {
  Members("john@example.com\r\n");
  const TAccountRecord list = List([](TAccountRecord& r) {
    r.SetClientModerated(true);
    r.SetServerModerated(true);
    r.SetModeratedPassword("pw");
    // The owner field lists two addresses separated by ';', and each one gets its own request.
    r.SetOwner("boss@remote.example;deputy@remote.example");
  });
  const std::string heldFolder = installation_.Native("mail/example.com/news/");
  // Posts a subject that needs approval and returns the held file's name, or "" when the hold did
  // not happen as expected.
  auto hold = [&](const std::string& subject) -> std::string {
    Clear();
    Post(list, Text(subject));
    EXPECT_TRUE(Box("john").empty());
    const auto held = testsupport::FilesEndingIn(heldFolder, ".tmp");
    EXPECT_EQ(held.size(), 1u);
    // One request to each owner.
    const auto requests = Queued();
    EXPECT_EQ(requests.size(), 2u);
    if (held.empty() || requests.size() != 2) return "";
    const std::string name = fs::path(held[0]).filename().string();
    const std::string& request = requests[0];
    const std::string both = requests[0] + requests[1];
    EXPECT_NE(both.find("To: <boss@remote.example>"), std::string::npos);
    EXPECT_NE(both.find("To: <deputy@remote.example>"), std::string::npos);
    // The request's subject is the held file's name in "$$Msg-Id:...$$" followed by the original
    // subject, so an owner's reply can name it.
    EXPECT_NE(request.find("\r\nSubject: $$Msg-Id:" + name + "$$" + subject + "\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nReply-To: news@example.com\r\n"), std::string::npos) << request;
    EXPECT_NE(TempDir::read(held[0]).find("\r\nSubject: " + subject + "\r\n"), std::string::npos);
    return name;
  };

  std::string name = hold("hello");
  Clear();
  // A reply starting with the password releases the held message to the members and removes its
  // file.
  Post(list, Text("pwRe: $$Msg-Id:" + name + "$$hello"), "<boss@remote.example>");
  const std::string released = JohnsOnly();
  EXPECT_NE(released.find("\r\nSubject: hello\r\n"), std::string::npos) << released;
  EXPECT_NE(released.find("Approval request for list"), std::string::npos) << "the held copy is the one released";
  EXPECT_TRUE(testsupport::FilesEndingIn(heldFolder, ".tmp").empty());

  name = hold("second");
  Clear();
  // "-DELETE" after the password removes the held file without distributing it.
  Post(list, Text("pw-DELETE $$Msg-Id:" + name + "$$second"), "<boss@remote.example>");
  EXPECT_TRUE(Box("john").empty());
  EXPECT_TRUE(testsupport::FilesEndingIn(heldFolder, ".tmp").empty()) << "-DELETE discards it";

  // A reply naming a file outside the list's folder releases nothing.
  installation_.Write("mail/example.com/x", "From: a@b\r\nSubject: secret\r\n\r\nbody\r\n.\r\n");
  Clear();
  // "../x" leaves the list's folder, so the reply is refused: the file stays, nothing is sent, and
  // no request goes out.
  Post(list, Text("pwRe: $$Msg-Id:../x$$"), "<boss@remote.example>");
  EXPECT_TRUE(Box("john").empty());
  EXPECT_TRUE(fs::exists(installation_.Native("mail/example.com/x")));
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(TempLeftovers(), std::vector<std::string>{});
}

TEST_F(ListDistribution, TheMembersCopyGetsHeadersPrefixFooterAndTheOwnerACopy) {
  Members("john@example.com\r\n");
  installation_.Write("config/foot.txt", "-- the news list\r\n");
  const TAccountRecord list = List([](TAccountRecord& r) {
    // Text before '|' is the subject prefix; the header lines follow up to the first empty line.
    r.SetSubjectAndHeaders("[News]|X-List: news\r\nPrecedence bulk\r\n\r\nX-Never: 1");
    r.SetHeaderValueMode(1);
    r.SetHeaderValueIsReplyTo(true);
    r.SetHeaderValue("news@example.com");
    // The footer file is named relative to the config folder, where foot.txt was written.
    r.SetFooterFile("foot.txt");
    r.SetCopyToOwner(true);
    r.SetProcessVariables(true);
  });
  // %%Sender%% becomes the envelope sender, but the %%Exec ...%% variable must not run its
  // command.
  Post(list, Text("Hello", "sent by %%Sender%%\r\n%%Exec touch " + installation_.Native("ran") + "%%\r\n"));
  const std::string stored = JohnsOnly();
  EXPECT_NE(stored.find("\r\nSubject: [News] Hello\r\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\r\nReply-To: news@example.com\r\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\r\nX-List: news\r\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\r\nPrecedence bulk\r\n"), std::string::npos) << "the first word names the header";
  EXPECT_EQ(stored.find("X-Never"), std::string::npos) << "lines after an empty one are not headers";
  EXPECT_NE(stored.find("-- the news list\r\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("sent by <poster@remote.example>\r\n"), std::string::npos) << stored;
  EXPECT_FALSE(fs::exists(installation_.Native("ran"))) << "a posted message ran a command";
  const auto owner = Queued();
  ASSERT_EQ(owner.size(), 1u);
  EXPECT_NE(owner[0].find("To: <owner@remote.example>"), std::string::npos);
  EXPECT_NE(owner[0].find("Subject: [News] Hello"), std::string::npos) << "the owner gets the prepared copy";

  // The prefix in another letter case is not added twice.
  Clear();
  Post(list, Text("Re: [NEWS] Hello"));
  EXPECT_NE(JohnsOnly().find("\r\nSubject: Re: [NEWS] Hello\r\n"), std::string::npos);
  EXPECT_EQ(TempLeftovers(), std::vector<std::string>{});
}

TEST_F(ListDistribution, AListServerAnswersInsteadOfDistributingAndAGroupIsDistributed) {
  Members("john@example.com\r\n");
  // With the list-server marker set, the post is read as a command instead of being distributed.
  TAccountRecord server = List([](TAccountRecord& r) { r.SetListServerMarker(1); });
  Post(server, Text("subscribe"));
  EXPECT_TRUE(Box("john").empty());
  EXPECT_TRUE(Queued().empty());
  const std::vector<std::string> reports = Queued(true);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("To: <poster@remote.example>"), std::string::npos);
  // The unknown command is reported back to the poster.
  EXPECT_NE(reports[0].find("Subject: List server report: Unknown list server command: BODY\r\n"), std::string::npos)
      << reports[0];

  Clear();
  TAccountRecord group = List();
  // Turned into a group, the same members file is distributed as usual.
  group.SetU_Type(static_cast<std::uint8_t>(TAccountType::Group));
  Post(group, Text("team"));
  EXPECT_EQ(Box("john").size(), 1u);
}

TEST_F(ListDistribution, AListThatHoldsItselfDeliversOncePerMember) {
  // The list appears as a member twice and john appears twice in another letter case, yet john
  // gets one copy and nothing is queued back to the list.
  Members("john@example.com\r\n[news@example.com]\r\nnews@example.com\r\nJohn <JOHN@example.com>\r\n");
  Post(List(), Text("loop"));
  EXPECT_EQ(Box("john").size(), 1u);
  EXPECT_TRUE(Queued().empty());
}

TEST_F(ListDistribution, TwoListsThatListEachOtherEndAtTheNestingLimit) {
  Members("john@example.com\r\nloop@example.com\r\n");
  // The second list's only member is the first list, so every distribution feeds the other list
  // again.
  installation_.Write("config/loop.txt", "news@example.com\r\n");
  TAccountRecord loop = accounttest::MakeAccount(TAccountType::MailingList, "loop");
  loop.SetMembersSource("loop.txt");
  Save(loop);
  TSMTPConnection record = Message(Text("echo"));
  EXPECT_TRUE(DeliverLocal(record, List(), "news@example.com", 0));
  Settle();
  // The caller's record keeps nesting 0; only the copies passed between the lists count levels.
  EXPECT_EQ(record.Nesting, 0);
  // Every pass through the two lists costs two levels of the 32.
  const std::size_t copies = Box("john").size();
  EXPECT_GE(copies, 1u);
  EXPECT_LE(copies, std::size_t(kMaxNesting / 2));
}

TEST_F(ListDistribution, AnUnwritableTempFolderLosesNothing) {
  Members("john@example.com\r\n");
  const TAccountRecord list = List();
  TSMTPConnection record = Message(Text("kept"));
  const std::string before = TempDir::read(record.MessageFile);
  // A file stands where the temp folder's parent should be: nothing can be
  // created there, not even by root.
  installation_.Write("blocked", "a file");
  ServerSettings().SetTempPath(installation_.Native("blocked/temp/"));
  // The delivery returns false so the caller keeps its message file.
  EXPECT_FALSE(DeliverLocal(record, list, "news@example.com", 0)) << "not handed over: the message must stay";
  Settle();
  // The normal temp path is restored before the checks read any files.
  ServerSettings().SetTempPath(installation_.Native("temp/"));
  EXPECT_EQ(TempDir::read(record.MessageFile), before) << "the incoming message is untouched";
  // The members file is left as it was.
  EXPECT_EQ(TempDir::read(installation_.Native("config/news.txt")), "john@example.com\r\n");
  EXPECT_TRUE(Box("john").empty());
}

TEST_F(ListDistribution, AMessageThatCannotBeHeldStaysWithTheCaller) {
  Members("john@example.com\r\n");
  const TAccountRecord list = List([](TAccountRecord& r) {
    r.SetClientModerated(true);
    r.SetServerModerated(true);
    r.SetOwner("boss@remote.example");
  });
  // A file stands where the list's folder of held messages should be.
  installation_.Write("mail/example.com/news", "a file");
  TSMTPConnection record = Message(Text("to hold"));
  const std::string before = TempDir::read(record.MessageFile);
  // With its held-message folder blocked, the list cannot hold the message, so the delivery fails
  // and the caller keeps the file.
  EXPECT_FALSE(DeliverLocal(record, list, "news@example.com", 0)) << "not held: the message must stay";
  Settle();
  // The incoming message is left byte for byte as it was.
  EXPECT_EQ(TempDir::read(record.MessageFile), before);
  EXPECT_TRUE(Queued().empty()) << "no request for a message that is not held";
  EXPECT_TRUE(Box("john").empty());
}

}  // namespace
