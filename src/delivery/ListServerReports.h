#pragma once
// The reports of the list server (ListServer.h): every command is answered
// by a generated message "List server report: " + text, from the list
// server to the reply recipients of the request.
//
// SendListServerReply(request, kind, text, suppress):
//   - envelope sender by ListSender: 0 "<>", 1 the request's sender, 2 the
//     first Owner; Nesting is the request's, so two servers answering each
//     other stop at local delivery's nesting limit;
//   - From: with HeaderValueMode, HeaderValue (in "<" ">" when it has no
//     "<"); else the first Description item and "<" first alias "@" the
//     list server's domain ">";
//   - the body by kind (kListServerReply...): help file or the built-in
//     help (ListServerHelpText), the public lists, the lists holding an
//     address, the members of a list (only members with the receive right
//     and a total, or every user an accounts list takes, without total),
//     the join, leave and confirmation texts; a file that is set but cannot
//     be read shortens the report. With the list's NotifyMembership bit 1
//     (joined) or 2 (left, changed) the list's Owner gets the report too.
//   - Every body line is written in SMTP data form (a leading "." doubled),
//     so no file line can end the report early; header values have CR and
//     LF turned into blanks.
//   - Recipients that are one of the list server's own addresses are
//     dropped: a forged From cannot make it answer itself. Nothing is sent
//     when no recipient remains.
//   - The list server's password never leaves in a report: the command
//     code quotes what a request typed through RedactListServerPassword
//     (ListServer.h) and adds no typed address that holds it to the
//     recipients. The text is taken as given: what the server forms itself
//     (the requester, a list's address, its own domain, the files' lines)
//     is quoted whole, also where the password is a part of it.
//   - Every report carries "Auto-Submitted: auto-replied", and a report
//     equal to one already sent for the same request message (kind, text
//     and recipients) is not sent again.
//   - With SuppressResponses a suppressible report is written and then
//     deleted instead of sent.
// The report is written into a new ".tmp" file in the temp folder and
// delivered (DeliverMessageTo, delete after). Nothing throws.
#include <string>
#include <vector>

struct TListServerRequest;

inline constexpr int kListServerReplyText = 0;
inline constexpr int kListServerReplyHelp = 1;
inline constexpr int kListServerReplyLists = 2;
inline constexpr int kListServerReplyWhich = 3;
inline constexpr int kListServerReplyMembers = 4;
inline constexpr int kListServerReplyJoined = 5;
inline constexpr int kListServerReplyRights = 6;
inline constexpr int kListServerReplyPassword = 7;
inline constexpr int kListServerReplyConfirm = 8;
inline constexpr int kListServerReplyLeft = 9;
inline constexpr int kListServerReplyBlackWhite = 10;

void SendListServerReply(TListServerRequest& request, int kind, const std::string& text, bool suppress);

// The built-in help text, one entry a line.
const std::vector<std::string>& ListServerHelpText();
