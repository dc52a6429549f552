#pragma once
// The server's public (shared) IMAP folders, listed in "sharedimap.dat" in
// the config folder, and the folder listings of a mailbox.
//
// "sharedimap.dat": one public folder a line, lines trimmed and stripped of
// comments (StripComments), empty ones skipped; CR LF as written. A line has
// three ";"-fields:
//   1 the owner: an account address, optionally "\" and a folder of that
//     account's mailbox ("/" is read as "\"); no folder: the account's IMAP
//     folder setting (IMAPRules), or its inbox;
//   2 the public name under which users see the folder;
//   3 the accounts or domains the folder is restricted to, the rest of the
//     line, carried for the IMAP service and not read here.
// A line without a public name names no folder. A missing file means no
// public folders.
//
// Folder names passed in may use "/" or "\"; "/" is read as "\".
//
// Paths. The owner's folder below its mailbox goes through MailboxPath,
// which keeps it inside the mailbox. The part of a name below the public
// folder comes from mail clients and incoming mail: a part with a "." or
// ".." component, a ":" or a NUL byte resolves to no path, so it never
// leaves the owner's folder. Listings do not follow symbolic links and go at
// most kMaxFolderDepth folders deep.
//
// Threads: reads of "sharedimap.dat" take no lock; SetGroupSharedFolder
// holds global lock 3 (small shared files) around its read, change and
// atomic rewrite, and around the group's "acl.dat". Nothing here throws.
#include <string>
#include <vector>

#include "store/accounts/TAccountRecord.h"
#include "store/accounts/UserGroups.h"

inline constexpr int kMaxFolderDepth = 32;

// The file's path: the config folder's "sharedimap.dat".
std::string SharedFoldersFile();

// The fields of a line, trimmed: the owner is field 1 up to its first "\",
// the owner folder what follows that "\", the public name field 2, the
// restriction the rest after the second ";".
void SplitSharedFolderLine(const std::string& line, std::string& owner, std::string& publicName,
                           std::string& restriction, std::string& ownerFolder);

// True when a line's public name is, without regard to case, the name or
// the start of it followed by "\"; the first such line (trimmed, comments
// removed) is put out.
bool FindSharedFolderLine(const std::string& name, std::string& line);
bool IsSharedFolder(const std::string& name);

// The mailbox folder of an address relative to the mail root: the domain
// lower-cased, "\", the local part, "\".
std::string AddressToMailboxFolder(const std::string& address);

// The folder on disk behind a public-folder name, with a trailing "\"; the
// owner's record (a user account as found, otherwise a zeroed record whose
// MailboxFolder is AddressToMailboxFolder(owner)) and the line are put out.
// A name with nothing below the public folder has its folder created when
// missing. Empty path (and false) when the name is no public folder or the
// path would leave the owner's mailbox.
bool ResolveSharedFolder(const std::string& name, TAccountRecord& account, std::string& line, std::string& path);
void GetSharedFolderPath(const std::string& name, std::string& path);

// The rights of a user on a public folder: the public name is the name up to
// its first "\"; ReadFolderRights on "acl.dat" of the owner's mailbox folder
// for that public name. False with the rights untouched when the name is no
// public folder.
bool GetSharedFolderRights(const std::string& name, const std::string& user, std::string& rights);

// The folders below a mailbox, each followed by ";": the base is the folder
// part of mailboxPath; the name itself first unless it is empty or "inbox"
// (any case), then every sub-folder of base + name not beginning with "." or
// "~", in name order, as name + "\" + sub-folder (the sub-folder alone when
// the name is empty), with their own sub-folders after each. With
// withShared, ListSharedFolders follows.
std::string ListMailboxFolders(const std::string& mailboxPath, const std::string& name, bool withShared);
// Every public folder (in file order) with its sub-folders, under its public
// name, each followed by ";".
std::string ListSharedFolders();

// Brings a group's public folder in step: every line of "sharedimap.dat"
// whose owner is the group address (without regard to case) goes and, unless
// remove, the line address ";" publicName is appended; a file left without
// lines is deleted. Every other line keeps its bytes. The group mailbox's
// "acl.dat" (mail root, AddressToMailboxFolder) is then written from the
// members (WriteGroupAcl, FolderRights.h), replacing the old one atomically,
// or deleted with remove. False when the address or the name is empty or
// holds a line break or ";", the
// group's mailbox folder would leave the mail root, the file exists but
// cannot be read (it is then left alone), or it could not be written.
bool SetGroupSharedFolder(const std::string& address, const std::string& publicName,
                          const std::vector<TMemberLine>& members, bool remove);
