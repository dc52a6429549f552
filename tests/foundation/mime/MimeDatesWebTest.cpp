/*
 * Checks the date, time zone, URL, HTML, path and HTTP reply page helpers declared in MimeUnit.h
 * against fixed expected strings. Tests that depend on the local zone set TZ through
 * ScopedTimeZone, which calls tzset so the C library rereads the variable, and which puts the old
 * value back when its scope ends, so each zone holds only inside its block. Expected day values
 * come from MakeDateTime, which counts days with timegm rather than with the code under test, so
 * round trips compare two separate computations.
 */
#include "foundation/mime/MimeUnit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include "foundation/TextFormat.h"

namespace {

using namespace std::string_literals;

// Sets the process time zone for one test and restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The old value is copied into a std::string before setenv runs, since the pointer getenv
    // returned need not stay valid once the environment changes. An unset TZ is kept as an empty
    // optional, so the destructor unsets the variable instead of setting an empty zone.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Days since 1899-12-30 of a civil date, worked out independently of the
// code under test (day counting from a fixed, known day).
double MakeDateTime(int year, int month, int day, int hour, int minute, int second) {
  // Only the date fields are filled, so timegm yields the UTC midnight of that day, and the time
  // of day is added afterwards as a fraction. 25569 is the count for 1970-01-01 on this scale, so
  // t = 0 gives 25569. Example: 2009-01-05 08:04:03 adds 29043 / 86400, about 0.336, to that day's
  // whole number. Dates before 1970 give a negative t and so a count below 25569.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  const std::time_t t = ::timegm(&tm);
  const double days = static_cast<double>(t) / 86400.0 + 25569.0;
  return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// ---------------------------------------------------------------------------
// Dates

TEST(FormatRfcDate, WritesTheFixedEnglishForm) {
  // The third field picks the day name, with 1 giving Mon and 5 giving Fri, and the name is taken
  // from that field rather than worked out from the date.
  const TSystemTime monday{2009, 1, 1, 5, 8, 4, 3};
  EXPECT_EQ(FormatRfcDate(monday, false, "+0100"), "Mon, 05 Jan 2009 08:04:03 +0100");
  // When the second argument is true, the zone text is left off whatever it holds.
  EXPECT_EQ(FormatRfcDate(monday, true, "GMT"), "Mon, 05 Jan 2009 08:04:03");
  EXPECT_EQ(FormatRfcDate(monday, true, ""), "Mon, 05 Jan 2009 08:04:03");
  const TSystemTime december{1999, 12, 5, 31, 23, 59, 58};
  EXPECT_EQ(FormatRfcDate(december, false, "-0500"), "Fri, 31 Dec 1999 23:59:58 -0500");
  {
    ScopedTimeZone zone("XXX-1");
    // With no zone argument the offset comes from TZ. In POSIX notation XXX-1 is one hour east of
    // UTC, which gives +0100.
    EXPECT_EQ(FormatRfcDate(monday), "Mon, 05 Jan 2009 08:04:03 +0100");
  }
  const TSystemTime broken{2009, 13, 9, 5, 8, 4, 3};
  // Month 13 and weekday 9 are out of range, so their name fields come out empty, but the numeric
  // fields are still written and there is no failure.
  EXPECT_EQ(FormatRfcDate(broken, false, "GMT"), ", 05  2009 08:04:03 GMT");
}

TEST(RfcDateNow, WritesTheCurrentTimeInUtcOrLocalTime) {
  // Only the shape can be matched, since the real time is unknown. (false, true) must end in GMT
  // and (false, false) in the +0100 of the zone set here, while a true first argument drops the
  // zone in both cases.
  ScopedTimeZone zone("XXX-1");
  const std::regex utc(R"(^(Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                       R"(\d{4} \d\d:\d\d:\d\d GMT$)");
  EXPECT_TRUE(std::regex_match(RfcDateNow(false, true), utc)) << RfcDateNow(false, true);
  EXPECT_TRUE(std::regex_match(RfcDateNow(false, false), std::regex(R"(^\w{3}, \d\d \w{3} \d{4} [\d:]{8} \+0100$)")))
      << RfcDateNow(false, false);
  EXPECT_TRUE(std::regex_match(RfcDateNow(true, true), std::regex(R"(^\w{3}, \d\d \w{3} \d{4} [\d:]{8}$)")));
  EXPECT_TRUE(std::regex_match(RfcDateNow(true, false), std::regex(R"(^\w{3}, \d\d \w{3} \d{4} [\d:]{8}$)")));
}

TEST(GetTimeZoneText, FollowsTheSystemZoneEachTimeItIsAsked) {
  // The bias is in minutes and has the opposite sign of the text: CET-1 gives -60 but +0100. UTC
  // is written as -0000, not +0000, and IST-5:30 shows that half hours are kept and not rounded.
  const struct {
    const char* zone;
    int bias;
    const char* text;
  } cases[] = {
      {"UTC0", 0, "-0000"},
      {"CET-1", -60, "+0100"},
      {"EST5", 300, "-0500"},
      {"IST-5:30", -330, "+0530"},
  };
  // One after another in the same process: nothing is kept from the last
  // answer.
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(GetTimeZoneBias(), c.bias) << c.zone;
    EXPECT_EQ(GetTimeZoneText(), c.text) << c.zone;
  }
}

TEST(RfcDateOf, UsesTheOffsetInForceAtThatTime) {
  // Daylight time here runs from the last Sunday of March to the last Sunday of October, so
  // January gets +0100 and July +0200. The day value is printed as the wall-clock time it states,
  // and only the offset changes with the date.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(RfcDateOf(false, MakeDateTime(2009, 1, 5, 8, 4, 3)), "Mon, 05 Jan 2009 08:04:03 +0100");
  EXPECT_EQ(RfcDateOf(false, MakeDateTime(2009, 7, 5, 8, 4, 3)), "Sun, 05 Jul 2009 08:04:03 +0200");
  EXPECT_EQ(RfcDateOf(true, MakeDateTime(2009, 7, 5, 8, 4, 3)), "Sun, 05 Jul 2009 08:04:03");
}

TEST(RfcDateOf, RoundTripsThroughTheTextForm) {
  const struct {
    int year, month, day, hour, minute, second;
    const char* dayName;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, "Sat"},   {1970, 1, 1, 0, 0, 0, "Thu"},    {2000, 1, 1, 12, 30, 0, "Sat"},
      {2000, 2, 29, 23, 59, 59, "Tue"}, {2009, 1, 5, 8, 4, 3, "Mon"},    {2024, 12, 31, 7, 0, 1, "Tue"},
      {2038, 1, 19, 3, 14, 8, "Tue"},   {2100, 3, 1, 0, 0, 0, "Mon"},
  };
  for (const auto& c : cases) {
    const std::string text = RfcDateOf(true, MakeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second));
    char day[4] = {}, month[4] = {};
    int d = 0, y = 0, h = 0, mi = 0, s = 0;
    // sscanf must fill all seven fields. The text is then turned back into a day value through
    // MonthFromName and compared for exact equality, which holds because both sides use the same
    // MakeDateTime arithmetic on the same integers.
    ASSERT_EQ(std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d", day, &d, month, &y, &h, &mi, &s), 7) << text;
    EXPECT_EQ(std::string(day), c.dayName) << text;
    EXPECT_EQ(MakeDateTime(y, MonthFromName(month), d, h, mi, s),
              MakeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second))
        << text;
  }
  // A time a fraction of a millisecond before midnight is the next day.
  EXPECT_EQ(RfcDateOf(true, MakeDateTime(2009, 1, 5, 0, 0, 0) + 0.9999999999), "Tue, 06 Jan 2009 00:00:00");
}

TEST(MonthFromName, ReadsTheAbbreviationInAnyCase) {
  // Only an exact three-letter name counts. A longer name, an empty one and an unknown one all
  // give 1, the same value as January, so a result of 1 does not show whether the name was read.
  const std::pair<const char*, int> cases[] = {{"Jan", 1},  {"feb", 2}, {"SEP", 9},      {"Dec", 12},
                                               {"December", 1}, {"", 1},  {"Mai", 1}};
  for (const auto& [name, month] : cases) EXPECT_EQ(MonthFromName(name), month) << name;
}

// ---------------------------------------------------------------------------
// URLs and HTML

TEST(UrlEncode, KeepsOnlyTheSafeCharacters) {
  // Letters, digits and - _ . / pass through unchanged. Every other byte, including ~ and bytes
  // above 0x7F, becomes % followed by two lowercase hex digits, and each pair is also decoded back
  // to check that decoding undoes encoding.
  const std::pair<std::string, std::string> cases[] = {
      {"a b/c.d", "a%20b/c.d"},
      {"A-Z_0-9", "A-Z_0-9"},
      {"~+%&=", "%7e%2b%25%26%3d"},
      {"\xC3\xA4\n", "%c3%a4%0a"},
  };
  for (const auto& [text, encoded] : cases) {
    EXPECT_EQ(UrlEncode(text), encoded) << text;
    EXPECT_EQ(UrlDecode(encoded), text) << encoded;
  }
}

TEST(UrlDecode, DecodesEscapesOnceAndNeverGivesNul) {
  // Each % takes up to two following characters as hex. A decoded NUL is written as a literal %
  // instead, and a % at the very end stays as it is. keepPlus leaves + as it is, while %2B is
  // still decoded.
  const struct {
    const char* text;
    bool keepPlus;
    std::string expected;
  } cases[] = {
      {"a+b%2Bc", false, "a b+c"},
      {"a+b%2Bc", true, "a+b+c"},
      {"%25", false, "%"},
      {"%2541", false, "%41"},  // not decoded a second time
      {"%00", false, "%"},
      {"%zz", false, "%"},      // non-digits count as 0
      {"%C3%A4", false, "\xC3\xA4"},
      {"end%4", false, "end\x04"},
      {"end%", false, "end%"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.text, c.keepPlus), c.expected) << c.text;
}

TEST(ExtractUrl, TakesHostOrWholeLink) {
  const std::string text = "see http://example.org/path/x.html now";
  const struct {
    std::string text;
    std::string prefix;
    std::size_t start;
    bool linkMode;
    std::string expected;
  } cases[] = {
      {text, "", 0, false, "http://example.org"},
      {text, "", 0, true, "http://example.org/path/x.html"},
      {"<a href=\"http://example.org/a\">x</a>", "", 0, true, "http://example.org/a"},
      {"ends with http://example.org/a<", "", 0, true, "http://example.org/a"},
      {"no link here", "", 0, true, ""},
      {"Go to HTTPS://Host.Example/x", "https://", 0, false, "HTTPS://Host.Example"},
      {"xx ftp://h/p q", "ftp://", 4, true, "ftp://h/p"},
      {"short", "", 9, true, ""},
      {"http://exa%6dple.org+x/", "", 0, false, "http://example.org x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractUrl(c.text, c.prefix, c.start, c.linkMode), c.expected) << c.text;
}

TEST(HtmlToText, GivesReadableText) {
  // &nbsp; becomes a blank, runs of blanks fold into one, <br> in any form becomes CRLF, and CR
  // and LF in the source vanish. Entities are decoded in a single round, so &amp;#66; becomes the
  // text &#66;.
  const std::pair<std::string, std::string> cases[] = {
      {"<p>a&nbsp;&amp;&nbsp;b<br>c</p>", "a & b\r\nc"},
      {"<B>x</B>  &lt;tag&gt;   y<BR/>z", "x <tag> y\r\nz"},
      {"one\r\ntwo", "onetwo"},
      {"&#65;&amp;#66;", "A&#66;"},  // an escaped reference stays text
      {"", ""},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(HtmlToText(html), text) << html;
}

TEST(StripHTMLTags, RemovesTagsAndDecodesReferences) {
  // A < followed by a blank stays as text, and in <<b>x only the second < opens a tag. <BR> and
  // <br/> become a blank. Decimal and hex references are written as UTF-8, and references to 0,
  // empty ones, surrogates and values above 0x10FFFF are dropped entirely. With keepLink the host
  // of the href is appended after the link text.
  const struct {
    std::string text;
    bool keepLink;
    std::string expected;
  } cases[] = {
      {"a<b>c</b>", false, "ac"},
      {"a<BR>b<br/>c", false, "a b c"},
      {"x < y and z", false, "x < y and z"},
      {"<<b>x", false, "<x"},
      {"&#65;&#x42;", false, "AB"},
      {"caf&#233; &#x20AC;", false, "caf\xC3\xA9 \xE2\x82\xAC"},
      {"a&#0;b&#;c&#xD800;d&#1114112;e", false, "abcde"},  // no NUL, no broken UTF-8
      {"&#38;#59;x", false, "&#59;x"},
      {"<a href=\"http://site.example/x\">link</a>", true, "link http://site.example"},
      {"<a href=\"http://site.example/x\">link</a>", false, "link"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripHTMLTags(c.text, c.keepLink), c.expected) << c.text;
}

TEST(NormalizeVirtualPath, WritesSlashesAtBothEnds) {
  // * and the empty path come back unchanged. Otherwise backslashes become slashes and a slash is
  // added at either end where one is missing, so x becomes /x/ and / stays a single slash.
  const std::pair<std::string, std::string> cases[] = {
      {"*", "*"}, {"", ""}, {"a\\b", "/a/b/"}, {"/x/", "/x/"}, {"x", "/x/"}, {"/", "/"}};
  for (const auto& [path, expected] : cases) EXPECT_EQ(NormalizeVirtualPath(path), expected) << path;
}

TEST(ResolveDotSegments, RemovesDotSegmentsOnly) {
  // Only whole . and .. segments are removed, and names that merely contain dots are kept. A ..
  // above the root is dropped, and a relative input stays relative.
  const std::pair<std::string, std::string> cases[] = {
      // The paths of the reference resolution examples of RFC 3986 5.4
      // (base "/b/c/d;p") after merging.
      {"/b/c/g", "/b/c/g"}, {"/b/c/./g", "/b/c/g"}, {"/b/c/g/", "/b/c/g/"}, {"/b/c/.", "/b/c/"},
      {"/b/c/./", "/b/c/"}, {"/b/c/..", "/b/"}, {"/b/c/../", "/b/"}, {"/b/c/../g", "/b/g"},
      {"/b/c/../..", "/"}, {"/b/c/../../", "/"}, {"/b/c/../../g", "/g"},
      {"/b/c/../../../g", "/g"}, {"/b/c/../../../../g", "/g"}, {"/./g", "/g"}, {"/../g", "/g"},
      {"/b/c/g.", "/b/c/g."}, {"/b/c/.g", "/b/c/.g"}, {"/b/c/g..", "/b/c/g.."}, {"/b/c/..g", "/b/c/..g"},
      {"/b/c/./../g", "/b/g"}, {"/b/c/./g/.", "/b/c/g/"}, {"/b/c/g/./h", "/b/c/g/h"},
      {"/b/c/g/../h", "/b/c/h"}, {"/b/c/g;x=1/./y", "/b/c/g;x=1/y"}, {"/b/c/g;x=1/../y", "/b/c/y"},
      // RFC 3986 5.2.4 and a few more.
      {"/a/b/c/./../../g", "/a/g"}, {"mid/content=5/../6", "mid/6"},
      {"/a/b/../c", "/a/c"}, {"/../a", "/a"}, {"/a/..b/c", "/a/..b/c"}, {"/a/b../c", "/a/b../c"},
      {"/", "/"}, {"", ""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(ResolveDotSegments(path), expected) << path;
}

// ---------------------------------------------------------------------------
// HTTP reply pages

TEST(HttpReplyPages, AreCompleteResponsesWithTheirPlaceholders) {
  // Rows follow the order of the page indexes. The placeholders field counts the %s markers, and
  // the first line shows that the first two are filled with the protocol and the date. Pages
  // without a <BODY> tag still end with the closing table and HTML tags.
  const struct {
    const char* status;
    int placeholders;
    bool bodyTag;
  } rows[HttpReplyPageCount] = {
      {"404 Not Found", 2, true},
      {"404 Resource Access Error", 2, true},
      {"500 Internal Server Error", 2, false},
      {"500 Internal Server Error", 2, false},
      {"503 Service Unavailable", 2, false},
      {"401 Access Denied", 3, true},
      {"400 Access Denied", 2, true},
      {"400 Bad Request", 2, true},
      {"302 Document Moved", 3, true},
      {"200 OK", 5, true},
      {"407 Proxy Authentication Required", 3, true},
  };
  const auto& pages = HttpReplyPages();
  for (std::size_t i = 0; i < HttpReplyPageCount; ++i) {
    const std::string& page = pages[i];
    EXPECT_TRUE(page.starts_with(std::string("%s ") + rows[i].status + "\r\nServer: Tarnwick/8.3\r\nDate: %s\r\n"))
        << i;
    EXPECT_NE(page.find("Content-Type: text/html\r\n\r\n<HTML><HEAD><TITLE>"), std::string::npos) << i;
    EXPECT_TRUE(page.ends_with("</table></BODY></HTML>")) << i;
    EXPECT_EQ(page.find("<BODY>") != std::string::npos, rows[i].bodyTag) << i;
    int count = 0;
    for (std::size_t at = page.find("%s"); at != std::string::npos; at = page.find("%s", at + 2)) ++count;
    EXPECT_EQ(count, rows[i].placeholders) << i;
  }
  // The two internal-error indexes give the same page text.
  EXPECT_EQ(pages[hpInternalError], pages[hpInternalError2]);
}

TEST(HttpReplyPages, FillInOrderWithTheTextFormatter) {
  // FormatText puts its list into the %s markers from left to right: the protocol, the date, and
  // then the realm of the WWW-Authenticate header.
  const std::string denied =
      FormatText(HttpReplyPages()[hpAccessDenied], {"HTTP/1.1", "Mon, 05 Jan 2009 08:04:03 GMT", "Mail"});
  EXPECT_TRUE(denied.starts_with(
      "HTTP/1.1 401 Access Denied\r\nServer: Tarnwick/8.3\r\nDate: Mon, 05 Jan 2009 08:04:03 GMT\r\n"
      "WWW-Authenticate: Basic realm=\"Mail\"\r\nContent-Type: text/html\r\n\r\n"
      "<HTML><HEAD><TITLE>401 Access denied</TITLE></HEAD><BODY><table width=\"400\""));
  EXPECT_NE(denied.find(">Access denied.</td>"), std::string::npos);
  EXPECT_NE(denied.find("<br>Tarnwick<br>401 Access denied</td>"), std::string::npos);

  // The proxy page takes five values. The last two sit right next to each other, so "one " and
  // "two" read as one two.
  const std::string proxy = FormatText(HttpReplyPages()[hpProxyInfo], {"HTTP/1.0", "d", "Status", "one ", "two"});
  EXPECT_TRUE(proxy.starts_with("HTTP/1.0 200 OK\r\n"));
  EXPECT_NE(proxy.find("<TITLE>Tarnwick Proxy: Status</TITLE>"), std::string::npos);
  EXPECT_NE(proxy.find(">one two</td>"), std::string::npos);
  EXPECT_NE(proxy.find("<hr color=\"#C0C0C0\"><br>Tarnwick Proxy</td>"), std::string::npos);
}

}  // namespace
