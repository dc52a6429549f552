#pragma once
// The reading of an IMAP server's replies as the download client needs it:
// where a reply ends, the items of a response line, the folders of a LIST
// reply, the message count of SELECT, the uid of FETCH UID and the size of
// the literal a FETCH announces; and the forms of what the client sends in
// LOGIN and the keys it keeps in a remote account's UIDL file.
//
// Input is any bytes a peer sent: nothing here trusts a length, reads past
// the text or throws. NUL and 8-bit bytes are ordinary characters. Lines end
// at a line feed; a CR before it is not part of the line. Every function is
// pure and may run on any thread.
#include <cstddef>
#include <cstdint>
#include <string>

// Item `index` (from 0) of a response line (the text up to its first CR or
// LF), blanks between items skipped: an item that begins with a double
// quote runs to the next double quote (or the end of the line) and comes
// without its quotes; one that begins with "(" runs to its matching ")"
// (or the end of the line) and keeps the parentheses; any other runs to the
// next blank, and when it opens a "[" that it does not close while the rest
// of the line holds a "]", one blank and the rest up to and including that
// "]" are added ("[READ-WRITE" + " SELECT]"). Empty when the line has fewer
// items.
std::string IMAPResponseItem(const std::string& line, int index);

// The untagged greeting: true once the text holds a line feed; status is
// the second blank-separated field of the first line ("OK" for "* OK ...").
bool IMAPGreetingComplete(const std::string& text, std::string& status);

// A tagged reply: true once a complete line (ended by a line feed) that
// begins with tag + " " stands at the start of the text or right after a
// line feed; status is that line's second blank-separated field. scanFrom
// is where the scan starts and, on false, where the next scan of the same
// text, grown, may start (the first line not yet complete), so a reply fed
// in pieces is scanned once. Start with 0.
bool FindIMAPTaggedLine(const std::string& text, const std::string& tag, std::size_t& scanFrom,
                        std::string& status);

// The size of the literal a line announces: the decimal number between the
// last "{" of the line and the "}" that ends the line (a CR after it is
// allowed). -1 when the line announces none or the number has more than 18
// digits.
std::int64_t IMAPLiteralSize(const std::string& line);

// The message count of a SELECT reply: the second blank-separated field of
// the text from the line feed before the first " EXISTS" up to it; 0 when
// that is not a number; -1 when the reply has no " EXISTS".
std::int64_t IMAPExistsCount(const std::string& reply);

// The uid of a "FETCH n UID" reply: of the first line that holds " FETCH "
// (else the first line), item 3, which looks like "(UID 123)": the field
// after "UID" inside it without a closing ")", or, when it names no "UID",
// its second blank-separated field without its last character. Empty when
// the item holds no "(".
std::string IMAPFetchUid(const std::string& reply);

// One line of a LIST reply: true for a line that holds "* LIST", with item 4
// as the folder's raw name and item 3 as its delimiter ("NIL", a flat
// mailbox, gives an empty delimiter).
bool ParseIMAPListLine(const std::string& line, std::string& rawName, std::string& delimiter);

// The local form of a remote folder: the inbox normalised to "inbox", the
// delimiter replaced by "\" and, because the name becomes a path below the
// mailbox, confined: empty, "." and ".." components are dropped and NUL and
// ":" become "_". Empty when nothing remains.
std::string IMAPLocalFolderName(const std::string& rawName, const std::string& delimiter);

// The key of a message in the UIDL file: local folder + "/" + uid, the
// folder's blanks written "%20" (and "%" as "%25") because the file's
// fields are separated by blanks. Empty for an empty uid, so that a message
// the server names no uid for is always fetched and never recorded.
std::string IMAPUidKey(const std::string& localFolder, const std::string& uid);

// A LOGIN argument: the value itself when it is a plain atom, else an IMAP
// quoted string (blanks, quotes, backslashes, parentheses, braces and the
// like would otherwise change the command). False, with an empty text, for
// a value that no quoted string can carry (CR, LF or NUL).
bool IMAPLoginArgument(const std::string& value, std::string& argument);
