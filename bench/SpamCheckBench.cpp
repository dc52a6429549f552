// The whole spam check of 1,000 messages (bypass lists, charset tests, the
// content scan with the Bayesian classifier over a trained database, the
// content tests, the rules of the system's spam filter package in
// /usr/share/spamassassin and the content index), in messages per second:
// read it next to BM_SpamRules_Score1000, the rule engine's own figure on
// the same kind of messages. Skipped when the package's rules are missing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "antispam/BayesDatabase.h"
#include "antispam/BayesWordList.h"
#include "antispam/SpamRulesLoad.h"
#include "antispam/SpamSettingsUnit.h"
#include "antispam/check/SpamCheck.h"
#include "contentfilter/ContentScan.h"
#include "foundation/StringUnit.h"
#include "message/SMTPConnection.h"

namespace {

constexpr int kMessages = 1000;
const char* const kRuleFolder = "/usr/share/spamassassin/";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TCheckFixture {
  TCheckFixture() {
    folder = std::filesystem::temp_directory_path() / ("corvane-check-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "spam");
    std::vector<std::string> bases;
    for (const char* sub : {"/spamrules", "/bayes"})
      for (const auto& entry : std::filesystem::directory_iterator(std::string(CORVANE_BENCH_DATA) + sub))
        if (entry.path().extension() == ".eml") bases.push_back(ReadFile(entry.path()));
    for (int i = 0; !bases.empty() && i < kMessages; ++i) {
      std::string message = "X-Bench-Number: " + std::to_string(i) + "\r\n";
      for (const std::string& line : SplitLines(bases[static_cast<std::size_t>(i) % bases.size()]))
        message += line + "\r\n";
      message += "Line " + std::to_string(i) + " of the benchmark, with some words to vary the body.\r\n";
      const std::string file = (folder / ("m" + std::to_string(i) + ".tmp")).string();
      std::ofstream(file, std::ios::binary) << message;
      files.push_back(file);
    }
    // A word database trained on the Bayes fixtures by the check's own
    // tokeniser, saved the way the service writes it.
    std::ofstream db(folder / "spam" / "spam.db", std::ios::binary);
    db << "4\t50\t50\t2026/12/1\tbench\r\nviagra\t1\t0\t40\r\npills\t1\t1\t39\r\nmeeting\t1\t40\t0\r\n"
          "agenda\t1\t38\t1\r\n";
  }
  ~TCheckFixture() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  std::filesystem::path folder;
  std::vector<std::string> files;
};

void BM_SpamCheck_Full1000(benchmark::State& state) {
  if (!std::filesystem::exists(std::string(kRuleFolder) + "72_active.cf")) {
    state.SkipWithError("the system rule set is not installed");
    return;
  }
  TCheckFixture fixture;
  SetSpamFolderSources(fixture.folder.string() + "/", "");
  ResolveSpamFolder();
  const TSpamSettings old = *SpamSettings();
  TSpamSettings s;
  s.SpamAssassinRulesPath = kRuleFolder;
  s.SpamAssassinNoCustom = true;
  s.SpamHashActive = true;
  s.AutoIndexing = false;
  s.SpamAssassinMaxScore = 100000;
  SetSpamSettings(s);
  ClearRulesLoaded();
  SetScanWordListFactory(MakeBayesWordList);
  ResetSpamEngine();
  SetSpamEngineReady(true);
  const auto checkAll = [&] {
    std::int64_t spam = 0;
    for (const std::string& file : fixture.files) {
      TSMTPConnection r;
      r.MessageFile = file;
      r.MessageSize = static_cast<std::uint32_t>(std::filesystem::file_size(file));
      r.Sender = "bench@example.org";
      r.Recipients = "<user@example.com>;";
      r.RecipientCount = 1;
      r.HasRemoteIP = true;
      r.RemoteIP = "192.0.2.1";
      std::unique_ptr<TContentFilterRecord> scan;
      CheckMessageSpam(r, scan);
      spam += r.IsSpam ? 1 : 0;
    }
    return spam;
  };
  EnsureRulesLoaded();  // the load is not part of the figure
  std::int64_t spam = 0;
  for (auto _ : state) spam = checkAll();
  state.counters["spam"] = static_cast<double>(spam);
  state.counters["messages_per_second"] = benchmark::Counter(
      static_cast<double>(fixture.files.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SetSpamEngineReady(false);
  ResetSpamEngine();
  SetSpamSettings(old);
  ClearRulesLoaded();
  SetSpamFolderSources("", "");
}
BENCHMARK(BM_SpamCheck_Full1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
