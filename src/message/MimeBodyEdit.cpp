// Text inserted into the body of a stored message, and the domain header
// and footer of "tags.dat". The contracts are in MimeBodyEdit.h; the other
// message services of the header live in MessageServices.cpp.
#include "message/MimeBodyEdit.h"
#include "message/MimeBodyEditPrivate.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeUnit.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

namespace mimebodyedit {

// Uses the server temp folder, else the system one. Callers treat an empty name as failure.
std::string NewTempFile() {
  std::string folder = ServerSettings().TempPath();
  if (folder.empty()) folder = GetTempDir();
  return UniqueFileName(IncludeSlash(folder), ".tmp");
}

// An empty name does nothing, and unlink errors are ignored.
void RemoveFile(const std::string& name) {
  if (!name.empty()) ::unlink(NativePath(name).c_str());
}

// ".x" becomes "..x", so no body line can read as the final ".".
std::string DotStuffed(std::string line) {
  if (!line.empty() && line[0] == '.') line.insert(0, 1, '.');
  return line;
}

// Splits on CR, LF or CR LF, dot-stuffs each piece and ends it with CR LF. "a\r\nb\n" writes "a"
// and "b", with no extra empty line for the trailing break. Empty text writes one empty line.
void WriteBodyLines(std::ostream& out, const std::string& text) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find_first_of("\r\n", start);
    out << DotStuffed(text.substr(start, end == std::string::npos ? std::string::npos : end - start)) << "\r\n";
    if (end == std::string::npos) return;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    if (start >= text.size()) return;
  }
}

}  // namespace mimebodyedit

using namespace mimebodyedit;

namespace {

// One line of inserted text in the encoding of the part it goes into.
void WriteInsertedLine(std::ostream& out, const std::string& line, int code) {
  // Base64 gets the line with its CR LF encoded as one block. Quoted-printable is encoded then
  // dot-stuffed, and any other code is written raw through WriteBodyLines.
  if (code == tcBase64)
    out << EncodeTransferText(tcBase64, line + "\r\n") << "\r\n";
  else if (code == tcQuotedPrintable)
    out << DotStuffed(EncodeTransferText(tcQuotedPrintable, line)) << "\r\n";
  else
    WriteBodyLines(out, line);
}

enum class TTextKind { None, Plain, Html };

// Compares the prefix without letter case.
bool StartsWithText(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(std::string_view(text).substr(0, prefix.size()), prefix);
}

// True for an empty rest, so the delimiter checks accept a boundary line followed only by blanks.
bool OnlyBlanksFrom(const std::string& line, std::size_t at) {
  for (std::size_t i = at; i < line.size(); ++i)
    if (line[i] != ' ' && line[i] != '\t') return false;
  return true;
}

// The boundary of a Content-Type line (or its continuation): the text after
// "boundary=", without its quotes when quoted, else up to a ";" or blank.
std::string BoundaryOf(const std::string& line) {
  const std::string lower = LowerCase(line);
  const std::size_t at = lower.find("boundary=");
  if (at == std::string::npos) return {};
  std::string value = line.substr(at + 9);
  if (!value.empty() && value[0] == '"') {
    const std::size_t close = value.find('"', 1);
    return value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  const std::size_t end = value.find_first_of("; \t");
  return Trim(value.substr(0, end));
}

// Copies one message in a single pass while inserting header and footer text. Run copies the
// header block, where the first boundary is learned, then edits either part by part or as a whole.
// header_ and footer_ are references, so the spec strings must outlive the inserter.
class TBodyInserter {
 public:
  TBodyInserter(const std::string& headerSpec, const std::string& footerSpec, const TSMTPConnection* connection)
      : header_(headerSpec), footer_(footerSpec), connection_(connection) {}

  // Writes the edited message; false when the output failed.
  bool Run(TMessageReader& in, std::ostream& out, const std::string& contentType, int code, bool byParts,
           bool mixed) {
    // A message that ends inside its header block has no body to edit.
    const bool hasBody = CopyHeaderBlock(in, out);
    if (hasBody && byParts) CopyByParts(in, out, mixed);
    if (hasBody && !byParts) CopyWhole(in, out, contentType, code);
    out.flush();
    return out.good() && !in.Failed();
  }

  bool AnyPartReceived() const { return received_; }

 private:
  // A line starting with "--boundary" and followed only by blanks, never a continuation piece of
  // an overlong line.
  bool IsDelimiter(const TMessageReader& in, const std::string& line) const {
    return !delimiter_.empty() && !in.ContinuesLine() && line.compare(0, delimiter_.size(), delimiter_) == 0 &&
           OnlyBlanksFrom(line, delimiter_.size());
  }
  bool IsClosing(const TMessageReader& in, const std::string& line) const {
    return !delimiter_.empty() && !in.ContinuesLine() && line.compare(0, delimiter_.size(), delimiter_) == 0 &&
           line.compare(delimiter_.size(), 2, "--") == 0 && OnlyBlanksFrom(line, delimiter_.size() + 2);
  }
  // A line of the message as it was. The piece of an overlong line that
  // follows the first is written as a line of its own, dot-stuffed, so that
  // it can never pass for the final "." line.
  static void CopyLine(std::ostream& out, const TMessageReader& in, const std::string& line) {
    out << (in.ContinuesLine() ? DotStuffed(line) : line) << "\r\n";
  }
  static bool IsTerminator(const TMessageReader& in, const std::string& line) {
    return line == "." && !in.ContinuesLine();
  }

  // Copies the header block with the empty line after it; false when the
  // message ended first (at its end or its final ".").
  bool CopyHeaderBlock(TMessageReader& in, std::ostream& out) {
    std::string line;
    bool inContentType = false;
    // Each line is copied before it is tested, so the blank separator line and any terminator
    // reach the output.
    while (in.ReadLine(line)) {
      CopyLine(out, in, line);
      if (IsTerminator(in, line)) return false;
      if (line.empty()) {
        // An empty continuation piece is not the empty line that ends the header block.
        if (!in.ContinuesLine()) return true;
        continue;
      }
      const bool continuation = line[0] == ' ' || line[0] == '\t';
      // inContentType stays set across folded lines, so a boundary given on a continuation line is
      // still found.
      if (!continuation) inContentType = StartsWithText(line, "content-type:");
      // Only the first boundary seen in the header block is used.
      if (delimiter_.empty() && inContentType && LowerCase(line).find("boundary") != std::string::npos) {
        const std::string boundary = BoundaryOf(line);
        if (!boundary.empty()) delimiter_ = "--" + boundary;
      }
    }
    return false;
  }

  // A new text part of the kind the file pair's files make.
  void WriteNewPart(std::ostream& out, const std::string& spec) {
    // The new part is HTML when the spec names an ".htm" file, else plain text. It is declared
    // 7bit and copied without transfer encoding.
    const bool html = HasInsertFile(true, spec);
    out << (html ? "Content-Type: text/html" : "Content-Type: text/plain") << "\r\n";
    out << "Content-Transfer-Encoding: 7bit\r\n\r\n";
    CopyTemplateFile(SelectInsertFile(html, spec), out, connection_, tcAsIs);
    out << "\r\n";
  }

  // Messages that are not edited part by part: single-part messages and
  // multiparts other than alternative (and mixed on the first pass).
  void CopyWhole(TMessageReader& in, std::ostream& out, const std::string& contentType, int code) {
    // For a multipart, the header text becomes a new part right after the first delimiter. For a
    // single part, it is written before the first body line in the body's own encoding.
    bool headerPending = !header_.empty() && !delimiter_.empty();
    if (!header_.empty() && delimiter_.empty())
      CopyTemplateFile(SelectInsertFileForType(contentType, header_), out, connection_, code);
    std::string line;
    while (in.ReadLine(line)) {
      if (headerPending && IsDelimiter(in, line)) {
        CopyLine(out, in, line);
        WriteNewPart(out, header_);
        out << delimiter_ << "\r\n";
        headerPending = false;
        continue;
      }
      // A message that ends without "." or a closing delimiter gets no footer.
      if (!footer_.empty() && (IsTerminator(in, line) || IsClosing(in, line))) {
        if (delimiter_.empty()) {
          CopyTemplateFile(SelectInsertFileForType(contentType, footer_), out, connection_, code);
        } else {
          out << delimiter_ << "\r\n";
          WriteNewPart(out, footer_);
          out << delimiter_ << "--\r\n";
        }
        // What followed the closing line (the epilogue) is not kept.
        out << ".\r\n";
        return;
      }
      CopyLine(out, in, line);
      if (IsTerminator(in, line)) return;
    }
  }

  // The text of a part of the given kind, in the part's encoding.
  void WritePartText(std::ostream& out, const std::string& spec, TTextKind kind, int code) {
    // Plain parts get the plain file. HTML parts take the ".htm" file, else the plain file wrapped
    // in <PRE>, else nothing.
    if (kind == TTextKind::Plain) {
      CopyTemplateFile(SelectInsertFile(false, spec), out, connection_, code);
      return;
    }
    const std::string html = SelectInsertFile(true, spec);
    if (!html.empty()) {
      CopyTemplateFile(html, out, connection_, code);
      return;
    }
    const std::string text = SelectInsertFile(false, spec);
    if (text.empty()) return;
    WriteInsertedLine(out, "<HTML><BODY><PRE>", code);
    CopyTemplateFile(text, out, connection_, code);
    WriteInsertedLine(out, "</PRE></BODY></HTML>", code);
  }

  void CopyByParts(TMessageReader& in, std::ostream& out, bool mixed) {
    TTextKind current = TTextKind::None;
    int currentCode = tcAsIs;
    // Writes the footer of the text part being left, if any, in that part's encoding.
    auto endPart = [&] {
      if (current != TTextKind::None && !footer_.empty()) WritePartText(out, footer_, current, currentCode);
      current = TTextKind::None;
    };
    std::string line;
    while (in.ReadLine(line)) {
      if (IsTerminator(in, line)) {
        endPart();
        out << ".\r\n";
        return;
      }
      if (IsClosing(in, line)) {
        endPart();
        CopyLine(out, in, line);
        continue;
      }
      if (!IsDelimiter(in, line)) {
        CopyLine(out, in, line);
        continue;
      }
      endPart();
      CopyLine(out, in, line);
      TPartHeader part;
      // Reads the part header from in and leaves the reader at the part's body.
      ReadPartHeader(in, "", part);
      out << part.Header;
      // The empty line that ended the part header; a header cut at the
      // limits has none, and its rest is copied as the part's body.
      const auto headerLines = static_cast<std::size_t>(std::count(part.Header.begin(), part.Header.end(), '\n'));
      if (part.Header.size() <= MimeMaxHeaderBytes && headerLines <= MimeMaxHeaderLines) out << "\r\n";
      // A part counts as an attachment when it has a name or its disposition mentions a filename,
      // and such a part is never edited.
      const bool attachment = !part.Name.empty() || LowerCase(part.Disposition).find("filename") != std::string::npos;
      TTextKind kind = TTextKind::None;
      if (!attachment && part.ContentType == "text/plain") kind = TTextKind::Plain;
      if (!attachment && part.ContentType == "text/html") kind = TTextKind::Html;
      // In a mixed message only the first text part is edited. Parts of other types, including
      // nested multiparts, are copied untouched.
      if (kind == TTextKind::None || (mixed && received_)) continue;
      received_ = true;
      current = kind;
      currentCode = TransferEncodingCode(part.Encoding);
      if (!header_.empty()) WritePartText(out, header_, current, currentCode);
    }
    // A message without a final "." still gets the footer of its last text part.
    endPart();
  }

  const std::string& header_;
  const std::string& footer_;
  const TSMTPConnection* connection_;
  std::string delimiter_;
  bool received_ = false;
};

}  // namespace

// Case and surrounding blanks are ignored. Anything else, including empty, is tcAsIs.
int TransferEncodingCode(const std::string& value) {
  const std::string code = LowerCase(Trim(value));
  if (code == "base64") return tcBase64;
  if (code == "quoted-printable") return tcQuotedPrintable;
  return tcAsIs;
}

// The spec lists files separated by ";". The first non-empty item is returned whose lower-cased
// name contains ".htm" (for html) or does not (for plain). With "f.txt; f.html", html gives
// "f.html" and plain gives "f.txt". Stepping past the end ends the loop.
std::string SelectInsertFile(bool html, const std::string& spec) {
  std::size_t start = 0;
  while (start <= spec.size()) {
    std::size_t end = spec.find(';', start);
    if (end == std::string::npos) end = spec.size();
    const std::string item = Trim(std::string_view(spec).substr(start, end - start));
    if (!item.empty() && (LowerCase(item).find(".htm") != std::string::npos) == html) return item;
    start = end + 1;
  }
  return {};
}

bool HasInsertFile(bool html, const std::string& spec) { return !SelectInsertFile(html, spec).empty(); }

std::string SelectInsertFileForType(const std::string& contentType, const std::string& spec) {
  return SelectInsertFile(LowerCase(contentType).find("text/html") != std::string::npos, spec);
}

// False for an empty name, an unopened file or a read failure. Lines already written stay in
// output.
bool CopyTemplateFile(const std::string& fileName, std::ostream& output, const TSMTPConnection* connection, int code) {
  if (fileName.empty()) return false;
  TMessageReader reader(fileName);
  if (!reader.IsOpen()) return false;
  std::string line;
  while (reader.ReadLine(line))
    WriteInsertedLine(output, connection ? ExpandSystemVariables(*connection, line) : line, code);
  return !reader.Failed();
}

// Returns the name of the edited copy, or messageFile itself when there is nothing to insert or
// any step fails. The input is deleted only after a successful edit.
std::string InsertBodyText(const std::string& messageFile, const std::string& headerSpec,
                           const std::string& footerSpec, bool secondPass, bool deleteInput,
                           const TSMTPConnection* connection) {
  if (headerSpec.empty() && footerSpec.empty()) return messageFile;
  const std::string contentType = GetHeaderValue(messageFile, "Content-Type: ");
  const int code = TransferEncodingCode(GetHeaderValue(messageFile, "Content-Transfer-Encoding: "));
  const std::string lowerType = LowerCase(contentType);
  const bool alternative = lowerType.find("multipart/alternative") != std::string::npos;
  // A second pass treats a mixed message as a whole message.
  const bool mixed = !secondPass && lowerType.find("multipart/mixed") != std::string::npos;

  TMessageReader in(messageFile);
  if (!in.IsOpen()) return messageFile;
  const std::string output = NewTempFile();
  if (output.empty()) return messageFile;
  TBodyInserter inserter(headerSpec, footerSpec, connection);
  bool written = false;
  {
    std::ofstream out(NativePath(output), std::ios::binary | std::ios::trunc);
    written = out && inserter.Run(in, out, contentType, code, alternative || mixed, mixed);
  }
  if (!written) {
    RemoveFile(output);
    return messageFile;
  }
  std::string result = output;
  // No text part was found by parts, so the message is redone as a whole. That result is kept only
  // when it is a new file. The input is kept for that pass and deleted only below.
  if (mixed && !inserter.AnyPartReceived()) {
    const std::string second = InsertBodyText(messageFile, headerSpec, footerSpec, true, false, connection);
    if (second != messageFile) {
      RemoveFile(output);
      result = second;
    }
  }
  if (deleteInput) RemoveFile(messageFile);
  return result;
}

// "tags.dat" lines: 1 and 2 are header and footer for flagged senders, 3 and 4 for flags 0, and 5
// holds the flags. The domain's file is used when it exists, else the server-wide one.
std::string ApplyDomainTags(const std::string& recipient, const std::string& sender, const std::string& messageFile,
                            const TSMTPConnection* connection) {
  std::string alias, domain;
  SplitAddress(ExtractAddress(recipient, true), alias, domain);
  // The console keeps a domain's files under the ASCII form of its name.
  std::string file = domain.empty() ? std::string() : DomainConfigFolder(ConvertDomainIDN(domain, true));
  if (!file.empty()) file += "tags.dat";
  if (file.empty() || FileSizeOf(file) < 0) file = IncludeSlash(ConfigFolder()) + "tags.dat";
  bool ioError = false;
  const std::string text = FileSizeOf(file) >= 0 ? LoadFileToString(file, false, &ioError) : std::string();
  if (text.empty() || ioError) return messageFile;
  std::vector<std::string> lines = SplitLines(text);
  // Missing lines become empty, so a short file gives empty specs.
  lines.resize(5);
  for (std::string& line : lines) line = StripComments(line);
  const std::int64_t flags = StrToNum(lines[4]);
  std::string headerSpec, footerSpec;
  if (flags == 0) {
    headerSpec = lines[2];
    footerSpec = lines[3];
  } else {
    std::string senderAlias, senderDomain;
    SplitAddress(ExtractAddress(sender, true), senderAlias, senderDomain);
    const bool localSender = !senderDomain.empty() && IsLocalDomain(senderDomain);
    if ((localSender && (flags & 1) != 0) || (!localSender && (flags & 4) != 0)) {
      headerSpec = lines[0];
      footerSpec = lines[1];
    }
  }
  if (headerSpec.empty() && footerSpec.empty()) return messageFile;
  return InsertBodyText(messageFile, headerSpec, footerSpec, false, false, connection);
}
