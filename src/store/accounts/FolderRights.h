#pragma once
// IMAP access lists: the file "acl.dat" in a mailbox folder, which the IMAP
// service reads to decide the rights of other users on that mailbox's
// folders.
//
// Format: one identity a line, then pairs of a folder, "=" and rights, the
// parts separated by "," (";" is read as ","); lines end in CR LF as written
// (LF read as well). An identity is an account address, "anyone", or a group
// in square brackets ("[team@example.com]", resolved through the user groups
// with nesting and their cycle guard, UserGroups.h). A pair whose folder is
// "*" applies to every folder. Rights are letters of "lrswipcda": l lookup,
// r read, s keep seen, w write, i insert, p post, c create, d delete,
// a administer.
//
// ReadFolderRights (file, folder, user, rights), the rights of a user on a
// folder; "/" in the folder is read as "\":
//   file missing            rights "lrswipcda", false (nothing restricts the
//                           mailbox yet)
//   file unreadable         rights empty, false (the file exists, so rights
//                           were restricted, and nothing is granted on a guess)
//   otherwise the lines in order; each has "," and "/" read as ";" and "\"
//   and its identity (first field) lower-cased:
//   - a line that names neither the user (compared as passed), nor a group
//     holding the user, nor "anyone" is skipped;
//   - ";" + folder + "=" is looked for in the lower-cased line, then with
//     the folder's last "\"-part dropped, up to the top folder; a hit sets
//     the rights (the text after "=" up to the next ";", trimmed);
//   - ";*=" sets them the same way, unless rights for the user were found,
//     or rights were found and this line is "anyone's";
//   - the first line that is not "anyone's" ends the reading, so "anyone"
//     lines before the user's own line stand when it names neither the
//     folder nor "*".
//   The result is true when a line gave rights; without one the rights are
//   empty.
//
// SetFolderRights (folder, identity, file, remove, rights) edits one
// identity's pair for one folder. The identity goes through
// NormalizeAclIdentity (no existence test); its line is the first whose text
// begins with it and "," or ";" (letters compared without case). That line
// is rewritten: its pairs lower-cased and joined with ",", the folder's pair
// taken out and, unless remove, appended anew with the rights (lower case;
// "+letters" adds to the old rights, "-letters" takes from them). A line left
// without pairs goes. Without such a line and unless remove, a new last line
// is appended. Every other line keeps its bytes. Nothing to change (remove of
// an absent pair) writes nothing and is true. An identity, folder or rights
// holding a line break, "," or ";" (or "=" in folder and rights) would break
// the format: refused (false). A file that exists but cannot be read is
// never rewritten (false). True when the file was written.
//
// Reads and writes hold global lock 3 (small shared files) around the file
// access only; group membership is resolved after the lock is left. Writes
// replace the file atomically. Nothing here throws.
#include <string>
#include <string_view>
#include <vector>

#include "store/accounts/UserGroups.h"

inline constexpr std::string_view kAllFolderRights = "lrswipcda";

bool ReadFolderRights(const std::string& aclFile, const std::string& folder, const std::string& user,
                      std::string& rights);

// "anyone" (any letter case) unchanged; an identity without "@" gets "@" and
// the first domain of the domain list (inside the brackets of a group);
// with mustExist, an identity that is no account (FindAccount, brackets
// removed) gives an empty text. Trimmed; an empty identity stays empty.
void NormalizeAclIdentity(const std::string& identity, bool mustExist, std::string& out);

bool SetFolderRights(const std::string& folder, const std::string& identity, const std::string& aclFile,
                     bool remove, const std::string& rights);

// The rights of a group member's level (the member line's rights code):
// "0" lrs, "1" lrswipcd, "2" lrswipcda, "3" and "4" lrswipc; anything else
// (also an empty code) none.
std::string GroupLevelRights(const std::string& level);

// The access list of a group's public folder, written to "acl.dat" in
// mailboxFolder (created when missing): one line per member, last member
// first, the member, ",", the public name, "=" and the rights of its level;
// then "anyone," with the public name and "=" (no rights). True when written.
bool WriteGroupAcl(const std::string& mailboxFolder, const std::string& publicName,
                   const std::vector<TMemberLine>& members);
