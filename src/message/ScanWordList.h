#pragma once
// The seam between the one-pass content scan of a message and the Bayesian
// tokeniser: the scan hands the word list the decoded header values and body
// text it meets, and sets its links-only and missing-charset flags; the
// classifier reads the words afterwards. The program installs the anti-spam
// engine's maker (SetScanWordListFactory, in app/main.cpp); until then the
// scan collects no words (MakeScanWordList gives nothing).
//
// A word list belongs to one message check on one thread; the factory may be
// called from any thread. No function throws.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class IScanWordList {
 public:
  virtual ~IScanWordList() = default;
  // The header names ("Subject:", "From:") whose first value the scan
  // tokenises before the body.
  virtual const std::vector<std::string>& HeaderNames() const = 0;
  // Tokenises the text; the number of words added.
  virtual int AddWords(std::string_view text) = 0;
  // The last AddWords call met a byte of 128 or more.
  virtual bool SeenEightBit() const = 0;
  // Only web links are tokenised from now on.
  virtual void SetLinksOnly() = 0;
  // 8-bit text was met in a part that names no character set.
  virtual void SetMissingCharset() = 0;
  // Cuts a trailing partial word (and the separator before it) off text
  // into tail, so that a word split over two chunks is added whole; a text
  // without a separator stays whole and tail is empty.
  virtual void SplitLastWord(std::string& text, std::string& tail) const = 0;
  // What the spam check reads back after the scan: every word added, in
  // the order found (repeats kept), and the two flags.
  virtual const std::vector<std::string>& Words() const = 0;
  virtual bool LinksOnly() const = 0;
  virtual bool MissingCharset() const = 0;
};

using TScanWordListFactory = std::function<std::unique_ptr<IScanWordList>()>;

void SetScanWordListFactory(TScanWordListFactory factory);
// A new word list from the registered factory; nullptr without one.
std::unique_ptr<IScanWordList> MakeScanWordList();
