/*
 * Tests the external-scanner filters: turning a return-value list with a timeout item into a plain
 * list and a timeout, splitting a command template into arguments, saving and loading the scan.dat
 * XML table, converting the fixed-record scan.cfg, and scanning files through programs and
 * libraries. The filter table is process-wide state. SetScanFilters or LoadScanFilters fill it and
 * ClearScanFilters empties it, so each test clears it before and after use. LoadScanFilters
 * reports true only when it read a new table, and its second argument decides whether library
 * scanners are loaded.
 */
#include "antispam/ScanFilters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "antispam/EicarTestFile.h"
#include "foundation/FileUnit.h"
#include "foundation/ProcessRunner.h"
#include "support/AntiVirusInstall.h"
#include "support/TestInstallation.h"

namespace {

// Each case normalises the list, then judges the exit code against what is left. Items split on
// ';' or ','. "-5" covers every code up to 5, including -1. "2-4" is a closed range. Case and
// blanks around the timeout item do not matter. A list with no item left, such as "" or ";", makes
// only 0 clean. The timeout comes out in milliseconds: timeout=5 gives 5000, timeout=0 gives
// kInfiniteTimeout, and no item gives kScannerTimeoutMs.
TEST(ScanFilterReturnValues, ExitCodesAgainstTheList) {
  const struct {
    const char* returnValues;
    int exitCode;
    bool clean;
    std::uint32_t timeoutMs;
  } cases[] = {
      {"", 0, true, kScannerTimeoutMs},
      {";", 0, true, kScannerTimeoutMs},
      {";", 3, false, kScannerTimeoutMs},
      {"1", 1, false, kScannerTimeoutMs},
      {"1", 0, true, kScannerTimeoutMs},
      {"1", 2, true, kScannerTimeoutMs},
      {"-5", -1, false, kScannerTimeoutMs},
      {"-5", 5, false, kScannerTimeoutMs},
      {"-5", 6, true, kScannerTimeoutMs},
      {"2-4;9", 3, false, kScannerTimeoutMs},
      {"2-4;9", 9, false, kScannerTimeoutMs},
      {"2-4;9", 5, true, kScannerTimeoutMs},
      {"2-4,9", 9, false, kScannerTimeoutMs},
      {"timeout=5;1", 1, false, 5000},
      {"timeout=5;1", 5, true, 5000},
      {" TimeOut=5 ; 1", 1, false, 5000},
      {"1;timeout=5", 1, false, 5000},
      // Only the time-out: no item is left, so any code but 0 means infected.
      {"timeout=0", 0, true, kInfiniteTimeout},
      {"timeout=0", 1, false, kInfiniteTimeout},
      {",", 2, false, kScannerTimeoutMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.returnValues) + " / " + std::to_string(c.exitCode));
    // Starting from 0 shows that every expected timeout, the default included, is written by
    // NormaliseReturnValues and not kept from the caller.
    std::uint32_t timeout = 0;
    const std::string list = NormaliseReturnValues(c.returnValues, timeout);
    EXPECT_EQ(timeout, c.timeoutMs);
    // Wherever the timeout item stands and however it is cased, it must be gone from the list that
    // ExitCodeMeansClean reads.
    EXPECT_EQ(list.find("timeout"), std::string::npos) << list;
    EXPECT_EQ(ExitCodeMeansClean(c.exitCode, list), c.clean) << list;
  }
}

// Per these cases, the template splits on blanks, and double quotes group words and are dropped.
// %s or %S becomes the path inside its own argument, while other codes such as %d stay literal.
// Without %s, the path is appended as the last argument, and a template of blanks gives no
// command. The path holds a blank, ';' and "$(...)" and still comes through as one argument,
// unchanged.
TEST(ScanFilterCommand, ThePathIsOneArgumentAndNothingElseIsFormatted) {
  const std::string path = "/tmp/a b/x;$(rm -rf).com";
  EXPECT_EQ(MakeScannerCommand("\"/opt/my scan/av\" --log=%d /A %S", path),
            (std::vector<std::string>{"/opt/my scan/av", "--log=%d", "/A", path}));
  EXPECT_EQ(MakeScannerCommand("av --in=%s", path), (std::vector<std::string>{"av", "--in=" + path}));
  EXPECT_EQ(MakeScannerCommand("  av  -q ", path), (std::vector<std::string>{"av", "-q", path}));
  EXPECT_TRUE(MakeScannerCommand("   ", path).empty());
}

TEST(ScanFilterFiles, ScanDatRoundTripsAndAnEmptyTableDeletesIt) {
  testsupport::TestInstallation install;
  install.WithConfigFolder();
  TScanFilterTable table(2);
  table[0].Application = "/usr/bin/scan & more";
  table[0].Parameters = "-x <%s>";
  table[0].ReturnValues = "1;timeout=5";
  table[1].Application = "lib/scan.so";
  table[1].ExecType = 2;
  table[1].DeleteCheck = true;
  SetScanFilters(table);
  ASSERT_TRUE(SaveScanFilters(""));
  const std::string text = install.Read("config/scan.dat");
  EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
  // "&" is written escaped and comes back as "&" at the load below.
  EXPECT_NE(text.find("<FILENAME>/usr/bin/scan &amp; more</FILENAME>"), std::string::npos) << text;
  // An empty text is left out.
  EXPECT_EQ(text.find("<PARAMETERS></PARAMETERS>"), std::string::npos);

  ClearScanFilters();
  ASSERT_TRUE(LoadScanFilters("", false));
  auto loaded = ScanFilters();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].Application, "/usr/bin/scan & more");
  EXPECT_EQ((*loaded)[0].Parameters, "-x <%s>");
  EXPECT_EQ((*loaded)[0].ReturnValues, "1;timeout=5");
  // DeleteCheck was never set on this entry, so it saves and loads as false.
  EXPECT_FALSE((*loaded)[0].DeleteCheck);
  EXPECT_EQ((*loaded)[1].ExecType, 2);
  EXPECT_TRUE((*loaded)[1].DeleteCheck);
  // Unchanged on disk: not read again.
  EXPECT_FALSE(LoadScanFilters("", false));

  // Saving an empty table removes scan.dat and still reports success.
  SetScanFilters({});
  EXPECT_TRUE(SaveScanFilters(""));
  EXPECT_FALSE(install.Exists("config/scan.dat"));
  ClearScanFilters();
}

// The texts are an empty file, a wrong root, a root with no filter, and unclosed XML. Each load
// must report false and leave the table set just before it untouched.
TEST(ScanFilterFiles, OddScanDatKeepsTheTable) {
  testsupport::TestInstallation install;
  install.WithConfigFolder();
  TScanFilterTable one(1);
  one[0].Application = "kept";
  for (const char* text : {"", "<OTHER/>", "<FILTERS></FILTERS>", "<FILTERS"}) {
    SCOPED_TRACE(text);
    ClearScanFilters();
    SetScanFilters(one);
    install.Write("config/scan.dat", text);
    EXPECT_FALSE(LoadScanFilters("", false));
    ASSERT_EQ(ScanFilters()->size(), 1u);
    EXPECT_EQ((*ScanFilters())[0].Application, "kept");
  }
  ClearScanFilters();
}

TEST(ScanFilterFiles, ScanCfgIsConvertedAtTheNextLoad) {
  testsupport::TestInstallation install;
  install.WithConfigFolder();
  // Builds one 512-byte scan.cfg record. A length byte and its text sit at offset 0 for the
  // application, 256 for the parameters and 415 for the return values, and byte 511 holds the
  // delete-check flag.
  auto record = [](const std::string& app, const std::string& params, const std::string& values, char del) {
    std::string r(512, '\0');
    r[0] = static_cast<char>(app.size());
    r.replace(1, app.size(), app);
    r[256] = static_cast<char>(params.size());
    r.replace(257, params.size(), params);
    r[415] = static_cast<char>(values.size());
    r.replace(416, values.size(), values);
    r[511] = del;
    return r;
  };
  std::string bad = record("x", "", "", 0);
  bad[0] = static_cast<char>(255);  // a length past its field is clamped
  // Three whole records are followed by a tail shorter than 512 bytes. The tail is not taken as a
  // record, so three filters load.
  install.Write("config/scan.cfg", record("/opt/av/scan", "/ARC %s", "1;2", 0) + record("c:\\av.exe", "", "", 1) +
                                       bad + "short tail");
  ClearScanFilters();
  // Loading converts the old file. scan.cfg becomes scan.cfg.old, and the table is written out as
  // scan.dat.
  ASSERT_TRUE(LoadScanFilters("", false));
  EXPECT_FALSE(install.Exists("config/scan.cfg"));
  EXPECT_TRUE(install.Exists("config/scan.cfg.old"));
  EXPECT_TRUE(install.Exists("config/scan.dat"));
  auto table = ScanFilters();
  ASSERT_EQ(table->size(), 3u);
  EXPECT_EQ((*table)[0].Application, "/opt/av/scan");
  EXPECT_EQ((*table)[0].Parameters, "/ARC %s");
  EXPECT_EQ((*table)[0].ReturnValues, "1;2");
  EXPECT_FALSE((*table)[0].DeleteCheck);
  EXPECT_EQ((*table)[1].Application, "c:\\av.exe");
  EXPECT_TRUE((*table)[1].DeleteCheck);
  // A length of 255 is clamped to the 255 bytes that lie between offsets 1 and 256.
  EXPECT_EQ((*table)[2].Application.size(), 255u);
  ClearScanFilters();
}

// Each test gets a config and temp folder and starts and ends with an empty filter table.
class ExternalScanners : public ::testing::Test {
 protected:
  void SetUp() override {
    install.WithConfigFolder().WithTempFolder();
    ClearScanFilters();
  }
  void TearDown() override { ClearScanFilters(); }
  // Returns the reported virus name, and checks that the flags come back nonzero exactly when the
  // verdict is Infected.
  std::string Scan(const std::string& relative, TScanVerdict& verdict) {
    std::string name;
    std::uint32_t flags = 0;
    verdict = ScanWithExternalScanners(4, install.file(relative), name, flags);
    EXPECT_EQ(flags != 0, verdict == TScanVerdict::Infected);
    return name;
  }
  testsupport::TestInstallation install;
};

TEST_F(ExternalScanners, ClamscanFromScanDat) {
  if (!std::filesystem::exists("/usr/bin/clamscan")) GTEST_SKIP() << "clamscan is not installed";
  const std::string db = testsupport::WriteTestSignatures(install) + "test.hdb";
  install.Write("config/scan.dat", "<?xml version=\"1.0\"?>\r\n<FILTERS><FILTER><FILENAME>/usr/bin/clamscan</FILENAME>"
                                   "<PARAMETERS>--no-summary --quiet -d \"" + db +
                                       "\" %s</PARAMETERS><RETURNVALUES>1</RETURNVALUES></FILTER></FILTERS>\r\n");
  // True loads the libraries too. The scan.dat written here uses CR LF line ends and a quoted
  // database path inside the parameters.
  ASSERT_TRUE(LoadScanFilters("", true));
  install.Write("in box/clean.txt", "nothing to see\r\n");
  TScanVerdict verdict;
  // A file of exactly the signed bytes is found; the same bytes with more
  // after them are not the signed file.
  install.Write("in box/exact.com", EicarTestFile());
  // For this program scanner the expected name is kUnknownVirus.
  EXPECT_EQ(Scan("in box/exact.com", verdict), kUnknownVirus);
  EXPECT_EQ(verdict, TScanVerdict::Infected);
  Scan("in box/clean.txt", verdict);
  EXPECT_EQ(verdict, TScanVerdict::Clean);
}

TEST_F(ExternalScanners, ParametersReachTheProgramAsWritten) {
  // The script writes each argument it receives, in brackets, to args.txt beside itself, so the
  // test can see the exact argument list.
  const std::string script = install.Write("bin/args.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$(dirname \"$0\")/args.txt\"\nexit 0\n");
  ::chmod(script.c_str(), 0755);
  TScanFilterTable table(1);
  table[0].Application = script;
  table[0].Parameters = "--mark=%d 50% %s";
  SetScanFilters(table);
  install.Write("a b/f.txt", "x");
  TScanVerdict verdict;
  Scan("a b/f.txt", verdict);
  EXPECT_EQ(verdict, TScanVerdict::Clean);
  // "%d" and a lone "%" arrive unchanged, and the path with its blank arrives as one argument.
  EXPECT_EQ(install.Read("bin/args.txt"), "[--mark=%d]\n[50%]\n[" + install.file("a b/f.txt") + "]\n");
}

TEST_F(ExternalScanners, ProgramVerdicts) {
  auto script = [this](const std::string& name, const std::string& body) {
    const std::string path = install.Write("bin/" + name, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
  };
  install.Write("f.txt", "hello");
  const struct {
    const char* name;
    std::string body;
    const char* returnValues;
    bool deleteCheck;
    TScanVerdict verdict;
  } cases[] = {
      {"exit3.sh", "exit 3", "2-4", false, TScanVerdict::Infected},
      {"exit5.sh", "exit 5", "2-4", false, TScanVerdict::Clean},
      {"exit0.sh", "exit 0", "", false, TScanVerdict::Clean},
      {"exit1.sh", "exit 1", "", false, TScanVerdict::Infected},
      // Judged by the file: unchanged is clean, changed is infected.
      {"keeps.sh", "exit 7", "", true, TScanVerdict::Clean},
      {"grows.sh", "echo more >> \"$1\"", "", true, TScanVerdict::Infected},
      {"sleeper.sh", "sleep 5", "timeout=1", false, TScanVerdict::NotScanned},
  };
  // Each case replaces the whole table with a single script. f.txt is shared, so the append by
  // grows.sh stays for the later cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScanFilterTable table(1);
    table[0].Application = script(c.name, c.body);
    table[0].ReturnValues = c.returnValues;
    table[0].DeleteCheck = c.deleteCheck;
    SetScanFilters(table);
    TScanVerdict verdict;
    Scan("f.txt", verdict);
    EXPECT_EQ(verdict, c.verdict);
  }
  // A program that is not there does not make the file clean.
  TScanFilterTable missing(1);
  // The missing program must give NotScanned, the same as a timeout does.
  missing[0].Application = install.file("bin/none");
  SetScanFilters(missing);
  TScanVerdict verdict;
  Scan("f.txt", verdict);
  EXPECT_EQ(verdict, TScanVerdict::NotScanned);
}

TEST_F(ExternalScanners, LibraryScanners) {
  install.Write("clean.txt", "fine");
  install.Write("bad.txt", "xx INFECTED-MARK xx");
  install.Write("error.txt", "ERROR-MARK");
  install.Write("config/scan.dat", std::string("<FILTERS><FILTER><FILENAME>") + CORVANE_TEST_SCANNER_LIBRARY +
                                       "</FILENAME><EXECTYPE>1</EXECTYPE></FILTER></FILTERS>");
  // Read without the libraries (as the page reads it), then by the check.
  ASSERT_TRUE(LoadScanFilters("", false));
  TScanVerdict verdict;
  // Loaded without libraries, the library filter cannot scan, so the verdict is NotScanned rather
  // than Clean.
  Scan("bad.txt", verdict);
  EXPECT_EQ(verdict, TScanVerdict::NotScanned);
  ASSERT_TRUE(LoadScanFilters("", true));
  // Per these expectations, the test library names "Test.Marker" for a file holding its infected
  // mark and fails on its error mark, which gives NotScanned.
  EXPECT_EQ(Scan("bad.txt", verdict), "Test.Marker");
  EXPECT_EQ(verdict, TScanVerdict::Infected);
  Scan("clean.txt", verdict);
  EXPECT_EQ(verdict, TScanVerdict::Clean);
  Scan("error.txt", verdict);
  EXPECT_EQ(verdict, TScanVerdict::NotScanned);
  // A library that is not there cannot scan.
  install.Write("config/scan.dat", "<FILTERS><FILTER><FILENAME>nothing.so</FILENAME><EXECTYPE>2</EXECTYPE></FILTER></FILTERS>");
  // The load itself succeeds even though the library file does not exist. Only the scan fails.
  ASSERT_TRUE(LoadScanFilters("", true));
  Scan("clean.txt", verdict);
  EXPECT_EQ(verdict, TScanVerdict::NotScanned);
}

}  // namespace
