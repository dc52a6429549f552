#pragma once
// Delivery of one message held in a TSMTPConnection (State 4) to its
// recipients, and the header lines of a message the server writes itself.
//
// DeliverMessage, in this order:
//   1. A record whose State is not 4 is only reset (true).
//   2. The name of MessageFile is remembered unless deleteAfter is set.
//   3. With the settings' user statistics on (UserStatBox): one sent
//      message and MessageSize sent bytes for the sender's account
//      (UpdateUserStatistics), and its last-sent stamp; only for a local
//      sender (SenderIsLocal), whose account is SenderAccount.
//   4. Every recipient whose Status is not DoNotDeliver: a recipient of one
//      of the server's domains that is a user account (not an ETRN queue)
//      has the message stored into its mailbox (StoreInMailbox), with the
//      domain header and footer texts inserted into a copy for it first
//      when HeaderActive is on (ApplyDomainTags); every other
//      recipient (a remote one, a local address without a user account) is
//      queued for the server's SMTP service (QueueOutgoing), which delivers
//      it or resolves it further.
//   5. With deleteAfter the message file is deleted; otherwise, when a step
//      left MessageFile naming another file, that file is moved back to the
//      remembered name.
//   6. The record is reset (ResetSMTPConnection, full).
// The answer is true when every store and the queueing succeeded. A failed
// step never stops the other recipients.
//
// Not done here (the server's own delivery does them): success
// notifications, outgoing and incoming copies, the mail archive, dedupe,
// forwarding, responders, folder rules, quotas, the spam folder, mailing
// lists and the other account kinds (they are queued).
//
// Every message file is stored whole or not at all (StoreMessageFile,
// MessageStore.h): a delivery killed midway leaves no file that counts as a
// message.
//
// StoreInMailbox: POP3-style mailbox (MailboxType 0): a copy of the message
// file under a new unique ".tmp" name in the mailbox folder. IMAP mailbox:
// a new unique ".imap" file in the "inbox" folder holding the plain message
// (the last CR LF "." CR LF removed, dot-stuffing undone), and the folder's
// "flagsext.dat" emptied when it exists. The mailbox folder is the account's
// MailboxFolder (MailboxPath); no folder, no store (false).
//
// QueueOutgoing: one queue file per recipient in the outgoing queue folder
// (ForwardFolder()), written under a hidden ".tm$" name and renamed to a
// new unique ".tmp" name once complete: the lines "ListFile: ", "EnvID: ", "Ret: ",
// "MsgID: " (when the record has them), "Host: " (with ForceRelayHost),
// "From: " the envelope sender, "To: " the recipient (with " NOTIFY=" and
// its upper-cased value when it has one), each ended by CR LF, then the
// message file byte for byte. The SMTP service is told that mail waits
// (smMailQueued). False when a file could not be written (the others are
// still queued); a half-written file is removed.
//
// WriteMessageHeaders: "Received:" (BuildReceivedHeader with the socket or
// none, the To text as the "for" address), "Date: " now, "From: ", "To: ",
// unless noMessageId "Message-Id: <" + the packed local date and time in
// decimal + "@" + HostName + ">", unless noSubject "Subject: ". Each line
// ends in CR LF; no empty line follows. CR and LF inside the texts become
// blanks, so a text can never start a header of its own.
//
// Settings read: UserStatistics (UserStatBox), HeaderActive, HostName,
// TempPath, the queue folder. Runs on the caller's thread; nothing throws.
#include <ostream>
#include <string>

struct TSMTPConnection;
class TAccountRecord;
class TCustomWinSocket;

bool DeliverMessage(TSMTPConnection& record, bool deleteAfter);
bool StoreInMailbox(const TSMTPConnection& record, const TAccountRecord& account);
bool QueueOutgoing(TSMTPConnection& record, const std::string& recipients);
void WriteMessageHeaders(std::ostream& out, const std::string& from, const std::string& to, bool noMessageId,
                         bool noSubject, TCustomWinSocket* socket, const std::string& subject);

// The plain (IMAP) form of a message file in SMTP data form.
std::string PlainMessageText(const std::string& smtpData);

// Copies a plain message file (as IMAP folders keep them) to target in SMTP
// data form: a "." at the start of the file or after a LF gets a second "."
// in front, every other byte is copied as it is, and CR LF "." CR LF ends
// it. The target is replaced whole (atomically); false when the source
// cannot be read or the target not written.
bool AppendTerminatedCopy(const std::string& source, const std::string& target);
