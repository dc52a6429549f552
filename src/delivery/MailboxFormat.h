#pragma once
// Converting a mailbox between its two layouts, and the copy that turns a
// message file in SMTP data form into a plain IMAP message file.
//
// POP3-style mailboxes keep each message as a ".tmp" file in SMTP data
// form (dot-stuffed, ending in CR LF "." CR LF) in the mailbox folder; IMAP
// mailboxes keep plain ".imap" files in "inbox" and further folders below
// it.
//
// ConvertMailboxFormat(mailbox folder, toPOP3, checkOnly, allFolders):
//   - to POP3 the ".imap" files become ".tmp" files (AppendTerminatedCopy),
//     named after the old name up to its last "." and then its last "-" (a
//     new unique name when that one is taken); to IMAP the ".tmp" files
//     become ".imap" files under new unique names (CopyAsIMAPFile);
//   - the walk starts at the mailbox folder (MailboxPath), or to POP3
//     without allFolders at its "inbox" folder only; with allFolders every
//     subfolder follows, except those whose names begin with "." or "~"
//     ("~spam" is walked);
//   - a source file is deleted only once its copy was written; a failed
//     copy leaves the source as it was and removes the partial target;
//   - checkOnly changes nothing and stops at the first source file;
//   - afterwards (not in checkOnly) the message files move between the
//     mailbox folder and its "inbox": to POP3 every ".tmp" file of "inbox"
//     moves up, to IMAP every ".imap" file of the mailbox folder moves into
//     "inbox" (created when missing); a name taken at the target gets a new
//     unique one.
// The answer is true when at least one file of the source layout was found.
//
// CopyAsIMAPFile(target, message file): writes the message without its
// last five bytes (when it is longer than five) and with every "." that
// follows a LF dropped, in blocks of 64 KB, so memory stays constant for
// any size. The target's folder is created when missing. False when the
// message cannot be read or the target not written (a partial target is
// removed).
//
// Runs on the caller's thread; nothing throws; no lock is taken (every new
// file gets a unique name).
#include <string>

bool CopyAsIMAPFile(const std::string& target, const std::string& messageFile);
bool ConvertMailboxFormat(const std::string& mailboxFolder, bool toPOP3, bool checkOnly, bool allFolders);

// ResetFlagsFile(folder): writes an empty "flagsext.dat" into the folder
// (path with a trailing "\"), creating the folder when missing, so the IMAP
// service reads the folder's flags again. False when it cannot be written.
bool ResetFlagsFile(const std::string& folder);

// IMAPMessageFileName(base, useBase): with useBase the base itself, without
// it a new unique name (no extension) in the folder the base names; ".imap"
// follows in both cases. Empty when no unique name was found.
std::string IMAPMessageFileName(const std::string& base, bool useBase);
