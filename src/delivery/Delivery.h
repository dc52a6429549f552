#pragma once
// Delivery of one message held in a TSMTPConnection (State 4) to its
// recipients, and the header lines of a message the server writes itself.
//
// DeliverMessage, in this order:
//   1. A record whose State is not 4 is only reset (true).
//   2. With DeliverOnce the record's DeliveredList points at a dedupe list
//      this call owns (cleared with the record at the end). The name of
//      MessageFile is remembered unless deleteAfter is set.
//   3. With the settings' user statistics on (UserStatBox): one sent
//      message and MessageSize sent bytes for the sender's account
//      (UpdateUserStatistics), and its last-sent stamp; only for a local
//      sender (SenderIsLocal), whose account is SenderAccount.
//   4. A local user sender with an OutgoingCopy list gets its copies
//      (ForwardCopies, LocalDelivery.h).
//   5. Every recipient whose Status is not DoNotDeliver: a recipient of one
//      of the server's domains is local, except that with ExternalBypass on
//      it stays local only when "externalbypass.dat" lists the message
//      (CheckBypassList answers false); every other recipient is collected
//      for the outgoing queue with its NOTIFY value. A local account goes to
//      DeliverLocal, unless DeliverOnce is on and the address (any letter
//      case) was delivered already in this call: then it is skipped whole,
//      notice included. A local address without an account goes to
//      ResolveRecipient. When that recipient's delivery answered true, was
//      not refused for quota or size (the sender has the bounce instead) and
//      its NOTIFY holds "SUCCESS" (any case), the sender gets a success
//      notice (SendDeliveryNotification, DeliveryNotification.h).
//   6. The collected remote recipients are queued (QueueOutgoing).
//   7. With the archive on in mode 1, remote recipients and SentByLocalUser,
//      the message is archived as sent mail (ArchiveCopy, MailArchive.h): as
//      if in a local user sender's "~sent" folder, else in the queue folder.
//   8. With deleteAfter the message file is deleted; otherwise, when a step
//      left MessageFile naming another file, that file is moved back to the
//      remembered name.
//   9. The record is reset (ResetSMTPConnection, full).
// The answer is true when every local delivery and the queueing succeeded.
// A failed step never stops the other recipients; an exception ends the
// recipient loop (logged), and steps 7 to 9 still run.
//
// Local recipients are handled by LocalDelivery.h. Every message file is
// stored whole or not at all (StoreMessageFile, MessageStore.h): a delivery
// killed midway leaves no file that counts as a message.
//
// QueueOutgoing: OutgoingQueue.h.
//
// WriteMessageHeaders: "Received:" (BuildReceivedHeader with the socket or
// none, the To text as the "for" address), "Date: " now, "From: ", "To: ",
// unless noMessageId "Message-Id: <" + the packed local date and time in
// decimal + "@" + HostName + ">", unless noSubject "Subject: ". Each line
// ends in CR LF; no empty line follows. CR and LF inside the texts become
// blanks, so a text can never start a header of its own.
//
// Settings read: UserStatistics (UserStatBox), DeliverOnce, ExternalBypass,
// the archive settings, HeaderActive, HostName, TempPath, the queue folder.
// Runs on the caller's thread; nothing throws.
#include <ostream>
#include <string>
#include <vector>

#include "delivery/OutgoingQueue.h"

struct TSMTPConnection;
class TAccountRecord;
class TCustomWinSocket;

bool DeliverMessage(TSMTPConnection& record, bool deleteAfter);
// DeliverMessage that also notes the recipients it could not take, as their
// indexes in Recipients, in order: a local one whose delivery answered
// false, every remote one when the queue refused the copy and, when an
// exception ended the recipient loop, every one it had not handled. The
// others have their copy (or their bounce). The answer is DeliverMessage's.
bool DeliverMessageNotingRefused(TSMTPConnection& record, bool deleteAfter, std::vector<int>& refused);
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
