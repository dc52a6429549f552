#pragma once
// Processing of downloaded mail: what a download session carries
// (TPOP3ClientConnection), the UIDL bookkeeping of a remote account, and
// the checks and delivery of each message a download client fetched.
//
// (The declarations below are the contract other units rely on; the rest
// of this unit's interface is added beside them.)
#include <cstdint>
#include <string>
#include <vector>

#include "delivery/SMTPConnection.h"
#include "store/TRemoteAccountRecord.h"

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
};

// Processes MessageFile: recipients, dedupe, checks, delivery or storage.
// The file is consumed (delivered, stored or deleted).
void DeliverDownloadedMessage(TPOP3ClientConnection& connection, bool domainPOP, TCustomWinSocket* socket,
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
