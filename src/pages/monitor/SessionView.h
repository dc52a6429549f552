#pragma once
// The monitor's sessions list: the services' session records as the list
// shows them, the filters, and what "Display Log" makes of a row.
//
// A session reply is TSessionRecord images (SessionRegistry.h) one after
// another; a trailing part shorter than a record is ignored, so a reply of
// 250 bytes holds two sessions. Nothing in a record is trusted: every byte
// value gives some text.
//
// Pure functions; any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SessionRegistry.h"

// The service choice of the sessions list and the code each asks for.
inline constexpr std::array<std::string_view, 8> kSessionServiceNames = {
    "SMTP", "POP3", "IMAP", "Web / Control", "FTP", "GroupWare", "Instant Messaging", "SIP"};
// The code of a choice; 0 (SMTP) for none or one out of range.
int SessionServiceCode(int choice);

// The log choice of the log view and the log kind each reads.
inline constexpr std::array<std::string_view, 11> kLogServiceNames = {
    "SMTP", "POP3",  "IMAP",      "Anti-Spam",         "Anti-Virus",
    "Web / Control", "FTP", "GroupWare", "Instant Messaging", "Instant Messaging Archive",
    "Error"};
// The log kind of a choice; 0 for none or one out of range.
int LogKindOfChoice(int choice);

// The records of a reply, in order.
std::vector<TSessionRecord> ParseSessionRecords(std::string_view reply);

// The filters: empty texts and 0 keep all. Status 1 success, 2 warning,
// 3 error; Side 1 server, 2 client.
struct TSessionFilter {
  std::string IP;
  std::string Value;
  int Status = 0;
  int Side = 0;
};
// The IP and value texts match "*" + text + "*" case-sensitively ("?" one
// character).
bool SessionPassesFilter(const TSessionRecord& record, const TSessionFilter& filter);

// One list row: the protocol caption, the sub-items ID, IP, Time, Duration,
// Volume, Value, and the image.
struct TSessionRow {
  std::string Caption;
  std::vector<std::string> SubItems;
  int Image = 0;
};
// `now` is the local date-time an open session's duration runs to.
TSessionRow SessionRowOf(const TSessionRecord& record, double now);
// "SMTP", "POP3", "Control", "IM", "GW", "IMAP", "FTP", "SIP"; empty for
// another kind.
std::string SessionProtocolCaption(int kind);
// Hours of the day, minutes and seconds: 0:05:09; 26 hours show as 2:00:00.
std::string SessionDurationText(std::int64_t seconds);

// What "Display Log" sets in the log view for a row.
struct TSessionLogJump {
  int LogChoice = 0;    // index in kLogServiceNames
  std::string Session;  // "IP;[id];hh:nn:ss"
  std::string From, To; // "hh:nn"
};
// From a row's caption and its ID, IP and Time texts; nothing for a
// protocol the log view has no log of (SIP) or a time it cannot read.
std::optional<TSessionLogJump> SessionLogJumpOf(const std::string& caption, const std::string& id,
                                                const std::string& ip, const std::string& time);
