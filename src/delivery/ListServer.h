#pragma once
// The list server: a mailing-list account whose ListServerMarker is set.
// Mail to it is not distributed; local delivery hands it to
// ProcessListServerMessage, which runs the commands it carries (JOIN,
// LEAVE, DIGEST/NORMAL, VACATION/NOVACATION, LISTS, WHICH, RECIPIENTS,
// BLACKLIST/WHITELIST, HELP) and answers each with a report
// (ListServerReports.h).
//
// ProcessListServerMessage(connection, listServer, address) answers 1:
//   1. With Confirmation set, a message whose Subject holds the token of a
//      pending subscription (ListServerConfirmations.h) confirms it: the
//      member line is appended to the list's member file and the subscriber
//      gets the "joined" report; nothing else is done with the message.
//   2. With ListCommandInSubject the decoded Subject is the one command.
//   3. Otherwise the lines of the message's text (the first 65,536 bytes),
//      each trimmed, up to the first empty line or "." line.
// Every command starts from the requester (ReadRequester: the decoded
// Reply-To, else From, else the envelope sender; CR and LF read as blanks).
// An exception in one command is logged and the next line runs.
//
// What one message can make the list server send is bounded:
//   - At most kListServerCommandLines body lines run; the lines after them
//     are ignored, and the log says how many.
//   - A report of one message that repeats an earlier one of the same
//     message (kind, text and recipients) is not sent again.
//   - A JOIN whose subscriber already waits for a confirmation of that list
//     adds no second request and sends nothing.
//   - Mail that says it was sent by a program (an "Auto-Submitted:" value
//     other than "no") or whose Subject begins "List server report:" or
//     "Catalog server response" runs no command, so two servers never
//     answer each other; step 1 still runs (a confirmation is a reply to a
//     report), and the log names what was ignored. The reports carry
//     "Auto-Submitted: auto-replied" themselves.
//
// ProcessListServerCommand: the first word, upper-cased, is the command;
// the rest its arguments. Words are separated by any run of white space
// (blanks, tabs), which the arguments keep as one blank.
//   - Moderated: the first argument word must be ModeratedPassword
//     (compared in constant time), else the "Incorrect password" report.
//     Without Moderated a first word equal to a non-empty ModeratedPassword
//     is taken as the password too. Either way the word leaves the
//     arguments, also when it was the only one. A password given in the
//     wrong place (first, last, in another letter case, with a comma) is
//     no password, but no report quotes it either: whatever the request
//     typed is quoted through RedactListServerPassword, and a typed address
//     that holds the password gets no report. What the server forms itself
//     (the requester from Reply-To, From or the envelope, a list's address,
//     the server's domain) is neither cut nor dropped, also when the
//     password is a part of it.
//   - Owner rights: the decoded From names an Owner (IsListServerOwner).
//     The From header can be forged, so where the list server has a
//     password the owner's rights (commands the Allow flags and ListFlags
//     deny to others, the flags item's post bit, another account's black
//     and white list) need the password on the same line.
//   - Lists: a name without "@" gets the primary domain. A list is usable
//     when it is a mailing-list account (not a list server) and public
//     (IsPublicList). JOIN and the mode commands edit the member file (first
//     ";"-item of the list's MembersSource, config folder) under global lock
//     2 and the member file's lock file (name + ".lck", an flock that holds
//     against other processes too); the file is read, changed and replaced
//     whole (a temporary, then a rename), so a second process or a kill
//     never loses or tears it. A member file without a final line break
//     gets one before the new line. A member file or "filter.dat" the list
//     server creates is the owner's alone (mode 0600). A list whose members come from the accounts or a database
//     (MembersFrom not 0) has no member file: JOIN answers with the command
//     error and LEAVE finds nobody. A member file whose lock cannot be had
//     or that exists but cannot be read is left alone and every command on
//     it answers the command error (cLSListError); only a missing member
//     file is a member not found. The subscriber's own address (an address
//     item) joins the reply recipients unless it holds the password.
//   - Rights changes read an empty or 0 rights text as the list's default
//     (DefaultRights, 3 when 0): DIGEST sets bit 4 and NORMAL clears it;
//     VACATION clears the receive bit 1, NOVACATION sets it. A result equal
//     to that default of an empty line is written "0", so the line keeps
//     following the list's default.
//   - A pending subscription's token is the request's file name and 16
//     random hexadecimal digits. The request (and the token) goes to the
//     Owner with Confirmation 2, else to the subscriber alone: a requester
//     who named somebody else cannot confirm for them.
//   - BLACKLIST/WHITELIST edit "filter.dat" in a user's mailbox folder
//     (under global lock 3 and "filter.dat.lck"): the plain lines naming the
//     e-mail are removed and, unless "REMOVE", "0:"/"1:" + e-mail is
//     appended. The e-mail must be one address that the rule reader can
//     read only as a plain sender condition (IsListableAddress): a local
//     part of letters, digits and "._+-*?", "@", a domain of letters,
//     digits and ".-*?", and valid for CheckAddressSyntax. The other
//     characters a local part may hold ("!", "=", "{", "~", "$" ...) would
//     turn the line into a rule on any field of any message.
//
// The pieces below are pure and used by the command code, the tests and the
// fuzz harness. Runs on the delivering thread; nothing throws.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "message/SMTPConnection.h"
#include "store/accounts/TAccountRecord.h"

// The state of one request while its message is processed.
struct TListServerRequest {
  TSMTPConnection* Connection = nullptr;  // the request (Nesting, Sender, MessageFile)
  TAccountRecord ListServer;
  std::string ListServerAddress;  // bare
  std::string Requester;
  std::string ReplyRecipients;    // ";"-list
  bool IsOwner = false;           // the From names an owner
  bool OwnerRights = false;       // IsOwner, with the password where there is one
  std::string CommandLine;        // at most 255 bytes
  std::string ListAddress;        // the list the command names
  TAccountRecord List;
  bool HasList = false;
  double Now = 0;                 // days since 1899-12-30, local time
  std::set<std::string> SentReports;  // kind, text and recipients of the reports sent
};

// How many command lines of one message's body run.
inline constexpr int kListServerCommandLines = 50;

std::uint8_t ProcessListServerMessage(TSMTPConnection& connection, const TAccountRecord& listServer,
                                      const std::string& listServerAddress);
void ProcessListServerCommand(TListServerRequest& request);
void ReadRequester(TListServerRequest& request);
bool IsListServerOwner(const std::string& from, const TAccountRecord& listServer);
bool IsPublicList(const TAccountRecord& listServer, const std::string& listServerAddress,
                  const std::string& listAddress);
bool IsAddressInMemberFile(const std::string& fileName, const std::string& address);

// One command line taken apart. passwordOk is false only when the server is
// Moderated and the first argument word is not the password; carried tells
// that the password was given (and removed from Arguments).
struct TListServerCommandLine {
  std::string Word;       // upper case
  std::string Arguments;  // blank runs collapsed, without the password word
  bool PasswordOk = true;
  bool Carried = false;
};
TListServerCommandLine SplitListServerCommand(const std::string& line, bool moderated, const std::string& password);

// The member line with its rights changed for DIGEST, NORMAL, VACATION or
// NOVACATION (see above); the member and the rest of the line are kept.
std::string ChangeMemberRights(const std::string& line, const std::string& command, int defaultRights);
// The member file text with the member's lines dropped (leave) or their
// rights changed; found tells whether a line named the member (bare
// address, letter case ignored). Lines end in CR LF.
std::string RewriteMemberText(const std::string& text, const std::string& member, const std::string& command,
                              int defaultRights, bool leave, bool& found);
// The text with a line added, a missing final line break added first.
std::string AppendMemberText(const std::string& text, const std::string& line);
// "filter.dat" with the e-mail's plain lines removed and, unless remove, the
// white ("1:") or black ("0:") line appended.
std::string EditBlackWhiteText(const std::string& text, const std::string& email, bool white, bool remove);
// True for an e-mail the black and white list may hold.
bool IsListableAddress(const std::string& email);
// Typed text without the password. A white-space separated word that holds
// it (letter case ignored) where it stands between punctuation or the
// word's ends ("<pw>", "pw!", "pw@x.example", not "pwd") goes whole with
// its punctuation; in a word of items separated by "," or ";" only the
// items that hold it go ("news,pw" keeps "news,"). A password with white
// space in it is removed wherever it stands. The text stays as it is
// otherwise; without a password it is returned unchanged. For text a
// request typed only: an address the server formed would lose a piece.
std::string RedactListServerPassword(const std::string& text, const std::string& password);
