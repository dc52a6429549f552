// A global black and white rule file of 10,000 lines applied to 1,000
// messages, one message per iteration, so the time shown is the time per
// message. No rule matches, so every line is read for every message: the
// lines are mostly addresses and domains, as such lists are, with some
// sender, IP, header and body rules among them.
#include "contentfilter/FilterRules.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchInstallation.h"
#include "foundation/FileUnit.h"
#include "message/SMTPConnection.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

namespace {

constexpr int kRuleLines = 10000;
constexpr int kMessages = 1000;

struct TRulesFixture {
  TRulesFixture() {
    installation.WithSettingsLoaded();
    const std::string folder = installation.Install();
    std::string rules = "0\n";
    for (int i = 0; i < kRuleLines - 1; ++i) {
      const std::string n = std::to_string(i);
      switch (i % 20) {
        case 0: rules += "S~spammer" + n + ".test\n"; break;
        case 1: rules += "10." + std::to_string(i % 250) + "." + std::to_string(i / 250 % 250) + ".*\n"; break;
        case 2: rules += "~Subject: offer number " + n + "\n"; break;
        case 3: rules += "3:B~cheap pills " + n + "\n"; break;
        case 4: case 5: case 6: case 7: rules += "*@bulk" + n + ".test\n"; break;
        default: rules += (i % 2 ? "@domain" : "someone@list") + n + ".test\n"; break;
      }
    }
    ruleFile = folder + "config/filter.dat";
    SaveStringToFile(rules, ruleFile);
    for (int i = 0; i < kMessages; ++i) {
      const std::string n = std::to_string(i);
      const std::string text = "From: sender" + n + "@example.org\r\nTo: user@example.com\r\nSubject: report " + n +
                               "\r\n\r\nThe figures for this quarter are attached.\r\nRegards\r\n.\r\n";
      const std::string file = folder + "messages/" + n + ".eml";
      SaveStringToFile(text, file);
      TSMTPConnection m;
      m.Sender = "sender" + n + "@example.org";
      SetRecipientList(m, "user@example.com");
      m.MessageFile = file;
      m.MessageSize = static_cast<std::uint32_t>(text.size());
      m.HasRemoteIP = true;
      m.RemoteIP = "192.0.2." + std::to_string(i % 250);
      messages.push_back(std::move(m));
    }
  }
  testsupport::TestInstallation installation;
  std::string ruleFile;
  std::vector<TSMTPConnection> messages;
};

TRulesFixture& Fixture() {
  static TRulesFixture fixture;
  fixture.installation.Use();
  return fixture;
}

void BM_RuleFilePerMessage(benchmark::State& state) {
  TRulesFixture& f = Fixture();
  std::size_t next = 0;
  for (auto _ : state) {
    TSMTPConnection& m = f.messages[next++ % f.messages.size()];
    std::uint8_t deleteFlag = 0;
    const std::uint8_t result = ApplyRuleFile(m, f.ruleFile, deleteFlag, "", kRuleLevelGlobal);
    if (result != 1) state.SkipWithError("a rule matched");
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RuleFilePerMessage)->Iterations(kMessages)->Unit(benchmark::kMicrosecond);

}  // namespace
