/*
 * Parses, formats and stores member-file lines. ParseMemberLines splits a file's text at LF into
 * ParseMemberLine records, and FormatMemberLines turns records back into CR LF text;
 * ReadMemberFile and WriteMemberFile put both around the file layer. The parameters field is
 * converted between its "&"-joined, percent-encoded form and the dialog's one-pair-a-line text.
 * Rights texts are mapped to rows of the two combo tables. SaveListFile is the writer behind
 * WriteMemberFile and the other list files.
 */
#include "store/accounts/MemberFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeWeb.h"
#include "store/remote/RemoteFiles.h"

namespace {

constexpr std::size_t kMaxParamName = 255;

// The name cut to its limit on a UTF-8 character boundary.
std::string CutName(std::string name) {
  // A longer name is cut by stepping back from byte 255 over UTF-8 continuation bytes (10xxxxxx)
  // to the lead byte of the character that straddles the limit, and that character is dropped
  // whole; a three-byte character at bytes 254 to 256 leaves 254 bytes.
  if (name.size() <= kMaxParamName) return name;
  std::size_t end = kMaxParamName;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
  return name;
}

}  // namespace

TMemberLine ParseMemberLine(std::string_view line) {
  TMemberLine entry;
  entry.Line = Trim(line);
  const std::string_view text = entry.Line;
  // Only the first two ";" split the line: "a@b;3;x=1;y" gives member "a@b", rights "3" and
  // parameters "x=1;y", and a line without ";" leaves rights and parameters empty.
  const std::size_t first = text.find(';');
  entry.Member = Trim(text.substr(0, first));
  if (first == std::string_view::npos) return entry;
  const std::size_t second = text.find(';', first + 1);
  entry.Rights = Trim(text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                               : second - first - 1));
  if (second != std::string_view::npos) entry.Params = Trim(text.substr(second + 1));
  return entry;
}

std::vector<TMemberLine> ParseMemberLines(const std::string& text) {
  std::vector<TMemberLine> lines;
  std::size_t start = 0;
  // "<=" lets a last line without LF be parsed; text that ends in LF yields one empty piece at the
  // end, which the empty check drops, and the CR of a CR LF end is taken off by Trim.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    TMemberLine entry = ParseMemberLine(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (!entry.Line.empty()) lines.push_back(std::move(entry));
  }
  return lines;
}

std::string FormatMemberLine(const std::string& member, const std::string& rights, const std::string& params) {
  // Both separators stay when only one field is set: member "x", rights "" and parameters "a=1&"
  // give "x;;a=1&", so the parameters still land in field 3.
  if (rights.empty() && params.empty()) return member;
  return member + ";" + rights + ";" + params;
}

std::string FormatMemberLines(const std::vector<TMemberLine>& lines) {
  std::string text;
  for (const TMemberLine& line : lines) text += FormatMemberLine(line.Member, line.Rights, line.Params) + "\r\n";
  return text;
}

std::string DecodeMemberParams(std::string_view field) {
  std::string out;
  std::size_t start = 0;
  // Example: "a=1&b" gives "a=1" CR LF "b=" CR LF; a piece without "=" yields its name and an
  // empty value.
  while (start < field.size()) {
    std::size_t end = field.find('&', start);
    if (end == std::string_view::npos) end = field.size();
    const std::string_view piece = field.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = piece.find('=');
    out += Trim(piece.substr(0, eq));
    out += "=";
    if (eq != std::string_view::npos) out += UrlDecode(Trim(piece.substr(eq + 1)));
    out += "\r\n";
    // A field ending in "&" has no empty piece after it; "a&&b" does.
    if (end == field.size()) break;
  }
  return out;
}

std::string EncodeMemberParams(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // The same "<=" loop as ParseMemberLines counts a last line without LF, and every kept line ends
  // in "&": "a=1" LF "b" gives "a=", the encoded "1", then "&b=&".
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    const std::size_t eq = line.find('=');
    out += CutName(Trim(std::string_view(line).substr(0, eq)));
    out += "=";
    if (eq != std::string::npos) out += UrlEncode(Trim(std::string_view(line).substr(eq + 1)));
    out += "&";
  }
  return out;
}

int MemberRightsCode(const std::string& rights) {
  const std::string text = Trim(rights);
  std::size_t i = 0;
  bool negative = false;
  // One leading sign is allowed. A sign alone, an empty text, any other character or a value above
  // 2147483647 gives 0: "-5" is -5, "12a" is 0 and "-2147483648" is 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    if (value > 0x7FFFFFFF) return 0;
  }
  return static_cast<int>(negative ? -value : value);
}

std::optional<int> MailingListRightsRow(const std::string& rights) {
  // Several codes share a row: 4 and 7 both select "Digest receive & Post", and 2 and 6 both
  // select "Post only"; every code from 0 to 7 has a row.
  switch (MemberRightsCode(rights)) {
    case 0: return 0;
    case 3: return 1;
    case 4:
    case 7: return 2;
    case 1: return 3;
    case 5: return 4;
    case 2:
    case 6: return 5;
    default: return std::nullopt;
  }
}

std::optional<int> GroupwareRightsRow(const std::string& rights) {
  // The mask drops every bit above the seventh, so 131 (128 + 3) selects row 1; -1 masks to 127
  // and finds no row.
  const int code = MemberRightsCode(rights) & 0x7F;
  for (std::size_t row = 0; row < kGroupwareRightsRows.size(); ++row)
    if (kGroupwareRightsRows[row].Code == code) return static_cast<int>(row);
  return std::nullopt;
}

std::string GroupwareRightsCode(int row) {
  if (row < 0 || row >= static_cast<int>(kGroupwareRightsRows.size())) return "";
  return std::to_string(kGroupwareRightsRows[static_cast<std::size_t>(row)].Code);
}

TMemberFileRead ReadMemberFile(const std::string& fileName, std::vector<TMemberLine>& lines) {
  lines.clear();
  std::string text;
  switch (LoadLocalFile(fileName, text)) {
    case TFetchResult::Ok: lines = ParseMemberLines(text); return TMemberFileRead::Ok;
    case TFetchResult::Missing: return TMemberFileRead::Missing;
    case TFetchResult::Failed: break;
  }
  return TMemberFileRead::Failed;
}

bool WriteMemberFile(const std::string& fileName, const std::vector<TMemberLine>& lines) {
  return SaveListFile(FormatMemberLines(lines), fileName);
}

bool SaveListFile(const std::string& text, const std::string& fileName, bool append) {
  if (fileName.empty()) return false;
  const bool exists = FileSizeOf(fileName) >= 0;
  // A missing file is created private by SavePrivateStringToFile; an existing one is replaced
  // through SaveStringToFile, keeping its mode.
  if (!append) return exists ? SaveStringToFile(text, fileName) : SavePrivateStringToFile(text, fileName);
  if (!exists) {
    // Made empty first with its mode: the append then only adds to it.
    const std::string native = NativePath(fileName);
    // O_NOFOLLOW makes the open fail on a link in the last component, and the file gets mode 0600
    // before the append; on ENOENT the parent folders are made with ForceDirs and the open is
    // tried once more.
    const auto create = [&] { return ::open(native.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); };
    int fd = create();
    const std::size_t slash = native.rfind('/');
    if (fd < 0 && errno == ENOENT && slash != std::string::npos && slash > 0 && ForceDirs(native.substr(0, slash)))
      fd = create();
    if (fd >= 0) ::close(fd);
  }
  return SaveStringToFile(text, fileName, false, true);
}
