/*
 * Resolves, lists and edits the public folders named in "sharedimap.dat". A line there is an
 * owner, optionally followed by "\" and a folder of the owner, then ";" and the public name, then
 * ";" and a restriction. FindSharedFolderLine matches a client's folder name to a line by its
 * public-name prefix, and ResolveSharedFolder turns that line into a folder under the owner's
 * mailbox. The listing routines walk folder trees under such paths. SetGroupSharedFolder rewrites
 * the file for one group under global lock 3 and then writes or empties that group's acl.dat.
 */
#include "store/accounts/SharedFolders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/StringUnit.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/FolderRights.h"
#include "store/settings/PathResolution.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/ServerPaths.h"

namespace {

std::string Backslashes(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// The lines that name public folders, trimmed and without comments.
std::vector<std::string> SharedFolderLines() {
  std::vector<std::string> lines;
  // Blank lines and lines that hold only a comment are dropped.
  for (const std::string& raw : SplitLines(LoadFileToString(SharedFoldersFile()))) {
    std::string line = StripComments(Trim(raw));
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

std::string PublicNameOf(const std::string& line) {
  std::string owner, name, restriction, folder;
  SplitSharedFolderLine(line, owner, name, restriction, folder);
  return name;
}

// One folder name from an address or a client: no separator, drive, NUL,
// "." or "..".
bool PlainName(std::string_view name) {
  // The string_view of length 4 puts NUL into the refused set; a plain literal would end at the
  // NUL and let it through.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

// A path below a public folder, from a client: plain folder names only
// (empty ones, from doubled separators, do no harm).
bool PlainSubPath(const std::string& path) {
  TStringArray parts;
  SplitToArray(path, '\\', parts);
  // "a\\\\b" passes with its empty middle part, while "a\\..\\b" is refused.
  return std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty() || PlainName(p); });
}

// The mailbox folder of an address that is no user account; empty when a
// part of the address would not be a plain folder name.
std::string OwnerMailboxFolder(const std::string& address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos || !PlainName(std::string_view(address).substr(0, at)) ||
      !PlainName(std::string_view(address).substr(at + 1)))
    return "";
  return AddressToMailboxFolder(address);
}

// The folders below `folder` (a server path ending in "\") shown under
// `shown`, each followed by ";".
std::string ListTree(const std::string& folder, const std::string& shown, int depth) {
  // The depth cap bounds the recursion on deep trees.
  if (depth > kMaxFolderDepth) return "";
  std::vector<std::string> names;
  std::error_code error;
  // Iteration stops at the first error and keeps the names read until then; error codes mean no
  // exception is thrown.
  for (std::filesystem::directory_iterator it(NativePath(folder), error), end; !error && it != end;
       it.increment(error)) {
    std::error_code kind;
    // Links are skipped, so a walk cannot leave the tree or loop through one; names starting with
    // "." or "~" are left out as well.
    if (it->is_symlink(kind) || !it->is_directory(kind)) continue;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.' || name[0] == '~') continue;
    names.push_back(name);
  }
  // std::sort gives a fixed, case-sensitive order for each listing.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) {
    const std::string child = shown.empty() ? name : shown + "\\" + name;
    // A folder called "inbox" in any case is not listed itself, but its subfolders are, for
    // example "INBOX\Old;". Folders "Work" and "Work\Old" under an empty shown name give
    // "Work;Work\Old;".
    if (!SameText(child, "inbox")) out += child + ";";
    out += ListTree(folder + name + "\\", child, depth + 1);
  }
  return out;
}

}  // namespace

std::string SharedFoldersFile() { return ConfigFolder() + "sharedimap.dat"; }

void SplitSharedFolderLine(const std::string& line, std::string& owner, std::string& publicName,
                           std::string& restriction, std::string& ownerFolder) {
  const std::size_t first = line.find(';');
  const std::string field = Backslashes(line.substr(0, first));
  const std::size_t slash = field.find('\\');
  owner = Trim(std::string_view(field).substr(0, slash));
  ownerFolder = slash == std::string::npos ? std::string() : Trim(std::string_view(field).substr(slash + 1));
  publicName.clear();
  restriction.clear();
  // Without ";" only the owner and the owner folder are set, and the other two stay empty.
  if (first == std::string::npos) return;
  const std::size_t second = line.find(';', first + 1);
  publicName = Trim(std::string_view(line).substr(first + 1, second == std::string::npos ? second : second - first - 1));
  if (second != std::string::npos) restriction = Trim(std::string_view(line).substr(second + 1));
}

bool FindSharedFolderLine(const std::string& name, std::string& line) {
  const std::string wanted = Backslashes(name);
  for (const std::string& candidate : SharedFolderLines()) {
    const std::string publicName = PublicNameOf(candidate);
    // Matching ignores case and works on whole components: for public name "Team", both "team" and
    // "Team\Old" match, but "Teamwork" does not. The first matching line in file order wins, not
    // the longest public name.
    if (publicName.empty() || wanted.size() < publicName.size()) continue;
    if (!SameText(std::string_view(wanted).substr(0, publicName.size()), publicName)) continue;
    if (wanted.size() == publicName.size() || wanted[publicName.size()] == '\\') {
      line = candidate;
      return true;
    }
  }
  return false;
}

bool IsSharedFolder(const std::string& name) {
  std::string line;
  return FindSharedFolderLine(name, line);
}

std::string AddressToMailboxFolder(const std::string& address) {
  const std::size_t at = address.rfind('@');
  const std::string local = at == std::string::npos ? address : address.substr(0, at);
  const std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
  // Only the domain is lowercased, and the local part keeps its case; an address without "@" gives
  // an empty domain, as in "\local\".
  return LowerCase(domain) + "\\" + local + "\\";
}

bool ResolveSharedFolder(const std::string& name, TAccountRecord& account, std::string& line, std::string& path) {
  // The outputs are reset first, so a false result leaves path empty and the account blank.
  path.clear();
  account = TAccountRecord{};
  const std::string wanted = Backslashes(name);
  if (!FindSharedFolderLine(wanted, line)) return false;
  std::string owner, publicName, restriction, ownerFolder;
  SplitSharedFolderLine(line, owner, publicName, restriction, ownerFolder);
  // `below` is what the requested name holds after the public name: either empty or starting with
  // "\".
  const std::string below = wanted.substr(publicName.size());
  // An owner that is not a user account gets a blank record carrying only the folder derived from
  // its address, so its IMAPRules are empty.
  if (!FindAccount(LowerCase(owner), account, true) || !account.IsUser()) {
    account = TAccountRecord{};
    account.SetMailboxFolder(OwnerMailboxFolder(owner));
    if (account.MailboxFolder().empty()) return false;
  }
  // A folder named on the line takes precedence over the account's IMAPRules.
  const std::string inside = ownerFolder.empty() ? account.IMAPRules() : ownerFolder;
  std::string folder;
  MailboxPath(account.MailboxFolder(), true, inside, folder);
  if (folder.empty()) return false;
  // A sub-path must pass PlainSubPath, so ".." cannot climb out. ForceDirs creates only the public
  // folder's own folder, never a sub-folder; "Team\Old\Q1" gives sub "Old\Q1".
  if (below.find('\\') != std::string::npos) {
    const std::string sub = below.substr(below.find('\\') + 1);
    if (!PlainSubPath(sub)) return false;
    folder = IncludeSlash(folder + sub);
  } else {
    ForceDirs(folder);
  }
  path = folder;
  return true;
}

void GetSharedFolderPath(const std::string& name, std::string& path) {
  TAccountRecord account;
  std::string line;
  ResolveSharedFolder(name, account, line, path);
}

bool GetSharedFolderRights(const std::string& name, const std::string& user, std::string& rights) {
  const std::string wanted = Backslashes(name);
  // Rights follow the first component only, so "Team\Old" is judged by the entry for "Team" in the
  // owner's acl.dat.
  const std::string publicName = Trim(std::string_view(wanted).substr(0, wanted.find('\\')));
  TAccountRecord account;
  std::string line;
  std::string path;
  if (!ResolveSharedFolder(publicName, account, line, path)) return false;
  std::string mailbox;
  // The owner's mailbox root, asked for with false and no folder, is where acl.dat lies.
  MailboxPath(account.MailboxFolder(), false, "", mailbox);
  if (mailbox.empty()) return false;
  return ReadFolderRights(mailbox + "acl.dat", publicName, user, rights);
}

std::string ListMailboxFolders(const std::string& mailboxPath, const std::string& name, bool withShared) {
  const std::string path = Backslashes(mailboxPath);
  // `base` is the mailbox path up to and including its last "\"; a path without "\" gives no tree.
  const std::size_t slash = path.rfind('\\');
  const std::string base = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string shown = Backslashes(name);
  std::string out;
  // The named folder itself comes first, unless it is empty or "inbox".
  if (!shown.empty() && !SameText(shown, "inbox")) out = shown + ";";
  // A name that is not a plain sub-path is listed alone, without its tree.
  if (PlainSubPath(shown) && !base.empty()) out += ListTree(base + (shown.empty() ? "" : shown + "\\"), shown, 1);
  if (withShared) out += ListSharedFolders();
  return out;
}

std::string ListSharedFolders() {
  std::string out;
  for (const std::string& line : SharedFolderLines()) {
    const std::string publicName = PublicNameOf(line);
    if (publicName.empty()) continue;
    std::string path;
    // Lines whose folder cannot be resolved are left out; each other line adds its public name,
    // then its tree.
    GetSharedFolderPath(publicName, path);
    if (path.empty()) continue;
    out += publicName + ";" + ListTree(path, publicName, 1);
  }
  return out;
}

bool SetGroupSharedFolder(const std::string& address, const std::string& publicName,
                          const std::vector<TMemberLine>& members, bool remove) {
  const std::string group = Trim(address);
  const std::string name = Trim(publicName);
  // ";" and line ends are refused, since they would add fields or lines to sharedimap.dat.
  if (group.empty() || name.empty() || group.find_first_of("\r\n;") != std::string::npos ||
      name.find_first_of("\r\n;") != std::string::npos)
    return false;
  const std::string folder = OwnerMailboxFolder(group);
  if (folder.empty()) return false;
  std::string mailbox;
  MailboxPath(folder, false, "", mailbox);
  if (mailbox.empty()) return false;

  // Lock 3 serialises this read, change and write of the file against every other holder of the
  // same lock.
  GlobalLockGuard lock(3);
  const std::string file = SharedFoldersFile();
  std::string text;
  // A missing file reads as empty text; a file that cannot be read stops the change here, so its
  // lines are not lost.
  if (LoadLocalFile(file, text) == TFetchResult::Failed) return false;
  // Whole lines with their line ends, so that the others keep their bytes.
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t next = lf == std::string::npos ? text.size() : lf + 1;
    const std::string raw = text.substr(at, next - at);
    std::string owner, shown, restriction, folder;
    SplitSharedFolderLine(StripComments(Trim(raw)), owner, shown, restriction, folder);
    // Every earlier line of the group goes, with any owner folder, because owners are compared
    // without case. Comment-only lines have an empty owner and stay.
    if (!SameText(owner, group)) kept += raw;
    at = next;
  }
  if (!remove) {
    // A last line without a line end gets CR LF before the line "group;name" is added.
    if (!kept.empty() && kept.back() != '\n') kept += "\r\n";
    kept += group + ";" + name + "\r\n";
  }
  bool written = true;
  // When nothing is left, the file is emptied through SaveStringToFile with its third argument
  // set, and success means the file no longer exists.
  if (Trim(kept).empty()) {
    SaveStringToFile("", file, true);
    std::error_code error;
    written = !std::filesystem::exists(NativePath(file), error) && !error;
  } else {
    written = SaveStringToFile(kept, file);
  }
  // The acl.dat change runs whatever the file write gave, and the result reports only on
  // sharedimap.dat.
  if (remove) {
    SaveStringToFile("", mailbox + "acl.dat", true);
  } else {
    WriteGroupAcl(mailbox, name, members);
  }
  return written;
}
