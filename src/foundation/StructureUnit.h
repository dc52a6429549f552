#pragma once
// Declarations the server code shares: the string fields of its fixed-size
// records, the record scrambler of the binary stores, the network reply
// wait, the server-title table, the list helpers of the filter and record
// code, and the texts of the messages and reports the server generates.
//
// Record strings: ShortString (255 bytes) and VeryVeryShortString (63 bytes)
// are a length byte followed by their capacity. Read clamps the length byte
// to the capacity; Write cuts a longer text at the capacity on a UTF-8
// character boundary and zeroes the rest of the field, so no part of an
// older, longer value stays in the record.
//
// XorScramble combines byte i of the buffer with ScrambleTable[(i + phase) %
// 16]; applying it twice with the same phase restores the buffer. The table
// is part of the stored form of every scrambled record file: changing it
// makes existing files unreadable. It hides record bytes from a casual look;
// it protects nothing.
//
// The server texts hold their English defaults from program start. The
// loaders of the server's text file and of the console's language file
// replace them by key (SetServerText) while the program starts or loads its
// texts; every other code reads them (ServerText, FormatServerText). Reads
// and writes are serialised, so a late reload is safe. Keys compare without
// regard to ASCII letter case.
//
// The server-title table is replaced as a whole (SetServerTitles); readers
// get an immutable snapshot that stays valid while they hold it.
//
// File names are native paths. No function throws.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/RecordImage.h"
#include "foundation/TextFormat.h"

// ---------------------------------------------------------------------------
// Record string fields

// Utf8CutLength (the cut on a character boundary) is the one of RecordImage.h.

template <std::size_t Capacity>
struct TRecordString {
  static_assert(Capacity >= 1 && Capacity <= 255, "a length byte counts at most 255");
  static constexpr std::size_t kCapacity = Capacity;
  // Bytes the field takes in a record.
  static constexpr std::size_t kSize = Capacity + 1;

  // field points at kSize bytes.
  static std::string Read(const std::uint8_t* field) {
    const std::size_t length = field[0] < Capacity ? field[0] : Capacity;
    return std::string(reinterpret_cast<const char*>(field + 1), length);
  }
  static void Write(std::uint8_t* field, std::string_view text) {
    const std::size_t length = Utf8CutLength(text, Capacity);
    field[0] = static_cast<std::uint8_t>(length);
    std::memcpy(field + 1, text.data(), length);
    std::memset(field + 1 + length, 0, Capacity - length);
  }
};

using ShortString = TRecordString<255>;
using VeryVeryShortString = TRecordString<63>;

// ---------------------------------------------------------------------------
// Record scrambler

inline constexpr std::array<std::uint8_t, 16> ScrambleTable = {
    0xB1, 0xAE, 0xFB, 0xD3, 0xBB, 0x6C, 0x3D, 0xDD, 0x25, 0xDC, 0x55, 0x61, 0x62, 0x77, 0xE7, 0xA1,
};

void XorScramble(void* buffer, std::size_t length, std::size_t phase);
inline void XorScramble(std::span<std::uint8_t> buffer, std::size_t phase) {
  XorScramble(buffer.data(), buffer.size(), phase);
}

// ---------------------------------------------------------------------------
// Shared settings

// Milliseconds to wait for a network reply; the settings code sets it.
extern std::atomic<std::int32_t> NetworkTimeout;

struct TServerTitleEntry {
  std::string Address;  // IP address text
  std::string Name;     // server name shown for that address
};
using TServerTitleTable = std::vector<TServerTitleEntry>;

// The current table (empty at start); never null.
std::shared_ptr<const TServerTitleTable> ServerTitles();
void SetServerTitles(TServerTitleTable table);

// ---------------------------------------------------------------------------
// List and record helpers

// The text before the first ";", or the whole text.
std::string FirstListItem(std::string_view list);
// True when the text contains any item of the list. Items are the trimmed
// texts between separators (empty ones never match); a list without the
// separator is one untrimmed item. Without caseSensitive both sides are
// compared in ASCII lower case; with wholeWord a hit must not touch an ASCII
// letter or digit on either side.
bool ListContains(std::string_view list, std::string_view text, bool caseSensitive, char separator, bool wholeWord);
// Trimmed; when it holds a "," or a blank, every "," becomes ";" and every
// blank goes.
std::string NormalizeSemicolonList(std::string_view text);
// Every "'" doubled, for an SQL string literal. For code that must build
// such a literal; our own database code binds parameters instead.
std::string QuoteSQL(std::string_view text);
std::string SpacesToUnderscores(std::string_view text);
// Appends the source file to the end of the existing target file. False when
// either cannot be opened (the target is never created) or when the copy
// fails part-way; a file appended to itself is doubled once.
bool AppendFileToFile(const std::string& target, const std::string& source);

// ---------------------------------------------------------------------------
// Server texts

// Texts the server sends without a key to replace them.
inline constexpr std::string_view stSMTPExtensions =
    "250-ENHANCEDSTATUSCODES\r\n250-SIZE\r\n250-EXPN\r\n250-ETRN\r\n250-ATRN\r\n250-DSN\r\n250-CHUNKING\r\n"
    "250-CHECKPOINT\r\n250-8BITMIME\r\n";
inline constexpr std::string_view stNoChunking = "!CHUNKING";
inline constexpr std::string_view stTrafficIncrease =
    "Service Monitor has detected a %sx increased traffic on the %s service";
inline constexpr std::string_view stChallengeSubject = "[Challenge Response] Confirm your email by visiting %s";
// %s is the confirmation URL; the %%name%% fields become %name% when
// formatted and are filled by the code that sends the message.
inline constexpr std::string_view stChallengeBody =
    "Your message\r\n"
    "\r\n"
    "From: %%sender%%\r\n"
    "To: %%recipient%%\r\n"
    "Subject: %%subject%%\r\n"
    "Date: %%date%%\r\n"
    "\r\n"
    "has been just received by %%recipient_domain%% dezazizuvi.\r\n"
    "\r\n"
    "To prove that your message was sent by a human and not a computer, please\r\n"
    "visit the URL below and type in the alphanumeric text you will see in the\r\n"
    "image. You will be asked to do this only once for this recipient.\r\n"
    "\r\n"
    "%s\r\n"
    "\r\n"
    "Your message will be automatically deleted in a few days if you do not\r\n"
    "confirm this request.\r\n"
    "\r\n"
    "=====================================================\r\n"
    "DO NOT REPLY TO THIS MESSAGE. NO ONE WILL RECEIVE IT.\r\n"
    "=====================================================\r\n";

// The replaceable texts: key and English default, in declaration order.
#define CORVANE_SERVER_TEXTS(X)                                                                                      \
  X(cConfigUpdateNothing, "No new update available.")                                                               \
  X(cConfigUpdateNew, "New update successfully downloaded:\r\n\r\n%s\r\n%s")                                        \
  X(cConfigUpdateError, "The update request could not be processed.")                                               \
  X(ServiceRunning, "Running")                                                                                      \
  X(ServiceNotRunning, "Stopped")                                                                                    \
  X(stApprovalRequest, "Approval request for list: %s from user: %s")                                               \
  X(stDeliveryID, "(id %s) ")                                                                                        \
  X(stDeliveryNotification, "Delivery notification (success)")                                                      \
  X(stDeliveryTo, "Your message %swas successfully delivered to:")                                                  \
  X(stRelayed, "Delivery notification (mail relayed)")                                                              \
  X(stRelayedTo, "Your message %swas successfully relayed to %s. The message was addressed to:")                    \
  X(stRelayedText,                                                                                                   \
    "Unfortunately, the remote mail system does not support confirmation of actual delivery. Unless the delivery " \
    "fails, this will be the only delivery status notification sent.")                                              \
  X(stSystemWarning, "Warning: system report")                                                                      \
  X(stDiskSpace, "System Monitor has detected low free disk space on drive %s: %s MB")                              \
  X(stCPUUsage, "System Monitor has detected a %s%% CPU utilization for the last %s minutes")                       \
  X(stMemoryUsage, "System Monitor has detected low physical available memory on your system %s kB")                \
  X(stRemoteServerMonitorSubject, "Remote Server Watchdog: server %s unreachable")                                  \
  X(stRemoteServerMonitorSubjectBack, "Remote Server Watchdog: server %s back online")                              \
  X(stRemoteServerDown, "Remote Server Watchdog finds the server %s unreachable")                                   \
  X(stRemoteServerDownBack, "Remote Server Watchdog finds the server %s back online")                               \
  X(stRemoteServerDownSince, "The server seems to be down since %s")                                                \
  X(stRemoteServerDownSinceBack, "The server seems to be back online since %s and the down time was %s")            \
  X(stReportURL, "URL Change Notification: %s %s")                                                                  \
  X(stReportURLLastUpdate, "Last-Modified: ")                                                                       \
  X(stReportURLSize, "Size: ")                                                                                      \
  X(stCatalogMessage, "Catalog server response")                                                                    \
  X(stCatalogFile, "Enclosed item %s [%s] from the catalog %s")                                                     \
  X(stCatalogDir, "The %s catalog contains the following files:")                                                   \
  X(stCatalogDirItem, "%s, %s, %s bytes, %s")                                                                       \
  X(stCatalogNoPass, "Incorrect password")                                                                          \
  X(stCatalogNoItem, "Catalog or item %s not found")                                                                \
  X(stCatalogNoFile, "File %s not found")                                                                           \
  X(stCatalogNoRights, "Insufficient rights")                                                                       \
  X(stCatalogReplyFull, "Item %s not sent: the reply is full")                                                      \
  X(stDeliveryProblems, "Delivery unsuccessful: ")                                                                  \
  X(stUnknownUser, "Unknown recipient ")                                                                            \
  X(stMaxList, "The message is too long")                                                                           \
  X(stMaxSizeString, "Mailbox has exceeded the limit")                                                              \
  X(stWarningSpace, "Warning: mailbox close to quota")                                                              \
  X(stWarningSpaceText,                                                                                              \
    "Your mailbox is close to its quota. Please, empty your mailbox or you will not be able to receive new "        \
    "messages.")                                                                                                     \
  X(stWarningDomainSpace, "Warning: domain close to quota")                                                         \
  X(stWarningDomainSpaceText,                                                                                        \
    "Your domain is close to its quota. Please, empty some mailboxes or this domain will not be able to receive "   \
    "new messages.")                                                                                                 \
  X(stReturnedMail, "Returned mail: ")                                                                              \
  X(stResponseError, "response error")                                                                              \
  X(stServerDisconnected, "permanent problems with the remote server")                                              \
  X(stCouldNotSend, "Warning: could not send message for past %s hours")                                            \
  X(stInfoMess, "Unknown recipient: %s from: %s")                                                                   \
  X(stMailRejected, "Mail has been rejected or forwarded")                                                          \
  X(stFollowingAddress, "  ----- The following addresses had permanent fatal errors -----")                         \
  X(stFollowingAddressTransient, "  ----- The following addresses had transient non-fatal errors -----")            \
  X(stOriginalMessageAt, "The original message was received at %s")                                                 \
  X(stTranscript, "  ----- Transcript of session follows -----")                                                    \
  X(stWhileTalkingTo, ".... while talking to %s")                                                                   \
  X(stConnectionError, ".... connection error: connection reset by peer/timeout")                                   \
  X(stWhileMXTo, ".... while issuing MX query to %s")                                                               \
  X(stCouldNotConnectHost, "could not connect and send the mail to %s")                                             \
  X(stCouldNotConnectToDNSServer, "could not connect to DNS %s")                                                    \
  X(stTooManyHops, "too many hops")                                                                                 \
  X(stCouldNotSSLVerify, "could not verify SSL connection to %s (%s)")                                              \
  X(stWarningOnlyA, "Warning: message still undelivered after %s hours")                                            \
  X(stWarningOnlyB, "Will keep trying until message is %s days old")                                                \
  X(stWarnLine, "    **********************************************")                                               \
  X(stWarnLineA, "    **      THIS IS A WARNING MESSAGE ONLY      **")                                               \
  X(stWarnLineB, "    **  YOU DO NOT NEED TO RESEND YOUR MESSAGE  **")                                               \
  X(stVirusAlert, "====================================================================")                           \
  X(stVirusError, "Warning: antivirus system report")                                                               \
  X(stVirusSystem, "The following message has been detected by the antivirus system")                               \
  X(stVirusResponse, "The antivirus module has responded with the following error code: ")                          \
  X(stVirusName, "The virus found was: ")                                                                           \
  X(stSenderVirus, "The message was sent from: ")                                                                   \
  X(stRecipientVirus, "The message was sent to: ")                                                                  \
  X(stVirusRemoved,                                                                                                  \
    "There was a file infected with a virus in this message.\r\nThe file %s was removed by the antivirus "          \
    "system.\r\n")                                                                                                   \
  X(stVirusUpdateProblem, "Warning: antivirus update problem")                                                      \
  X(stVirusUpdateProblemBody,                                                                                        \
    "The antivirus engine was unable to complete the update process.\r\nPlease, check the following URL for more "  \
    "information.\r\n\r\n%s")                                                                                        \
  X(stMailBoxSize, "The size of this mailbox has exceeded the mailbox limit")                                       \
  X(stMailListSize, "The size of the message exceeded the message size limit")                                      \
  X(stRRA, "A message which requested delivery confirmation recently arrived at this server.")                      \
  X(stRRB,                                                                                                           \
    "Note: This Return Receipt only acknowledges that the message was received by the server. There is no "         \
    "guarantee that the content has been read or understood.")                                                       \
  X(stRRC, "Message Recipient: %s")

enum class ServerTextId : std::size_t {
#define CORVANE_SERVER_TEXT_ID(key, text) key,
  CORVANE_SERVER_TEXTS(CORVANE_SERVER_TEXT_ID)
#undef CORVANE_SERVER_TEXT_ID
};

struct TServerTextEntry {
  std::string_view Key;
  std::string_view DefaultText;
};

inline constexpr TServerTextEntry ServerTextTable[] = {
#define CORVANE_SERVER_TEXT_ENTRY(key, text) {#key, text},
    CORVANE_SERVER_TEXTS(CORVANE_SERVER_TEXT_ENTRY)
#undef CORVANE_SERVER_TEXT_ENTRY
};
inline constexpr std::size_t ServerTextCount = std::size(ServerTextTable);

std::optional<ServerTextId> FindServerText(std::string_view key);
// The current text.
std::string ServerText(ServerTextId id);
// The current text filled by FormatText.
std::string FormatServerText(ServerTextId id, std::initializer_list<FormatArg> args);
void SetServerText(ServerTextId id, std::string text);
// False when no text has that key.
bool SetServerText(std::string_view key, std::string text);
