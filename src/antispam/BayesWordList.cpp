#include "antispam/BayesWordList.h"

#include <array>
#include <memory>

#include "antispam/SpamSettingsUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeWeb.h"

namespace {

// Built at compile time, so no thread can see it half made.
constexpr std::array<bool, 256> MakeSeparatorTable() {
  // The table starts zeroed, so bytes 128 to 255 are never separators.
  std::array<bool, 256> table{};
  for (int c = 0; c < 128; ++c) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' ||
                      c == '-' || c == '.' || c == '@' || c == '\\';
    table[static_cast<std::size_t>(c)] = !word;
  }
  return table;
}
constexpr std::array<bool, 256> kSeparators = MakeSeparatorTable();

bool IsNumberOnly(std::string_view token) {
  for (char c : token)
    if (!((c >= '0' && c <= '9') || c == '.' || c == ',')) return false;
  return true;
}

bool IsStripped(char c) { return c == ',' || c == '-' || c == '.' || c == '/'; }

}  // namespace

bool IsSeparator(char c) { return kSeparators[static_cast<unsigned char>(c)]; }

void SplitLastWord(std::string& text, std::string& tail) {
  tail.clear();
  std::size_t at = text.size();
  while (at > 0 && !IsSeparator(text[at - 1])) --at;
  // No separator at all, or the text ends in one: nothing is carried.
  if (at == 0 || at == text.size()) return;
  tail = text.substr(at);
  // The separator is dropped as well: "buy now" leaves text "buy" and tail "now".
  text.resize(at - 1);
}

TWordList::TWordList() {
  SplitToArray(std::string(kWordListHeaderNames), ';', headerNames_, true);
  // The stop list is copied once, so later settings changes do not reach this list.
  stopList_ = SpamSettings()->WordStopList;
}

void TWordList::AddToken(std::string_view token, int& added) {
  if (token.size() < 3) return;
  if (token.size() > kMaxWordLength) token = token.substr(0, kMaxWordLength);
  if (IsNumberOnly(token)) return;
  // Ends are stripped one byte at a time, the back first: "-.abc." becomes "abc".
  while (token.size() > 1) {
    if (IsStripped(token.back())) token.remove_suffix(1);
    else if (IsStripped(token.front())) token.remove_prefix(1);
    else break;
  }
  if (token.size() < 3) return;
  // Only the token is lower-cased, so an entry matches only if it is written in lower case between
  // semicolons.
  if (!stopList_.empty() && stopList_.find(";" + LowerCase(token) + ";") != std::string::npos) return;
  words_.emplace_back(token);
  ++added;
}

int TWordList::AddWords(std::string_view text) {
  eightBit_ = false;
  std::string link;
  if (linksOnly_) {
    if (LowerCase(text).find("http://") == std::string::npos) return 0;
    link = ExtractUrl(text);
    // link holds the extracted URL so that the view stays valid.
    text = link;
  }
  int added = 0;
  std::size_t start = 0;
  // Running to i equal to the size flushes a last word that has no separator after it.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size()) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte >= 128) eightBit_ = true;
      if (!kSeparators[byte]) continue;
    }
    if (i > start) AddToken(text.substr(start, i - start), added);
    start = i + 1;
  }
  return added;
}

std::unique_ptr<IScanWordList> MakeBayesWordList() { return std::make_unique<TWordList>(); }
