// The program's own anti-virus engine (ClamAV behind "DKAV.so", loaded once
// as a server keeps it) against the clamscan program on the same 40 files
// with the same signature database, in paired rounds: clamscan's wall time
// (its start and database load included, as an external scanner pays them
// for every file list it gets) against ours for the whole set. A second row
// times our scan of one file alone.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "antispam/AntiVirusEngines.h"
#include "foundation/ProcessRunner.h"
#include "store/settings/ServerSettingsState.h"
#include "support/AntiVirusInstall.h"

namespace {

struct TEngineBenchFixture {
  TEngineBenchFixture() {
    install.WithSettingsLoaded();
    testsupport::InstallDkavEngine(install);
    ServerSettings().SetAVEngineAvast(0);
    ServerSettings().SetAVEngineSymantec(0);
    ServerSettings().SetAVEngineAvg(0);
    ServerSettings().SetAVEngineDkav(1);
    std::string text;
    for (int line = 0; line < 2000; ++line) text += "Line " + std::to_string(line) + " of an ordinary attachment.\r\n";
    for (int i = 0; i < 40; ++i) {
      std::string content = i % 10 == 0 ? EicarTestFile() : text + std::to_string(i);
      files.push_back(install.Write("files/f" + std::to_string(i) + ".bin", content));
    }
    ready = InitAntiVirusEngines();
  }
  ~TEngineBenchFixture() { DoneAntiVirusEngines(); }
  testsupport::TestInstallation install;
  std::vector<std::string> files;
  bool ready = false;
};

TEngineBenchFixture& EngineFixture() {
  static TEngineBenchFixture fixture;
  fixture.install.Use();
  return fixture;
}

int ScanAllOurs(const std::vector<std::string>& files) {
  int found = 0;
  for (const std::string& f : files) {
    std::string name;
    std::uint32_t flags = 0;
    if (ScanFileWithEngines(f, name, flags) == TScanVerdict::Infected) ++found;
  }
  return found;
}

void BM_OwnEngineVsClamscan(benchmark::State& state) {
  TEngineBenchFixture& f = EngineFixture();
  if (!f.ready) return state.SkipWithError("the engine did not load");
  if (!std::filesystem::exists("/usr/bin/clamscan")) return state.SkipWithError("clamscan is not installed");
  std::vector<std::string> args = {"/usr/bin/clamscan", "--no-summary", "--quiet", "-d", f.install.file("avdb/")};
  args.insert(args.end(), f.files.begin(), f.files.end());
  TPairedRounds rounds;
  int found = 0, exitCode = 0;
  for (auto _ : state)
    rounds.Round([&] { RunArgvAndWait(args, exitCode, kInfiniteTimeout); }, [&] { found = ScanAllOurs(f.files); });
  if (found != 4) state.SkipWithError("the engine missed a planted file");
  if (exitCode != 1) state.SkipWithError("clamscan found nothing");
  rounds.Report(state, "clamscan_ms", "ours_ms");
}
BENCHMARK(BM_OwnEngineVsClamscan)->MinTime(2.0)->Unit(benchmark::kMillisecond);

void BM_OwnEngineOneFile(benchmark::State& state) {
  TEngineBenchFixture& f = EngineFixture();
  if (!f.ready) return state.SkipWithError("the engine did not load");
  for (auto _ : state) {
    std::string name;
    std::uint32_t flags = 0;
    benchmark::DoNotOptimize(ScanFileWithEngines(f.files[1], name, flags));
  }
}
BENCHMARK(BM_OwnEngineOneFile)->Unit(benchmark::kMicrosecond);

}  // namespace
