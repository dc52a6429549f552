// The run file of a mailing-list message, which every list distribution
// reads for each unfinished run in the temp folder:
// - Read: 1,000,000 failed ranges written in falling order against the same
//   ranges rising (the yardstick), paired rounds; the ratio stays near 1
//   when the order costs one sort, not a move of every range read so far;
// - Resume: a run whose failed members are every other one of 2n members
//   (n one-member ranges), all remote, taken up and sent again: batches of
//   up to 100 recipients and one save of the run file a batch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "BenchRatio.h"
#include "delivery/ListRunFile.h"
#include "delivery/ListThread.h"
#include "foundation/FileUnit.h"
#include "store/settings/ServerSettingsState.h"
#include "support/TestInstallation.h"

namespace {

std::string ListRunBenchText(std::size_t ranges, bool falling) {
  TListRun run;
  run.List.SetAliases("news");
  run.Domain = "example.com";
  std::string text = FormatListRun(run);
  std::string failed;
  failed.reserve(ranges * 16);
  for (std::size_t n = 0; n < ranges; ++n) {
    const std::size_t i = falling ? ranges - 1 - n : n;
    if (!failed.empty()) failed += ';';
    failed += std::to_string(2 * i) + "-" + std::to_string(2 * i + 1);
  }
  const std::size_t at = text.find("Failed=") + 7;
  return text.substr(0, at) + failed + text.substr(text.find("\r\n", at));
}

void BM_ListRun_ReadFallingAgainstRising(benchmark::State& state) {
  const std::size_t ranges = static_cast<std::size_t>(state.range(0));
  const std::string rising = ListRunBenchText(ranges, false);
  const std::string falling = ListRunBenchText(ranges, true);
  TPairedRounds rounds;
  for (auto _ : state) {
    TListRun a, b;
    rounds.Round([&] { benchmark::DoNotOptimize(ParseListRun(rising, a)); },
                 [&] { benchmark::DoNotOptimize(ParseListRun(falling, b)); });
    if (a.Failed != b.Failed || a.Failed.size() != ranges) state.SkipWithError("the orders read differently");
  }
  rounds.Report(state, "rising_ms", "falling_ms");
}

testsupport::TestInstallation& ListRunBenchInstallation() {
  static testsupport::TestInstallation* installation = [] {
    static testsupport::TestInstallation made;
    made.WithSettingsLoaded().WithTempFolder().WithHostName("mail.example.com").WithDomain("example.com").WithDomainQuery();
    return &made;
  }();
  installation->Use();
  ServerSettings().SetDirectDelivery(false);
  ServerSettings().SetMaxMTARecipients(1000);
  ServerSettings().SetSpamEngineActive(false);
  return *installation;
}

void BM_ListRun_ResumeOneMemberRanges(benchmark::State& state) {
  testsupport::TestInstallation& installation = ListRunBenchInstallation();
  const std::size_t ranges = static_cast<std::size_t>(state.range(0));
  std::string members;
  for (std::size_t i = 0; i < 2 * ranges; ++i) members += "m" + std::to_string(i) + "@remote.example\r\n";
  TListRun run;
  run.List.SetAliases("news");
  run.Domain = "example.com";
  run.Sender = "<poster@remote.example>";
  run.Next = 2 * ranges;
  for (std::size_t i = 0; i < ranges; ++i) run.Failed.push_back({2 * i + 1, 2 * i + 2});
  const std::string runText = FormatListRun(run);
  const std::string message =
      "From: Poster <poster@remote.example>\r\nTo: news@example.com\r\nSubject: again\r\n\r\nbody\r\n.\r\n";
  std::size_t copies = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(installation.Native("mail/forward"));
    const std::string copy = installation.Write("temp/run.tmp", message);
    installation.Write("temp/run.tmp" + std::string(kListMembersExt), members);
    installation.Write("temp/run.tmp" + std::string(kListRunExt), runText);
    state.ResumeTiming();
    if (ResumeListRuns() != 1) state.SkipWithError("the run was not taken up");
    if (!WaitForListThreads(std::chrono::minutes(10))) state.SkipWithError("the run did not end");
    state.PauseTiming();
    if (std::filesystem::exists(copy)) state.SkipWithError("the run was kept");
    copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(installation.Native("mail/forward")))
      copies += entry.path().extension() == ".tmp";
    state.ResumeTiming();
  }
  state.counters["ranges"] = static_cast<double>(ranges);
  state.counters["queue_files"] = static_cast<double>(copies);
}

}  // namespace

BENCHMARK(BM_ListRun_ReadFallingAgainstRising)
    ->Name("ListRun/ReadFallingAgainstRising")
    ->ArgName("ranges")
    ->Arg(1000000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListRun_ResumeOneMemberRanges)
    ->Name("ListRun/ResumeOneMemberRanges")
    ->ArgName("ranges")
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
