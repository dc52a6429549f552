#pragma once
// Editing the body of a stored message and the small message services the
// engines share: text inserted into a body from a pair of files (list
// headers and footers, the content filter's header/footer action, the
// per-domain "tags.dat" texts), the RFC 822 check and repair of a message
// file, template messages sent on a filter's behalf, and the address
// routing of downloaded mail. The ";"-list reader is GetListToken
// (foundation/ListToken.h).
//
// Message files are in SMTP data form: lines ending in CR LF, the header
// block, an empty line, the body, a last line ".". Nothing here edits a
// message file in place: a change is written to a new unique ".tmp" file in
// the server's temp folder (TempPath; created when missing), and the caller
// decides what becomes of the old one. When the new file cannot be created
// or fully written it is removed and the message stays as it was.
//
// File pair of an insertion: "text file;HTML file". An item whose name holds
// ".htm" (any letter case) is the HTML file, any other the text file; for
// each kind the first item that qualifies wins; an empty item is no file.
// Names are used as written (server paths or native paths). A file that
// cannot be read inserts nothing.
//
// Inserted lines (CopyTemplateFile): each line of the file has its "%%"
// variables expanded for the connection when one is given (the insert
// files are the administrator's own templates), is encoded by the code of
// the part it goes into and is dot-stuffed. An expansion that yields
// several lines is written as several lines, each dot-stuffed, so a value
// taken from the message can never end the message early. Base64 lines are
// encoded with their line break, so the decoded text keeps its lines.
//
// Reading limits: lines come through TMessageReader (MimeReader.h); a line
// longer than MimeMaxLineLength is written as lines of at most that size,
// the pieces after the first dot-stuffed, so a piece never ends the message.
// Part headers are read with ReadPartHeader and its limits. NUL and 8-bit
// bytes are copied unchanged.
//
// Threads: every function runs on the caller's thread with no shared state
// of its own; none throws.
#include <cstdint>
#include <ostream>
#include <string>

#include "foundation/ListToken.h"

struct TSMTPConnection;

// Inserts the texts named by the header and footer file pairs ("text
// file;HTML file") into the message's body. The answer is the name of the
// new file, or messageFile itself when nothing was done. With deleteInput
// the input file is deleted once the new file is complete. The connection
// (may be null) serves the variable expansion of the inserted lines.
//
// Body shapes: a single-part message gets the file of its own kind (HTML
// file for "text/html", else the text file) after the header block and
// before the final "." in its own transfer encoding; multipart/alternative
// gives every text/plain and text/html part its text (an HTML part without
// an HTML file gets the text file between "<HTML><BODY><PRE>" and
// "</PRE></BODY></HTML>"); multipart/mixed gives only its first text part
// the text, or, when it has none, is handled as any other multipart: a new
// first part (header) and a new last part (footer, ending the file with the
// closing delimiter and "."). A message without a final "." gets no footer.
// secondPass is false for every outside caller.
std::string InsertBodyText(const std::string& messageFile, const std::string& headerSpec,
                           const std::string& footerSpec, bool secondPass, bool deleteInput,
                           const TSMTPConnection* connection);

// True when the message file shows one of the violations of the set (bits:
// 1 bare LF (any CR or LF that is not part of a CR LF pair), 2 CR LF "."
// CR LF anywhere but at the end of the file, 4 character 26, 8 NUL). False
// for an empty set or an unreadable file.
bool MessageViolatesRFC822(const std::string& messageFile, std::uint8_t flags);

// Rewrites the connection's MessageFile as a sound RFC 822 message: lines
// split at LF, every CR removed, written with CR LF; a "." line that is not
// the last line doubled; a final "." line added when missing. On success
// MessageFile names the new file and the old file is deleted; false, with
// nothing changed, when the old file cannot be read or the new one written.
bool FixRFC822Message(TSMTPConnection& connection);

// Sends a message made from a template (its text, or a file naming it):
// sendType 0 e-mail, 1 instant message, 2 both. With a connection, from, to
// and subject are expanded for it first, and so are the template's lines;
// the new message carries its Nesting and MessageId. The envelope sender is
// "<>" with nullSender, else from. The instant message goes through
// TMessageEngineServices.ForwardAsInstantMessage (nothing without it), the
// e-mail through DeliverMessageTo. The temporary message file is deleted
// afterwards.
void SendTemplateMessage(const TSMTPConnection* connection, const std::string& from, const std::string& to,
                         bool nullSender, std::uint8_t sendType, bool templateIsFile, const std::string& templateText,
                         const std::string& subject);

// Rewrites the address by the first matching line of a remote account's
// routing file (".rt"; a relative name is resolved under the config folder);
// true when a line matched. flag is set when that line asks for it (bit 2)
// and otherwise left as the caller set it.
//
// Lines: comments removed (StripComments), lines without "=" skipped;
// "pattern=target;flags;relay host". The pattern ("*", "?"; lower case; a
// leading "@" dropped) is matched against the lower-cased bare address, or
// against its domain when the pattern has no "@". Flag bit 1: the line
// applies only to an address that is an account. Target: a leading "@" is
// dropped unless it holds "%%"; a target without "@" is a domain that the
// address's local part is put in front of; "%%alias%%" and "%%domain%%"
// (any case) become the local part and the domain. With a relay host the
// result is "@" + host (":" made "#") + ":" + target. A line without a
// pattern or a target is skipped.
bool RouteAddress(std::string& address, const std::string& routingFile, bool& flag);

// Writes every line of the file to output as an inserted line (see the top
// of this file) for the transfer-encoding code (0 base64, 3
// quoted-printable, anything else as it is), each ended by CR LF. A file
// that cannot be opened writes nothing; the answer is whether it was read.
bool CopyTemplateFile(const std::string& fileName, std::ostream& output, const TSMTPConnection* connection, int code);

// The text file (html false) or the HTML file (html true) of an insert
// file pair; empty when it names none.
std::string SelectInsertFile(bool html, const std::string& spec);
bool HasInsertFile(bool html, const std::string& spec);
// The HTML file when the content type contains "text/html" (any case),
// else the text file.
std::string SelectInsertFileForType(const std::string& contentType, const std::string& spec);

// The code of a Content-Transfer-Encoding value: "base64" 0,
// "quoted-printable" 3 (letter case and surrounding blanks ignored),
// anything else 2 (written as it is).
int TransferEncodingCode(const std::string& value);

// The "tags.dat" header and footer of the recipient's domain (the domain's
// config folder, else the config folder itself) inserted into the message
// (InsertBodyText, first pass, the input kept). Flags 0 (line 5): lines 3
// and 4 for every message; else lines 1 and 2, for a sender of one of the
// server's domains when flag 1 is set and for any other sender when flag 4
// is set. A missing or unreadable file changes nothing. The answer is the
// new file, or messageFile when nothing was inserted.
std::string ApplyDomainTags(const std::string& recipient, const std::string& sender, const std::string& messageFile,
                            const TSMTPConnection* connection);
