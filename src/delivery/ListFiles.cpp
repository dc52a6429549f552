#include "delivery/ListFiles.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "delivery/NotificationStringsUnit.h"
#include "foundation/FileLock.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeParts.h"
#include "foundation/mime/MimeUnit.h"
#include "foundation/mime/MimeWeb.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/accounts/MemberFile.h"
#include "store/accounts/TAccountRecord.h"
#include "store/data/DatabaseLibrary.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// A header value on one line.
std::string ListFilesOneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// A name that stays one folder level: no separator, NUL, "." or "..".
bool IsPlainListName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '\\' || c == '/' || c == '\0') return false;
  return true;
}

void ListFilesRemove(const std::string& name) {
  if (!name.empty()) ::unlink(NativePath(name).c_str());
}

std::string ListTempFolder() {
  std::string folder = ServerSettings().TempPath();
  if (folder.empty()) folder = GetTempDir();
  return IncludeSlash(folder);
}

std::string ListDigestHeader(const std::string& messageFile, const char* name) {
  return ListFilesOneLine(DecodeEncodedWords(GetHeaderValue(messageFile, name)));
}

// The lines an entry of the day's digest begins with.
std::string DigestEntryHead(const std::string& delimiter, int number) {
  return delimiter + "\r\n" + FormatListServerText(ListServerTextId::clsMessageItem, {number}) + "\r\n" +
         delimiter + "\r\n\r\n";
}

// The index gets its line before the entry is written: a process killed in
// between leaves an index line without an entry (or half a line). Such a
// line is cut before the next message is added, so the numbers of the
// index and of the entries stay the same. As every message repairs first,
// only the last line can have lost its entry: it is cut when the entries
// lack its head but hold the one before (a head written with texts that
// strings.dat has changed since is no reason to cut anything).
bool RepairDigestIndex(const std::string& index, const std::string& entries, const std::string& delimiter) {
  if (FileSizeOf(index) <= 0) return true;
  bool ioError = false;
  const std::string lines = LoadFileToString(index, false, &ioError);
  if (ioError) return false;
  int counted = 0;
  std::size_t complete = 0;  // bytes of the whole lines
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == '\n') {
      ++counted;
      complete = i + 1;
    }
  // The last entry is near the end: the end is read first, more only when
  // its head is not there.
  const std::int64_t size = FileSizeOf(entries);
  std::string text;
  bool last = counted == 0;
  for (std::int64_t window = 65536; size > 0 && !last; window *= 4) {
    std::ifstream in(NativePath(entries), std::ios::binary);
    const std::int64_t take = std::min(window, size);
    text.assign(static_cast<std::size_t>(take), '\0');
    if (!in.seekg(size - take) || !in.read(text.data(), take)) return false;
    last = text.rfind(DigestEntryHead(delimiter, counted)) != std::string::npos;
    if (window >= size) break;
  }
  const bool lost = !last && (counted == 1 ? size <= 0 : text.rfind(DigestEntryHead(delimiter, counted - 1)) != std::string::npos);
  if (!lost && complete == lines.size()) return true;
  std::size_t keep = complete;
  if (lost) {
    const std::size_t previous = complete >= 2 ? lines.rfind('\n', complete - 2) : std::string::npos;
    keep = previous == std::string::npos ? 0 : previous + 1;
  }
  return SaveListFile(lines.substr(0, keep), index);
}

}  // namespace

bool MemberHasRight(const std::string& rights, int bit, int defaultRights) {
  int code = MemberRightsCode(Trim(rights));
  if (code == 0) code = defaultRights;
  if (code == 0) code = kListRightReceive | kListRightPost;
  return (code & bit) != 0;
}

bool ParseDatabaseSource(const std::string& source, std::string& connection, std::string& sql) {
  const std::string a = GetToken(source, 0, ';', false, true);
  const std::string b = GetToken(source, 1, ';', false, true);
  sql = Trim(GetToken(a, 3, ',', true, true));
  for (char& c : sql)
    if (c == '|') c = ';';
  connection = Trim(GetToken(a, 0, ',', false, true)) + ";" + Trim(GetToken(a, 1, ',', false, true)) + ";" +
               Trim(GetToken(a, 2, ',', false, true)) + ";" + Trim(GetToken(b, 0, ',', false, true)) + ";" +
               Trim(GetToken(b, 1, ',', false, true));
  return !sql.empty();
}

std::string ListFolder(const std::string& domain, const std::string& alias) {
  if (!IsPlainListName(domain) || !IsPlainListName(alias)) return "";
  const std::string mail = ServerSettings().MailPath();
  if (mail.empty()) return "";
  return IncludeSlash(mail) + domain + "\\" + alias + "\\";
}

std::string DeadAddressesFile(const std::string& domain, const std::string& alias) {
  const std::string folder = ListFolder(domain, alias);
  return folder.empty() ? std::string() : folder + "deadaddresses";
}

std::string RemovalSet(const std::string& remText) {
  std::string set = ";";
  for (const std::string& line : SplitLines(remText)) {
    const std::string address = LowerCase(Trim(ExtractAddress(Trim(line), true)));
    if (!address.empty()) set += address + ";";
  }
  return set;
}

std::string RemoveMemberLines(const std::string& memberText, const std::string& removalSet) {
  std::string out;
  for (const std::string& line : SplitLines(memberText)) {
    const std::string address = LowerCase(Trim(ExtractAddress(ParseMemberLine(line).Member, true)));
    if (!address.empty() && removalSet.find(";" + address + ";") != std::string::npos) continue;
    out += line + "\r\n";
  }
  return out;
}

bool ApplyRemoveFile(const std::string& base, bool databaseMode, const std::string& databaseSource) {
  if (base.empty()) return false;
  const std::string rem = base + ".rem";
  if (!databaseMode) {
    // The member file's lock: the list server rewrites the same file, and
    // deliveries append to the ".rem" file under it.
    TFileEditLock lock(base, kListFilesLock);
    if (!lock.Held() || FileSizeOf(rem) < 0) return false;
    bool ioError = false;
    const std::string text = LoadFileToString(rem, false, &ioError);
    if (ioError) return false;
    const std::string set = RemovalSet(text);
    if (set != ";") {
      const std::string members = LoadFileToString(base, false, &ioError);
      // A member file that cannot be read or written keeps its removals
      // waiting for the next message.
      if (ioError) return false;
      const std::string kept = RemoveMemberLines(members, set);
      if (kept != members && !SaveListFile(kept, base)) return false;
    }
    ListFilesRemove(rem);
    return true;
  }
  std::string connection, sql;
  if (!ParseDatabaseSource(databaseSource, connection, sql)) return false;
  if (FileSizeOf(rem) < 0 || !LoadDatabaseLibrary()) return false;
  std::string set;
  {
    TFileEditLock lock(base, kListFilesLock);
    if (!lock.Held()) return false;
    bool ioError = false;
    const std::string text = LoadFileToString(rem, false, &ioError);
    if (ioError) return false;
    set = RemovalSet(text);
    ListFilesRemove(rem);
  }
  // Each call takes the database lock itself; the list files' lock is free
  // again by then.
  for (int i = 1;; ++i) {
    const std::string address = GetToken(set, i, ';', false, true);
    if (address.empty()) break;
    DBRemoveEmailList(connection, sql, address);
  }
  return true;
}

bool AppendDeadAddresses(const TSMTPConnection& record, const std::string& addresses) {
  if (record.ListFile.empty()) return false;
  const std::string& items = Trim(addresses).empty() ? record.Recipients : addresses;
  std::string text;
  for (int i = 0;; ++i) {
    const std::string item = GetToken(items, i, ';', false, true);
    if (item.empty() && GetToken(items, i, ';', true, true).empty()) break;
    const std::string address = ListFilesOneLine(Trim(ExtractAddress(Trim(item), true)));
    if (!address.empty()) text += address + "\r\n";
  }
  if (text.empty()) return false;
  TFileEditLock lock(record.ListFile.str(), kListFilesLock);
  return lock.Held() && SaveListFile(text, record.ListFile.str() + ".rem", true);
}

bool AppendToDigest(const std::string& messageFile, const TAccountRecord& list, const std::string& domain) {
  const std::string folder = ListFolder(LowerCase(domain), Trim(list.PrimaryAlias()));
  if (folder.empty() || !ForceDirs(folder)) return false;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &local);
  const std::string subject = ListDigestHeader(messageFile, "Subject: ");
  const std::string from = ListDigestHeader(messageFile, "From: ");
  std::string to = DecodeEncodedWords(GetHeaderValue(messageFile, "To: "));
  to = to.substr(0, to.find_first_of("\r\n"));
  const std::string replyTo = ListDigestHeader(messageFile, "Reply-To: ");
  std::string text;
  std::size_t linePosition = 0;
  GetMessageText(messageFile, text, 0, nullptr, "", linePosition);

  // One lock for the list's digest files, against other threads and
  // processes.
  TFileEditLock lock(folder + "digest", kListFilesLock);
  if (!lock.Held()) return false;
  const std::string index = folder + day + ".lst";
  const std::string entries = folder + day + ".tmp";
  const std::string delimiter = ListServerText(ListServerTextId::clsMessageDelimiter);
  if (!RepairDigestIndex(index, entries, delimiter)) return false;
  if (!SaveListFile(subject + " [" + from + "]\r\n", index, true)) return false;
  int number = 0;
  for (char c : LoadFileToString(index))
    if (c == '\n') ++number;
  std::string entry = DigestEntryHead(delimiter, number) + "From: " + from + "\r\n" + "To: " + to + "\r\n";
  if (!replyTo.empty()) entry += "Reply-To: " + replyTo + "\r\n";
  entry += "Subject: " + subject + "\r\n\r\n" + text + "\r\n";
  return SaveListFile(entry, entries, true);
}

std::vector<std::string> CollectPlaceholderNames(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& line : SplitLines(text)) {
    if (line.find("{{") == std::string::npos || line.find("}}") == std::string::npos) continue;
    std::size_t at = 0;
    while (names.size() < kMaxListPlaceholders) {
      const std::size_t open = line.find("{{", at);
      if (open == std::string::npos) break;
      const std::size_t close = line.find("}}", open + 2);
      if (close == std::string::npos) break;
      const std::string name = Trim(line.substr(open + 2, close - open - 2));
      if (!name.empty()) names.push_back(name);
      at = close + 2;
    }
  }
  return names;
}

bool CollectPlaceholders(const std::string& messageFile, std::vector<std::string>& names) {
  names = CollectPlaceholderNames(LoadFileToString(messageFile));
  return !names.empty();
}

std::string MemberValue(const std::string& memberData, const std::string& name) {
  const std::string key = LowerCase("&" + name + "=");
  const std::size_t at = LowerCase(memberData).find(key);
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size();
  const std::size_t end = memberData.find('&', start);
  return UrlDecode(memberData.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

std::string PersonalizeText(const std::string& text, const std::vector<std::string>& names,
                            const std::string& memberData, const TSMTPConnection& record) {
  if (names.empty()) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    lf = lf == std::string::npos ? text.size() : lf + 1;
    const std::string line = text.substr(at, lf - at);
    at = lf;
    if (line.find("{{") == std::string::npos || line.find("}}") == std::string::npos) {
      out += line;
      continue;
    }
    // One pass from left to right: a value put in is never looked at again,
    // so member data cannot bring placeholders or variables of its own.
    std::size_t pos = 0;
    while (pos < line.size()) {
      const std::size_t open = line.find("{{", pos);
      const std::size_t close = open == std::string::npos ? open : line.find("}}", open + 2);
      if (close == std::string::npos) break;
      const std::string inner = line.substr(open + 2, close - open - 2);
      bool known = false;
      for (const std::string& name : names) known = known || name == inner;
      out += line.substr(pos, open - pos);
      if (!known) {
        out += "{{";
        pos = open + 2;
        continue;
      }
      const std::string value = inner.find("%%") != std::string::npos
                                    ? ExpandSystemVariables(record, inner, true)
                                    : MemberValue(memberData, inner);
      // A value never ends the line or the message early: no line breaks,
      // and a "." at the start of a line is doubled as the data form wants.
      if (!value.empty() && value[0] == '.' && (out.empty() || out.back() == '\n')) out += '.';
      for (char c : value) out += (c == '\r' || c == '\n') ? ' ' : c;
      pos = close + 2;
    }
    if (pos < line.size()) out += line.substr(pos);
  }
  return out;
}

std::string PersonalizeMessage(const TSMTPConnection& record, const std::vector<std::string>& names,
                               const std::string& memberData) {
  bool ioError = false;
  const std::string text = LoadFileToString(record.MessageFile, false, &ioError);
  if (ioError || text.empty()) return "";
  const std::string copy = UniqueFileName(ListTempFolder(), ".tmp");
  if (copy.empty()) return "";
  if (!SaveStringToFile(PersonalizeText(text, names, memberData, record), copy)) {
    ListFilesRemove(copy);
    return "";
  }
  return copy;
}
