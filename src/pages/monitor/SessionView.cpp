/*
 * Turns a reply's raw session records into list rows, filters them, and maps a row back to a
 * position in the log view. ParseSessionRecords cuts the reply into fixed-size images, and
 * SessionPassesFilter tests a record against the user's filters. SessionRowOf formats the caption,
 * ID, address, start time, duration, volume and value, working out a running session's duration
 * from now. SessionLogJumpOf reads a row's texts back to pick the log, the session key and a time
 * window.
 */
#include "pages/monitor/SessionView.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>

#include "foundation/DateTimeFormat.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"

namespace {

// Indexed by the kSessionServiceNames choice; each code is one that SessionProtocolCaption names,
// so choice 2 (IMAP) asks for 8.
constexpr int kSessionCodes[] = {0, 1, 8, 2, 10, 4, 3, 12};
constexpr int kLogKinds[] = {0, 1, 2, 9, 4, 3, 8, 7, 5, 6, 11};
// Days since 1899-12-30 of the years 1 and 9999: the dates a text can show.
constexpr double kSessionFirstDay = -693593;
constexpr double kSessionLastDay = 2958466;

bool SessionDateShown(double date) { return std::isfinite(date) && date >= kSessionFirstDay && date < kSessionLastDay; }

std::string SessionTimeText(double date) {
  if (!SessionDateShown(date)) return std::string();
  // gmtime_r breaks the seconds down without applying a local zone offset of its own.
  const std::time_t seconds = static_cast<std::time_t>(DateTimeToUnixTime(date));
  std::tm time{};
  gmtime_r(&seconds, &time);
  return FormatDateTimePattern("yyyy/mm/dd hh:nn:ss", time);
}

}  // namespace

int SessionServiceCode(int choice) {
  return choice >= 0 && choice < static_cast<int>(std::size(kSessionCodes)) ? kSessionCodes[choice] : 0;
}

int LogKindOfChoice(int choice) {
  return choice >= 0 && choice < static_cast<int>(std::size(kLogKinds)) ? kLogKinds[choice] : 0;
}

std::vector<TSessionRecord> ParseSessionRecords(std::string_view reply) {
  std::vector<TSessionRecord> records;
  records.reserve(reply.size() / TSessionRecord::kSize);
  // The loop advances only while a whole record remains, so at never passes the size and the
  // unsigned subtraction cannot wrap. A shorter tail is dropped.
  for (std::size_t at = 0; reply.size() - at >= TSessionRecord::kSize; at += TSessionRecord::kSize) {
    TSessionRecord::Image image{};
    std::memcpy(image.data(), reply.data() + at, image.size());
    records.emplace_back(image);
  }
  return records;
}

bool SessionPassesFilter(const TSessionRecord& record, const TSessionFilter& filter) {
  if (!filter.IP.empty() && !WildcardMatch(record.RemoteAddress(), "*" + filter.IP + "*")) return false;
  if (!filter.Value.empty() && !WildcardMatch(record.ValueText(), "*" + filter.Value + "*")) return false;
  // A Status outside 1 to 3 leaves status unfiltered.
  if (filter.Status >= 1 && filter.Status <= 3 && record.Status() != filter.Status) return false;
  // Side 1 keeps records with a non-zero direction, and Side 2 keeps those with direction 0.
  if (filter.Side == 1 && record.Direction() == 0) return false;
  if (filter.Side == 2 && record.Direction() != 0) return false;
  return true;
}

std::string SessionProtocolCaption(int kind) {
  switch (kind) {
    case 0: return "SMTP";
    case 1: return "POP3";
    case 2: return "Control";
    case 3: return "IM";
    case 4: return "GW";
    case 8: return "IMAP";
    case 10: return "FTP";
    case 12: return "SIP";
    default: return std::string();
  }
}

std::string SessionDurationText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d:%02d", static_cast<int>(seconds / 3600 % 24),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

TSessionRow SessionRowOf(const TSessionRecord& record, double now) {
  TSessionRow row;
  row.Caption = SessionProtocolCaption(record.ServiceKind());
  char id[16];
  std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(record.ThreadId()));
  std::int64_t seconds = record.Duration();
  // For a running session, the stored duration is replaced by the time from its start to now,
  // rounded to the second.
  if (record.Status() == kSessionRunning) {
    const double start = record.StartTime();
    const double elapsed = (now - start) * 86400.0;
    // A start the clock has not reached, or one that is no date, runs 0 s.
    seconds = SessionDateShown(start) && std::isfinite(elapsed) && elapsed > 0 && elapsed < 1e15
                  ? static_cast<std::int64_t>(std::llround(elapsed))
                  : 0;
  }
  row.SubItems = {id,
                  record.RemoteAddress(),
                  SessionTimeText(record.StartTime()),
                  SessionDurationText(seconds),
                  SizeToText(record.Volume(), 0),
                  record.ValueText()};
  const int status = record.Status();
  // Images come in pairs per status: 19 for a non-zero direction, 20 for direction 0, plus 2 per
  // status step. Direction 0 with status 1 gives 22; a status past kSessionError gets -1.
  row.Image = status <= kSessionError ? (record.Direction() != 0 ? 19 : 20) + 2 * status : -1;
  return row;
}

std::optional<TSessionLogJump> SessionLogJumpOf(const std::string& caption, const std::string& id,
                                                const std::string& ip, const std::string& time) {
  static const std::pair<const char*, int> kChoices[] = {{"SMTP", 0}, {"POP3", 1}, {"IMAP", 2}, {"Control", 5},
                                                         {"FTP", 6},  {"GW", 7},   {"IM", 8}};
  TSessionLogJump jump;
  bool known = false;
  for (const auto& [name, choice] : kChoices)
    if (caption == name) {
      jump.LogChoice = choice;
      known = true;
    }
  if (!known) return std::nullopt;

  std::uint64_t value = 0;
  for (char c : id) {
    const int digit = HexDigitValue(c);
    // Checking before each multiply stops growth long before 64 bits: up to nine significant hex
    // digits are read, and a tenth is refused.
    if (digit < 0 || value > 0xFFFFFFFFu) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  char hex[24];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(value));
  std::string token = hex;
  // The token gets an even length and at least four digits: "abc" becomes "0abc", "5" becomes "05"
  // then "0005", and an empty ID gives "0000".
  if (token.size() % 2 != 0) token.insert(0, "0");
  if (token.size() < 4) token.insert(0, 4 - token.size(), '0');

  const std::size_t blank = time.find(' ');
  const std::string clock = blank == std::string::npos ? std::string() : time.substr(blank + 1);
  int hours = 0, minutes = 0;
  // The clock is the text after the first blank, with hh:nn read from its start. Session keeps the
  // whole clock, seconds included, while From keeps only hours and minutes.
  if (clock.size() < 5 || std::sscanf(clock.c_str(), "%2d:%2d", &hours, &minutes) != 2 || hours < 0 ||
      hours > 23 || minutes < 0 || minutes > 59)
    return std::nullopt;
  jump.Session = ip + ";[" + token + "];" + clock;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", hours, minutes);
  jump.From = text;
  const int end = hours * 60 + minutes + 30;
  // The window runs 30 minutes from the start but never past midnight: a start of 23:45 gives an
  // end of 23:59.
  if (end >= 24 * 60) {
    jump.To = "23:59";
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d", end / 60, end % 60);
    jump.To = text;
  }
  return jump;
}
