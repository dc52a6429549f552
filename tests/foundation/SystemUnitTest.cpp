/*
 * Checks the command-line, host and URL, IP address, version, date, throttling and handler helpers
 * by giving each one fixed inputs and comparing the results, mostly through case tables that are
 * looped over with the input added to every failure message. ScopedArguments installs a made-up
 * argument list through SetCommandLine for one test and resets it to none when it is destroyed, so
 * a switch test must create it before calling GetCmdSwitch. Date formatting uses
 * FormatDateTimePattern on a std::tm built by hand. ExpandDateMacros and the throttle tests read
 * the real clocks, so they allow for midnight passing and give their timing checks wide bounds.
 */
#include "foundation/SystemUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/DateTimeFormat.h"

namespace {

// Sets the program's arguments for one test and clears them afterwards.
class ScopedArguments {
 public:
  // Puts a program name in front so the listed arguments start at index one, as they would in a
  // real argv.
  explicit ScopedArguments(std::vector<const char*> args) {
    args.insert(args.begin(), "program");
    SetCommandLine(static_cast<int>(args.size()), args.data());
  }
  // A count of zero and a null array leave the tests that follow with no arguments at all.
  ~ScopedArguments() { SetCommandLine(0, nullptr); }
};

}  // namespace

// ---- the command line --------------------------------------------------------

TEST(GetCmdSwitchTest, FindsSwitchesInEveryWrittenForm) {
  // Covers the '-', '--' and '/' prefixes, doubled and mixed prefixes, '=' values, a lone '-' and
  // a bare word. The expectations show that names match without regard to case by default and that
  // the value is everything after the first '=', so -a=b=c gives b=c.
  ScopedArguments args({"x", "-", "--installdir=D:\\srv", "/SysTray", "-/nodaemon=1", "/-Mixed=Value",
                        "//double", "-a=b=c"});
  // found is what GetCmdSwitch must return; value is what it must leave in its output, which is
  // empty for a switch that is not found.
  struct Case {
    const char* name;
    bool found;
    const char* value;
  } cases[] = {
      {"InstallDir", true, "D:\\srv"},
      {"systray", true, ""},
      {"nodaemon", true, "1"},
      {"mixed", true, "Value"},  // the value keeps its case
      {"double", true, ""},
      {"a", true, "b=c"},
      {"x", false, ""},  // a lone word is not a switch
      {"missing", false, ""},
  };
  for (const auto& c : cases) {
    // Starting from "stale" shows that GetCmdSwitch overwrites its output on every call, a miss
    // included.
    std::string value = "stale";
    EXPECT_EQ(GetCmdSwitch(c.name, value), c.found) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  std::string value;
  // A true third argument makes the name match case-sensitive.
  EXPECT_FALSE(GetCmdSwitch("systray", value, true)) << "case-sensitive: SysTray is not systray";
  EXPECT_TRUE(GetCmdSwitch("SysTray", value, true));
}

// With the fourth argument set, a one-letter switch takes its value from the rest of the same
// argument (-p8080 gives 8080). When nothing follows the letter it takes the next argument (-d
// then C:\data). Because -q is the last argument, its value is empty.
TEST(GetCmdSwitchTest, LetterModeTakesTheRestOrTheNextArgument) {
  ScopedArguments args({"-p8080", "-d", "C:\\data", "-q"});
  std::string value;
  EXPECT_TRUE(GetCmdSwitch("p", value, false, true));
  EXPECT_EQ(value, "8080");
  // Upper-case D finds -d because the name match ignores case unless the third argument is true.
  EXPECT_TRUE(GetCmdSwitch("D", value, false, true));
  EXPECT_EQ(value, "C:\\data");
  EXPECT_TRUE(GetCmdSwitch("q", value, false, true));
  EXPECT_EQ(value, "");
}

// ---- hosts and URLs ------------------------------------------------------------

TEST(ParseHostPortTest, SplitsAddressesHostsAndPorts) {
  // address receives a dotted or bracketed numeric address and host receives a name; each case
  // fills only one of them. port falls back to the default passed in (110 here) when the text has
  // no ':' part.
  struct Case {
    const char* text;
    const char* address;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"[fe80::1]:25", "fe80::1", "", 25},
      {"mail.example.com:995", "", "mail.example.com", 995},
      {"10.0.0.1", "10.0.0.1", "", 110},
      {"  10.0.0.1:2525  ", "10.0.0.1", "", 2525},
      {"[ ::1 ]", "::1", "", 110},
      {"host:", "", "host", 0},  // a ":" with nothing behind it
      {"", "", "", 110},
  };
  // The outputs start as "x" and 1 so that every case shows each field being rewritten. Every
  // input, even blanks or an empty string, is expected to return true.
  for (const auto& c : cases) {
    std::string address = "x", host = "x";
    uint16_t port = 1;
    EXPECT_TRUE(ParseHostPort(c.text, 110, address, host, port));
    EXPECT_EQ(address, c.address) << c.text;
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(UrlTest, HostAndBaseDomain) {
  // host is the part after the scheme, port included, and is empty when there is no "://". base is
  // the last two dot-separated labels with the port and any trailing dot removed, so a.b.c.d:8080
  // gives c.d.
  struct Case {
    const char* url;
    const char* host;
    const char* base;
  } cases[] = {
      {"scheme://a.b.c.d:8080/x", "a.b.c.d:8080", "c.d"},
      {"http://www.example.org/path", "www.example.org", "example.org"},
      {"https://example.org.", "example.org.", "example.org"},
      {"www.example.org/x", "", "example.org"},
      {"x", "", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetUrlHost(c.url), c.host) << c.url;
    EXPECT_EQ(GetUrlBaseDomain(c.url), c.base) << c.url;
  }
  // User information before the '@' is dropped from the host, while the port is kept.
  EXPECT_EQ(GetUrlHost("http://user:pw@www.example.org:81/path"), "www.example.org:81");
  // With two '@' signs the host starts after the last one, so everything before it counts as user
  // information.
  EXPECT_EQ(GetUrlHost("http://user@evil.example@www.example.org/path"), "www.example.org");
  // Dotted IPv4 literals, IPv6 literals and the empty string are not host names.
  EXPECT_TRUE(IsHostName("mail.example.com"));
  EXPECT_FALSE(IsHostName("10.0.0.1"));
  EXPECT_FALSE(IsHostName("fe80::1"));
  EXPECT_FALSE(IsHostName(""));
}

// ---- IP addresses ----------------------------------------------------------------

TEST(IPTest, ToNumberSpillsLikeTheStoredLists) {
  EXPECT_EQ(IPToNum("10.1.2.3"), 0x0A010203u);
  EXPECT_EQ(IPToNum("255.255.255.255"), 0xFFFFFFFFu);
  // The parts are added at their byte positions without masking: 0x01000000 + (2 << 16) + (256 <<
  // 8) = 0x01020000 + 0x00010000 = 0x01030000.
  EXPECT_EQ(IPToNum("1.2.256.0"), 0x01030000u);  // 256 spills into the next part
  // A single number lands in the top byte, and the missing parts count as zero.
  EXPECT_EQ(IPToNum("7"), 0x07000000u);
}

TEST(IPTest, ASubnetRunsFromTheNetworkAsWrittenAndWraps) {
  // bits is the prefix length. The expectations treat the subnet as the 2^(32-bits) addresses that
  // start at the network exactly as written, and treat out-of-range lengths such as 33 or -8 as
  // matching nothing.
  struct Case {
    const char* address;
    const char* network;
    int bits;
    bool in;
  } cases[] = {
      {"10.0.0.200", "10.0.0.0", 24, true},
      {"10.0.1.3", "10.0.0.0", 24, false},
      // The network is not masked: 10.0.0.5/24 is 10.0.0.5 to 10.0.1.4.
      {"10.0.1.3", "10.0.0.5", 24, true},
      {"10.0.1.4", "10.0.0.5", 24, true},
      {"10.0.1.5", "10.0.0.5", 24, false},
      {"10.0.0.4", "10.0.0.5", 24, false},
      {"10.0.0.5", "10.0.0.5", 24, true},
      // /32 is the network address alone.
      {"192.168.1.1", "192.168.1.1", 32, true},
      {"192.168.1.2", "192.168.1.1", 32, false},
      {"192.168.1.0", "192.168.1.1", 32, false},
      {"1.2.3.4", "0.0.0.0", 1, true},
      {"200.2.3.4", "0.0.0.0", 1, false},
      // /0 from 0.0.0.0 is every address; from anywhere else its end wraps
      // below its start and nothing lies between.
      {"1.2.3.4", "0.0.0.0", 0, true},
      {"0.0.0.0", "0.0.0.0", 0, true},
      {"255.255.255.255", "0.0.0.0", 0, true},
      {"1.2.3.4", "1.2.3.4", 0, false},
      // A range whose end passes 255.255.255.255 wraps and holds nothing
      // past its start.
      {"255.255.255.255", "255.255.255.0", 16, false},
      {"1.2.3.4", "1.2.3.4", 33, false},
      {"1.2.3.4", "1.2.3.4", -8, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IPInSubnet(c.address, c.network, c.bits), c.in) << c.address << " " << c.network << "/" << c.bits;
  EXPECT_TRUE(IPMatches("10.0.1.3", "10.0.0.5/24"));
  EXPECT_TRUE(IPMatches("8.8.8.8", "0.0.0.0/0"));
}

TEST(IPTest, PatternsMatchPartByPart) {
  // A pattern has four dot-separated parts, each a '*', a "low-high" range or a literal; a pattern
  // with '/' is a subnet instead.
  struct Case {
    const char* address;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"10.1.2.3", "10.1.*.1-5", true},
      {"10.1.2.6", "10.1.*.1-5", false},
      {"10.1.2.3", "10.1.*", false},  // three parts
      {"10.1.2.3", "10.1.*.*.*", false},
      {"10.1.2.3", "10.1.0.0/16", true},
      {"10.2.2.3", "10.1.0.0/16", false},
      {"10.1.2.3", "0.0.0.0/0", true},  // every address
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.03", false},
      {"10.1.1.3", "10.1.01.*", false},  // parts compare as text
      {"10.1.2.3", "*.*.*.*", true},
  };
  // Literal parts compare as text, so "03" does not match 3. A pattern with fewer or more than
  // four parts never matches.
  for (const auto& c : cases) EXPECT_EQ(IPMatches(c.address, c.pattern), c.matches) << c.address << " " << c.pattern;
}

TEST(IsNumericTest, DigitsAndHexDigits) {
  // Only decimal digits pass by default. A sign or an empty string is never numeric.
  EXPECT_TRUE(IsNumeric("0123456789"));
  EXPECT_FALSE(IsNumeric("12a"));
  // A true second argument also allows hex letters in either case.
  EXPECT_TRUE(IsNumeric("12aF", true));
  EXPECT_FALSE(IsNumeric("12g", true));
  EXPECT_FALSE(IsNumeric("-1"));
  EXPECT_FALSE(IsNumeric(""));
}

// ---- versions and dates --------------------------------------------------------------

TEST(VersionTest, ComparesAsOneNumber) {
  // After the major number, each part takes two decimal places, and '-' separates the last part as
  // '.' does: 8*1000000 + 3*10000 + 10*100 + 2 = 8031002.
  EXPECT_EQ(VersionToNumber("8.3.10-2"), 8031002u);
  EXPECT_EQ(VersionToNumber("9"), 9000000u);
  EXPECT_EQ(VersionToNumber(""), 0u);
  EXPECT_TRUE(VersionAtLeast("8.3.10", "8.3.8"));
  // 8.10 is 8100000 and 8.9.9 is 8090900, so the numeric value decides, not text order.
  EXPECT_TRUE(VersionAtLeast("8.10", "8.9.9"));
  EXPECT_FALSE(VersionAtLeast("8.2.99", "8.3"));
  // Missing parts count as zero, so 8.3 and 8.3.0-0 are both 8030000 and "at least" holds.
  EXPECT_TRUE(VersionAtLeast("8.3", "8.3.0-0"));
}

TEST(DateTest, JulianDaysAndUnixTime) {
  // The expected values equal the Julian day minus 2415019, for example 2451545 - 2415019 = 36526.
  // Day 0 and days before year 1 are expected to give 0.
  EXPECT_DOUBLE_EQ(JulianDayToDate(2451545), 36526.0);  // 2000-01-01
  EXPECT_DOUBLE_EQ(JulianDayToDate(2440588), 25569.0);  // 1970-01-01
  EXPECT_DOUBLE_EQ(JulianDayToDate(0), 0.0);
  EXPECT_DOUBLE_EQ(JulianDayToDate(-5000000), 0.0) << "before year 1";

  // Unix time is (days - 25569) * 86400, so 25570 gives 86400 and 25568.5 gives -43200.
  EXPECT_EQ(DateTimeToUnixTime(25570.0), 86400);                        // 1970-01-02
  EXPECT_EQ(DateTimeToUnixTime(25568.5), -43200);                       // 1969-12-31 12:00
  // 43201/86400 has no exact binary form. The expected (36526 - 25569) * 86400 + 43201 = 946728001
  // shows that the conversion rounds to the nearest second instead of truncating down to
  // 946728000.
  EXPECT_EQ(DateTimeToUnixTime(36526.0 + 43201.0 / 86400.0), 946728001);  // 12:00:01, no second lost
  // Before 1899-12-30 the fraction still counts forward: -1.25 is 06:00 of
  // 1899-12-29.
  EXPECT_EQ(DateTimeToUnixTime(-1.25), static_cast<int64_t>((-1 + 0.25 - 25569) * 86400));
}

TEST(DateFormatTest, PatternsWithAFixedTime) {
  // The time is built by hand and not through mktime, so tm_wday must be set to agree with the
  // date. The 42 passed below is what zzz prints as .042.
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;  // March
  t.tm_mday = 5;
  t.tm_wday = 2;  // Tuesday
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  struct Case {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"yyyymmddhhnnss", "20240305140709"},
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.042"},
      {"YY/M/D", "24/3/5"},
      {"hh:mm", "14:07"},  // m after an hour is the minute
      {"mmm mmmm ddd dddd", "Mar March Tue Tuesday"},
      {"h:nn am/pm", "2:07 pm"},
      {"h:nn AMPM", "2:07 PM"},
      {"'day' d 'of' mmmm", "day 5 of March"},
      {"ddddd", "3/5/2024"},
      {"c", "3/5/2024 2:07:09 PM"},
      {"'backup-'yyyy", "backup-2024"},
      {"dbyb", "5b24b"},  // unquoted letters that are no specifier stay
      {"", ""},
  };
  // Each pattern is formatted against the same fixed time and the same 42 ms.
  for (const auto& c : cases) EXPECT_EQ(FormatDateTimePattern(c.pattern, t, 42), c.text) << c.pattern;
}

TEST(DateFormatTest, ExpandDateMacrosReplacesEveryQuotedPattern) {
  // Builds today's date as yyyymmdd from the same local clock the expansion is expected to use.
  auto today = [] {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &local);
    return std::string(buf);
  };
  // If the date changes between reading it and expanding, that attempt is discarded and a second
  // one is made.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string before = today();
    // Only the text between double quotes is a date pattern, and the blanks inside the first pair
    // do not appear in the result. The last quote has no partner, so its pattern runs to the end
    // of the string. Backslashes outside the quotes stay as they are.
    std::string a = ExpandDateMacros("archive\\\" yyyymmdd \"\\x-\"yyyy");
    std::string b = ExpandDateMacros("plain\\path");
    if (before != today()) continue;  // midnight passed meanwhile
    EXPECT_EQ(a, "archive\\" + before + "\\x-" + before.substr(0, 4));
    EXPECT_EQ(b, "plain\\path");
    // No quote character may be left in the result.
    EXPECT_EQ(a.find('"'), std::string::npos);
    return;
  }
  FAIL() << "the date kept changing";
}

// ---- platform answers -------------------------------------------------------------------

TEST(ThrottleTest, WaitsForTheBytesAlreadySent) {
  // A default record has no byte limit, so the call returns at once and does not touch NextTick.
  TThrottleRecord none;
  ThrottleTransfer(1000000, none);
  EXPECT_EQ(none.NextTick, 0u) << "no limit, no bookkeeping";

  // The first field is the limit and the second is NextTick; 0 means no wait is pending yet.
  TThrottleRecord limit{1000, 0};  // 1000 bytes per second
  ThrottleTransfer(100, limit);     // 100 bytes: the next may go 100 ms later
  auto start = std::chrono::steady_clock::now();
  // Sending zero bytes still waits out the 100 bytes already sent. The lower bound of 90 ms allows
  // for timer granularity, and the upper bound of 1000 ms rejects a whole-second wait.
  ThrottleTransfer(0, limit);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(waited.count(), 90);
  EXPECT_LT(waited.count(), 1000);
}

TEST(ThrottleTest, AWrappedTickIsNotWaitedFor) {
  // NextTick lies 0x90000000 ticks ahead, more than 0x80000000 away, the distance at which the
  // expectation treats it as a wrapped past value instead of a wait.
  TThrottleRecord stale{1000, TickCount() + 0x90000000u};
  auto start = std::chrono::steady_clock::now();
  ThrottleTransfer(10, stale);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(HandlerTest, MessageBoxesAndShellRequestsGoToTheInstalledHandler) {
  // Stderr is captured for the whole test so that the notices printed when no handler is set can
  // be checked at the end.
  testing::internal::CaptureStderr();
  // With no handler installed, MsgBox shows nothing and returns 0.
  EXPECT_EQ(MsgBox("text", "Error", 0), 0) << "no handler: no box";
  std::string seen;
  // The handler's return value becomes MsgBox's result, and the flags are passed through
  // unchanged.
  SetMsgBoxHandler([&](const std::string& text, const std::string& caption, uint32_t flags) {
    seen = caption + ":" + text + ":" + std::to_string(flags);
    return 6;
  });
  EXPECT_EQ(MsgBox("Save?", "Question", 4), 6);
  EXPECT_EQ(seen, "Question:Save?:4");
  // nullptr removes the handler so later tests return to the no-box behaviour.
  SetMsgBoxHandler(nullptr);

  int calls = 0;
  SetShellHandler([&](void*, const std::string& op, const std::string& file, const std::string&, const std::string&,
                      int) {
    ++calls;
    seen = op + " " + file;
  });
  RunShell(nullptr, "open", "doc/manual.html", "", "", 5);
  EXPECT_EQ(seen, "open doc/manual.html");
  // A 256-character file name is refused before it reaches the handler, so calls stays at 1 and
  // seen still holds the earlier request.
  RunShell(nullptr, "open", std::string(256, 'f'), "", "", 5);
  EXPECT_EQ(calls, 1) << "an over-long name is refused, not cut";
  SetShellHandler(nullptr);
  // With no shell handler, this request and the share connection are both unsupported, and between
  // them they must print "not supported".
  RunShell(nullptr, "", "x", "", "", 5);
  EXPECT_FALSE(ConnectNetShare("\\\\server\\share", "user", "pw"));
  std::string notices = testing::internal::GetCapturedStderr();
  EXPECT_NE(notices.find("not supported"), std::string::npos) << notices;
  // The password given to ConnectNetShare must not appear in anything printed.
  EXPECT_EQ(notices.find("pw"), std::string::npos) << notices;
}
