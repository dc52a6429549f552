#pragma once
// Requests to the services running on this machine, over their sockets (see
// PipeUnit): notifications, counters, session lists and GroupWare calls.
//
// Each request opens the service's socket (the service name of its type, so
// IMAP and POP3 share one, as do Control, LDAP and FTP, and IM and SIP),
// writes the request in one write, reads the answer as listed, and closes.
// Integers are 32-bit little-endian.
//
//   pcNotify            20 bytes: 4096, message, first, second, 4 zero bytes;
//                       no answer
//   pcNotifyWithAnswer  the same with 4099; the answer's first 4 bytes (one
//                       read of up to 2,048), 0 when fewer came
//   a bare command      4 bytes (PipeCommandAnswer, e.g. 4100, POP3's
//                       migration counters); the answer of one read of up
//                       to 2,048 bytes
//   pcStatistics        5 bytes: 4098, the service type as one byte; the
//                       first 120 bytes of the answer (one read of up to
//                       2,048; what it did not bring stays zero)
//   pcSessions          4110 followed by "<type>;1" (history) or "<type>;0"
//                       (active sessions), then the end of the sending side;
//                       a length-prefixed answer
//   pcGroupWareCall     4105, the payload length + 4, the payload: five Base64
//                       fields joined by ";", the function name and the
//                       arguments A, D, C, B of a call made with A, B, C, D;
//                       a length-prefixed answer
//
// A service that does not run, or a socket that cannot be opened, gives the
// failure value: false, 0, an empty text, a zeroed record. Nothing here
// raises. Safe from any thread: each call uses its own connection.
#include <cstdint>
#include <string>

#include "store/services/TServiceStatistics.h"

// The commands of the service sockets. Their numbers coincide with some
// remote-administration command numbers but mean something else here.
enum class PipeCommand : std::uint32_t {
  pcNotify = 4096,
  pcStatistics = 4098,
  pcNotifyWithAnswer = 4099,
  pcGroupWareCall = 4105,
  pcSessions = 4110,
};

// Service messages, carried by pcNotify and pcNotifyWithAnswer.
inline constexpr std::uint32_t smClose = 16;             // end the service (its window's close message)
inline constexpr std::uint32_t smReload = 1280;          // first argument below, second 0 unless said
inline constexpr std::uint32_t smOfflineMessage = 1281;  // IM: an offline message was stored
inline constexpr std::uint32_t smDialUp = 1290;          // Control: dial up now (0, 0)
inline constexpr std::uint32_t smBayes = 1440;           // SMTP: Bayesian database work
inline constexpr std::uint32_t smEndSession = 1441;      // the session's service: end it (socket, kind)
inline constexpr std::uint32_t smMigration = 1536;       // POP3: mail migration control
inline constexpr std::uint32_t smMailQueued = 1536;      // SMTP: mail waits in the outgoing queue (0, 0)

// First arguments of smReload.
inline constexpr std::int32_t rlConfiguration = 0;     // reload the configuration (every service)
inline constexpr std::int32_t rlDatabaseTables = 257;  // the database tables changed (every service)
inline constexpr std::int32_t rlSMTPRunETRN = 1;       // SMTP: run the ETRN download now
inline constexpr std::int32_t rlSMTPTarpit = 5;        // SMTP: the tarpit list was edited (second 1 or 0)
inline constexpr std::int32_t rlPOP3CheckAccount = 1;  // POP3: check remote account (second: its index)
inline constexpr std::int32_t rlControlLDAPSync = 2;
inline constexpr std::int32_t rlControlAntivirusUpdate = 3;    // second: Shift and Ctrl keys held
inline constexpr std::int32_t rlControlCheckServer = 4;        // second: index of the monitored server
inline constexpr std::int32_t rlControlRunTask = 5;            // second: task number
inline constexpr std::int32_t rlControlAntispamUpdate = 6;
inline constexpr std::int32_t rlControlFTPSync = 7;
inline constexpr std::int32_t rlControlUpdateStatus = 8;       // second 4096; answered
inline constexpr std::int32_t rlGroupWareNotice = 256;
inline constexpr std::int32_t rlGroupWareTables = 3841;        // database tables created; answered
inline constexpr std::int32_t rlGroupWareTablesOther = 3842;   // the same, second form; answered
// First arguments of smBayes (SMTP).
inline constexpr std::int32_t bsRebuildIndex = 0;  // second: Shift and Ctrl keys held (0 to 2)
inline constexpr std::int32_t bsCompact = 3;
// First arguments of smMigration (POP3).
inline constexpr std::int32_t mgSettingsApplied = 1;  // also when finishing
inline constexpr std::int32_t mgJobsQueued = 2;       // also when finishing

// pcNotify to the type's service, whether or not it runs; true when written.
bool PipeNotify(int type, std::uint32_t message, std::int32_t first, std::int32_t second);
// pcNotifyWithAnswer; the answer, 0 when there is none.
std::int32_t PipeNotifyResult(int type, std::uint32_t message, std::int32_t first, std::int32_t second);

// A message to the service over its socket, the counterpart of a window
// message (only the low seven bits of the type count). Send waits for the
// service's 32-bit answer (0 when there is none or no service); Post only
// writes it and is true when it was written.
std::int32_t SendServiceWindowMessage(int type, std::uint32_t message, std::int32_t first, std::int32_t second);
bool PostServiceWindowMessage(int type, std::uint32_t message, std::int32_t first, std::int32_t second);


// A fixed-size request: the 4-byte command alone to the type's service; the
// answer (one read of up to 2,048 bytes). False, with an empty answer, when
// nothing came.
bool PipeCommandAnswer(int type, std::uint32_t command, std::string& answer);

// Zeroes the record; when `running` is set, asks the service and copies at
// most 120 bytes of its answer over the record. True when an answer came.
bool GetServiceStatistics(int type, TServiceStatistics& statistics, bool running);
// The service's list of active sessions, or its history; an empty text
// (and false) when the request failed.
bool GetServiceSessions(int type, bool history, std::string& text);
// A call to a GroupWare (type 4) function; an empty result and false when
// the request failed.
bool CallGroupWare(std::string& result, const std::string& functionName, const std::string& a,
                   const std::string& b, const std::string& c, const std::string& d);
// The general form: `command` to the type's service with the payload of the
// GroupWare call.
bool PipeCommandCall(std::string& result, const std::string& functionName, const std::string& a,
                     std::uint32_t command, int type, const std::string& b, const std::string& c,
                     const std::string& d);

// The request text of a GroupWare call over the socket or through the remote file vfGroupWare: the function
// name and the arguments A, D, C, B of a call made with A, B, C, D, each
// Base64-encoded, joined by ";" (the services' own call payload).
std::string GroupWareCallRequest(const std::string& functionName, const std::string& a, const std::string& b,
                                 const std::string& c, const std::string& d);
