// Writing and reading a data package of a whole tree, deflated, against
// tar with gzip on the same tree in the same run. The tree is made once:
// files of 4 KiB to 4 MiB, half text that deflates well, half random bytes
// that do not, CORVANE_PACKAGE_BENCH_MB megabytes in all (1024 unless
// set). Every benchmark runs once; the numbers to compare are the times.
#include "foundation/DataPackage.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TBenchTree {
  fs::path root;
  std::int64_t bytes = 0;
  TBenchTree() {
    root = fs::temp_directory_path() / ("corvane-package-bench-" + std::to_string(::getpid()));
    const char* mb = std::getenv("CORVANE_PACKAGE_BENCH_MB");
    const std::int64_t total = (mb ? std::atoll(mb) : 1024) * 1024 * 1024;
    std::mt19937_64 random(42);
    std::string text;
    while (text.size() < (4u << 20)) text += "Received: from relay" + std::to_string(text.size() % 977) + ".example.com\r\n";
    for (int n = 0; bytes < total; ++n) {
      const std::size_t size = std::size_t{4096} << (n % 11);
      const fs::path folder = root / "tree" / ("d" + std::to_string(n % 37)) / ("s" + std::to_string(n % 5));
      fs::create_directories(folder);
      std::ofstream out(folder / ("f" + std::to_string(n) + ".dat"), std::ios::binary);
      if (n % 2 == 0) {
        out.write(text.data(), static_cast<std::streamsize>(size));
      } else {
        std::string noise(size, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        out.write(noise.data(), static_cast<std::streamsize>(size));
      }
      bytes += static_cast<std::int64_t>(size);
    }
    ::sync();  // the first run should not pay for writing the tree out
  }
  ~TBenchTree() { fs::remove_all(root); }
};

TBenchTree& Tree() {
  static TBenchTree tree;
  return tree;
}

bool Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Done(benchmark::State& state, bool ok) {
  if (!ok) state.SkipWithError("the run failed");
  state.SetBytesProcessed(Tree().bytes);
}

void BM_PackageWrite(benchmark::State& state) {
  const std::string package = (Tree().root / "tree.qpkg").string();
  for (auto _ : state)
    Done(state, CreateDataPackage(package, (Tree().root / "tree").string() + "/", false, "", true, "", true, 0, 0,
                                  false));
}

void BM_PackageRead(benchmark::State& state) {
  const std::string package = (Tree().root / "tree.qpkg").string();
  const std::string target = (Tree().root / "out-package").string() + "/";
  for (auto _ : state) Done(state, ExtractDataPackage(package, target, true, "", 0, "", false));
}

void BM_TarCreate(benchmark::State& state) {
  const std::string archive = (Tree().root / "tree.tar.gz").string();
  for (auto _ : state) Done(state, Run({"tar", "-czf", archive, "-C", Tree().root.string(), "tree"}));
}

void BM_TarExtract(benchmark::State& state) {
  const fs::path target = Tree().root / "out-tar";
  fs::create_directories(target);
  const std::string archive = (Tree().root / "tree.tar.gz").string();
  for (auto _ : state) Done(state, Run({"tar", "-xzf", archive, "-C", target.string()}));
}

}  // namespace

BENCHMARK(BM_PackageWrite)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TarCreate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageRead)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TarExtract)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
