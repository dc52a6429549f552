/*
 * Exercises the SMTP connection record and the free functions around it. The tests cover bounded
 * text fields, recipient list normalisation and per-recipient attributes, message id and Received
 * header creation, envelope address syntax checks, and resets that keep or drop the message file.
 * Header edits never change a message in place: each one writes a new temp copy and then points
 * the record's MessageFile at it. Tests on the DeliveryTest fixture use its temp folder, dir.
 * Delivery and attachment stripping only reach an engine once services have been set.
 */
#include "message/SMTPConnection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "DeliveryTestFixture.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/MessageEngineServices.h"

namespace {

using deliverytest::DeliveryTest;
using testsupport::TempDir;

TEST(SMTPConnectionFields, BoundedTextsCutOnACharacterBoundary) {
  TSMTPConnection record;
  // Sender is held to 255 bytes, so these 300 letters lose their last 45.
  record.Sender = std::string(300, 'a');
  EXPECT_EQ(record.Sender.size(), 255u);
  // "é" is two bytes: 30 of them do not fit 31 whole.
  std::string accents;
  for (int i = 0; i < 20; ++i) accents += "\xC3\xA9";
  record.MessageId = accents;
  EXPECT_EQ(record.MessageId.size(), 30u);
}

// Each item becomes "<address>;" with display names and spaces removed. Empty items and the null
// path "<>" are neither kept nor counted.
TEST(SetRecipientList, NormalisesItemsAndSkipsEmptyAndNull) {
  struct Case {
    const char* list;
    const char* recipients;
    int count;
  } cases[] = {
      {"a@b.c; <d@e.f>;;<>", "<a@b.c>;<d@e.f>;", 2},
      {"", "", 0},
      {"Jane Doe <jane@x.org>", "<jane@x.org>;", 1},
      {" x@y.z ;", "<x@y.z>;", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    TSMTPConnection record;
    // These fields are filled first so the test can see SetRecipientList clear them and move the
    // record to the ready state.
    record.Ret = "FULL";
    record.EnvId = "env";
    record.KeepForRetry = true;
    SetRecipientAttribute(record, 0, TRecipientStatus::Spam);
    SetRecipientList(record, c.list);
    EXPECT_EQ(record.Recipients, c.recipients);
    EXPECT_EQ(record.RecipientCount, c.count);
    EXPECT_EQ(record.State, kConnectionReady);
    EXPECT_TRUE(record.Ret.empty());
    EXPECT_TRUE(record.EnvId.empty());
    EXPECT_FALSE(record.KeepForRetry);
    EXPECT_TRUE(record.Attributes.empty());
  }
}

// Writing an empty notify text, a None status or a negative index leaves the vector as it is. A
// real value at index n grows the vector to n+1 entries, and the new slots read as empty notify
// and None status.
TEST(RecipientAttributes, GrowOnlyForValuesAndReadEmptyPastTheEnd) {
  TSMTPConnection record;
  SetRecipientAttribute(record, 5, "");
  SetRecipientAttribute(record, 5, TRecipientStatus::None);
  SetRecipientAttribute(record, -1, "SUCCESS");
  EXPECT_TRUE(record.Attributes.empty());

  SetRecipientAttribute(record, 3, "SUCCESS");
  ASSERT_EQ(record.Attributes.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(GetRecipientNotify(record, i), "");
    EXPECT_EQ(GetRecipientStatus(record, i), TRecipientStatus::None);
  }
  EXPECT_EQ(GetRecipientNotify(record, 3), "SUCCESS");
  SetRecipientAttribute(record, 1, TRecipientStatus::DoNotDeliver);
  EXPECT_EQ(GetRecipientStatus(record, 1), TRecipientStatus::DoNotDeliver);
  EXPECT_EQ(record.Attributes.size(), 4u);

  EXPECT_EQ(GetRecipientNotify(record, 9), "");
  EXPECT_EQ(GetRecipientStatus(record, 9), TRecipientStatus::None);
  EXPECT_EQ(GetRecipientStatus(record, -1), TRecipientStatus::None);

  // Notify texts are cut to 127 bytes.
  SetRecipientAttribute(record, 0, std::string(200, 'N'));
  EXPECT_EQ(GetRecipientNotify(record, 0).size(), 127u);
}

// Only the five-digit part is compared. Consecutive ids must differ there, while the letters may
// repeat.
TEST(NewMessageId, ThreeLettersAndFiveDigitsDifferingBetweenCalls) {
  const std::regex shape("[A-Z]{3}[0-9]{5}");
  std::string previous = NewMessageId();
  EXPECT_TRUE(std::regex_match(previous, shape)) << previous;
  for (int i = 0; i < 50; ++i) {
    const std::string id = NewMessageId();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    EXPECT_NE(id.substr(3), previous.substr(3));
    previous = id;
  }
}

// The protocol word comes from the record's flags: authentication adds the A and a secure link
// adds the "(SSL)" suffix. A null record counts as plain SMTP. The for clause is written only when
// the address names a single mailbox.
TEST_F(DeliveryTest, ReceivedHeaderNamesProtocolAndRecipient) {
  struct Case {
    bool withRecord, auth, esmtp, secure;
    const char* forAddress;
    const char* protocol;
    bool forClause;
  } cases[] = {
      {false, false, false, false, "a@b.c", "SMTP", true},
      {true, false, false, false, "a@b.c", "SMTP", true},
      {true, false, true, false, "Ann <a@b.c>", "ESMTP", true},
      {true, true, true, true, "a@b.c", "ASMTP (SSL)", true},
      {true, false, false, false, "<a@b.c>;<d@e.f>", "SMTP", false},
      {true, false, false, false, "", "SMTP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol + std::string(" ") + c.forAddress);
    TSMTPConnection record;
    record.SmtpAuth = c.auth;
    record.Esmtp = c.esmtp;
    record.Secure = c.secure;
    std::string header;
    BuildReceivedHeader(nullptr, "helo.example", c.forAddress, header, c.withRecord ? &record : nullptr);
    // With no socket passed, both the from and by parts show mail.example.com, not the HELO name
    // passed in.
    const std::string prefix = std::string("Received: from mail.example.com\r\n        by mail.example.com (");
    EXPECT_EQ(header.rfind(prefix, 0), 0u) << header;
    // Parentheses in the protocol are escaped so "ASMTP (SSL)" matches literally. Group 1 is the
    // new id. Group 2 is the semicolon that ends the id line when no for clause follows. Group 3
    // is the optional for clause.
    const std::regex idLine(std::string(".*\\) with ") + std::regex_replace(c.protocol, std::regex("[()]"), "\\$&") +
                            " id ([A-Z]{3}[0-9]{5})(;?)\r\n        (for <a@b\\.c>; )?[A-Z][a-z]{2}, .*\r\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(header, match, idLine)) << header;
    EXPECT_EQ(match[2].length() == 1, !c.forClause);
    EXPECT_EQ(match[3].matched, c.forClause);
    if (c.withRecord) {
      // When a record is passed, the id written into the header is also stored in it.
      EXPECT_EQ(record.MessageId, match[1].str());
    }
    EXPECT_EQ(header.substr(header.size() - 2), "\r\n");
  }
}

// On failure the reply is a full SMTP line. It is either a 5.5.2 reply naming the address and the
// unbalanced bracket or missing domain, or the general 5.5.4 scanning error for an empty address,
// an empty domain, or characters such as underscore or space. On success the reply is left
// untouched.
TEST(CheckAddressSyntax, RepliesOfTheEnvelopeCheck) {
  const std::string kScanning = "501 5.5.4 Syntax error in parameters scanning";
  struct Case {
    const char* address;
    bool domainRequired;
    bool ok;
    std::string reply;
  } cases[] = {
      {"", false, false, kScanning},
      {"<a@b.c", false, false, "501 5.5.2 <a@b.c... Unbalanced \"<\""},
      {"a@b.c>", false, false, "501 5.5.2 a@b.c>... Unbalanced \">\""},
      {"<<a@b.c>", false, false, "501 5.5.2 <<a@b.c>... Unbalanced \"<\""},
      {"a@[1.2.3.4", false, false, "501 5.5.2 a@[1.2.3.4... Unbalanced \"[\""},
      {"a@1.2.3.4]", false, false, "501 5.5.2 a@1.2.3.4]... Unbalanced \"]\""},
      {"a@", false, false, kScanning},
      {"postmaster", true, false, "501 5.5.2 postmaster... Domain name required"},
      {"<postmaster>", true, false, "501 5.5.2 <postmaster>... Domain name required"},
      {"postmaster", false, true, ""},
      {"<>", true, true, ""},
      {"a@under_score.com", false, false, kScanning},
      {"a@b c.com", false, false, kScanning},
      {"a@[1.2.3.4]", true, true, ""},
      {"<a@example.com>", true, true, ""},
      {"a@xn--bcher-kva.example", true, true, ""},
      {"a@b\xC3\xBC.example", true, true, ""},
      {"<@relay:a@b.c>", true, true, ""},
  };
  // With a domain required, a bare local part fails even inside brackets, but the null path "<>"
  // and a source route still pass. A domain in ACE form and one in raw UTF-8 are both accepted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::string reply = "unchanged";
    EXPECT_EQ(CheckAddressSyntax(c.address, reply, c.domainRequired), c.ok);
    EXPECT_EQ(reply, c.ok ? "unchanged" : c.reply);
  }
}

TEST(AddToDeliveredList, IgnoresCaseAndBracketsAndNeedsAList) {
  std::string list;
  EXPECT_FALSE(AddToDeliveredList("Ann <Ann@Example.com>", &list));
  EXPECT_EQ(list, ";ann@example.com;");
  EXPECT_TRUE(AddToDeliveredList("ANN@example.COM", &list));
  EXPECT_FALSE(AddToDeliveredList("nn@example.com", &list));
  EXPECT_FALSE(AddToDeliveredList("a@b", nullptr));
}

// "From: " reads the envelope sender. "to:", matched without regard to case, reads the recipient
// at CurrentRecipient. Any other field name is read from the message file's header.
TEST_F(DeliveryTest, EnvelopeFieldsAndRemoteAddress) {
  const std::string file = dir.write("m.eml", "Subject: one\r\n two\r\nTo: header@x\r\n\r\nbody\r\n.\r\n");
  TSMTPConnection record;
  record.Sender = "s@x.org";
  record.MessageFile = file;
  SetRecipientList(record, "a@x;b@x");
  record.CurrentRecipient = 1;
  EXPECT_EQ(GetEnvelopeField(record, "From: "), "s@x.org");
  EXPECT_EQ(GetEnvelopeField(record, "to:"), "<b@x>");
  EXPECT_EQ(GetEnvelopeField(record, "Subject: "), GetHeaderValue(file, "Subject: "));
  EXPECT_NE(GetEnvelopeField(record, "Subject: ").find("one"), std::string::npos);

  // The remote address is reported only once HasRemoteIP is set, whatever RemoteIP holds.
  EXPECT_EQ(GetRemoteIP(record), "");
  record.RemoteIP = "192.0.2.1";
  EXPECT_EQ(GetRemoteIP(record), "");
  record.HasRemoteIP = true;
  EXPECT_EQ(GetRemoteIP(record), "192.0.2.1");
}

// A full reset of a record holding a received message deletes its file unless KeepForRetry is set.
// In that case the file stays, and a .dat file beside it records the recipient count and then the
// list, each on a CR LF line. Message fields clear while session fields stay.
TEST_F(DeliveryTest, FullResetDeletesOwnedFileOrKeepsItForRetry) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    const std::string file = dir.write(keep ? "keep.tmp" : "drop.tmp", "Subject: x\r\n\r\n.\r\n");
    TSMTPConnection record;
    record.State = kConnectionReceived;
    record.MessageFile = file;
    record.RemoteHost = "peer.example";
    record.HasRemoteIP = true;
    record.RemoteIP = "192.0.2.9";
    record.MessageId = "ABC12345";
    record.SmtpAuth = true;
    record.IsSpam = true;
    record.SpamScore = 700;
    record.Nesting = 3;
    SetRecipientList(record, "a@x;b@y");  // clears KeepForRetry
    record.KeepForRetry = keep;
    // SetRecipientList leaves the record ready, so the received state is set again for the reset
    // to treat the file as owned.
    record.State = kConnectionReceived;
    ResetSMTPConnection(record, false);

    EXPECT_EQ(std::filesystem::exists(file), keep);
    if (keep) {
      EXPECT_EQ(TempDir::read(file + ".dat"), "2\r\n<a@x>;<b@y>;\r\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(file + ".dat"));
    }
    EXPECT_EQ(record.State, kConnectionEmpty);
    EXPECT_TRUE(record.MessageFile.empty());
    EXPECT_TRUE(record.Recipients.empty());
    EXPECT_EQ(record.RecipientCount, 0);
    EXPECT_FALSE(record.IsSpam);
    EXPECT_EQ(record.SpamScore, 0);
    EXPECT_EQ(record.Nesting, 0);
    EXPECT_FALSE(record.KeepForRetry);
    // The session survives for the next message.
    EXPECT_EQ(record.RemoteHost, "peer.example");
    EXPECT_EQ(record.RemoteIP, "192.0.2.9");
    EXPECT_TRUE(record.HasRemoteIP);
    EXPECT_TRUE(record.SmtpAuth);
    EXPECT_EQ(record.MessageId, "ABC12345");
  }
}

TEST_F(DeliveryTest, StringsOnlyResetAndUnownedFileStay) {
  const std::string file = dir.write("m.tmp", "Subject: x\r\n\r\n.\r\n");
  TSMTPConnection record;
  record.State = kConnectionReceived;
  record.MessageFile = file;
  record.SessionText = "EHLO";
  SetRecipientList(record, "a@x");
  record.State = kConnectionReceived;
  // Passing true clears only the text fields; the state, the file name and the file itself stay.
  ResetSMTPConnection(record, true);
  EXPECT_TRUE(record.SessionText.empty());
  EXPECT_TRUE(record.Recipients.empty());
  EXPECT_EQ(record.State, kConnectionReceived);
  EXPECT_EQ(record.MessageFile, file);
  EXPECT_TRUE(std::filesystem::exists(file));

  record.State = kConnectionReady;  // a ready record does not own its file
  ResetSMTPConnection(record, false);
  EXPECT_TRUE(std::filesystem::exists(file));
}

// Header edits on messages with folded, duplicated and missing headers,
// with CR LF and bare LF line ends.
TEST_F(DeliveryTest, HeaderEditsWriteACopyThatBecomesTheMessageFile) {
  struct Case {
    const char* name;
    std::string message;
  } cases[] = {
      {"crlf", "From: a@x\r\nSubject: old\r\n  folded tail\r\nX-Tag: 1\r\nSubject: again\r\n\r\nSubject: body\r\n.\r\n"},
      {"lf", "From: a@x\nSubject: old\n\tfolded tail\nX-Tag: 1\nSubject: again\n\nSubject: body\n.\n"},
      {"missing", "From: a@x\r\nX-Tag: 1\r\n\r\nSubject: body\r\n.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = dir.write(std::string(c.name) + ".msg", c.message);
    TSMTPConnection record;
    record.MessageFile = original;

    // Set with add-if-missing on turns every Subject line into one new header, including the
    // folded continuation and the later duplicate. The Subject line in the body is left alone.
    ASSERT_TRUE(SetMessageHeader(record, "Subject: ", "new", true, false));
    const std::string first = record.MessageFile;
    // Each edit writes a new .tmp copy into the fixture's temp folder and points MessageFile at
    // it.
    EXPECT_EQ(std::filesystem::path(first).parent_path(), dir.path() / "temp");
    EXPECT_EQ(std::filesystem::path(first).extension(), ".tmp");
    EXPECT_EQ(TempDir::read(original), c.message);  // never edited in place
    EXPECT_EQ(GetHeaderValue(first, "Subject: ", hmCount), "1");
    EXPECT_EQ(GetHeaderValue(first, "Subject: "), "new");
    const std::string edited = TempDir::read(first);
    EXPECT_EQ(edited.find("folded tail"), std::string::npos);
    EXPECT_NE(edited.find("Subject: body"), std::string::npos);  // the body is not a header

    // With the last argument set, the copy being replaced is deleted once the new one is in place.
    ASSERT_TRUE(AddMessageHeader(record, "X-Added: ", "yes", true));
    EXPECT_FALSE(std::filesystem::exists(first));  // deleted with the flag
    EXPECT_EQ(GetHeaderValue(record.MessageFile, "X-Added: "), "yes");
    EXPECT_EQ(GetHeaderValue(record.MessageFile, "Subject: "), "new");

    // Header names match without regard to case, with or without the space after the colon.
    ASSERT_TRUE(RemoveMessageHeader(record, "x-tag:", true));
    EXPECT_EQ(GetHeaderValue(record.MessageFile, "X-Tag: ", hmCount), "0");
    EXPECT_EQ(GetHeaderValue(record.MessageFile, "From: "), "a@x");
    EXPECT_TRUE(std::filesystem::exists(original));
  }
}

// The fourth argument decides whether a header that is not there gets added; without it the new
// copy has no such header.
TEST_F(DeliveryTest, SetHeaderAddsAMissingHeaderOnlyWhenAsked) {
  const std::string original = dir.write("m.msg", "From: a@x\r\n\r\nbody\r\n.\r\n");
  TSMTPConnection record;
  record.MessageFile = original;
  ASSERT_TRUE(SetMessageHeader(record, "X-Spam: ", "1", false, false));
  EXPECT_EQ(GetHeaderValue(record.MessageFile, "X-Spam: ", hmCount), "0");
  ASSERT_TRUE(SetMessageHeader(record, "X-Spam: ", "1", true, false));
  EXPECT_EQ(GetHeaderValue(record.MessageFile, "X-Spam: "), "1");
}

// A failed edit returns false, keeps MessageFile pointing where it did and leaves no temp file
// behind.
TEST_F(DeliveryTest, FailedHeaderEditLeavesRecordAndFilesAsTheyWere) {
  // A message file that is gone.
  TSMTPConnection record;
  record.MessageFile = dir.file("gone.msg");
  EXPECT_FALSE(SetMessageHeader(record, "Subject: ", "x", true, true));
  EXPECT_FALSE(AddMessageHeader(record, "Subject: ", "x", true));
  EXPECT_FALSE(RemoveMessageHeader(record, "Subject: ", true));
  EXPECT_EQ(record.MessageFile, dir.file("gone.msg"));
  EXPECT_TRUE(TempFiles().empty());

  // A temp folder that cannot be written.
  const std::string message = dir.write("m.msg", "Subject: old\r\n\r\nbody\r\n.\r\n");
  // A plain file standing where the temp folder's parent should be makes that folder impossible to
  // create.
  dir.write("blocker", "a file where the temp folder should be");
  ServerSettings().SetTempPath(dir.file("blocker") + "/temp/");
  record.MessageFile = message;
  EXPECT_FALSE(SetMessageHeader(record, "Subject: ", "new", true, true));
  EXPECT_EQ(record.MessageFile, message);
  EXPECT_EQ(GetHeaderValue(message, "Subject: "), "old");
}

// Without engine services, stripping reports success without doing anything and delivery fails.
// DeliverMessageTo has still replaced the record's recipient list by then.
TEST_F(DeliveryTest, StripAttachmentsAndDeliveryGoToTheirEngines) {
  TSMTPConnection record;
  record.MessageFile = dir.write("m.msg", "Subject: x\r\n\r\n.\r\n");
  EXPECT_TRUE(StripAttachments(record, "a.exe", ""));
  EXPECT_FALSE(DeliverMessageTo(record, "a@x;b@y", true));
  EXPECT_EQ(record.RecipientCount, 2);  // the list is set all the same

  std::string stripped;
  std::string delivered;
  TMessageEngineServices services;
  // The stubs record their arguments so the test can check what each engine received, including
  // the delete flag and the record's state at delivery.
  services.RemoveAttachments = [&](const std::string& file, const std::string& name, const std::string& pattern) {
    stripped = file + "|" + name + "|" + pattern;
  };
  services.DeliverMessage = [&](TSMTPConnection& r, bool deleteAfter) {
    delivered = r.Recipients + (deleteAfter ? " delete" : " keep") + " state " + std::to_string(r.State);
    return true;
  };
  SetMessageEngineServices(services);
  EXPECT_TRUE(StripAttachments(record, "", "*.txt"));
  EXPECT_EQ(stripped, record.MessageFile.str() + "||*.txt");
  EXPECT_TRUE(DeliverMessageTo(record, "c@z", false));
  EXPECT_EQ(delivered, "<c@z>; keep state 4");
}

}  // namespace
