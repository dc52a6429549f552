#pragma once
// MIME parts of stored messages: reading one part header, walking a message's
// parts to collect the text of the wanted type, the message's charset, and
// the charset names and the language-to-charset table of the spam engine.
//
// ReadPartHeader reads one header block from the reader's position up to
// its empty line (which it consumes), or to the end of the input, or to the
// header limits of MimeReader.h. Every line it reads goes into Header with
// CR LF. A header line is joined with its continuation lines (each without
// its first character, no separator) before it is looked at; names compare
// without regard to ASCII letter case. ContentType and Encoding are lower
// case; the parameters keep their case. The short fields (ContentType, Name,
// Boundary, Charset, Encoding, Disposition, ContentId) are at most 255 bytes,
// cut on a UTF-8 character boundary. A later header of the same name
// replaces an earlier one.
//
// GetMessageText walks the message (limits as in MimeReader.h) and appends
// the decoded body lines of every text part to text, in order: a part
// without a "name" parameter whose type is contentType, or, when contentType
// is empty, "text/plain" or no type at all. A part with a boundary holds
// sub-parts, each started by a line beginning with "--" + boundary and ended
// by the line "--" + boundary + "--"; a boundary line of an enclosing
// multipart also ends the inner ones, so a missing closing line loses no
// text that follows it. A "message/rfc822" part's own header is read at
// once and its type and boundary apply. Body lines of text parts: the line
// "." ends the message, a leading "." is dropped, and the line is decoded by
// the part's transfer encoding (base64, uuencode, quoted-printable, else as
// it is plus CR LF). The first linePosition such lines are skipped; each
// appended line adds one to linePosition. When maxSize is not 0 the walk
// stops before a line once text has reached maxSize (text may pass it by
// less than one line). The result is true when a text line is left for the
// next call; false when the message was read to its end (or the "." line,
// or the part limit, ended it), or when the file cannot be opened (text is
// then unchanged). charset, when given, receives the charset parameter of
// the last text part met.
//
// No function throws; results are owned by the caller; no shared state, so
// every function is safe from any thread.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/mime/MimeReader.h"

struct TPartHeader {
  std::string ContentType;  // "type/subtype", no parameters
  std::string Name;         // the "name" parameter of Content-Type
  std::string Boundary;
  std::string Charset;
  std::string Encoding;         // Content-Transfer-Encoding
  std::string Header;           // every line read, each followed by CR LF
  std::string ContentTypeLine;  // the whole joined Content-Type line
  std::string Disposition;      // the Content-Disposition value
  std::string ContentId;        // the Content-ID value
};

// firstLine, when not empty, is a header line the caller has already read.
void ReadPartHeader(TMessageReader& file, std::string_view firstLine, TPartHeader& part);
// The same reading of a header block the caller has already taken out of
// the message: lines end at CR LF, CR or LF; every line goes into Header
// with CR LF.
void ParsePartHeader(std::string_view header, TPartHeader& part);

// The part's file name as a mail reader shows it: the Content-Type "name",
// else the Content-Disposition "filename", in the plain, the encoded-word
// (decoded by DecodeEncodedWords) or the RFC 2231 form (%-escapes decoded,
// charset and language dropped). Not cut, not cleaned: the caller decides
// what the name may hold before it uses it.
std::string PartFileName(const TPartHeader& part);

bool GetMessageText(const std::string& fileName, std::string& text, std::size_t maxSize, std::string* charset,
                    std::string_view contentType, std::size_t& linePosition);

// The trimmed charset parameter of the Content-Type header; else the charset
// of the first encoded word of the Subject header; else empty.
std::string GetMessageCharset(const std::string& fileName);

// Lower case without "-", "_" and blanks.
std::string NormalizeCharset(std::string_view name);
// True for "usascii", "ibm852", "xuknown" and names beginning with
// "iso8859", "windows", "utf", "ucs", "cp125" or "iso10646".
bool IsKnownCharset(std::string_view normalizedName);

// A language code and the normalised charsets, separated by blanks, that
// count as that language.
struct TLocaleItem {
  std::string_view Code;
  std::string_view Charsets;
};
extern const std::array<TLocaleItem, 11> LocaleItems;
