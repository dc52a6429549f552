// The Bayesian classifier against bogofilter, which combines word
// probabilities the same way (Robinson's chi-square), on the same 2,000
// messages (half spam, half genuine, about 1.5 kB each) in the same run:
// - learning: our scan of each message file into a word list and learning
//   it, against `bogofilter -s` / `-n` over the same messages as mbox files
//   (its database on disk in a private folder);
// - classifying: scan and classify each message against the learned
//   database, against `bogofilter -T` over the same mbox.
// Both report messages per second (items, over the wall-clock time, since
// bogofilter runs in processes of its own); bogofilter's own processor time
// is the counter bogofilter_cpu_ms.
//
// And the load of a word file of a million words, against reading the same
// bytes in the same chunks, and into fresh memory of the file's size: the
// ratios of the times are the price of the parsing and the table.
#include "antispam/BayesDatabase.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "antispam/BayesWordList.h"
#include "contentfilter/ContentScan.h"
#include "message/SMTPConnection.h"

namespace {

constexpr int kMessages = 2000;
constexpr int kDatabaseWords = 1000000;

std::string Word(std::mt19937& random, const char* prefix, int vocabulary) {
  // Zipf-like: small numbers are much more frequent.
  std::uniform_real_distribution<double> u(0, 1);
  const int n = static_cast<int>(std::pow(vocabulary, u(random)));
  return std::string(prefix) + std::to_string(n) + "x";
}

struct TFixture {
  TFixture() {
    folder = std::filesystem::temp_directory_path() / ("corvane-bayes-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "bogofilter");
    std::mt19937 random(42);
    std::ofstream spamBox(folder / "spam.mbox", std::ios::binary), genuineBox(folder / "genuine.mbox", std::ios::binary),
        allBox(folder / "all.mbox", std::ios::binary);
    for (int i = 0; i < kMessages; ++i) {
      const bool spam = i % 2 == 0;
      std::string body;
      while (body.size() < 1400) {
        std::string line;
        while (line.size() < 70) {
          const int pick = static_cast<int>(random() % 10);
          line += (pick < 6 ? Word(random, "common", 5000) : Word(random, spam ? "spam" : "ham", 3000)) + " ";
        }
        body += line + "\r\n";
      }
      const std::string message = "From: sender" + std::to_string(i) + "@example.com\r\nTo: user@example.org\r\n"
                                  "Subject: " + Word(random, spam ? "spam" : "ham", 300) + " " +
                                  Word(random, "common", 300) + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" +
                                  body;
      const std::string file = (folder / ("m" + std::to_string(i) + ".eml")).string();
      std::ofstream(file, std::ios::binary) << message;
      files.push_back(file);
      isSpam.push_back(spam);
      std::string mbox = "From sender@example.com Mon Dec 14 10:00:00 2026\n" + message + "\n";
      for (std::size_t at; (at = mbox.find('\r')) != std::string::npos;) mbox.erase(at, 1);
      (spam ? spamBox : genuineBox) << mbox;
      allBox << mbox;
    }
    // A million-word database: about 30 MB.
    databaseFile = (folder / "spam.db").string();
    std::ofstream db(databaseFile, std::ios::binary);
    db << kDatabaseWords << "\t50000\t60000\t2026/12/14\tbench\r\n";
    // Distinct words: 7919 is invertible modulo the prime 10000019.
    for (std::int64_t i = 0; i < kDatabaseWords; ++i)
      db << "word" << i * 7919 % 10000019 << "z\t46000\t" << random() % 500 << "\t" << random() % 500 << "\r\n";
    db.close();
    databaseBytes = std::filesystem::file_size(databaseFile);
    SetScanWordListFactory([] { return std::make_unique<TWordList>(); });
  }
  ~TFixture() { std::filesystem::remove_all(folder); }

  std::vector<std::string> Words(const std::string& file) const {
    TSMTPConnection connection;
    connection.MessageFile = file;
    TContentFilterRecord record;
    record.CollectWords = 1;
    EnsureContentScan(connection, record);
    return record.WordList ? record.WordList->Words() : std::vector<std::string>{};
  }

  std::filesystem::path folder;
  std::vector<std::string> files;
  std::vector<bool> isSpam;
  std::string databaseFile;
  std::uintmax_t databaseBytes = 0;
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

double ChildCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Runs bogofilter with the arguments, its output to /dev/null; true when it
// exited with one of the codes bogofilter uses for a result (0, 1, 2).
bool RunBogofilter(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> argv;
    std::string program = "bogofilter";
    argv.push_back(program.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp("bogofilter", argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) <= 2;
}

void BM_BayesLearn(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) {
    TDBWordList db;
    for (int i = 0; i < kMessages; ++i) db.Index(f.Words(f.files[i]), 1, f.isSpam[i]);
    benchmark::DoNotOptimize(db.WordCount());
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_BayesLearn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BogofilterLearn(benchmark::State& state) {
  TFixture& f = Fixture();
  const std::string dir = (f.folder / "bogofilter").string();
  const double before = ChildCpuMs();
  for (auto _ : state) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (!RunBogofilter({"-d", dir, "-s", "-M", "-I", (f.folder / "spam.mbox").string()}) ||
        !RunBogofilter({"-d", dir, "-n", "-M", "-I", (f.folder / "genuine.mbox").string()})) {
      state.SkipWithError("bogofilter did not run (package bogofilter)");
      break;
    }
  }
  state.counters["bogofilter_cpu_ms"] = (ChildCpuMs() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_BogofilterLearn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BayesClassify(benchmark::State& state) {
  TFixture& f = Fixture();
  TDBWordList db;
  for (int i = 0; i < kMessages; ++i) db.Index(f.Words(f.files[i]), 1, f.isSpam[i]);
  int right = 0;
  for (auto _ : state) {
    right = 0;
    for (int i = 0; i < kMessages; ++i) right += (ClassifyWords(f.Words(f.files[i]), db) > 0.5) == f.isSpam[i];
  }
  state.counters["right"] = right;
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_BayesClassify)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BogofilterClassify(benchmark::State& state) {
  TFixture& f = Fixture();
  const std::string dir = (f.folder / "bogofilter").string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  RunBogofilter({"-d", dir, "-s", "-M", "-I", (f.folder / "spam.mbox").string()});
  RunBogofilter({"-d", dir, "-n", "-M", "-I", (f.folder / "genuine.mbox").string()});
  const double before = ChildCpuMs();
  for (auto _ : state) {
    if (!RunBogofilter({"-d", dir, "-T", "-M", "-I", (f.folder / "all.mbox").string()})) {
      state.SkipWithError("bogofilter did not run (package bogofilter)");
      break;
    }
  }
  state.counters["bogofilter_cpu_ms"] = (ChildCpuMs() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_BogofilterClassify)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BayesLoadMillionWords(benchmark::State& state) {
  TFixture& f = Fixture();
  std::int64_t words = 0;
  for (auto _ : state) {
    TDBWordList db;
    db.LoadFromFile(f.databaseFile, false);
    words = db.WordCount();
  }
  if (words != kDatabaseWords) state.SkipWithError("the database did not load whole");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.databaseBytes));
}
BENCHMARK(BM_BayesLoadMillionWords)->Unit(benchmark::kMillisecond);

void BM_ReadMillionWordFile(benchmark::State& state) {
  TFixture& f = Fixture();
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const int fd = ::open(f.databaseFile.c_str(), O_RDONLY);
    std::size_t total = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(got);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.databaseBytes));
}
BENCHMARK(BM_ReadMillionWordFile)->Unit(benchmark::kMillisecond);

// The same bytes read into fresh memory of the file's size, as any loader
// that keeps them must: on a virtual machine the first touch of new pages
// costs more than the read itself.
void BM_ReadMillionWordFileIntoMemory(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) {
    std::string bytes(f.databaseBytes, '\0');
    const int fd = ::open(f.databaseFile.c_str(), O_RDONLY);
    std::size_t total = 0;
    for (ssize_t got; total < bytes.size() && (got = ::read(fd, bytes.data() + total, bytes.size() - total)) > 0;)
      total += static_cast<std::size_t>(got);
    ::close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.databaseBytes));
}
BENCHMARK(BM_ReadMillionWordFileIntoMemory)->Unit(benchmark::kMillisecond);

}  // namespace
