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
// account that is not an ETRN/ATRN queue has the message stored into its
// mailbox (StoreInMailbox, with the domain texts inserted into a copy first
// when HeaderActive is on) and counts it as received; then, when its
// responder is on or return receipts are (SendReceipt), it answers the
// sender (SendAutoResponse, GeneratedMessages.h). Every other account kind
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
// Runs on the delivering thread; nothing throws.
#include <string>

struct TSMTPConnection;
class TAccountRecord;

bool DeliverLocal(TSMTPConnection& record, const TAccountRecord& account, const std::string& address, int index);
bool ResolveRecipient(TSMTPConnection& record, const std::string& alias, const std::string& domain);
void ForwardToAddresses(TSMTPConnection& record, const std::string& list);
void ForwardCopies(TSMTPConnection* record, const std::string& messageFile, const std::string& list,
                   std::string* deliveredList);
