#include "foundation/mime/MimeUnit.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/mime/Base64.h"

namespace {

using namespace std::string_literals;

TEST(DecodeTransferLine, DecodesEachCode) {
  struct Case {
    int code;
    std::string line;
    std::string expected;
  } cases[] = {
      {tcBase64, "YWJj", "abc"},
      {tcBase64, "YW Jj==", "abc"},
      {tcUUEncode, "#0V%T", "Cat"},
      {tcUUEncode, "\"0V%T", "Ca"},   // the count cuts the decoded bytes
      {tcUUEncode, "`", ""},          // the end-of-data line
      {tcUUEncode, " 0V%T", ""},      // a blank counts 0 bytes
      // Lines as binascii.b2a_uu writes them: a blank is 0.
      {tcUUEncode, "&    86)C", "\0\0\0abc"s},
      {tcUUEncode, "&80      ", "a\0\0\0\0\0"s},
      // A line that lost its trailing blanks, or any line shorter than its
      // count: the missing bytes are zeros.
      {tcUUEncode, "&80", "a\0\0\0\0\0"s},
      {tcUUEncode, "#80!", "a\0@"s},                 // the last digit of a group went
      {tcUUEncode, "*/4D_,3T@/S$](", "=I?1= ?1= "},  // and two of another
      {tcUUEncode, "$0V%T", "Cat\0"s},
      {tcUUEncode, "!", "\0"s},
      {tcUUEncode, "", ""},
      {tcAsIs, "as =3D is", "as =3D is"},
      {tcQuotedPrintable, "caf=E9=", "caf\xE9"},
      {tcQuotedPrintable, "line", "line\r\n"},
      {7, "kept =3D", "kept =3D"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeTransferLine(c.code, c.line), c.expected) << c.code << " " << c.line;
}

TEST(DecodeTransferLine, LongLinesAreNotCut) {
  std::string data;
  for (int i = 0; i < 600; ++i) data.push_back(static_cast<char>(i * 31));
  EXPECT_EQ(DecodeTransferLine(tcBase64, Base64Encode(data)), data);
  const std::string plain(400, 'q');
  EXPECT_EQ(DecodeTransferLine(tcQuotedPrintable, plain), plain + "\r\n");
  EXPECT_EQ(DecodeTransferLine(tcAsIs, plain), plain);
}

TEST(EncodeTransferText, ChoosesEncodingByCode) {
  EXPECT_EQ(EncodeTransferText(tcBase64, "abc"), "YWJj");
  EXPECT_EQ(EncodeTransferText(tcQuotedPrintable, "a=b"), "a=3db");
  EXPECT_EQ(EncodeTransferText(tcUUEncode, "a=b"), "a=b");
  EXPECT_EQ(EncodeTransferText(tcAsIs, "a=b"), "a=b");
  EXPECT_EQ(EncodeTransferText(-1, "a=b"), "a=b");
}

TEST(QPEncode, EscapesEqualsControlsAndEightBitInLowerCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"a=b", "a=3db"},
      {"caf\xC3\xA9", "caf=c3=a9"},
      {"one\r\ntwo", "one=0d=0atwo"},
      {"tab\there ~", "tab=09here ~"},  // the blank and printable ASCII stay
      {"\x7F\x80\xFF", "\x7F=80=ff"},
      {"", ""},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(QPEncode(plain), encoded) << plain;
}

TEST(QPDecode, HandlesEscapesSoftBreaksAndStrayEquals) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf=E9=", "caf\xE9"},        // soft break: no line end added
      {"soft=  \t", "soft"},         // blanks after the soft break are padding
      {"=", ""},
      {"line", "line\r\n"},
      {"", "\r\n"},
      {"a=3Db=3db", "a=b=b\r\n"},    // either letter case
      {"x= y", "x= y\r\n"},          // "=" before a blank stays with it
      {"x=4 y", "x=4 y\r\n"},        // a blank as the second character too
      {"ab=4", "ab=4\r\n"},          // too near the end for two digits
      {"a=G1", "a\x01\r\n"},         // a non-digit counts as 0
      {"=3D=", "="},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(QPDecode(line), expected) << line;
}

TEST(QPDecode, ReversesQPEncode) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(QPDecode(QPEncode(all)), all + "\r\n");
}

TEST(QDecode, ReplacesEscapesAndCopiesTheRest) {
  EXPECT_EQ(QDecode("Caf=E9_au=20lait"), "Caf\xE9_au lait");
  EXPECT_EQ(QDecode("=3d=3D"), "==");
  EXPECT_EQ(QDecode("plain"), "plain");
  // An "=" without its two digits at the end stays as written, never a NUL.
  for (const std::string tail : {"=", "=4", "=0"}) EXPECT_EQ(QDecode("end" + tail), "end" + tail) << tail;
  EXPECT_EQ(DecodeEncodedWords("=?US-ASCII?Q?a=?="), "a=");
}

TEST(DecodeEncodedWords, DecodesAndConvertsToUtf8) {
  struct Case {
    std::string header;
    std::string expected;
  } cases[] = {
      // RFC 2047 section 8.
      {"=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "Keith Moore <moore@cs.utk.edu>"},
      {"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?=", "Keld J\xC3\xB8rn Simonsen"},
      {"=?ISO-8859-1?Q?Andr=E9?= Pirard", "Andr\xC3\xA9 Pirard"},
      {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=", "If you can read this yo"},
      {"=?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=", "u understand the example."},
      {"=?iso-8859-1?Q?Caf=E9_au_lait?=", "Caf\xC3\xA9 au lait"},
      {"Re: =?utf-8?B?w6k=?= x", "Re: \xC3\xA9 x"},
      {"=?UTF-8?q?=E2=82=AC?=", "\xE2\x82\xAC"},
      // Other charsets through the C library, a stateful one included.
      {"=?ISO-8859-2?Q?=B1?=", "\xC4\x85"},
      {"=?koi8-r?B?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},
      // Bytes the charset does not define become U+FFFD; the rest survives.
      {"=?iso-2022-jp?Q?a=FFb?=", "a\xEF\xBF\xBD" "b"},
      // An unknown charset, or a name that is not a name, keeps the bytes.
      {"=?x-unknown?Q?caf=E9?=", "caf\xE9"},
      {"=?../../tmp/x?Q?caf=E9?=", "caf\xE9"},
      // An unknown encoding letter passes the encoded text through.
      {"=?utf-8?X?a=41?=", "a=41"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeEncodedWords(c.header), c.expected) << c.header;
}

TEST(DecodeEncodedWords, KeepsPlainTextAndBlanksBetweenWords) {
  EXPECT_EQ(DecodeEncodedWords("(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)"), "(a b)");
  EXPECT_EQ(DecodeEncodedWords("  lead  =?utf-8?Q?x?=  mid\t=?utf-8?Q?y?= tail \t\r\n"), "  lead  x  mid\ty tail");
  EXPECT_EQ(DecodeEncodedWords("no words at all"), "no words at all");
}

TEST(DecodeEncodedWords, KeepUnderscoreFlag) {
  EXPECT_EQ(DecodeEncodedWords("=?iso-8859-1?Q?Caf=E9_au_lait?=", true), "Caf\xC3\xA9_au_lait");
  EXPECT_EQ(DecodeEncodedWords("=?utf-8?B?X18=?=", false), "__");  // only Q words translate "_"
}

TEST(DecodeEncodedWords, IncompleteWordsArePlainText) {
  const std::pair<std::string, std::string> cases[] = {
      {"a =? b ?= c", "a =? b ?= c"},
      {"=?utf-8?Q?open", "=?utf-8?Q?open"},
      {"=?utf-8?Q=?", "=?utf-8?Q=?"},
      {"?= before =?utf-8?Q?x?=", "?= before x"},
      {"=? =?utf-8?Q?x?=", "=? x"},
      {"=?utf-8?Q?" "?=", ""},
      {"=?=", "=?="},
  };
  for (const auto& [header, expected] : cases) EXPECT_EQ(DecodeEncodedWords(header), expected) << header;
}

TEST(WideText, ConvertsBetweenUtf8AndUtf16) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // above U+FFFF: a surrogate pair
  };
  for (const auto& [utf8, wide] : cases) {
    EXPECT_EQ(UTF8ToWide(utf8), wide) << utf8;
    EXPECT_EQ(WideToUTF8(wide), utf8) << utf8;
  }
}

TEST(WideText, MalformedInputBecomesReplacementCharacters) {
  const std::pair<std::string, std::u16string> fromUtf8[] = {
      {"a\x80" "b", u"a\uFFFDb"},            // stray continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"x\xE2\x82", u"x\uFFFD"},             // cut off by the end
      {"\xE2\x82x", u"\uFFFDx"},
      {"\xF5\x80", u"\uFFFD\uFFFD"},
  };
  for (const auto& [utf8, wide] : fromUtf8) EXPECT_EQ(UTF8ToWide(utf8), wide) << utf8;

  EXPECT_EQ(WideToUTF8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(WideToUTF8(std::u16string{char16_t(0xDC00), char16_t(0xD800)}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
