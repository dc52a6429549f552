/*
 * Exercises the message reading and rewriting helpers in MimeUnit.h: the TMessageReader line
 * cursor, header lookup in files and header texts, rewriting a header block into a copy, header
 * folding, uuencode begin lines and address parsing. Fixtures are found through Mail. Tests that
 * change files first copy them into a TempDir, which writes files and returns their paths, so the
 * shared fixtures are never touched. Rewrite tests check both the copy that was produced and that
 * the source file kept its bytes.
 */
#include "foundation/mime/MimeUnit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

using namespace std::string_literals;
using testsupport::DataPath;
using testsupport::TempDir;

std::string Mail(const std::string& name) { return DataPath("mail/" + name); }

// A private copy of a fixture, for the tests that write next to it.
std::string CopyFixture(const TempDir& dir, const std::string& name) {
  // TempDir::read loads the fixture, and write stores the same bytes under the same name in the
  // temporary folder and returns the new path.
  return dir.write(name, TempDir::read(Mail(name)));
}

// ---------------------------------------------------------------------------
// The line cursor

TEST(TMessageReader, SplitsAtEveryLineEndWhateverTheReadSize) {
  TempDir dir;
  // CRLF, a lone LF and a lone CR each end one line, so d\r\r\n gives the line d and then an empty
  // line. NUL and 0xFF bytes stay inside their line. After each line, Offset counts the bytes
  // consumed including the line end: a\r\n gives 3, b\n 5, c\r 7, d\r 9 and the next \r\n 11.
  const std::string file = dir.write("mixed-ends", "a\r\nb\nc\rd\r\r\ne\0f\xFF\r\n\r\nlast"s);
  const std::vector<std::string> expected = {"a", "b", "c", "d", "", "e\0f\xFF"s, "", "last"};
  const std::vector<std::uint64_t> offsets = {3, 5, 7, 9, 11, 17, 19, 23};
  // Chunk sizes starting at 1 split CRLF pairs and lines across reads, and the results must not
  // depend on where a split falls.
  for (const std::size_t chunk : {1, 2, 3, 5, 64}) {
    TMessageReader reader(file, chunk);
    ASSERT_TRUE(reader.IsOpen());
    std::string line;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_TRUE(reader.ReadLine(line)) << "chunk " << chunk;
      EXPECT_EQ(line, expected[i]) << "chunk " << chunk << " line " << i;
      EXPECT_EQ(reader.Offset(), offsets[i]) << "chunk " << chunk << " line " << i;
    }
    // At the end ReadLine returns false and clears the line, while Failed stays false, so reaching
    // the end of the file is not an error.
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(reader.Failed());
  }
}

// Line ends are looked for a stretch at a time: lines that end just before,
// on and after such a stretch's end, and a file of lone CRs whose next LF
// is far away.
TEST(TMessageReader, FindsLineEndsOfLongLinesWhereverTheyFall) {
  TempDir dir;
  std::string text;
  std::vector<std::string> expected;
  const char* const ends[] = {"\r\n", "\n", "\r"};
  std::size_t n = 0;
  // Line lengths sit on both sides of 256 and 512, each with every kind of line end. Each line
  // gets its own letter, so a merged or split line shows up as a mismatch.
  for (const std::size_t length : {255, 256, 257, 511, 512, 513, 1000}) {
    for (const char* end : ends) {
      expected.push_back(std::string(length, static_cast<char>('a' + n++ % 26)));
      text += expected.back() + end;
    }
  }
  // Forty lines end in CR alone, and the only LF after them comes at the very end.
  for (int i = 0; i < 40; ++i) {
    expected.push_back("cr " + std::to_string(i));
    text += expected.back() + "\r";
  }
  expected.push_back("lf at last");
  text += expected.back() + "\n";
  const std::string file = dir.write("long-lines", text);
  for (const std::size_t chunk : {7, 300, 4096}) {
    TMessageReader reader(file, chunk);
    std::string line;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_TRUE(reader.ReadLine(line)) << "chunk " << chunk << " line " << i;
      EXPECT_EQ(line, expected[i]) << "chunk " << chunk << " line " << i;
    }
    EXPECT_FALSE(reader.ReadLine(line));
    // After the last line Offset equals the file size, so every byte was consumed.
    EXPECT_EQ(reader.Offset(), text.size());
  }
}

TEST(TMessageReader, HandsOutAnOverlongLineInMarkedPieces) {
  TempDir dir;
  const std::string longLine(MimeMaxLineLength + 10, 'x');
  const std::string exact(MimeMaxLineLength, 'y');
  const std::string file = dir.write("long", longLine + "\r\n" + exact + "\r\nnext\r\n");
  TMessageReader reader(file, 4096);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line.size(), MimeMaxLineLength);
  EXPECT_FALSE(reader.ContinuesLine());
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, std::string(10, 'x'));
  EXPECT_TRUE(reader.ContinuesLine());
  // A line of exactly the limit is one line, not a line and an empty piece.
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, exact);
  EXPECT_FALSE(reader.ContinuesLine());
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "next");
  EXPECT_FALSE(reader.ContinuesLine());
}

TEST(TMessageReader, MissingFileReadsAsEmpty) {
  // A missing path does not throw. The reader reports that it is not open, acts like an empty file
  // and clears any stale text from the line.
  TMessageReader reader("/nonexistent/message.eml");
  EXPECT_FALSE(reader.IsOpen());
  std::string line = "stale";
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_TRUE(line.empty());
}

// ---------------------------------------------------------------------------
// Reading header fields

TEST(GetHeaderValue, ReadsEachModeFromAFoldedHeaderBlock) {
  // The mode picks the first value, the last value, the count as decimal text, or all matching
  // lines as raw text. In the all-lines mode each line keeps its folding and its CRLF and is
  // followed by a 0xFF byte. Names match in any case.
  struct Case {
    std::string name;
    int mode;
    std::string marker;
    std::string expected;
  } cases[] = {
      // A folded header joins without the TAB, so encoded words meet.
      {"Subject: ", hmFirst, "", "=?iso-8859-1?Q?Caf=E9?==?iso-8859-1?Q?_au_lait?="},
      {"subject: ", hmFirst, "", "=?iso-8859-1?Q?Caf=E9?==?iso-8859-1?Q?_au_lait?="},
      {"Received: ", hmFirst, "", "from a.example.org by b.example.com;Mon, 05 Jan 2009 08:04:03 +0000"},
      {"Received: ", hmLast, "", "from d.example.org by c.example.org; Mon, 05 Jan 2009 08:04:00 +0000"},
      {"Received: ", hmCount, "", "3"},
      {"Received: ", hmAll, "",
       "Received: from a.example.org by b.example.com;\r\n\tMon, 05 Jan 2009 08:04:03 +0000\r\n\xFF"
       "Received: from c.example.org by a.example.org; Mon, 05 Jan 2009 08:04:01 +0000\r\n\xFF"
       "Received: from d.example.org by c.example.org; Mon, 05 Jan 2009 08:04:00 +0000\r\n\xFF"},
      // With a marker only the headers after it count.
      {"Received: ", hmCount, "DomainKey-Signature: ", "1"},
      {"From: ", hmFirst, "domainkey-signature:", "\"Alice\" <alice@example.org>"},
      {"X-Flag: ", hmCount, "Missing-Marker: ", "0"},
      // The marker line itself is not examined.
      {"Received: ", hmCount, "Received: ", "2"},
      // The body is never searched.
      {"X-Flag: ", hmLast, "", "old"},
      {"X-Empty: ", hmFirst, "", ""},
      {"X-Missing: ", hmCount, "", "0"},
      {"X-Missing: ", hmAll, "", ""},
  };
  for (const Case& c : cases) {
    // The fourth argument is a header text. When it is empty, the file is read.
    EXPECT_EQ(GetHeaderValue(Mail("headers.eml"), c.name, c.mode, {}, c.marker), c.expected)
        << c.name << " mode " << c.mode << " marker " << c.marker;
  }
}

TEST(GetHeaderValueEx, ReportsWhetherTheHeaderWasFound) {
  // A header that is present with an empty value still returns true. A blank-only name, a missing
  // file and an empty path return false, and a failed read leaves the value empty.
  std::string value = "stale";
  EXPECT_TRUE(GetHeaderValueEx(Mail("headers.eml"), "X-Empty: ", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(GetHeaderValueEx(Mail("headers.eml"), "X-Missing: ", value));
  EXPECT_FALSE(GetHeaderValueEx(Mail("headers.eml"), "  ", value));
  EXPECT_FALSE(GetHeaderValueEx("/nonexistent/message.eml", "Subject: ", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(GetHeaderValueEx("", "Subject: ", value));
  EXPECT_EQ(GetFileHeaderValue(Mail("headers.eml"), "X-Flag: "), "old");
}

TEST(GetHeaderValue, ReadsAHeaderTextInsteadOfTheFile) {
  // When a header text is given, the path is not read. Trailing blanks before a fold are removed
  // and the TAB of the fold is dropped, so first and second run together. LF-only lines count the
  // same as CRLF lines and get CRLF in the all-lines mode. The empty line stops the search before
  // the X-A in the body.
  const std::string head = "Subject: first  \r\n\tsecond\r\nX-A: 1\nX-A: 2 \r\n\r\nX-A: body\r\n";
  EXPECT_EQ(GetHeaderValue("/ignored", "Subject: ", hmFirst, head), "firstsecond");
  EXPECT_EQ(GetHeaderValue("", "X-A: ", hmCount, head), "2");
  EXPECT_EQ(GetHeaderValue("", "X-A: ", hmAll, head), "X-A: 1\r\n\xFF" "X-A: 2\r\n\xFF");
  // A line of blanks is empty once its trailing blanks go, and ends the block.
  EXPECT_EQ(GetHeaderValue("", "X-B: ", hmFirst, "X-A: 1\r\n   \r\nX-B: 2\r\n"), "");
}

TEST(GetHeaderValue, StopsAtTheHeaderLimits) {
  TempDir dir;
  std::string manyLines;
  // MimeMaxHeaderLines lines before the wanted header, or a single line of MimeMaxHeaderBytes
  // bytes, use up the limit, so a header past it is not found and reads as empty. A short block
  // finds it.
  for (std::size_t i = 0; i < MimeMaxHeaderLines; ++i) manyLines += "X-Pad: " + std::to_string(i) + "\r\n";
  const std::string bigLine = "X-Big: " + std::string(MimeMaxHeaderBytes, 'b') + "\r\n";
  const std::string wanted = "X-Late: found\r\n\r\nbody\r\n";
  EXPECT_EQ(GetFileHeaderValue(dir.write("lines.eml", manyLines + wanted), "X-Late: "), "");
  EXPECT_EQ(GetFileHeaderValue(dir.write("bytes.eml", bigLine + wanted), "X-Late: "), "");
  EXPECT_EQ(GetFileHeaderValue(dir.write("fits.eml", "X-Pad: 1\r\n" + wanted), "X-Late: "), "found");
}

TEST(GetTextHeaderValue, FindsTheNameAnywhereInAResponseHead) {
  // The name matches in any case on any line of the text, including after a status line, and the
  // blanks around the value are trimmed. A value counts only if a LF ends it.
  const std::string head = "HTTP/1.1 302 Found\r\nset-cookie:  id=7; path=/ \r\nLocation: http://x/y\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {"Set-Cookie: ", "id=7; path=/"},
      {"Location: ", "http://x/y"},
      {"Content-Length: ", ""},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(GetTextHeaderValue(head, name), expected) << name;
  EXPECT_EQ(GetTextHeaderValue("Location: http://x/", "Location: "), "");  // no LF follows
}

TEST(GetParamValue, FindsQuotedAndPlainValues) {
  // wordStart requires the name to begin after the separator, a blank or a colon. With it, name
  // skips filename; without it, the first occurrence, inside filename, wins. A quoted value keeps
  // any separators inside it, an unclosed quote runs to the end of the text, blanks around a plain
  // value are trimmed, and a missing name gives an empty string.
  struct Case {
    std::string name;
    std::string text;
    char separator;
    bool wordStart;
    std::string expected;
  } cases[] = {
      {"name", "attachment; filename=\"a.txt\"; name=b.txt", ';', true, "b.txt"},
      {"name", "attachment; filename=\"a.txt\"; name=b.txt", ';', false, "a.txt"},
      {"BOUNDARY", "multipart/mixed;\tboundary=\"----=_Part;1\"", ';', false, "----=_Part;1"},
      {"charset", "text/plain; CHARSET= ISO-8859-1 ; format=flowed", ';', true, "ISO-8859-1"},
      {"charset", "text/plain; charset=\"utf-8", ';', false, "utf-8"},
      {"charset", "text/plain", ';', false, ""},
      {"a", "ba=1, a=2, c=3", ',', true, "2"},
      {"name", "x-name=1;Content:name=2", ';', true, "2"},  // ":" starts a word
      {"name", "x-name=1;Content-name=2", ';', true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetParamValue(c.name, c.text, c.separator, c.wordStart), c.expected) << c.text;
}

TEST(ReadHeaderBlock, GivesTheHeaderLinesWithCrLf) {
  std::string header;
  // The header comes back with CRLF after each line and without the empty line that ends the
  // block, whatever line ends the file uses. A missing file returns false and empties the header.
  ASSERT_TRUE(ReadHeaderBlock(Mail("lf-only.eml"), header));
  EXPECT_EQ(header, "X-Flag: old\r\nSubject: plain\r\n");
  EXPECT_FALSE(ReadHeaderBlock("/nonexistent/message.eml", header));
  EXPECT_EQ(header, "");
}

// ---------------------------------------------------------------------------
// Rewriting the header block

TEST(SetHeaderInFile, RewritesTheHeaderBlockOfACopy) {
  // X-Flag appears twice, once folded and once in lower case, and both count as the same header.
  const std::string message =
      "X-Flag: first\r\n\tfolded\r\nSubject: s\r\nx-flag: second\r\nTo: t\r\n\r\nX-Flag: body\r\n";
  // An empty target writes file.tmp and reports that path in output. Replacing removes every
  // occurrence, fold lines included, and writes one new line at the end of the block, with the
  // value trimmed. The body is never changed. Line breaks inside the value are flattened: CRLF and
  // LF become a blank, and a break before a TAB leaves only the TAB.
  struct Case {
    const char* what;
    bool removeMode;
    bool addIfMissing;
    std::string header;
    std::string value;
    std::string expected;
  } cases[] = {
      {"replace every occurrence at the end", false, false, "X-Flag: ", "new",
       "Subject: s\r\nTo: t\r\nX-Flag: new\r\n\r\nX-Flag: body\r\n"},
      {"remove every occurrence", true, false, "X-Flag: ", "",
       "Subject: s\r\nTo: t\r\n\r\nX-Flag: body\r\n"},
      {"missing and not added", false, false, "X-Other: ", "v",
       "X-Flag: first\r\n\tfolded\r\nSubject: s\r\nx-flag: second\r\nTo: t\r\n\r\nX-Flag: body\r\n"},
      {"missing and added", false, true, "X-Other: ", " v \r\n",
       "X-Flag: first\r\n\tfolded\r\nSubject: s\r\nx-flag: second\r\nTo: t\r\nX-Other: v\r\n\r\nX-Flag: body\r\n"},
      // Text set by code can never start a header line of its own.
      {"line breaks in the value", false, true, "Subject: ", "a\r\nBcc: victim@example.org\r\n\tb\nc",
       "X-Flag: first\r\n\tfolded\r\nx-flag: second\r\nTo: t\r\n"
       "Subject: a Bcc: victim@example.org\tb c\r\n\r\nX-Flag: body\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string file = dir.write("m.eml", message);
    std::string output;
    ASSERT_TRUE(SetHeaderInFile(file, c.header, c.value, c.removeMode, "", c.addIfMissing, output)) << c.what;
    EXPECT_EQ(output, file + ".tmp") << c.what;
    EXPECT_EQ(TempDir::read(output), c.expected) << c.what;
    // The source keeps its bytes, and only the copy is rewritten.
    EXPECT_EQ(TempDir::read(file), message) << c.what;
  }
}

TEST(SetHeaderInFile, KeepsTheBodyBytesOfABareLfMessage) {
  TempDir dir;
  const std::string file = CopyFixture(dir, "lf-only.eml");
  const std::string target = dir.file("out.eml");
  std::string output;
  // When a target is given, the copy goes there. The rewritten header lines get CRLF, while the
  // body after the empty line is copied byte for byte with its bare LFs.
  ASSERT_TRUE(SetHeaderInFile(file, "X-Flag: ", "new", false, target, false, output));
  EXPECT_EQ(output, target);
  EXPECT_EQ(TempDir::read(target), "Subject: plain\r\nX-Flag: new\r\n\r\nbody one\nbody two\n");
  ASSERT_TRUE(RemoveHeaderFromFile(file, "Subject: ", "", output));
  EXPECT_EQ(TempDir::read(output), "X-Flag: old\r\n\r\nbody one\nbody two\n");
}

TEST(AddHeaderToFile, AddsAtTheTopOrTheEndOfTheBlock) {
  TempDir dir;
  const std::string file = CopyFixture(dir, "dotted.eml");
  const std::string original = TempDir::read(file);
  // The body holds dot-stuffed lines and a lone dot, and they must come through as they are, which
  // shows the body is copied, not parsed.
  const std::string body = "\r\nfirst\r\n..second\r\n.\r\nafter the end\r\n";
  std::string output;
  // true puts the header first and false puts it after the last header line. The blanks around the
  // value are trimmed.
  ASSERT_TRUE(AddHeaderToFile(file, "X-Top: ", "\t1 ", true, "", output));
  EXPECT_EQ(output, file + ".tmp");
  EXPECT_EQ(TempDir::read(output), "X-Top: 1\r\nFrom: a@example.org\r\nSubject: dots\r\n" + body);
  ASSERT_TRUE(AddHeaderToFile(file, "X-End: ", "2", false, dir.file("end.eml"), output));
  EXPECT_EQ(TempDir::read(output), "From: a@example.org\r\nSubject: dots\r\nX-End: 2\r\n" + body);
  EXPECT_EQ(TempDir::read(file), original);
}

TEST(AddHeaderToFile, HandlesMessagesWithoutBodyOrBeyondTheLimit) {
  TempDir dir;
  std::string output;
  // Headers only: the empty line that ends the block is supplied.
  ASSERT_TRUE(AddHeaderToFile(dir.write("h.eml", "A: 1\r\nB: 2"), "C: ", "3", false, "", output));
  EXPECT_EQ(TempDir::read(output), "A: 1\r\nB: 2\r\nC: 3\r\n\r\n");
  // A block past the line limit: the lines not read stay header lines and
  // nothing of the message is lost.
  std::string many;
  for (std::size_t i = 0; i < MimeMaxHeaderLines + 2; ++i) many += "X: " + std::to_string(i) + "\r\n";
  const std::string big = many + "\r\nbody\r\n";
  ASSERT_TRUE(AddHeaderToFile(dir.write("big.eml", big), "C: ", "3", true, "", output));
  EXPECT_EQ(TempDir::read(output), "C: 3\r\n" + big);
  // A message that cannot be opened gives no copy.
  output = "stale";
  EXPECT_FALSE(AddHeaderToFile(dir.file("missing.eml"), "C: ", "3", false, "", output));
  EXPECT_EQ(output, "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.eml.tmp")));
}

TEST(WriteFileWithHead, ReplacesTheTargetWithHeadAndTail) {
  TempDir dir;
  const std::string source = dir.write("source", "0123456789");
  const std::string target = dir.write("target", "old content that is longer");
  // The target is replaced by the head followed by the source from the given offset. Offset 6 of
  // 0123456789 leaves 6789, and the longer old content is cut off. An offset past the end copies
  // nothing but the head.
  EXPECT_TRUE(WriteFileWithHead(source, target, 6, "head:"));
  EXPECT_EQ(TempDir::read(target), "head:6789");
  EXPECT_TRUE(WriteFileWithHead(source, target, 100, "past the end"));
  EXPECT_EQ(TempDir::read(target), "past the end");
  // Rewriting a file onto itself keeps its data.
  EXPECT_TRUE(WriteFileWithHead(source, source, 2, "ab"));
  EXPECT_EQ(TempDir::read(source), "ab23456789");
  // A missing source leaves the head alone and says so.
  EXPECT_FALSE(WriteFileWithHead(dir.file("missing"), target, 0, "head only"));
  EXPECT_EQ(TempDir::read(target), "head only");
  // A target that cannot be created is reported and leaves no stray file.
  EXPECT_FALSE(WriteFileWithHead(source, dir.file("no/such/folder/t"), 0, "x"));
  std::size_t files = 0;
  // Only the source and the target should remain in the folder.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u);
}

// ---------------------------------------------------------------------------
// Folding, uuencode and addresses

TEST(FoldHeader, BreaksAtTheNextBlankAfterEachWidth) {
  // With blanks at 39 and 89 and width 78, the search starts at index 77, finds the blank at 89
  // and replaces it with CRLF plus the fold character. The blank at 39 lies before the search
  // start and stays.
  std::string line(100, 'x');
  line[39] = ' ';
  line[89] = ' ';
  std::string folded = line;
  FoldHeader(folded, '\t', 78);
  EXPECT_EQ(folded, line.substr(0, 89) + "\r\n\t" + line.substr(90));

  // "Subject: " plus 70 a's is 79 characters, so the first blank is at index 79, and the search
  // from 77 finds it.
  const std::string words = "Subject: " + std::string(70, 'a') + " " + std::string(70, 'b') + " c " +
                            std::string(80, 'd') + " e";
  folded = words;
  FoldHeader(folded, ' ', 78);
  // The next search starts a width after the last break, so the blank after
  // "c" is passed over.
  EXPECT_EQ(folded, "Subject: " + std::string(70, 'a') + "\r\n " + std::string(70, 'b') + " c " +
                        std::string(80, 'd') + "\r\n e");

  // The first blank sought is the width-th character itself, not the one before.
  line = std::string(100, 'x');
  line[77] = ' ';
  folded = line;
  FoldHeader(folded, '\t', 78);
  EXPECT_EQ(folded, line.substr(0, 77) + "\r\n\t" + line.substr(78));
  line[77] = 'x';
  line[76] = ' ';
  folded = line;
  FoldHeader(folded, '\t', 78);
  EXPECT_EQ(folded, line);

  // With no blank at all the text stays whole however long it is, and text shorter than the width
  // is untouched.
  std::string unbroken(200, 'z');
  FoldHeader(unbroken, '\t', 78);
  EXPECT_EQ(unbroken, std::string(200, 'z'));
  std::string shortLine = "Subject: short words here";
  FoldHeader(shortLine, '\t', 78);
  EXPECT_EQ(shortLine, "Subject: short words here");
}

TEST(ParseUUBegin, AcceptsOnlyModeAndName) {
  // The line must start with begin in any case, then one blank, exactly three octal digits, one
  // blank and a name, which ends at the next blank. On any failure fileName is set empty and false
  // is returned.
  const std::pair<std::string, std::string> cases[] = {
      {"begin 644 cat.txt", "cat.txt"},
      {"BEGIN 600 my file.doc", "my"},
      {"begin 644  cat.txt", ""},   // an empty field 2
      {"begin 648 cat.txt", ""},    // not octal
      {"begin 0644 cat.txt", ""},   // four digits
      {"begin 644 ", ""},           // too short, no name
      {"beginning 644 x.txt", ""},
  };
  for (const auto& [line, name] : cases) {
    std::string fileName = "stale";
    EXPECT_EQ(ParseUUBegin(line, fileName), !name.empty()) << line;
    EXPECT_EQ(fileName, name) << line;
  }
}

TEST(ExtractAddress, ReducesFieldsToTheAddress) {
  // A bare address gets angle brackets and loses its surrounding blanks. A quoted display name is
  // skipped, so a > inside the quotes ends nothing, and blanks inside the brackets are trimmed. An
  // unclosed < gives <>, while text with only a closing > comes back as it is. stripComments
  // removes parenthesised comments and blanks.
  struct Case {
    std::string field;
    bool noBrackets;
    bool stripComments;
    std::string expected;
  } cases[] = {
      {"\"Alice Example\" <Alice@Example.org>", false, false, "<Alice@Example.org>"},
      {"\"Alice Example\" <Alice@Example.org>", true, false, "Alice@Example.org"},
      {"\"a>b\" < alice@example.org >", false, false, "<alice@example.org>"},
      {"  bob@example.com ", false, false, "<bob@example.com>"},
      {"broken <bob@example.com", false, false, "<>"},
      {"bob@example.com>", false, false, "bob@example.com>"},
      {"", true, false, ""},
      {"john (the boss) @example.com", true, true, "john@example.com"},
      {"<john(x)@example.com>", true, true, "john@example.com"},
      {"(unclosed@example.com", true, true, "nclosed@example.com"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtractAddress(c.field, c.noBrackets, c.stripComments), c.expected) << c.field;
  // The result is cut to 255 characters.
  EXPECT_EQ(ExtractAddress("<" + std::string(300, 'a') + ">").size(), 255u);
}

TEST(StripAddressComments, RemovesParenthesesAndBlanks) {
  // Blanks are removed wherever they stand.
  const std::pair<std::string, std::string> cases[] = {
      {"a(1)b(2)c", "abc"},
      {"a) (b", "a)(b"},  // a ")" before the first "(" stops the removal
      {" a b ", "ab"},
      {"plain", "plain"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(StripAddressComments(text), expected) << text;
}

TEST(AddressParts, SplitTheBareAddressAtTheFirstAt) {
  // The domain is lower-cased while the local part keeps its case. Without an @ the domain is
  // empty and the whole text is the local part. The split is at the first @ of the bare address,
  // so a@b@c has the domain b@c, and an @ in the quoted name plays no part.
  const std::string field = "\"Alice\" <Alice.Smith@Mail.Example.ORG>";
  EXPECT_EQ(GetAddressDomain(field), "mail.example.org");
  EXPECT_EQ(GetAddressLocalPart(field), "Alice.Smith");
  EXPECT_EQ(GetAddressDomain("postmaster"), "");
  EXPECT_EQ(GetAddressLocalPart("postmaster"), "postmaster");
  EXPECT_EQ(GetAddressDomain("\"x@y\" <a@b@c>"), "b@c");
}

}  // namespace
