// The one-pass content scan of a 10 MB message (a base64-encoded text part)
// with 20 body conditions, and, as a yardstick in the same run, `grep -c`
// of the same 20 patterns (fixed strings, any letter case) over the same
// text already decoded. BM_ContentScanVsGrep pairs the two in each round
// (grep's wall time, process start included, against the scan's) and
// prints the ratio.
#include "contentfilter/ContentScan.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "contentfilter/FilterConditions.h"
#include "foundation/mime/Base64.h"
#include "message/SMTPConnection.h"

namespace {

// The decoded text is built to three quarters of this size because base64 turns every 3 bytes into
// 4, so the encoded body comes to about 10 MB before the line breaks are added.
constexpr std::size_t kMessageBytes = 10 * 1024 * 1024;

// Built once on first call and shared by the fixture's conditions and by the grep command, so both
// sides search for the same 20 strings.
const std::vector<std::string>& Patterns() {
  static const std::vector<std::string> patterns = {
      "viagra",       "casino",         "lottery winner", "wire transfer", "bank account",  "click here",
      "unsubscribe",  "free money",     "act now",        "limited offer", "password reset", "bitcoin wallet",
      "dear friend",  "inheritance",    "urgent reply",   "100% free",     "no prescription", "crypto",
      "final notice", "quarterly figures"};
  return patterns;
}

// Made once through Fixture() and kept for the whole run: a folder named by process id holding the
// decoded text for grep and the base64 message for the scan, plus one body condition per pattern.
struct TFixture {
  TFixture() {
    folder = std::filesystem::temp_directory_path() / ("corvane-scan-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const char* const words[] = {"the", "report", "for", "this", "quarter", "shows", "growth", "in", "all",
                                 "regions", "and", "we", "expect", "more", "next", "year"};
    std::string text;
    std::size_t n = 0;
    // n counts words over the whole text, so each line cycles on through the 16 words, stopping
    // once it reaches 70 characters.
    while (text.size() < kMessageBytes * 3 / 4) {
      std::string line;
      while (line.size() < 70) line += std::string(words[n++ % 16]) + " ";
      // The phrase goes only on lines whose running word count ends on a multiple of 997; the
      // paired benchmark skips with an error when grep counts no matching line.
      if (n % 997 == 0) line += "quarterly figures ";
      text += line + "\r\n";
    }
    decodedFile = (folder / "decoded.txt").string();
    std::ofstream(decodedFile, std::ios::binary) << text;
    std::string message =
        "From: a@example.com\r\nTo: b@example.org\r\nSubject: figures\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const std::string encoded = Base64Encode(text);
    // Wraps the base64 at 76 characters per CRLF-ended line.
    for (std::size_t i = 0; i < encoded.size(); i += 76) message += encoded.substr(i, 76) + "\r\n";
    // Ends the file with the lone dot line that closes SMTP data.
    message += ".\r\n";
    messageFile = (folder / "message.tmp").string();
    std::ofstream(messageFile, std::ios::binary) << message;
    // The size of the encoded message file, not of the decoded text, so the scan's
    // bytes-per-second counts what it reads.
    messageSize = message.size();
    for (const std::string& p : Patterns()) {
      TContentFilterCondition c;
      c.Field = cfBody;
      c.Operator = coContains;
      c.Value = p;
      conditions.push_back(c);
    }
  }
  ~TFixture() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
  std::string messageFile;
  std::string decodedFile;
  std::size_t messageSize = 0;
  TContentFilterConditions conditions;
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void BM_ContentScan10MB20BodyConditions(benchmark::State& state) {
  TFixture& f = Fixture();
  TSMTPConnection connection;
  connection.MessageFile = f.messageFile;
  int hits = 0;
  for (auto _ : state) {
    // A fresh record in each iteration makes EnsureContentScan run the whole pass again instead of
    // reusing an earlier result.
    TContentFilterRecord record;
    record.ScanConditions = &f.conditions;
    EnsureContentScan(connection, record);
    hits = MatchContentCondition(connection, cfBody, coContains, record, "quarterly figures", 0);
    benchmark::DoNotOptimize(hits);
  }
  // Only the last iteration's result is checked.
  if (hits != 1) state.SkipWithError("the scan missed the planted phrase");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.messageSize));
}
BENCHMARK(BM_ContentScan10MB20BodyConditions)->Unit(benchmark::kMillisecond);

// Each pattern and the path go in single quotes so the shell passes them unchanged; this holds
// while none contains a single quote. -c counts matching lines, -i ignores letter case, -F takes
// the patterns as fixed strings.
std::string GrepCommand(const TFixture& f) {
  std::string command = "grep -c -i -F";
  for (const std::string& p : Patterns()) command += " -e '" + p + "'";
  return command + " '" + f.decodedFile + "'";
}

// The scan of one message; its hit on the planted phrase.
int ScanOnce(TFixture& f) {
  TSMTPConnection connection;
  connection.MessageFile = f.messageFile;
  TContentFilterRecord record;
  record.ScanConditions = &f.conditions;
  EnsureContentScan(connection, record);
  return MatchContentCondition(connection, cfBody, coContains, record, "quarterly figures", 0);
}

// grep's count of lines; -1 when it did not run.
long GrepOnce(const std::string& command) {
  // pclose waits for grep to exit, so a round includes its start and end; only the first 63 bytes
  // of output are read, enough for the count that strtol parses.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[64] = {};
  const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  ::pclose(pipe);
  return got > 0 ? std::strtol(buffer, nullptr, 10) : -1;
}

void BM_ContentScanVsGrep(benchmark::State& state) {
  TFixture& f = Fixture();
  const std::string command = GrepCommand(f);
  TPairedRounds rounds;
  int hits = 0;
  long lines = 0;
  // Each round times grep first as the yardstick, then the scan, so the reported ratio is the
  // scan's time over grep's.
  for (auto _ : state) rounds.Round([&] { lines = GrepOnce(command); }, [&] { hits = ScanOnce(f); });
  if (hits != 1) state.SkipWithError("the scan missed the planted phrase");
  if (lines <= 0) state.SkipWithError("grep found nothing");
  rounds.Report(state);
}
BENCHMARK(BM_ContentScanVsGrep)->MinTime(2.0)->Unit(benchmark::kMillisecond);

void BM_GrepCount10MB20Patterns(benchmark::State& state) {
  TFixture& f = Fixture();
  const std::string command = GrepCommand(f);
  // grep's own processor time, which the benchmark's CPU column (this
  // process only) leaves out.
  auto childCpuMs = [] {
    // Sums user and system time of the children this process has waited for, which pclose does;
    // the difference before and after the loop, divided by the iterations, is grep's time per run.
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  };
  const double before = childCpuMs();
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
      state.SkipWithError("grep did not start");
      break;
    }
    char buffer[64] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    benchmark::DoNotOptimize(got);
  }
  state.counters["grep_cpu_ms"] = (childCpuMs() - before) / static_cast<double>(state.iterations());
  // Throughput here is measured over the decoded text file, which grep reads.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(f.decodedFile)));
}
BENCHMARK(BM_GrepCount10MB20Patterns)->Unit(benchmark::kMillisecond);

}  // namespace
