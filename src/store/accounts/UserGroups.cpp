/*
 * Answers who belongs to a group and edits group membership. A group or mailing list names a
 * members file; MemberWalk reads it line by line, taking a bracketed entry with "@" as a nested
 * group, other bracketed entries as domains and plain entries as wildcard patterns. It either
 * collects every member (empty address) or stops at the first line matching one address. The
 * membership questions and ListMemberGroups sit on that walk. UpdateGroupMember rewrites a members
 * file under its edit lock, then UpdateGroupAccount hands the group's state to the callbacks set
 * by SetGroupAccountSync.
 */
#include "store/accounts/UserGroups.h"

#include <mutex>
#include <set>
#include <utility>

#include "foundation/FileLock.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

// Guards the callback slot, which is set and copied only under it.
std::mutex syncMutex;
// A function-local static, created on first use.
TGroupAccountSync& SyncSlot() {
  static TGroupAccountSync sync;
  return sync;
}

// The lower-cased text after the first "@", empty without one; compared against domain entries.
std::string DomainOf(const std::string& address) {
  const std::size_t at = address.find('@');
  return at == std::string::npos ? std::string() : LowerCase(address.substr(at + 1));
}

std::string LocalOf(const std::string& address) {
  const std::size_t at = address.find('@');
  return at == std::string::npos ? address : address.substr(0, at);
}

// A stored 0 to 9 becomes its digit (3 gives "3"); any other byte is the character itself.
std::string GroupRights(const TAccountRecord& group) {
  const unsigned char c = static_cast<unsigned char>(group.PublicFolderRights());
  if (c <= 9) return std::string(1, static_cast<char>('0' + c));
  return std::string(1, static_cast<char>(c));
}

// A members file's text. Loaded as a list of members, each line loses its
// comment as in the other configuration files, so a line commented out
// ("#gone@remote.example") or carrying a note ("mary@example.com # note")
// never becomes a recipient; the membership questions read the lines as
// they are.
std::string MemberFileText(const std::string& file, bool loading) {
  std::string text = LoadFileToString(file);
  if (!loading) return text;
  std::string stripped;
  stripped.reserve(text.size());
  for (const std::string& line : SplitLines(text)) stripped += StripComments(line) + "\n";
  return stripped;
}

// One question about a group: the members files already read, so that a
// cycle of references ends.
struct TWalk {
  // Resolved members files entered in this question; never cleared, so a file reached again by
  // another route adds nothing.
  std::set<std::string> seen;
  int depth = 0;
};

// Listing (empty address): lines or domain users go to list and the result is true. Question: true
// at the first matching line, whose rights are put out.
bool MemberWalk(const std::string& reference, std::vector<std::string>* list, const std::string& address,
                std::string* rights, bool recursive, bool isFile, TWalk& walk) {
  const bool listing = address.empty();
  const std::string addressDomain = DomainOf(address);
  const std::string file = isFile ? reference : GroupMemberFile(reference);
  if (file.empty()) {
    if (reference.empty()) return false;
    const std::string name = LowerCase(Trim(StripBrackets(reference)));
    if (!listing) return !name.empty() && name == addressDomain;
    if (list) ListUserAddresses(name, *list, 0);
    return true;
  }
  // A file already seen or the depth limit: a listing counts it as done, a question as no match.
  if (!walk.seen.insert(file).second || walk.depth >= kMaxGroupDepth) return listing;
  ++walk.depth;
  // Keeps a group that brackets its own address from being entered again.
  const std::string self = LowerCase(Trim(StripBrackets(reference)));
  bool member = listing;
  for (const TMemberLine& line : ParseMemberLines(MemberFileText(file, listing))) {
    const std::string& m = line.Member;
    if (IsBracketed(m)) {
      const std::string inner = LowerCase(Trim(StripBrackets(m)));
      if (inner.find('@') != std::string::npos && (isFile || inner != self)) {
        // A wildcard question such as "*@example.com" is matched against the nested group's
        // address instead of entering it.
        if (recursive && address.find('*') == std::string::npos) {
          // No rights pointer goes down: on a nested match the outer line's rights are put out at
          // the break.
          member = MemberWalk(m, list, address, nullptr, recursive, false, walk);
        } else if (listing) {
          if (list) list->push_back(line.Line);
          member = true;
        } else {
          member = WildcardMatch(address, inner);
        }
      } else if (listing) {
        if (list) ListUserAddresses(inner, *list, 0);
        member = true;
      } else {
        member = !inner.empty() && inner == addressDomain;
      }
    } else if (listing) {
      if (list) list->push_back(line.Line);
      member = true;
    } else if (address.find('*') != std::string::npos) {
      member = WildcardMatch(LowerCase(m), address);
    } else {
      member = WildcardMatch(address, LowerCase(m));
    }
    // member is overwritten on each line; only a match ends the scan.
    if (!listing && member) {
      if (rights) *rights = line.Rights;
      break;
    }
  }
  --walk.depth;
  return listing ? true : member;
}

// NextAccount returning false means a record was read; the type is checked again on each record.
void ForEachGroup(const std::function<void(const std::string& domain, const TAccountRecord& group)>& visit) {
  for (int i = 0; i < GetDomainCount(); ++i) {
    const std::string domain = GetDomainName(i);
    if (domain.empty()) continue;
    TAccountCursor cursor;
    if (!OpenAccountList(domain, cursor, AccountTypeFilter(TAccountType::Group), 0, 0)) continue;
    while (!NextAccount(cursor))
      if (cursor.Record.AccountType() == TAccountType::Group) visit(domain, cursor.Record);
    CloseAccountList(cursor);
  }
}

}  // namespace

// "[]" counts as bracketed, with an empty inside.
bool IsBracketed(const std::string& text) { return text.size() >= 2 && text.front() == '[' && text.back() == ']'; }

// Empty for text without "@", an unknown account, another account type, or an empty or unresolved
// MembersSource; group and domain are set only on success.
std::string GroupMemberFile(const std::string& reference, TAccountRecord* group, std::string* domain) {
  const std::string name = LowerCase(Trim(StripBrackets(Trim(reference))));
  if (name.find('@') == std::string::npos) return "";
  TAccountRecord record;
  std::string recordDomain;
  if (!FindAccount(name, record, true, &recordDomain)) return "";
  const TAccountType type = record.AccountType();
  if (type != TAccountType::Group && type != TAccountType::MailingList) return "";
  const std::string first = Trim(FirstListItem(record.MembersSource()));
  if (first.empty()) return "";
  std::string path;
  ResolveConfigPath(first, "", path);
  if (path.empty()) return "";
  if (group) *group = record;
  if (domain) *domain = recordDomain;
  return path;
}

bool IsGroupMember(const std::string& reference, std::vector<std::string>* list, const std::string& address,
                   std::string* rights, bool recursive, bool referenceIsFile) {
  // A fresh walk, so files seen in earlier questions do not block this one.
  TWalk walk;
  return MemberWalk(reference, list, LowerCase(Trim(address)), rights, recursive, referenceIsFile, walk);
}

bool IsAddressInGroup(const std::string& address, const std::string& group, bool recursive, std::string* rights) {
  const std::string bare = LowerCase(Trim(ExtractAddress(address, true)));
  if (bare.empty()) return false;
  return IsGroupMember(group, nullptr, bare, rights, recursive, false);
}

void ListUserAddresses(const std::string& domain, std::vector<std::string>& list, int mode) {
  std::vector<std::string> domains;
  if (mode == 0) {
    domains.push_back(LowerCase(Trim(domain)));
  } else {
    for (int i = 0; i < GetDomainCount(); ++i) domains.push_back(GetDomainName(i));
  }
  for (const std::string& d : domains) {
    if (d.empty()) continue;
    TAccountCursor cursor;
    if (!OpenAccountList(d, cursor, AccountTypeFilter(TAccountType::User), 0, 0)) continue;
    while (!NextAccount(cursor)) {
      const TAccountRecord& r = cursor.Record;
      if (r.AccountType() != TAccountType::User || r.NoMailingList()) continue;
      if (mode == 2 && !r.DomainAdmin()) continue;
      if (mode == 3 && !r.Administrator()) continue;
      const std::string address = r.PrimaryAlias() + "@" + d;
      const std::string name = Trim(FirstListItem(r.FullName()));
      list.push_back(name.empty() ? address : name + " <" + address + ">");
    }
    CloseAccountList(cursor);
  }
}

// Nested groups are not entered; the "group;rights" lines are joined by CR LF.
std::string ListMemberGroups(const std::string& address) {
  std::string out;
  ForEachGroup([&](const std::string& domain, const TAccountRecord& group) {
    const std::string groupAddress = LowerCase(group.PrimaryAlias() + "@" + domain);
    std::string rights;
    if (!IsAddressInGroup(address, "[" + groupAddress + "]", false, &rights)) return;
    if (!out.empty()) out += "\r\n";
    out += groupAddress + ";" + rights;
  });
  return out;
}

// A word without "@" is bracketed, so "example.com" admits every address there; bracketed items
// walk groups recursively; other items must equal the address, case ignored, with no wildcards.
bool IsAddressListed(const std::string& address, const std::string& list) {
  const std::string a = LowerCase(Trim(address));
  if (a.empty()) return false;
  TStringArray items;
  SplitToArray(list, ';', items, true);
  for (std::string item : items) {
    if (item.empty()) continue;
    if (!IsBracketed(item) && item.find('@') == std::string::npos) item = "[" + item + "]";
    if (IsBracketed(item)) {
      if (IsGroupMember(item, nullptr, a, nullptr, true, false)) return true;
    } else if (LowerCase(item) == a) {
      return true;
    }
  }
  return false;
}

// member is "pattern;rights", rights optional; an empty newMember keeps the pattern as target, so
// removing "*@x.example" takes every matching line.
bool UpdateGroupMember(const std::string& member, const std::string& group, bool removeOnly,
                       const std::string& newMember) {
  TAccountRecord record;
  std::string domain;
  const std::string file = GroupMemberFile(group, &record, &domain);
  if (file.empty()) return false;
  const std::size_t semi = member.find(';');
  const std::string givenRights = semi == std::string::npos ? "" : Trim(member.substr(semi + 1));
  const std::string pattern = LowerCase(Trim(member.substr(0, semi)));
  if (pattern.empty()) return false;
  const std::string target = newMember.empty() ? pattern : LowerCase(Trim(newMember));
  // With "*" in the target every matching line is handled, else only the last one in the file.
  const bool spread = target.find('*') != std::string::npos;
  {
    // The lock file holds against the other processes that edit it.
    TFileEditLock lock(file, kListFilesLock);
    std::vector<TMemberLine> lines;
    // Never rewrite a file that could not be read; a missing one starts empty.
    if (!lock.Held() || ReadMemberFile(file, lines) == TMemberFileRead::Failed) return false;
    std::vector<TMemberLine> added;
    bool matched = false;
    // Going backwards keeps unvisited indices valid across erase; front insertion keeps replaced
    // lines in file order, and they are written after the untouched ones.
    for (std::size_t i = lines.size(); i-- > 0;) {
      const TMemberLine line = lines[i];
      const bool reference = IsBracketed(line.Member);
      const std::string plain = LowerCase(Trim(reference ? StripBrackets(line.Member) : line.Member));
      if (!WildcardMatch(plain, pattern)) continue;
      matched = true;
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      if (!removeOnly) {
        std::string next = spread && !plain.empty() ? LocalOf(plain) + "@" + DomainOf(target) : target;
        if (reference) next = "[" + next + "]";
        const std::string rights =
            !givenRights.empty() ? givenRights : !line.Rights.empty() ? line.Rights : GroupRights(record);
        TMemberLine replaced = line;
        replaced.Member = next;
        replaced.Rights = rights;
        added.insert(added.begin(), replaced);
      }
      if (!spread) break;
    }
    // No match: a removal fails; otherwise the target is appended as a new line.
    if (!matched) {
      if (removeOnly) return false;
      TMemberLine line;
      line.Member = target;
      line.Rights = givenRights.empty() ? GroupRights(record) : givenRights;
      added.push_back(line);
    }
    // Lines not touched stay as they stood; a rewritten line keeps its
    // parameters and is written in the short form when it has none.
    std::string out;
    for (const TMemberLine& line : lines) out += line.Line + "\r\n";
    for (const TMemberLine& line : added)
      out += (line.Params.empty() ? line.Member + ";" + line.Rights
                                  : FormatMemberLine(line.Member, line.Rights, line.Params)) +
             "\r\n";
    if (!SaveStringToFile(out, file)) {
      WriteLog(LogThreadId(), LogError, "Accounts", kLogSummary, "Could not write the members file " + file);
      return false;
    }
  }
  // Runs after the lock is released; UpdateGroupAccount rereads the file, so the callbacks see the
  // new lines.
  UpdateGroupAccount(domain, record, false);
  return true;
}

bool RemoveGroupMember(const std::string& member, const std::string& group) {
  return UpdateGroupMember(member, group, true);
}

// Splitting CR LF lines on "\n" leaves "\r" in the rights part, which FirstListItem drops.
bool RenameGroupMemberEverywhere(const std::string& oldMember, const std::string& newMember) {
  TStringArray lines;
  SplitToArray(ListMemberGroups(oldMember), '\n', lines, true);
  bool renamed = false;
  for (const std::string& line : lines) {
    const std::string group = Trim(FirstListItem(line));
    if (!group.empty() && UpdateGroupMember(oldMember, group, false, newMember)) renamed = true;
  }
  return renamed;
}

// Groups where removal fails are passed over.
void RemoveMemberEverywhere(const std::string& member) {
  TStringArray lines;
  SplitToArray(ListMemberGroups(member), '\n', lines, true);
  for (const std::string& line : lines) {
    const std::string group = Trim(FirstListItem(line));
    if (!group.empty()) RemoveGroupMember(member, group);
  }
}

void SetGroupAccountSync(TGroupAccountSync sync) {
  std::lock_guard<std::mutex> guard(syncMutex);
  SyncSlot() = std::move(sync);
}

// The callbacks are copied under the mutex and called outside it, so one may call
// SetGroupAccountSync without deadlocking; GroupWare is skipped while the server setting disables
// it.
void UpdateGroupAccount(const std::string& domain, const TAccountRecord& group, bool remove) {
  if (!group.PublicFolder()) return;
  TGroupAccountState state;
  state.Address = LowerCase(group.PrimaryAlias() + "@" + Trim(domain));
  const std::string title = Trim(FirstListItem(group.FullName()));
  state.Title = title.empty() ? state.Address : title;
  state.PublicFolder = true;
  state.Remove = remove;
  std::string path;
  ResolveConfigPath(Trim(FirstListItem(group.MembersSource())), "", path);
  // The members are parsed from the file's own text, not through MemberFileText.
  if (!path.empty()) state.Members = ParseMemberLines(LoadFileToString(path));
  TGroupAccountSync sync;
  {
    std::lock_guard<std::mutex> guard(syncMutex);
    sync = SyncSlot();
  }
  if (sync.GroupWare && !ServerSettings().GroupWareDisabled()) sync.GroupWare(state);
  if (sync.SharedFolder) sync.SharedFolder(state);
}
