#pragma once
// The message template language: texts that depend on the message being
// processed (notification and autoresponder texts, bodies and headers of
// generated messages, header values filters add, forwarding addresses,
// parameters of executable filters, URLs of URL requests).
//
// Tokens (names compared without letter case):
// - variables "%%Name%%", replaced by a value of the message record or its
//   message file (the table in SystemVariableUnit.cpp, kVariables);
// - tokens with an argument: an opening text ("%%Body ", "%%Header ",
//   "%%Delete ", "%%Copy ", "%%FormatDateTime", "%%Include ",
//   "%%Include_Base64 ", "%%Exec", ...), the argument up to the next "%",
//   and the closing "%%"; the argument can never hold "%";
// - "%%\" for a literal "%%";
// - directives "$$Name" + one separator character + value up to the next
//   "$" + "$$", which set header fields and envelope addresses of a message
//   composed from a template (WriteTemplateHeaders). A template line that
//   holds a "$$Set" directive is not part of the message body.
// A token whose closing "%" is missing stays as written; so does an unknown
// name.
//
// Safety. The template is read once, left to right; a value inserted from
// the message (a header, the subject, the sender, the body) or from a file
// or command is never scanned again for tokens or directives, so a message
// cannot smuggle "%%Exec", "%%Include " or "$$SetRecipient" into an
// expansion, and the paths of "%%Include " and the commands of "%%Exec"
// come only from the template's own text. "%%Include ",
// "%%Include_Base64 " and "%%Exec" are expanded only when noIncludes is
// off: callers pass it on for every text that a message, a user or a
// remote peer supplied (responder texts, rule lines), and off only for the
// server's own configuration files. "%%Exec" runs its command from an
// argument vector without a shell (SplitCommandLine), waits at most
// kTemplateExecTimeoutMs and inserts what it wrote to its standard output
// and error. Includes nest at most kMaxTemplateIncludeDepth deep; a deeper
// one stays as written. Directive values written into header lines have
// their CR and LF bytes turned into blanks, so an inserted value can never
// start a header of its own.
//
// With urlEncode every inserted value is URL-encoded ("%" and two
// upper-case hexadecimal digits for every byte but letters, digits, "-",
// ".", "/" and "_").
//
// Values taken from engines that are not built into the program (the spam
// reason, attachment names, the anti-virus database date, the standard
// header lines) come through TMessageEngineServices; without the engine the
// spam reason and the attachment names are empty, "%%VirusDBDate%%" stays
// as written and WriteTemplateHeaders writes only the header lines the
// directives make.
//
// Files: the message file is read, never changed, except by
// ExpandMessageFile, which replaces it only when the whole expanded copy was
// written. Nothing keeps state between calls; every function runs on the
// caller's thread (a "%%Exec" blocks it until the command ends) and none
// throws.
#include <cstdint>
#include <ostream>
#include <string>

#include "message/SMTPConnection.h"

inline constexpr std::uint32_t kTemplateExecTimeoutMs = 30000;
inline constexpr int kMaxTemplateIncludeDepth = 8;
// "%%Body%%" and "%%Body_HTML%%" insert at most this many bytes.
inline constexpr std::size_t kTemplateBodyLimit = 65536;

// The text with its tokens expanded for the message; directive lines are
// not dropped here (their values and "$$Set" are removed from the text).
std::string ExpandSystemVariables(const TSMTPConnection& record, const std::string& text, bool noIncludes = false,
                                  bool urlEncode = false);

// One line of a message being composed into output (none: nullptr). keepLine
// is false when the line held a "$$Set" directive, or an "%%Include_Base64 "
// token whose output has already been written to output: the caller then
// writes nothing for the line.
std::string ExpandTemplateLine(const TSMTPConnection& record, const std::string& line, std::ostream* output,
                               bool noIncludes, bool urlEncode, bool& keepLine);

// Writes the header block of a message composed from a template (without
// the empty line that ends it). templateText is the name of a template
// file or, when no such file can be opened, the template itself. from, to
// and subject are the caller's texts, changed in place by "$$SetActualFrom",
// "$$SetSubject" and "$$SetRecipient"; "$$SetSender" sets the new record's
// Sender. With a source record the directive values are expanded for it.
// Each directive value is cut to 255 bytes; the "$$SetHeader" lines
// together, each with its CR LF, hold at most 255 bytes: a line that does
// not fit whole is left out (the other directives' lines do not count).
void WriteTemplateHeaders(TSMTPConnection& newRecord, const std::string& templateText, const TSMTPConnection* source,
                          std::ostream& output, std::string& from, std::string& to, std::string& subject,
                          TCustomWinSocket* socket, bool noSubject);

// Rewrites the record's message file with every line expanded for the
// record itself (a message file that is itself a template). True when the
// file was replaced; false, with the file unchanged, when it could not be
// read or the copy not written. Files, base64 files and commands are
// expanded only with noIncludes off, which is for message files the
// server's configuration names (welcome messages); a message that arrived
// from outside (a list message) keeps the default.
bool ExpandMessageFile(TSMTPConnection& record, bool noIncludes = true);
