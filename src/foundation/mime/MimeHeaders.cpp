/*
 * Reads and rewrites message headers. On the reading side, HeaderLines yields header lines from a
 * given text or from a message file and stops at MimeMaxHeaderLines and MimeMaxHeaderBytes.
 * GetHeaderValueEx matches those lines by name in the modes first, last, all and count, optionally
 * only after a marker line. On the writing side, ReadBlock captures the header lines and the body
 * offset, and the add, set and remove functions build a new head from them. WriteFileWithHead
 * writes that head and the body, copied from the offset, into a hidden temporary beside the
 * target, then fsyncs it and renames it over the target.
 */
#include "foundation/mime/MimeHeaders.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/mime/MimePrivate.h"
#include "foundation/mime/MimeReader.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"

using namespace mime_detail;

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kCopyBlock = 65535;

// A folded continuation line starts with a blank or a tab.
bool IsContinuation(std::string_view line) { return !line.empty() && IsBlankOrTab(line[0]); }

// Hands out the lines of a header text or of a message file, and stops at
// the header limits.
class HeaderLines {
 public:
  // A non-empty text wins; the file is opened only when text is empty.
  HeaderLines(const std::string& fileName, std::string_view text) : text_(text), useText_(!text.empty()) {
    if (!useText_) reader_.emplace(fileName);
  }

  // Counts lines and their lengths without line breaks; once a limit is passed Next returns false,
  // even though line holds the line just read, so callers stop there.
  bool Next(std::string& line) {
    if (!Raw(line)) return false;
    ++lines_;
    bytes_ += line.size();
    return lines_ <= MimeMaxHeaderLines && bytes_ <= MimeMaxHeaderBytes;
  }

 private:
  bool Raw(std::string& line) {
    if (!useText_) return reader_->ReadLine(line);
    // Example: "A: 1\r\nB: 2\r\n" yields "A: 1", "B: 2" and then an empty line, which readers take
    // as the end of the header; textPos_ is then past the end.
    if (textPos_ > text_.size()) return false;
    std::size_t lf = text_.find('\n', textPos_);
    if (lf == std::string_view::npos) lf = text_.size();
    std::string_view piece = text_.substr(textPos_, lf - textPos_);
    textPos_ = lf + 1;
    // Strips the CR of a CRLF ending and any trailing blanks or tabs.
    while (!piece.empty() && (IsBlankOrTab(piece.back()) || piece.back() == '\r' || piece.back() == '\n'))
      piece.remove_suffix(1);
    line.assign(piece);
    return true;
  }

  std::string_view text_;
  bool useText_;
  std::size_t textPos_ = 0;
  std::optional<TMessageReader> reader_;
  std::size_t lines_ = 0;
  std::size_t bytes_ = 0;
};

// The header block of an open message: its lines, and where the body begins
// in the file.
struct HeaderBlock {
  std::vector<std::string> lines;
  std::uint64_t bodyOffset = 0;
  // False when the block was cut at a limit: the lines after it were not
  // read and are still header lines.
  bool complete = true;
};

// Stops at end of file or at the empty line, with bodyOffset just after it. At a limit, bodyOffset
// is the start of the line not taken, so the remaining header lines are copied along with the
// body.
HeaderBlock ReadBlock(TMessageReader& reader) {
  HeaderBlock block;
  std::size_t bytes = 0;
  std::string line;
  for (;;) {
    const std::uint64_t lineStart = reader.Offset();
    if (!reader.ReadLine(line)) {
      block.bodyOffset = reader.Offset();
      return block;
    }
    if (line.empty()) {
      block.bodyOffset = reader.Offset();
      return block;
    }
    // Each stored line counts its length plus 2 for the CRLF that JoinLines adds.
    if (block.lines.size() == MimeMaxHeaderLines || bytes + line.size() + 2 > MimeMaxHeaderBytes) {
      block.bodyOffset = lineStart;
      block.complete = false;
      return block;
    }
    bytes += line.size() + 2;
    block.lines.push_back(line);
  }
}

// Every line gets CRLF, and an empty list gives an empty text.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += kCrLf;
  }
  return out;
}

// A value on one header line: trimmed, folds unfolded, any other line break
// turned into a blank, so that no text set by code can start a header line
// of its own.
std::string OneLineValue(std::string_view text) {
  // Example: "a\r\n b" becomes "a b" (the break is dropped because a blank follows), and "a\nb"
  // also becomes "a b".
  const std::string value = TrimWhite(std::string(text));
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    if (value[i] != '\r' && value[i] != '\n') {
      out.push_back(value[i++]);
      continue;
    }
    while (i < value.size() && (value[i] == '\r' || value[i] == '\n')) ++i;
    if (i < value.size() && !IsBlankOrTab(value[i])) out.push_back(' ');
  }
  return out;
}

// With no target, the result goes to the source name plus ".tmp".
std::string OutputNameFor(const std::string& fileName, const std::string& targetName) {
  return targetName.empty() ? fileName + ".tmp" : targetName;
}

// An exclusive new file beside target, named ".<name>.<random>.tmp" so that
// a copy cut short by a crash is hidden and never mistaken for a message.
int CreateTempBeside(const std::string& target, mode_t mode, std::string& tempName) {
  // Only "/" is searched because the caller passes a native path; the base is cut to 100
  // characters to keep the temporary's name short.
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 100);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t r = 0;
    if (::getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
      r = static_cast<std::uint64_t>(::getpid()) * 1000003u + static_cast<std::uint64_t>(attempt);
    char suffix[24];
    // The hidden ".tm$" form of the whole-file replace (FileUnit.h): a
    // leftover in a mailbox folder is never taken for a message.
    std::snprintf(suffix, sizeof suffix, ".%016llx.tm$", static_cast<unsigned long long>(r));
    tempName = folder + "." + base + suffix;
    const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // A descriptor, or -1 at once for any error other than a name clash; a clash tries another
    // random suffix.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Copies the source from offset skip to fd; sourceOpened tells whether the
// source existed. False on a read or write error.
bool CopyBody(const std::string& sourceName, std::uint64_t skip, int fd, bool& sourceOpened) {
  // A missing source returns true with sourceOpened false, so the caller decides what that means;
  // a read error or a failed write returns false.
  const int in = ::open(NativePath(sourceName).c_str(), O_RDONLY | O_CLOEXEC);
  sourceOpened = in >= 0;
  if (in < 0) return true;
  bool ok = ::lseek(in, static_cast<off_t>(skip), SEEK_SET) >= 0;
  std::vector<char> block(kCopyBlock);
  while (ok) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = WriteAll(fd, std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  ::close(in);
  return ok;
}

bool WriteNewHead(const std::string& fileName, const HeaderBlock& block, std::string head,
                  const std::string& targetName, std::string& outputName) {
  // A complete block gets the blank line that separates head and body; a cut block gets none,
  // because the lines copied from bodyOffset are still header lines.
  if (block.complete) head += kCrLf;
  const std::string output = OutputNameFor(fileName, targetName);
  outputName.clear();
  // outputName is set only when the write succeeded.
  if (!WriteFileWithHead(fileName, output, block.bodyOffset, head)) return false;
  outputName = output;
  return true;
}

}  // namespace

// The name is matched as a case-insensitive prefix of the line, so it includes whatever separator
// the caller puts in it; the search ends at the first empty line or at a header limit.
bool GetHeaderValueEx(const std::string& fileName, std::string_view headerName, std::string& value,
                      std::string_view text, std::string_view marker, int mode) {
  value.clear();
  bool found = false;
  std::size_t count = 0;
  const std::string name = LowerCase(Trim(headerName));
  const std::string mark = LowerCase(Trim(marker));
  // With no text, no file name or no name nothing is read; count mode then gives "0".
  if (!(text.empty() && fileName.empty()) && !name.empty()) {
    HeaderLines input(fileName, text);
    // With a marker, lines are skipped up to the first one that starts with it; that line itself
    // is never matched as a header.
    bool searching = mark.empty();
    std::string line;
    bool have = input.Next(line);
    while (have && !line.empty()) {
      if (!searching) {
        searching = StartsWithNoCase(line, mark);
        have = input.Next(line);
        continue;
      }
      if (!StartsWithNoCase(line, name)) {
        have = input.Next(line);
        continue;
      }
      found = true;
      const std::string asWritten = line.substr(0, name.size());
      const std::string_view rest = std::string_view(line).substr(name.size());
      // In all mode the rest of the line is kept as written, with CRLF; in the other modes it is
      // trimmed.
      std::string current = mode == hmAll ? std::string(rest) + "\r\n" : TrimWhite(std::string(rest));
      // The loop leaves have and line on the first line after the header's folds, which the outer
      // loop examines without reading again.
      while ((have = input.Next(line)) && IsContinuation(line)) {
        if (mode == hmAll) {
          current += line;
          current += kCrLf;
        } else {
          // Only the first character of a fold is dropped: "Subject: a" followed by " b" gives
          // "ab".
          current.append(line, 1);
        }
      }
      if (mode == hmFirst) {
        value = std::move(current);
        return true;
      }
      if (mode == hmLast) value = std::move(current);
      if (mode == hmAll) {
        value += asWritten;
        value += current;
        // Each occurrence is added with its name in the original case and closed with
        // HeaderOccurrenceEnd.
        value += HeaderOccurrenceEnd;
      }
      ++count;
    }
  }
  if (mode == hmCount) value = std::to_string(count);
  return found;
}

std::string GetHeaderValue(const std::string& fileName, std::string_view headerName, int mode, std::string_view text,
                           std::string_view marker) {
  std::string value;
  GetHeaderValueEx(fileName, headerName, value, text, marker, mode);
  return value;
}

std::string GetFileHeaderValue(const std::string& fileName, std::string_view headerName) {
  return GetHeaderValue(fileName, headerName, hmFirst);
}

// Finds the first case-insensitive occurrence anywhere in the text, not only at a line start; the
// value runs to the next LF, and without an LF after it the result is empty.
std::string GetTextHeaderValue(std::string_view text, std::string_view headerName) {
  const std::size_t hit = FindNoCase(text, headerName);
  if (hit == std::string_view::npos) return {};
  const std::size_t start = hit + headerName.size();
  const std::size_t lf = text.find('\n', start);
  if (lf == std::string_view::npos) return {};
  return Trim(text.substr(start, lf - start));
}

// Example: "charset" in "text/plain; charset=\"utf-8\"" with ';' gives utf-8. A quoted value runs
// to the next quote, or to the end of the text when none follows. With wordStart the match must
// start the text or follow a line break, blank, ",", ":" or ";".
std::string GetParamValue(std::string_view name, std::string_view text, char separator, bool wordStart) {
  const std::string needle = LowerCase(name) + "=";
  std::size_t from = 0;
  std::size_t hit;
  for (;;) {
    hit = FindNoCase(text, needle, from);
    if (hit == std::string_view::npos) return {};
    if (!wordStart || hit == 0) break;
    const char before = text[hit - 1];
    if (before == '\n' || before == ' ' || before == ',' || before == ':' || before == ';') break;
    from = hit + 1;
  }
  const std::string_view rest = text.substr(hit + needle.size());
  if (!rest.empty() && rest[0] == '"') {
    const std::size_t close = rest.find('"', 1);
    return Trim(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return Trim(rest.substr(0, rest.find(separator)));
}

bool ReadHeaderBlock(const std::string& fileName, std::string& header) {
  header.clear();
  TMessageReader reader(fileName);
  if (!reader.IsOpen()) return false;
  // A block cut at a limit gives only the lines taken.
  header = JoinLines(ReadBlock(reader).lines);
  return true;
}

bool AddHeaderToFile(const std::string& fileName, std::string_view headerName, std::string_view value, bool atTop,
                     const std::string& targetName, std::string& outputName) {
  outputName.clear();
  HeaderBlock block;
  {
    TMessageReader reader(fileName);
    if (!reader.IsOpen()) return false;
    block = ReadBlock(reader);
    // A read error stops before anything is written.
    if (reader.Failed()) return false;
  }
  // The header name goes in as given; the value is made a single line so it cannot add header
  // lines of its own.
  const std::string added = std::string(headerName) + OneLineValue(value) + "\r\n";
  const std::string old = JoinLines(block.lines);
  return WriteNewHead(fileName, block, atTop ? added + old : old + added, targetName, outputName);
}

bool SetHeaderInFile(const std::string& fileName, std::string_view headerName, std::string_view value,
                     bool removeMode, const std::string& targetName, bool addIfMissing, std::string& outputName) {
  outputName.clear();
  HeaderBlock block;
  {
    TMessageReader reader(fileName);
    if (!reader.IsOpen()) return false;
    block = ReadBlock(reader);
    if (reader.Failed()) return false;
  }
  const std::string key = LowerCase(Trim(headerName));
  std::string head;
  bool found = false;
  bool dropping = false;
  for (const std::string& line : block.lines) {
    // Each header line decides whether it is dropped, and its continuation lines share that fate;
    // an empty key drops nothing.
    if (!IsContinuation(line)) dropping = !key.empty() && StartsWithNoCase(line, key);
    if (dropping) {
      found = true;
      continue;
    }
    head += line;
    head += kCrLf;
  }
  // The new value goes at the end of the head, not where the old one stood. When the header was
  // absent and addIfMissing is false, the file is rewritten with its head unchanged.
  if (!removeMode && (found || addIfMissing)) {
    head += headerName;
    head += OneLineValue(value);
    head += kCrLf;
  }
  return WriteNewHead(fileName, block, std::move(head), targetName, outputName);
}

bool RemoveHeaderFromFile(const std::string& fileName, std::string_view headerName, const std::string& targetName,
                          std::string& outputName) {
  return SetHeaderInFile(fileName, headerName, {}, true, targetName, false, outputName);
}

bool WriteFileWithHead(const std::string& sourceName, const std::string& targetName, std::uint64_t skip,
                       std::string_view head) {
  if (targetName.empty()) return false;
  // The old file is checked first so a replaced target can keep its mode.
  const std::string target = NativePath(targetName);
  struct stat old;
  const bool hadOld = ::stat(target.c_str(), &old) == 0;
  std::string temp;
  // The temporary lies in the target's folder, so the rename stays within one file system.
  const int fd = CreateTempBeside(target, 0600, temp);
  if (fd < 0) return false;
  bool sourceOpened = false;
  bool ok = WriteAll(fd, head) && CopyBody(sourceName, skip, fd, sourceOpened);
  // A replaced file keeps its mode; a new one, a message, is the owner's only.
  if (ok && hadOld) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  // The result of close is checked as well, since a write error can first show there.
  ok = (::close(fd) == 0) && ok;
  // The rename replaces the target; the body was already copied into the temporary, so the source
  // may be the target itself.
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // A missing source leaves the target holding only the head, and the result is then false.
  return sourceOpened;
}

void FoldHeader(std::string& line, char foldChar, std::size_t width) {
  if (width == 0 || line.size() <= width) return;
  // from is the 0-based index where the search for the next blank begins.
  std::size_t from = width - 1;
  while (from < line.size()) {
    const std::size_t blank = line.find(' ', from);
    if (blank == std::string::npos) break;
    line[blank] = foldChar;
    line.insert(blank, kCrLf);
    // The next search starts width characters after the new line break, and
    // never before the fold character, which may itself be a blank.
    from = blank + (width > 3 ? width : 3);
  }
}

// Wants a line longer than 10 characters beginning "begin ", token 1 exactly three octal digits,
// and a non-empty token 2 as the name.
bool ParseUUBegin(std::string_view line, std::string& fileName) {
  fileName.clear();
  if (line.size() <= 10 || !StartsWithNoCase(line, "begin ")) return false;
  const std::string text(line);
  const std::string mode = GetToken(text, 1, ' ');
  if (mode.size() != 3) return false;
  for (const char c : mode)
    if (c < '0' || c > '7') return false;
  std::string name = GetToken(text, 2, ' ');
  if (name.empty()) return false;
  fileName = std::move(name);
  return true;
}

std::string ExtractAddress(std::string_view field, bool noBrackets, bool stripComments) {
  std::string result;
  // The last "<" is used; when no ">" follows it, the result is "<>".
  const std::size_t lt = field.rfind('<');
  if (lt != std::string_view::npos) {
    const std::size_t gt = field.find('>', lt + 1);
    result = "<";
    if (gt != std::string_view::npos) result += Trim(field.substr(lt + 1, gt - lt - 1));
    result += ">";
  } else if (field.find('>') == std::string_view::npos) {
    result = "<" + Trim(field) + ">";
  } else {
    result.assign(field);
  }
  // Removes the first and last characters, whatever they are.
  if (noBrackets) result = result.size() >= 2 ? result.substr(1, result.size() - 2) : std::string();
  if (stripComments && result.find_first_of("( ") != std::string::npos) result = StripAddressComments(result);
  // Cut to the length Utf8CutLength gives for 255 bytes.
  result.resize(Utf8CutLength(result, 255));
  return result;
}

std::string StripAddressComments(std::string_view text) {
  std::string out(text);
  for (;;) {
    const std::size_t open = out.find('(');
    if (open == std::string::npos) break;
    const std::size_t close = out.find(')');
    if (close == std::string::npos) {
      // Without any ")", the "(" and the one character after it are erased, and the search
      // repeats.
      out.erase(open, 2);
    } else if (close < open) {
      // A ")" before the first "(" ends the stripping.
      break;
    } else {
      out.erase(open, close - open + 1);
    }
  }
  if (out.find(' ') != std::string::npos) {
    // All blanks go, those inside the address included.
    std::erase(out, ' ');
    out = Trim(out);
  }
  return out;
}

std::string GetAddressDomain(std::string_view address) {
  const std::string bare = ExtractAddress(address, true, false);
  const std::size_t at = bare.find('@');
  // The domain follows the first "@"; without an "@" it is empty.
  if (at == std::string::npos) return {};
  return LowerCase(std::string_view(bare).substr(at + 1));
}

std::string GetAddressLocalPart(std::string_view address) {
  const std::string bare = ExtractAddress(address, true, false);
  // Everything before the first "@", or the whole bare address when there is none.
  return bare.substr(0, bare.find('@'));
}
