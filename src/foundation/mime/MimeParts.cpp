/*
 * Builds TPartHeader records by joining folded header lines and picking out the Content-* fields,
 * then walks a stored message's nested multipart levels to gather the decoded body lines of text
 * parts. PartWalker holds the reader, the stack of open boundaries and the current part's text
 * flag and decoding, and GetMessageText must call Enter for the top header before matching any
 * boundary lines. PartFileName tries several parameter forms for a name, and the charset helpers
 * read, normalise and classify charset names for the LocaleItems language table.
 */
#include "foundation/mime/MimeParts.h"

#include <vector>

#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimePrivate.h"
#include "foundation/mime/MimeUnit.h"
#include "foundation/mime/MimeWeb.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"

using namespace mime_detail;

namespace {

// Cuts to at most 255 bytes on a UTF-8 character boundary; a 300-byte ASCII value keeps its first
// 255 bytes.
std::string Short(std::string_view text) { return std::string(text.substr(0, Utf8CutLength(text, 255))); }

// Looks at one joined header line of a part header.
void InterpretPartLine(const std::string& line, TPartHeader& part) {
  // Skips name.size() bytes, which is correct only after StartsWithNoCase has matched that name at
  // the line start.
  auto restAfter = [&](std::string_view name) { return std::string_view(line).substr(name.size()); };
  if (StartsWithNoCase(line, "content-transfer-encoding:")) {
    part.Encoding = Short(LowerCase(Trim(restAfter("content-transfer-encoding:"))));
  } else if (StartsWithNoCase(line, "content-type:")) {
    // Only the part before the first ";" is kept, lower-cased, so "Text/HTML; charset=x" compares
    // as a bare type.
    part.ContentType = Short(LowerCase(GetToken(std::string(restAfter("content-type:")), 0, ';')));
    part.Name = Short(GetParamValue("name", line, ';', false));
    part.Boundary = Short(GetParamValue("boundary", line, ';', false));
    part.Charset = Short(GetParamValue("charset", line, ';', false));
    // Kept whole so PartFileName can look for a "name*=" parameter in it later.
    part.ContentTypeLine = line;
  } else if (StartsWithNoCase(line, "content-disposition:")) {
    part.Disposition = Short(Trim(restAfter("content-disposition:")));
  } else if (StartsWithNoCase(line, "content-id:")) {
    part.ContentId = Short(Trim(restAfter("content-id:")));
  }
}

// Expects the lower-cased Encoding; "7bit", "8bit", "binary", an empty value or any other unknown
// value all mean tcAsIs.
int TransferCodeOf(std::string_view encoding) {
  if (encoding == "base64") return tcBase64;
  if (encoding == "x-uuencode" || encoding == "uuencode") return tcUUEncode;
  if (encoding == "quoted-printable") return tcQuotedPrintable;
  return tcAsIs;
}

// The walk of GetMessageText: the open multipart levels and the part whose
// body lines come now.
class PartWalker {
 public:
  // Lower-cased so it compares with ContentType, which InterpretPartLine already lower-cased.
  PartWalker(TMessageReader& reader, std::string_view wanted, std::string* charset)
      : reader_(reader), wanted_(LowerCase(wanted)), charset_(charset) {}

  // Reads the part header at the reader's position and makes it current.
  // False when the part limit was reached.
  bool Enter() {
    // parts_ also counts embedded message headers; once MimeMaxParts is reached, GetMessageText
    // ends with false.
    if (parts_ >= MimeMaxParts) return false;
    ReadPartHeader(reader_, {}, part_);
    ++parts_;
    // An rfc822 part's own header follows at once, and reading it replaces part_, so its type and
    // boundary apply; the loop also handles nested ones.
    while (part_.ContentType == "message/rfc822" && parts_ < MimeMaxParts) {
      ReadPartHeader(reader_, {}, part_);
      ++parts_;
    }
    // Past MimeMaxDepth a part with a boundary is treated as a leaf and judged by its type below.
    if (!part_.Boundary.empty() && boundaries_.size() < MimeMaxDepth) {
      boundaries_.push_back(part_.Boundary);
      isText_ = false;
      return true;
    }
    // With no wanted type, an untyped part counts as text/plain, and any part with a "name"
    // parameter is never text.
    isText_ = part_.Name.empty() && (wanted_.empty() ? part_.ContentType == "text/plain" || part_.ContentType.empty()
                                                     : part_.ContentType == wanted_);
    code_ = TransferCodeOf(part_.Encoding);
    // Overwritten for each text part, so the last one met wins.
    if (isText_ && charset_) *charset_ = part_.Charset;
    return true;
  }

  enum class Boundary { None, Opens, Closes };

  // Whether line is a boundary line of an open level, innermost first; the
  // levels inside the matching one are closed.
  Boundary Match(const std::string& line) {
    // Prefix match: with boundary "abc", both "--abc" and "--abc x" open a part, while "--abc--"
    // closes one.
    if (line.size() < 2 || line[0] != '-' || line[1] != '-') return Boundary::None;
    const std::string_view rest = std::string_view(line).substr(2);
    // Searches innermost first; with levels [a, b], the line "--a" drops b and opens a new part of
    // a.
    for (std::size_t level = boundaries_.size(); level-- > 0;) {
      const std::string& b = boundaries_[level];
      if (!rest.starts_with(b)) continue;
      boundaries_.resize(level + 1);
      // rest must be exactly the boundary plus "--", for example "abc--" with length 3 + 2.
      if (rest.size() == b.size() + 2 && rest.ends_with("--")) {
        boundaries_.pop_back();
        isText_ = false;  // an epilogue holds no text
        return Boundary::Closes;
      }
      return Boundary::Opens;
    }
    return Boundary::None;
  }

  bool IsText() const { return isText_; }
  int Code() const { return code_; }

 private:
  TMessageReader& reader_;
  std::string wanted_;
  std::string* charset_;
  TPartHeader part_;
  std::vector<std::string> boundaries_;
  std::size_t parts_ = 0;
  bool isText_ = false;
  int code_ = tcAsIs;
};

}  // namespace

namespace {

// Joins header lines with their continuation lines and interprets each
// joined line; the shared core of ReadPartHeader and ParsePartHeader.
class TPartHeaderBuilder {
 public:
  // Resets part so no field from an earlier header is carried over.
  explicit TPartHeaderBuilder(TPartHeader& part) : part_(part) { part_ = TPartHeader{}; }
  void Add(std::string_view line) {
    part_.Header += line;
    part_.Header += "\r\n";
    ++lines_;
    // The blank or TAB is dropped and the rest is appended with no separator, so "a" + " b" joins
    // to "ab".
    if (!line.empty() && IsBlankOrTab(line[0])) {
      // A continuation with no header before it has nothing to continue.
      if (haveCurrent_) current_.append(line.substr(1));
      return;
    }
    // A new header line completes the previous joined line; Finish interprets the last one.
    if (haveCurrent_) InterpretPartLine(current_, part_);
    current_.assign(line);
    haveCurrent_ = true;
  }
  void Finish() {
    if (haveCurrent_) InterpretPartLine(current_, part_);
    haveCurrent_ = false;
  }
  std::size_t Lines() const { return lines_; }

 private:
  TPartHeader& part_;
  std::string current_;
  bool haveCurrent_ = false;
  std::size_t lines_ = 0;
};

}  // namespace

void ReadPartHeader(TMessageReader& file, std::string_view firstLine, TPartHeader& part) {
  TPartHeaderBuilder builder(part);
  if (!firstLine.empty()) builder.Add(firstLine);
  std::string line;
  // The limits are checked before each read, so Header may pass them by one line; an empty line is
  // consumed and stops the loop.
  while (part.Header.size() <= MimeMaxHeaderBytes && builder.Lines() <= MimeMaxHeaderLines && file.ReadLine(line)) {
    if (line.empty()) break;
    builder.Add(line);
  }
  builder.Finish();
}

void ParsePartHeader(std::string_view header, TPartHeader& part) {
  TPartHeaderBuilder builder(part);
  while (!header.empty()) {
    std::size_t end = header.find_first_of("\r\n");
    const std::string_view line = header.substr(0, end);
    builder.Add(line);
    if (end == std::string_view::npos) break;
    // CR LF is taken as one break, and a lone CR or LF also ends a line: "A\r\nB\rC" gives A, B,
    // C.
    if (header[end] == '\r' && end + 1 < header.size() && header[end + 1] == '\n') ++end;
    header.remove_prefix(end + 1);
  }
  builder.Finish();
}

namespace {

// The parameter's value in its RFC 2231 form (name*=charset'language'text
// with %-escapes); empty when the line has none.
std::string ExtendedParam(const std::string& line, std::string_view name) {
  const std::string lower = LowerCase(line);
  const std::string wanted = std::string(name) + "*=";
  for (std::size_t at = lower.find(wanted); at != std::string::npos; at = lower.find(wanted, at + 1)) {
    // The name must start the line or follow ";", a blank or a TAB, so "name*=" does not match
    // inside "filename*=".
    if (at > 0 && lower[at - 1] != ';' && lower[at - 1] != ' ' && lower[at - 1] != '\t') continue;
    std::string value = GetToken(line.substr(at + wanted.size()), 0, ';');
    value = Trim(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // Drops the charset'language' prefix: "utf-8'en'a%20b" becomes "a%20b", and decoding then
    // gives "a b".
    const std::size_t quote = value.find('\'', value.find('\'') + 1);
    if (value.find('\'') != std::string::npos && quote != std::string::npos) value = value.substr(quote + 1);
    return UrlDecode(value, true);
  }
  return {};
}

}  // namespace

std::string PartFileName(const TPartHeader& part) {
  std::string name = part.Name;
  if (name.empty()) name = ExtendedParam(part.ContentTypeLine, "name");
  if (name.empty() && !part.Disposition.empty()) {
    name = GetParamValue("filename", part.Disposition, ';', false);
    if (name.empty()) name = ExtendedParam(part.Disposition, "filename");
  }
  // Encoded words are decoded only when "=?" is present.
  if (name.find("=?") != std::string::npos) name = DecodeEncodedWords(name);
  return name;
}

bool GetMessageText(const std::string& fileName, std::string& text, std::size_t maxSize, std::string* charset,
                    std::string_view contentType, std::size_t& linePosition) {
  TMessageReader reader(fileName);
  if (!reader.IsOpen()) return false;
  PartWalker walker(reader, contentType, charset);
  // The message's own header is the first part; its boundary, if any, opens the top level.
  walker.Enter();
  std::size_t seen = 0;  // text-part body lines met so far
  std::string line;
  while (reader.ReadLine(line)) {
    // Boundary and dot rules apply only at a line start, never to a piece the reader marks as
    // continuing the line before it.
    const bool lineStart = !reader.ContinuesLine();
    if (lineStart) {
      const auto boundary = walker.Match(line);
      if (boundary == PartWalker::Boundary::Closes) continue;
      if (boundary == PartWalker::Boundary::Opens) {
        if (!walker.Enter()) return false;
        continue;
      }
    }
    if (!walker.IsText()) continue;
    if (lineStart) {
      if (line == ".") return false;
      // Undoes dot-stuffing: "..x" becomes ".x".
      if (!line.empty() && line[0] == '.') line.erase(0, 1);
    }
    // seen counts skipped lines too, so a call with linePosition 10 skips 10 lines, appends the
    // 11th and leaves linePosition at 11.
    if (seen++ < linePosition) continue;
    // Returns before appending, leaving linePosition on this line so the next call starts with it;
    // text can pass maxSize only by the last line appended.
    if (maxSize != 0 && text.size() >= maxSize) return true;
    if (walker.Code() == tcAsIs) {
      text += line;
      text += "\r\n";
    } else {
      text += DecodeTransferLine(walker.Code(), line);
    }
    ++linePosition;
  }
  // Reaching the end of the file means no text line is left.
  return false;
}

std::string GetMessageCharset(const std::string& fileName) {
  const std::string contentType = GetHeaderValue(fileName, "Content-Type: ");
  std::string charset = Trim(GetParamValue("charset", contentType, ';', false));
  if (!charset.empty()) return charset;
  const std::string subject = GetHeaderValue(fileName, "Subject: ");
  const std::size_t word = subject.find("=?");
  if (word == std::string::npos) return {};
  // For "=?utf-8?B?...?=" the text between "=?" and the next "?" gives "utf-8".
  const std::size_t end = subject.find('?', word + 2);
  if (end == std::string::npos) return {};
  return subject.substr(word + 2, end - word - 2);
}

std::string NormalizeCharset(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name)
    if (c != '-' && c != '_' && c != ' ') out.push_back(LowerCase(c));
  return out;
}

bool IsKnownCharset(std::string_view name) {
  // Compares normalised names only; "US-ASCII" must go through NormalizeCharset first.
  if (name == "usascii" || name == "ibm852" || name == "xuknown") return true;
  for (const std::string_view prefix : {"iso8859", "windows", "utf", "ucs", "cp125", "iso10646"})
    if (name.starts_with(prefix)) return true;
  return false;
}

namespace {
constexpr std::string_view kCyrillic = "KOI8R KOI8U KOI8T ISOIR111 CP1251 GEORGIANPS CP1251 PT154 CP866";
}

// The "en" entry has an empty charset list, and several languages share the kCyrillic list.
const std::array<TLocaleItem, 11> LocaleItems = {{
    {"en", ""},
    {"ja",
     "EUCJP JISX020119760 JISX020819830 JISX020819900 JISX020819970 JISX021219900 JISX021320001 JISX021320002 "
     "SHIFT_JIS SHIFTJIS ISO2022JP SJIS JIS7 JISX0201 JISX0208 JISX0212"},
    {"ko", "EUCKR KSC56011987"},
    {"th", "TIS620"},
    {"zh", "GB1988 GB2312 GB231219800 GB18030 GBK BIG5HKSCS BIG5 EUCTW ISO2022CN"},
    {"ru", kCyrillic},
    {"ka", kCyrillic},
    {"tg", kCyrillic},
    {"be", kCyrillic},
    {"uk", kCyrillic},
    {"bg", kCyrillic},
}};
