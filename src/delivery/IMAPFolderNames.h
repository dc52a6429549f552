#pragma once
// Small helpers for mailboxes kept in the IMAP layout and for the names an
// IMAP server gives its folders: path separators, the parenthesised items of
// IMAP response lines and the local form of a remote folder name.
//
// Pure text functions: nothing here touches the disk, locks or throws, and
// every function may run on any thread.
#include <cstddef>
#include <string>

// The text with every "/" replaced by "\".
std::string ToBackslashes(const std::string& text);

// The 1-based position of the ")" that closes the "(" at position 1,
// counting nested pairs; 0 when the text is shorter than 2 characters or
// the closing parenthesis is missing. The first character is taken to be
// "(" whatever it is.
std::size_t FindClosingParen(const std::string& text);

// The local form of a folder name an IMAP server gave: a name that is
// "inbox" in any case becomes the inbox word ("INBOX" with upperCase,
// "inbox" without); a name that begins with "inbox" (any case) followed by
// "*" or the delimiter keeps its rest behind the inbox word (Inbox.Archive
// becomes inbox.Archive; Inboxes stays as it is). When spamFolderName is
// not empty and the name equals it (case-insensitive), the name becomes
// "~spam"; callers that map the spam folder pass the spam IMAP folder
// setting, others an empty text.
void NormalizeFolderName(std::string& name, const std::string& spamFolderName, char delimiter, bool upperCase);
