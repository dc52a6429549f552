// Expanding a message template: a 20-token template against a 100 kB
// message, 100,000 times, with the template language (each value read from
// the message file when its token is met) and, as a yardstick, a plain
// replacement of the same tokens by values computed once beforehand.
#include "message/SystemVariableUnit.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/StringUnit.h"

namespace {

// Twenty tokens, each written as %%Name%%; BM_PlainReplace finds them by pairing successive "%%"
// marks, so a token name must not itself contain "%%".
const char* const kTemplate =
    "Dear %%To_Name%% (%%To_Email%%), a message from %%From_Name%% <%%From_Email%%> "
    "about \"%%Subject%%\" sent by %%Sender%% via %%IP%% to %%Recipient%% "
    "[%%Current_Recipient%%, %%Recipient_Alias%% at %%Recipient_Domain%%] of %%Size%% kB "
    "scored %%SpamHits%% (%%SpamPercentage%% percent), alias %%From_Alias%%@%%From_Domain%%, "
    "sender %%Sender_Alias%% at %%Sender_Domain%%, to %%To_Alias%% at %%To_Domain%%.";

struct TFixture {
  TFixture() {
    // The process id in the folder name keeps two benchmark runs at once from writing the same
    // message file.
    folder = std::filesystem::temp_directory_path() / ("corvane-template-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "message.tmp").string();
    // The headers come first, then body lines are appended until the text reaches 100 * 1024
    // bytes, so expansion works against a message file of that size.
    std::string message =
        "Received: from relay.example.net ([192.0.2.1])\r\n        by mail.example.com with ESMTP id ABC12345\r\n"
        "From: \"John Smith\" <john@example.com>\r\nTo: Jane Doe <jane@example.org>\r\n"
        "Subject: =?utf-8?Q?Quarterly_report?= and figures\r\nMessage-Id: <1234@example.com>\r\n"
        "Content-Type: text/plain\r\n\r\n";
    while (message.size() < 100 * 1024) message += "A line of body text that the template never reads.\r\n";
    // The final ".\r\n" is added after the padding, so it is counted in MessageSize.
    message += ".\r\n";
    // Binary mode writes each "\r\n" unchanged, so the file's length equals message.size() as
    // recorded in MessageSize.
    std::ofstream(file, std::ios::binary) << message;
    record.MessageFile = file;
    record.MessageSize = static_cast<std::uint32_t>(message.size());
    record.Sender = "john@example.com";
    record.Recipients = "<jane@example.org>;<bob@example.net>;";
    record.RecipientCount = 2;
    record.SpamScore = 1234;
    record.BayesScore = 9512;
    record.VirusName = "none";
    record.HasRemoteIP = true;
    record.RemoteIP = "192.0.2.1";
  }
  // Runs at program exit, because the fixture lives in a function-local static.
  ~TFixture() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
  TSMTPConnection record;
};

// Built on the first call from either benchmark and then shared, so the message file is written
// once per run.
TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void BM_TemplateExpand(benchmark::State& state) {
  const TSMTPConnection& record = Fixture().record;
  const std::string text = kTemplate;
  for (auto _ : state) benchmark::DoNotOptimize(ExpandSystemVariables(record, text));
  state.SetItemsProcessed(state.iterations());
}
// A fixed iteration count gives both benchmarks the same 100,000 runs, so their totals compare
// directly.
BENCHMARK(BM_TemplateExpand)->Iterations(100000)->Unit(benchmark::kMicrosecond);

void BM_PlainReplace(benchmark::State& state) {
  const TSMTPConnection& record = Fixture().record;
  // The values, computed once: what a replacement without the language
  // would be handed.
  std::vector<std::pair<std::string, std::string>> values;
  const std::string text = kTemplate;
  // Each pass pairs one "%%" with the next; for "Dear %%To_Name%%", at is 5, close is 14, and the
  // token is substr(5, 11) = "%%To_Name%%". The next search starts after the closing pair.
  for (std::size_t at = text.find("%%"); at != std::string::npos;) {
    const std::size_t close = text.find("%%", at + 2);
    if (close == std::string::npos) break;
    const std::string token = text.substr(at, close + 2 - at);
    // Each value is what ExpandSystemVariables gives for that token on its own, computed here
    // outside the timed loop.
    values.emplace_back(token, ExpandSystemVariables(record, token));
    at = text.find("%%", close + 2);
  }
  for (auto _ : state) {
    // A fresh copy each iteration, since StrReplace edits out in place and a second pass would
    // find no tokens left.
    std::string out = text;
    for (const auto& [token, value] : values) StrReplace(out, token, value, false, true);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainReplace)->Iterations(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
