#include "antispam/BayesDatabase.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "antispam/BayesStatistics.h"
#include "antispam/BayesWordList.h"
#include "antispam/SpamSettingsUnit.h"
#include "foundation/FileHandle.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"

namespace {

// The blocks of a big word table come straight from the system, marked for
// huge pages: a million-word table fills some 60 MB of new memory at once,
// and page by page the first touch of that memory costs many times the
// reading of the file on a virtual machine. Small blocks go the usual way.
template <class T>
struct TLargeBlockAllocator {
  using value_type = T;
  static constexpr std::size_t kLarge = std::size_t{4} << 20;

  TLargeBlockAllocator() = default;
  template <class U>
  TLargeBlockAllocator(const TLargeBlockAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLarge) return std::allocator<T>().allocate(n);
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    ::madvise(block, bytes, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLarge) std::allocator<T>().deallocate(block, n);
    else ::munmap(block, bytes);
  }
  friend bool operator==(const TLargeBlockAllocator&, const TLargeBlockAllocator&) { return true; }
};

template <class T>
using TLargeVector = std::vector<T, TLargeBlockAllocator<T>>;

}  // namespace

// The words of a database: one table of small records and one block of word
// bytes, found through an open-addressed index. A word file of a million
// words then loads with a handful of allocations instead of three per word,
// which keeps the load near the speed of reading the file.
struct TDBWordList::TTable {
  struct TEntry {
    std::size_t Offset = 0;  // of the word in Bytes
    std::int32_t LastDay = 0;
    std::uint32_t GenuineCount = 0;
    std::uint32_t SpamCount = 0;
    std::uint8_t Length = 0;
  };
  // The index keeps each word's hash beside its entry number, so that a
  // probe reads the entries only for a word that very likely matches.
  struct TSlot {
    std::uint32_t Hash = 0;
    std::uint32_t Entry = 0;  // entry index + 1; 0 is free
  };

  std::basic_string<char, std::char_traits<char>, TLargeBlockAllocator<char>> Bytes;
  TLargeVector<TEntry> Entries;  // also the replaced ones of a load
  TLargeVector<TSlot> Slots;
  std::size_t Live = 0;                // words in the index
  TLargeVector<std::uint32_t> Pending;  // hashes of the entries appended last

  static char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

  // FNV-1a over the word with ASCII letters folded to lower case, with a
  // final mix: the table takes the low bits, which FNV alone spreads badly
  // over words that differ only in their middle (word1z, word2z, ...).
  static std::uint32_t HashOf(std::string_view word) {
    std::uint32_t h = 2166136261u;
    for (char c : word) {
      h ^= static_cast<unsigned char>(Fold(c));
      h *= 16777619u;
    }
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
  }

  std::string_view WordOf(const TEntry& e) const { return std::string_view(Bytes).substr(e.Offset, e.Length); }

  bool Same(const TSlot& slot, std::string_view word, std::uint32_t hash) const {
    if (slot.Hash != hash) return false;
    const TEntry& e = Entries[slot.Entry - 1];
    if (e.Length != word.size()) return false;
    const char* stored = Bytes.data() + e.Offset;
    for (std::size_t i = 0; i < word.size(); ++i)
      if (Fold(stored[i]) != Fold(word[i])) return false;
    return true;
  }

  // The slot that holds the word, or the free slot where it would go.
  std::size_t Probe(std::string_view word, std::uint32_t hash) const {
    const std::size_t mask = Slots.size() - 1;
    std::size_t at = hash & mask;
    while (Slots[at].Entry != 0 && !Same(Slots[at], word, hash)) at = (at + 1) & mask;
    return at;
  }

  const TEntry* Find(std::string_view word) const {
    if (word.size() > kMaxWordLength) word = word.substr(0, kMaxWordLength);
    if (Slots.empty()) return nullptr;
    const std::uint32_t entry = Slots[Probe(word, HashOf(word))].Entry;
    return entry ? &Entries[entry - 1] : nullptr;
  }

  // Room for `count` words in all, so that adding them allocates nothing
  // but the bytes of the words.
  void Reserve(std::size_t count) {
    if (Entries.capacity() < count) Entries.reserve(std::max(count, Entries.capacity() * 2));
    std::size_t size = Slots.empty() ? 16 : Slots.size();
    while (size < count * 2) size *= 2;
    if (size == Slots.size()) return;
    TLargeVector<TSlot> grown(size);
    const std::size_t mask = size - 1;
    for (const TSlot& slot : Slots) {
      if (slot.Entry == 0) continue;
      std::size_t at = slot.Hash & mask;
      while (grown[at].Entry != 0) at = (at + 1) & mask;
      grown[at] = slot;
    }
    Slots = std::move(grown);
  }

  // The record of the word (cut to the longest word), made with zero counts
  // when missing; `added` says which.
  TEntry& FindOrAdd(std::string_view word, bool& added) {
    if (word.size() > kMaxWordLength) word = word.substr(0, kMaxWordLength);
    if (Slots.empty() || (Entries.size() + 1) * 2 > Slots.size()) Reserve(Entries.size() + 1);
    const std::uint32_t hash = HashOf(word);
    const std::size_t at = Probe(word, hash);
    added = Slots[at].Entry == 0;
    if (!added) return Entries[Slots[at].Entry - 1];
    TEntry e;
    e.Offset = Bytes.size();
    e.Length = static_cast<std::uint8_t>(word.size());
    Bytes.append(word);
    Entries.push_back(e);
    Slots[at] = TSlot{hash, static_cast<std::uint32_t>(Entries.size())};
    ++Live;
    return Entries.back();
  }

  // A loaded word goes in two steps: appended here in file order without a
  // look-up, then indexed by IndexPending in one tight pass that fetches
  // the slots ahead. Reading the file and probing the index then overlap
  // instead of waiting on each other line by line.
  void Append(std::string_view word, const TEntry& values) {
    if (word.size() > kMaxWordLength) word = word.substr(0, kMaxWordLength);
    TEntry e = values;
    e.Offset = Bytes.size();
    e.Length = static_cast<std::uint8_t>(word.size());
    Pending.push_back(HashOf(word));
    try {
      Bytes.append(word);
      Entries.push_back(e);
    } catch (...) {
      Pending.pop_back();  // entries and hashes stay paired
      throw;
    }
  }

  // Indexes the appended entries in file order; an entry of a word already
  // indexed takes its place, and the replaced counts leave the totals.
  void IndexPending(std::uint32_t& spamTotal, std::uint32_t& genuineTotal) {
    const std::size_t first = Entries.size() - Pending.size();
    Reserve(Entries.size());
    const std::size_t mask = Slots.size() - 1;
    constexpr std::size_t kAhead = 8;
    for (std::size_t k = 0; k < Pending.size(); ++k) {
      if (k + kAhead < Pending.size()) __builtin_prefetch(&Slots[Pending[k + kAhead] & mask]);
      const std::size_t i = first + k;
      const std::size_t at = Probe(WordOf(Entries[i]), Pending[k]);
      if (Slots[at].Entry != 0) {
        const TEntry& replaced = Entries[Slots[at].Entry - 1];
        spamTotal -= replaced.SpamCount;
        genuineTotal -= replaced.GenuineCount;
        Slots[at].Entry = static_cast<std::uint32_t>(i + 1);
      } else {
        Slots[at] = TSlot{Pending[k], static_cast<std::uint32_t>(i + 1)};
        ++Live;
      }
    }
    Pending.clear();
  }
};

namespace {

constexpr std::size_t kLineLimit = 255;
constexpr std::size_t kReadChunk = 1 << 20;

// Lines of a file descriptor, read in large chunks; a line is what comes
// before LF, without a CR just before it, and only its first 255 bytes.
class TWordFileReader {
 public:
  explicit TWordFileReader(int fd) : fd_(fd), buffer_(kReadChunk) {}

  // The next line (valid until the next call); false at the end of the file
  // or at a read error.
  bool Next(std::string_view& line, bool& cut) {
    cut = false;
    bool spanning = false;
    bool any = false;
    for (;;) {
      if (pos_ == end_ && !Fill()) break;
      any = true;
      const char* start = buffer_.data() + pos_;
      const std::size_t available = end_ - pos_;
      const auto* lf = static_cast<const char*>(std::memchr(start, '\n', available));
      const std::size_t length = lf ? static_cast<std::size_t>(lf - start) : available;
      pos_ += length + (lf ? 1 : 0);
      if (lf && !spanning) return Finish(std::string_view(start, length), line, cut);
      // One byte past the limit is kept so that a CR there can still go.
      if (!spanning) carry_.clear();
      spanning = true;
      const std::size_t room = kLineLimit + 1 > carry_.size() ? kLineLimit + 1 - carry_.size() : 0;
      if (length > room) overlong_ = true;
      carry_.append(start, std::min(length, room));
      if (lf) break;
    }
    if (!any) return false;
    const bool overlong = overlong_;
    overlong_ = false;
    const bool result = Finish(carry_, line, cut);
    cut = cut || overlong;
    return result;
  }

  bool Failed() const { return failed_; }

 private:
  bool Fill() {
    pos_ = end_ = 0;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
      if (got > 0) {
        end_ = static_cast<std::size_t>(got);
        return true;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failed_ = true;
      return false;
    }
  }

  static bool Finish(std::string_view text, std::string_view& line, bool& cut) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.size() > kLineLimit) {
      text = text.substr(0, kLineLimit);
      cut = true;
    }
    line = text;
    return true;
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::string carry_;
  bool overlong_ = false;
  bool failed_ = false;
};

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

// Up to `count` TAB-separated fields, trimmed; the number found.
std::size_t SplitFields(std::string_view line, std::string_view* fields, std::size_t count) {
  std::size_t n = 0;
  while (n < count) {
    const std::size_t tab = line.find('\t');
    fields[n++] = TrimView(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return n;
}

// A whole decimal within [low, high]; 0 and false otherwise.
bool ReadNumber(std::string_view field, std::int64_t low, std::int64_t high, std::int64_t& value) {
  value = 0;
  std::int64_t read = 0;
  if (!ParseWholeNumber(field, read) || read < low || read > high) return false;
  value = read;
  return true;
}

bool ReadCount(std::string_view field, std::uint32_t& value) {
  std::int64_t read = 0;
  const bool ok = ReadNumber(field, 0, std::numeric_limits<std::uint32_t>::max(), read);
  value = static_cast<std::uint32_t>(read);
  return ok;
}

std::int32_t Today() { return static_cast<std::int32_t>(std::floor(LocalDateTimeNow())); }

void ReportLoad(const std::string& fileName, const TWordFileLoad& load, bool headerOnly) {
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (load.BadHeader) add("the header line is missing or not numeric");
  if (!headerOnly) {
    if (load.Short())
      add("the header announces " + std::to_string(load.AnnouncedWords) + " words, the file holds " +
          std::to_string(load.WordLines));
    if (load.OddLines) add(std::to_string(load.OddLines) + " odd word lines");
    if (load.CutLines) add(std::to_string(load.CutLines) + " lines cut at 255 characters");
  }
  if (text.empty()) return;
  WriteLog(0, LogAntiSpam, "SYSTEM", kLogSummary, "Word database " + fileName + ": " + text);
}

}  // namespace

TDBWordList::TDBWordList() : table_(std::make_unique<TTable>()) {}
TDBWordList::~TDBWordList() = default;

void TDBWordList::Lock() { lock_.lock(); }
void TDBWordList::Unlock() { lock_.unlock(); }

void TDBWordList::Clear() {
  std::unique_lock lock(lock_);
  table_ = std::make_unique<TTable>();
  spamMessages_ = genuineMessages_ = 0;
  spamWordTotal_ = genuineWordTotal_ = 0;
}

bool TDBWordList::LoadFromFile(const std::string& fileName, bool headerOnly) {
  auto table = std::make_unique<TTable>();
  TWordFileLoad load;
  std::string date, version;
  std::uint32_t genuineMessages = 0, spamMessages = 0, spamTotal = 0, genuineTotal = 0;
  bool read = false;
  try {
    TFileHandle file(::open(NativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() >= 0) {
      load.Opened = true;
      TWordFileReader reader(file.get());
      std::string_view line;
      bool cut = false;
      std::string_view fields[5];
      if (!reader.Next(line, cut)) {
        load.BadHeader = true;
      } else {
        load.CutLines += cut ? 1 : 0;
        const std::size_t n = SplitFields(line, fields, 5);
        bool ok = n >= 3;
        std::int64_t announced = 0;
        ok = ReadNumber(fields[0], std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                        announced) && ok;
        load.AnnouncedWords = std::max<std::int64_t>(announced, 0);
        ok = (n > 1 && ReadCount(fields[1], genuineMessages)) && ok;
        ok = (n > 2 && ReadCount(fields[2], spamMessages)) && ok;
        if (n > 3) date = fields[3];
        if (n > 4) version = fields[4];
        load.BadHeader = !ok;
      }
      if (!headerOnly && load.AnnouncedWords > 0) {
        // The announced count only sizes the table when the file is big
        // enough to hold it (ten bytes is the shortest word line).
        struct stat info {};
        if (::fstat(file.get(), &info) == 0) {
          const auto fits = static_cast<std::int64_t>(info.st_size / 10);
          const std::int64_t expected = std::min(load.AnnouncedWords, fits);
          table->Reserve(static_cast<std::size_t>(expected));
          table->Bytes.reserve(static_cast<std::size_t>(expected) * 12);
          table->Pending.reserve(static_cast<std::size_t>(expected));
        }
        while (load.WordLines < load.AnnouncedWords && reader.Next(line, cut)) {
          if (TrimView(line).empty()) continue;
          ++load.WordLines;
          load.CutLines += cut ? 1 : 0;
          const std::size_t n = SplitFields(line, fields, 4);
          std::int64_t lastDay = 0;
          TWordRecord record;
          bool ok = n == 4 && !fields[0].empty();
          ok = (n > 1 && ReadNumber(fields[1], std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max(), lastDay)) && ok;
          ok = (n > 2 && ReadCount(fields[2], record.GenuineCount)) && ok;
          ok = (n > 3 && ReadCount(fields[3], record.SpamCount)) && ok;
          if (!ok) ++load.OddLines;
          if (fields[0].empty()) continue;
          TTable::TEntry values;
          values.LastDay = static_cast<std::int32_t>(lastDay);
          values.GenuineCount = record.GenuineCount;
          values.SpamCount = record.SpamCount;
          table->Append(fields[0], values);
          spamTotal += record.SpamCount;
          genuineTotal += record.GenuineCount;
        }
      }
      read = !reader.Failed();
    }
  } catch (const std::exception& e) {
    // What was read so far stays.
    WriteLog(0, LogAntiSpam, "SYSTEM", kLogSummary, "Word database " + fileName + ": " + e.what());
  }
  try {
    table->IndexPending(spamTotal, genuineTotal);
  } catch (const std::exception& e) {
    WriteLog(0, LogAntiSpam, "SYSTEM", kLogSummary, "Word database " + fileName + ": " + e.what());
    table = std::make_unique<TTable>();
    spamTotal = genuineTotal = 0;
  }
  if (load.Opened) ReportLoad(fileName, load, headerOnly);

  TDBWordList* custom = nullptr;
  {
    std::unique_lock lock(lock_);
    table_ = std::move(table);
    fileName_ = fileName;
    headerOnly_ = headerOnly;
    dateText_ = date;
    versionText_ = version;
    genuineMessages_ = genuineMessages;
    spamMessages_ = spamMessages;
    spamWordTotal_ = spamTotal;
    genuineWordTotal_ = genuineTotal;
    lastLoad_ = load;
    try {
      if (!custom_) custom_ = std::make_unique<TDBWordList>();
    } catch (const std::exception&) {
    }
    custom = custom_.get();
  }
  if (useCustom_ && custom) custom->LoadFromFile(fileName + ".usr", headerOnly);
  return read;
}

void TDBWordList::Index(const std::vector<std::string>& words, std::uint32_t messageCount, bool spam) {
  try {
    if (useCustom_) {
      TDBWordList* custom = Custom();
      if (!custom) {
        std::unique_lock lock(lock_);
        if (!custom_) custom_ = std::make_unique<TDBWordList>();
        custom = custom_.get();
      }
      custom->Index(words, messageCount, spam);
      return;
    }
    const std::int32_t today = Today();
    std::unique_lock lock(lock_);
    // Every allocation first, so that a message is learned whole or not at
    // all.
    table_->Reserve(table_->Entries.size() + words.size());
    table_->Bytes.reserve(table_->Bytes.size() + words.size() * kMaxWordLength);
    for (const std::string& word : words) {
      if (word.empty()) continue;
      bool added = false;
      TTable::TEntry& entry = table_->FindOrAdd(word, added);
      if (spam) {
        ++spamWordTotal_;
        ++entry.SpamCount;
      } else {
        ++genuineWordTotal_;
        ++entry.GenuineCount;
      }
      entry.LastDay = today;
    }
    (spam ? spamMessages_ : genuineMessages_) += messageCount;
  } catch (const std::exception& e) {
    WriteLog(0, LogAntiSpam, "SYSTEM", kLogSummary, std::string("Word database learning failed: ") + e.what());
  }
}

void TDBWordList::Index(const IScanWordList& words, std::uint32_t messageCount, bool spam) {
  Index(words.Words(), messageCount, spam);
}

std::optional<TWordRecord> TDBWordList::Find(std::string_view word) const {
  std::shared_lock lock(lock_);
  const TTable::TEntry* e = table_->Find(word);
  if (!e) return std::nullopt;
  TWordRecord record;
  record.Word = std::string(table_->WordOf(*e));
  record.LastDay = e->LastDay;
  record.GenuineCount = e->GenuineCount;
  record.SpamCount = e->SpamCount;
  return record;
}

std::int64_t TDBWordList::WordCount() const {
  std::shared_lock lock(lock_);
  return static_cast<std::int64_t>(table_->Live);
}
std::uint32_t TDBWordList::SpamMessages() const {
  std::shared_lock lock(lock_);
  return spamMessages_;
}
std::uint32_t TDBWordList::GenuineMessages() const {
  std::shared_lock lock(lock_);
  return genuineMessages_;
}
std::uint32_t TDBWordList::SpamWordTotal() const {
  std::shared_lock lock(lock_);
  return spamWordTotal_;
}
std::uint32_t TDBWordList::GenuineWordTotal() const {
  std::shared_lock lock(lock_);
  return genuineWordTotal_;
}
std::string TDBWordList::DateText() const {
  std::shared_lock lock(lock_);
  return dateText_;
}
std::string TDBWordList::VersionText() const {
  std::shared_lock lock(lock_);
  return versionText_;
}
std::string TDBWordList::FileName() const {
  std::shared_lock lock(lock_);
  return fileName_;
}
bool TDBWordList::HeaderOnly() const {
  std::shared_lock lock(lock_);
  return headerOnly_;
}
TDBWordList* TDBWordList::Custom() const {
  std::shared_lock lock(lock_);
  return custom_.get();
}
TWordFileLoad TDBWordList::LastLoad() const {
  std::shared_lock lock(lock_);
  return lastLoad_;
}

double WordProbability(double spamCount, double genuineCount, double spamMessages, double genuineMessages) {
  const double spamRatio = spamCount / spamMessages;
  const double genuineRatio = genuineCount / genuineMessages;
  const double r = spamRatio + genuineRatio == 0 ? 0.5 : spamRatio / (spamRatio + genuineRatio);
  const double n = spamCount + genuineCount;
  return (n * r + 0.225) / (n + 0.45);
}

double CombineProbabilities(std::vector<double> probabilities) {
  constexpr std::size_t kMaxFactors = 150;
  const std::size_t n = std::min(probabilities.size(), kMaxFactors);
  if (n == 0) return 0.5;
  auto strength = [](double f) { return std::fabs(f - 0.5); };
  std::partial_sort(probabilities.begin(), probabilities.begin() + static_cast<std::ptrdiff_t>(n),
                    probabilities.end(), [&](double a, double b) { return strength(a) > strength(b); });
  // The products are moved into their log sums before they leave the normal
  // range: a product let sink to the smallest subnormal would first lose
  // its digits and then, multiplied once more, become 0 and drop every
  // factor it held.
  double ham = 1, spam = 1, lnHam = 0, lnSpam = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ham *= probabilities[i];
    spam *= 1 - probabilities[i];
    if (ham < DBL_MIN) {
      if (ham != 0) lnHam += std::log(ham);
      ham = 1;
    }
    if (spam < DBL_MIN) {
      if (spam != 0) lnSpam += std::log(spam);
      spam = 1;
    }
  }
  lnHam += std::log(ham);
  lnSpam += std::log(spam);
  const double k = 2.0 * static_cast<double>(n);
  const double spamminess = ChiSquareCdf(k, -2 * lnSpam);
  const double hamminess = ChiSquareCdf(k, -2 * lnHam);
  return (spamminess - hamminess + 1) / 2;
}

double ClassifyWords(const std::vector<std::string>& words, const TDBWordList& database) {
  try {
    const bool ignoreMissing = SpamSettings()->SpamBayesianIgnoreMissing;
    std::vector<double> probabilities;
    probabilities.reserve(words.size());
    {
      std::shared_lock mainLock(database.lock_);
      const TDBWordList* custom = database.useCustom_ ? database.custom_.get() : nullptr;
      std::shared_lock<std::shared_mutex> customLock;
      if (custom) customLock = std::shared_lock(custom->lock_);
      double spamMessages = database.spamMessages_;
      double genuineMessages = database.genuineMessages_;
      if (custom) {
        spamMessages += custom->spamMessages_;
        genuineMessages += custom->genuineMessages_;
      }
      if (spamMessages == 0) spamMessages = 1;
      if (genuineMessages == 0) genuineMessages = 1;
      for (const std::string& word : words) {
        const TDBWordList::TTable::TEntry* e = custom ? custom->table_->Find(word) : nullptr;
        if (!e) e = database.table_->Find(word);
        if (!e && ignoreMissing) continue;
        probabilities.push_back(e ? WordProbability(e->SpamCount, e->GenuineCount, spamMessages, genuineMessages)
                                  : 0.5);
      }
    }
    return CombineProbabilities(std::move(probabilities));
  } catch (const std::exception& e) {
    WriteLog(0, LogAntiSpam, "SYSTEM", kLogSummary, std::string("Bayesian classification failed: ") + e.what());
    return 0.5;
  }
}

double ClassifyWords(const IScanWordList& words, const TDBWordList& database) {
  return ClassifyWords(words.Words(), database);
}
