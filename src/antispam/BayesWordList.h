#pragma once
// The Bayesian tokeniser: the word list of one message, which the one-pass
// content scan fills (it is the scan's IScanWordList) and the classifier
// and the learning read.
//
// Separators: every byte below 128 that is not an ASCII letter, a digit or
// one of "$ - . @ \". Bytes of 128 and above always belong to words, so a
// word is a run of bytes whatever the message's character set.
//
// AddWords(text) clears the 8-bit flag, then, in links-only mode, gives 0
// unless the text holds "http://" (any letter case) and tokenises only the
// first web link (ExtractUrl). It splits the text at separators and keeps a
// token when, in this order: it has at least 3 bytes; cut to 32 bytes when
// longer; it is not made of digits, "." and "," alone; stripped of trailing
// (else leading) "," "-" "." "/" while longer than one byte it still has 3;
// it is not in the stop list (WordStopList of spam.dat, compared in lower
// case). Kept tokens are appended in the letter case of the text, repeats
// included; the count appended is returned. A byte of 128 or more in the
// tokenised text sets the 8-bit flag. Lengths are bytes: a word of 8-bit
// text may be cut inside a multi-byte character, exactly as the word
// database that it is looked up in was written.
//
// The stop list is the one in force when the list is made. A word list
// belongs to one message check on one thread; nothing throws.
#include <string>
#include <string_view>
#include <vector>

#include "message/ScanWordList.h"

// The longest word kept, in bytes.
inline constexpr std::size_t kMaxWordLength = 32;
// The headers whose first value the scan tokenises before the body.
inline constexpr std::string_view kWordListHeaderNames = "Subject: ;From: ";

bool IsSeparator(char c);

// Cuts a trailing partial word off text together with the separator before
// it, into tail. A text that ends in a separator, or has none, is left whole
// and tail is empty.
void SplitLastWord(std::string& text, std::string& tail);

class TWordList : public IScanWordList {
 public:
  TWordList();

  const std::vector<std::string>& HeaderNames() const override { return headerNames_; }
  int AddWords(std::string_view text) override;
  bool SeenEightBit() const override { return eightBit_; }
  void SetLinksOnly() override { linksOnly_ = true; }
  void SetMissingCharset() override { missingCharset_ = true; }
  void SplitLastWord(std::string& text, std::string& tail) const override { ::SplitLastWord(text, tail); }
  const std::vector<std::string>& Words() const override { return words_; }
  bool LinksOnly() const override { return linksOnly_; }
  bool MissingCharset() const override { return missingCharset_; }

 private:
  void AddToken(std::string_view token, int& added);

  std::vector<std::string> headerNames_;
  bool linksOnly_ = false;
  bool missingCharset_ = false;
  bool eightBit_ = false;
  std::vector<std::string> words_;
  std::string stopList_;  // ";a;b;" lower-cased, as spam.dat holds it
};

// A new TWordList: the maker the content scan collects its words with
// (SetScanWordListFactory).
std::unique_ptr<IScanWordList> MakeBayesWordList();
