#pragma once
// A chained hash map over comparable key objects, with iterators that notice
// when the table changed under them, and a front keyed by text (tStringHash).
//
// Keys. A key is a tComparable: tString compares byte-wise with letter case,
// tStringNoCase without regard to ASCII letter case. Their hash is computed
// once: h = h * 31 + byte over the text (32-bit, wrapping), tStringNoCase over
// the text with ASCII letters folded to lower case. Two keys are equal only
// when they are of exactly the same class and CompareTo gives 0, so a tString
// never equals a tStringNoCase.
//
// Layout and order. The table starts with the given number of buckets
// (capacity); a key goes to bucket |HashCode| mod capacity, at the head of
// that bucket's chain. When a new key arrives while the entry count is above
// the threshold (capacity * load factor, rounded half to even), the table
// grows to 2 * capacity + 1 buckets, moving entries bucket by bucket and
// along each chain to the head of their new chain. Iteration runs from bucket
// 0 and along each chain from its head, so within a bucket the most recently
// inserted key comes first. With capacity 10 and load factor 0.75 the table
// grows on the 10th key (to 21), on the 18th (to 43), and so on.
//
// Ownership. The table owns its keys (handed over as std::unique_ptr) and its
// entries. Values are plain pointers the table does not own: it frees them
// only where asked (Remove with freeValue, ClearAll(true)). An iterator
// points into its table and must not outlive it.
//
// Errors. Nothing here throws. CompareTo with an object of a class it cannot
// compare with gives "not equal" (1) and can report the reason in an
// ECompareException. An iterator whose table changed since its First fails
// every operation but IsValid: the operation does nothing, gives false or
// nullptr, and Error() holds "Iterator no longer valid"; First revalidates.
// Such a misuse ends a caller's walk early, so the first failure after each
// First also writes an error line to the server log.
// Adding a new key, removing, growing and clearing change the table;
// replacing the value of an existing key does not.
//
// Nothing here locks: callers that share a table between threads hold a lock
// around it.
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

inline constexpr const char* kIteratorNoLongerValid = "Iterator no longer valid";
inline constexpr const char* kIteratorEntryNotValid = "The entry is not valid";

// Writes the error line of a misused iterator (hashtable.cpp).
void LogIteratorMisuse(const std::string& message);
inline constexpr const char* kWrongHashType = "Wrong hash type. Got ";

// Why two keys could not be compared: "<expected class> cannot be compared
// with <other class>".
struct ECompareException {
  std::string Message;
};

class tComparable {
 public:
  virtual ~tComparable() = default;
  // 0 when equal, else negative or positive. An object of a class this one
  // cannot compare with gives 1 and, when `error` is given, the reason.
  virtual int CompareTo(const tComparable& other, ECompareException* error = nullptr) const = 0;
  virtual int32_t HashCode() const = 0;
  virtual const char* ClassName() const = 0;
};

// Fills `error` (when given) for a comparison of `self` with an object of an
// unrelated class, and gives the "not equal" result.
int CompareMismatch(const char* expectedClass, const tComparable& other, ECompareException* error);

class tString : public tComparable {
 public:
  explicit tString(std::string text);
  const std::string& Text() const { return text_; }
  // Byte-wise with letter case: the sign of the first difference, else of
  // the length difference. `other` must be a tString or a descendant.
  int CompareTo(const tComparable& other, ECompareException* error = nullptr) const override;
  int32_t HashCode() const override { return hash_; }
  const char* ClassName() const override { return "tString"; }

 protected:
  tString(std::string text, int32_t hash) : text_(std::move(text)), hash_(hash) {}

 private:
  std::string text_;
  int32_t hash_;
};

class tStringNoCase : public tString {
 public:
  explicit tStringNoCase(std::string text);
  // As tString, without regard to ASCII letter case.
  int CompareTo(const tComparable& other, ECompareException* error = nullptr) const override;
  const char* ClassName() const override { return "tStringNoCase"; }
};

// The table's equality: both absent, the same object, or of exactly the same
// class with CompareTo giving 0.
bool KeysEqual(const tComparable* a, const tComparable* b);

// Values take part in ContainsValue by the same rule; a value that is not a
// tComparable never equals a present one.
template <class V>
bool ValuesEqual(const V* a, const V* b) {
  if (!a || !b) return !a && !b;
  const tComparable* ca = nullptr;
  const tComparable* cb = nullptr;
  if constexpr (std::is_base_of_v<tComparable, V>) {
    ca = a;
    cb = b;
  } else if constexpr (std::is_polymorphic_v<V>) {
    ca = dynamic_cast<const tComparable*>(a);
    cb = dynamic_cast<const tComparable*>(b);
  }
  if (!ca || !cb) return false;
  return KeysEqual(ca, cb);
}

template <class V> class tHashTable;
template <class V> class tHashTableIterator;

template <class V>
class tHashEntry : public tComparable {
 public:
  tHashEntry(std::unique_ptr<tComparable> key, V* value) : key_(std::move(key)), value_(value) {}
  ~tHashEntry() override {
    // Unlink the rest of the chain one entry at a time, so that a long chain
    // is not freed by recursion.
    std::unique_ptr<tHashEntry> next = std::move(next_);
    while (next) next = std::move(next->next_);
  }
  tHashEntry(const tHashEntry&) = delete;
  tHashEntry& operator=(const tHashEntry&) = delete;

  const tComparable* Key() const { return key_.get(); }
  V* Value() const { return value_; }

  // Compares the keys; `other` must be a tHashEntry.
  int CompareTo(const tComparable& other, ECompareException* error = nullptr) const override {
    const auto* entry = dynamic_cast<const tHashEntry*>(&other);
    if (!entry) return CompareMismatch("tHashEntry", other, error);
    return key_->CompareTo(*entry->key_, error);
  }
  int32_t HashCode() const override { return key_->HashCode(); }
  const char* ClassName() const override { return "tHashEntry"; }

 private:
  friend class tHashTable<V>;
  friend class tHashTableIterator<V>;

  std::unique_ptr<tComparable> key_;
  V* value_;
  std::unique_ptr<tHashEntry> next_;
};

// Makes the table's entries; a table given no factory uses this one.
template <class V>
class tHashEntryFactory {
 public:
  virtual ~tHashEntryFactory() = default;
  virtual std::unique_ptr<tHashEntry<V>> CreateEntry(std::unique_ptr<tComparable> key, V* value) const {
    return std::make_unique<tHashEntry<V>>(std::move(key), value);
  }
};

// The operations every map iterator offers. See the header comment for the
// error convention.
template <class V>
class tMapIterator {
 public:
  virtual ~tMapIterator() = default;
  virtual void First() = 0;
  virtual bool Next() = 0;
  virtual bool Remove() = 0;
  virtual bool HasNext() = 0;
  virtual const tComparable* GetKey() = 0;
  virtual V* GetValue() = 0;
  virtual bool IsEntryValid() = 0;
  virtual bool SetValue(V* value) = 0;
  virtual bool IsValid() const = 0;
  // The message of the last failed operation since First; empty when none.
  const std::string& Error() const { return error_; }

 protected:
  std::string error_;
};

template <class V>
class tHashTable {
 public:
  // `capacity` below 1 is taken as 1; `loadFactor` must be above 0.
  explicit tHashTable(int capacity = 10, std::unique_ptr<tHashEntryFactory<V>> factory = nullptr,
                      double loadFactor = 0.75)
      : factory_(factory ? std::move(factory) : std::make_unique<tHashEntryFactory<V>>()),
        capacity_(capacity < 1 ? 1 : capacity),
        loadFactor_(loadFactor) {
    assert(loadFactor > 0);
    buckets_.resize(static_cast<std::size_t>(capacity_));
    threshold_ = ThresholdFor(capacity_);
  }
  // Releases entries and keys; values are never freed here.
  ~tHashTable() { ReleaseEntries(false); }
  tHashTable(const tHashTable&) = delete;
  tHashTable& operator=(const tHashTable&) = delete;

  // Stores `value` under `key`. True when the key was new. For a key already
  // present only the value is replaced (the old value is not freed), the key
  // handed in is dropped and iterators stay valid. A null key stores nothing.
  bool Put(std::unique_ptr<tComparable> key, V* value) {
    assert(key);
    if (!key) return false;
    if (tHashEntry<V>* entry = FindEntry(*key)) {
      entry->value_ = value;
      return false;
    }
    ++modCount_;
    if (threshold_ < count_) Rehash();
    auto& head = buckets_[BucketOf(*key)];
    std::unique_ptr<tHashEntry<V>> entry = factory_->CreateEntry(std::move(key), value);
    entry->next_ = std::move(head);
    head = std::move(entry);
    ++count_;
    return true;
  }
  bool Add(std::unique_ptr<tComparable> key, V* value) { return Put(std::move(key), value); }

  // The value stored under an equal key; nullptr when absent.
  V* Get(const tComparable& key) const {
    const tHashEntry<V>* entry = FindEntry(key);
    return entry ? entry->value_ : nullptr;
  }
  bool ContainsKey(const tComparable& key) const { return FindEntry(key) != nullptr; }
  bool ContainsValue(const V* value) const {
    for (const auto& head : buckets_) {
      for (const tHashEntry<V>* e = head.get(); e; e = e->next_.get()) {
        if (ValuesEqual<V>(e->value_, value)) return true;
      }
    }
    return false;
  }

  // Removes the entry of an equal key and gives its value, or frees the value
  // and gives nullptr when `freeValue` is set. Nothing changes, and nullptr
  // comes back, when the key is absent.
  V* Remove(const tComparable& key, bool freeValue = false) {
    std::unique_ptr<tHashEntry<V>>* link = &buckets_[BucketOf(key)];
    while (*link && !KeysEqual((*link)->key_.get(), &key)) link = &(*link)->next_;
    if (!*link) return nullptr;
    ++modCount_;
    std::unique_ptr<tHashEntry<V>> entry = std::move(*link);
    *link = std::move(entry->next_);
    --count_;
    V* value = entry->value_;
    entry.reset();
    if (freeValue) {
      delete value;
      return nullptr;
    }
    return value;
  }

  int Count() const { return count_; }
  // Releases every entry and key, leaving the values alone.
  void Clear() { ClearAll(false); }
  // The same, also freeing every value when `freeValues` is set.
  void ClearAll(bool freeValues) {
    ReleaseEntries(freeValues);
    ++modCount_;
  }

  // A new iterator, positioned on the first entry.
  std::unique_ptr<tHashTableIterator<V>> GetIterator() {
    auto iterator = std::make_unique<tHashTableIterator<V>>(*this);
    iterator->First();
    return iterator;
  }

  // Grows to 2 * capacity + 1 buckets (see the header comment).
  void Rehash() {
    const int newCapacity = capacity_ * 2 + 1;
    std::vector<std::unique_ptr<tHashEntry<V>>> grown(static_cast<std::size_t>(newCapacity));
    ++modCount_;
    capacity_ = newCapacity;
    threshold_ = ThresholdFor(capacity_);
    for (auto& head : buckets_) {
      while (head) {
        std::unique_ptr<tHashEntry<V>> entry = std::move(head);
        head = std::move(entry->next_);
        auto& target = grown[BucketOf(*entry->key_)];
        entry->next_ = std::move(target);
        target = std::move(entry);
      }
    }
    buckets_ = std::move(grown);
  }

  int Capacity() const { return capacity_; }
  int Threshold() const { return threshold_; }
  double LoadFactor() const { return loadFactor_; }
  uint32_t ModificationCount() const { return modCount_; }

 private:
  friend class tHashTableIterator<V>;

  int ThresholdFor(int capacity) const {
    // std::nearbyint rounds halves to even in the default rounding mode.
    return static_cast<int>(std::nearbyint(static_cast<double>(capacity) * loadFactor_));
  }

  std::size_t BucketOf(const tComparable& key) const {
    const int32_t hash = key.HashCode();
    // The absolute value read as unsigned, so the most negative hash maps
    // to 2^31 instead of overflowing.
    const uint32_t magnitude = hash < 0 ? 0u - static_cast<uint32_t>(hash) : static_cast<uint32_t>(hash);
    return magnitude % static_cast<uint32_t>(capacity_);
  }

  tHashEntry<V>* FindEntry(const tComparable& key) const {
    for (tHashEntry<V>* e = buckets_[BucketOf(key)].get(); e; e = e->next_.get()) {
      if (KeysEqual(e->key_.get(), &key)) return e;
    }
    return nullptr;
  }

  void ReleaseEntries(bool freeValues) {
    for (auto& head : buckets_) {
      while (head) {
        std::unique_ptr<tHashEntry<V>> entry = std::move(head);
        head = std::move(entry->next_);
        if (freeValues) delete entry->value_;
      }
    }
    count_ = 0;
  }

  std::vector<std::unique_ptr<tHashEntry<V>>> buckets_;
  std::unique_ptr<tHashEntryFactory<V>> factory_;
  uint32_t modCount_ = 0;
  int capacity_;
  int threshold_ = 0;
  double loadFactor_;
  int count_ = 0;
};

template <class V>
class tHashTableIterator : public tMapIterator<V> {
 public:
  explicit tHashTableIterator(tHashTable<V>& table) : table_(&table) {}

  // Restarts on the first entry and takes the table as it is now.
  void First() override {
    expectedModCount_ = table_->modCount_;
    removed_ = false;
    position_ = 0;
    this->error_.clear();
    reported_ = false;
    bucket_ = 0;
    current_ = nullptr;
    SeekBucketFrom(0);
  }

  // Moves to the following entry; after Remove it only settles on the entry
  // that followed the removed one. False when the table changed.
  bool Next() override {
    if (!Check()) return false;
    if (removed_) {
      removed_ = false;
      return true;
    }
    if (position_ >= table_->count_ || !current_) return true;
    Advance();
    if (current_) ++position_;
    return true;
  }

  // Removes the current entry from the table (its value is not freed) and
  // stays valid; the next Next settles on the entry that followed it.
  bool Remove() override {
    if (!Check()) return false;
    if (removed_ || !current_) return true;
    tHashEntry<V>* gone = current_;
    Advance();
    table_->Remove(*gone->key_, false);
    removed_ = true;
    expectedModCount_ = table_->modCount_;
    return true;
  }

  bool HasNext() override {
    if (!Check()) return false;
    return position_ < table_->count_ - 1 || (removed_ && position_ < table_->count_);
  }

  const tComparable* GetKey() override {
    if (!Check() || !current_ || removed_) return nullptr;
    return current_->key_.get();
  }

  V* GetValue() override {
    if (!Check() || !current_ || removed_) return nullptr;
    return current_->value_;
  }

  bool IsEntryValid() override {
    if (!Check()) return false;
    return current_ && position_ < table_->count_ && !removed_;
  }

  bool SetValue(V* value) override {
    if (!Check()) return false;
    if (!IsEntryValid()) {
      Fail(kIteratorEntryNotValid);
      return false;
    }
    current_->value_ = value;
    return true;
  }

  bool IsValid() const override { return table_->modCount_ == expectedModCount_; }

  // The current key's text; empty when there is no current entry. A key that
  // is not a tString gives empty and the error "Wrong hash type. Got <class>".
  std::string GetKeyText() {
    const tComparable* key = GetKey();
    if (!key) return std::string();
    const auto* text = dynamic_cast<const tString*>(key);
    if (!text) {
      this->error_ = std::string(kWrongHashType) + key->ClassName();
      return std::string();
    }
    return text->Text();
  }

 private:
  bool Check() {
    if (IsValid()) return true;
    Fail(kIteratorNoLongerValid);
    return false;
  }
  void Fail(const char* message) {
    this->error_ = message;
    if (reported_) return;
    reported_ = true;
    LogIteratorMisuse(this->error_);
  }

  // Current becomes the head of the first non-empty bucket at or after `from`.
  void SeekBucketFrom(std::size_t from) {
    current_ = nullptr;
    for (std::size_t b = from; b < table_->buckets_.size(); ++b) {
      if (table_->buckets_[b]) {
        bucket_ = b;
        current_ = table_->buckets_[b].get();
        return;
      }
    }
  }

  // Current becomes the next entry along the chain, or the head of the next
  // non-empty bucket, or none.
  void Advance() {
    if (current_->next_) current_ = current_->next_.get();
    else SeekBucketFrom(bucket_ + 1);
  }

  std::size_t bucket_ = 0;
  tHashEntry<V>* current_ = nullptr;
  uint32_t expectedModCount_ = 0;
  bool removed_ = false;
  bool reported_ = false;  // the misuse since First was logged
  int position_ = 0;
  tHashTable<V>* table_;
};

// The iterator of a tStringHash.
template <class V>
class tStrHashIterator : public tHashTableIterator<V> {
 public:
  using tHashTableIterator<V>::tHashTableIterator;
};

// Makes the keys of a tStringHash: tString when case-sensitive, else
// tStringNoCase.
class StringObjectFactory {
 public:
  explicit StringObjectFactory(bool caseSensitive) : caseSensitive_(caseSensitive) {}
  bool CaseSensitive() const { return caseSensitive_; }
  std::unique_ptr<tString> CreateKey(std::string_view text) const;

 private:
  bool caseSensitive_;
};

// A tHashTable keyed by text, load factor 0.75. Each operation makes its key
// from the text.
template <class V>
class tStringHash {
 public:
  tStringHash(bool caseSensitive, int capacity) : table_(capacity, nullptr, 0.75), factory_(caseSensitive) {}

  bool Put(std::string_view key, V* value) { return table_.Put(factory_.CreateKey(key), value); }
  bool Add(std::string_view key, V* value) { return Put(key, value); }
  V* Get(std::string_view key) const {
    return WithKey(key, [this](const tComparable& k) { return table_.Get(k); });
  }
  bool ContainsKey(std::string_view key) const {
    return WithKey(key, [this](const tComparable& k) { return table_.ContainsKey(k); });
  }
  bool ContainsValue(const V* value) const { return table_.ContainsValue(value); }
  V* Remove(std::string_view key, bool freeValue = false) {
    return WithKey(key, [this, freeValue](const tComparable& k) { return table_.Remove(k, freeValue); });
  }
  int Count() const { return table_.Count(); }
  void Clear() { table_.Clear(); }
  void ClearAll(bool freeValues) { table_.ClearAll(freeValues); }

  std::unique_ptr<tStrHashIterator<V>> GetIterator() {
    auto iterator = std::make_unique<tStrHashIterator<V>>(table_);
    iterator->First();
    return iterator;
  }

  tHashTable<V>& Table() { return table_; }
  const tHashTable<V>& Table() const { return table_; }

 private:
  // Looks up with a key on the stack instead of a heap-made one.
  template <class F>
  auto WithKey(std::string_view text, F&& use) const {
    if (factory_.CaseSensitive()) {
      const tString key{std::string(text)};
      return use(key);
    }
    const tStringNoCase key{std::string(text)};
    return use(key);
  }

  tHashTable<V> table_;
  StringObjectFactory factory_;
};
