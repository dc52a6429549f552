/*
 * Filters one day's log down to the lines a monitor view asks for. QueryLogFile builds a
 * TLogLineFilter from the request, opens the day's file or its numbered rotation parts in order,
 * and feeds every line to Feed. Feed applies the minute window, then the session match, then the
 * skip count, and appends what survives. The filter's state carries across the parts, so a session
 * begun in one part continues in the next. ParseLogLinesRequest and LogLinesRequestText turn a
 * request into its comma-separated text and back.
 */
#include "pages/monitor/LogQuery.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/mime/MailHelpers.h"

namespace {

// Bytes kept of each of the session's three parts; longer parts are cut, so a token longer than
// this can never equal its part.
constexpr std::size_t kLogSessionPartLimit = 127;
// 1439, the last minute of the day; a window from 0 to this is the whole day and turns the minute
// test off.
constexpr int kLogWholeDayEnd = 23 * 60 + 59;
// Days since 1899-12-30 of the years 1 and 9999, the range a date text has.
constexpr std::int64_t kLogFirstDay = -693593;
constexpr std::int64_t kLogLastDay = 2958465;

// The tokens of a line, split at runs of blanks, at most `count` of them.
std::vector<std::string_view> LogTokens(std::string_view line, std::size_t count) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (tokens.size() < count) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) break;
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    tokens.push_back(line.substr(at, end - at));
    at = end;
  }
  return tokens;
}

std::string_view LogToken(const std::vector<std::string_view>& tokens, std::size_t index) {
  return index < tokens.size() ? tokens[index] : std::string_view();
}

// Gives 0 for a text that is no whole number or lies outside 0 to 1,000,000; the cap keeps hours ×
// 60 + minutes within int (at most 1,000,000 × 60 + 1,000,000 = 61,000,000).
int LogTimeField(std::string_view text) {
  std::int64_t value = 0;
  if (!ParseWholeNumber(text, value) || value < 0 || value > 1000000) return 0;
  return static_cast<int>(value);
}

bool LogWholeNumber(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  return ParseWholeNumber(text, value) && value >= low && value <= high;
}

}  // namespace

// The third token chooses the stamp form: with ':' it is the time itself; with '-' it is a date
// and the time is the fourth token; otherwise it is the weekday of a mail-header date, whose
// tokens "Mon," "05" "Jan" "2009" "08:04:03" sit at indices 2 to 6.
std::string_view LogLineTimeToken(std::string_view line, int kind) {
  const std::vector<std::string_view> tokens = LogTokens(line, 7);
  if (kind == LogIMArchive) {
    const std::string_view first = LogToken(tokens, 0);
    // Drops the first and last character; a one-character token gives an empty view.
    return first.size() >= 2 ? first.substr(1, first.size() - 2) : std::string_view();
  }
  const std::string_view third = LogToken(tokens, 2);
  if (third.find(':') != std::string_view::npos) return third;
  return third.find('-') != std::string_view::npos ? LogToken(tokens, 3) : LogToken(tokens, 6);
}

// Minutes stop at a second colon, so "08:04:03" gives 8 × 60 + 4 = 484; seconds are never read.
int LogMinuteOfDay(std::string_view time) {
  const std::size_t colon = time.find(':');
  const std::string_view hours = time.substr(0, colon);
  std::string_view minutes;
  if (colon != std::string_view::npos) {
    minutes = time.substr(colon + 1);
    minutes = minutes.substr(0, minutes.find(':'));
  }
  return LogTimeField(hours) * 60 + LogTimeField(minutes);
}

TLogLineFilter::TLogLineFilter(int kind, const std::string& from, const std::string& to, const std::string& session,
                               int skip)
    : kind_(kind), from_(LogMinuteOfDay(from)), to_(LogMinuteOfDay(to)), skip_(skip) {
  // The window is off only for exactly 0 to 1439; any other pair, even 0:00 to 0:00, filters.
  windowActive_ = !(from_ == 0 && to_ == kLogWholeDayEnd);
  if (!session.empty()) {
    sessionGiven_ = true;
    // The session text is "address;thread;start", split at the first two semicolons; the start
    // ends at a third one if present, and missing parts stay empty.
    const std::size_t first = session.find(';');
    const std::size_t second = first == std::string::npos ? std::string::npos : session.find(';', first + 1);
    auto part = [&session](std::size_t at, std::size_t end) {
      if (at == std::string::npos || at > session.size()) return std::string();
      std::string text = session.substr(at, end == std::string::npos ? std::string::npos : end - at);
      text.resize(std::min(text.size(), kLogSessionPartLimit));
      return text;
    };
    address_ = part(0, first);
    thread_ = first == std::string::npos ? std::string() : part(first + 1, second);
    start_ = second == std::string::npos ? std::string() : part(second + 1, session.find(';', second + 1));
  }
  // With a positive skip, the first skip passing lines are counted but not kept.
  adding_ = skip_ <= 0;
}

bool TLogLineFilter::Feed(std::string_view line) {
  const std::string_view time = LogLineTimeToken(line, kind_);
  if (windowActive_) {
    const int minute = LogMinuteOfDay(time);
    if (minute < from_ || minute > to_) return false;
  }
  if (sessionGiven_) {
    const std::vector<std::string_view> tokens = LogTokens(line, 2);
    // A line whose second token is not the session's thread fails before the session state is
    // looked at.
    if (LogToken(tokens, 1) != thread_) return false;
    switch (state_) {
      case TSessionState::NotStarted: {
        const std::string_view source = LogToken(tokens, 0);
        // The session starts at the line with the exact start stamp and the session's address or
        // SYSTEM as its source; earlier lines of the thread fail.
        if (time != start_ || (source != address_ && source != "SYSTEM")) return false;
        state_ = TSessionState::InSession;
        break;
      }
      case TSessionState::InSession:
        // The line holding Disconnected still passes and is added; every later line of the thread
        // fails.
        if (line.find("Disconnected") != std::string_view::npos) state_ = TSessionState::Ended;
        break;
      case TSessionState::Ended: return false;
    }
  }
  if (adding_) {
    text_.append(line);
    text_ += "\r\n";
  }
  ++passed_;
  if (passed_ == skip_) adding_ = true;
  return true;
}

std::string LogDayFileName(int kind, double date, int part) {
  std::string path;
  LogFileName(kind, path, 0, false);
  // A kind without a file or a non-finite date gives no name, which ends the caller's part loop at
  // once.
  if (path.empty() || !std::isfinite(date)) return std::string();
  std::string day = DateToText(date);
  if (day.empty()) return std::string();
  std::erase(day, '/');
  std::string name = path + day + ".log";
  return part >= 0 ? AddFileNameCounter(name, part) : name;
}

void QueryLogFile(int kind, const std::string& from, const std::string& to, std::string& text,
                  const std::string& session, int skip, double date) {
  text.clear();
  TLogLineFilter filter(kind, from, to, session, skip);
  const auto config = ServerLog().Config();
  // Without a rotation size a day is one file, read with part -1, that is, with no counter.
  const bool rotated = config && config->RotationSize > 0;
  // The parts are numbered from -00 on; the first one missing ends the day,
  // even when later numbers exist.
  for (int part = rotated ? 0 : -1; part < 100000; ++part) {
    const std::string name = LogDayFileName(kind, date, part);
    if (name.empty()) break;
    std::ifstream file(NativePath(name), std::ios::binary);
    if (!file) break;
    std::string line;
    while (std::getline(file, line)) {
      // getline splits at LF; the CR of a CR LF line end is dropped here so the filter sees the
      // bare line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      filter.Feed(line);
    }
    if (!rotated) break;
  }
  text = filter.Text();
}

std::string LogLinesRequestText(const TLogLinesRequest& request) {
  return std::to_string(request.Kind) + "," + std::to_string(request.Day) + "," + request.From + "," + request.To +
         "," + std::to_string(request.Skip) + "," + request.Session;
}

// Five comma-terminated fields are required; the session is the remainder and may hold commas,
// e.g. "6,40000,08:00,09:00,0,a;b;c" gives Session "a;b;c". From and To are taken unchecked.
std::optional<TLogLinesRequest> ParseLogLinesRequest(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (fields.size() < 5) {
    const std::size_t comma = text.find(',', at);
    if (comma == std::string_view::npos) return std::nullopt;
    fields.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  TLogLinesRequest request;
  std::int64_t kind = 0, day = 0, skip = 0;
  constexpr std::int64_t kMaxInt = std::numeric_limits<std::int32_t>::max();
  // The bounds keep kind and skip within int before the casts below; the day must lie in the
  // date-text range.
  if (!LogWholeNumber(fields[0], 0, kMaxInt, kind) || !LogWholeNumber(fields[1], kLogFirstDay, kLogLastDay, day) ||
      !LogWholeNumber(fields[4], -kMaxInt, kMaxInt, skip))
    return std::nullopt;
  request.Kind = static_cast<int>(kind);
  request.Day = day;
  request.From = std::string(fields[2]);
  request.To = std::string(fields[3]);
  request.Skip = static_cast<int>(skip);
  request.Session = std::string(text.substr(at));
  return request;
}
