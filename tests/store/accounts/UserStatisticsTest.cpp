// The daily statistics file of an account, its yearly archive and the
// report over a period.
#include "store/accounts/UserStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/accounts/AccountFixture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;
using testsupport::TempDir;

// The arguments run in pairs of count and amount, while the stored record keeps the three counts
// first and then the three amounts. The day is left unset.
TUserStatRecord Counters(std::uint32_t received, std::uint32_t receivedAmount, std::uint32_t sent = 0,
                         std::uint32_t sentAmount = 0, std::uint32_t sentOut = 0, std::uint32_t sentOutAmount = 0) {
  TUserStatRecord r;
  r.SetReceived(received);
  r.SetReceivedAmount(receivedAmount);
  r.SetSent(sent);
  r.SetSentAmount(sentAmount);
  r.SetSentOut(sentOut);
  r.SetSentOutAmount(sentOutAmount);
  return r;
}

// Splits the file into 32-byte records. Integer division drops a trailing partial record, so a
// 70-byte file gives 2 records.
std::vector<TUserStatRecord> Records(const std::string& file) {
  const std::string bytes = TempDir::read(file);
  std::vector<TUserStatRecord> records(bytes.size() / 32);
  for (std::size_t i = 0; i < records.size(); ++i) std::memcpy(records[i].Bytes().data(), bytes.data() + 32 * i, 32);
  return records;
}

// Dates are doubles whose fraction is the time of day: at 377, (13*3600 + 4*60 + 5) / 86400 is
// reported as 13:04:05.
double Day(const char* text) { return TextToDate(text); }

// A record is the double day at offset 0, then received, sent, sentOut, receivedAmount, sentAmount
// and sentOutAmount as uint32 values at offsets 8 to 28.
TEST(UserStatisticsFileTest, RecordTableMatchesTheStoredLayout) {
  TUserStatRecord r = Counters(1, 2, 3, 4, 5, 6);
  r.SetDay(45000);
  const std::uint32_t expected[] = {1, 3, 5, 2, 4, 6};  // at 8, 12, 16, 20, 24, 28
  for (int i = 0; i < 6; ++i) {
    std::uint32_t v;
    std::memcpy(&v, r.Bytes().data() + 8 + 4 * i, 4);
    EXPECT_EQ(v, expected[i]) << "offset " << 8 + 4 * i;
  }
  double day;
  std::memcpy(&day, r.Bytes().data(), 8);
  EXPECT_EQ(day, 45000);
  EXPECT_EQ(YearOfDate(Day("2024/02/29")), 2024);
  // A time late on the year's last day still belongs to that year.
  EXPECT_EQ(YearOfDate(Day("2025/12/31") + 0.99), 2025);
  EXPECT_EQ(YearOfDate(Day("1900/01/01")), 1900);
}

// Updates on the same day add into one record (received 1 + 2 = 3, amount 100 + 50 = 150); a new
// day appends a record.
TEST(UserStatisticsFileTest, UpdatesAddUpByDayAndArchiveByYear) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/box/";
  fs::create_directories(folder);
  const std::string file = folder + "userstat.dat";
  UpdateUserStatisticsIn(folder, Counters(1, 100), Day("2025/12/30"));
  UpdateUserStatisticsIn(folder, Counters(2, 50, 1, 10), Day("2025/12/30"));
  ASSERT_EQ(Records(file).size(), 1u);
  EXPECT_EQ(Records(file)[0].Received(), 3u);
  EXPECT_EQ(Records(file)[0].ReceivedAmount(), 150u);
  EXPECT_EQ(Records(file)[0].Sent(), 1u);
  UpdateUserStatisticsIn(folder, Counters(1, 1), Day("2025/12/31"));
  ASSERT_EQ(Records(file).size(), 2u);
  // The first update of a new year moves the file to last year's archive.
  UpdateUserStatisticsIn(folder, Counters(7, 7), Day("2026/01/01"));
  ASSERT_EQ(Records(file).size(), 1u);
  EXPECT_EQ(Records(file)[0].Day(), Day("2026/01/01"));
  EXPECT_EQ(Records(folder + "~stat/2025.dat").size(), 2u);
  // 32-bit counters wrap as the format stores them.
  UpdateUserStatisticsIn(folder, Counters(0xFFFFFFFFu, 0), Day("2026/01/01"));
  // The record already holds 7, and 7 + 0xFFFFFFFF taken modulo 2^32 is 6.
  EXPECT_EQ(Records(file)[0].Received(), 6u);
}

// When the archive for the old year already exists, the 2026 update neither overwrites it nor
// moves the file, so the 2025 and 2026 records both stay in userstat.dat.
TEST(UserStatisticsFileTest, NothingIsLostWhenTheArchiveExistsOrTheFileIsCut) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/box/";
  dir.write("box/~stat/2025.dat", "an archive that is already there");
  UpdateUserStatisticsIn(folder, Counters(1, 1), Day("2025/06/01"));
  UpdateUserStatisticsIn(folder, Counters(2, 2), Day("2026/02/01"));
  EXPECT_EQ(Records(folder + "userstat.dat").size(), 2u);
  EXPECT_EQ(TempDir::read(folder + "~stat/2025.dat"), "an archive that is already there");
  // A record cut short at the end is replaced by the next one.
  std::string bytes = TempDir::read(folder + "userstat.dat") + "cut";
  dir.write("box/userstat.dat", bytes);
  UpdateUserStatisticsIn(folder, Counters(4, 4), Day("2026/02/02"));
  EXPECT_EQ(fs::file_size(folder + "userstat.dat"), 3 * 32u);
  EXPECT_EQ(Records(folder + "userstat.dat")[2].Received(), 4u);
  // No folder, no file: nothing happens.
  UpdateUserStatisticsIn("", Counters(1, 1), Day("2026/02/02"));
  UpdateUserStatisticsIn(dir.path().string() + "/missing/", Counters(1, 1), Day("2026/02/02"));
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// Four threads each add 1/10 a hundred times on the first day of a new year: 400 and 4000 in one
// record. The archive holds exactly the one 2025 record, so the year was moved only once.
TEST(UserStatisticsFileTest, ConcurrentUpdatesLoseNoCount) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/box/";
  fs::create_directories(folder);
  UpdateUserStatisticsIn(folder, Counters(0, 0), Day("2025/12/31"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) UpdateUserStatisticsIn(folder, Counters(1, 10), Day("2026/01/01"));
    });
  for (std::thread& t : threads) t.join();
  const std::vector<TUserStatRecord> records = Records(folder + "userstat.dat");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Received(), 400u);
  EXPECT_EQ(records[0].ReceivedAmount(), 4000u);
  EXPECT_EQ(Records(folder + "~stat/2025.dat").size(), 1u);
}

class UserStatisticsReportTest : public ::testing::Test {
 protected:
  // Three accounts over two domains. bob's account has the aliases "bob;robert", and its mailbox
  // folder is the first alias.
  void SetUp() override {
    const std::pair<const char*, const char*> accounts[] = {
        {"example.com", "alice"}, {"example.com", "bob;robert"}, {"other.org", "carol"}};
    for (const auto& [domain, aliases] : accounts) {
      std::int32_t number = -1;
      // The text before the first ';': "bob" from "bob;robert", and the whole string when there is
      // none.
      const std::string mailbox = std::string(aliases).substr(0, std::string(aliases).find(';'));
      // The statistics live in the mailbox folder; the login name differs so
      // a report that looked under the login would find nothing.
      TAccountRecord account = MakeAccount(TAccountType::User, aliases, "login-" + mailbox, "pw");
      account.SetMailboxFolder(mailbox);
      ASSERT_TRUE(SaveAccount(domain, account, number, ""));
    }
    // alice: one day in each of three years, the two earlier ones archived.
    const std::string alice = install_.Mail() + "alice/";
    fs::create_directories(alice);
    UpdateUserStatisticsIn(alice, Counters(1, 2048), Day("2024/06/15"));
    UpdateUserStatisticsIn(alice, Counters(2, 0, 1, 4096), Day("2025/03/01"));
    UpdateUserStatisticsIn(alice, Counters(4, 0, 0, 0, 3, 3072), Day("2026/01/02"));
    // bob: last sent, received and login times.
    std::string access(160, '\0');
    const double times[3] = {Day("2026/01/02") + (13 * 3600 + 4 * 60 + 5) / 86400.0, Day("2025/12/31"), 0};
    std::memcpy(access.data(), times, sizeof times);
    install_.Write("mail/bob/useraccess.dat", access);
  }

  // The report's lines (without the header) for the arguments.
  std::vector<std::string> Report(const std::string& from, const std::string& to, const std::string& filter,
                                  bool perDay) {
    // Writes the CSV, checks the header, and checks that every line ends in CRLF; the CR is
    // stripped from each line it gives back.
    const std::string out = install_.Native("report.csv");
    EXPECT_TRUE(ExportUserStatistics(from, to, filter, perDay, out));
    std::istringstream text(install_.Read("report.csv"));
    std::vector<std::string> lines;
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, std::string(kUserStatHeader) + "\r");
    while (std::getline(text, line)) {
      EXPECT_EQ(line.back(), '\r');
      line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  TAccountInstallation install_;
};

TEST_F(UserStatisticsReportTest, ThreeYearTotalsReadEveryYearInTheRange) {
  // Over three years alice has received 1 + 2 + 4 = 7. The amounts show in units of 1024: 2048
  // gives 2, 4096 gives 4 and 3072 gives 3. The "*,*" line sums the counters and carries the
  // latest times.
  const std::vector<std::string> lines = Report("2024/01/01", "2026/12/31", "", false);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "example.com,alice,7,2,1,4,3,3,,,,1,0");
  EXPECT_EQ(lines[1], "example.com,bob;robert,0,0,0,0,0,0,2026/01/02 13:04:05,2025/12/31 00:00:00,,1,0");
  EXPECT_EQ(lines[2], "other.org,carol,0,0,0,0,0,0,,,,0,0");
  EXPECT_EQ(lines[3], "-,-,0,0,0,0,0,0,,,,0,0");
  EXPECT_EQ(lines[4], "*,*,7,2,1,4,3,3,2026/01/02 13:04:05,2025/12/31 00:00:00,,2,0");
  // A period of one year reads that year alone.
  EXPECT_EQ(Report("2025/01/01", "2025/12/31", "alice@example.com", false)[0], "example.com,alice,2,0,1,4,0,0,,,,1,0");
}

TEST_F(UserStatisticsReportTest, PerDayListsOneValuePerDayAndTotalsStaySums) {
  // Each counter column lists one value per day of the period, each followed by ';'. From January
  // 1 to 3, only January 2 received 4, which gives "0;4;0;".
  const std::vector<std::string> lines = Report("2026/01/01", "2026/01/03", "alice@*", true);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "example.com,alice,0;4;0;,0;0;0;,0;0;0;,0;0;0;,0;3;0;,0;3;0;,,,,1,0");
  EXPECT_EQ(lines[1], "*,*,4,0,0,0,3,3,,,,1,0");
}

// A stored day is outside input: one that is no date between the years 1
// and 9999 has no year and no place in a report, and an update after it
// still counts.
TEST_F(UserStatisticsReportTest, StoredDaysThatAreNoDatesAreLeftOut) {
  // YearOfDate gives 0 for all of these, including NaN, infinities and values outside the years 1
  // to 9999.
  const double noDates[] = {std::nan(""), INFINITY, -INFINITY, 1e300, -1e300, 9.3e18, -9.3e18, 3.0e6, -7.0e5};
  for (double day : noDates) EXPECT_EQ(YearOfDate(day), 0) << day;
  EXPECT_EQ(YearOfDate(Day("9999/12/31") + 0.5), 9999);
  EXPECT_EQ(YearOfDate(Day("0001/01/01")), 1);

  const std::string alice = install_.Mail() + "alice/";
  std::string bytes = TempDir::read(alice + "userstat.dat");
  // Records with 1000 received are appended on these days. The January report still shows 4, and
  // the update on January 5 then adds 1 for 5, so the stored records with bad days are skipped.
  for (double day : noDates) {
    TUserStatRecord r = Counters(1000, 1000);
    r.SetDay(day);
    bytes.append(reinterpret_cast<const char*>(r.Bytes().data()), 32);
  }
  install_.Write("mail/alice/userstat.dat", bytes);
  EXPECT_EQ(Report("2026/01/01", "2026/01/31", "alice@*", false)[0], "example.com,alice,4,0,0,0,3,3,,,,1,0");
  UpdateUserStatisticsIn(alice, Counters(1, 0), Day("2026/01/05"));
  EXPECT_EQ(Report("2026/01/01", "2026/01/31", "alice@*", false)[0], "example.com,alice,5,0,0,0,3,3,,,,1,0");
}

// An empty filter and "*" also give the "-,-" line. A domain is matched without regard to case, a
// second alias such as robert selects its account, a wildcard may end the domain, and "; "
// separates several patterns.
TEST_F(UserStatisticsReportTest, FiltersChooseDomainsAndAliases) {
  struct Case {
    const char* filter;
    std::vector<std::string> accounts;  // domain,alias of each account line
  } cases[] = {
      {"", {"example.com,alice", "example.com,bob;robert", "other.org,carol", "-,-"}},
      {"*", {"example.com,alice", "example.com,bob;robert", "other.org,carol", "-,-"}},
      {"other.org", {"other.org,carol"}},
      {"@EXAMPLE.com", {"example.com,alice", "example.com,bob;robert"}},
      {"robert@ex*", {"example.com,bob;robert"}},
      {"alice@*; carol@other.org", {"example.com,alice", "other.org,carol"}},
      {"nobody@*", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    std::vector<std::string> seen;
    for (const std::string& line : Report("2026/01/01", "2026/01/31", c.filter, false)) {
      const std::size_t second = line.find(',', line.find(',') + 1);
      // Keeps the "domain,alias" start of each line and leaves out the totals line "*,*".
      if (line.rfind("*,*", 0) != 0) seen.push_back(line.substr(0, second));
    }
    EXPECT_EQ(seen, c.accounts);
  }
  // A file stands where the report's folder would be, so the output cannot be created and the
  // export returns false.
  install_.Write("a file", "not a folder");
  EXPECT_FALSE(ExportUserStatistics("2026/01/01", "2026/01/31", "", false, install_.Native("a file/report.csv")));
}

}  // namespace
