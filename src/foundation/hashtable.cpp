#include "foundation/hashtable.h"
#include "foundation/StringUnit.h"

#include <algorithm>

#include "foundation/LogUnit.h"

namespace {

// h = h * 31 + byte, in wrapping 32-bit arithmetic (done unsigned, so the
// wrap is defined).
int32_t HashOf(std::string_view text, bool foldCase) {
  uint32_t h = 0;
  for (char c : text) {
    if (foldCase) c = LowerCase(c);
    h = h * 31u + static_cast<unsigned char>(c);
  }
  return static_cast<int32_t>(h);
}

int Sign(int value) { return (value > 0) - (value < 0); }

template <class Fold>
int CompareBytes(const std::string& a, const std::string& b, Fold fold) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = static_cast<unsigned char>(fold(a[i]));
    const int cb = static_cast<unsigned char>(fold(b[i]));
    if (ca != cb) return Sign(ca - cb);
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

int CompareMismatch(const char* expectedClass, const tComparable& other, ECompareException* error) {
  if (error) error->Message = std::string(expectedClass) + " cannot be compared with " + other.ClassName();
  return 1;
}

tString::tString(std::string text) : text_(std::move(text)), hash_(HashOf(text_, false)) {}

int tString::CompareTo(const tComparable& other, ECompareException* error) const {
  const auto* text = dynamic_cast<const tString*>(&other);
  if (!text) return CompareMismatch("tString", other, error);
  return CompareBytes(Text(), text->Text(), [](char c) { return c; });
}

tStringNoCase::tStringNoCase(std::string text) : tString(text, HashOf(text, true)) {}

int tStringNoCase::CompareTo(const tComparable& other, ECompareException* error) const {
  const auto* text = dynamic_cast<const tString*>(&other);
  if (!text) return CompareMismatch("tString", other, error);
  return CompareBytes(Text(), text->Text(), [](char c) { return LowerCase(c); });
}

bool KeysEqual(const tComparable* a, const tComparable* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (typeid(*a) != typeid(*b)) return false;
  return a->CompareTo(*b) == 0;
}

std::unique_ptr<tString> StringObjectFactory::CreateKey(std::string_view text) const {
  if (caseSensitive_) return std::make_unique<tString>(std::string(text));
  return std::make_unique<tStringNoCase>(std::string(text));
}

void LogIteratorMisuse(const std::string& message) {
  WriteLog(LogThreadId(), LogError, "hashtable", kLogDetail, "Collection walk ended: " + message);
}
