#pragma once
// One local recipient of a message record: an account (DeliverLocal) or a
// local address without one (ResolveRecipient), and the forwarding and
// copies that send the message on from inside delivery.
//
// Both count Nesting up on entry and down on every way out; at kMaxNesting
// they do nothing and answer true, which ends forwarding loops.
//
// DeliverLocal(record, account, address, index): the anti-virus trigger
// address asks for an engine update (TriggerAntivirusUpdate). A user
// account that is not an ETRN/ATRN queue must pass CheckQuota (else the
// sender has had the bounce and the answer is true); then the message is
// stored into its mailbox (StoreInMailbox, with the domain texts inserted
// into a copy first when HeaderActive is on) and counts as received; then,
// when its responder is on or return receipts are (SendReceipt), it answers
// the sender (SendAutoResponse, GeneratedMessages.h). Every other account kind
// is handed to the outgoing queue, which delivers or resolves it further.
// False only when a mailbox store failed. index is the recipient's entry in
// Recipients, -1 when the delivery is not for one.
//
// ResolveRecipient(record, alias, domain): the address is queued for the
// server's SMTP service (QueueOutgoing), which resolves domain aliases,
// queue domains and unknown users; the answer is whether it was queued.
//
// ForwardToAddresses(record, list): each ";"-item (system variables expanded
// first when the list holds "%%"; includes and commands never run) as a bare
// address: skipped when the running delivery's dedupe list (DeliveredList)
// already holds it; a local one goes to DeliverLocal (index -1) when it is
// an account, else ResolveRecipient; a remote one is queued alone. Results
// are not reported.
//
// ForwardCopies(record or none, message file, list, dedupe list): an item
// holding "\" is a folder (MailboxPath) that gets a copy (CopyToFolder);
// the values its system variables insert lose "\", "/" and "..", so the
// text of a message can never steer a copy out of the configured folder.
// The other items are addresses (at most 255 characters in all): with a
// record they go to ForwardToAddresses with its dedupe list set to the one
// given; without a record a fresh one from the null sender delivers the
// file (kept) to them.
//
// CheckQuota(record, account): true at once when neither the account
// (LimitMailboxSize, MaxMessageSize) nor the settings (DomainDiskQuota,
// DomainUserLimits) limit anything. Otherwise, for the current recipient's
// domain: the mailbox must have room for the message (CheckMailboxQuota),
// the domain must be under its disk quota (with DomainDiskQuota), and the
// message must pass CheckSizeLimit (with MaxMessageSize or
// DomainUserLimits). When it fails the sender gets the bounce
// (SendAutoResponse, "The message is too long" for a message too big,
// "Mailbox has exceeded the limit" otherwise) and the answer is false.
// When it passes and MailboxSizeWarning is set, CheckQuotaWarning runs,
// except for mail from the null sender (the warning itself among it).
//
// CheckSizeLimit: the limit is MaxMessageSize KB, or, when that is 0 and
// DomainUserLimits is on, the domain's maximum message size; false when a
// limit is set and the message is bigger.
//
// CheckQuotaWarning: "flags.dat" in the mailbox folder says "1" while the
// account has been warned. Below the threshold (capped at 100 percent) a
// "1" becomes "0"; at or above it, without the "1", the file gets "1" and
// the first alias at the domain (and the alternate address) gets the
// warning (SendQuotaWarning) once. AccessFlagsFile reads (mode 0: is the
// first line "1"?) and writes (mode 1) the file under global lock 3; a file
// that cannot be read counts as not warned.
//
// Runs on the delivering thread; nothing throws.
#include <cstdint>
#include <string>

struct TSMTPConnection;
class TAccountRecord;
class TDomainRecord;

bool CheckQuota(TSMTPConnection& record, const TAccountRecord& account);
bool CheckSizeLimit(const TAccountRecord& account, std::int64_t messageSize, const std::string& domain,
                    const TDomainRecord* domainRecord);
void CheckQuotaWarning(const TSMTPConnection& record, const TAccountRecord& account, int threshold,
                       const std::string& domain, int percent);
bool AccessFlagsFile(const std::string& fileName, int mode, const std::string& value);

bool DeliverLocal(TSMTPConnection& record, const TAccountRecord& account, const std::string& address, int index);
bool ResolveRecipient(TSMTPConnection& record, const std::string& alias, const std::string& domain);
void ForwardToAddresses(TSMTPConnection& record, const std::string& list);
void ForwardCopies(TSMTPConnection* record, const std::string& messageFile, const std::string& list,
                   std::string* deliveredList);
