#pragma once
// TSMTPConnection: one message on its way through the mail engines (content
// filter, anti-spam, anti-virus, delivery, lists, generated messages), with
// what the receiving side knew about the session that brought it. Every
// engine takes a reference to one record and reads or changes its fields by
// the names below. The small operations every engine uses on it live here
// too: the message id, the "Received:" header, per-recipient attributes, the
// recipient list, header edits of the message file, the reset and the
// envelope address check.
//
// Text fields with a capacity (TBoundedText<N>) hold at most N bytes; a
// longer value is cut on a UTF-8 character boundary when assigned. The
// dynamic fields are SessionText, Recipients and Attributes.
//
// Recipients: each recipient as an address in angle brackets followed by
// ";" ("<a@b>;<c@d>;"). RecipientCount equals the number of entries.
// Attributes run parallel to Recipients and may be shorter: a missing entry
// means no attribute.
//
// The message file (MessageFile) is in SMTP data form: header block, empty
// line, body, lines starting with "." doubled, a last line ".". A record
// with State 3 owns its file: the full reset deletes it (or keeps it for a
// retry). The engines never edit the file in place: a header edit writes a
// copy under a unique ".tmp" name in the server's temp folder
// (TServerSettings.TempPath) and that copy becomes MessageFile; when the copy
// cannot be written, record and file stay as they were.
//
// Settings read: HostName, HideIP and ReceivedRDNS (Received header) and
// TempPath, from the process's settings record at each call.
//
// Threads: a record belongs to one thread at a time; nothing in it is
// locked. NewMessageId keeps its last-millisecond value under global lock 0
// and may run on any thread. No function throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/RecordImage.h"
#include "store/accounts/TAccountRecord.h"

class TCustomWinSocket;

// A text of at most Capacity bytes; assigning a longer one cuts it on a
// UTF-8 character boundary.
template <std::size_t Capacity>
class TBoundedText {
 public:
  static constexpr std::size_t kCapacity = Capacity;
  TBoundedText() = default;
  explicit TBoundedText(std::string_view text) { Assign(text); }
  TBoundedText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  operator const std::string&() const { return text_; }
  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  void clear() { text_.clear(); }
  friend bool operator==(const TBoundedText& a, std::string_view b) { return a.text_ == b; }

 private:
  void Assign(std::string_view text) { text_.assign(text.substr(0, Utf8CutLength(text, Capacity))); }
  std::string text_;
};

// The verdict recorded for one recipient by the black and white rules or
// challenge-response.
enum class TRecipientStatus : std::uint8_t {
  None = 0,
  DoNotDeliver = 1,  // delivery skips this recipient
  Spam = 2,          // treat the message as spam for this recipient
  NotSpam = 3,       // treat it as not spam for this recipient
};

struct TSMTPAttribute {
  TBoundedText<127> Notify;  // the DSN NOTIFY value ("SUCCESS,FAILURE"); empty when none
  TRecipientStatus Status = TRecipientStatus::None;
};
using TSMTPAttributes = std::vector<TSMTPAttribute>;

// Values of State.
inline constexpr std::uint8_t kConnectionEmpty = 0;
inline constexpr std::uint8_t kConnectionReceived = 3;  // owns its message file
inline constexpr std::uint8_t kConnectionReady = 4;     // ready to deliver

// Bits of VirusFlags.
inline constexpr std::uint8_t kVirusScanned = 1;
inline constexpr std::uint8_t kVirusFound = 2;
inline constexpr std::uint8_t kVirusPasswordProtected = 4;
inline constexpr std::uint8_t kVirusClean = 8;

// Local delivery stops resolving forwards and aliases at this depth.
inline constexpr std::uint16_t kMaxNesting = 32;

struct TSMTPConnection {
  std::uint8_t State = kConnectionEmpty;
  std::string SessionText;         // text of the receiving session; read by nothing here
  TBoundedText<255> Sender;        // envelope sender; "<>" for server-generated messages
  TBoundedText<63> RemoteHost;     // peer host name, or the relay host with ForceRelayHost
  bool SmtpAuth = false;           // the session authenticated
  bool SenderIsLocal = false;      // SenderAccount holds the sender's account
  bool SentByLocalUser = false;    // submitted by a local sender
  bool TrustedIP = false;          // the peer is a local or trusted address
  bool RecipientNotUser = false;   // set by the receiving side
  TAccountRecord SenderAccount;    // when SenderIsLocal
  bool QueueHeaderLines = false;   // the file starts with queue envelope lines
  TBoundedText<255> MessageFile;   // full path of the message file
  std::uint32_t MessageSize = 0;   // bytes
  bool Esmtp = false;              // the client greeted with EHLO
  bool ForceRelayHost = false;     // remote recipients go through RemoteHost
  std::uint16_t RecipientCount = 0;
  std::string Recipients;          // "<a@b>;<c@d>;"
  std::uint16_t CurrentRecipient = 0;  // 0-based index of the recipient being delivered
  TSMTPAttributes Attributes;
  std::uint16_t Nesting = 0;       // depth of forwarding and alias resolution
  TCustomWinSocket* Socket = nullptr;  // the receiving session's socket, not owned
  TBoundedText<31> MessageId;
  bool HasRemoteIP = false;        // RemoteIP holds the peer address
  TBoundedText<127> RemoteIP;
  TBoundedText<127> EnvId;         // DSN ENVID
  TBoundedText<31> Ret;            // DSN RET ("FULL" or "HDRS")
  bool KeepForRetry = false;       // the reset of a State 3 record keeps the file
  std::uint32_t BayesScore = 0;    // Bayesian probability x 10,000
  std::uint16_t SpamFlags = 0;     // spam tests that fired
  std::int32_t SpamScore = 0;      // score x 100
  std::int32_t SpamInfo = 0;
  std::uint16_t SpamSkipReasons = 0;
  bool IsSpam = false;
  bool SpamChecked = false;        // a black and white rule accepted the sender
  std::uint16_t SpamClass = 0;     // low byte used
  bool IsListMessage = false;
  TBoundedText<127> ListFile;
  TBoundedText<127> ExtraRecipient;
  std::uint8_t VirusFlags = 0;     // kVirus... bits
  TBoundedText<63> VirusName;
  bool Secure = false;             // the session runs over TLS
  std::string* DeliveredList = nullptr;  // owned by the running delivery
};

// Eight characters: three capital letters from the current UTC date and
// time, then five digits from the millisecond (bumped by one when it equals
// the previous call's) times 100 plus the second.
std::string NewMessageId();

// A complete "Received:" header ending in CR LF. With a record, its protocol
// flags choose "SMTP", "ESMTP" or "ASMTP" (plus " (SSL)") and the id used is
// stored in its MessageId. forAddress empty or holding ";" writes no "for"
// clause.
void BuildReceivedHeader(TCustomWinSocket* socket, const std::string& greeting, const std::string& forAddress,
                         std::string& result, TSMTPConnection* record);

// Entry n of Attributes. Setting grows the array (new entries zeroed) only
// for a non-empty Notify or a status other than None; reading past the end
// gives an empty text or None. A negative n is ignored.
void SetRecipientAttribute(TSMTPConnection& record, int n, std::string_view notify);
void SetRecipientAttribute(TSMTPConnection& record, int n, TRecipientStatus status);
std::string GetRecipientNotify(const TSMTPConnection& record, int n);
TRecipientStatus GetRecipientStatus(const TSMTPConnection& record, int n);

// "From: " gives Sender; "To: " the entry CurrentRecipient of Recipients (in
// its brackets); any other name the first occurrence of that header in the
// message file, folded lines joined. Names compare without letter case.
std::string GetEnvelopeField(const TSMTPConnection& record, std::string_view headerName);

// The socket's remote address; else RemoteIP when HasRemoteIP; else empty.
std::string GetRemoteIP(const TSMTPConnection& record);

// False unless the message was scanned (kVirusScanned); then true for a
// mask of 0, else when the mask and VirusFlags share kVirusFound,
// kVirusPasswordProtected or kVirusClean.
bool MatchAntiVirusFlags(const TSMTPConnection& record, std::uint32_t mask);

// Releases SessionText, Recipients and Attributes; with stringsOnly nothing
// else. Otherwise a State 3 record deletes its message file, or with
// KeepForRetry keeps it and writes "<file>.dat" with two lines,
// RecipientCount and Recipients; then the message fields are cleared while
// the session fields (RemoteHost, SmtpAuth, TrustedIP, RecipientNotUser,
// SenderAccount, CurrentRecipient, Socket, MessageId, HasRemoteIP, RemoteIP
// and ExtraRecipient) stay, so one session record serves several messages.
void ResetSMTPConnection(TSMTPConnection& record, bool stringsOnly);

// True when the address (bare, lower case) is already in the list;
// otherwise appends ";address;" and answers false. False without a list.
bool AddToDeliveredList(const std::string& address, std::string* list);

// Header edits of the message file (see the top of this file). True when
// the copy was written and became MessageFile; with deleteOld the previous
// file is deleted then.
bool SetMessageHeader(TSMTPConnection& record, std::string_view headerName, std::string_view value,
                      bool addIfMissing, bool deleteOld);
bool RemoveMessageHeader(TSMTPConnection& record, std::string_view headerName, bool deleteOld);
bool AddMessageHeader(TSMTPConnection& record, std::string_view headerName, std::string_view value, bool deleteOld);

// Removes every attachment of that name (letter case ignored; every one
// when the name is empty) from the message file in place, or renames them
// by the pattern when one is given, quietly. Done by the attachment engine
// (TMessageEngineServices.RemoveAttachments); without one the message stays
// as it is. Always true.
bool StripAttachments(TSMTPConnection& record, const std::string& attachmentName, const std::string& newNamePattern);

// Clears Ret, KeepForRetry, EnvId, Recipients, Attributes and
// RecipientCount, then appends every ";"-item of the list as an address in
// angle brackets and ";" (an empty item and "<>" are skipped) and sets
// State to 4.
void SetRecipientList(TSMTPConnection& record, const std::string& addressList);

// SetRecipientList, then delivery (TMessageEngineServices.DeliverMessage)
// with the delete-after flag. The delivery's answer; false when no delivery
// engine is present.
bool DeliverMessageTo(TSMTPConnection& record, const std::string& addressList, bool deleteAfter);

// The syntax of an address as given in MAIL FROM or RCPT TO. On false reply
// holds the "501" line for the client (without CR LF); on true it is left
// as it was.
bool CheckAddressSyntax(const std::string& address, std::string& reply, bool domainRequired);
