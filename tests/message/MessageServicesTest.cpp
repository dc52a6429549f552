// The message services beside the body editor: the RFC 822 check and
// repair, template messages, address routing, and the domain header and
// footer of local delivery.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "DeliveryTestFixture.h"
#include "delivery/Delivery.h"
#include "delivery/DeliveryEngineWiring.h"
#include "message/MessageEngineServices.h"
#include "message/MimeBodyEdit.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountFixture.h"
#include "store/settings/ServerSettingsState.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;
using deliverytest::DeliveryTest;

using RFC822Check = DeliveryTest;

// The flags combine bits that the cases below separate: 1 means a bare CR or LF, 2 an inner dot
// line, 4 character 26, and 8 a NUL. For example, 14 is 2|4|8, so a bare LF goes unseen, and 15
// checks all four. With flags 0 nothing ever violates.
TEST_F(RFC822Check, EachFlagSeesItsOwnViolation) {
  // A dot line that straddles the reader's blocks is still inside.
  const std::string straddling = std::string(65534, 'x') + "\r\n.\r\nmore\r\n.\r\n";
  struct TCase {
    const char* name;
    std::string data;
    std::uint8_t flags;
    bool violates;
  } cases[] = {
      {"sound message", "a\r\nb\r\n.\r\n", 15, false},
      {"bare LF", "a\nb\r\n.\r\n", 1, true},
      {"bare LF is not another flag's", "a\nb\r\n.\r\n", 14, false},
      {"bare CR", "a\rb\r\n.\r\n", 1, true},
      {"CR at the very end", "a\r\n.\r", 1, true},
      {"LF before CR", "a\n\rb", 1, true},
      {"dot line inside", "a\r\n.\r\nb\r\n.\r\n", 2, true},
      {"dot line only as terminator", "a\r\n.\r\n", 2, false},
      {"stuffed dot line", "a\r\n..\r\n.\r\n", 2, false},
      {"dot line across blocks", straddling, 2, true},
      {"character 26", "a\x1a\r\n.\r\n", 4, true},
      {"character 26 is not flag 8", "a\x1a\r\n.\r\n", 8, false},
      {"NUL", std::string("a\0b\r\n.\r\n", 8), 8, true},
      {"NUL is not flag 4", std::string("a\0b\r\n.\r\n", 8), 4, false},
      {"no flags", std::string("a\n\0\x1a\r\n.\r\nb", 10), 0, false},
      {"empty file", "", 15, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites m.tmp and passes its path. Only a violation of a requested flag returns
    // true.
    EXPECT_EQ(MessageViolatesRFC822(dir.write("m.tmp", c.data), c.flags), c.violates);
  }
  // A file that does not exist is reported as no violation, not as an error.
  EXPECT_FALSE(MessageViolatesRFC822(dir.file("absent.tmp"), 15));
}

// Fixing turns a bare LF into CRLF and drops a bare CR, so "a\r\r\nb\rc" becomes "a\r\nbc". It
// doubles an inner dot line and adds the terminator when it is missing. A dot line followed by
// more text is inner, so "x\r\n.\r\n\r\n" gains both "..", and a new ".".
TEST_F(RFC822Check, FixingMakesASoundMessage) {
  struct TCase {
    const char* data;
    const char* fixed;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n.\r\n"},
      {"a\r\r\nb\rc\r\n.\r\n", "a\r\nbc\r\n.\r\n"},
      {"a\n.\nb\n.\n", "a\r\n..\r\nb\r\n.\r\n"},
      {"x\r\n.\r\n\r\n", "x\r\n..\r\n\r\n.\r\n"},
      {"no line end", "no line end\r\n.\r\n"},
      {"", ".\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.data);
    TSMTPConnection record;
    const std::string old = dir.write("m.tmp", c.data);
    record.MessageFile = old;
    // A successful fix writes a new file, points MessageFile at it and deletes the old one. The
    // result must pass flags 3 (line ends and dot lines).
    ASSERT_TRUE(FixRFC822Message(record));
    ASSERT_NE(record.MessageFile.str(), old);
    EXPECT_FALSE(fs::exists(old)) << "the old file is deleted";
    EXPECT_EQ(testsupport::TempDir::read(record.MessageFile), c.fixed);
    EXPECT_FALSE(MessageViolatesRFC822(record.MessageFile, 3));
    // Removes the fixed copy so leftover files do not mix with the next case's output.
    fs::remove(record.MessageFile.str());
  }
}

TEST_F(RFC822Check, AFailedFixChangesNothing) {
  TSMTPConnection record;
  record.MessageFile = dir.file("absent.tmp");
  // A missing message makes the fix fail and leaves MessageFile as it was.
  EXPECT_FALSE(FixRFC822Message(record));
  EXPECT_EQ(record.MessageFile.str(), dir.file("absent.tmp"));

  const std::string old = dir.write("m.tmp", "a\nb\n");
  record.MessageFile = old;
  dir.write("blocker", "a file, not a folder");
  // The temp path runs through a plain file, so no temp folder can be made. The fix fails before
  // it touches either the record or the original file.
  ServerSettings().SetTempPath(dir.file("blocker") + "/temp/");
  EXPECT_FALSE(FixRFC822Message(record));
  EXPECT_EQ(record.MessageFile.str(), old);
  EXPECT_EQ(testsupport::TempDir::read(old), "a\nb\n");
}

class TemplateMessage : public DeliveryTest {
 protected:
  void SetUp() override {
    DeliveryTest::SetUp();
    TMessageEngineServices services;
    // The stub writes only From, To and Subject and ignores the other arguments, so the expected
    // message texts below can be stated exactly.
    services.WriteMessageHeaders = [](std::ostream& out, const std::string& from, const std::string& to, bool,
                                      bool, TCustomWinSocket*, const std::string& subject) {
      out << "From: " << from << "\r\nTo: " << to << "\r\nSubject: " << subject << "\r\n";
    };
    // The stub reads the message text while the record still names its file, then resets the
    // record and reports success as a real delivery would.
    services.DeliverMessage = [this](TSMTPConnection& r, bool) {
      delivered.push_back({r.Sender, r.Recipients, r.MessageId, r.Nesting, testsupport::TempDir::read(r.MessageFile)});
      ResetSMTPConnection(r, false);
      return true;
    };
    // Forwarding must never ask for the file to be deleted; the caller removes it after sending,
    // which TempFiles checks.
    services.ForwardAsInstantMessage = [this](TSMTPConnection& r, const std::string& targets, const std::string&,
                                              bool deleteFile) {
      EXPECT_FALSE(deleteFile);
      instant.push_back(targets + " " + testsupport::TempDir::read(r.MessageFile));
    };
    SetMessageEngineServices(services);
  }

  struct TSent {
    std::string Sender, Recipients, MessageId;
    std::uint16_t Nesting;
    std::string Text;
  };
  std::vector<TSent> delivered;
  std::vector<std::string> instant;
};

TEST_F(TemplateMessage, TextTemplateIsComposedAndMailed) {
  // Here the template text is passed inline rather than as a file name. The "$$SetSubject:New$$"
  // line replaces the subject and is dropped from the body. ".dot" is stuffed to "..dot", "
  // spaced  " is trimmed, and one blank line comes before the terminating dot.
  SendTemplateMessage(nullptr, "a@x.example", "b@y.example", true, 0, false,
                      "Hello\n$$SetSubject:New$$\n.dot\n  spaced  \r\n", "Subj");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(instant.empty());
  EXPECT_EQ(delivered[0].Sender, "<>");
  EXPECT_EQ(delivered[0].Recipients, "<b@y.example>;");
  EXPECT_EQ(delivered[0].MessageId.size(), 8u) << "a new message id";
  EXPECT_EQ(delivered[0].Text,
            "From: a@x.example\r\nTo: b@y.example\r\nSubject: New\r\n\r\nHello\r\n..dot\r\nspaced\r\n\r\n.\r\n");
  // Once sending is done, no copy of the composed message is left in the temp folder.
  EXPECT_TRUE(TempFiles().empty()) << "the message file is deleted after sending";
}

TEST_F(TemplateMessage, ConnectionExpandsAddressesAndLinesAndSendTypeChoosesTheWay) {
  TSMTPConnection source;
  source.Sender = "orig@z.example";
  source.Nesting = 3;
  source.MessageId = "MID1";
  source.MessageFile = dir.write("source.tmp", "Subject: Hi\r\n\r\nbody\r\n.\r\n");
  const std::string file = dir.write("reply.txt", "Re: %%Subject%%\r\n");

  // The source connection expands %%Sender%% in the recipient and %%Subject%% in both the subject
  // and the file's lines. The mail keeps the source's message id and nesting. Send type 2 both
  // mails and forwards as an instant message to the expanded recipient.
  SendTemplateMessage(&source, "me@x.example", "%%Sender%%", false, 2, true, file, "About %%Subject%%");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].Sender, "me@x.example");
  EXPECT_EQ(delivered[0].Recipients, "<orig@z.example>;");
  EXPECT_EQ(delivered[0].MessageId, "MID1");
  EXPECT_EQ(delivered[0].Nesting, 3);
  EXPECT_EQ(delivered[0].Text, "From: me@x.example\r\nTo: orig@z.example\r\nSubject: About Hi\r\n\r\nRe: Hi\r\n\r\n.\r\n");
  ASSERT_EQ(instant.size(), 1u);
  EXPECT_EQ(instant[0], "orig@z.example " + delivered[0].Text);

  // Send type 1 only forwards as an instant message; delivered does not grow.
  SendTemplateMessage(&source, "me@x.example", "im@z.example", false, 1, false, "x", "s");
  EXPECT_EQ(delivered.size(), 1u) << "instant message only";
  EXPECT_EQ(instant.size(), 2u);

  // Without an instant-message engine nothing is sent that way, and an
  // unreadable template file gives a message without body lines.
  TMessageEngineServices services = MessageEngineServices();
  services.ForwardAsInstantMessage = nullptr;
  SetMessageEngineServices(services);
  // With type 2 but no forwarding hook, only the mail is sent. The absent template file leaves the
  // body empty, so the subject line is followed directly by the blank line and the dot.
  SendTemplateMessage(nullptr, "me@x.example", "c@y.example", false, 2, true, dir.file("absent.txt"), "s");
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(instant.size(), 2u);
  EXPECT_NE(delivered[1].Text.find("Subject: s\r\n\r\n\r\n.\r\n"), std::string::npos) << delivered[1].Text;
  EXPECT_TRUE(TempFiles().empty());
}

// example.com (primary), other.org and third.net, with the user john at
// example.com.
class InstalledServices : public ::testing::Test {
 protected:
  void SetUp() override {
    installation_.WithTempFolder();
    TAccountRecord john = MakeAccount(TAccountType::User, "john", "john", "pw");
    john.SetMailboxFolder("example.com\\john\\");
    std::int32_t number = -1;
    EXPECT_TRUE(SaveAccount("example.com", john, number, ""));
    SetMessageEngineServices({});
  }
  void TearDown() override { SetMessageEngineServices({}); }

  // Lists leftover .tmp files in the temp folder. Tests use it to prove that each tagged or
  // temporary copy was removed.
  std::vector<std::string> Temp() const { return testsupport::FilesEndingIn(installation_.Native("temp/"), ".tmp"); }

  TAccountInstallation installation_;
};

using AddressRouting = InstalledServices;

TEST_F(AddressRouting, FirstMatchingLineRewritesTheAddress) {
  installation_.Write("config/acct.rt",
                      "# routing of the remote account\r\n"
                      "no equals sign here\r\n"
                      "*.old.example=%%alias%%@new.example\r\n"
                      "old.example=%%ALIAS%%@new.example // comment\r\n"
                      "@exact.example=@target.example;0;relay.host:2525\r\n"
                      "john@example.com=boss@example.com;1\r\n"
                      "ghost@example.com=boss@example.com;1\r\n"
                      "flag@f.example=dest.example;2\r\n"
                      "?@short.example=X@Y.example\r\n"
                      "=nobody@nowhere.example\n"
                      "any@dom.example=%%alias%%.%%Domain%%@gateway.example\n");
  struct TCase {
    const char* address;
    bool matched;
    const char* result;
    bool flag;
  } cases[] = {
      {"Mary@Old.Example", true, "mary@new.example", false},
      {"<a@sub.old.example>", true, "a@new.example", false},
      {"Joe <u@exact.example>", true, "@relay.host#2525:u@target.example", false},
      {"john@example.com", true, "boss@example.com", false},
      {"ghost@example.com", false, "ghost@example.com", false},
      {"flag@f.example", true, "flag@dest.example", true},
      {"a@short.example", true, "X@Y.example", false},
      {"ab@short.example", false, "ab@short.example", false},
      {"any@dom.example", true, "any.dom.example@gateway.example", false},
      {"x@nowhere.example", false, "x@nowhere.example", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.address);
    std::string address = c.address;
    bool flag = false;
    EXPECT_EQ(RouteAddress(address, "acct.rt", flag), c.matched);
    EXPECT_EQ(address, c.matched ? c.result : c.address) << "an address no line matched stays";
    EXPECT_EQ(flag, c.flag);
  }
  // This list sits outside the config folder and would route any address. The three calls below
  // must not reach it.
  installation_.Write("acct.rt", "*=evil@elsewhere.example\r\n");
  std::string address = "a@old.example";
  bool flag = false;
  EXPECT_FALSE(RouteAddress(address, "", flag));
  EXPECT_FALSE(RouteAddress(address, "absent.rt", flag));
  EXPECT_FALSE(RouteAddress(address, "..\\acct.rt", flag)) << "a relative name stays in the config folder";
  EXPECT_EQ(address, "a@old.example");
}

class DomainTags : public InstalledServices {
 protected:
  void SetUp() override {
    InstalledServices::SetUp();
    for (const char* name : {"f1", "f2", "f3", "f4", "d"})
      installation_.Write(std::string("tags/") + name + ".txt", std::string(name) + " text\r\n");
    message_ = installation_.Write("message.tmp", "Subject: s\r\n\r\nBody\r\n.\r\n");
  }
  // Four file lines, a comment after the third that must be ignored, and the flag line. The cases
  // show the flag line picks either the pair f1/f2 or the pair f3/f4.
  std::string Tags(const std::string& flags) const {
    return installation_.Native("tags/f1.txt") + "\r\n" + installation_.Native("tags/f2.txt") + "\r\n" +
           installation_.Native("tags/f3.txt") + " # comment\r\n" + installation_.Native("tags/f4.txt") + "\r\n" +
           flags + "\r\n";
  }
  // What the recipient would get: "header|footer" of the inserted lines.
  std::string Applied(const std::string& recipient, const std::string& sender) {
    // Returns the message's own path when no tags apply. Otherwise it returns a new file, which is
    // read and then removed.
    const std::string result = ApplyDomainTags(recipient, sender, message_, nullptr);
    if (result == message_) return "none";
    const std::string text = testsupport::TempDir::read(result);
    fs::remove(result);
    // Only the body is compared, because tags never change the header block.
    const std::size_t body = text.find("\r\n\r\n") + 4;
    return text.substr(body);
  }

  std::string message_;
};

TEST_F(DomainTags, FlagsChooseTheLinesAndTheSenders) {
  struct TCase {
    const char* flags;
    const char* sender;
    const char* expected;
  } cases[] = {
      {"5", "a@remote.example", "f1 text\r\nBody\r\nf2 text\r\n.\r\n"},
      {"5", "a@other.org", "f1 text\r\nBody\r\nf2 text\r\n.\r\n"},
      {"1", "a@remote.example", "none"},
      {"1", "<a@example.com>", "f1 text\r\nBody\r\nf2 text\r\n.\r\n"},
      {"1", "bare-local-part", "f1 text\r\nBody\r\nf2 text\r\n.\r\n"},
      {"4", "a@example.com", "none"},
      {"10", "a@remote.example", "none"},
      {"0", "a@remote.example", "f3 text\r\nBody\r\nf4 text\r\n.\r\n"},
      {"", "a@example.com", "f3 text\r\nBody\r\nf4 text\r\n.\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.flags) + " " + c.sender);
    installation_.Write("config/tags.dat", Tags(c.flags));
    EXPECT_EQ(Applied("john@example.com", c.sender), c.expected);
  }
  EXPECT_TRUE(Temp().empty());
}

TEST_F(DomainTags, TheDomainsOwnFileComesFirst) {
  installation_.Write("config/tags.dat", Tags("0"));
  // Three empty lines leave f1 to f3 unset and make d.txt the only footer. A domain's own file
  // replaces the global one entirely.
  installation_.Write("config/other.org/tags.dat", "\r\n\r\n\r\n" + installation_.Native("tags/d.txt") + "\r\n0\r\n");
  EXPECT_EQ(Applied("x@other.org", "a@remote.example"), "Body\r\nd text\r\n.\r\n");
  EXPECT_EQ(Applied("x@third.net", "a@remote.example"), "f3 text\r\nBody\r\nf4 text\r\n.\r\n");
  // A recipient without a domain is treated as one of the primary domain. third.net has no file of
  // its own, so both fall back to config/tags.dat.
  EXPECT_EQ(Applied("john", "a@remote.example"), "f3 text\r\nBody\r\nf4 text\r\n.\r\n") << "no domain: the primary";

  fs::remove(installation_.Native("config/tags.dat"));
  // With no global file, or an empty one, a domain without its own file gets no tags.
  EXPECT_EQ(Applied("x@third.net", "a@remote.example"), "none");
  installation_.Write("config/tags.dat", "");
  EXPECT_EQ(Applied("x@third.net", "a@remote.example"), "none");
  EXPECT_TRUE(Temp().empty());
}

TEST_F(DomainTags, LocalDeliveryStoresTheTaggedCopyOnly) {
  installation_.Write("config/tags.dat", Tags("0"));
  ServerSettings().SetHeaderActive(true);
  testsupport::WireDeliveryEngine();
  TSMTPConnection record;
  record.Sender = "<a@remote.example>";
  record.MessageFile = message_;
  SetRecipientList(record, "john@example.com");
  ASSERT_TRUE(DeliverMessage(record, false));
  // Exactly one stored copy proves the tagged copy replaced the message rather than being stored
  // beside it.
  const auto stored = testsupport::FilesEndingIn(installation_.Native("mail/example.com/john/"), ".tmp");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(testsupport::TempDir::read(stored[0]), "Subject: s\r\n\r\nf3 text\r\nBody\r\nf4 text\r\n.\r\n");
  EXPECT_EQ(installation_.Read("message.tmp"), "Subject: s\r\n\r\nBody\r\n.\r\n") << "the message itself is untouched";
  EXPECT_TRUE(Temp().empty()) << "the tagged copy is deleted";

  ServerSettings().SetHeaderActive(false);
  record.MessageFile = message_;
  SetRecipientList(record, "john@example.com");
  ASSERT_TRUE(DeliverMessage(record, false));
  // Skips the copy from the first delivery; every newer copy must carry no tags.
  for (const std::string& name : testsupport::FilesEndingIn(installation_.Native("mail/example.com/john/"), ".tmp"))
    if (name != stored[0]) {
      EXPECT_EQ(testsupport::TempDir::read(name), "Subject: s\r\n\r\nBody\r\n.\r\n");
    }

  // The content filter's RFC 822 condition reaches the check through the
  // engine services.
  const auto check = MessageEngineServices().MessageViolatesRFC822;
  ASSERT_TRUE(check != nullptr);
  EXPECT_TRUE(check(installation_.Write("bare.tmp", "a\nb\n"), 1));
}

}  // namespace
