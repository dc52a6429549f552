#pragma once
// The platform answers the server code asks for (version, ticks, privileges,
// shares, message boxes, shell requests, the command line), host and URL
// splitting, IP address patterns, the transfer throttle and the version and
// date helpers. Running programs and checking logons live in ProcessRunner,
// included here.
//
// Nothing here throws; bad input gives false, 0 or an empty text as each
// function says. Texts that the server keeps in short strings (host:port
// texts, URLs, versions) are read up to their first 255 characters.
//
// Threads: every function may run on any thread. SetCommandLine and the two
// handler setters are meant for start-up; they are guarded by a lock all the
// same. ThrottleTransfer changes only the record it is given.
//
// Date-time values are days since 1899-12-30 as a double, the fraction being
// the time of day (before that day the fraction still counts forward).
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/ProcessRunner.h"

// This platform answers as the newest member of the NT family.
inline constexpr bool RunningOnNT = true;
bool IsWindowsNT();
// The version code of the platform: here always 7 (NT family, major version
// 5 or above, minor version 2 or above), the most capable code there is.
int GetWindowsVersion();
// Milliseconds of a monotonic clock, wrapping at 32 bits.
uint32_t TickCount();

// A transfer limit kept inside each socket.
struct TThrottleRecord {
  uint32_t Limit = 0;     // bytes per second; 0 = no limit
  uint32_t NextTick = 0;  // TickCount before which the next transfer waits
};
// Sleeps until the record's next allowed tick, then moves it on by the time
// byteCount takes at the limit. Nothing happens when the limit is 0. A next
// tick more than 2^31 ms ahead is taken as stale (a wrapped tick counter)
// and not waited for.
void ThrottleTransfer(uint64_t byteCount, TThrottleRecord& throttle);

// There are no per-process privileges to adjust here: does nothing, true.
bool SetPrivilege(const std::string& privilegeName, bool enable);
// Network shares are not supported here: writes a notice and gives false.
// The user and password are not used and never logged.
bool ConnectNetShare(const std::string& remoteName, const std::string& user, const std::string& password);

// Message boxes and shell requests are shown by the user interface, which
// installs a handler at start-up. MsgBox gives the button pressed (1 OK,
// 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No), or 0 when no handler
// is installed (the text then goes to the notice output).
using TMsgBoxHandler = std::function<int(const std::string& text, const std::string& caption, uint32_t flags)>;
void SetMsgBoxHandler(TMsgBoxHandler handler);
int MsgBox(const std::string& text, const std::string& caption, uint32_t flags);

// RunShell hands the request (an empty operation means the default one) to
// the installed handler; without one, or when a text is longer than 255
// characters, nothing happens and a notice says so.
using TShellHandler = std::function<void(void* ownerWindow, const std::string& operation, const std::string& file,
                                         const std::string& parameters, const std::string& folder, int showState)>;
void SetShellHandler(TShellHandler handler);
void RunShell(void* ownerWindow, const std::string& operation, const std::string& file,
              const std::string& parameters, const std::string& folder, int showState);

// The program's arguments, set once by main; argv[0] is the program.
void SetCommandLine(int argc, const char* const* argv);
// The program's parameter `index` as set there: 0 is the program file's own
// native path (empty when it cannot be found), 1 the first argument; empty
// beyond the last.
std::string CommandLineParameter(int index);
// Finds the switch name among the arguments ("-x", "/x", "--x", "//x", "-/x"
// or "/-x"): by default "name=value" (the value empty without "="); in letter
// mode the first letter is the name and the rest, or else the next argument,
// the value. Letter case of names is ignored unless caseSensitive. True with
// the first match's value; false with value emptied when none matches.
bool GetCmdSwitch(const std::string& name, std::string& value, bool caseSensitive = false,
                  bool letterMode = false);

// Splits "host:port", "address:port" or "[address]:port" (trimmed). A first
// field that IsHostName accepts is the host name, else the address; the port
// is the default unless a ":" follows (then its number, 0 when empty). Always
// true.
bool ParseHostPort(const std::string& text, uint16_t defaultPort, std::string& address, std::string& hostName,
                   uint16_t& port);
// True when the text is not empty and ends with a letter A-Z or a-z.
bool IsHostName(const std::string& text);
// The host of a URL: after the first "//" up to the next "/", without a
// user part up to "@"; a port stays. Empty without "//".
std::string GetUrlHost(const std::string& url);
// The last two labels of a URL's host ("scheme://a.b.c.d:8080/x" -> "c.d").
std::string GetUrlBaseDomain(const std::string& url);
// a.b.c.d as a * 2^24 + b * 2^16 + c * 2^8 + d (32-bit wrapping; a part
// above 255 spills into its neighbour).
uint32_t IPToNum(const std::string& address);
// True when network <= address <= network + 2^(32 - bits) - 1 as unsigned
// 32-bit numbers, the end wrapping: the network is not masked, so the range
// starts at the address given ("10.0.0.5"/24 is 10.0.0.5 to 10.0.1.4). /0
// from 0.0.0.0 admits every address, /32 the network address alone; bits
// outside 0..32 give false.
bool IPInSubnet(const std::string& address, const std::string& network, int bits);
// An address against a pattern: an exact text, "network/bits", or four
// dotted parts each "*", "a-b" (a number range) or an exact text.
bool IPMatches(const std::string& address, const std::string& pattern);
// True when the text is not empty and all decimal digits (or hexadecimal
// digits with allowHex).
bool IsNumeric(const std::string& text, bool allowHex = false);

// "a.b.c-d" as a * 1,000,000 + b * 10,000 + c * 100 + d (missing parts 0,
// 32-bit wrapping).
uint32_t VersionToNumber(const std::string& version);
bool VersionAtLeast(const std::string& version, const std::string& minimum);
// The date-time value at midnight of a Julian day number; 0 for 0 and for a
// day outside the years 1 to 9999.
double JulianDayToDate(int64_t julianDay);
// Whole seconds from 1970-01-01 00:00 to the value, truncated toward zero
// (negative before 1970); no time-zone conversion. 0 for a value that is not
// a finite date.
int64_t DateTimeToUnixTime(double dateTime);
// The local time now as a date-time value (days since 1899-12-30, the time of
// day as the fraction).
double LocalDateTimeNow();
// Every double-quoted date-time pattern in text (to the end when the closing
// quote is missing) replaced by the current local time in that pattern
// (FormatDateTimePattern); the result holds no double quotes.
std::string ExpandDateMacros(const std::string& text);
