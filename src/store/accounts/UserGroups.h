#pragma once
// Group accounts (U_Type 7) and mailing lists (U_Type 1) list their members
// in a members file: the first ";"-item of MembersSource, resolved against
// the config folder (ResolveConfigPath). Lists and rules name a group by its
// address in brackets ("[team@example.com]") and a domain by its name in
// brackets ("[example.com]").
//
// Members file: read and written by MemberFile.h (member, rights and
// parameters fields). The rights code is, for a group, the member's rights
// in its public folder (0 read, 3 read/write, 4 read/write/modify, 1 also
// delete, 2 owner); for a mailing list the posting rights. A member is
//   an address, compared in lower case, where "*" and "?" are wildcards
//     ("*@example.com" is every address of that domain);
//   a group reference "[group@domain]": every member of that group or list;
//   a domain reference "[domain]": every user of that domain.
// Nested groups are followed at most kMaxGroupDepth levels deep and each
// members file is read at most once per question, so a group that lists
// itself, directly or through other groups, ends instead of looping.
//
// Writers (UpdateGroupMember) hold global lock kListFilesLock (2) and the members file's
// lock file (TFileEditLock, name + ".lck") around the read, change and atomic rewrite of
// the members file. Nothing here throws.
#include <functional>
#include <string>
#include <vector>

#include "store/accounts/MemberFile.h"
#include "store/accounts/TAccountRecord.h"

// True for a text that begins with "[" and ends with "]".
bool IsBracketed(const std::string& text);

// The members file of a group or mailing list named by the reference (with
// or without brackets; alias domains tried); empty for anything else. The
// record and its domain are put out when asked for.
std::string GroupMemberFile(const std::string& reference, TAccountRecord* group = nullptr,
                            std::string* domain = nullptr);

// With an address: true when it is a member of the group (a reference, or
// with referenceIsFile a members file's path); rights gets the member line's
// rights. With an empty address: the members are added to list (nested
// groups and domains expanded when recursive) and the result is true; the
// lines are loaded with their comments removed (StripComments) and empty
// ones skipped, while a question about one address reads them as written.
// An address holding "*" is taken as a pattern that the members must match.
bool IsGroupMember(const std::string& reference, std::vector<std::string>* list, const std::string& address,
                   std::string* rights, bool recursive, bool referenceIsFile);
// The address of a text that may hold a display name ("Name <a@b>"), lower
// cased, tested with IsGroupMember.
bool IsAddressInGroup(const std::string& address, const std::string& group, bool recursive,
                      std::string* rights = nullptr);
// Every user (not excluded from mailing lists) as "Name <address>" or the
// bare address. Mode 0: the domain; 1: all domains; 2: all domains, domain
// administrators only; 3: all domains, administrators only.
void ListUserAddresses(const std::string& domain, std::vector<std::string>& list, int mode);
// One line "group@domain;rights" for every group account whose members
// file lists the address (not following nesting), joined with CR LF.
std::string ListMemberGroups(const std::string& address);
// True when the address (lower case, bare) is named by an item of the
// ";"-list: a group or domain reference, a bare domain name, or the address.
bool IsAddressListed(const std::string& address, const std::string& list);

// Rewrites the group's members file: from the last line up, a line whose
// member matches member (a pattern; its ";" rights part, when given, is the
// rights of the new line) is removed and, unless removeOnly, replaced at the
// end by newMember (default: member), keeping the old line's parameters. A newMember holding "*" keeps each
// line's local part ("*@old" to "*@new" renames every member of a domain)
// and the walk goes on; otherwise it stops at the first match. Without a
// match and unless removeOnly, the new member is appended. A new line keeps
// the given rights, else the old line's, else the group's PublicFolderRights.
// True when the file was rewritten; then the group is refreshed
// (UpdateGroupAccount).
bool UpdateGroupMember(const std::string& member, const std::string& group, bool removeOnly,
                       const std::string& newMember = "");
bool RemoveGroupMember(const std::string& member, const std::string& group);
bool RenameGroupMemberEverywhere(const std::string& oldMember, const std::string& newMember);
void RemoveMemberEverywhere(const std::string& member);

// What a group with a public folder hands to the GroupWare service and to
// the shared IMAP folders.
struct TGroupAccountState {
  std::string Address;  // primary alias "@" domain, lower case
  std::string Title;    // the display name, or the address
  bool PublicFolder = false;
  std::vector<TMemberLine> Members;
  bool Remove = false;
};
// The services a group is mirrored into; each unset one does nothing.
struct TGroupAccountSync {
  std::function<void(const TGroupAccountState&)> GroupWare;     // not called while GroupWare is off
  std::function<void(const TGroupAccountState&)> SharedFolder;  // the group's shared IMAP folder
};
void SetGroupAccountSync(TGroupAccountSync sync);
// Only for a group with PublicFolder set: its members file read, the
// GroupWare group and the shared folder brought in step, or removed.
void UpdateGroupAccount(const std::string& domain, const TAccountRecord& group, bool remove);

