#pragma once
// The monitor's excerpt of one day's service log: the lines of a time-of-day
// window, optionally those of one client session, and only those after the
// lines a view already shows, so that a view can follow a growing log.
//
// Log lines are blank-separated tokens: the source (a client session's
// remote address), the thread token "[01a4]", the time stamp, the text. The
// stamp has one of three forms: "hh:nn:ss" (third token), "yyyy-mm-dd
// hh:nn:ss" (fourth token) or a mail-header date "Mon, 05 Jan 2009 08:04:03
// +0100" (seventh token). Lines of the IM archive (kind 6) carry the time as
// their first token inside one pair of enclosing characters.
//
// Limits and what odd input does: tokens are split at runs of blanks; a
// time token whose hours or minutes are not a number counts that field as 0,
// so a line without a readable time is minute 0; a line is compared as the
// bytes it holds (NUL and 8-bit bytes included); the session text's three
// parts are cut to 127 bytes each. Counts are 32-bit; a skip count of 0 or
// less adds from the first matching line.
//
// Pure except QueryLogFile, which reads the day's files (read-only) from the
// logs folder the log configuration names (LogUnit.h). Any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The time token of a line (see above), or an empty view when the line has
// too few tokens.
std::string_view LogLineTimeToken(std::string_view line, int kind);
// Hours × 60 + minutes of a time text "h:n[:...]" (either field 0 when it is
// not a decimal number).
int LogMinuteOfDay(std::string_view time);

// The filter of one query; Feed decides line by line.
class TLogLineFilter {
 public:
  TLogLineFilter(int kind, const std::string& from, const std::string& to, const std::string& session, int skip);
  // One line without its line end; true when it passes (whether or not it
  // is added).
  bool Feed(std::string_view line);
  // The added lines, each followed by CR LF.
  const std::string& Text() const { return text_; }
  // Whether the window is other than the whole day (0:00 to 23:59).
  bool WindowActive() const { return windowActive_; }

 private:
  enum class TSessionState { NotStarted, InSession, Ended };
  int kind_;
  int from_ = 0, to_ = 0;
  bool windowActive_ = false;
  bool sessionGiven_ = false;
  std::string address_, thread_, start_;
  TSessionState state_ = TSessionState::NotStarted;
  std::int64_t skip_ = 0;
  std::int64_t passed_ = 0;
  bool adding_ = true;
  std::string text_;
};

// The file of one day of a log kind: logs folder, prefix and node name
// (LogFileName), the day as "yyyymmdd", ".log"; with `part` >= 0 the
// rotation part's counter before ".log". Empty for a kind without a file.
std::string LogDayFileName(int kind, double date, int part = -1);

// The matching lines of the day `date` (a date-time value; its time of day
// is ignored) of log kind `kind`, each followed by CR LF. With a rotation
// size the parts -00, -01, ... are read until one cannot be opened. A day
// without a file gives an empty text.
void QueryLogFile(int kind, const std::string& from, const std::string& to, std::string& text,
                  const std::string& session, int skip, double date);

// The request of a query as the "0" virtual file carries it:
// kind "," day number "," from "," to "," skip "," session text.
struct TLogLinesRequest {
  int Kind = 0;
  std::int64_t Day = 0;
  std::string From, To;
  int Skip = 0;
  std::string Session;
};
std::string LogLinesRequestText(const TLogLinesRequest& request);
// Its reading: the first five fields must be present and the numbers whole
// decimal numbers within 32 bits (the day within the date range); the
// session is the rest of the text, commas included. Nothing for anything else.
std::optional<TLogLinesRequest> ParseLogLinesRequest(std::string_view text);
