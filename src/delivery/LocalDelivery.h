#pragma once
// One local recipient of a message record: an account (DeliverLocal) or a
// local address without one (ResolveRecipient), and the forwarding and
// copies that send the message on from inside delivery.
//
// Both count Nesting up on entry and down on every way out; at kMaxNesting
// they do nothing and answer true, which ends forwarding loops.
//
// DeliverLocal(record, account, address, index, refused): Status of entry
// index of Recipients (none for index -1) goes to DeliverToUser; the
// anti-virus trigger address asks for an engine update
// (TriggerAntivirusUpdate). A user account goes to DeliverToUser, whose
// answer is the answer; a static route goes to DeliverStaticRoute
// (StaticRoute.h; the answer is true); an ETRN/ATRN queue account, an
// executable and a notification go to ActionAccounts.h (the ETRN/ATRN
// answer is false when its file could not be written, so the source keeps
// the message); a mailing list, list server or group (types 1, 6, 7) whose
// list-server flag (ListServerMarker) is clear goes to DistributeListMessage
// (ListDistribution.h; the answer is false only when the message could not
// be handed to the list); with the flag set it goes to the list server,
// ProcessListServerMessage (ListServer.h; true); a catalog (type 5) answers
// through ProcessCatalogMessage (CatalogServer.h, true); an unknown kind does
// nothing (true). refused, when given, is set when the message was refused
// for quota or size (the answer is true then: the sender has the bounce).
//
// DeliverToUser(record, account, address, status, refused), in this order:
//   1. CheckQuota; a refusal ends here with true (refused set).
//   2. The message counts as received (UserStatBox: statistics and the
//      last-received stamp).
//   3. The forward list starts as ForwardTo.
//   4. With HeaderActive the domain texts go into a copy (ApplyDomainTags).
//   5. UseRemoteAddress: RemoteAddress joins the forward list and nothing is
//      stored; NullMailbox: nothing is stored.
//   6. XEnvelopeTo: "X-Envelope-To: " and the current recipient's entry are
//      added to a copy.
//   7. Spam (SpamEngineActive, and IsSpam or status Spam): it applies unless
//      the anti-spam access mode is restricted (bit 0) and does not cover
//      the recipient (AntiSpamAppliesTo), and never for status NotSpam. The
//      spam folder is used when it applies and either SpamFolderMode is 2,
//      or it is 0 and spam.dat's UseSpamFolder is on. When it does not apply
//      and AddSubject is on, the spam tag (AddSubjectString, system
//      variables expanded) is taken out of the Subject of a copy again.
//   8. The store: POP3-style, a copy into the mailbox folder or its "~spam"
//      (CopyToFolder); IMAP, DeliverToIMAPMailbox with the bare sender. The
//      answer is whether the store succeeded.
//   9-10. The copies of steps 7, 6 and 4 are deleted in that order and
//      MessageFile names the file it named on entry.
//   11. ForwardToAddresses with the forward list. When step 5 stored
//      nothing and the forward list is not empty, the answer is true only
//      when at least one forwarded copy was delivered or queued and none
//      failed: otherwise the caller keeps the message (a POP3 source leaves
//      it on the server), and a later try may give the addresses that got
//      it a second copy rather than lose it for the others.
//   12. IncomingCopy: ForwardCopies of the message with the dedupe list.
//   13. Responder on (RespondMode & 3) or SendReceipt: SendAutoResponse.
// So forwarding, copies and answers see the message as it came, without
// the recipient's domain texts, envelope header or Subject edit.
//
// ResolveRecipient(record, alias, domain), a local address that is no
// account, by the domain's type (a domain alias reads its target domain's
// record and goes on with that domain):
//   - ETRN/ATRN queue (1): DeliverLocal to the domain's first account,
//     addressed as its first alias at the domain;
//   - backup or distributed domain (3, 4): a queue file for the address
//     whose "Host: " line names the domain's relay host (DomainValue);
//   - standard or alias (0, 2): an administrator alias
//     (IsAdministratorAlias) goes to AdministratorEmail; else with the
//     catch-all action (ForwardUnknown 1) to ForwardUnknownTo (both through
//     ForwardUnknownRecipient); else with "Reject mail" (0) to the bad-mail
//     account (the first item of BadMailAddress) when that is an account,
//     whose answer is not used; "Delete mail" (2) drops it. Without the
//     catch-all, a list message (IsListMessage) reports alias@domain as a
//     dead address of its list (AppendDeadAddresses, ListFiles.h).
// The answer is false only when a step it took failed.
//
// IsAdministratorAlias(domain record, alias): the domain has an
// AdministratorEmail and ";" + alias + ";" occurs in ";" + AdministratorAlias
// + ";", letters compared without case.
//
// ForwardUnknownRecipient(record, list, domain, badMail, result): each item
// of the list: a remote one is queued; an account goes to DeliverLocal
// (skipped when the dedupe list has it already); an address of another
// local domain to ResolveRecipient; one of the domain being resolved to the
// bad-mail account, when that is one. Each answer is ANDed into result.
//
// ForwardToAddresses(record, list): each ";"-item (system variables expanded
// first when the list holds "%%"; includes and commands never run) as a bare
// address: skipped when the running delivery's dedupe list (DeliveredList)
// already holds it; a local one goes to DeliverLocal (index -1) when it is
// an account, else ResolveRecipient; a remote one is queued alone; one
// without a domain is passed over. The result counts what was handed on
// and tells whether anything failed (TForwardResult); only DeliverToUser
// acts on it.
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

#include "message/SMTPConnection.h"

class TDomainRecord;

bool CheckQuota(TSMTPConnection& record, const TAccountRecord& account);
bool CheckSizeLimit(const TAccountRecord& account, std::int64_t messageSize, const std::string& domain,
                    const TDomainRecord* domainRecord);
void CheckQuotaWarning(const TSMTPConnection& record, const TAccountRecord& account, int threshold,
                       const std::string& domain, int percent);
bool AccessFlagsFile(const std::string& fileName, int mode, const std::string& value);

bool DeliverLocal(TSMTPConnection& record, const TAccountRecord& account, const std::string& address, int index,
                  bool* refused = nullptr);
bool DeliverToUser(TSMTPConnection& record, const TAccountRecord& account, const std::string& address,
                   TRecipientStatus status, bool* refused = nullptr);
bool ResolveRecipient(TSMTPConnection& record, const std::string& alias, const std::string& domain);
bool IsAdministratorAlias(const TDomainRecord& domain, const std::string& alias);
void ForwardUnknownRecipient(TSMTPConnection& record, const std::string& list, const std::string& domain,
                             const std::string& badMail, bool& result);
// What ForwardToAddresses did with its items: how many were handed on (a
// local delivery or resolution that answered true, a queued remote item,
// or one the running delivery had delivered already) and whether any
// failed (answered false, or threw).
struct TForwardResult {
  int Kept = 0;
  bool Failed = false;
};
TForwardResult ForwardToAddresses(TSMTPConnection& record, const std::string& list);
void ForwardCopies(TSMTPConnection* record, const std::string& messageFile, const std::string& list,
                   std::string* deliveredList);
