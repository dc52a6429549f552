// Header and footer texts inserted into stored messages of every body
// shape, and the file choice of an insertion's file pair.
#include "message/MimeBodyEdit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "DeliveryTestFixture.h"
#include "foundation/mime/MimeReader.h"
#include "message/SMTPConnection.h"
#include "store/settings/ServerSettingsState.h"

namespace {

namespace fs = std::filesystem;
using deliverytest::DeliveryTest;

class BodyInsert : public DeliveryTest {
 protected:
  // head.txt starts a line with "." to show stuffing. foot.txt contains "=" to show
  // quoted-printable encoding ("=3d"). The .htm files are the HTML halves of the pairs.
  void SetUp() override {
    DeliveryTest::SetUp();
    dir.write("head.txt", "Head line\r\n.dot\r\n");
    dir.write("foot.txt", "Foot = line\r\n");
    dir.write("head.htm", "<p>Head</p>\r\n");
    dir.write("foot.htm", "<p>Foot</p>\r\n");
  }
  // "text file;HTML file" of files in the test folder; an empty name leaves
  // that item empty.
  std::string Spec(const std::string& text, const std::string& html = "") const {
    std::string spec = text.empty() ? std::string() : dir.file(text);
    if (!html.empty()) spec += ";" + dir.file(html);
    return spec;
  }
  // The edited message, or "(unchanged)" when no new file was made. The
  // input is kept; the new file is removed.
  std::string Insert(const std::string& message, const std::string& header, const std::string& footer,
                     const TSMTPConnection* connection = nullptr) {
    const std::string input = dir.write("message.tmp", message);
    // The fifth argument is the delete flag. It is false here, so the input must survive whether
    // or not a new file was made.
    const std::string result = InsertBodyText(input, header, footer, false, false, connection);
    // The input path comes back when no new file was made. Missing insert files still give a new
    // file with the same text, as the last case shows.
    if (result == input) return "(unchanged)";
    EXPECT_TRUE(fs::exists(input)) << "the input is kept without the delete flag";
    std::string text = testsupport::TempDir::read(result);
    fs::remove(result);
    return text;
  }
};

TEST_F(BodyInsert, EveryBodyShapeGetsItsTexts) {
  struct TCase {
    const char* name;
    std::string message;
    std::string header;  // file names, turned into a file pair below
    std::string headerHtml;
    std::string footer;
    std::string footerHtml;
    std::string expected;
  } cases[] = {
      {"single part text: header after the header block, footer before the final dot",
       "From: a@b\r\nContent-Type: text/plain\r\n\r\nBody\r\n..x\r\n.\r\n", "head.txt", "", "foot.txt", "",
       "From: a@b\r\nContent-Type: text/plain\r\n\r\nHead line\r\n..dot\r\nBody\r\n..x\r\nFoot = line\r\n.\r\n"},
      {"single part base64: each inserted line encoded by itself, with its line break",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: BASE64\r\n\r\nQm9keQ==\r\n.\r\n", "head.txt", "",
       "foot.txt", "",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: BASE64\r\n\r\nSGVhZCBsaW5lDQo=\r\nLmRvdA0K\r\n"
       "Qm9keQ==\r\nRm9vdCA9IGxpbmUNCg==\r\n.\r\n"},
      {"single part quoted-printable",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nBody\r\n.\r\n", "", "",
       "foot.txt", "",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nBody\r\nFoot =3d line\r\n"
       ".\r\n"},
      {"single part HTML takes the HTML file, and only that",
       "Content-Type: text/html\r\n\r\n<b>x</b>\r\n.\r\n", "head.txt", "head.htm", "foot.txt", "",
       "Content-Type: text/html\r\n\r\n<p>Head</p>\r\n<b>x</b>\r\n.\r\n"},
      {"no final dot: no footer", "Subject: s\r\n\r\nBody\r\n", "head.txt", "", "foot.txt", "",
       "Subject: s\r\n\r\nHead line\r\n..dot\r\nBody\r\n"},
      {"alternative: the plain part gets the text file, the HTML part the HTML file in its encoding",
       "Content-Type: multipart/alternative; boundary=\"XX\"\r\n\r\npre\r\n--XX\r\nContent-Type: text/plain\r\n\r\n"
       "plain\r\n--XX\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n<b>h</b>\r\n"
       "--XX--\r\n.\r\n",
       "head.txt", "head.htm", "foot.txt", "foot.htm",
       "Content-Type: multipart/alternative; boundary=\"XX\"\r\n\r\npre\r\n--XX\r\nContent-Type: text/plain\r\n\r\n"
       "Head line\r\n..dot\r\nplain\r\nFoot = line\r\n--XX\r\nContent-Type: text/html\r\n"
       "Content-Transfer-Encoding: quoted-printable\r\n\r\n<p>Head</p>\r\n<b>h</b>\r\n<p>Foot</p>\r\n--XX--\r\n.\r\n"},
      {"alternative without an HTML file: the HTML part gets the text between PRE lines",
       "Content-Type: multipart/alternative; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/plain\r\n\r\n"
       "plain\r\n--XX\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n<b>h</b>\r\n"
       "--XX--\r\n.\r\n",
       "", "", "foot.txt", "",
       "Content-Type: multipart/alternative; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/plain\r\n\r\n"
       "plain\r\nFoot = line\r\n--XX\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       "<b>h</b>\r\n<HTML><BODY><PRE>\r\nFoot =3d line\r\n</PRE></BODY></HTML>\r\n--XX--\r\n.\r\n"},
      {"mixed: only the first text part, never an attachment; unquoted boundary",
       "Content-Type: multipart/mixed; boundary=MIX\r\n\r\n--MIX\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
       "--MIX\r\nContent-Type: text/plain\r\n\r\nsecond\r\n--MIX--\r\n.\r\n",
       "head.txt", "", "foot.txt", "",
       "Content-Type: multipart/mixed; boundary=MIX\r\n\r\n--MIX\r\nContent-Type: text/plain\r\n\r\nHead line\r\n"
       "..dot\r\nfirst\r\nFoot = line\r\n--MIX\r\nContent-Type: text/plain\r\n\r\nsecond\r\n--MIX--\r\n.\r\n"},
      {"mixed: a named text part is an attachment, the next text part gets the text",
       "Content-Type: multipart/mixed; boundary=\"MIX\"\r\n\r\n--MIX\r\nContent-Type: text/plain; name=\"a.txt\"\r\n"
       "\r\nattached\r\n--MIX\r\nContent-Type: text/html\r\n\r\n<i>b</i>\r\n--MIX--\r\n.\r\n",
       "", "", "foot.txt", "",
       "Content-Type: multipart/mixed; boundary=\"MIX\"\r\n\r\n--MIX\r\nContent-Type: text/plain; name=\"a.txt\"\r\n"
       "\r\nattached\r\n--MIX\r\nContent-Type: text/html\r\n\r\n<i>b</i>\r\n<HTML><BODY><PRE>\r\nFoot = line\r\n"
       "</PRE></BODY></HTML>\r\n--MIX--\r\n.\r\n"},
      {"mixed holding only an alternative: new first and last parts; boundary on a continuation line; "
       "epilogue dropped",
       "Content-Type: multipart/mixed;\r\n\tboundary=\"OUT\"\r\n\r\n--OUT\r\n"
       "Content-Type: multipart/alternative; boundary=\"IN\"\r\n\r\n--IN\r\nContent-Type: text/plain\r\n\r\ninner\r\n"
       "--IN--\r\n--OUT--\r\nepilogue\r\n.\r\n",
       "head.txt", "", "foot.txt", "",
       "Content-Type: multipart/mixed;\r\n\tboundary=\"OUT\"\r\n\r\n--OUT\r\nContent-Type: text/plain\r\n"
       "Content-Transfer-Encoding: 7bit\r\n\r\nHead line\r\n..dot\r\n\r\n--OUT\r\n"
       "Content-Type: multipart/alternative; boundary=\"IN\"\r\n\r\n--IN\r\nContent-Type: text/plain\r\n\r\ninner\r\n"
       "--IN--\r\n--OUT\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\nFoot = line\r\n\r\n"
       "--OUT--\r\n.\r\n"},
      {"other multipart: an HTML header part, a plain footer part, the epilogue dropped",
       "Content-Type: multipart/related; boundary=\"R\"\r\n\r\n--R\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n"
       "--R--\r\nepilogue\r\n.\r\n",
       "head.txt", "head.htm", "foot.txt", "",
       "Content-Type: multipart/related; boundary=\"R\"\r\n\r\n--R\r\nContent-Type: text/html\r\n"
       "Content-Transfer-Encoding: 7bit\r\n\r\n<p>Head</p>\r\n\r\n--R\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n"
       "--R\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\nFoot = line\r\n\r\n--R--\r\n.\r\n"},
      {"other multipart without a closing line: the footer part closes it before the dot",
       "Content-Type: multipart/related; boundary=\"R\"\r\n\r\n--R\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n"
       ".\r\n",
       "", "", "", "foot.htm",
       "Content-Type: multipart/related; boundary=\"R\"\r\n\r\n--R\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n"
       "--R\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: 7bit\r\n\r\n<p>Foot</p>\r\n\r\n--R--\r\n.\r\n"},
      {"a message that ends in its header block gets nothing", "Subject: s\r\n.\r\n", "head.txt", "",
       "foot.txt", "", "Subject: s\r\n.\r\n"},
      {"missing insert files insert nothing", "Subject: s\r\n\r\nBody\r\n.\r\n", "none.txt", "", "", "none.htm",
       "Subject: s\r\n\r\nBody\r\n.\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Spec turns the case's file names into "text;HTML" pairs of full paths.
    EXPECT_EQ(Insert(c.message, Spec(c.header, c.headerHtml), Spec(c.footer, c.footerHtml)), c.expected);
  }
}

TEST_F(BodyInsert, InsertedTextNeverEndsTheMessageEarly) {
  // A footer that brings the message's own body back: the body line "."
  // (stored as "..") must not become a terminator in the middle.
  dir.write("body.txt", "Quoted: %%Body%%\r\n");
  TSMTPConnection record;
  record.MessageFile = dir.write("source.tmp", "Subject: s\r\n\r\nline\r\n..\r\nafter\r\n.\r\n");
  // The record is passed as the connection; without it, %%Body%% would not be expanded.
  const std::string text = Insert("Subject: t\r\n\r\nBody\r\n.\r\n", "", Spec("body.txt"), &record);
  EXPECT_EQ(text, "Subject: t\r\n\r\nBody\r\nQuoted: line\r\n..\r\nafter\r\n.\r\n");
}

TEST_F(BodyInsert, AnOverlongLineEndingInADotKeepsTheMessageWhole) {
  // The reader hands out the line in pieces; the last piece alone is ".".
  const std::string longLine = std::string(MimeMaxLineLength, 'x') + ".";
  const std::string text = Insert("Subject: s\r\n\r\n" + longLine + "\r\n.\r\n", "", Spec("foot.txt"));
  EXPECT_EQ(text, "Subject: s\r\n\r\n" + std::string(MimeMaxLineLength, 'x') + "\r\n..\r\nFoot = line\r\n.\r\n");
}

TEST_F(BodyInsert, NothingToDoOrNoOutputLeavesTheMessageAlone) {
  const std::string input = dir.write("message.tmp", "Subject: s\r\n\r\nBody\r\n.\r\n");
  // With neither a header nor a footer, the input path comes back and the file is kept, even
  // though the delete flag is set.
  EXPECT_EQ(InsertBodyText(input, "", "", false, true, nullptr), input);
  EXPECT_TRUE(fs::exists(input)) << "nothing done: the input stays even with the delete flag";
  EXPECT_TRUE(TempFiles().empty());

  // A message that cannot be read gives back its own path and leaves no half-written file in the
  // temp folder.
  EXPECT_EQ(InsertBodyText(dir.file("missing.tmp"), Spec("head.txt"), "", false, true, nullptr), dir.file("missing.tmp"));
  EXPECT_TRUE(TempFiles().empty()) << "no output for a message that cannot be read";

  // A temp folder that cannot be made: the message stays as it was and is
  // not deleted.
  dir.write("blocker", "a file, not a folder");
  // The temp path runs through a plain file, so no output can be made. The input is returned and,
  // despite the delete flag, not deleted.
  ServerSettings().SetTempPath(dir.file("blocker") + "/temp/");
  EXPECT_EQ(InsertBodyText(input, Spec("head.txt"), "", false, true, nullptr), input);
  EXPECT_TRUE(fs::exists(input));
}

TEST_F(BodyInsert, DeleteFlagRemovesTheInputOnceTheCopyIsComplete) {
  const std::string input = dir.write("message.tmp",
                                      "Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n--M\r\n"
                                      "Content-Type: image/png\r\n\r\nxx\r\n--M--\r\n.\r\n");
  // The message's only part is an image, so the header goes into a new 7bit text part. The input
  // is deleted only after the result is complete.
  const std::string result = InsertBodyText(input, Spec("head.txt"), "", false, true, nullptr);
  ASSERT_NE(result, input);
  EXPECT_FALSE(fs::exists(input));
  // The second pass made the result; the first pass's output is gone.
  EXPECT_EQ(TempFiles().size(), 1u);
  EXPECT_NE(testsupport::TempDir::read(result).find("Content-Transfer-Encoding: 7bit\r\n\r\nHead line\r\n"),
            std::string::npos);
}

// Each item of a "text;HTML" spec is trimmed. An item ending in .htm or .html (in any case) is the
// HTML file, and the first other item is the text file. With "a.txt;c.txt" there is no HTML file
// at all. The content-type form ignores case and parameters.
TEST(InsertFilePair, FilesAreChosenByKind) {
  struct TCase {
    const char* spec;
    const char* text;
    const char* html;
    const char* forHtmlType;
  } cases[] = {
      {"a.txt;b.htm", "a.txt", "b.htm", "b.htm"},
      {"B.HTML;a.txt", "a.txt", "B.HTML", "B.HTML"},
      {" ; b.htm", "", "b.htm", "b.htm"},
      {"a.txt", "a.txt", "", ""},
      {"a.txt;c.txt", "a.txt", "", ""},
      {"", "", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(SelectInsertFile(false, c.spec), c.text);
    EXPECT_EQ(SelectInsertFile(true, c.spec), c.html);
    EXPECT_EQ(HasInsertFile(true, c.spec), *c.html != 0);
    EXPECT_EQ(SelectInsertFileForType("Text/HTML; charset=utf-8", c.spec), c.forHtmlType);
    EXPECT_EQ(SelectInsertFileForType("text/plain", c.spec), c.text);
  }
  // The codes are the ones CopyTemplateFile takes: 0 means base64 and 3 quoted-printable. 8bit,
  // and an empty value, give 2. Blanks and case are ignored.
  EXPECT_EQ(TransferEncodingCode(" Base64 "), 0);
  EXPECT_EQ(TransferEncodingCode("QUOTED-PRINTABLE"), 3);
  EXPECT_EQ(TransferEncodingCode("8bit"), 2);
  EXPECT_EQ(TransferEncodingCode(""), 2);
  EXPECT_EQ(GetListToken("a; b ;c", 1), "b");
  // An index past the last token gives an empty string.
  EXPECT_EQ(GetListToken("a; b ;c", 5), "");
}

// Codes 2 and 3 copy lines with dot stuffing; the lines here hold no "=", so quoted-printable
// changes nothing. Code 0 encodes each line with its CRLF separately, with no stuffing. %%Sender%%
// is expanded only when a connection is given.
TEST_F(BodyInsert, TemplateFileLinesAreExpandedEncodedAndStuffed) {
  dir.write("t.txt", "From %%Sender%%\r\n.lead\r\n");
  TSMTPConnection record;
  record.Sender = "x@y.example";
  record.MessageFile = dir.write("m.tmp", "Subject: s\r\n\r\nb\r\n.\r\n");
  struct TCase {
    int code;
    const TSMTPConnection* connection;
    const char* expected;
  } cases[] = {
      {2, &record, "From x@y.example\r\n..lead\r\n"},
      {2, nullptr, "From %%Sender%%\r\n..lead\r\n"},
      {3, nullptr, "From %%Sender%%\r\n..lead\r\n"},
      {0, nullptr, "RnJvbSAlJVNlbmRlciUlDQo=\r\nLmxlYWQNCg==\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.code);
    std::ostringstream out;
    EXPECT_TRUE(CopyTemplateFile(dir.file("t.txt"), out, c.connection, c.code));
    EXPECT_EQ(out.str(), c.expected);
  }
  std::ostringstream none;
  // A missing template file returns false and writes nothing to the stream.
  EXPECT_FALSE(CopyTemplateFile(dir.file("absent.txt"), none, &record, 2));
  EXPECT_EQ(none.str(), "");
}

}  // namespace
