#pragma once
// Many literal patterns found together in one pass over a text (an
// Aho-Corasick automaton over the bytes the patterns use), for the callers
// that would otherwise search a text once per pattern: the content scan's
// conditions and the spam rules' prefilter.
//
// Patterns are byte strings; an empty one is ignored. With `fold`, the
// text's ASCII letters are folded to lower case as LowerCase folds them
// (StringUnit.h) while it is scanned, and the patterns must be given folded
// already; no other byte is changed, so the text needs no folded copy.
// The automaton has one state per pattern byte and one row of transitions
// per state over the byte classes the patterns use: its memory grows with
// the patterns' total length times the number of distinct bytes in them,
// so a caller bounds what it adds (a table past 2^31 cells, some 8 GiB,
// stops the program). Build it once, then scan from any number
// of threads: Scan does not change the set.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TLiteralSet {
 public:
  explicit TLiteralSet(bool fold) : fold_(fold) {}

  bool Empty() const { return patterns_.empty(); }
  // Bytes of every pattern added so far.
  std::size_t PatternBytes() const { return patternBytes_; }

  // Before Build: a pattern and the id Scan reports for it. Several patterns
  // may share an id; the same pattern may be added under several ids.
  void Add(std::string_view pattern, std::size_t id);

  void Build();

  // Calls found(id) for every occurrence of every pattern in the text.
  template <class Found>
  void Scan(std::string_view text, Found&& found) const {
    ScanFrom(0, text, [&](std::size_t id, std::size_t, std::size_t) { found(id); });
  }

  // The scan of a text that goes on from an earlier one: `state` is what
  // the earlier ScanFrom returned (0 to start afresh), and the answer is the
  // state to go on from. Calls found(id, end, length) for every occurrence
  // that ends in this text: `end` is the index in it of the byte after the
  // occurrence and `length` the pattern's, so an occurrence that began in an
  // earlier text has end < length.
  template <class Found>
  std::size_t ScanFrom(std::size_t state, std::string_view text, Found&& found) const {
    if (step_.empty()) return 0;
    // A state is the offset of its row, with kReports set where the state
    // or its fail chain ends a pattern: one load a byte, the byte's class
    // read beside it.
    std::uint32_t at = static_cast<std::uint32_t>(state);
    const std::uint32_t* const step = step_.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
      at = step[(at & ~kReports) + std::uint32_t(class_[static_cast<std::uint8_t>(text[i])])];
      if (!(at & kReports)) continue;
      for (std::int32_t s = std::int32_t((at & ~kReports) / width_); s >= 0; s = output_[std::size_t(s)])
        for (std::size_t k : own_[std::size_t(s)]) found(patterns_[k].second, i + 1, patterns_[k].first.size());
    }
    return at;
  }

 private:
  bool fold_;
  std::size_t patternBytes_ = 0;
  std::vector<std::pair<std::string, std::size_t>> patterns_;
  std::array<std::int32_t, 256> class_{};
  std::size_t width_ = 1;
  static constexpr std::uint32_t kReports = 0x80000000u;
  std::vector<std::uint32_t> step_;            // at row + class: the next state's row | kReports
  std::vector<std::vector<std::size_t>> own_;  // the patterns (index in patterns_) ending here
  std::vector<std::int32_t> output_;           // next state with ids on the fail chain; -1 none
};
