/*
 * Checks how %%...%% variables and $$...$$ directives in templates expand against a fixture
 * message and record. ExpandSystemVariables turns text into text. ExpandTemplateLine also reports
 * whether a line stays in the body, and it can write base64 includes into a composed message.
 * WriteTemplateHeaders turns directives into the headers of a generated message, and
 * ExpandMessageFile rewrites a whole message file through a temp copy. Values read from the
 * message are inserted once and never scanned again, so a sender's text cannot trigger includes,
 * commands or directives.
 */
#include "message/SystemVariableUnit.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "DeliveryTestFixture.h"
#include "message/MessageEngineServices.h"

namespace {

using testsupport::TempDir;

// The "..dotted" line is dot-stuffed and the lone dot ends the message. So %%Body%% yields
// ".dotted" and stops before the terminator.
const char* const kMessage =
    "From: \"John Smith\" <john@example.com>\r\n"
    "To: Jane <jane@Example.ORG>\r\n"
    "Subject: =?utf-8?Q?Hello_World?= and more\r\n"
    "Message-Id: <abc@example.com>\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "Body line one\r\n"
    "..dotted\r\n"
    ".\r\n";

// Builds a record whose envelope recipients differ in case from the To header and whose
// CurrentRecipient points at the second recipient. This lets each variable show which source it
// reads.
class Template : public deliverytest::DeliveryTest {
 protected:
  void SetUp() override {
    DeliveryTest::SetUp();
    record.MessageFile = dir.write("message.tmp", kMessage);
    record.Sender = "john@example.com";
    record.Recipients = "<jane@example.org>;<bob@example.net>;";
    record.RecipientCount = 2;
    record.CurrentRecipient = 1;
    // 2048 bytes expand as "2.00 kB".
    record.MessageSize = 2048;
    // Scores are in hundredths. BayesScore 9512 expands to probability 0.95 and percentage 95.12,
    // and SpamScore 1234 expands to 12.34.
    record.BayesScore = 9512;
    record.SpamScore = 1234;
    record.VirusName = "EICAR";
    record.HasRemoteIP = true;
    record.RemoteIP = "192.0.2.7";
  }
  std::string Expand(const std::string& text, bool noIncludes = false, bool urlEncode = false) {
    return ExpandSystemVariables(record, text, noIncludes, urlEncode);
  }
  // A message file holding a header whose value a sender chose.
  void UseSubject(const std::string& subject) {
    record.MessageFile = dir.write("hostile.tmp", "From: x@y\r\nSubject: " + subject + "\r\n\r\nhi\r\n.\r\n");
  }
  TSMTPConnection record;
};

TEST_F(Template, ExpandsEveryVariableAndTokenOfAFixtureMessage) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"no tokens at all", "no tokens at all"},
      {"%%From%%", "\"John Smith\" <john@example.com>"},
      {"%%from%%/%%FROM%%", "\"John Smith\" <john@example.com>/\"John Smith\" <john@example.com>"},
      {"%%To%%", "Jane <jane@Example.ORG>"},
      {"%%Sender%%", "john@example.com"},
      {"%%Recipient%%", "<jane@example.org>;<bob@example.net>;"},
      {"%%Current_Recipient%%", "bob@example.net"},
      {"%%From_Email%% %%To_Email%%", "john@example.com jane@Example.ORG"},
      {"%%Sender_Email%% %%Recipient_Email%%", "john@example.com jane@example.org"},
      {"%%Message-Id%%", "<abc@example.com>"},
      {"%%MessageFile%%", record.MessageFile},
      {"%%VirusName%%", "EICAR"},
      {"%%Subject%%", "Hello World and more"},
      {"%%SpamProbability%% %%SpamPercentage%%", "0.95 95.12"},
      {"%%SpamHits%% %%SpamScore%%", "12.34 12.34"},
      {"%%From_Alias%% %%Sender_Alias%% %%To_Alias%% %%Recipient_Alias%%", "john john jane jane"},
      {"%%From_Domain%% %%Sender_Domain%%", "example.com example.com"},
      {"%%To_Domain%% %%Recipient_Domain%%", "example.org example.org"},
      {"[%%From_Name%%] [%%To_Name%%]", "[John Smith] [Jane]"},
      {"%%Size%% kB from %%IP%%", "2.00 kB from 192.0.2.7"},
      {"%%Header%%",
       "From: \"John Smith\" <john@example.com>\r\nTo: Jane <jane@Example.ORG>\r\n"
       "Subject: =?utf-8?Q?Hello_World?= and more\r\nMessage-Id: <abc@example.com>\r\n"
       "Content-Type: text/plain\r\n"},
      {"%%Body%%", "Body line one\r\n.dotted\r\n"},
      {"<%%Body 4%%>", "<Body>"},
      {"<%%Body x%%>", "<>"},
      {"<%%Body_HTML 100%%>", "<>"},
      {"%%Header Subject%%|%%Header Subject:%%", "Hello World and more|Hello World and more"},
      {"%%Header X-Missing%%.", "."},
      {"%%Copy Subject 0 5%%", "Hello"},
      {"%%Delete Subject 0 6%%", "World and more"},
      {"%%Copy Subject   6   5%%", "World"},
      {"%%Copy Subject -1 5%%", "Hello World and more"},
      {"%%Delete Subject -1 5%%", "Hello World and more"},
      {"%%Copy Subject 99 5%%.", "."},
      {"100%%\\ sure", "100%% sure"},
      {"%%Unknown%% and %%From_Alias%%", "%%Unknown%% and john"},
      {"50% off %%Sender_Alias%%", "50% off john"},
      {"%%Header Subject", "%%Header Subject"},
      {"%%SpamReason%%|%%AttachmentNames%%", "|"},
      {"%%VirusDBDate%%", "%%VirusDBDate%%"},
      {"$$SetSubject Hello$$", "Subject "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Copy and Delete take a zero-based start and a length. Copying 5 from 0 gives "Hello", and
    // deleting 6 from 0 leaves "World and more". A negative start leaves the value whole and a
    // start past the end gives nothing. %%Body n%% keeps the first n characters, and a count that
    // is not a number gives nothing.
    EXPECT_EQ(Expand(c.text), c.expected);
  }
}

TEST_F(Template, DatesAndTimesInTheirForms) {
  const std::string year = std::to_string(1900 + [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year;
  }());
  // A pattern after a space keeps that space in the output, while a quoted literal right after the
  // name does not. The expected year is taken from the local clock.
  EXPECT_EQ(Expand("%%FormatDateTime yyyy%%"), " " + year);
  EXPECT_EQ(Expand("%%FormatDateTime'y='yyyy%%"), "y=" + year);
  EXPECT_TRUE(std::regex_match(Expand("%%Date%%"), std::regex("[0-9]{1,2}/[0-9]{1,2}/[0-9]{4}")));
  EXPECT_TRUE(std::regex_match(Expand("%%Time%%"), std::regex("[0-9]{1,2}:[0-9]{2}:[0-9]{2}( [AP]M)?")));
  EXPECT_TRUE(std::regex_match(Expand("%%RFC822_Date%%"),
                               std::regex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} [+-][0-9]{4}")));
}

// The SpamReason hook receives the record's SpamFlags and SpamSkipReasons. A date hook that
// returns no value leaves the token as written.
TEST_F(Template, EngineValuesComeFromTheirEngines) {
  TMessageEngineServices services;
  services.SpamReasonText = [](std::uint16_t flags, const TSMTPConnection&, std::uint16_t skip) {
    return "reason " + std::to_string(flags) + "/" + std::to_string(skip);
  };
  services.AttachmentNames = [](const std::string&) { return std::string("a.pdf, b.doc"); };
  services.VirusDatabaseDate = [] { return std::optional<std::string>("2026/12/01"); };
  SetMessageEngineServices(services);
  record.SpamFlags = 5;
  record.SpamSkipReasons = 2;
  EXPECT_EQ(Expand("%%SpamReason%% [%%AttachmentNames%%] %%VirusDBDate%%"), "reason 5/2 [a.pdf, b.doc] 2026/12/01");

  services.VirusDatabaseDate = [] { return std::optional<std::string>(); };
  SetMessageEngineServices(services);
  EXPECT_EQ(Expand("db %%VirusDBDate%%"), "db %%VirusDBDate%%");
}

// Only expanded values are percent-encoded, with upper-case hex; the template's own URL text
// passes through unchanged.
TEST_F(Template, UrlEncodingWritesUpperCaseEscapes) {
  EXPECT_EQ(Expand("http://h/?f=%%From%%&s=%%Sender_Alias%%", false, true),
            "http://h/?f=%22John%20Smith%22%20%3Cjohn%40example.com%3E&s=john");
}

TEST_F(Template, IncludesExpandTheirLinesAndStopAtTheDepthLimit) {
  const std::string part = dir.write("part.txt", "Hi %%Sender_Alias%%\r\n.leading dot\r\n");
  // Included lines are expanded and dot-stuffed, so ".leading dot" becomes "..leading dot". With
  // includes disallowed the token stays as written, and a missing file expands to its path.
  EXPECT_EQ(Expand("[%%Include " + part + "%%]"), "[Hi john\r\n..leading dot\r\n]");
  EXPECT_EQ(Expand("%%Include " + part + "%%", true), "%%Include " + part + "%%");
  EXPECT_EQ(Expand("%%Include " + dir.file("none.txt") + "%%"), dir.file("none.txt"));

  // A file that includes itself ends at the depth limit.
  const std::string self = dir.file("self.txt");
  dir.write("self.txt", "x%%Include " + self + "%%\r\n");
  const std::string nested = Expand("%%Include " + self + "%%");
  EXPECT_EQ(nested.rfind(std::string(kMaxTemplateIncludeDepth, 'x') + "%%Include " + self + "%%", 0), 0u) << nested;
}

TEST_F(Template, ExecRunsWithoutAShellAndOnlyWhenIncludesAreAllowed) {
  // The command text is split on runs of spaces into an argument vector. The program's output,
  // trailing newline included, replaces the token.
  EXPECT_EQ(Expand("[%%Exec /bin/echo one   two%%]"), "[one two\n]");
  // A shell would expand this; the argument vector does not.
  EXPECT_EQ(Expand("%%Exec /bin/echo $HOME;id%%"), "$HOME;id\n");
  EXPECT_EQ(Expand("%%Exec /bin/echo x%%", true), "%%Exec /bin/echo x%%");
}

// Expanded message values are not scanned again, so tokens in a sender's subject stay literal. The
// trailing "Subject%%" in the template cannot join the value into a new token. A missing marker
// file afterwards shows the Exec never ran.
TEST_F(Template, MessageValuesAreNeverExpandedAgain) {
  const std::string marker = dir.file("ran");
  const std::string secret = dir.write("secret.txt", "top secret\r\n");
  struct Case {
    std::string subject;
  } cases[] = {
      {"%%Exec /usr/bin/touch " + marker + "%%"},
      {"%%Include " + secret + "%%"},
      {"%%From_Alias%% %%\\ %%Sender%%"},
      {"%%Header"},  // completes into a token only with the template's text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    UseSubject(c.subject);
    EXPECT_EQ(Expand("S: %%Subject%%"), "S: " + c.subject);
    EXPECT_EQ(Expand("%%Subject%% Subject%%"), c.subject + " Subject%%");
    bool keep = false;
    EXPECT_EQ(ExpandTemplateLine(record, "%%Subject%%", nullptr, false, false, keep), c.subject);
    EXPECT_TRUE(keep);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));

  // A directive inside a value neither drops the line nor is removed.
  UseSubject("$$SetRecipient thief@evil.example$$");
  bool keep = false;
  EXPECT_EQ(ExpandTemplateLine(record, "Re: %%Subject%%", nullptr, false, false, keep),
            "Re: $$SetRecipient thief@evil.example$$");
  EXPECT_TRUE(keep);
}

// A line made only of directives is dropped, even with two on it or with "=" as the separator. A
// "$$" that opens no directive keeps its line.
TEST_F(Template, DirectiveLinesAreDroppedFromTheBody) {
  for (const char* line : {"$$SetSubject Hello$$", "$$setsubject=Hello$$", "$$SetHeader X-A: 1$$ $$SetHeader X-B: 2$$"}) {
    SCOPED_TRACE(line);
    bool keep = true;
    ExpandTemplateLine(record, line, nullptr, false, false, keep);
    EXPECT_FALSE(keep);
  }
  bool keep = false;
  EXPECT_EQ(ExpandTemplateLine(record, "price: 5$$ each", nullptr, false, false, keep), "price: 5$$ each");
  EXPECT_TRUE(keep);
}

// Include_Base64 writes the line without its token, then the file's base64 lines, then a CR LF
// into the composed stream. The line itself is dropped from the body.
TEST_F(Template, IncludeBase64WritesTheFileIntoTheComposedMessage) {
  const std::string attachment = dir.write("a.bin", std::string(100, 'A'));
  std::ostringstream out;
  bool keep = true;
  ExpandTemplateLine(record, "Data %%Include_Base64 " + attachment + "%%:", &out, false, false, keep);
  EXPECT_FALSE(keep);
  const std::string written = out.str();
  EXPECT_EQ(written.rfind("Data :", 0), 0u) << written;
  EXPECT_NE(written.find("QUFBQUFB"), std::string::npos);
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n");

  // Without a composed message the opening stays and the path goes.
  EXPECT_EQ(ExpandTemplateLine(record, "x%%Include_Base64 " + attachment + "%%y", nullptr, false, false, keep),
            "x%%Include_Base64 y");
  EXPECT_TRUE(keep);
}

// A header writer like the generated-message one: its arguments in order.
void InstallHeaderWriter() {
  TMessageEngineServices services;
  services.WriteMessageHeaders = [](std::ostream& out, const std::string& from, const std::string& to,
                                    bool noMessageId, bool noSubject, TCustomWinSocket*, const std::string& subject) {
    out << "From: " << from << "\r\nTo: " << to << "\r\n";
    // The writer leaves out its generated Message-Id and Subject lines when told to, so the
    // expected headers show when a directive took them over.
    if (!noMessageId) out << "Message-Id: <generated>\r\n";
    if (!noSubject) out << "Subject: " << subject << "\r\n";
  };
  SetMessageEngineServices(services);
}

// Directive values replace the From, To and Subject given to the header writer, or add lines after
// its output. SetPartBoundary adds a multipart/mixed Content-Type, or puts its boundary in place
// of an earlier SetContentType's parameters, along with MIME-Version. An unclosed directive is
// ignored.
TEST_F(Template, TemplateHeadersFollowTheDirectives) {
  InstallHeaderWriter();
  struct Case {
    const char* name;
    std::string templateText;
    std::string headers;
    std::string to;
    std::string sender;
  } cases[] = {
      {"no directives", "plain text", "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\nSubject: subj\r\n", "t@x", ""},
      {"subject", "$$SetSubject Hello$$", "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\nSubject: Hello\r\n", "t@x",
       ""},
      {"other separator", "$$SetSubject=Hello$$",
       "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\nSubject: Hello\r\n", "t@x", ""},
      {"boundary alone", "$$SetPartBoundary XYZ$$",
       "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\nSubject: subj\r\n"
       "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\nMIME-Version: 1.0\r\n",
       "t@x", ""},
      {"boundary replaces parameters", "$$SetContentType text/html; charset=utf-8$$\r\n$$SetPartBoundary B$$",
       "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\nSubject: subj\r\n"
       "Content-Type: text/html; boundary=\"B\"\r\nMIME-Version: 1.0\r\n",
       "t@x", ""},
      {"content type", "$$SetContentType text/html$$\r\nMIME-Version: 1.0",
       "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\nSubject: subj\r\nContent-Type: text/html\r\n"
       "MIME-Version: 1.0\r\n",
       "t@x", ""},
      {"two headers on one line", "$$SetHeader X-A: 1$$ $$SetHeader X-B: 2$$",
       "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\nSubject: subj\r\nX-A: 1\r\nX-B: 2\r\n", "t@x", ""},
      // Header lines with their CR LF share 255 bytes; one that does not fit
      // whole is left out, a shorter one after it may still fit.
      {"header lines fill their block", "$$SetHeader X-A: " + std::string(120, 'a') + "$$ $$SetHeader X-B: " +
                                            std::string(120, 'b') + "$$ $$SetHeader X-C: 1$$",
       "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\nSubject: subj\r\nX-A: " + std::string(120, 'a') +
           "\r\nX-B: " + std::string(120, 'b') + "\r\n",
       "t@x", ""},
      {"a header line that does not fit is left out", "$$SetHeader X-A: " + std::string(120, 'a') +
                                                          "$$ $$SetHeader X-B: " + std::string(125, 'b') +
                                                          "$$ $$SetHeader X-C: 1$$",
       "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\nSubject: subj\r\nX-A: " + std::string(120, 'a') +
           "\r\nX-C: 1\r\n",
       "t@x", ""},
      {"a header line longer than the block", "$$SetHeader X-A: " + std::string(300, 'a') + "$$",
       "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\nSubject: subj\r\n", "t@x", ""},
      {"other directives are outside the block",
       "$$SetReplyTo " + std::string(200, 'r') + "@x$$ $$SetHeader X-A: " + std::string(240, 'a') + "$$",
       "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\nSubject: subj\r\nReply-To: " + std::string(200, 'r') +
           "@x\r\nX-A: " + std::string(240, 'a') + "\r\n",
       "t@x", ""},
      {"message id and reply-to", "$$SetMessageID <mine@x>$$ $$SetReplyTo r@x$$",
       "From: f@x\r\nTo: t@x\r\nSubject: subj\r\nReply-To: r@x\r\nMessage-Id: <mine@x>\r\n", "t@x", ""},
      {"addresses", "$$SetActualTo shown@x$$ $$SetActualFrom me@x$$ $$SetRecipient real@x$$ $$SetSender s@x$$",
       "From: me@x\r\nTo: shown@x\r\nMessage-Id: <generated>\r\nSubject: subj\r\n", "real@x", "s@x"},
      {"unclosed", "$$SetSubject Hello", "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\nSubject: subj\r\n",
       "t@x", ""},
  };
  // Each SetHeader line costs its text plus CR LF. "X-A: " with 120 letters is 127 bytes, and two
  // such lines make 254, so the 8-byte X-C line is left out. With a 132-byte X-B the pair would
  // reach 259, so X-B goes and X-C fits at 135 bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSMTPConnection message;
    std::ostringstream out;
    std::string from = "f@x", to = "t@x", subject = "subj";
    // SetMessageID suppresses the writer's generated Message-Id and writes its own after Reply-To.
    // SetRecipient changes the returned to address and SetSender sets the message's Sender.
    // SetActualTo and SetActualFrom change only the header lines.
    WriteTemplateHeaders(message, c.templateText, nullptr, out, from, to, subject, nullptr, false);
    EXPECT_EQ(out.str(), c.headers);
    EXPECT_EQ(to, c.to);
    EXPECT_EQ(message.Sender, c.sender);
  }
}

TEST_F(Template, TemplateHeadersFromAFileExpandedForTheSourceMessage) {
  InstallHeaderWriter();
  const std::string file = dir.write("reply.txt", "$$SetSubject Re: %%Subject%%$$\r\nThanks, %%From_Name%%\r\n");
  TSMTPConnection message;
  std::ostringstream out;
  std::string from = "f@x", to = "t@x", subject = "subj";
  // With the last argument true, the template is read from a file and expanded against the source
  // record. Its SetSubject returns the new subject, and the writer is told to leave its Subject
  // line out.
  WriteTemplateHeaders(message, file, &record, out, from, to, subject, nullptr, true);
  EXPECT_EQ(subject, "Re: Hello World and more");
  EXPECT_EQ(out.str(), "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\n");

  // A value from the message cannot add a header line of its own.
  UseSubject("=?utf-8?Q?x=0D=0ABcc:_victim@example.org?=");
  std::ostringstream out2;
  // CR and LF decoded from an encoded word become spaces, which keeps the Bcc text inside the
  // X-Orig line.
  WriteTemplateHeaders(message, "$$SetHeader X-Orig: %%Subject%%$$", &record, out2, from, to, subject, nullptr, true);
  EXPECT_EQ(out2.str(), "From: f@x\r\nTo: t@x\r\nMessage-Id: <generated>\r\nX-Orig: x  Bcc: victim@example.org\r\n");
}

TEST_F(Template, ExpandMessageFileRewritesTheFileInPlace) {
  record.MessageFile = dir.write("welcome.tmp",
                                 "From: postmaster@x\r\nTo: %%Recipient_Email%%\r\n"
                                 "$$SetSubject dropped$$\r\n\r\nWelcome %%Recipient_Alias%%!\r\n.\r\n");
  record.Recipients = "<new@example.org>;";
  // Template lines are expanded against the record's own envelope and directive lines are dropped.
  // The result replaces the file under the same name, with no temp file left behind.
  ASSERT_TRUE(ExpandMessageFile(record));
  EXPECT_EQ(TempDir::read(record.MessageFile),
            "From: postmaster@x\r\nTo: new@example.org\r\n\r\nWelcome new!\r\n.\r\n");
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(Template, ExpandMessageFileIncludesOnlyWhenAllowed) {
  const std::string part = dir.write("part.txt", "included\r\n");
  const std::string text = "Subject: x\r\n\r\n%%Include " + part + "%%\r\n.\r\n";
  record.MessageFile = dir.write("list.tmp", text);
  // The second argument, which blocks includes by default, leaves such tokens as written. Passing
  // false expands them, and the included file's CR LF plus the line's own produce the blank line.
  ASSERT_TRUE(ExpandMessageFile(record));
  EXPECT_EQ(TempDir::read(record.MessageFile), text);
  ASSERT_TRUE(ExpandMessageFile(record, false));
  EXPECT_EQ(TempDir::read(record.MessageFile), "Subject: x\r\n\r\nincluded\r\n\r\n.\r\n");
}

TEST_F(Template, ExpandMessageFileFailureLeavesTheMessage) {
  record.MessageFile = dir.file("missing.tmp");
  // A missing source file fails without leaving temp files.
  EXPECT_FALSE(ExpandMessageFile(record));
  EXPECT_TRUE(TempFiles().empty());

  const std::string message = dir.write("m.tmp", "To: %%Recipient_Email%%\r\n\r\n.\r\n");
  record.MessageFile = message;
  dir.write("blocker", "x");
  ServerSettings().SetTempPath(dir.file("blocker") + "/temp/");
  // A temp folder that cannot be created makes the rewrite fail and leaves the message as it was.
  EXPECT_FALSE(ExpandMessageFile(record));
  EXPECT_EQ(TempDir::read(message), "To: %%Recipient_Email%%\r\n\r\n.\r\n");
}

}  // namespace
