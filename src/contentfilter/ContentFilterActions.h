#pragma once
// Running the loaded content filters over one message and carrying out the
// actions of those that match; and the process-wide tarpit list.
//
// ApplyContentFilters walks the loaded filters (LoadedContentFilters,
// ContentFilterUnit.h) in order. For every active filter whose conditions
// hold (EvaluateFilterConditions) the actions run in this fixed order:
// Delete, MarkSpam, MarkGenuine, Execute, Reject (only while no earlier
// filter rejected), the reply text, Accept (clears any rejection so far),
// FixRFC822, Forward, Append, SendMessage, Respond, EditHeaders,
// HeaderFooter, Extract, StripAll, TarpitSender, CopyMessage; then a filter
// without ProcessNext ends the run. Every matching filter sets the reply
// text: its SMTPMessage (smtpReply 1) when SMTPResponse is set, else its
// Title (smtpReply 0); so the last matching filter's text stands. The reply
// is at most 255 bytes (cut on a UTF-8 character boundary).
//
// Message files: the engines never edit a message in place. Every action
// that rewrites the message (header edits, header and footer, the RFC 822
// fix) writes a new file that becomes MessageFile and deletes the file it
// replaced, so after the run MessageFile names the message as the filters
// left it and no intermediate copy is left behind. Forward and CopyMessage
// deliver a copy through DeliverMessageTo with a record of their own: the
// message and its recipients stay as they are.
//
// Texts from the message. The filter's own texts are the administrator's
// templates and are expanded with files and commands allowed; a value the
// expansion inserts from the message is never scanned again. Where a text
// taken from the message is handed on to be expanded once more (the subject
// and address of a response), its "%%" are written as "%%\" first, so it
// reaches the reply as written. Paths built by expansion (the append file,
// the extract folder) stay in the administrator's folder: the part of the
// pattern before its first token or date pattern, up to its last separator,
// is the fixed folder; a result with a ".." component after that folder, a
// NUL byte, or (when the pattern has no fixed folder) an absolute path is
// refused and the action does nothing. Header values are expanded and then
// written by the header edits of SMTPConnection.h, which turn any CR or LF
// run into a blank, so an inserted value never starts a header of its own.
//
// Failures: an action whose input is empty does nothing; a file that cannot
// be opened is skipped silently; an exception inside the run is logged and
// ends it with the result so far. Nothing here throws.
//
// Threads: several runs may go on at once; each reads the loaded snapshot
// and changes only its own connection. The tarpit list is process-wide and
// only touched under global lock 3.
#include <cstdint>
#include <string>

struct TSMTPConnection;
struct TContentFilterRecord;

// 1 when the message is rejected. reply, deleteMessage and smtpReply start
// empty, 0 and 0. state is the content scan of the spam check, or null.
std::uint8_t ApplyContentFilters(TSMTPConnection& connection, std::string& reply, std::uint8_t& deleteMessage,
                                 TContentFilterRecord* state, std::uint8_t& smtpReply);

// 1 when the address was added to the tarpit list or refreshed; minutes 0
// means the server's tarpit period.
std::uint8_t TarpitIP(const std::string& address, std::int32_t minutes);

// The receiving side's question to the tarpit list: true while the
// address's entry has not expired (local time). Entries are never purged;
// an expired one is refreshed by the next TarpitIP.
bool IsTarpitted(const std::string& address);

// The header action list: lines split at LF, each cut to 255 bytes, empty
// lines skipped. The first character is the operation, the rest its
// argument. "1" removes the header named by the argument; any character
// that is not a digit, and "0", sets it: the name is the argument up to and
// including its first ":" (the whole argument and ":" without one) and a
// blank; the value is the trimmed text after the colon with its system
// variables expanded. An existing header is replaced, else the header is
// appended. Other digits do nothing. Each edit that wrote a new file makes
// it MessageFile and deletes the previous one.
void EditMessageHeaders(const std::string& headerActions, TSMTPConnection& connection);

// Appends one line (the text with its system variables expanded, CR LF) to
// the file; with rewrite, or when the file does not exist, the file is
// written anew. The name has its system variables and then its
// double-quoted date patterns expanded (current local time) and must stay
// in its fixed folder (see above). Nothing for an empty name, a refused
// path or a file that cannot be opened (a missing folder is not created).
void AppendTextToFile(const TSMTPConnection& connection, const std::string& fileName, const std::string& text,
                      bool rewrite);

// Writes every attachment of MessageFile into the folder (given a trailing
// separator when it has none), replacing existing files with overwrite.
// With unpackPackages each extracted ".qdp" file (any case) is unpacked
// into the same folder (entries confined to it) and deleted when that
// succeeded. Nothing for an empty folder or message file.
void ExtractAttachmentsTo(const TSMTPConnection& connection, const std::string& folder, bool unpackPackages,
                          bool overwrite);

// The administrator's path pattern expanded for the message (system
// variables, then date patterns) into path; false when the result leaves
// the pattern's fixed folder (see above) or is empty.
bool ExpandFilterPath(const TSMTPConnection& connection, const std::string& pattern, std::string& path);
