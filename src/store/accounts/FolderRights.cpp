/*
 * Reads and writes folder access rights kept in ACL text files, whose lines are an identity
 * followed by "folder=rights" pairs. ReadFolderRights picks a user's rights from the user's own
 * line, a group line or "anyone" lines, walking up from the folder to its parents and then to a
 * "*" pair. SetFolderRights edits, removes or appends one identity's pair, and WriteGroupAcl
 * writes a whole "acl.dat" from a group's member levels. When reading, "," and ";" count alike,
 * and "/" in folder names counts as "\". Global lock 3 guards each file load, and in
 * SetFolderRights the load and the save together.
 */
#include "store/accounts/FolderRights.h"

#include <algorithm>

#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/StringUnit.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/DomainList.h"
#include "store/remote/RemoteFiles.h"

namespace {

std::string FolderRightsBackslashes(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// The rights of the pair `key` + "=" in a line whose separators are ";".
bool PairRights(const std::string& line, const std::string& key, std::string& rights) {
  const std::string needle = ";" + key + "=";
  const std::size_t at = line.find(needle);
  if (at == std::string::npos) return false;
  const std::size_t from = at + needle.size();
  const std::size_t end = line.find(';', from);
  rights = Trim(std::string_view(line).substr(from, end == std::string::npos ? end : end - from));
  return true;
}

// The folder's pair, or that of a folder above it.
bool FolderRightsInLine(const std::string& line, std::string folder, std::string& rights) {
  for (;;) {
    if (PairRights(line, folder, rights)) return true;
    const std::size_t slash = folder.rfind('\\');
    if (slash == std::string::npos) return false;
    folder.erase(slash);
  }
}

// These characters would split a line or a pair; an identity may hold "=", a folder or rights text
// may not.
bool BreaksFormat(const std::string& text, bool equalsToo) {
  return text.find_first_of(equalsToo ? "\r\n,;=" : "\r\n,;") != std::string::npos;
}

// "+" adds letters not yet present, "-" removes every occurrence, and anything else replaces the
// old rights. With old "lrs", "+wl" gives "lrsw" and "-s" gives "lr". Empty rights replace the old
// ones with nothing.
std::string ApplyRights(const std::string& old, const std::string& given) {
  if (given.empty() || (given[0] != '+' && given[0] != '-')) return given;
  std::string result = old;
  if (given[0] == '-') {
    for (char c : given.substr(1)) std::erase(result, c);
  } else {
    for (char c : given.substr(1))
      if (result.find(c) == std::string::npos) result += c;
  }
  return result;
}

}  // namespace

bool ReadFolderRights(const std::string& aclFile, const std::string& folder, const std::string& user,
                      std::string& rights) {
  // A missing file gives every right and false; a failed read gives no right and false.
  rights = kAllFolderRights;
  std::string text;
  TFetchResult read;
  {
    GlobalLockGuard lock(3);
    read = LoadLocalFile(aclFile, text);
  }
  if (read == TFetchResult::Missing) return false;
  rights.clear();
  if (read == TFetchResult::Failed) return false;

  const std::string wanted = LowerCase(FolderRightsBackslashes(folder));
  bool forUser = false;
  bool forAnyone = false;
  for (std::string line : SplitLines(text)) {
    std::replace(line.begin(), line.end(), ',', ';');
    line = FolderRightsBackslashes(std::move(line));
    // The identity is lower-cased and compared with user as given, so user must already be lower
    // case to match. A bracketed identity is a group, checked for membership of the user.
    const std::string identity = LowerCase(Trim(std::string_view(line).substr(0, line.find(';'))));
    const bool anyone = identity == "anyone";
    if (!anyone && identity != user && !(IsBracketed(identity) && IsAddressInGroup(user, identity, true)))
      continue;
    const std::string lower = LowerCase(line);
    std::string found;
    if (FolderRightsInLine(lower, wanted, found)) {
      rights = found;
      (anyone ? forAnyone : forUser) = true;
    }
    // The "*" pair applies only when this line had no pair for the folder: on the user's line when
    // nothing was set for the user, on an "anyone" line when no earlier "anyone" line set rights.
    if (!forUser && (!forAnyone || !anyone) && PairRights(lower, "*", found)) {
      rights = found;
      (anyone ? forAnyone : forUser) = true;
    }
    // Scanning stops at the first matching user or group line, so its rights override earlier
    // "anyone" lines and later lines are not read. Among the "anyone" lines read, a later folder
    // pair overwrites an earlier one.
    if (!anyone) break;
  }
  return forUser || forAnyone;
}

// Without "@", the primary domain is appended, inside the brackets for a group: "[staff]" becomes
// "[staff@" + domain 0's name + "]". "anyone" and an empty identity stay as they are. With
// mustExist, an identity that FindAccount cannot find becomes empty.
void NormalizeAclIdentity(const std::string& identity, bool mustExist, std::string& out) {
  out = Trim(identity);
  if (out.empty() || SameText(out, "anyone")) return;
  if (out.find('@') == std::string::npos) {
    const std::string suffix = "@" + GetDomainName(0);
    if (IsBracketed(out)) out.insert(out.size() - 1, suffix);
    else out += suffix;
  }
  if (mustExist) {
    TAccountRecord record;
    if (!FindAccount(LowerCase(Trim(StripBrackets(out))), record, true)) out.clear();
  }
}

bool SetFolderRights(const std::string& folder, const std::string& identity, const std::string& aclFile,
                     bool remove, const std::string& rights) {
  std::string id;
  NormalizeAclIdentity(identity, false, id);
  const std::string name = FolderRightsBackslashes(folder);
  const std::string given = LowerCase(rights);
  if (id.empty() || name.empty() || BreaksFormat(id, false) || BreaksFormat(name, true) || BreaksFormat(given, true))
    return false;

  // The lock is held from load to save, so two edits of the same file cannot lose each other's
  // change; a missing file is edited as empty.
  GlobalLockGuard lock(3);
  std::string text;
  if (LoadLocalFile(aclFile, text) == TFetchResult::Failed) return false;

  // The identity's line: [start, end) without its LF, next past it.
  std::size_t start = std::string::npos;
  std::size_t end = 0;
  std::size_t next = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t stop = lf == std::string::npos ? text.size() : lf;
    // A line belongs to the identity when it begins with the identity in any letter case followed
    // by "," or ";"; the length test makes sure that this separator lies within the line. Only the
    // first such line is edited.
    if (stop - at > id.size() && SameText(std::string_view(text).substr(at, id.size()), id) &&
        (text[at + id.size()] == ',' || text[at + id.size()] == ';')) {
      start = at;
      end = stop;
      next = lf == std::string::npos ? text.size() : lf + 1;
      break;
    }
    at = lf == std::string::npos ? text.size() : lf + 1;
  }

  if (start != std::string::npos) {
    // The rest of the line is lower-cased and rewritten with "," separators. Only the first pair
    // for the folder is taken out, and its rights feed ApplyRights.
    std::string rest = LowerCase(Trim(std::string_view(text).substr(start + id.size() + 1, end - start - id.size() - 1)));
    std::replace(rest.begin(), rest.end(), ';', ',');
    TStringArray items;
    SplitToArray(rest, ',', items, true);
    std::vector<std::string> pairs;
    std::string old;
    bool had = false;
    for (const std::string& item : items) {
      const std::size_t equals = item.find('=');
      if (!had && equals != std::string::npos && SameText(std::string_view(item).substr(0, equals), name)) {
        old = item.substr(equals + 1);
        had = true;
        continue;
      }
      pairs.push_back(item);
    }
    // Removing a pair that is not there leaves the file untouched and succeeds.
    if (remove && !had) return true;
    if (!remove) pairs.push_back(name + "=" + ApplyRights(old, given));
    std::string line;
    // A line left without pairs is deleted, its LF included.
    if (!pairs.empty()) {
      line = id;
      for (const std::string& pair : pairs) line += "," + pair;
      line += "\r\n";
    }
    text.replace(start, next - start, line);
  } else {
    if (remove) return true;
    // The new line starts on a line of its own, even when the last line has no LF.
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    text += id + "," + name + "=" + ApplyRights("", given) + "\r\n";
  }
  return SaveStringToFile(text, aclFile);
}

// The first ";" token of level picks the letters, e.g. "2;x" gives "lrswipcda"; any other code
// gives no rights.
std::string GroupLevelRights(const std::string& level) {
  const std::string code = Trim(GetToken(level, 0, ';'));
  if (code == "0") return "lrs";
  if (code == "1") return "lrswipcd";
  if (code == "2") return "lrswipcda";
  if (code == "3" || code == "4") return "lrswipc";
  return "";
}

// Members are written last first, and ReadFolderRights stops at the first matching line, so for a
// member listed twice the later entry wins. The closing "anyone" line has empty rights, so a
// reader who is not a member gets true with no rights for the public folder.
bool WriteGroupAcl(const std::string& mailboxFolder, const std::string& publicName,
                   const std::vector<TMemberLine>& members) {
  std::string text;
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->Member.empty()) continue;
    text += it->Member + "," + publicName + "=" + GroupLevelRights(it->Rights) + "\r\n";
  }
  text += "anyone," + publicName + "=\r\n";
  ForceDirs(mailboxFolder);
  return SaveStringToFile(text, IncludeSlash(mailboxFolder) + "acl.dat");
}
