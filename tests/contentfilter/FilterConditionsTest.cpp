/*
 * Tests how filter conditions are evaluated and combined. The condition string of result bytes,
 * link signs and brackets is read left to right. A condition list is evaluated with stops as soon
 * as its result is settled. Other tests cover the text operators and their flags, message and
 * connection fields, numeric kinds, time criteria packed as text, and external filters run as
 * programs, libraries or URLs. The fixtures derive from ContentFilterTest, whose temp installation
 * holds group files and scripts and whose engine services start empty, so tests that need an
 * engine install callbacks with SetMessageEngineServices and the base TearDown clears them again.
 */
#include "contentfilter/FilterConditions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>

#include "ContentFilterFixture.h"
#include "foundation/StringUnit.h"

namespace {

using contentfiltertest::ContentFilterTest;
using contentfiltertest::Crlf;

// Builds a condition of one kind with its link, bracket counts and negation; Field, Value and
// Number keep their defaults.
TContentFilterCondition Cond(std::uint8_t kind, std::uint8_t linkAnd = 0, std::uint16_t left = 0,
                             std::uint16_t right = 0, std::uint8_t logicalNot = 0) {
  TContentFilterCondition c;
  c.Kind = kind;
  c.LinkAnd = linkAnd;
  c.BracketsLeft = left;
  c.BracketsRight = right;
  c.LogicalNot = logicalNot;
  return c;
}
// Kind 3 is always true, kind 1 never.
TContentFilterCondition T(std::uint8_t linkAnd = 0, std::uint16_t left = 0, std::uint16_t right = 0) {
  return Cond(ckAlways, linkAnd, left, right);
}
TContentFilterCondition F(std::uint8_t linkAnd = 0, std::uint16_t left = 0, std::uint16_t right = 0) {
  return Cond(ckNever, linkAnd, left, right);
}

// Turns codes into a condition string: 0 and 1 are term results, and '&', '|', '(' and ')' keep
// their character values.
std::string Terms(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

TEST(ConditionString, IsReadLeftToRightWithoutPrecedence) {
  struct Case {
    std::string text;
    int expected;
  };
  const Case cases[] = {
      {"", 0},
      {Terms({1}), 1},
      {Terms({0}), 0},
      {Terms({1, '|', 0, '&', 0}), 0},            // (1 | 0) & 0, not 1 | (0 & 0)
      {Terms({0, '&', 1, '|', 1}), 1},
      {Terms({1, '|', '(', 0, '&', 0, ')'}), 1},  // brackets group
      {Terms({'(', 1, '|', 0, ')', '&', 0}), 0},
      {Terms({'(', '(', 1, ')', ')', '&', 1}), 1},
      {Terms({'(', 0, '|', 1}), 1},               // a missing ")" closes at the end
      {Terms({1, ')', '&', 0}), 1},               // an unmatched ")" ends the reading
      {Terms({0, '|', '(', 1, '&', '(', 1, '|', 0, ')', ')'}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(EvaluateConditionString(c.text), c.expected);
  }
}

TEST(ConditionString, DeepBracketsNeedNoStack) {
  // A million open brackets are read in one run. The second string closes none of them and still
  // answers with its single term, 0.
  const std::string deep = std::string(1000000, '(') + '\x01' + std::string(1000000, ')') + "&" + '\x01';
  EXPECT_EQ(EvaluateConditionString(deep), 1);
  EXPECT_EQ(EvaluateConditionString(std::string(1000000, '(') + '\x00'), 0);
}

TEST(ConditionString, TermsCarryLinkBracketsAndResult) {
  std::string term;
  // A term is its link sign, its opening brackets, its result byte and its closing brackets.
  // Passing false leaves out the link sign, as the last call shows.
  FormatConditionTerm(1, 1, 2, term, true, 1);
  EXPECT_EQ(term, Terms({'&', '(', '(', 1, ')'}));
  FormatConditionTerm(0, 0, 0, term, true, 0);
  EXPECT_EQ(term, Terms({'|', 0}));
  FormatConditionTerm(1, 1, 0, term, false, 0);
  EXPECT_EQ(term, Terms({1}));
}

class Combining : public ContentFilterTest {};

TEST_F(Combining, LeftToRightWithTheTwoStoppingRules) {
  struct Case {
    const char* what;
    TContentFilterConditions list;
    int expected;
  };
  const Case cases[] = {
      {"empty list", {}, 0},
      {"one true", {T()}, 1},
      {"negated", {Cond(ckAlways, 0, 0, 0, 1)}, 0},
      // A AND B OR C, A false: stops at B although C is true.
      {"and stops on false", {F(), T(1), T(0)}, 0},
      // A OR B AND C, A true: stops at B.
      {"or stops on true", {T(), F(0), F(1)}, 1},
      {"folds left to right", {F(), T(0), F(1)}, 0},
      {"first link ignored", {T(1)}, 1},
      // A AND (B OR C): A false stops at B.
      {"bracket after a stop", {F(), F(1, 1), T(0, 0, 1)}, 0},
      // A true, B false, C true: the condition string decides.
      {"brackets decide", {T(), F(1, 1), T(0, 0, 1)}, 1},
      {"brackets without precedence", {T(0, 1, 1), T(0), F(1)}, 0},
      {"inner group", {F(0, 1), T(1), T(0, 0, 1)}, 1},
  };
  // Each case gets a fresh record, and the evaluation leaves the list's address in ScanConditions,
  // which the second expectation checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TContentFilterRecord state;
    EXPECT_EQ(EvaluateFilterConditions(connection, c.list, state), c.expected);
    EXPECT_EQ(state.ScanConditions, &c.list);
  }
}

TEST_F(Combining, StoppedConditionsAreNotEvaluated) {
  // An executable filter that leaves a mark when it runs.
  const std::string mark = dir.file("ran");
  // The script touches the mark file and exits 1, which counts as accepting, as
  // ExitCodeDecidesAndTheMessageFileIsTheLastArgument shows. The trailing bar leaves no argument
  // after the script.
  const std::string script = dir.write("mark.sh", "#!/bin/sh\ntouch '" + mark + "'\nexit 1\n");
  ::chmod(script.c_str(), 0700);
  TContentFilterCondition run = Cond(ckExternalFilter, 1);
  run.Number = efExecutable;
  run.Value = script + " |";
  TContentFilterRecord state;
  // AND after a false first condition settles the list, so the script is never started and the
  // mark file does not appear.
  EXPECT_EQ(EvaluateFilterConditions(connection, {F(), run}, state), 0);
  EXPECT_FALSE(std::filesystem::exists(mark));
  // After a true first condition the AND link needs the script's answer, so it runs and its exit
  // code 1 makes the list true.
  EXPECT_EQ(EvaluateFilterConditions(connection, {T(), run}, state), 1);
  EXPECT_TRUE(std::filesystem::exists(mark));
}

TEST(TextCompare, OperatorsFlagsAndEmptyTexts) {
  struct Case {
    std::uint8_t op;
    std::uint8_t flags;
    std::string text;
    std::string value;
    int expected;
  };
  const Case cases[] = {
      {coIs, 0, "Hello", "hello", 1},
      {coIs, kConditionCaseSensitive, "Hello", "hello", 0},
      {coIsNot, 0, "a", "b", 1},
      {coStartsWith, 0, "abcabc", "abc", 1},
      {coStartsWith, 0, "xabc", "abc", 0},
      {coStartsWith, kConditionWholeWord, "abcd abc", "abc", 0},  // first whole word is not at the start
      {coEndsWith, 0, "aaa", "aa", 1},
      {coEndsWith, kConditionWholeWord, "xaa", "aa", 0},
      {coEndsWith, 0, "a", "aa", 0},
      {coContains, 0, "The QUICK fox", "quick", 1},
      {coContains, kConditionWholeWord, "quicker quick", "quick", 1},  // skips the failed occurrence
      {coContains, kConditionWholeWord, "quicker", "quick", 0},
      {coContains, kConditionWholeWord, "(quick)", "quick", 1},
      {coNotContains, 0, "abc", "x", 1},
      {coNotStartsWith, 0, "abc", "a", 0},
      {coNotEndsWith, 0, "abc", "c", 0},
      {coIsOneOf, 0, "xbarx", "foo; bar", 1},
      {coIsOneOf, kConditionWholeWord, "xbarx", "foo; bar", 0},
      {coIsOneOf, 0, "xbarx", "bar", 1},
      {coIsOneOf, 0, "xbarx", " ; ;", 0},
      {coIsNoneOf, 0, "xbarx", "foo;bar", 0},
      {coIsNoneOf, 0, "abc", "foo;bar", 1},
      {coRegex, 0, "Order NOW", "now$", 1},
      {coRegex, kConditionCaseSensitive, "Order NOW", "now$", 0},
      {coRegex, 0, "abc", "(", 0},  // a pattern that does not compile matches nothing
      {coNotRegex, 0, "abc", "^b", 1},
      {77, 0, "abc", "abc", 0},
      // Empty value or text: nothing is found.
      {coContains, 0, "abc", "", 0},
      {coNotContains, 0, "abc", "", 1},
      {coStartsWith, 0, "", "a", 0},
      {coEndsWith, 0, "", "", 0},
      {coNotEndsWith, 0, "", "", 1},
      {coIsOneOf, 0, "", "a;b", 0},
      {coIsNoneOf, 0, "abc", "", 1},
      {coIs, 0, "", "", 1},
  };
  // A default connection is enough here, because the text is passed in and no message file is
  // read.
  TSMTPConnection connection;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " '" + c.text + "' '" + c.value + "' flags " + std::to_string(c.flags));
    // Lists split at semicolons with the spaces around entries dropped, so "foo; bar" finds bar,
    // and a list of only blanks matches nothing. The unknown operator 77 gives 0.
    EXPECT_EQ(MatchFieldCondition(connection, cfBody, c.op, c.flags, c.text, c.value), c.expected);
  }
}

TEST(TextCompare, HtmlTagsAreStrippedOnlyWhenAsked) {
  TSMTPConnection connection;
  const std::string html = "<p>Buy <b>cheap</b>pills</p>";
  // Without the flag the tags stay between the two words; stripping them joins cheap and pills
  // with nothing in between.
  EXPECT_EQ(MatchFieldCondition(connection, cfBody, coContains, 0, html, "cheappills"), 0);
  EXPECT_EQ(MatchFieldCondition(connection, cfBody, coContains, kConditionStripHTML, html, "cheappills"), 1);
}

class FieldConditions : public ContentFilterTest {};

TEST_F(FieldConditions, ValuesOfTheMessageAndItsConnection) {
  // The From name is an encoded word, and the case expects it decoded before the compare; the
  // charset comes from the Content-Type parameter.
  Message(Crlf({"From: =?utf-8?q?J=C3=BCrgen?= <j@example.com>", "To: team@example.org",
                "Subject: Quarterly report", "Cc: boss@example.org", "Date: Mon, 14 Dec 2026 10:00:00 +0000",
                "Reply-To: replies@example.com", "X-Mailer: Mailer 5", "Content-Type: text/plain; charset=ISO-8859-2",
                "", "Body", "."}));
  // Sender and recipient lists end in semicolons as stored. The Sender and Bcc cases show the last
  // semicolon dropped, with Bcc joining Recipients and ExtraRecipient.
  connection.Sender = "<j@example.com>;";
  connection.Recipients = "<a@example.org>;<b@example.org>;";
  connection.ExtraRecipient = "<c@example.org>;";
  connection.RemoteHost = "client.example.com";
  connection.HasRemoteIP = true;
  connection.RemoteIP = "192.0.2.7";
  struct Case {
    std::uint8_t field;
    std::uint8_t op;
    std::string value;
    int expected;
  };
  const Case cases[] = {
      {cfFrom, coStartsWith, "jürgen <j@", 1},
      {cfTo, coIs, "team@example.org", 1},
      {cfSubject, coContains, "REPORT", 1},
      {cfCc, coEndsWith, "example.org", 1},
      {cfDate, coContains, "14 Dec 2026", 1},
      {cfReplyTo, coStartsWith, "replies@", 1},
      {cfCustomHeader, coIs, "X-Mailer: Mailer 5", 1},
      {cfCustomHeader, coIs, "X-Mailer: Mailer 6", 0},
      {cfCustomHeader, coContains, "X-Other: x", 0},
      {cfBcc, coIs, "<a@example.org>;<b@example.org>;<c@example.org>", 1},
      {cfRecipients, coContains, "<b@example.org>", 1},
      {cfSender, coIs, "<j@example.com>", 1},
      {cfHeaderBlock, coContains, "x-mailer: mailer 5\r\ncontent-type", 1},
      {cfRemoteIP, coStartsWith, "192.0.2.", 1},
      {cfGreeting, coIs, "client.example.com", 1},
      {cfCharset, coIs, "iso-8859-2", 1},
      {cfSubject, coContains, "%%Subject%%", 1},  // the value's variables are expanded
      {cfSubject, coIsOneOf, "x;%%Sender%%", 0},
  };
  // The text argument is empty, so each field is fetched from the message or the connection.
  // %%Subject%% expands to the subject, which contains itself, while neither x nor the expanded
  // sender is the subject.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " " + c.value);
    EXPECT_EQ(MatchFieldCondition(connection, c.field, c.op, 0, {}, c.value), c.expected);
  }
}

TEST_F(FieldConditions, AMissingMessageFileGivesEmptyHeaders) {
  // With no file, every header reads as empty: is '' holds, contains 'a' fails, and not-contains
  // holds for the whole header block.
  connection.MessageFile = dir.file("missing.tmp");
  EXPECT_EQ(MatchFieldCondition(connection, cfSubject, coIs, 0, {}, ""), 1);
  EXPECT_EQ(MatchFieldCondition(connection, cfSubject, coContains, 0, {}, "a"), 0);
  EXPECT_EQ(MatchFieldCondition(connection, cfHeaderBlock, coNotContains, 0, {}, "a"), 1);
}

TEST_F(FieldConditions, FieldsAnsweredWithoutAText) {
  connection.MessageSize = 1000;
  connection.IsSpam = true;
  connection.SmtpAuth = false;
  connection.TrustedIP = true;
  struct Case {
    std::uint8_t field;
    std::uint8_t op;
    std::string value;
    int expected;
  };
  const Case cases[] = {
      {cfHasAttachment, coIs, "", 1},   {cfAlways, coIsNot, "", 1},      {cfIsSpam, coIs, "", 1},
      {cfIsSpam, coIsNot, "", 0},       {cfSmtpAuth, coIs, "", 0},       {cfSmtpAuth, coNotContains, "", 1},
      {cfTrustedIP, coIs, "", 1},       {cfSizeAtMost, coIs, "1000", 1}, {cfSizeAtMost, coIs, "999", 0},
      {cfSizeAtLeast, coIs, "1000", 1}, {cfSizeAtLeast, coIs, "1001", 0}, {cfSizeAtLeast, coIsNot, "1001", 1},
      {cfSizeAtMost, coIs, "big", 0},   {cfSizeAtLeast, coIs, "-5", 1},
  };
  // For IsSpam and SmtpAuth a negating operator turns the answer round, but cfAlways stays true
  // with is-not. Sizes compare inclusively with 1000; a value that is not a number fails, and -5
  // passes as at least.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " " + std::to_string(c.op) + " " + c.value);
    EXPECT_EQ(MatchFieldCondition(connection, c.field, c.op, 0, {}, c.value), c.expected);
  }
}

TEST_F(FieldConditions, GroupFilesLieInTheConfigFolder) {
  // Entries may use * wildcards, and a group file that does not exist matches nothing.
  dir.write("blocked.txt", "*@spam.example\nbad@example.com\n");
  EXPECT_EQ(MatchFieldCondition(connection, cfBody, coInGroup, 0, "x@spam.example", "blocked.txt"), 1);
  EXPECT_EQ(MatchFieldCondition(connection, cfBody, coInGroup, 0, "good@example.com", "blocked.txt"), 0);
  EXPECT_EQ(MatchFieldCondition(connection, cfBody, coNotInGroup, 0, "good@example.com", "blocked.txt"), 1);
  EXPECT_EQ(MatchFieldCondition(connection, cfBody, coInGroup, 0, "x@spam.example", "missing.txt"), 0);
}

TEST_F(FieldConditions, StripAndRenameGoThroughTheAttachmentEngine) {
  std::vector<std::string> calls;
  TMessageEngineServices services;
  services.RemoveAttachments = [&](const std::string&, const std::string& name, const std::string& pattern) {
    calls.push_back(name + "|" + pattern);
  };
  SetMessageEngineServices(services);
  Message(Crlf({"Subject: x", "", "body"}));
  EXPECT_EQ(MatchFieldCondition(connection, cfStripAttachment, coEndsWith, 0, "Setup.EXE", ".exe"), 1);
  EXPECT_EQ(MatchFieldCondition(connection, cfStripAttachment, coEndsWith, 0, "notes.txt", ".exe"), 0);
  // The rename value holds the new name, then the pattern after a semicolon. The name and the new
  // name are passed in lower case unless the condition is case sensitive, and stripping passes an
  // empty pattern.
  EXPECT_EQ(MatchFieldCondition(connection, cfRenameAttachment, coEndsWith, 0, "run.exe", "Renamed.TXT; .exe"), 1);
  EXPECT_EQ(MatchFieldCondition(connection, cfRenameAttachment, coEndsWith, kConditionCaseSensitive, "run.exe",
                                "Renamed.TXT; .exe"),
            1);
  // Without a new name nothing is renamed, and nothing is removed.
  EXPECT_EQ(MatchFieldCondition(connection, cfRenameAttachment, coContains, 0, "run.exe", ".exe"), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"setup.exe|", "run.exe|renamed.txt", "run.exe|Renamed.TXT"}));
}

class ConditionKinds : public ContentFilterTest {};

TEST_F(ConditionKinds, NumbersOfTheMessage) {
  connection.BayesScore = 9050;  // 90.50 %
  connection.SpamScore = 520;
  struct Case {
    std::uint8_t kind;
    std::uint32_t size;
    std::uint8_t smaller;
    std::int32_t number;
    int expected;
  };
  const Case cases[] = {
      {ckMessageSize, 1048575, 1, 1048576, 1}, {ckMessageSize, 1048576, 1, 1048576, 0},
      {ckMessageSize, 1048577, 0, 1048576, 1}, {ckMessageSize, 1048576, 0, 1048576, 0},
      {ckMessageSize, 0x80000000u, 1, 0, 1},  // signed comparison, as stored
      {ckBayes, 0, 0, 89, 1},                  {ckBayes, 0, 0, 90, 0},
      {ckBayes, 0, 1, 91, 1},                  {ckSpamScore, 0, 0, 500, 1},
      {ckSpamScore, 0, 1, 500, 0},             {ckNever, 0, 0, 0, 0},
      {ckAlways, 0, 0, 0, 1},                  {99, 0, 0, 0, 0},
  };
  // SizeSmaller 1 asks for strictly below Number and 0 for strictly above, so a size equal to
  // 1048576 fails both ways. The Bayes cases show the score of 9050 compared as 90: above 89
  // holds, above 90 does not, and below 91 holds. Unknown kind 99 gives 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.size) + " " + std::to_string(c.number));
    connection.MessageSize = c.size;
    TContentFilterCondition cond = Cond(c.kind);
    cond.SizeSmaller = c.smaller;
    cond.Number = c.number;
    TContentFilterRecord state;
    EXPECT_EQ(EvaluateContentCondition(connection, cond, state), c.expected);
  }
}

TEST_F(ConditionKinds, AntiVirusAndRfc822GoToTheirEngines) {
  TContentFilterCondition av = Cond(ckField);
  av.Field = cfAntiVirus;
  av.Flags = kVirusFound;
  TContentFilterRecord state;
  connection.VirusFlags = kVirusFound;  // not scanned
  // The antivirus field needs the scanned bit, so found alone gives 0. With scanned set, Flags
  // picks the result asked for, and Flags 0 matches this scanned message.
  EXPECT_EQ(EvaluateContentCondition(connection, av, state), 0);
  connection.VirusFlags = kVirusScanned | kVirusFound;
  EXPECT_EQ(EvaluateContentCondition(connection, av, state), 1);
  av.Flags = kVirusClean;
  EXPECT_EQ(EvaluateContentCondition(connection, av, state), 0);
  av.Flags = 0;
  EXPECT_EQ(EvaluateContentCondition(connection, av, state), 1);

  TContentFilterCondition rfc = Cond(ckRFC822);
  rfc.Flags = kViolationBareLF | kViolationNul;
  // With no engine callback the check reports no violation. Once a callback is installed, it
  // receives the condition's flag bits unchanged and decides.
  EXPECT_EQ(EvaluateContentCondition(connection, rfc, state), 0);  // no engine: no violation
  std::uint8_t asked = 0;
  TMessageEngineServices services;
  services.MessageViolatesRFC822 = [&](const std::string&, std::uint8_t set) {
    asked = set;
    return true;
  };
  SetMessageEngineServices(services);
  EXPECT_EQ(EvaluateContentCondition(connection, rfc, state), 1);
  EXPECT_EQ(asked, kViolationBareLF | kViolationNul);
}

// Days since 30 December 1899 of a date, plus a time of day.
double Moment(int year, unsigned month, unsigned day, int hour, int minute) {
  using namespace std::chrono;
  // The minutes are added as a fraction of 1440, so 23:30 adds 1410/1440, about 0.979, to the day
  // count.
  const auto days = sys_days{std::chrono::year{year} / month / day} - sys_days{1899y / December / 30};
  return days.count() + (hour * 60 + minute) / 1440.0;
}

std::string Criteria(const TTimeCriteria& t) {
  std::string text;
  TTimeCriteria copy = t;
  // Writes the criteria into text. The same function with true reads them back, as the packing
  // test shows.
  PackTimeCriteria(text, copy, false);
  return text;
}

TEST(TimeCriteria, WeekdaysTimesAndDates) {
  TTimeCriteria night;
  // Night runs from 22:00 past midnight to 06:00, so 23:30 and 05:00 match and noon does not.
  // Equal start and end times cover the whole day.
  night.TimeTest = 1;
  night.StartTime = 22 / 24.0;
  night.EndTime = 6 / 24.0;
  TTimeCriteria allDay;
  allDay.TimeTest = 1;
  allDay.StartTime = allDay.EndTime = 0.5;
  TTimeCriteria sundays;  // 13 December 2026 is a Sunday
  sundays.WeekdayTest = 1;
  // Weekdays[0] is Sunday, as the Sunday and Monday cases show.
  sundays.Weekdays[0] = 1;
  TTimeCriteria december;
  december.DateTest = 1;
  // Dates are whole days, and the last date counts until that day ends, so 23:59 on 31 December
  // matches and 00:01 on 1 January does not.
  december.FirstDate = std::floor(Moment(2026, 12, 1, 0, 0));
  december.LastDate = std::floor(Moment(2026, 12, 31, 0, 0));
  TTimeCriteria office;
  office.TimeTest = 1;
  office.StartTime = 9 / 24.0;
  office.EndTime = 17 / 24.0;
  struct Case {
    const char* what;
    TTimeCriteria criteria;
    double now;
    int expected;
  };
  const Case cases[] = {
      {"night 23:30", night, Moment(2026, 12, 14, 23, 30), 1},
      {"night 05:00", night, Moment(2026, 12, 14, 5, 0), 1},
      {"night 12:00", night, Moment(2026, 12, 14, 12, 0), 0},
      {"equal ends", allDay, Moment(2026, 12, 14, 3, 0), 1},
      {"office 12:00", office, Moment(2026, 12, 14, 12, 0), 1},
      {"office 18:00", office, Moment(2026, 12, 14, 18, 0), 0},
      {"sunday", sundays, Moment(2026, 12, 13, 12, 0), 1},
      {"monday", sundays, Moment(2026, 12, 14, 12, 0), 0},
      {"last day of the range, late", december, Moment(2026, 12, 31, 23, 59), 1},
      {"after the range", december, Moment(2027, 1, 1, 0, 1), 0},
      {"nothing tested", TTimeCriteria{}, Moment(2026, 12, 14, 12, 0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TContentFilterCondition cond = Cond(ckTimeCriteria);
    cond.Value = Criteria(c.criteria);
    // The moment is passed in, so the case does not depend on the clock.
    EXPECT_EQ(MatchTimeCriteriaAt(cond, c.now), c.expected);
  }
}

TEST(TimeCriteria, PacksTo42BytesAndReadsShortTexts) {
  TTimeCriteria t;
  t.WeekdayTest = 1;
  t.Weekdays[6] = 1;
  t.TimeTest = 1;
  t.StartTime = 0.25;
  t.EndTime = 0.75;
  t.DateTest = 1;
  t.FirstDate = 46000;
  t.LastDate = 46100;
  std::string text = Criteria(t);
  // 42 bytes are 14 groups of three, which Base64 writes as 56 characters.
  EXPECT_EQ(text.size(), 56u);  // 42 bytes in Base64
  TTimeCriteria back;
  PackTimeCriteria(text, back, true);
  EXPECT_EQ(back.Weekdays[6], 1);
  EXPECT_EQ(back.EndTime, 0.75);
  EXPECT_EQ(back.LastDate, 46100);
  // A short or broken text leaves the rest zero.
  std::string shortText = "AQ==";
  // This text holds a single byte, which fills WeekdayTest. The fields filled by the earlier read
  // come back zero, so reading clears what the text does not cover.
  PackTimeCriteria(shortText, back, true);
  EXPECT_EQ(back.WeekdayTest, 1);
  EXPECT_EQ(back.Weekdays[6], 0);
  EXPECT_EQ(back.TimeTest, 0);
}

class ExternalFilter : public ContentFilterTest {
 protected:
  // A program that writes each argument on a line of args.txt and exits
  // with the given code.
  std::string Program(int exitCode, const std::string& extra = {}) {
    // Each argument is appended on its own line so the test can see how the command was split; the
    // extra lines run before the exit.
    const std::string path = dir.write("filter.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                                        dir.file("args.txt") + "'; done\n" + extra + "exit " +
                                                        std::to_string(exitCode) + "\n");
    ::chmod(path.c_str(), 0700);
    return path;
  }
  std::string Args() { return testsupport::TempDir::read(dir.file("args.txt")); }
  void TearDown() override {
    // The timeout is put back to its default so that a short value set by one test does not reach
    // the next.
    SetExternalFilterTimeoutMs(kExternalFilterTimeoutMs);
    ContentFilterTest::TearDown();
  }
};

TEST_F(ExternalFilter, ExitCodeDecidesAndTheMessageFileIsTheLastArgument) {
  // The message file name has a space, yet it arrives as one argument after -q.
  Message(Crlf({"Subject: x", "", "body"}), "my message.tmp");
  EXPECT_EQ(RunExternalFilter(connection, efExecutable, Program(0) + " -q"), 0);
  EXPECT_EQ(Args(), "-q\n" + dir.file("my message.tmp") + "\n");
  std::filesystem::remove(dir.file("args.txt"));
  // Exit code 0 gives 0, and any other code, here 3, gives 1.
  EXPECT_EQ(RunExternalFilter(connection, efExecutable, Program(3)), 1);
  EXPECT_EQ(Args(), dir.file("my message.tmp") + "\n");
}

TEST_F(ExternalFilter, ExpandedValuesStayWholeArguments) {
  Message(Crlf({"Subject: a; rm -rf / \"quoted\" $(id)", "", "body"}));
  connection.Sender = "<evil@example.com>";
  // Each expanded value becomes exactly one argument, its quotes, semicolon and $() passed as
  // plain text.
  EXPECT_EQ(RunExternalFilter(connection, efExecutable, Program(1) + " --subject %%Subject%% %%Sender%%"), 1);
  EXPECT_EQ(Args(), "--subject\na; rm -rf / \"quoted\" $(id)\n<evil@example.com>\n");
}

TEST_F(ExternalFilter, TextAfterABarIsDropped) {
  Message(Crlf({"Subject: x", "", "body"}));
  // Everything from the bar on is dropped, so only one reaches the program.
  EXPECT_EQ(RunExternalFilter(connection, efExecutable, Program(1) + " one|someone;domain;secret"), 1);
  EXPECT_EQ(Args(), "one\n");
}

TEST_F(ExternalFilter, FailuresCountAsNotAccepting) {
  Message(Crlf({"Subject: x", "", "body"}));
  EXPECT_EQ(RunExternalFilter(connection, efExecutable, dir.file("missing-program")), 0);
  EXPECT_EQ(RunExternalFilter(connection, efExecutable, ""), 0);
  // A 200 ms timeout ends the sleeping script and the run counts as 0; the check that it returned
  // in under five seconds shows the script was not waited out.
  SetExternalFilterTimeoutMs(200);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunExternalFilter(connection, efExecutable, Program(1, "sleep 20\n")), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // An unknown filter type such as 9 also answers 0.
  EXPECT_EQ(RunExternalFilter(connection, 9, "x"), 0);
}

TEST_F(ExternalFilter, LibrariesAndUrlsGoThroughTheDeliveryEngine) {
  // Without engine callbacks, library and URL filters answer 0.
  EXPECT_EQ(RunExternalFilter(connection, efLibrary, "filter.so"), 0);
  EXPECT_EQ(RunExternalFilter(connection, efURL, "http://127.0.0.1/"), 0);
  std::vector<std::string> calls;
  TMessageEngineServices services;
  // efLibrary calls with cdecl false and efLibraryCdecl with true; the verdict set by the callback
  // becomes the answer.
  services.RunFilterLibrary = [&](TSMTPConnection&, const std::string& library, bool cdecl, bool& verdict) {
    calls.push_back(library + (cdecl ? " cdecl" : " stdcall"));
    verdict = library == "yes.so";
    return true;
  };
  services.RequestURL = [&](TSMTPConnection&, const std::string& url) {
    calls.push_back(url);
    return true;
  };
  SetMessageEngineServices(services);
  EXPECT_EQ(RunExternalFilter(connection, efLibrary, "yes.so"), 1);
  EXPECT_EQ(RunExternalFilter(connection, efLibraryCdecl, "no.so"), 0);
  // The URL reaches the callback with %%Sender%% unexpanded, as the recorded calls show.
  EXPECT_EQ(RunExternalFilter(connection, efURL, "http://127.0.0.1/check?%%Sender%%"), 1);
  TContentFilterCondition c = Cond(ckExternalFilter);
  c.Number = 0x100 | efLibraryCdecl;  // only the low byte is the type
  c.Value = "yes.so";
  TContentFilterRecord state;
  // Through EvaluateContentCondition the library runs as cdecl, and its verdict for yes.so gives
  // 1.
  EXPECT_EQ(EvaluateContentCondition(connection, c, state), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"yes.so stdcall", "no.so cdecl", "http://127.0.0.1/check?%%Sender%%",
                                             "yes.so cdecl"}));
}

}  // namespace
