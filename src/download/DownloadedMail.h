#pragma once
// Processing of downloaded mail: what a download session carries
// (TPOP3ClientConnection), the UIDL bookkeeping of a remote account, and
// the checks and delivery of each message a download client fetched.
//
// The road of one message (DeliverDownloadedMessage): the first Received
// header's bracketed IP becomes RemoteIP; with Dedupe a Message-Id seen
// before in the session discards the message; the sender is the address of
// Reply-To, else From ("<>" without one); with Domain POP (run mode 2
// always) the recipients come from the message (ResolveDownloadRecipients),
// otherwise, or when none was accepted, from the account's ForwardTo (an
// IMAP account whose first ForwardTo address is an account stores into that
// account's folders instead); ForwardExtraCopy is added. The checks
// (FilterDownloadedMessage) run, a passed message goes to its local
// recipients (DeliverToRecipients) and, when no recipient came from the
// message and the account has a target folder, is stored there under a
// unique ".imap" (IMAP) or "p.tmp" (POP3) name. The local file is always
// removed; the answer says whether the message was consumed (delivered,
// stored, filtered away or a duplicate) or must stay on the remote server
// because a local delivery failed (DeliverToRecipients answered false),
// the anti-virus check could not scan it (VirusCheckKept) or
// the message could not be stored in the account's target folder: the
// clients then neither delete it there nor record its uid, so the next
// session fetches it again. A duplicate beats a lost message.
//
// The account's side files sit beside its UIDL file (RemoteDataFile,
// resolved under the config folder) with ".hdr" (header names to read the
// recipient from, one per line), ".rt" (address routing, RouteAddress) and
// ".dom" ("old=new" domain conversions; an empty new domain is the
// account's RemoteDomain) appended. A side file that cannot be read is
// skipped.
//
// Log lines: "Message filtered %s" (kind POP3, source "SYSTEM", detail) for
// a refused message; "Client session Message for '%s' delivered to '%s'"
// (kind POP3, the peer address, detail) for a delivery.
//
// Limits: a UIDL listing fills at most kMaxUIDLEntries entries; uids are
// cut to 127 bytes. A remote IMAP folder name becomes folders only part by
// part, each confined to one path component. Runs on the download thread
// that fetched the message; nothing throws.
#include <cstdint>
#include <string>
#include <vector>

#include "message/SMTPConnection.h"
#include "store/accounts/TRemoteAccountRecord.h"

class TCustomWinSocket;

// One entry of a remote account's UIDL list.
struct TUIDLEntry {
  std::string Uid;        // at most 127 characters
  std::int32_t Date = 0;  // DOS date-time of the message file when fetched
  std::int32_t Size = 0;  // bytes
};
using TUIDLList = std::vector<TUIDLEntry>;

// One per download session; zeroed (value-initialised) at session start.
struct TPOP3ClientConnection {
  std::uint8_t State = 0;         // protocol state of the session
  std::string ApopTimestamp;      // the greeting's "<" to ">" part
  std::string RemoteIP;           // from the first Received header, when an IP
  std::string MessageFile;        // file of the current message
  std::string CurrentUid;         // uid (POP3) or folder "/" uid (IMAP)
  std::string SeenMessageIds;     // ";"-separated Message-Ids of this session
  TRemoteAccountRecord RemoteAccount;  // RemoteFolder may change in the session
  std::string MigratedAliases;    // ";"-list of aliases found for a migrated mailbox
  std::string MigratedDomain;
  std::int32_t MigratedCount = 0;
  std::string ImapFolder;         // current remote IMAP folder in local form
  // Filter results: copies of the spam fields of the message record.
  std::int32_t SpamInfo = 0;
  std::uint32_t BayesScore = 0;
  std::uint16_t SpamFlags = 0;
  bool IsSpam = false;
  std::int32_t SpamScore = 0;
  bool SpamChecked = false;
  std::uint16_t SpamClass = 0;
  std::uint16_t SpamSkipReasons = 0;
  TSMTPAttributes Attributes;
  // The anti-virus verdict, handed on to the later checks (the content
  // filters' anti-virus condition reads it).
  std::uint8_t VirusFlags = 0;
  std::string VirusName;
  // The anti-virus check could not scan the message: it stays on the remote
  // server for the next session.
  bool VirusCheckKept = false;
};

// Processes MessageFile: recipients, dedupe, checks, delivery or storage.
// True when the message was consumed; false when it must be kept remotely.
bool DeliverDownloadedMessage(TPOP3ClientConnection& connection, bool domainPOP, TCustomWinSocket* socket,
                              std::uint8_t runMode);

// Fills the list from a UIDL listing for count messages, or (fromFile) from
// the UIDL file whose name is text.
void ParseUIDLList(const std::string& text, int count, bool fromFile, TUIDLList& list);
// True when the uid is NOT in the list (an empty uid is never found); false
// with the entry's date and size when it is.
bool FindUIDL(const std::string& uid, const TUIDLList& list, std::int32_t& date, std::int32_t& size);
// Appends one line; creates the folders and the file when missing.
void AppendUIDLLine(const std::string& fileName, const std::string& uid, std::int32_t date, std::int32_t size);
// The folder downloaded messages are stored into, with a trailing separator.
std::string DownloadTargetFolder(const TPOP3ClientConnection& connection);
// "*** " user messages bytes hh:nn:ss status.
std::string FormatSessionSummary(const std::string& userText, std::int64_t messages, std::int64_t bytes,
                                 const std::string& status, double durationDays);
// Clears the filter results before each fetched message.
void ResetFilterResults(TPOP3ClientConnection& connection);

// The most entries a UIDL listing fills (the count comes from the server).
inline constexpr int kMaxUIDLEntries = 1000000;

// The recipients of a Domain POP message.
struct TDownloadRecipients {
  std::string LocalRecipients;  // ";"-terminated addresses to deliver to
  std::string AddressesFound;   // every address read from the message
  std::string RelayHost;        // set by a backup or distributed local domain
  bool RecipientsFound = false; // LocalRecipients holds at least one address
};

// The "for" addresses of Received headers given as GetHeaderValue's hmAll
// text (occurrences ended by HeaderOccurrenceEnd), in order, lower case,
// bare; only those holding "@".
std::vector<std::string> CollectReceivedForAddresses(const std::string& receivedHeaders);

// The address with its domain replaced by the first matching line of the
// ".dom" file; unchanged when none matches or the file cannot be read.
std::string ConvertDomainName(const std::string& address, const std::string& domainFile, const std::string& ownerDomain);

// Who a Domain POP message (connection.MessageFile) is for: the ".hdr"
// headers and X-Envelope-To, X-RCPT-To, Delivered-To (with ParseHeaders),
// else the Received "for" addresses (unless NoReceived; with
// StopParsingReceived the first of a local domain, else the last), else To
// and Cc. Each item: real-name matching (unless NoRealNames, only for an
// item with a display name, and with IfEmailMatch only for that address),
// else routing (AddressRouting), domain conversion (ConvertDomainNames);
// accounts are taken, foreign domains dropped, unknown local addresses
// taken in run modes 1 to 3, in run mode 0 only for a backup or
// distributed domain, whose relay host then applies.
TDownloadRecipients ResolveDownloadRecipients(const TPOP3ClientConnection& connection, std::uint8_t runMode);

// The checks of a message (the anti-virus check when AVActive, before the
// others or after them with AVLastFilter, and CheckDownloadedMessage when
// any filter is on: the spam check, the filter plug-ins of
// "staticfilters.dat" (CheckStaticFilters, when any is loaded), the content
// filters, the black and white rules); true when it may be delivered. A message the virus
// check could not scan fails with VirusCheckKept set. localRecipients ";"-separated, may be empty. MessageFile may
// change to a copy the filters rewrote.
bool FilterDownloadedMessage(TPOP3ClientConnection& connection, const std::string& sender,
                             const std::string& localRecipients);

// The spam check, the content filters, the black and white chain, a
// rejection report to the From address when refused, the spam actions.
// True when the message passed; deleted set when a filter or the spam
// actions took it over or asked for its deletion.
bool CheckDownloadedMessage(TPOP3ClientConnection& connection, const std::string& localRecipients, bool& deleted);

// Writes the report on a refused message to reportFile (SMTP data form) for
// the To text; false when it cannot be written.
bool WriteRejectionReport(const std::string& refusedFile, const std::string& reportFile, const std::string& toText);

// Delivers connection.MessageFile (SMTP data form, kept) to the local
// recipients, through the outgoing queue to the relay host when one is
// named; true when delivery succeeded.
bool DeliverToRecipients(TPOP3ClientConnection& connection, const std::string& sender,
                         const TDownloadRecipients& recipients, TCustomWinSocket* socket);
