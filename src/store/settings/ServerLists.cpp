/*
 * Answers address and IP questions from the small list files of the config folder, and holds the
 * product list address. Every file question goes through ReadLines, which gives lines cut to 255
 * bytes and reports whether the file could be read; callers then strip comments from each line.
 * Group membership is a recursive search: IsInAddressGroup builds one TGroupSearch, and
 * SearchGroup reads "groups.dat" or a list file and hands each member line to MemberMatches.
 * MemberMatches may start a nested SearchGroup one level deeper with the same search state.
 * TAliasMatcher keeps a lower-cased first list so that many second lists can be tested without
 * redoing that work. The product list URL is the only mutable global and has its own mutex.
 */
#include "store/settings/ServerLists.h"

#include <sys/random.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/net/HTTPUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/XMLUnit.h"
#include "foundation/LogUnit.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// Bytes kept per line; longer lines are cut, not rejected, so an item past byte 255 is never seen.
constexpr std::size_t kMaxLineLength = 255;

// Guards gProductListURL only; the getter returns a copy, so no caller holds the lock afterwards.
std::mutex gProductListLock;
std::string gProductListURL = kDefaultProductListURL;

// Trim's rule on a view: bytes of 32 and below go at both ends.
std::string_view TrimView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

// The file's lines, each cut to the length the server reads and without its
// line end; empty when the file cannot be read.
std::vector<std::string> ReadLines(const std::string& fileName, bool& opened) {
  std::vector<std::string> lines;
  const std::string native = NativePath(fileName);
  std::error_code error;
  // opened is false for an empty native path, a missing file, or anything that is not a regular
  // file, such as a folder; the error code keeps filesystem failures from throwing.
  opened = !native.empty() && std::filesystem::is_regular_file(native, error);
  if (!opened) return lines;
  bool ioError = false;
  const std::string text = LoadFileToString(fileName, false, &ioError);
  // A read failure after the existence check also reports the file as unopened and returns no
  // lines, so callers treat it exactly like a missing file.
  if (ioError) {
    opened = false;
    return lines;
  }
  lines = SplitLines(text);
  for (std::string& line : lines)
    if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
  return lines;
}

// The trimmed, non-empty items of a ";"-list.
std::vector<std::string> ListItems(const std::string& list) {
  std::vector<std::string> items;
  SplitToList(list, ';', items, true);
  return items;
}

// One of the server's domains: the domain list answers.
bool IsLocalDomainName(const std::string& domain) { return IsLocalDomain(domain); }

// ---- groups -------------------------------------------------------------------------

struct TGroupSearch {
  std::string address;
  std::string ip;
  std::set<std::string> visited;  // "g:" + lower-case group, "f:" + file
};

// The file a "{path}" member names, or empty when it would leave the config
// folder. An absolute path is the administrator's own choice.
std::string GroupFilePath(const std::string& reference) {
  const std::string path = Trim(reference);
  if (path.empty() || path.find('\0') != std::string::npos) return "";
  if (IsAbsolutePath(path)) return path;
  std::vector<std::string> segments;
  std::string segment;
  // The appended "/" closes the last segment so it is checked too; every segment must be non-empty
  // and neither "." nor "..". Example: "lists/vip.txt" gives the config folder followed by
  // "lists/vip.txt", while "lists//vip.txt", "lists/" and "../vip.txt" all give "".
  for (char c : path + "/") {
    if (c != '/' && c != '\\') {
      segment += c;
      continue;
    }
    if (segment.empty() || segment == "." || segment == "..") return "";
    segment.clear();
  }
  const std::string config = ConfigFolder();
  // An unknown config folder gives "", which the caller treats as a member that matches nothing.
  return config.empty() ? "" : IncludeSlash(config) + path;
}

// All options default to false: no whole-word test, case-insensitive, plain member tests.
struct TMemberTest {
  bool wholeWord = false;
  bool caseSensitive = false;
  bool substringMode = false;
};

bool SearchGroup(TGroupSearch& search, const std::string& group, bool groupIsFile, const TMemberTest& test,
                 int depth);

bool MemberMatches(TGroupSearch& search, const std::string& group, const std::string& member, const TMemberTest& test,
                   int depth) {
  const std::string& address = search.address;
  // In substring mode every member, of any kind, is only looked for as text inside the address,
  // starting at position 1. Only the member is lower-cased here; the address is searched as given.
  if (test.substringMode) {
    const std::string needle = test.caseSensitive ? member : LowerCase(member);
    return StrPosEx(needle, address, 1, 0, test.wholeWord) > 0;
  }
  // An IP member is tested against the IP when one was given, else against the address, and only
  // when that target itself looks like an IP pattern; MatchIPList with checkFile false compares
  // just this one member.
  if (IsIPPattern(member)) {
    const std::string& target = search.ip.empty() ? address : search.ip;
    return IsIPPattern(target) && MatchIPList(target, member, false, "");
  }
  // Nested groups and files are searched with the plain member tests.
  if (IsGroupReference(member)) {
    // A group naming itself is skipped; the visited set ends longer loops.
    return !SameText(member, group) && SearchGroup(search, member, false, {}, depth + 1);
  }
  // The braces are dropped and the inner path resolved; an unusable path makes this member match
  // nothing rather than ending the whole search.
  if (member.size() >= 2 && member.front() == '{' && member.back() == '}') {
    const std::string path = GroupFilePath(member.substr(1, member.size() - 2));
    return !path.empty() && SearchGroup(search, path, true, {}, depth + 1);
  }
  std::string pattern = ExtractAddress(member, true);
  if (!pattern.empty() && pattern[0] == '@') pattern.erase(0, 1);
  std::string subject = address;
  const std::size_t at = address.find('@');
  if (pattern.find('@') == std::string::npos && at != std::string::npos) subject = address.substr(at + 1);
  if (!test.caseSensitive) {
    pattern = LowerCase(pattern);
    subject = LowerCase(subject);
  }
  return !pattern.empty() && WildcardMatch(subject, pattern);
}

bool SearchGroup(TGroupSearch& search, const std::string& group, bool groupIsFile, const TMemberTest& test,
                 int depth) {
  // The top group runs at depth 0, so searches at depths 0 to kMaxGroupDepth go ahead and one
  // level deeper is refused as no match.
  if (depth > kMaxGroupDepth) return false;
  std::string fileName;
  if (groupIsFile) {
    fileName = group;
    // Files are keyed by their path as given and groups by lower-cased name, under different
    // prefixes, so a group and a file with the same text never block each other; a second visit
    // returns false without reading.
    if (!search.visited.insert("f:" + fileName).second) return false;
  } else {
    if (!search.visited.insert("g:" + LowerCase(group)).second) return false;
    const std::string config = ConfigFolder();
    if (config.empty()) return false;
    // Every named group lives in the one "groups.dat", which is reread for each group visited.
    fileName = IncludeSlash(config) + "groups.dat";
  }
  bool opened = false;
  const std::vector<std::string> lines = ReadLines(fileName, opened);
  // In a list file every line is a member; in "groups.dat" only the lines of
  // the wanted block after its name.
  bool inBlock = groupIsFile;
  bool named = groupIsFile;
  for (const std::string& raw : lines) {
    // A blank line ends a block only in "groups.dat", so the next member-like line names the next
    // block.
    if (!groupIsFile && Trim(raw).empty()) {
      inBlock = false;
      named = false;
      continue;
    }
    const std::string member = StripComments(raw);
    if (member.empty()) continue;
    // The first member-like line after a block break is the name, compared with the wanted group
    // ignoring case; lines of other blocks are read but skipped. Lines that are empty after
    // StripComments never count as the name.
    if (!named) {
      named = true;
      inBlock = SameText(member, group);
      continue;
    }
    if (inBlock && MemberMatches(search, group, member, test, depth)) return true;
  }
  return false;
}

}  // namespace

bool MatchIPList(const std::string& ip, const std::string& list, bool checkFile, const std::string& fileName) {
  // The caller's list is checked first; the file is read only when that fails and checkFile is
  // set.
  if (MatchIPListItems(list, ip)) return true;
  if (!checkFile) return false;
  std::string file = fileName;
  if (file.empty()) {
    const std::string config = ConfigFolder();
    if (config.empty()) return false;
    // A given fileName is used as it stands; an empty one needs the config folder, and without it
    // nothing matches.
    file = IncludeSlash(config) + "relay.dat";
  }
  bool opened = false;
  // Each line is its own ";"-list; the first matching line ends the scan.
  for (const std::string& line : ReadLines(file, opened)) {
    const std::string items = StripComments(line);
    if (!items.empty() && MatchIPListItems(items, ip)) return true;
  }
  return false;
}

bool MatchIPListItems(const std::string& list, const std::string& ip) {
  for (const std::string& item : ListItems(list)) {
    if (IsIPPattern(item)) {
      if (IPMatches(ip, item)) return true;
      continue;
    }
    const std::string domain = Trim(item.substr(item.find('@') + 1));
    // The shielding switch is checked before the domain list and the file are consulted.
    if (!domain.empty() && ServerSettings().DomainIPShielding() && IsLocalDomainName(domain) &&
        IsDomainShieldAllowed(domain, ip)) {
      return true;
    }
  }
  return false;
}

bool IsDomainShieldAllowed(const std::string& domain, const std::string& ip) {
  const std::string config = ConfigFolder();
  // With no config folder there is no file to restrict with, so every IP is allowed.
  if (config.empty()) return true;
  bool opened = false;
  for (const std::string& raw : ReadLines(IncludeSlash(config) + "domainshield.dat", opened)) {
    const std::string line = StripComments(raw);
    const std::size_t equals = line.find('=');
    // Lines without "=" and lines for other domains are passed over. The first line for the domain
    // decides and returns false when none of its patterns match, whatever later lines say.
    if (equals == std::string::npos || !SameText(Trim(line.substr(0, equals)), Trim(domain))) continue;
    for (const std::string& pattern : ListItems(line.substr(equals + 1))) {
      if (IPMatches(ip, pattern)) return true;
    }
    return false;
  }
  return true;
}

bool IsGroupReference(const std::string& text) {
  // "[A]" is the shortest reference; only the character after "[" must be a letter.
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  const char c = text[1];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsInAddressGroup(const std::string& address, const std::string& group, const std::string& ip, bool wholeWord,
                      bool caseSensitive, bool substringMode, bool groupIsFile) {
  // The group is trimmed before use, and each call starts with an empty visited set, so a result
  // never depends on earlier questions.
  if (Trim(group).empty() || (address.empty() && ip.empty())) return false;
  TGroupSearch search;
  search.address = address;
  search.ip = ip;
  return SearchGroup(search, Trim(group), groupIsFile, {wholeWord, caseSensitive, substringMode}, 0);
}

bool AliasListsMatch(const std::string& firstList, const std::string& secondList, bool expandGroups) {
  return TAliasMatcher(firstList).Matches(secondList, expandGroups);
}

// items_ is split from whole_, so the items are lower case too.
TAliasMatcher::TAliasMatcher(std::string_view firstList) : whole_(LowerCase(Trim(firstList))), items_(ListItems(whole_)) {}

// Works on views of the second list: an account file scan asks this of
// every record.
bool TAliasMatcher::Matches(std::string_view secondList, bool expandGroups) const {
  const std::string_view second = TrimView(secondList);
  if (whole_.empty() || second.empty()) return false;
  // When neither list holds ";", the trimmed whole texts are compared without splitting.
  if (whole_.find(';') == std::string::npos && second.find(';') == std::string_view::npos) {
    return SameText(whole_, second);
  }
  std::string_view rest = second;
  // The second list is walked in place as views, one item per ";", so no strings are built for
  // plain items; empty items between ";" are skipped.
  for (;;) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view item = TrimView(rest.substr(0, semicolon));
    if (!item.empty()) {
      for (const std::string& mine : items_) {
        if (SameText(mine, item)) return true;
      }
      // The cheap "[" test comes before IsGroupReference, which needs a string copy. Each
      // first-list item is then checked for membership of the group with the plain tests and no
      // IP.
      if (expandGroups && item.front() == '[' && IsGroupReference(std::string(item))) {
        const std::string group = LowerCase(item);
        for (const std::string& mine : items_) {
          if (IsInAddressGroup(mine, group, "", false, false, false, false)) return true;
        }
      }
    }
    if (semicolon == std::string_view::npos) return false;
    rest.remove_prefix(semicolon + 1);
  }
}

void GetFileDateAndSize(const std::string& path, std::int64_t& date, std::int64_t& size) {
  const TFileStamp stamp = FileStampOf(path);
  date = stamp.Exists ? stamp.ModifiedNs : 0;
  size = stamp.Exists ? stamp.Size : 0;
}

std::string MakeRemoteAccountFileName(const std::string& folder, const std::string& aliases) {
  const std::vector<std::string> items = ListItems(aliases);
  const std::string alias = RemoveIllegalPathChars(items.empty() ? std::string() : items.front());
  std::uint16_t random = 0;
  // If getrandom fails or returns fewer bytes, the tick count is used instead.
  if (getrandom(&random, sizeof random, 0) != sizeof random) random = static_cast<std::uint16_t>(TickCount());
  char number[8];
  // The modulo keeps the number at 65,534 at most, and a leading zero makes the digit count even.
  // Example: 0x5 gives "05", 0xabc gives "0abc", and 0x1f2e stays "1f2e".
  std::snprintf(number, sizeof number, "%x", random % 65535u);
  std::string hex = number;
  if (hex.size() % 2 != 0) hex.insert(0, "0");
  std::string name = folder;
  // Either separator counts as already present.
  if (!name.empty() && name.back() != '\\' && name.back() != '/') name += '\\';
  return name + "remote." + alias + "." + hex + ".dat";
}

std::string ProductListURL() {
  std::lock_guard<std::mutex> guard(gProductListLock);
  return gProductListURL;
}

void SetProductListURL(const std::string& url) {
  std::lock_guard<std::mutex> guard(gProductListLock);
  gProductListURL = url;
}

bool FetchLatestVersionInfo(const std::string& listAddress, const std::string& productName, std::string& url,
                            std::string& text, std::string& date) {
  return FetchLatestVersionInfo(listAddress, productName, url, text, date, nullptr);
}

bool FetchLatestVersionInfo(const std::string& listAddress, const std::string& productName, std::string& url,
                            std::string& text, std::string& date, THttpConnectionState* state) {
  url.clear();
  text.clear();
  date.clear();
  if (productName.empty()) return false;
  // A blank listAddress means the stored product list URL; a non-blank one is used untrimmed.
  const std::string address = Trim(listAddress).empty() ? ProductListURL() : listAddress;
  std::string fileName;
  if (!DownloadHttpFile(address, false, "", fileName, state, "", 0, "")) return false;
  std::string list;
  // The downloaded file is removed whether or not it could be read; a removal error is ignored
  // through error_code.
  const bool read = LoadFileOrLogFailure(fileName, list);
  std::error_code error;
  std::filesystem::remove(NativePath(fileName), error);
  if (!read) return false;
  return ParseLatestVersionInfo(list, productName, url, text, date);
}

bool ParseLatestVersionInfo(const std::string& list, const std::string& productName, std::string& url,
                            std::string& text, std::string& date) {
  url.clear();
  text.clear();
  date.clear();
  if (productName.empty()) return false;
  TXMLType xml;
  std::string element;
  XMLLoadText(xml, list, productName);
  if (!XMLNextElement(xml, element, true, false)) return false;
  // The start tag ends at the first ">"; with none, npos + 1 is 0, which leaves an empty tag with
  // no attributes.
  const std::string startTag = element.substr(0, element.find('>') + 1);
  url = GetTagAttribute(startTag, "url");
  date = GetTagAttribute(startTag, "date");
  // The result of the text lookup is not checked, so an element without text still returns true
  // with empty text.
  XMLFindElement(xml, productName, text, false, true);
  return true;
}
