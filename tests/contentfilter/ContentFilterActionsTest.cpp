/*
 * Tests what content filters do to a message. The fixture sets a filter table with
 * SetLoadedContentFilters and runs ApplyContentFilters on a connection whose message file holds
 * kMessage. It then reads back the reply text, the delete and SMTP-reply flags, the connection's
 * spam state and the message file as rewritten. CaptureDeliveries swaps in message engine services
 * that record forwards, copies and responses instead of sending them, and WireAttachmentEngine
 * adds the attachment routines to those services. Further groups cover header edits, appends to
 * files, path expansion, extraction, the tarpit list and the table that follows content.xml in the
 * config folder.
 */
#include "contentfilter/ContentFilterActions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <vector>

#include "ContentFilterFixture.h"
#include "contentfilter/ContentFilterUnit.h"
#include "contentfilter/ContentScan.h"
#include "foundation/DataPackage.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/Attachments.h"
#include "message/MessageEngineServices.h"

namespace {

// The attachment engine's part of the program's wiring: removal and the
// names join the message services.
void WireAttachmentEngine() {
  // Starts from the services as they stand, so only the two attachment entries change and the
  // others set earlier are kept.
  TMessageEngineServices services = MessageEngineServices();
  services.RemoveAttachments = RemoveAttachmentsByName;
  services.AttachmentNames = GetAttachmentNames;
  SetMessageEngineServices(services);
}


using contentfiltertest::ContentFilterTest;
using contentfiltertest::Crlf;

// The default condition list of Filter holds this condition, so such a filter matches every
// message.
TContentFilterCondition Always() {
  TContentFilterCondition c;
  c.Kind = ckAlways;
  return c;
}

// A subject condition (kind 0, contains).
TContentFilterCondition SubjectContains(const std::string& text) {
  TContentFilterCondition c;
  c.Kind = ckField;
  c.Field = cfSubject;
  c.Operator = coContains;
  c.Value = text;
  return c;
}

// Every filter built here is active and has ProcessNext set, so the run goes on past it unless a
// test clears that flag.
TContentFilterItem Filter(const std::string& title, TContentFilterConditions conditions = {Always()}) {
  TContentFilterItem f;
  f.Active = 1;
  f.Title = title;
  f.Conditions = std::move(conditions);
  f.Actions.ProcessNext = 1;
  return f;
}

// X-Old is present so the header edit test has a line to remove. The closing "." line is what the
// rewrite test expects to still follow the body.
const std::string kMessage = Crlf({"From: Ann <ann@example.com>", "To: bob@example.org", "Subject: Hello there",
                                   "X-Old: stale", "", "Body line", "."});

// Text is read when the delivery is handed over, because a later action may replace or remove that
// file.
struct TDelivered {
  std::string Recipients;
  std::string Text;  // the message file as it was at the delivery
  std::string Sender;
  std::string MessageFile;
  std::string MessageId;
  std::uint16_t Nesting = 0;
};

class ContentFilterActions : public ContentFilterTest {
 protected:
  // Sender and recipients use angle brackets and a trailing semicolon, the same form the recorded
  // deliveries are compared against.
  void SetUp() override {
    ContentFilterTest::SetUp();
    Message(kMessage);
    connection.Sender = "<ann@example.com>";
    connection.Recipients = "<bob@example.org>;";
    connection.RecipientCount = 1;
    connection.MessageId = "ABC12345";
  }
  void TearDown() override {
    // Returns to following content.xml, so a table set by Run does not carry over into the next
    // test.
    FollowContentFiltersFile();
    ContentFilterTest::TearDown();
  }

  std::uint8_t Run(TContentFilters filters) {
    SetLoadedContentFilters(std::move(filters));
    // The three outputs are primed with stray values, so a test can see that ApplyContentFilters
    // overwrites each one rather than leaving it. Going by the tests, the result is 1 when the run
    // ends rejecting and 0 otherwise.
    reply = "left over";
    deleteMessage = 7;
    smtpReply = 7;
    return ApplyContentFilters(connection, reply, deleteMessage, nullptr, smtpReply);
  }

  // Every delivery the actions ask for, as it was handed over.
  void CaptureDeliveries() {
    // A default-built record, so every service other than the two set below stays at its default
    // for the test.
    TMessageEngineServices services;
    services.DeliverMessage = [this](TSMTPConnection& record, bool) {
      delivered.push_back({record.Recipients, testsupport::TempDir::read(record.MessageFile), record.Sender.str(),
                           record.MessageFile.str(), record.MessageId.str(), record.Nesting});
      // Reporting success lets the action carry on as after a real delivery; the bool argument is
      // ignored.
      return true;
    };
    // The standard header lines of generated messages, as far as the tests
    // read them.
    services.WriteMessageHeaders = [](std::ostream& out, const std::string& from, const std::string& to, bool,
                                      bool noSubject, TCustomWinSocket*, const std::string& subject) {
      // Writes only From, To and, unless suppressed, Subject. That is enough for
      // Responses::Subject to read the subject back.
      out << "From: " << from << "\r\nTo: " << to << "\r\n";
      if (!noSubject) out << "Subject: " << subject << "\r\n";
    };
    SetMessageEngineServices(services);
  }

  std::string MessageText() const { return testsupport::TempDir::read(connection.MessageFile); }

  std::string reply;
  std::uint8_t deleteMessage = 0;
  std::uint8_t smtpReply = 0;
  std::vector<TDelivered> delivered;
};

// The accepting filter runs after the rejecting one and clears the rejection, so the result is 0.
// The reply is the title of the last matching filter with its surrounding spaces trimmed.
TEST_F(ContentFilterActions, LaterAcceptClearsAnEarlierRejectAndGivesTheReply) {
  TContentFilterItem rejecting = Filter("Rejected by one");
  rejecting.Actions.Reject = 1;
  TContentFilterItem accepting = Filter("  Accepted by two  ");
  accepting.Actions.Accept = 1;
  EXPECT_EQ(Run({rejecting, accepting}), 0);
  EXPECT_EQ(reply, "Accepted by two");
  EXPECT_EQ(smtpReply, 0);
  EXPECT_EQ(deleteMessage, 0);

  // Without the accepting filter the rejection stands, and a later
  // rejecting filter keeps it.
  TContentFilterItem passing = Filter("Passing");
  // Reject stays set from the first filter, but the reply text moves on to "Passing", the title of
  // the last filter that matched.
  EXPECT_EQ(Run({rejecting, passing}), 1);
  EXPECT_EQ(reply, "Passing");
}

TEST_F(ContentFilterActions, ProcessNextZeroStopsTheRun) {
  TContentFilterItem stopping = Filter("Stop here");
  stopping.Actions.ProcessNext = 0;
  TContentFilterItem deleting = Filter("Delete");
  deleting.Actions.Delete = 1;
  deleting.Actions.Reject = 1;
  // The first filter matches with ProcessNext 0, so the deleting filter never runs: the result is
  // 0, the delete flag is 0 and the reply is "Stop here".
  EXPECT_EQ(Run({stopping, deleting}), 0);
  EXPECT_EQ(deleteMessage, 0);
  EXPECT_EQ(reply, "Stop here");

  // A filter that does not match, or is not active, neither stops the run
  // nor gives its text.
  stopping.Conditions = {SubjectContains("no such subject")};
  TContentFilterItem inactive = Filter("Inactive");
  inactive.Active = 0;
  inactive.Actions.ProcessNext = 0;
  // The stopping filter no longer matches, and the inactive one is skipped despite its ProcessNext
  // 0. Only the deleting filter acts, giving a result of 1 and the delete flag set.
  EXPECT_EQ(Run({stopping, inactive, deleting}), 1);
  EXPECT_EQ(deleteMessage, 1);
  EXPECT_EQ(reply, "Delete");
}

TEST_F(ContentFilterActions, SpamMarksAndReplyTexts) {
  TContentFilterItem spam = Filter("Spam by content");
  spam.Actions.MarkSpam = 1;
  // MarkSpam sets IsSpam, bit 32 of SpamFlags and SpamClass 1 while the class is still 0, and it
  // leaves smtpReply at 0.
  EXPECT_EQ(Run({spam}), 0);
  EXPECT_EQ(reply, "Spam by content");
  EXPECT_EQ(smtpReply, 0);
  EXPECT_TRUE(connection.IsSpam);
  EXPECT_EQ(connection.SpamFlags & 32, 32);
  EXPECT_EQ(connection.SpamClass, 1);

  // A class the spam check already gave stays; MarkGenuine clears the flag.
  connection.SpamClass = 2;
  TContentFilterItem genuine = Filter("Genuine");
  genuine.Actions.MarkGenuine = 1;
  genuine.Actions.SMTPResponse = 1;
  // Trace: the leading space is trimmed, leaving "550 not here " plus 400 x's, 413 characters,
  // which are cut to 255. smtpReply becomes 1 because SMTPResponse is set.
  genuine.Actions.SMTPMessage = " 550 not here " + std::string(400, 'x');
  Run({spam, genuine});
  // A class already set to 2 is not lowered to 1 by MarkSpam, and the later MarkGenuine clears
  // IsSpam.
  EXPECT_EQ(connection.SpamClass, 2);
  EXPECT_FALSE(connection.IsSpam);
  EXPECT_EQ(smtpReply, 1);
  EXPECT_EQ(reply.size(), 255u);
  EXPECT_TRUE(reply.starts_with("550 not here x"));
}

TEST_F(ContentFilterActions, CallersStateHasItsKeysEmptiedAndNoMatchLeavesTheResultsEmpty) {
  TContentFilterRecord state;
  state.SearchKeys = "left by the spam check";
  SetLoadedContentFilters({Filter("Never", {SubjectContains("absent")})});
  reply = "x";
  deleteMessage = smtpReply = 1;
  // Passing a state record makes the run empty its SearchKeys. With no match the primed reply is
  // emptied and both flags drop to 0.
  EXPECT_EQ(ApplyContentFilters(connection, reply, deleteMessage, &state, smtpReply), 0);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(deleteMessage, 0);
  EXPECT_EQ(smtpReply, 0);
  EXPECT_TRUE(state.SearchKeys.empty());
}

TEST_F(ContentFilterActions, ForwardAndCopyDeliverACopyAndLeaveTheMessage) {
  CaptureDeliveries();
  connection.Nesting = 3;
  TContentFilterItem f = Filter("Copies");
  // The forward list is split at the semicolon and %%sender_email%% expands to the bare sender
  // address. Each address is delivered as "<addr>;".
  f.Actions.Forward = "archive@example.net;%%sender_email%%";
  f.Actions.CopyMessage = 1;
  f.Actions.CopyMessageTo = "copy@example.net";
  const std::string file = connection.MessageFile;
  Run({f});
  ASSERT_EQ(delivered.size(), 2u);
  // Forward comes first and the copy follows as a delivery of its own.
  EXPECT_EQ(delivered[0].Recipients, "<archive@example.net>;<ann@example.com>;");
  EXPECT_EQ(delivered[1].Recipients, "<copy@example.net>;");
  // Each delivery keeps the envelope sender, the same message file, the message ID and the nesting
  // of 3.
  for (const TDelivered& d : delivered) {
    EXPECT_EQ(d.Sender, "<ann@example.com>");
    EXPECT_EQ(d.MessageFile, file);
    EXPECT_EQ(d.MessageId, "ABC12345");
    EXPECT_EQ(d.Nesting, 3);
  }
  // The connection's own recipients and file are untouched, so the message still goes to bob after
  // the copies.
  EXPECT_EQ(connection.Recipients, "<bob@example.org>;");
  EXPECT_EQ(connection.RecipientCount, 1);
  EXPECT_EQ(connection.MessageFile.str(), file);
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(ContentFilterActions, HeaderEditsSetAddAndRemoveWithVariables) {
  const std::string original = connection.MessageFile;
  // The first character picks the operation: 0 or any non-digit sets, 1 removes, and any other
  // digit does nothing. Lines may end in LF or CRLF, blank lines are skipped, and "0X-Bare" with
  // no colon still produces an "X-Bare:" header.
  EditMessageHeaders(
      "0X-Origin: %%Sender%%\r\n"
      "\n"
      "0Subject: [tagged] %%subject%%\n"
      "1X-Old:\n"
      "2X-Ignored: other digits do nothing\n"
      "xX-Letter-Op: any non-digit sets\n"
      "0X-Bare",
      connection);
  const std::string text = MessageText();
  // %%Sender%% expands to the envelope sender with brackets, while %%subject%% expands to the
  // subject as it was before this edit.
  EXPECT_NE(text.find("X-Origin: <ann@example.com>\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Subject: [tagged] Hello there\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Subject: Hello there"), std::string::npos) << text;
  EXPECT_EQ(text.find("X-Old:"), std::string::npos) << text;
  EXPECT_EQ(text.find("X-Ignored"), std::string::npos) << text;
  EXPECT_NE(text.find("X-Letter-Op: any non-digit sets\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("X-Bare:"), std::string::npos) << text;
  // The blank line, the body and the closing "." survive the edits unchanged.
  EXPECT_NE(text.find("\r\n\r\nBody line\r\n.\r\n"), std::string::npos) << text;
  // Each edit replaced the file before it: only the last one is left.
  EXPECT_FALSE(std::filesystem::exists(original));
  // The temp folder is either empty or holds only one file, the current message.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "temp") ||
              std::distance(std::filesystem::directory_iterator(dir.path() / "temp"),
                            std::filesystem::directory_iterator()) == 1);
}

TEST_F(ContentFilterActions, AnExpandedValueCannotStartAHeaderOfItsOwn) {
  // The encoded subject decodes to "hi" followed by a CRLF and a Bcc line.
  Message(Crlf({"From: a@example.com", "Subject: =?utf-8?q?hi=0D=0ABcc:_victim@example.net?=", "", "x", "."}));
  TContentFilterItem f = Filter("Edit");
  f.Actions.EditHeaders = 1;
  f.Actions.HeaderActions = "0X-Subject-Copy: %%subject%%";
  Run({f});
  const std::string text = MessageText();
  // The copied value keeps "hi", but no line in the file starts with Bcc:, and GetHeaderValue
  // finds no Bcc header.
  EXPECT_NE(text.find("X-Subject-Copy: hi"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nBcc:"), std::string::npos) << text;
  EXPECT_TRUE(GetHeaderValue(connection.MessageFile, "Bcc: ").empty());
}

TEST_F(ContentFilterActions, AppendWritesOneExpandedLineAndRewrites) {
  const std::string folder = dir.path().string() + "/logs/";
  std::filesystem::create_directories(folder);
  // The file name is expanded with the message's values. Each call appends one line ending in
  // CRLF, while a true last argument replaces the whole file.
  AppendTextToFile(connection, folder + "%%sender_email%%.log", "from %%Sender%%", false);
  AppendTextToFile(connection, folder + "%%sender_email%%.log", "second", false);
  EXPECT_EQ(testsupport::TempDir::read(folder + "ann@example.com.log"), "from <ann@example.com>\r\nsecond\r\n");
  AppendTextToFile(connection, folder + "%%sender_email%%.log", "anew", true);
  EXPECT_EQ(testsupport::TempDir::read(folder + "ann@example.com.log"), "anew\r\n");

  // Date patterns in double quotes; an empty name and a missing folder do
  // nothing (the folder is not made).
  AppendTextToFile(connection, folder + "day-\"yyyy\".log", "dated", false);
  // The quoted yyyy is replaced by the current year, so only the "day-2" prefix and the content
  // are checked.
  bool dated = false;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    dated |= entry.path().filename().string().starts_with("day-2") &&
             testsupport::TempDir::read(entry.path().string()) == "dated\r\n";
  EXPECT_TRUE(dated);
  AppendTextToFile(connection, "", "nothing", false);
  // The missing subfolder is not created, and no file is written.
  AppendTextToFile(connection, folder + "missing/x.log", "nothing", false);
  EXPECT_FALSE(std::filesystem::exists(folder + "missing"));
}

// ExpandFilterPath returns true and the path only when the expanded result stays under the fixed
// part of the pattern. On refusal the path is left empty.
TEST_F(ContentFilterActions, PathsFromMessageValuesStayInTheFixedFolder) {
  struct Case {
    const char* what;
    std::string subject;
    std::string pattern;
    bool accepted;
  };
  const std::string root = dir.path().string() + "/logs/";
  // "a..b" is accepted because ".." counts only as a whole path segment. A value may also not
  // bring its own quoted date pattern, because the expanded value is not read as a pattern.
  const Case cases[] = {
      {"plain value", "report", root + "%%subject%%.log", true},
      {"parent by slash", "../../escaped", root + "%%subject%%.log", false},
      {"parent by backslash", "..\\..\\escaped", root + "%%subject%%.log", false},
      {"value is ..", "..", root + "%%subject%%", false},
      {"dots inside a name", "a..b", root + "%%subject%%.log", true},
      {"no fixed folder, absolute value", "/tmp/escaped", "%%subject%%", false},
      {"quoted date pattern from the value", "\"/../../\"x", root + "%%subject%%", false},
      {"no token at all", "", root + "fixed.log", true},
      {"NUL in the pattern", "", root + std::string("a\0b", 3) + ".log", false},
      {"empty pattern", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Message(Crlf({"Subject: " + c.subject, "", "x", "."}));
    std::string path;
    EXPECT_EQ(ExpandFilterPath(connection, c.pattern, path), c.accepted) << path;
    if (!c.accepted) {
      EXPECT_TRUE(path.empty());
    }
  }
  // A refused append writes nowhere.
  Message(Crlf({"Subject: ../escaped", "", "x", "."}));
  std::filesystem::create_directories(root);
  // root + "../escaped.log" would land in dir/escaped.log, so the absence of that file shows the
  // refused append wrote nothing.
  AppendTextToFile(connection, root + "%%subject%%.log", "line", false);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escaped.log"));
}

// The responses of a filter as their deliveries saw them.
class Responses : public ContentFilterActions {
 protected:
  // No RespondSubject is set, so the subject of each response is worked out from the incoming
  // message.
  void SetUp() override {
    ContentFilterActions::SetUp();
    CaptureDeliveries();
    responder = Filter("Responder");
    responder.Actions.Respond = 1;
    responder.Actions.RespondFrom = "robot@example.com";
    responder.Actions.RespondText = "Thanks";
  }
  // The subject and recipients of each response sent for one message.
  void Answer(const std::string& header) {
    Message(Crlf({"From: x@example.net", header, "", "body", "."}));
    Run({responder});
  }
  // Reads the first Subject header straight from the delivered text; the empty file name means no
  // file is opened.
  static std::string Subject(const TDelivered& d) { return GetHeaderValue({}, "Subject: ", hmFirst, d.Text); }

  TContentFilterItem responder;
};

// Trace: a normal sender gets the reply. For the null sender "<>", the reply goes to the Reply-To
// address with its encoded display name dropped. With no Reply-To either, it goes to the
// connection's recipient.
TEST_F(Responses, GoToTheSenderOrForTheNullSenderToReplyToOrTheRecipient) {
  Answer("Subject: Hello");
  connection.Sender = "<>";
  Answer("Reply-To: =?utf-8?q?Helpdesk?= <help@example.net>");
  Answer("Subject: no reply address");
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0].Recipients, "<ann@example.com>;");
  EXPECT_EQ(delivered[1].Recipients, "<help@example.net>;");
  EXPECT_EQ(delivered[2].Recipients, "<bob@example.org>;");
}

// "Re: " is added unless the subject already starts with "RE:", which is kept as written.
TEST_F(Responses, SubjectsAreWorkedOutForEachMessage) {
  Answer("Subject: First");
  Answer("Subject: Second");
  Answer("Subject: RE: Already a reply");
  Answer("Subject: 50%% off %%sender%% today");
  // A configured RespondSubject is a template: it is expanded and replaces the subject taken from
  // the message.
  responder.Actions.RespondSubject = "About %%sender_email%%";
  Answer("Subject: ignored");
  ASSERT_EQ(delivered.size(), 5u);
  EXPECT_EQ(Subject(delivered[0]), "Re: First");
  EXPECT_EQ(Subject(delivered[1]), "Re: Second");
  EXPECT_EQ(Subject(delivered[2]), "RE: Already a reply");
  // A subject from the message is not a template.
  EXPECT_EQ(Subject(delivered[3]), "Re: 50%% off %%sender%% today");
  EXPECT_EQ(Subject(delivered[4]), "About ann@example.com");
  // Each response carries RespondText as its body.
  for (const TDelivered& d : delivered) EXPECT_NE(d.Text.find("Thanks"), std::string::npos) << d.Text;
}

TEST_F(Responses, SendMessageGoesToItsOwnRecipient) {
  TContentFilterItem f = Filter("Notify");
  f.Actions.SendMessage = 1;
  f.Actions.SendFrom = "robot@example.com";
  f.Actions.SendTo = "admin@example.com";
  // SendSubject is expanded like the other templates, and the message goes only to SendTo.
  f.Actions.SendSubject = "Filtered %%sender_email%%";
  f.Actions.SendText = "A message was filtered";
  Run({f});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].Recipients, "<admin@example.com>;");
  EXPECT_EQ(Subject(delivered[0]), "Filtered ann@example.com");
  EXPECT_NE(delivered[0].Text.find("A message was filtered"), std::string::npos);
}

TEST_F(ContentFilterActions, MessageRewritesReplaceTheFileAndRemoveTheOldOne) {
  dir.write("footer.txt", "-- added by the server\r\n");
  // Bare LF line ends, which FixRFC822 turns into CRLF.
  Message("From: a@example.com\nSubject: bare\n\nline one\nline two\n.\n");
  const std::string original = connection.MessageFile;
  TContentFilterItem f = Filter("Rewrite");
  f.Actions.FixRFC822 = 1;
  f.Actions.HeaderFooter = 1;
  f.Actions.FooterFile = dir.file("footer.txt");
  Run({f});
  EXPECT_NE(connection.MessageFile.str(), original);
  EXPECT_FALSE(std::filesystem::exists(original));
  const std::string text = MessageText();
  EXPECT_NE(text.find("line one\r\nline two\r\n"), std::string::npos) << text;
  // The footer goes in after the body and before the closing "." line.
  EXPECT_NE(text.find("-- added by the server\r\n.\r\n"), std::string::npos) << text;
  // The old file is removed once the new one takes its place, so only one file remains in temp.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "temp"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ContentFilterActions, ExtractWritesAttachmentsAndUnpacksPackages) {
  dir.write("source/inner.txt", "packed text");
  const std::string package = dir.file("bundle.qdp");
  // Packs the source folder into bundle.qdp so the message can carry a real package attachment.
  ASSERT_TRUE(CreateDataPackage(package, dir.file("source") + "/", false, "", false, "", true, 0, 0, false));
  Message(Crlf({"From: a@example.com", "Subject: files", "MIME-Version: 1.0",
                "Content-Type: multipart/mixed; boundary=\"b1\"", "", "--b1", "Content-Type: text/plain", "",
                "see attached", "--b1", "Content-Type: text/plain; name=\"notes.txt\"",
                "Content-Disposition: attachment; filename=\"notes.txt\"", "Content-Transfer-Encoding: base64", "",
                Base64Encode("hello notes"), "--b1", "Content-Type: application/octet-stream; name=\"bundle.qdp\"",
                "Content-Disposition: attachment; filename=\"bundle.qdp\"", "Content-Transfer-Encoding: base64", "",
                Base64Encode(testsupport::TempDir::read(package)), "--b1--", "."}));
  TContentFilterItem f = Filter("Extract");
  f.Actions.Extract = 1;
  // ExtractTo is expanded with the sender's address, and ExtractPackage makes a package be
  // unpacked in place of being saved.
  f.Actions.ExtractTo = dir.path().string() + "/saved/%%sender_email%%";
  f.Actions.ExtractPackage = 1;
  Run({f});
  const std::filesystem::path saved = dir.path() / "saved" / "ann@example.com";
  EXPECT_EQ(testsupport::TempDir::read((saved / "notes.txt").string()), "hello notes");
  EXPECT_EQ(testsupport::TempDir::read((saved / "inner.txt").string()), "packed text");
  // The package's contents are written out but the package file itself is not kept.
  EXPECT_FALSE(std::filesystem::exists(saved / "bundle.qdp"));

  // A sender that would lead out of the folder extracts nothing.
  connection.Sender = "<../../escaped>";
  Run({f});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escaped"));
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escaped"));
}

TEST_F(ContentFilterActions, StripAllRemovesEveryAttachment) {
  // StripAll goes through the message services, so the attachment routines must be wired in first.
  WireAttachmentEngine();
  Message(Crlf({"From: a@example.com", "Subject: files", "MIME-Version: 1.0",
                "Content-Type: multipart/mixed; boundary=\"b1\"", "", "--b1", "Content-Type: text/plain", "",
                "the text stays", "--b1", "Content-Type: application/octet-stream; name=\"tool.exe\"",
                "Content-Disposition: attachment; filename=\"tool.exe\"", "Content-Transfer-Encoding: base64", "",
                Base64Encode("MZ binary"), "--b1--", "."}));
  TContentFilterItem f = Filter("Strip");
  f.Actions.StripAll = 1;
  Run({f});
  const std::string text = MessageText();
  EXPECT_NE(text.find("the text stays"), std::string::npos) << text;
  EXPECT_EQ(text.find(Base64Encode("MZ binary")), std::string::npos) << text;
}

// Both server settings are saved and restored because the tests change them. NoRefuse starts false
// so that TarpitIP adds entries.
class Tarpit : public ::testing::Test {
 protected:
  void SetUp() override {
    off_ = ServerSettings().TarpitNoRefuse();
    period_ = ServerSettings().TarpitPeriod();
    ServerSettings().SetTarpitNoRefuse(false);
  }
  void TearDown() override {
    ServerSettings().SetTarpitNoRefuse(off_);
    ServerSettings().SetTarpitPeriod(period_);
  }

 private:
  bool off_ = false;
  std::int32_t period_ = 0;
};

TEST_F(Tarpit, AddingAgainRefreshesTheExpiry) {
  // A negative number of minutes still adds the address (result 1), but its expiry is already
  // past.
  EXPECT_EQ(TarpitIP("192.0.2.10", -5), 1);  // already expired
  EXPECT_FALSE(IsTarpitted("192.0.2.10"));
  EXPECT_EQ(TarpitIP("192.0.2.10", 5), 1);
  EXPECT_TRUE(IsTarpitted("192.0.2.10"));
  EXPECT_FALSE(IsTarpitted("192.0.2.11"));
}

// With 0 minutes the server period is used: -1 gives an entry that has already expired, and 30
// gives one still in force.
TEST_F(Tarpit, ZeroMinutesTakesTheServerPeriod) {
  ServerSettings().SetTarpitPeriod(-1);
  EXPECT_EQ(TarpitIP("192.0.2.20", 0), 1);
  EXPECT_FALSE(IsTarpitted("192.0.2.20"));
  ServerSettings().SetTarpitPeriod(30);
  EXPECT_EQ(TarpitIP("192.0.2.20", 0), 1);
  EXPECT_TRUE(IsTarpitted("192.0.2.20"));
}

// When the tarpit is switched off, or the address is empty, the result is 0 and no address is
// added.
TEST_F(Tarpit, SwitchedOffOrEmptyAddsNothing) {
  ServerSettings().SetTarpitNoRefuse(true);
  EXPECT_EQ(TarpitIP("192.0.2.30", 5), 0);
  EXPECT_FALSE(IsTarpitted("192.0.2.30"));
  ServerSettings().SetTarpitNoRefuse(false);
  EXPECT_EQ(TarpitIP("", 5), 0);
  EXPECT_FALSE(IsTarpitted(""));
}

// Same fixture, but the test itself returns to following the file before running.
class LoadedFilters : public ContentFilterActions {};

TEST_F(LoadedFilters, FollowContentXmlOfTheConfigFolderUntilSet) {
  FollowContentFiltersFile();
  std::string reply;
  std::uint8_t deleteMessage = 0, smtpReply = 0;
  // No file: nothing matches.
  EXPECT_EQ(ApplyContentFilters(connection, reply, deleteMessage, nullptr, smtpReply), 0);
  EXPECT_EQ(reply, "");

  TContentFilterItem rejecting = Filter("From the file");
  rejecting.Actions.Reject = 1;
  // Saving content.xml is enough; the next run reads it without an explicit reload.
  ASSERT_TRUE(SaveContentFilters(ConfigFolder() + "content.xml", {rejecting}));
  EXPECT_EQ(ApplyContentFilters(connection, reply, deleteMessage, nullptr, smtpReply), 1);
  EXPECT_EQ(reply, "From the file");

  // The page saves again: the next message sees the new filters.
  rejecting.Title = "Saved again, longer";
  rejecting.Actions.Reject = 0;
  // The second save makes a filter that only passes the message, so the next run gives 0 and takes
  // the new title.
  ASSERT_TRUE(SaveContentFilters(ConfigFolder() + "content.xml", {rejecting}));
  EXPECT_EQ(ApplyContentFilters(connection, reply, deleteMessage, nullptr, smtpReply), 0);
  EXPECT_EQ(reply, "Saved again, longer");

  // A table set by its owner stays as set.
  SetLoadedContentFilters({});
  EXPECT_EQ(ApplyContentFilters(connection, reply, deleteMessage, nullptr, smtpReply), 0);
  EXPECT_EQ(reply, "");
}

}  // namespace
