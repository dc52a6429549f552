// Scoring 1,000 messages with the whole rule set the system's spam filter
// package installs (/usr/share/spamassassin; skipped when it is missing) at
// score set 0 (no block lists, no Bayes) with the built-in eval tests on,
// and, as a yardstick in the same run, the peer program of that package
// scoring the same 1,000 messages in one process (its mbox mode, network
// tests off). Both report messages per second; ours also the rules loaded
// and the rules evaluated per message. The messages are the comparison
// fixtures of the tests, varied so that no two are the same.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "antispam/SpamAssassinProcessUnit.h"
#include "antispam/SpamEvalTests.h"
#include "antispam/SpamAssassinUnit.h"
#include "foundation/ProcessRunner.h"
#include "foundation/StringUnit.h"

namespace {

constexpr int kMessages = 1000;
const char* const kRuleFolder = "/usr/share/spamassassin";
const char* const kPeer = "/usr/bin/spamassassin";

struct TFixture {
  TFixture() {
    folder = std::filesystem::temp_directory_path() / ("corvane-rules-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::string> bases;
    for (const auto& entry : std::filesystem::directory_iterator(CORVANE_BENCH_DATA "/spamrules"))
      if (entry.path().extension() == ".eml") {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        bases.push_back(text.str());
      }
    std::string mbox;
    for (int i = 0; !bases.empty() && i < kMessages; ++i) {
      std::string message;
      message += "X-Bench-Number: " + std::to_string(i) + "\r\n";
      for (const std::string& line : SplitLines(bases[static_cast<std::size_t>(i) % bases.size()]))
        message += line + "\r\n";
      message += "Line " + std::to_string(i) + " of the benchmark, with some words to vary the body.\r\n";
      const std::string file = (folder / ("m" + std::to_string(i) + ".tmp")).string();
      std::ofstream(file, std::ios::binary) << message;
      files.push_back(file);
      mbox += "From bench@example.org Mon Dec 14 18:30:15 2026\n" + message + "\n";
    }
    mboxFile = (folder / "all.mbox").string();
    std::ofstream(mboxFile, std::ios::binary) << mbox;
  }
  ~TFixture() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  std::filesystem::path folder;
  std::vector<std::string> files;
  std::string mboxFile;
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void BM_SpamRules_Score1000(benchmark::State& state) {
  if (!std::filesystem::exists(std::string(kRuleFolder) + "/72_active.cf")) {
    state.SkipWithError("the system rule set is not installed");
    return;
  }
  auto rules = std::make_shared<TSARuleSet>();
  for (char digit = '1'; digit <= '9'; ++digit)
    LoadRuleFiles(*rules, std::string(kRuleFolder) + "/" + digit + "*.cf");
  ApplyLoadDefaults(*rules);
  rules->Settings.UseBayes = 0;
  rules->Settings.UseRBL = 0;
  rules->Settings.UseSURBL = 0;
  RegisterSpamEvalTests();
  const std::shared_ptr<const TSARuleSet> set = rules;
  TSAScoreContext context;
  context.MaxBodyBytes = 256 * 1024;
  int evaluated = 0;
  for (const TSAFilter& rule : set->Rules) evaluated += rule.Kind == rkMeta || GetRuleScore(rule, 0) != 0;
  for (auto _ : state) {
    double total = 0;
    for (const std::string& file : Fixture().files) {
      total += ScoreSpamAssassinWith(set, file, context, false);
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["rules"] = static_cast<double>(set->Rules.size());
  state.counters["rules_evaluated"] = evaluated;
  state.counters["messages_per_second"] = benchmark::Counter(
      static_cast<double>(Fixture().files.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpamRules_Score1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SpamRules_Peer1000(benchmark::State& state) {
  if (!std::filesystem::exists(kPeer)) {
    state.SkipWithError("the peer program is not installed");
    return;
  }
  for (auto _ : state) {
    int exitCode = 0;
    std::string output;
    RunAndCapture(std::string(kPeer) + " -L --mbox \"" + Fixture().mboxFile + "\"", exitCode, kShowHidden, output,
                  30 * 60 * 1000);
    benchmark::DoNotOptimize(output);
  }
  state.counters["messages_per_second"] = benchmark::Counter(
      static_cast<double>(Fixture().files.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpamRules_Peer1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
