#pragma once
// Messages the server writes to answer a delivered message: the
// autoresponder's reply, the return receipt, the bounce for a message too
// big or a mailbox full, and the warning that a mailbox or domain is close
// to its quota; with the responder's memory of whom it answered
// ("respond.dat") and its exclusion list ("norespond.dat").
//
// Every generated message is a fresh record from the null sender "<>" (a
// template cannot change that, so two responders never answer each other),
// with a new MessageId, written in SMTP data form into a new file in
// TempPath and delivered (DeliverMessage, delete-after). Texts are the
// replaceable server texts (strings.dat). Header values and decoded
// Subjects copied from the message get CR and LF as blanks, and every body
// line that starts with "." is stuffed, also one that an expanded value
// brought, so the text of a message can never end the file early or add
// header lines.
//
// SendAutoResponse(record, account, mode, recipient): nothing for a message
// marked IsSpam or whose "Precedence:" is "bulk" (any case).
//   kResponseBounce: to Sender, from ReportName <ReportAlias@primary
//     domain>, "Delivery unsuccessful: " + "The message is too long" (the
//     account's type byte is not 0: a list, or a user CheckQuota marked) or
//     "Mailbox has exceeded the limit", with the refused message's decoded
//     Subject and Date; logged "Mailbox size exceeded <alias@domain>".
//   kResponseReply: nothing when IsNoRespond holds for Sender or the
//     validity range of RespondWith ("yyyy/mm/dd-yyyy/mm/dd", its second
//     item) does not hold today. Responder off (RespondMode & 3 == 0): a
//     return receipt to the "Return-Receipt-To:" address (none: nothing),
//     Subject "Return Receipt: " + the decoded Subject. Responder on: to the
//     "Reply-To:" address, else Sender; with ReplyOnlyIfToMe only when the
//     "To:" address is one of the account's aliases at the recipient's
//     domain; Subject "Re: " + the decoded Subject (not doubled); modes 2
//     and 3 answer a sender once (3: again once the period in days, bits 2
//     to 6 of RespondMode, has passed), remembered in "respond.dat" under a
//     lock per file, so two deliveries answering one sender at once send one
//     reply and leave one line. The target must pass CheckAddressSyntax. The
//     reply is from the account ("Full Name <alias@domain>", ReplyFrom for a
//     responder when set); the responder file (FindResponderFile) gives the
//     template directives and the body, expanded for the received message
//     with includes and commands off. Logged "Reply to <target>".
//
// SendQuotaWarning(record or none, recipients, mailbox): "Warning: mailbox
// close to quota" (mailbox) or "Warning: domain close to quota", from the
// report sender, to the ";"-list.
//
// "respond.dat" (in the account's mailbox folder): one line per answered
// sender, "<address>" in lower case, ";", the day of the last answer (days
// since 1899-12-30). WasRespondedTo reads it (missing: false); RecordResponded
// writes the whole file new and renames it over the old one, so a failed
// write keeps the old memory; it answers whether the file was written.
// RespondedDay and RespondedText are the line parser and writer they use.
//
// "norespond.dat" (in the account's mailbox folder): lines cleared of
// comments, each a ";"-list of "*"/"?" patterns, lower case; a leading "@"
// is dropped; a pattern holding "@" matches the whole sender address,
// another one the sender's domain. IsNoRespond is true for an empty or null
// sender and for a sender any pattern of any line matches (missing file:
// false). NoRespondMatches is the matcher over the file's text.
//
// FindResponderFile(domain, file, account): the first item of RespondWith in
// the domain's "autoresp\" folder of the config folder (or as an absolute
// name); when missing, in the alias's target domain for a domain alias, then
// in the domain "subdomains.dat" maps the name to. The last name tried is the
// answer even when it does not exist (an answer without a body).
//
// Runs on the delivering thread; nothing throws.
#include <cstdint>
#include <string>

struct TSMTPConnection;
class TAccountRecord;

inline constexpr int kResponseBounce = 0;
inline constexpr int kResponseReply = 1;

void SendAutoResponse(TSMTPConnection& record, const TAccountRecord& account, int mode, const std::string& recipient);
void SendQuotaWarning(const TSMTPConnection* record, const std::string& recipients, bool mailbox);
bool WasRespondedTo(const std::string& address, const TAccountRecord& account, int mode, int period);
bool RecordResponded(const std::string& address, const TAccountRecord& account);
bool IsNoRespond(const std::string& sender, const TAccountRecord& account);
void FindResponderFile(const std::string& domain, std::string& fileName, const TAccountRecord& account);

// The parsers of the two files, on their text. RespondedDay: the day stored
// for "<address>" (lower case, in brackets) by its first line, 0 when the
// line holds none; -1 when no line names it. RespondedText: the text with
// that line replaced by (or, when missing, followed by) "<address>;day",
// every line ended by CR LF.
std::int64_t RespondedDay(const std::string& text, const std::string& key);
std::string RespondedText(const std::string& text, const std::string& key, std::int64_t day);
bool NoRespondMatches(const std::string& text, const std::string& sender);
// Today as the day number of "respond.dat".
std::int64_t ResponderToday();

// Text in SMTP data form: every line ended by CR LF and a leading "."
// doubled, whatever line breaks the text brought along, so that no line of a
// generated message ends it early; nothing for an empty text.
std::string SMTPDataLines(const std::string& text);

// The command servers (list server, catalog server) answer mail with mail.
// Their answers carry kAutoRepliedHeader, and they run no command of a
// message that a program sent: an "Auto-Submitted:" value other than "no"
// (any case), or a decoded Subject beginning (any case, after blanks) with
// "List server report:" or "Catalog server response", the subjects of
// their own answers. So two of them never answer each other.
inline constexpr const char* kAutoRepliedHeader = "Auto-Submitted: auto-replied\r\n";
bool IsAutomaticRequest(const std::string& autoSubmitted, const std::string& subject);
// The same, read from a message file's headers.
bool IsAutomaticRequestFile(const std::string& messageFile);
