#pragma once
// Paired rounds for the benchmarks that measure our code against an outside
// yardstick (a plain read loop, a raw TCP ping-pong, grep). The machines
// these run on are shared, so an absolute time says little; each round
// times the yardstick and then our code back to back, and the row reports
// the median of the per-round ratios ("ratio", our time over the
// yardstick's) next to the median times of both in milliseconds
// ("anchor_ms", "ours_ms"). A ratio of 1.3 means our code took 1.3 times
// as long as the yardstick in the same round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

class TPairedRounds {
 public:
  // Wall-clock seconds of one call of f.
  template <class F>
  static double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  // One round: the yardstick first, then ours.
  template <class Anchor, class Ours>
  void Round(Anchor&& anchor, Ours&& ours) {
    const double a = Seconds(anchor);
    Add(a, Seconds(ours));
  }

  // A round measured by the caller (in any unit, the same for both).
  void Add(double anchor, double ours) {
    anchors_.push_back(anchor);
    ours_.push_back(ours);
    ratios_.push_back(anchor > 0 ? ours / anchor : 0);
  }

  // The medians as the row's counters, the times multiplied by `scale`
  // (seconds to milliseconds by default) under the names given.
  void Report(benchmark::State& state, const std::string& anchorName = "anchor_ms",
              const std::string& oursName = "ours_ms", double scale = 1e3) const {
    if (ratios_.empty()) return;
    state.counters["ratio"] = Median(ratios_);
    state.counters[anchorName] = Median(anchors_) * scale;
    state.counters[oursName] = Median(ours_) * scale;
  }

  static double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(middle), values.end());
    double m = values[middle];
    if (values.size() % 2 == 0) m = (m + *std::max_element(values.begin(), values.begin() + std::ptrdiff_t(middle))) / 2;
    return m;
  }

 private:
  std::vector<double> anchors_, ours_, ratios_;
};
