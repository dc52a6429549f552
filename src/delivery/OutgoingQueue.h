#pragma once
// The outgoing queue: remote recipients leave as queue files that the
// server's SMTP service sends.
//
// A queue file, CR LF ended lines: "ListFile: " (list messages), "EnvID: ",
// "Ret: ", "MsgID: " (when the record has them), "Host: " (the relay host
// with ForceRelayHost, or the first hop of a source-routed first
// recipient, which wins), "From: " the envelope sender (its SRS form with
// SRS on, unless "srsbypass.dat" in the config folder lists the message),
// then one "To: " line per recipient (the address without its source route,
// with " NOTIFY=" and its value when it has one), then the message file byte
// for byte. Every value is kept on one line, so no value can start a line of
// its own. The file is complete before it carries ".tmp": it is written
// under a hidden ".tm$" name first.
//
// QueueOutgoing(record, list): the list is ";"-separated. In order:
//   1. Spam (IsSpam) with the outgoing-spam mode 2 is dropped: true.
//   2. A local sender with a send limit (or DomainUserLimits on) has n
//      messages and MessageSize * n / 1,024 KB added to today's counters
//      ("limits.dat"; n = the number of ";", at least 1).
//   3. With SendReceipt on, a "Deferred-Delivery: " header defers the
//      message: its files go to the retry folder, named by
//      MakeQueueFileName with attempt 1 and that time.
//   4. Recipients are grouped: a file holds its first recipient and up to
//      MaxMTARecipients more (at least one more is tried). With direct
//      delivery (DirectDelivery) only those of the first recipient's domain
//      as written (letter case counts) join it; through the relay server
//      any do. With DomainKeys on the message is signed once per call: the
//      signature is made on a private copy, which every file gets and which
//      is deleted at the end; the caller's file is never touched.
//   5. With UserStatistics, a local sender gets 1 sent-out message and
//      MessageSize * files sent-out bytes.
//   6. The SMTP service is told (smMailQueued), also when no file was written.
//   7. With DialOnDemand or RASConnect, TriggerDialUp(last file, false).
// False when a queue file could not be created or filled; the other
// recipients are still queued, and no ".tm$" is left behind.
//
// DeferredDeliveryTime(file): the first "Deferred-Delivery: " header as
// "[Wday, ]day month year hh:mm:ss [zone]" in local time (the zone is
// ignored); a year below 1000 counts as 2000 + year, an unknown month name
// as January. Anything malformed or out of range gives 0 (no deferral).
//
// ParseSourceRoute(address, host): "<@hop1,@hop2:user@domain>" (angle
// brackets optional). True for such an address: host = the first hop
// (trimmed, "#" read as ":", "[" "]" removed), address = the rest in angle
// brackets ("<@hop2:user@domain>"). Anything else: false, nothing changed.
//
// NextQueueRecipient(domain, list, address): takes the next recipient that
// may share a file with a first recipient of that domain off the list (see
// step 4); its source route is dropped.
//
// TriggerDialUp(file, force): asks the Control service to dial (smDialUp)
// when forced, when DialQueuedMessages is set and the ".tmp" files of the
// queue and retry folders reach it, or when the file is given, DialOnHeader
// is on and IsDialHeaderMatch says so. True when it asked.
// IsDialHeaderMatch(file): a line of the file's envelope and header block
// (trimmed, up to the first empty line) equals a line of "dialheader.dat"
// in the config folder (comments removed, letter case ignored).
//
// CountQueueFiles(folder, stopAtFirst): the "*.tmp" files of the folder.
//
// Runs on the delivering thread; unique names keep writers apart.
#include <ctime>
#include <string>

struct TSMTPConnection;

bool QueueOutgoing(TSMTPConnection& record, const std::string& recipients);
int CountQueueFiles(const std::string& folder, bool stopAtFirst);
std::time_t DeferredDeliveryTime(const std::string& messageFile);
// The header value's time, as DeferredDeliveryTime reads it.
std::time_t ParseDeferredDeliveryTime(const std::string& value);
bool ParseSourceRoute(std::string& address, std::string& host);
bool NextQueueRecipient(const std::string& domain, std::string& list, std::string& address);
bool TriggerDialUp(const std::string& queueFile, bool force);
bool IsDialHeaderMatch(const std::string& queueFile);
