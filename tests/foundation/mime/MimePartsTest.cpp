/*
 * Tests for three things: reading MIME part headers, gathering the text of whole messages, and
 * charset handling. ReadPartHeader is driven with a TMessageReader that the caller positions on a
 * header. GetMessageText walks a message file, can filter by content type, stops at a size limit
 * and resumes from a saved position. It degrades at the depth, part and header-line limits.
 * Fixtures come from the test data folder or are written into a TempDir.
 */
#include "foundation/mime/MimeUnit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

using testsupport::DataPath;
using testsupport::TempDir;

// Resolves a fixture file under the "mail/" folder of the test data.
std::string MimePartsMail(const std::string& name) { return DataPath("mail/" + name); }

// The text GetMessageText should gather from mixed.eml with no type filter. The quoted-printable
// "é" stays the single ISO-8859-1 byte, with no charset conversion, and the soft break leaves the
// long line whole.
const std::string kMixedPlain =
    "Hello Bob,\r\n"
    "the caf\xE9 numbers are attached. This line is long enough to need a soft break.\r\n"
    ".leading dot\r\n"
    "Forwarded body line.\r\n"
    "Signature line\r\n";

// ---------------------------------------------------------------------------
// Part headers

TEST(ReadPartHeader, ReadsEveryPartOfANestedMessageWhateverTheReadSize) {
  // The defaulted == lets the whole sequence of parts be compared in one EXPECT_EQ.
  struct Seen {
    std::string type, name, boundary, charset, encoding, disposition;
    bool operator==(const Seen&) const = default;
  };
  // One entry per boundary line in the order they occur in mixed.eml. Only the
  // multipart/alternative entry carries a boundary, the inner one that the scan below also
  // matches.
  const std::vector<Seen> expected = {
      {"multipart/alternative", "", "----=_Inner_0002", "", "", ""},
      {"text/plain", "", "", "iso-8859-1", "quoted-printable", ""},
      {"text/html", "", "", "utf-8", "base64", ""},
      {"application/octet-stream", "report.bin", "", "", "base64", "attachment; filename=\"report.bin\""},
      {"message/rfc822", "", "", "", "", ""},
      {"text/plain", "", "", "", "", "inline"},
  };
  // Read sizes of 1, 3 and 7 bytes make folded lines and boundaries straddle buffer refills; the
  // parsed result must not depend on them.
  for (const std::size_t chunk : {1, 3, 7, 4096}) {
    TMessageReader reader(MimePartsMail("mixed.eml"), chunk);
    TPartHeader part;
    // An empty first line makes the header be read from the reader's current position, here the
    // top of the message.
    ReadPartHeader(reader, {}, part);
    EXPECT_EQ(part.ContentType, "multipart/mixed");
    EXPECT_EQ(part.Boundary, "----=_Outer_0001");
    // The folded Content-Type line is joined without its CRLF and tab. Header below still holds
    // the fold.
    EXPECT_EQ(part.ContentTypeLine, "Content-Type: multipart/mixed;boundary=\"----=_Outer_0001\"");
    EXPECT_TRUE(part.Header.starts_with("Return-Path: <alice@example.org>\r\nReceived: from mx.example.org"));
    EXPECT_TRUE(part.Header.ends_with("Content-Type: multipart/mixed;\r\n\tboundary=\"----=_Outer_0001\"\r\n"));

    std::vector<Seen> seen;
    std::string line;
    // A boundary line is "--" plus the boundary, so "------=_Outer_0001" opens a part under
    // "----=_Outer_0001". Closing lines end in "--" and fail the comparison.
    while (reader.ReadLine(line)) {
      const bool boundary = line == "------=_Outer_0001" || line == "------=_Inner_0002";
      if (!boundary) continue;
      // The same TPartHeader is reused for every part, so the empty fields in expected show
      // ReadPartHeader resets what the previous part set.
      ReadPartHeader(reader, {}, part);
      seen.push_back({part.ContentType, part.Name, part.Boundary, part.Charset, part.Encoding, part.Disposition});
    }
    EXPECT_EQ(seen, expected) << "chunk " << chunk;
  }
}

// The caller's line is the first header line, and the tab-indented line folds onto it. Field
// values come out lower-cased and trimmed ("BASE64 " becomes "base64"), while Header keeps the raw
// text.
TEST(ReadPartHeader, StartsWithALineTheCallerAlreadyRead) {
  TempDir dir;
  const std::string file = dir.write(
      "part", "\tname=\"a b.txt\"\r\nContent-Transfer-Encoding: BASE64 \r\ncontent-id: <x@y>\r\n\r\nYWJj\r\n");
  TMessageReader reader(file);
  TPartHeader part;
  // A stale value shows that fields absent from this header are cleared.
  part.Charset = "stale";
  ReadPartHeader(reader, "Content-Type: Application/PDF;", part);
  EXPECT_EQ(part.ContentType, "application/pdf");
  EXPECT_EQ(part.Name, "a b.txt");
  EXPECT_EQ(part.Charset, "");
  EXPECT_EQ(part.Encoding, "base64");
  EXPECT_EQ(part.ContentId, "<x@y>");
  // Header ends with the last header line; the blank separator is not part of it.
  EXPECT_EQ(part.Header,
            "Content-Type: Application/PDF;\r\n\tname=\"a b.txt\"\r\nContent-Transfer-Encoding: BASE64 \r\n"
            "content-id: <x@y>\r\n");
  std::string line;
  // The blank line was consumed, so the next read is the first body line.
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "YWJj");
}

TEST(ReadPartHeader, StopsAtTheLineLimit) {
  TempDir dir;
  std::string header;
  // The loop runs MimeMaxHeaderLines + 1 times, pushing the Content-Type line past the limit.
  for (std::size_t i = 0; i <= MimeMaxHeaderLines; ++i) header += "X-Pad: 1\r\n";
  TMessageReader reader(dir.write("many", header + "Content-Type: text/html\r\n\r\n"));
  TPartHeader part;
  ReadPartHeader(reader, {}, part);
  // The line past the limit is never parsed, and Header cannot have grown beyond the padding.
  EXPECT_EQ(part.ContentType, "");
  EXPECT_LE(part.Header.size(), header.size());
}

// ---------------------------------------------------------------------------
// Message text

TEST(GetMessageText, CollectsTheTextPartsOfRealMessages) {
  // The type is the filter passed to GetMessageText, where an empty string is the default and
  // matching ignores case. The charset is the one reported for the collected text.
  struct Case {
    std::string file;
    std::string type;
    std::string expected;
    std::string charset;
  } cases[] = {
      {"mixed.eml", "", kMixedPlain, ""},
      {"mixed.eml", "TEXT/HTML", "<p>Hello Bob,<br>the caf&eacute; numbers</p>", "utf-8"},
      // The inner boundary begins like the outer one and is never closed.
      {"broken-boundary.eml", "", "inner text\r\nafter the broken part\r\n", "windows-1252"},
      {"uuencode.eml", "", "Cat", ""},
      // "." ends the message; a doubled leading dot loses one.
      {"dotted.eml", "", "first\r\n.second\r\n", ""},
      {"headers.eml", "", "Subject: this is body text, not a header\r\nX-Flag: body\r\n", "koi8-r"},
      {"mixed.eml", "application/octet-stream", "", "unchanged"},
  };
  for (const Case& c : cases) {
    // Starting the charset as "unchanged" shows it is left alone when no part matches, as in the
    // octet-stream case.
    std::string text, charset = "unchanged";
    std::size_t position = 0;
    // A maximum of 0 lets one call finish the walk, and false means nothing is left to read.
    EXPECT_FALSE(GetMessageText(MimePartsMail(c.file), text, 0, &charset, c.type, position)) << c.file << " " << c.type;
    EXPECT_EQ(text, c.expected) << c.file << " " << c.type;
    EXPECT_EQ(charset, c.charset) << c.file << " " << c.type;
  }
}

TEST(GetMessageText, ResumesWhereTheLastCallStopped) {
  // Limits of 1, 20 and 60 bytes split the same message into different numbers of calls; the
  // joined pieces must equal one full read.
  for (const std::size_t maxSize : {1, 20, 60}) {
    std::string whole;
    std::size_t position = 0;
    int calls = 0;
    bool more = true;
    // The 100-call cap ends the loop if the walk never reports completion.
    while (more && calls < 100) {
      std::string piece;
      more = GetMessageText(MimePartsMail("mixed.eml"), piece, maxSize, nullptr, "", position);
      // The walk stops before a line once the maximum is reached.
      if (more) {
        // The limit is checked before each line, so a piece can overshoot it by the last line
        // added.
        EXPECT_GE(piece.size(), maxSize);
      }
      whole += piece;
      ++calls;
    }
    EXPECT_EQ(whole, kMixedPlain) << "max " << maxSize;
    // The saved position ends at the same value whatever the limit.
    EXPECT_EQ(position, 6u) << "max " << maxSize;
  }
  // Appending to a text that already holds the maximum reads nothing more.
  std::string full(10, 'x');
  std::size_t position = 2;
  // Because the text already holds 10 bytes and the maximum is 10, the call returns true at once,
  // appends nothing and leaves position at 2.
  EXPECT_TRUE(GetMessageText(MimePartsMail("mixed.eml"), full, 10, nullptr, "", position));
  EXPECT_EQ(full, std::string(10, 'x'));
  EXPECT_EQ(position, 2u);
}

TEST(GetMessageText, MissingFileLeavesTheTextAlone) {
  std::string text = "kept";
  std::size_t position = 0;
  // A file that cannot be opened reports no more text and leaves the output untouched.
  EXPECT_FALSE(GetMessageText("/nonexistent/message.eml", text, 0, nullptr, "", position));
  EXPECT_EQ(text, "kept");
}

TEST(GetMessageText, DegradesAtTheNestingAndPartLimits) {
  TempDir dir;
  // Builds names such as "b000", "b001", one per nesting level.
  auto boundary = [](std::size_t i) {
    char name[16];
    std::snprintf(name, sizeof name, "b%03zu", i);
    return std::string(name);
  };
  // Multiparts nested past the depth limit: the deepest text is out of
  // reach, the text after the nest is still found.
  const std::size_t depth = MimeMaxDepth + 5;
  std::string nested = "Content-Type: multipart/mixed; boundary=" + boundary(0) + "\r\n\r\n";
  for (std::size_t i = 0; i < depth; ++i)
    nested += "--" + boundary(i) + "\r\nContent-Type: multipart/mixed; boundary=" + boundary(i + 1) + "\r\n\r\n";
  nested += "--" + boundary(depth) + "\r\nContent-Type: text/plain\r\n\r\ndeep text\r\n";
  // Closes boundaries depth down to 1 in reverse order, leaving b000 open for the sibling part.
  for (std::size_t i = depth + 1; i-- > 1;) nested += "--" + boundary(i) + "--\r\n";
  nested += "--" + boundary(0) + "\r\nContent-Type: text/plain\r\n\r\nshallow text\r\n--" + boundary(0) + "--\r\n";
  std::string text;
  std::size_t position = 0;
  EXPECT_FALSE(GetMessageText(dir.write("nested.eml", nested), text, 0, nullptr, "", position));
  EXPECT_EQ(text, "shallow text\r\n");

  // Past the part limit the walk ends as at the end of the file.
  std::string many = "Content-Type: multipart/mixed; boundary=p\r\n\r\n";
  // MimeMaxParts + 1 text parts, each with the 3-byte body "t\r\n".
  for (std::size_t i = 0; i <= MimeMaxParts; ++i) many += "--p\r\nContent-Type: text/plain\r\n\r\nt\r\n";
  text.clear();
  position = 0;
  EXPECT_FALSE(GetMessageText(dir.write("many.eml", many), text, 0, nullptr, "", position));
  // Only MimeMaxParts − 1 bodies are collected, and the call still returns false as at the end of
  // the file.
  EXPECT_EQ(text.size(), (MimeMaxParts - 1) * 3);
}

// ---------------------------------------------------------------------------
// Charsets

TEST(GetMessageCharset, PrefersContentTypeThenTheSubjectsEncodedWord) {
  const std::pair<std::string, std::string> cases[] = {
      {"headers.eml", "koi8-r"},
      {"mixed.eml", "utf-8"},
      {"dotted.eml", ""},
      {"missing.eml", ""},
  };
  // missing.eml gives an empty charset, as does dotted.eml.
  for (const auto& [file, charset] : cases) EXPECT_EQ(GetMessageCharset(MimePartsMail(file)), charset) << file;
}

TEST(Charsets, NormaliseAndRecogniseNames) {
  const std::pair<std::string, std::string> names[] = {
      {"ISO-8859-1", "iso88591"}, {"Shift_JIS", "shiftjis"}, {"US ASCII", "usascii"}, {"", ""}};
  // Normalising lowercases the name and drops hyphens, underscores and blanks: "Shift_JIS" becomes
  // "shiftjis".
  for (const auto& [name, normalised] : names) EXPECT_EQ(NormalizeCharset(name), normalised) << name;
  for (const char* known : {"usascii", "ibm852", "xuknown", "iso885915", "windows1251", "utf8", "ucs2", "cp1252",
                            "iso10646ucs2"})
    EXPECT_TRUE(IsKnownCharset(known)) << known;
  // IsKnownCharset takes normalised names only, and "ascii" is not accepted even though "usascii"
  // is.
  for (const char* unknown : {"koi8r", "cp866", "ascii", "bigutf", ""}) EXPECT_FALSE(IsKnownCharset(unknown)) << unknown;
}

TEST(LocaleItems, MapAMessageCharsetToItsLanguage) {
  // The spam engine upper-cases a normalised charset and looks for it in
  // each language's list.
  auto languageOf = [](const std::string& charset) {
    // Example: "Shift-JIS" normalises to "shiftjis" and is upper-cased to "SHIFTJIS" before the
    // lookup.
    std::string key = NormalizeCharset(charset);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const TLocaleItem& item : LocaleItems) {
      // Padding both the list and the key with blanks makes only whole entries match, never part
      // of a longer name.
      const std::string list = " " + std::string(item.Charsets) + " ";
      if (list.find(" " + key + " ") != std::string::npos) return std::string(item.Code);
    }
    return std::string();
  };
  EXPECT_EQ(languageOf("Shift-JIS"), "ja");
  EXPECT_EQ(languageOf("euc-kr"), "ko");
  EXPECT_EQ(languageOf("KOI8-R"), "ru");
  EXPECT_EQ(languageOf("big5-hkscs"), "zh");
  EXPECT_EQ(languageOf("iso-8859-1"), "");
  // The table's first and last entries are fixed.
  EXPECT_EQ(LocaleItems.front().Code, "en");
  EXPECT_EQ(LocaleItems.back().Code, "bg");
}

}  // namespace
