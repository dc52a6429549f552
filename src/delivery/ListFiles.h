#pragma once
// The files of a mailing list that the list thread, the distribution and
// recipient resolution share, and the small rules over member lines.
//
// Member lines are read by ParseMemberLine (store/accounts/MemberFile.h).
// Rights: MemberHasRight(rights, bit, default) is true when the bit is set
// in the trimmed rights number, or, when that number is 0 (empty or not a
// number), in the list's default rights, or, when both are 0, in 3
// (receive and post). Bits: kListRightReceive 1, kListRightPost 2,
// kListRightDigest 4.
//
// Database source: the text "DSN,user,password,SQL;server,syntax" (the
// first and third ";"-items of a database list's MembersSource). The SQL
// text runs from the fourth "," item to the end of the first part, with
// every "|" (a stored ";") turned back into ";", as the console shows it.
// The connection text is DSN;user;password;server;syntax, each trimmed.
//
// Dead addresses: a failed local address of a list message is appended to
// ListFile + ".rem" (one bare address a line); ApplyRemoveFile takes those
// lines out of the member file (file mode) or the database list (database
// mode) before the next distribution. For a member-file list the base is
// the member file itself; for a database list DeadAddressesFile, the file
// "deadaddresses" in the list's folder (mail folder + domain + "\" + first
// alias + "\").
//
// Digest: AppendToDigest adds the message to the day's files in the list's
// folder, YYYYMMDD.lst (one index line "subject [from]") and YYYYMMDD.tmp
// (the entry, numbered by the index's line count). Header values copied in
// have their CR and LF turned into blanks, so one message is one index line.
// Both are appended to under the list folder's "digest.lck". An index line
// whose entry never came (a process killed between the two writes), or a
// half line, is cut from the index before the next message is added.
//
// Placeholders: "{{name}}" in a posted message. CollectPlaceholders lists
// the names in order of appearance (repeats included, at most
// kMaxListPlaceholders; lines without both "{{" and "}}" give none).
// PersonalizeText replaces each collected name in every line holding "{{"
// and "}}": a name holding "%%" by ExpandSystemVariables for the batch's
// record with includes and commands off (the message is outside input),
// another one by the member's value ("&" name "=" value "&", the name
// compared without case, the value URL-decoded with "+" a blank), missing
// names by nothing. Replaced values are never scanned again.
//
// Locks: every read-change-write of member, ".rem" and digest files holds
// global lock 2 (kListFilesLock, MemberFile.h), shared with the console's
// member panel and the group routines, and the flock of a lock file beside
// them (TFileEditLock): the member file's name + ".lck" for the member
// file and its ".rem" file, so another process (the console, another
// service) never loses a change either. Database calls take the database
// lock inside their wrappers, after lock 2 is released. Member, ".rem" and
// digest files are written through SaveListFile (MemberFile.h): a file made
// here is the owner's alone (0600). Nothing throws.
#include <cstddef>
#include <string>
#include <vector>

struct TSMTPConnection;
class TAccountRecord;

inline constexpr int kListRightReceive = 1;
inline constexpr int kListRightPost = 2;
inline constexpr int kListRightDigest = 4;
inline constexpr std::size_t kMaxListPlaceholders = 1000;

bool MemberHasRight(const std::string& rights, int bit, int defaultRights);

// Splits a database source; false when it has no SQL text.
bool ParseDatabaseSource(const std::string& source, std::string& connection, std::string& sql);

// The list's folder (server form, with a trailing "\"): mail folder +
// domain + "\" + alias + "\". Empty when the domain or alias is not one
// plain name (no separator, "." or ".." alone, NUL).
std::string ListFolder(const std::string& domain, const std::string& alias);
std::string DeadAddressesFile(const std::string& domain, const std::string& alias);

// The addresses of a ".rem" text as ";a;b;" in lower case.
std::string RemovalSet(const std::string& remText);
// The member file text without the lines whose bare address is in the set.
std::string RemoveMemberLines(const std::string& memberText, const std::string& removalSet);

// Applies base + ".rem" to the member file base (file mode, databaseSource
// empty) or to the database list. The ".rem" file is deleted once its
// removals are applied; it stays when the member file cannot be read or
// written, or the database library is absent, so no removal is lost.
// True when a ".rem" file was applied.
bool ApplyRemoveFile(const std::string& base, bool databaseMode, const std::string& databaseSource = "");

// Appends the addresses (a ";"-list, or the record's Recipients when empty)
// to ListFile + ".rem". False when ListFile is empty or the file cannot be
// written.
bool AppendDeadAddresses(const TSMTPConnection& record, const std::string& addresses);

// Adds the message to the day's digest files of the list; false when the
// folder or files cannot be written.
bool AppendToDigest(const std::string& messageFile, const TAccountRecord& list, const std::string& domain);

// The "{{name}}" names of a text, trimmed and non-empty.
std::vector<std::string> CollectPlaceholderNames(const std::string& text);
// The same over a message file; true when any was found.
bool CollectPlaceholders(const std::string& messageFile, std::vector<std::string>& names);
// The member's value for a name out of "&" data "&" (see above).
std::string MemberValue(const std::string& memberData, const std::string& name);
std::string PersonalizeText(const std::string& text, const std::vector<std::string>& names,
                            const std::string& memberData, const TSMTPConnection& record);
// Writes the personalized copy of the record's MessageFile into a new
// ".tmp" file in the temp folder; its name, or empty when it could not be
// written.
std::string PersonalizeMessage(const TSMTPConnection& record, const std::vector<std::string>& names,
                               const std::string& memberData);
