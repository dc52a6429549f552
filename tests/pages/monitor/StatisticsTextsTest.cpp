// The volume view's and the user statistics view's texts and readers, apart
// from their form: pie shares, size texts, the histories, the day ranges of
// the periods and the report reader.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/Numbers.h"
#include "foundation/mime/MailHelpers.h"
#include "pages/monitor/UserStatReport.h"
#include "pages/monitor/VolumeStatistics.h"

namespace {

// The used share is a percentage of the whole, rounded half to even: 1 of 8 is 12.5 and gives 12,
// and 3 of 8 is 37.5 and gives 38.
TEST(VolumePie, SharesAreRoundedHalvesToEvenAndStayWithinTheWhole) {
  struct Case {
    std::uint64_t used, whole;
    int share;
  } cases[] = {
      {10, 0, 100},  // no free bytes: the used part fills the pie
      {0, 0, 0},     // a whole of 0 counts as 1
      {15, 10, 100},  // used above the whole counts as the whole
      {0, 10, 0},     {45, 100, 45},
      {1, 8, 12},    // 12.5
      {3, 8, 38},    // 37.5
      {1, 200, 0},   // 0.5
      {3, 200, 2},   // 1.5
      {UINT64_MAX, UINT64_MAX, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.used) + " of " + std::to_string(c.whole));
    const TPieShares shares = PieShares(c.used, c.whole);
    EXPECT_EQ(shares.Used, c.share);
    // Rest and Used must add up to 100 in each case, the UINT64_MAX one included.
    EXPECT_EQ(shares.Rest, 100 - c.share);
  }
  // The label is the share after a space, then a percent sign and two spaces.
  EXPECT_EQ(PieSliceLabel(45), " 45%  ");
}

TEST(VolumeTexts, CountsAreDecimalAndSizesChooseTheirUnit) {
  // Sizes are bytes: up to 524288 (512 kB) the text is in kB, and one byte more, 524289, is
  // already shown as 0.50MB.
  TStorageStatistics record;
  record.SetDomainCount(3);
  record.SetMailSize(524288);          // up to here kB
  record.SetFreeSpace(536870913);      // from here GB
  record.SetQueueSize(524289);         // between: MB
  record.SetDomainSize(0);
  record.SetAccountFiles(7);
  // 5000000 kB is 5000000/1024/1024 ≈ 4.768 GB, shown as 4.77GB.
  record.SetAccountSize(5000000ull * 1024);
  const auto global = GlobalVolumeTexts(record);
  auto text = [](const std::vector<TVolumeText>& texts, std::string_view label) {
    for (const TVolumeText& t : texts)
      if (t.Label == label) return t.Text;
    return std::string("<none>");
  };
  EXPECT_EQ(text(global, "GlobalDomains"), "3");
  EXPECT_EQ(text(global, "GlobalUsed"), "512.00kB");
  EXPECT_EQ(text(global, "GlobalFree"), "0.50GB");
  EXPECT_EQ(text(global, "QueueSize"), "0.50MB");
  // No message count is set, so the global count shows 0.
  EXPECT_EQ(text(global, "GlobalMessages"), "0");
  const auto domain = DomainVolumeTexts(record, "example.test");
  EXPECT_EQ(text(domain, "DomainDomain"), "example.test");
  EXPECT_EQ(text(domain, "DomainUsed"), "0.00kB");
  const auto user = UserVolumeTexts(record, "john@example.test");
  EXPECT_EQ(text(user, "UserEmail"), "john@example.test");
  EXPECT_EQ(text(user, "UserMessages"), "7");
  EXPECT_EQ(text(user, "UserUsed"), "4.77GB");
}

TEST(VolumeHistory, ReadsEightAtMostAndMovesARefreshedTextToTheTop) {
  EXPECT_EQ(VolumeHistoryFromText("a;b;c;d;e;f;g;h;i;j;"),
            (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
  EXPECT_EQ(VolumeHistoryFromText("a;;b;"), (std::vector<std::string>{"a"})) << "none after the first empty one";
  EXPECT_EQ(VolumeHistoryFromText("a;b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(VolumeHistoryFromText("").empty());

  // An existing entry moves to the front and the rest keep their order; a new entry is put in
  // front with nothing trimmed; an empty one is ignored.
  std::vector<std::string> items = {"one.test", "example.test", "two.test"};
  MoveToHistoryTop(items, "example.test");
  EXPECT_EQ(items, (std::vector<std::string>{"example.test", "one.test", "two.test"}));
  MoveToHistoryTop(items, "new.test");
  EXPECT_EQ(items.front(), "new.test");
  EXPECT_EQ(items.size(), 4u) << "a history grows during a run";
  MoveToHistoryTop(items, "");
  EXPECT_EQ(items.size(), 4u);

  std::vector<std::string> many;
  for (int i = 0; i < 10; ++i) many.push_back("d" + std::to_string(i));
  // Only the first eight are written, each followed by ';'.
  EXPECT_EQ(VolumeHistoryToText(many), "d0;d1;d2;d3;d4;d5;d6;d7;");
  // Long entries are cut to the field, never inside a character: here the
  // 127th byte would be the first half of the second "\xC3\xA9".
  const std::string first = std::string(61, 'x') + "\xC3\xA9";
  const std::string second = std::string(62, 'y') + "\xC3\xA9";
  // first is 63 bytes and takes 64 with its ';'; 62 y's bring the total to 126, so the two-byte
  // character that would reach the 127th byte is dropped whole, with no closing ';'.
  const std::string stored = VolumeHistoryToText({first, second});
  EXPECT_EQ(stored, first + ";" + std::string(62, 'y'));
}

TEST(UserStatPeriods, RangesCountWholeDaysBackFromToday) {
  const double october1 = TextToDate("2025/10/01");
  const double today = october1 + 0.75;  // the time of day does not count
  struct Case {
    int period;
    std::string from, to;
    std::size_t days;
    double start;
  } cases[] = {
      {5, "", "", 271, october1 - 270},  // "3 Quarters"
      {1, "", "", 31, october1 - 30},    // "1 Month"
      {6, "", "", 361, october1 - 360},
      {-1, "", "", 1, october1},  // none chosen: today alone
      {0, "2025/02/01", "2025/02/28", 28, TextToDate("2025/02/01")},
      {0, "2025/03/01", "2025/02/01", 1, TextToDate("2025/02/01")},  // a start after the end moves to it
      {0, "not a date", "1899/12/31", 2, 0},                           // an unreadable date is day 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    // Periods 1, 5 and 6 reach back 30, 270 and 360 days, today included: 31, 271 and 361 days.
    // Period 0 takes the typed dates with the end included, so the 1st to the 28th is 28 days; the
    // last case's end reads as day 1, giving days 0 and 1.
    const TUserStatRange range = UserStatRange(c.period, today, c.from, c.to);
    EXPECT_EQ(range.Days(), c.days);
    EXPECT_EQ(static_cast<double>(range.Start), c.start);
  }
  // Column 0 maps to 2 and 5 to 7; -1 and 6 give 0, and the reader sums nothing for column 0.
  EXPECT_EQ(UserStatCategoryColumn(0), 2);
  EXPECT_EQ(UserStatCategoryColumn(5), 7);
  EXPECT_EQ(UserStatCategoryColumn(-1), 0);
  EXPECT_EQ(UserStatCategoryColumn(6), 0);
}

TEST(UserStatPeriods, TheDefaultDatesSpanTheMonthOfToday) {
  struct Case {
    const char* today;
    const char* first;
    const char* last;
  } cases[] = {{"2024/02/10", "2024/02/01", "2024/02/29"},  // a leap year
               {"2023/02/28", "2023/02/01", "2023/02/28"},
               {"2100/02/01", "2100/02/01", "2100/02/28"},
               {"2025/12/31", "2025/12/01", "2025/12/31"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.today);
    // Adding half a day checks that the time of day is ignored; the last days follow the leap-year
    // rule, including a century year that is not a leap year.
    const auto texts = UserStatMonthTexts(TextToDate(c.today) + 0.5);
    EXPECT_EQ(texts[0], c.first);
    EXPECT_EQ(texts[1], c.last);
  }
}

TEST(UserStatReportReader, SumsTheCategoryPerDayAndKeepsTheTotals) {
  // Fields are separated by commas; inside one category field, the per-day values are separated by
  // ';'.
  const std::string header =
      "[Domain],[Alias],[Received Messages],[Received Amount],[Sent Messages],[Sent Amount],[Sent Out Messages],"
      "[Sent Out Amount],[Last Sent],[Last Received],[Last Login],[Messages Count],[Messages Amount]\r\n";
  struct Case {
    const char* name;
    std::string body;
    int column;
    std::size_t days;
    std::vector<std::int64_t> sums;
    std::vector<std::string> totals;
  } cases[] = {
      {"two accounts add up per day",
       "a.test,ann,1;2;3,10;20;30,0;0;0,0,0,0,,,,0,0\r\nb.test,bob,4;0;1,1;1;1,0,0,0,0,,,,0,0\r\n", 2, 3, {5, 2, 4}, {}},
      {"another category", "a.test,ann,1;2;3,10;20;30,0,0,0,0,,,,0,0\n", 3, 3, {10, 20, 30}, {}},
      {"lines without an account are skipped",
       ",x,9;9;9\r\n-,-,9;9;9\r\n  -  ,x,9;9;9\r\n   ,x,9\r\na.test,ann,1;1;1\r\n", 2, 3, {1, 1, 1}, {}},
      {"missing and non-numeric values count 0", "a.test,ann,1;x;;+2;-1\r\nb.test,bob\r\nc.test,cy,7\r\n", 2, 5,
       {8, 0, 0, 2, -1}, {}},
      {"values past the last day are ignored", "a.test,ann,1;2;3;4;5\r\n", 2, 2, {1, 2}, {}},
      {"a value beyond 64 bits counts 0", "a.test,ann,99999999999999999999;1\r\n", 2, 2, {0, 1}, {}},
      {"sums stop at the limit", "a,b,9223372036854775807\r\nc,d,5\r\n", 2, 1, {INT64_MAX}, {}},
      {"the totals line, untrimmed", "a.test,ann,1\r\n*,*,12,34, 5 ,6\r\n", 2, 1, {1},
       {"*", "*", "12", "34", " 5 ", "6"}},
      {"no category charts nothing", "a.test,ann,1;2\r\n", 0, 2, {0, 0}, {}},
      {"the header alone", "", 2, 2, {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // column picks the field that is summed per day and days sets the length of DaySums; only the
    // line starting "*,*" fills Totals, with its fields kept as written.
    const TUserStatReport report = ReadUserStatReport(header + c.body, c.column, c.days);
    EXPECT_EQ(report.DaySums, c.sums);
    EXPECT_EQ(report.Totals, c.totals);
  }
  // The header is skipped whatever it holds; an empty report gives zero days.
  EXPECT_EQ(ReadUserStatReport("a.test,ann,5\r\nb.test,bob,6", 2, 1).DaySums, (std::vector<std::int64_t>{6}));
  const TUserStatReport none = ReadUserStatReport("", 2, 3);
  EXPECT_EQ(none.DaySums, (std::vector<std::int64_t>{0, 0, 0}));
  EXPECT_TRUE(none.Totals.empty());
}

TEST(UserStatReportReader, PiecesOfAReportReadAsTheWholeDoesUpToTheirCut) {
  // A report cut anywhere (a short file) still reads without fault, and the
  // lines before the cut count as in the whole.
  const std::string report = "h\r\na.test,ann,1;2\r\nb.test,bob,3;4\r\n*,*,4,2048\r\n";
  // Every prefix, from empty to whole, still gives one sum per day; once the cut reaches the
  // second account, the first account's value is counted.
  for (std::size_t cut = 0; cut <= report.size(); ++cut) {
    const TUserStatReport part = ReadUserStatReport(std::string_view(report).substr(0, cut), 2, 2);
    ASSERT_EQ(part.DaySums.size(), 2u);
    if (cut >= report.find("b.test")) {
      EXPECT_GE(part.DaySums[0], 1);
    }
  }
  // The whole report sums 1+3 and 2+4.
  EXPECT_EQ(ReadUserStatReport(report, 2, 2).DaySums, (std::vector<std::int64_t>{4, 6}));
}

TEST(UserStatSummary, CountsAsTheyStandAndAmountsAsSizes) {
  auto texts = [](const std::vector<std::string>& totals) {
    std::map<std::string, std::string> m;
    for (const TUserStatText& t : UserStatSummaryTexts(totals)) m[std::string(t.Label)] = t.Text;
    return m;
  };
  // Amount fields hold kB: 5000000/1024 = 4882.81 MB, while 1024 kB stays in kB because 1,048,576
  // bytes is not above the MB threshold.
  auto shown = texts({"*", "*", "12", "34", "3", "5000000", "1", "x", "2025/01/02", "2025/01/03", "", "9", "1024"});
  EXPECT_EQ(shown["ReceivedMV"], "12");
  EXPECT_EQ(shown["ReceivedAV"], "34.00kB");
  EXPECT_EQ(shown["SentAV"], "4882.81MB");
  EXPECT_EQ(shown["SentOutAV"], "0.00kB") << "not a number";
  EXPECT_EQ(shown["LastSV"], "2025/01/02");
  EXPECT_EQ(shown["LastRV"], "2025/01/03");
  EXPECT_EQ(shown["MessagesCV"], "9");
  EXPECT_EQ(shown["MessagesAV"], "1024.00kB") << "1,048,576 bytes are not above the MB threshold";
  auto empty = texts({});
  // With no totals all eleven labels still exist: counts and dates are empty and amounts read
  // 0.00kB.
  EXPECT_EQ(empty.size(), 11u);
  EXPECT_EQ(empty["ReceivedMV"], "");
  EXPECT_EQ(empty["ReceivedAV"], "0.00kB");
  EXPECT_EQ(empty["LastLV"], "");
  // A huge amount still yields a size text ending in B.
  EXPECT_EQ(texts({"*", "*", "1", "99999999999999999"})["ReceivedAV"].back(), 'B') << "no overflow";
}

TEST(UserStatChart, AxisAndTitle) {
  // Each peak maps to its axis maximum: 4 at least, and always above a positive peak in these
  // cases.
  const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 4}, {-5, 4}, {3, 4}, {4, 5}, {9, 10}, {10, 12}, {90, 100}};
  for (const auto& [peak, maximum] : cases) EXPECT_EQ(UserStatAxisMaximum(peak), maximum) << peak;
  // INT64_MAX must not turn into a value of zero or less.
  EXPECT_GT(UserStatAxisMaximum(INT64_MAX), 0);
  // The title is nine spaces, then the account, " / ", the category, " - " and the period.
  EXPECT_EQ(UserStatChartTitle("john@example.test", "Sent Messages", "1 Month"),
            "         john@example.test / Sent Messages - 1 Month");
}

}  // namespace
