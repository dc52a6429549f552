#pragma once
// The command records of the remote-administration protocol, and the
// senders of the commands that need nothing beyond the settings record, the
// domain list block and the service statistics.
//
// Every command is a fixed-size record: its first 32-bit field is the
// command number in the request and the status in the reply (0 = success);
// little-endian integers; string[N] is a length byte and N characters. The
// sender zero-fills the record before setting its fields. The sizes of
// every command live in one table (RemoteCommandSpecs) and its fields in
// one table per command (RemoteCommandFields.h); a TCommandRecord is built
// from them and reaches its fields by their keys only, so no sender writes
// at an offset of its own.
//
// Status results: a sender that returns a uint32_t status returns the
// record's first field after the exchange: 0 on success, the server's
// status otherwise, and on a transport failure the command number itself
// (the request as it was built), so a failure never reads as success.
//
// Secrets: the password and its proof are held only in the login record,
// which is wiped after the exchange; nothing here logs or stores them.
//
// Threads: the user-interface thread only, like SendCommand. Ownership: the
// caller owns its records; the connected server's version is module state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/RecordLayout.h"
#include "store/remote/RemoteCommandFields.h"
#include "store/settings/TServerSettings.h"

struct TRemoteCommandSpec {
  int32_t command;
  std::size_t size;           // the request record (and the reply unless replyCapacity says otherwise)
  std::size_t replyCapacity;  // 0: the request's size; else the largest reply taken
  bool variableReply;         // the reply is taken whole, whatever its length
  bool statusReported;        // a non-zero status is shown to the administrator
};

// Every command that is ever sent; a number not listed here is never sent.
std::span<const TRemoteCommandSpec> RemoteCommandSpecs();
// The rows of every command's table, one command after another.
std::span<const TCommandField> RemoteCommandFields();
// The table entry of a command; null when the command is not listed.
const TRemoteCommandSpec* FindRemoteCommand(int32_t command);
// The field of a command by name; null when it has none of that name.
const TCommandField* FindCommandField(int32_t command, std::string_view name);

// A zero-filled request of a listed command, reached through the keys of its
// fields. A key of another command is a broken invariant and stops the
// program; texts are cut to the field's capacity on a UTF-8 character
// boundary.
class TCommandRecord {
 public:
  explicit TCommandRecord(int32_t command);
  ~TCommandRecord();  // wipes the bytes: a record may have carried a secret
  TCommandRecord(const TCommandRecord&) = delete;
  TCommandRecord& operator=(const TCommandRecord&) = delete;

  int32_t Command() const { return command_; }
  // The first field: the command number before the exchange, the status after.
  uint32_t Status() const;
  std::span<uint8_t> Bytes() { return bytes_; }
  std::span<const uint8_t> Bytes() const { return bytes_; }

  // A field of this record's command by its key (RemoteCommandFields.h):
  // Int32 and Byte as numbers, a String cut to its capacity on a UTF-8
  // character boundary (the rest of the field zeroed), a Record exactly the
  // field's size.
  template <TFieldType K>
  typename TFieldValue<K>::Get Get(TCommandKey<K> key) const {
    const TCommandField& row = Row(key.row);
    if constexpr (K == TFieldType::Int32) return GetInt32(row);
    else if constexpr (K == TFieldType::Byte) return GetByte(row);
    else if constexpr (K == TFieldType::String) return GetString(row);
    else {
      static_assert(K == TFieldType::Record, "commands carry Int32, Byte, String and Record fields");
      return GetRecord(row);
    }
  }
  template <TFieldType K>
  void Set(TCommandKey<K> key, typename TFieldValue<K>::Set value) {
    const TCommandField& row = Row(key.row);
    if constexpr (K == TFieldType::Int32) SetInt32(row, value);
    else if constexpr (K == TFieldType::Byte) SetByte(row, value);
    else if constexpr (K == TFieldType::String) SetString(row, value);
    else {
      static_assert(K == TFieldType::Record, "commands carry Int32, Byte, String and Record fields");
      SetRecord(row, value);
    }
  }

  // Sends the record with the request size and reply capacity of the table.
  // True when a reply arrived (then copied over the record); on false the
  // record keeps the request, its first field the command number. A reply
  // shorter than its status, or one that says success but ends before the
  // fields the command answers, counts as no reply.
  bool Send();

 private:
  // The row of a key; a key of another command stops the program.
  const TCommandField& Row(const TCommandField* row) const;
  int32_t GetInt32(const TCommandField& row) const;
  void SetInt32(const TCommandField& row, int32_t value);
  uint8_t GetByte(const TCommandField& row) const;
  void SetByte(const TCommandField& row, uint8_t value);
  std::string GetString(const TCommandField& row) const;
  void SetString(const TCommandField& row, std::string_view text);
  std::span<const uint8_t> GetRecord(const TCommandField& row) const;
  void SetRecord(const TCommandField& row, std::span<const uint8_t> bytes);

  int32_t command_;
  std::vector<uint8_t> bytes_;
};

// What a sender of the domain, account and service commands hands back:
// whether a reply arrived, and the status field after the exchange (0
// success; the server's status; the command number when no reply arrived).
struct TRemoteResult {
  bool Exchanged = false;
  uint32_t Status = 0;
  // The server did what was asked.
  bool Ok() const { return Exchanged && Status == 0; }
};
// Sends the record (TCommandRecord::Send) and reads its status. A failure
// writes an error-log line (kind LogError, source "Console") with the
// command number and the status, or that no answer came.
TRemoteResult ExchangeRecord(TCommandRecord& record);

// -- Login -----------------------------------------------------------------

// The version text of the connected server as the last server-information
// request read it; empty before.
std::string ConnectedServerVersion();
// Whether the last server-information request was answered with status 0
// and a version text (a.b.c or a.b.c-d). A server that does not tell it
// gets only the plain password; when the two ends key the channel with
// different texts every reply deciphers to noise, and this is how it shows.
bool ConnectedServerToldVersion();

// The password proof of the login record for a server of `serverVersion`
// (empty or not a version when the server did not report one), and whether
// it is the challenge form. A password in the saved form starts with the
// byte 255 and holds the digest after it. The weaker forms exist only for
// servers that report an old version.
struct TLoginProof {
  std::string proof;  // already cut to 127 bytes
  bool challengeForm = false;
};
TLoginProof LoginPasswordProof(std::string_view password, std::string_view challenge,
                               std::string_view serverVersion);

// After ConnectServer: asks for compression, reads the server's version and
// challenge (4148), then logs in (4096). Returns the status of the login:
// 0 logged in; non-zero refused or failed (the caller closes the
// connection). A failed server-information exchange ends the sequence with
// its command number, without sending the password.
// Only the challenge form is safe to send anywhere. Any other form (for a
// server that reports no version or an old one) is sent only over a verified
// TLS channel (ServerChannelVerified) or when agreeToWeakProof, asked then,
// returns true; otherwise nothing is sent and the result is 4096.
uint32_t RemoteLogin(std::string_view administrator, std::string_view password,
                     const std::function<bool()>& agreeToWeakProof = {});

// -- Settings and domain list ----------------------------------------------

// 4097: reads the server's settings record into `settings`, only when the
// status is 0; the record is left as it was otherwise.
uint32_t RemoteReadSettings(TServerSettings& settings);
// 4098: stores the settings record on the server.
uint32_t RemoteWriteSettings(const TServerSettings& settings);

// 4123, after RemoteReadSettings: fetches the domain list, whatever its
// length now. On status 0 the domain list block is replaced with the reply's
// list and the settings record's domain count becomes the reply's count. A
// reply whose declared length or count does not fit what arrived changes
// nothing and yields the command number.
uint32_t FetchDomainList(TServerSettings& settings);

// -- Services ----------------------------------------------------------------

// Running flags the control reply carries.
struct TRemoteServiceStates {
  bool smtp = false;
  bool pop3 = false;
  bool im = false;
  bool groupWare = false;
};

// 4115: with carryOut, starts (start) or stops the service of that type
// number, with wait until it got there; without, only reports. True when the
// exchange succeeded; then `states` holds the running flags.
bool RemoteControlService(bool carryOut, int service, bool wait, bool start, TRemoteServiceStates& states);

// The services whose statistics 4116 returns, in reply order.
inline constexpr std::array<int, 7> kRemoteStatisticsServices{0, 1, 8, 2, 3, 4, 10};
// 4116: the statistics of the services above, in that order. True when the
// exchange succeeded; `statistics` is left as it was otherwise.
bool RemoteServiceStatistics(std::array<TServiceStatistics, 7>& statistics);
