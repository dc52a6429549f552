#pragma once
// Transfer encodings of message bodies and headers: the per-line decoders of
// Base64, uuencode and quoted-printable bodies, the single-line
// quoted-printable encoder, the encoded words of header fields, and the
// UTF-8 / UTF-16 conversions of the formats that store 16-bit characters.
// The rest of the unit, the mail message helpers, is declared in the headers
// included at the end (MimeReader.h, MimeHeaders.h, MimeParts.h, MimeDates.h,
// MimeWeb.h), each saying its own contracts.
//
// Texts are bytes; the system's own texts are UTF-8. None of these functions
// reports malformed input:
// - DecodeTransferLine decodes one body line read without its line break;
//   Base64 and uuencode input is filtered (see Base64Decode), bad
//   quoted-printable digits count as 0. A uuencoded line gives exactly the
//   number of bytes its first character counts (cut, or filled up with
//   zeros when the line is shorter). An unknown code gives the line
//   unchanged. Results have no length limit.
// - QPEncode escapes "=", every control character (CR, LF and TAB included)
//   and every byte of 128 or more as "=" and two lower-case hexadecimal
//   digits and inserts no soft line breaks, so the result is one line.
// - DecodeEncodedWords decodes the "=?charset?E?text?=" words of a header
//   value and converts them to UTF-8: UTF-8 and US-ASCII words are taken as
//   they are, ISO-8859-1 words are widened, other charsets go through the C
//   library's iconv; a byte sequence the charset does not define becomes
//   U+FFFD, and a word in a charset iconv does not know keeps its bytes. Text
//   outside the words (the blanks between two words included) is kept
//   exactly. A "=?" that does not begin a complete word is plain text.
// - UTF8ToWide / WideToUTF8 convert between UTF-8 and UTF-16 (surrogate
//   pairs for characters above U+FFFF). Malformed UTF-8 (stray continuation
//   bytes, overlong forms, encoded surrogates, a sequence cut off by the end)
//   and unpaired surrogates become U+FFFD.
//
// Results are new strings owned by the caller; no state, safe from any
// thread.
#include <string>
#include <string_view>

// The transfer-encoding codes of the line and text routines.
enum TransferCode : int {
  tcBase64 = 0,
  tcUUEncode = 1,
  tcAsIs = 2,
  tcQuotedPrintable = 3,
};

std::string DecodeTransferLine(int code, std::string_view line);
// The same into out, whose content it replaces (its storage is reused).
void DecodeTransferLineTo(int code, std::string_view line, std::string& out);
// Code 0: Base64Encode (one line); code 3: QPEncode; any other code: the text
// unchanged.
std::string EncodeTransferText(int code, std::string_view text);

std::string QPEncode(std::string_view text);
// One line of a quoted-printable body: a line ending in "=" (blanks after it
// ignored) is a soft break and gets nothing added; every other line gets
// CR LF. "=" followed by a blank, or too near the end for two digits, stays.
std::string QPDecode(std::string_view line);
// The "Q" encoding of header words: every "=" takes the two following
// characters as hexadecimal digits (a non-digit counts as 0); an "=" with
// fewer than two characters after it stays as written.
std::string QDecode(std::string_view text);

// Unless keepUnderscores is set, "_" in a Q-encoded word becomes a blank.
std::string DecodeEncodedWords(std::string_view text, bool keepUnderscores = false);

std::u16string UTF8ToWide(std::string_view text);
std::string WideToUTF8(std::u16string_view text);

// The mail message helpers of this unit, each seam in its own header.
#include "foundation/mime/MimeDates.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeParts.h"
#include "foundation/mime/MimeReader.h"
#include "foundation/mime/MimeWeb.h"
