#include "antispam/AntiVirusEngines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "antispam/EicarTestFile.h"
#include "foundation/ProcessRunner.h"
#include "store/remote/RemoteServerCommands.h"
#include "store/settings/ServerSettingsState.h"
#include "support/AntiVirusInstall.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace {

// A zip holding one stored entry with the "encrypted" flag set, as an
// archive with a password looks from outside.
std::string EncryptedZip() {
  auto u16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  auto u32 = [&](std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };
  const std::string name = "secret.txt";
  const std::string data(24, '\x5A');  // 12 bytes of cipher header, then the enciphered text
  std::string local = u32(0x04034b50) + u16(20) + u16(1) + u16(0) + u16(0) + u16(0x5A21) + u32(0x12345678) +
                      u32(data.size()) + u32(12) + u16(name.size()) + u16(0) + name + data;
  std::string central = u32(0x02014b50) + u16(20) + u16(20) + u16(1) + u16(0) + u16(0) + u16(0x5A21) +
                        u32(0x12345678) + u32(data.size()) + u32(12) + u16(name.size()) + u16(0) + u16(0) + u16(0) +
                        u16(0) + u32(0) + u32(0) + name;
  std::string end = u32(0x06054b50) + u16(0) + u16(0) + u16(1) + u16(1) + u32(central.size()) + u32(local.size()) + u16(0);
  return local + central + end;
}

// Archives made at run time: the test file nested in 20 zips, behind 30
// other entries, in a 3 MiB entry, and a plain file of 2 MiB; entries whose
// headers claim 1,000 bytes while they inflate to 2 MB with the marker
// behind or before the size limit; plain files at the limit and one byte
// below it, entries within the last extraction step below it and just
// under; beside them what the engine finds at any limit.
constexpr char kLimitArchivesScript[] = R"PY(
import io, os, struct, sys, zipfile, zlib
folder, eicar = sys.argv[1], open(sys.argv[2], 'rb').read()
def zipped(entries, compression=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', compression) as z:
        for name, data in entries:
            z.writestr(name, data)
    return out.getvalue()
def nested(levels):
    data = eicar
    for level in range(levels):
        data = zipped([('eicar.com' if level == 0 else 'level%d.zip' % level, data)])
    return data
def write(name, data):
    open(os.path.join(folder, name), 'wb').write(data)
write('nested20.zip', nested(20))
write('nested2.zip', nested(2))
others = [('f%d.txt' % i, b'x%d' % i) for i in range(30)]
write('many.zip', zipped(others + [('eicar.com', eicar)], zipfile.ZIP_STORED))
write('manyfirst.zip', zipped([('eicar.com', eicar)] + others, zipfile.ZIP_STORED))
write('big.zip', zipped([('big.bin', bytes(3 * 1024 * 1024))]))
write('big.bin', bytes(2 * 1024 * 1024))
write('small.zip', zipped([('hello.txt', b'hello')]))
def understated(data, declared=1000):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = packer.compress(data) + packer.flush()
    name, crc = b'lie.bin', zlib.crc32(data)
    local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0, crc, len(packed), declared, len(name), 0)
    local += name + packed
    central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0, crc, len(packed), declared,
                          len(name), 0, 0, 0, 0, 0, 0) + name
    return local + central + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(local), 0)
limit = int(sys.argv[3])
write('liebehind.zip', understated(bytes(2 * limit) + b'INFECTED-MARK'))
write('liebefore.zip', understated(b'INFECTED-MARK' + bytes(2 * limit)))
write('atlimit.bin', bytes(limit))
write('belowlimit.bin', bytes(limit - 1))
write('belowstep.zip', zipped([('fits.bin', bytes(limit - 8192 - 1))]))
write('withinstep.zip', zipped([('cut.bin', bytes(limit - 1))]))
)PY";

// The anti-virus log's lines, every level, into the capture.
void RecordAntiVirusLog() {
  TLogConfig config;
  config.NoLogFiles = true;
  config.DebugOutput = true;
  config.Levels[LogAntiVirus] = 3;
  SetLogConfig(config);
}

class AntiVirusEngines : public ::testing::Test {
 protected:
  void SetUp() override {
    install.WithSettingsLoaded().WithConfigFolder().WithTempFolder();
    Select(0, 0, 0, 0);
    ServerSettings().SetAVRejectPasswordProtected(false);
  }
  void TearDown() override {
    DoneAntiVirusEngines();
    SetAvgDaemonAddress("localhost", 55555);
    SetAvgReplyTimeout(30000);
  }
  void Select(int avast, int symantec, int avg, int dkav) {
    DoneAntiVirusEngines();
    ServerSettings().SetAVEngineAvast(static_cast<std::uint8_t>(avast));
    ServerSettings().SetAVEngineSymantec(static_cast<std::uint8_t>(symantec));
    ServerSettings().SetAVEngineAvg(static_cast<std::uint8_t>(avg));
    ServerSettings().SetAVEngineDkav(static_cast<std::uint8_t>(dkav));
  }
  TScanVerdict Scan(const std::string& relative, std::string& name, std::uint32_t& flags) {
    return ScanFileWithEngines(install.file(relative), name, flags);
  }
  testsupport::TestInstallation install;
};

TEST_F(AntiVirusEngines, OwnEngineFindsTheTestSignatures) {
  testsupport::InstallDkavEngine(install);
  Select(0, 0, 0, 1);
  install.Write("files/eicar.com", EicarTestFile());
  install.Write("files/marked.txt", "header INFECTED-MARK trailer");
  install.Write("files/clean.txt", "nothing here");
  install.Write("files/locked.zip", EncryptedZip());
  ASSERT_TRUE(InitAntiVirusEngines());
  std::string name;
  std::uint32_t flags = 0;
  EXPECT_EQ(Scan("files/eicar.com", name, flags), TScanVerdict::Infected);
  EXPECT_EQ(name.rfind("Test.File.Sample", 0), 0u) << name;
  EXPECT_EQ(flags, kEngineFoundVirus);
  EXPECT_EQ(Scan("files/marked.txt", name, flags), TScanVerdict::Infected);
  EXPECT_EQ(name.rfind("Test.Marker.Ndb", 0), 0u) << name;
  EXPECT_EQ(Scan("files/clean.txt", name, flags), TScanVerdict::Clean);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(name, "");
  // A password-protected archive is noted, and infected only when the
  // settings reject such files.
  EXPECT_EQ(Scan("files/locked.zip", name, flags), TScanVerdict::Clean);
  EXPECT_EQ(flags, kEnginePasswordProtected);
  ServerSettings().SetAVRejectPasswordProtected(true);
  EXPECT_EQ(Scan("files/locked.zip", name, flags), TScanVerdict::Infected);
  EXPECT_EQ(name, kPasswordProtectedName);
  // A file that is not there cannot be called clean.
  EXPECT_EQ(Scan("files/none.txt", name, flags), TScanVerdict::NotScanned);
}

// Past one of ClamAV's limits a file is not called clean: the nesting
// depth at the engine's defaults, the entry count and the file size lowered
// in its settings so that the archives stay small. What was found in the
// part that could be scanned stands; the log names the limit.
TEST_F(AntiVirusEngines, OwnEngineLeavesWhatGoesPastItsLimitsUnscanned) {
  testsupport::InstallDkavEngine(install);
  install.Write("DKAV.cfg", "DatabaseFolder=avdb\nMaxFiles=20\nMaxFileSize=1000000\n");
  const std::string eicar = install.Write("files/eicar.bin", EicarTestFile());
  const std::string script = install.Write("files/make.py", kLimitArchivesScript);
  int exitCode = -1;
  std::string output;
  ASSERT_TRUE(RunAndCapture("python3 " + script + " " + install.file("files") + " " + eicar + " 1000000", exitCode, 0,
                            output, 60000));
  ASSERT_EQ(exitCode, 0) << output;
  Select(0, 0, 0, 1);
  testsupport::LogCapture log;
  RecordAntiVirusLog();
  const struct {
    const char* file;
    TScanVerdict verdict;
    const char* name;  // the find, or the limit the log names
  } cases[] = {
      {"nested20.zip", TScanVerdict::NotScanned, "Heuristics.Limits.Exceeded.MaxRecursion"},
      {"many.zip", TScanVerdict::NotScanned, "Heuristics.Limits.Exceeded.MaxFiles"},
      {"big.zip", TScanVerdict::NotScanned, "Heuristics.Limits.Exceeded.MaxFileSize"},
      {"big.bin", TScanVerdict::NotScanned, "Heuristics.Limits.Exceeded.MaxFileSize"},
      {"nested2.zip", TScanVerdict::Infected, "Test.File.Sample"},
      {"manyfirst.zip", TScanVerdict::Infected, "Test.File.Sample"},
      {"small.zip", TScanVerdict::Clean, ""},
      // A header's size is not the size: what inflates to the limit was cut.
      {"liebehind.zip", TScanVerdict::NotScanned, "Heuristics.Limits.Exceeded.MaxFileSize"},
      {"liebefore.zip", TScanVerdict::Infected, "Test.Marker.Ndb"},
      // A file of the limit's size, or an entry extracted to within the
      // engine's last extraction step (8 KiB) of it, may have been cut there.
      {"atlimit.bin", TScanVerdict::NotScanned, "Heuristics.Limits.Exceeded.MaxFileSize"},
      {"belowlimit.bin", TScanVerdict::Clean, ""},
      {"withinstep.zip", TScanVerdict::NotScanned, "Heuristics.Limits.Exceeded.MaxFileSize"},
      {"belowstep.zip", TScanVerdict::Clean, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string name;
    std::uint32_t flags = 0;
    EXPECT_EQ(Scan(std::string("files/") + c.file, name, flags), c.verdict);
    if (c.verdict == TScanVerdict::Infected) {
      EXPECT_EQ(name.rfind(c.name, 0), 0u) << name;
    } else {
      EXPECT_EQ(name, "");
    }
    if (c.verdict == TScanVerdict::NotScanned) {
      EXPECT_TRUE(log.Contains(std::string(c.file) + "' could not be scanned: " + c.name));
    }
  }
}

// Why the engine is not ready, in the log and as the problem text the
// console shows: the folder the library was looked for in, the signature
// folder the engine looked in.
TEST_F(AntiVirusEngines, WhyTheOwnEngineIsNotReadyNamesTheFolder) {
  Select(0, 0, 0, 1);
  testsupport::LogCapture log;
  RecordAntiVirusLog();
  TAntiVirusEngineInfo info;
  std::string problem;
  EXPECT_FALSE(ReadAntiVirusEngineStatus(info, problem));
  EXPECT_NE(problem.find(install.file("DKAV.so")), std::string::npos) << problem;
  EXPECT_TRUE(log.Contains(install.file("DKAV.so"))) << problem;

  testsupport::InstallDkavEngine(install);
  install.Write("empty/readme.txt", "");
  for (const std::string& folder : {std::string("empty"), std::string("missing")}) {
    SCOPED_TRACE(folder);
    install.Write("DKAV.cfg", "DatabaseFolder=" + folder + "\n");
    EXPECT_FALSE(ReadAntiVirusEngineStatus(info, problem));
    EXPECT_EQ(problem.rfind("The DKAV engine is not ready: ", 0), 0u) << problem;
    EXPECT_NE(problem.find("'" + install.file(folder) + "'"), std::string::npos) << problem;
    EXPECT_TRUE(log.Contains(install.file(folder))) << problem;
  }
  install.Write("DKAV.cfg", "DatabaseFolder=avdb\n");
  EXPECT_TRUE(ReadAntiVirusEngineStatus(info, problem));
  EXPECT_EQ(problem, "");
  // Unloaded again after the reading.
  Select(0, 0, 0, 0);
  EXPECT_FALSE(ReadAntiVirusEngineStatus(info, problem));
  EXPECT_EQ(problem, "No engine is selected");
}

// ClamAV's own complaint about a folder without signatures reaches the
// anti-virus log; nothing is written to standard error.
TEST_F(AntiVirusEngines, ClamAVsOwnMessagesGoToTheLogAndNotToStandardError) {
  testsupport::InstallDkavEngine(install);
  install.Write("empty/readme.txt", "");
  install.Write("DKAV.cfg", "DatabaseFolder=empty\n");
  Select(0, 0, 0, 1);
  testsupport::LogCapture log;
  RecordAntiVirusLog();
  const std::string captured = install.file("stderr.txt");
  std::fflush(stderr);
  const int saved = ::dup(2);
  ASSERT_GE(saved, 0);
  const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ::dup2(file, 2);
  ::close(file);
  TAntiVirusEngineInfo info;
  std::string problem;
  const bool ready = ReadAntiVirusEngineStatus(info, problem);
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_FALSE(ready);
  EXPECT_EQ(testsupport::TempDir::read(captured), "");
  EXPECT_TRUE(log.Contains("Antivirus - LibClamAV Error: cli_loaddbdir: No supported database files found"));
}

TEST_F(AntiVirusEngines, SelectionAndFailures) {
  install.Write("f.txt", "x INFECTED-MARK");
  std::string name;
  std::uint32_t flags = 0;
  // Nothing selected: nothing to ask, every file clean.
  EXPECT_FALSE(InitAntiVirusEngines());
  EXPECT_EQ(Scan("f.txt", name, flags), TScanVerdict::Clean);
  // Selected but not there: the file is not scanned.
  Select(0, 0, 0, 1);
  EXPECT_FALSE(InitAntiVirusEngines());
  EXPECT_EQ(Scan("f.txt", name, flags), TScanVerdict::NotScanned);
  // An engine without signatures is not ready.
  testsupport::InstallDkavEngine(install);
  install.Write("DKAV.cfg", "DatabaseFolder=empty\n");
  install.Write("empty/readme.txt", "");
  Select(0, 0, 0, 1);
  EXPECT_EQ(Scan("f.txt", name, flags), TScanVerdict::NotScanned);
  // One engine missing beside one that finds nothing: still not scanned.
  install.Write("DKAV.cfg", "DatabaseFolder=avdb\n");
  testsupport::InstallFakeSymantec(install);
  Select(1, 1, 0, 0);
  install.Write("g.txt", "plain");
  EXPECT_EQ(Scan("g.txt", name, flags), TScanVerdict::NotScanned);
  // Only a value of exactly 1 selects an engine.
  Select(0, 2, 0, 0);
  EXPECT_FALSE(InitAntiVirusEngines());
}

TEST_F(AntiVirusEngines, EnginesAreAskedInOrderUntilOneFinds) {
  testsupport::InstallFakeAvast(install);
  testsupport::InstallFakeSymantec(install);
  testsupport::InstallDkavEngine(install);
  install.Write("f.txt", "x INFECTED-MARK");
  install.Write("err.txt", "ERROR-MARK");
  const struct {
    int avast, symantec, dkav;
    const char* file;
    TScanVerdict verdict;
    const char* name;
  } cases[] = {
      {1, 1, 1, "f.txt", TScanVerdict::Infected, "Fake.Avast.Marker"},
      {0, 1, 1, "f.txt", TScanVerdict::Infected, "Fake.Symantec.Marker"},
      {0, 0, 1, "f.txt", TScanVerdict::Infected, "Test.Marker.Ndb"},
      // The client's error leaves the file unscanned unless a later engine finds it.
      {0, 1, 0, "err.txt", TScanVerdict::NotScanned, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.avast) + std::to_string(c.symantec) + std::to_string(c.dkav) + c.file);
    Select(c.avast, c.symantec, 0, c.dkav);
    std::string name;
    std::uint32_t flags = 0;
    EXPECT_EQ(Scan(c.file, name, flags), c.verdict);
    EXPECT_EQ(name.rfind(c.name, 0), 0u) << name;
  }
}

TEST_F(AntiVirusEngines, AvastPasswordRepairAndInformation) {
  testsupport::InstallFakeAvast(install);
  Select(1, 0, 0, 0);
  install.Write("p.zip", "PASSWORD-MARK");
  install.Write("bad.txt", "a INFECTED-MARK b");
  std::string name;
  std::uint32_t flags = 0;
  EXPECT_EQ(Scan("p.zip", name, flags), TScanVerdict::Clean);
  EXPECT_EQ(flags, kEnginePasswordProtected);
  // Several scans: each on an instance of its own, the first one kept.
  EXPECT_EQ(Scan("bad.txt", name, flags), TScanVerdict::Infected);
  EXPECT_EQ(name, "Fake.Avast.Marker");
  ASSERT_TRUE(RepairFileWithEngines(install.file("bad.txt")));
  EXPECT_EQ(install.Read("bad.txt"), "a repaired-mark b");
  EXPECT_EQ(Scan("bad.txt", name, flags), TScanVerdict::Clean);
  EXPECT_FALSE(RepairFileWithEngines(install.file("bad.txt")));

  TAntiVirusEngineInfo info;
  ASSERT_TRUE(GetAntiVirusEngineInfo(info));
  EXPECT_EQ(info.Date(), "12/15/2026");
  EXPECT_EQ(info.Version(), "1b.2c.3d");
  EXPECT_EQ(info.Size(), 4242);
  EXPECT_EQ(VirusDatabaseDateText(), "12/15/2026");
}

TEST(AntiVirusEngineTexts, AvastInformationBlock) {
  const struct {
    std::uint32_t version;
    const char* date;
    const char* shownVersion;
    const char* shownDate;
  } cases[] = {
      {0x0A1B2C3D, "15.12.2026", "1b.2c.3d", "12/15/2026"},
      {0x00012345, " 1.2.2027 ", "01.23.45", "2/1/2027"},
      {0x5, "31.02.2026", "05", "31.02.2026"},
      {0x123, "garbage", "01.23", "garbage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    unsigned char block[23] = {};
    for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<unsigned char>(c.version >> (8 * i));
    block[8] = 7;
    std::memcpy(block + 12, c.date, std::min<std::size_t>(11, std::strlen(c.date)));
    std::string version, date;
    std::int32_t count = 0;
    AvastVpsInfo(block, version, count, date);
    EXPECT_EQ(version, c.shownVersion);
    EXPECT_EQ(date, c.shownDate);
    EXPECT_EQ(count, 7);
  }
}

TEST(AntiVirusEngineTexts, AvgReplies) {
  const struct {
    const char* reply;
    int code;
    const char* name;
  } cases[] = {
      {"403 File infected: Fake.Avg.Marker \r\n", 403, "Fake.Avg.Marker"},
      {"403 Infected\r\n", 403, kUnknownVirus},
      {"403 x:  \r\n", 403, kUnknownVirus},
      {"220-first\r\n220-second\r\n200 OK\r\n", 200, kUnknownVirus},
      {"200 OK", 0, kUnknownVirus},  // not complete
      {"2x0 odd\r\n", 0, kUnknownVirus},
      {"\n", 0, kUnknownVirus},
      {"", 0, kUnknownVirus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(AvgReplyCode(c.reply), c.code);
    if (c.code == 403) {
      EXPECT_EQ(AvgVirusName(c.reply), c.name);
    }
  }
  std::string version, date;
  AvgGreetingInfo("220-AVG daemon\r\n220-Ready\r\n220 AVG\tengine: 8.5.1 2026-12-01\r\n", version, date);
  EXPECT_EQ(version, "8.5.1");
  EXPECT_EQ(date, "12/1/2026");
  AvgGreetingInfo("220-a\r\n220-b\r\n220 a b 9 yesterday\r\n", version, date);
  EXPECT_EQ(date, "yesterday");
  AvgGreetingInfo("220 only one line\r\n", version, date);
  EXPECT_EQ(version, "");
}

// A daemon that greets, then answers one SCAN line as the script says.
struct AvgDaemon {
  explicit AvgDaemon(std::string answer, bool silent = false)
      : server("127.0.0.1", [this, answer, silent](int handle) {
          if (silent) {
            char c;
            ::recv(handle, &c, 1, 0);  // until the client gives up
            return;
          }
          const std::string greeting = "220-AVG daemon\r\n220-Ready\r\n220 AVG engine: 8.5.1 2026-12-01\r\n";
          ::send(handle, greeting.data(), greeting.size(), MSG_NOSIGNAL);
          std::string line;
          char c;
          while (line.find("\r\n") == std::string::npos && ::recv(handle, &c, 1, 0) == 1) line += c;
          {
            std::lock_guard<std::mutex> guard(mutex);
            lines.push_back(line);
          }
          if (!line.empty()) ::send(handle, answer.data(), answer.size(), MSG_NOSIGNAL);
        }) {
    SetAvgDaemonAddress("127.0.0.1", server.port());
  }
  std::mutex mutex;
  std::vector<std::string> lines;
  testsupport::LoopbackServer server;
};

TEST_F(AntiVirusEngines, AvgDaemonExchanges) {
  install.Write("a b.txt", "x");
  std::string name;
  std::uint32_t flags = 0;
  {
    AvgDaemon daemon("403 Virus found: Fake.Avg.Marker\r\n");
    Select(0, 0, 1, 0);
    EXPECT_EQ(Scan("a b.txt", name, flags), TScanVerdict::Infected);
    EXPECT_EQ(name, "Fake.Avg.Marker");
    ASSERT_EQ(daemon.lines.size(), 1u);
    EXPECT_EQ(daemon.lines[0], "SCAN \"" + install.file("a b.txt") + "\"\r\n");
    TAntiVirusEngineInfo info;
    ASSERT_TRUE(GetAntiVirusEngineInfo(info));
    EXPECT_EQ(info.Version(), "8.5.1");
    EXPECT_EQ(info.Date(), "12/1/2026");
  }
  {
    AvgDaemon daemon("403 Infected\r\n");
    EXPECT_EQ(Scan("a b.txt", name, flags), TScanVerdict::Infected);
    EXPECT_EQ(name, kUnknownVirus);
  }
  {
    AvgDaemon daemon("200 OK\r\n");
    EXPECT_EQ(Scan("a b.txt", name, flags), TScanVerdict::Clean);
  }
  {
    AvgDaemon daemon("", true);
    SetAvgReplyTimeout(200);
    EXPECT_EQ(Scan("a b.txt", name, flags), TScanVerdict::NotScanned);
  }
  // Nobody listening.
  SetAvgDaemonAddress("127.0.0.1", 1);
  EXPECT_EQ(Scan("a b.txt", name, flags), TScanVerdict::NotScanned);
}

TEST_F(AntiVirusEngines, ThreadsLoadTheEnginesOnce) {
  testsupport::InstallFakeAvast(install);
  Select(1, 0, 0, 0);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { ready += InitAntiVirusEngines() ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ready, 4);
}

}  // namespace
