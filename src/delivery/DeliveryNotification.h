#pragma once
// The delivery status notification (DSN) the server sends to the sender of a
// message delivered to a local recipient that asked for it (NOTIFY holding
// "SUCCESS").
//
// SendDeliveryNotification(record, delivered, recipients, relayHost): nothing
// for a sender without a local part (the null sender "<>"), so a generated
// message never gets a notification of its own. Otherwise a new file in
// TempPath holds a "multipart/report; report-type=delivery-status" message
// from ReportName <ReportAlias@primary domain> to the record's Sender:
//   - the header block of a generated message (WriteMessageHeaders, with a
//     Message-Id), "Subject: " "Delivery notification (success)" (or "(mail
//     relayed)"), "Original-Envelope-Id: " as the message file carries it
//     (when it does), and the boundary: the packed DOS date and time in
//     decimal + the message file's name up to its first "." + "@" +
//     HostName;
//   - a first part without part headers (plain text): "The original
//     message was received at" the date, "Your message (id ENVID) was
//     successfully delivered to:" and one line per recipient of the list;
//   - the "message/delivery-status" part (BuildDeliveryStatusReport) and the
//     returned message (AppendOriginalMessage), cut to about 4,096
//     characters whatever RET and ReturnFullMessage say, because the record's
//     Ret is "HDRS" for the call (and put back afterwards).
// The notification is delivered (DeliverMessage, delete-after) from the
// null sender. All texts are the replaceable server texts (strings.dat).
// Header values taken from the message (its Original-Envelope-Id, the
// record's ENVID and Sender) have CR and LF turned into blanks.
//
// BuildDeliveryStatusReport appends to dsn: the boundary line,
// "Content-Type: message/delivery-status", an empty line, then the
// per-message fields "Reporting-MTA: DNS; " HostName, "Original-Envelope-ID:
// " ENVID (when set), "Arrival-Date: " the message file's modification time;
// an empty line; "Original-Recipient: RFC822; " and "Final-Recipient:
// RFC822; " each with every recipient of the record joined by ","; unless
// notFailed "Action: failed", "Remote-MTA: DNS; " (when given) and
// "Last-Attempt-Date: "; then the "message/rfc822" part head with
// "Return-Path: " Sender, and the returned message.
//
// AppendOriginalMessage appends the message file's lines (after the queue
// envelope lines with skipQueueLines) up to its "." line, whole only with
// full and ReturnFullMessage, else until at least kDSNReturnedCharacters
// characters were copied (the line that crosses the limit is kept whole);
// then the closing boundary and the line ".". The closing is written even
// when the message file cannot be read; the answer says whether it could.
//
// Runs on the delivering thread; nothing throws.
#include <cstddef>
#include <string>

struct TSMTPConnection;

inline constexpr std::size_t kDSNReturnedCharacters = 4096;

void SendDeliveryNotification(TSMTPConnection& record, bool delivered, const std::string& recipients,
                              const std::string& relayHost);
void BuildDeliveryStatusReport(const TSMTPConnection& record, std::string& dsn, const std::string& boundaryLine,
                               bool notFailed, const std::string& remoteMTA);
bool AppendOriginalMessage(std::string& dsn, const std::string& messageFile, const std::string& boundaryLine,
                           bool skipQueueLines, bool full);
