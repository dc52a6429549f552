#include "foundation/LiteralSet.h"

#include <cstdlib>
#include <deque>

#include "foundation/StringUnit.h"

void TLiteralSet::Add(std::string_view pattern, std::size_t id) {
  if (pattern.empty()) return;
  patterns_.push_back({std::string(pattern), id});
  patternBytes_ += pattern.size();
}

void TLiteralSet::Build() {
  std::array<std::int32_t, 256> byteClass{};
  std::int32_t classes = 1;  // class 0: a byte no pattern uses
  for (const auto& p : patterns_)
    for (char c : p.first) {
      std::int32_t& k = byteClass[static_cast<std::uint8_t>(c)];
      if (k == 0) k = classes++;
    }
  for (int b = 0; b < 256; ++b)
    class_[std::size_t(b)] =
        byteClass[static_cast<std::uint8_t>(fold_ ? LowerCase(static_cast<char>(b)) : static_cast<char>(b))];
  width_ = std::size_t(classes);
  // The trie of the patterns.
  std::vector<std::int32_t> next(width_, -1);
  own_.assign(1, {});
  for (std::size_t k = 0; k < patterns_.size(); ++k) {
    const auto& p = patterns_[k];
    std::size_t state = 0;
    for (char c : p.first) {
      const std::size_t at = state * width_ + std::size_t(class_[static_cast<std::uint8_t>(c)]);
      if (next[at] < 0) {
        next[at] = std::int32_t(own_.size());
        own_.emplace_back();
        next.resize(next.size() + width_, -1);
      }
      state = std::size_t(next[at]);
    }
    own_[state].push_back(k);
  }
  // Breadth first: the fail links complete the transitions, and each
  // state's output link names the nearest shorter suffix that ends a
  // pattern.
  const std::size_t states = own_.size();
  std::vector<std::int32_t> fail(states, 0);
  output_.assign(states, -1);
  std::deque<std::size_t> queue;
  for (std::size_t c = 0; c < width_; ++c) {
    std::int32_t& to = next[c];
    if (to < 0)
      to = 0;
    else
      queue.push_back(std::size_t(to));
  }
  while (!queue.empty()) {
    const std::size_t state = queue.front();
    queue.pop_front();
    const std::size_t f = std::size_t(fail[state]);
    output_[state] = !own_[f].empty() ? std::int32_t(f) : output_[f];
    for (std::size_t c = 0; c < width_; ++c) {
      std::int32_t& to = next[state * width_ + c];
      const std::int32_t viaFail = next[f * width_ + c];
      if (to < 0) {
        to = viaFail;
      } else {
        fail[std::size_t(to)] = viaFail;
        queue.push_back(std::size_t(to));
      }
    }
  }
  // The scan's table: each transition as the target's row, marked where
  // the target reports. Callers bound their patterns far below the 2^31
  // cells the marks leave room for (that would be 8 GiB of table).
  if (next.size() >= kReports) std::abort();
  step_.assign(next.size(), 0);
  for (std::size_t cell = 0; cell < next.size(); ++cell) {
    const std::size_t to = std::size_t(next[cell]);
    step_[cell] = std::uint32_t(to * width_) | (!own_[to].empty() || output_[to] >= 0 ? kReports : 0);
  }
}
