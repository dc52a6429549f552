#pragma once
// The containers the program keeps its objects in.
//
// TObjectCollection<T>: an ordered list that owns its objects
// (std::unique_ptr<T>), as the list pages keep their rows. Indexes are
// 0-based. Reading: Count(), operator[] / GetObject (nullptr for an index out
// of range), IndexOf / IndexOfObject (-1 when absent). Changing: Add appends
// and gives the index; Insert places at 0..Count(); PutObject replaces the
// object at an index and hands the old one back; Move and Exchange reorder
// (as the Up and Down buttons do). Taking out: Delete / DeleteObject (by
// index) and Extract / RemoveObject (by object) remove the entry without
// freeing the object: it comes back as a unique_ptr, and dropping that frees
// it. Clear / FreeObjects free every object in index order and empty the
// list; the destructor does the same. An index out of range, or an object
// that is not in the list, changes nothing: the call gives nullptr or false,
// and an object handed to a failing Insert or PutObject stays with the
// caller. T needs a virtual destructor when derived objects are stored.
//
// THashObjectCollection<T>: objects by text key, keys compared without
// regard to ASCII letter case, on a tStringHash (capacity 10, load factor
// 0.75; see hashtable.h for growth and order). It owns its objects: Add of an
// existing key replaces the object and hands the old one back, Remove and
// DeleteCurrent hand the removed object back, Clear hands all of them back,
// FreeObjects and the destructor free them. One built-in iterator walks the
// collection: First (created on first use, else restarted), Next, Current,
// CurrentKey, DeleteCurrent. Add, Remove, Clear and FreeObjects change the
// table, after which Next, Current, CurrentKey and DeleteCurrent give nullptr
// or empty and IteratorError() holds "Iterator no longer valid" until the
// next First; DeleteCurrent keeps the walk valid; Find never disturbs it.
//
// TExpireHashObjectCollection<T>: the same for TExpireObject descendants,
// with a maximum count and a maximum age (0 = no limit). While either is
// set, every Add first purges: objects whose Stamp is below now - MaxAge are
// freed, and when the collection still holds MaxCount entries or more, the
// one with the smallest Stamp is freed. "Now" comes from the collection's
// clock, by default PackedLocalTimeNow(); tests set their own.
//
// Nothing here locks; callers that share a collection between threads hold
// a lock around it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/hashtable.h"

template <class T>
class TObjectCollection {
 public:
  TObjectCollection() = default;
  ~TObjectCollection() { Clear(); }
  TObjectCollection(const TObjectCollection&) = delete;
  TObjectCollection& operator=(const TObjectCollection&) = delete;
  TObjectCollection(TObjectCollection&&) noexcept = default;
  TObjectCollection& operator=(TObjectCollection&&) noexcept = default;

  int Count() const { return static_cast<int>(items_.size()); }

  T* GetObject(int index) const { return InRange(index) ? items_[Slot(index)].get() : nullptr; }
  T* operator[](int index) const { return GetObject(index); }

  int IndexOf(const T* object) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].get() == object) return static_cast<int>(i);
    }
    return -1;
  }
  int IndexOfObject(const T* object) const { return IndexOf(object); }

  int Add(std::unique_ptr<T> object) {
    items_.push_back(std::move(object));
    return Count() - 1;
  }

  bool Insert(int index, std::unique_ptr<T>&& object) {
    if (index < 0 || index > Count()) return false;
    items_.insert(items_.begin() + index, std::move(object));
    return true;
  }

  // Replaces the object at `index` and gives the old one back; nullptr (and
  // `object` untouched) when the index is out of range.
  std::unique_ptr<T> PutObject(int index, std::unique_ptr<T>&& object) {
    if (!InRange(index)) return nullptr;
    std::unique_ptr<T> old = std::move(items_[Slot(index)]);
    items_[Slot(index)] = std::move(object);
    return old;
  }

  std::unique_ptr<T> Delete(int index) {
    if (!InRange(index)) return nullptr;
    std::unique_ptr<T> object = std::move(items_[Slot(index)]);
    items_.erase(items_.begin() + index);
    return object;
  }
  std::unique_ptr<T> DeleteObject(int index) { return Delete(index); }

  std::unique_ptr<T> Extract(const T* object) {
    const int index = IndexOf(object);
    return index < 0 ? nullptr : Delete(index);
  }
  std::unique_ptr<T> RemoveObject(const T* object) { return Extract(object); }

  // Takes the object at `from` out and inserts it at `to`.
  bool Move(int from, int to) {
    if (!InRange(from) || !InRange(to)) return false;
    if (from == to) return true;
    std::unique_ptr<T> object = std::move(items_[Slot(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(object));
    return true;
  }

  bool Exchange(int a, int b) {
    if (!InRange(a) || !InRange(b)) return false;
    std::swap(items_[Slot(a)], items_[Slot(b)]);
    return true;
  }

  void Clear() {
    for (auto& object : items_) object.reset();
    items_.clear();
  }
  void FreeObjects() { Clear(); }

 private:
  bool InRange(int index) const { return index >= 0 && index < Count(); }
  static std::size_t Slot(int index) { return static_cast<std::size_t>(index); }

  std::vector<std::unique_ptr<T>> items_;
};

// The current local time in the packed file date-time format: date in the
// high 16 bits (bits 9-15 year - 1980, 5-8 month, 0-4 day), time in the low
// 16 bits (bits 11-15 hour, 5-10 minute, 0-4 seconds / 2).
int32_t PackedLocalTimeNow();

// Base of the objects an expiring collection holds. The owner sets Stamp
// (packed local time, see PackedLocalTimeNow) whenever it uses the object.
class TExpireObject {
 public:
  virtual ~TExpireObject() = default;
  int32_t Stamp = 0;
};

template <class T>
class THashObjectCollection {
 public:
  THashObjectCollection() : hash_(false, 10) {}
  virtual ~THashObjectCollection() { hash_.ClearAll(true); }
  THashObjectCollection(const THashObjectCollection&) = delete;
  THashObjectCollection& operator=(const THashObjectCollection&) = delete;

  int Count() const { return hash_.Count(); }

  // Removes every entry and hands the objects back (in iteration order);
  // dropping the result frees them.
  std::vector<std::unique_ptr<T>> Clear() {
    std::vector<std::unique_ptr<T>> objects;
    objects.reserve(static_cast<std::size_t>(hash_.Count()));
    auto walk = hash_.GetIterator();
    for (; walk->IsEntryValid(); walk->Next()) objects.emplace_back(walk->GetValue());
    hash_.Clear();
    return objects;
  }

  void FreeObjects() { hash_.ClearAll(true); }

  // Stores `object` under `key`. When the key exists its object is replaced
  // and handed back; otherwise gives nullptr.
  virtual std::unique_ptr<T> Add(std::string_view key, std::unique_ptr<T> object) {
    T* old = hash_.Get(key);
    T* added = object.release();
    hash_.Put(key, added);
    return std::unique_ptr<T>(old == added ? nullptr : old);
  }

  T* Find(std::string_view key) const { return hash_.Get(key); }

  // Removes the entry and hands its object back; nullptr when absent.
  std::unique_ptr<T> Remove(std::string_view key) { return std::unique_ptr<T>(hash_.Remove(key, false)); }

  // The first object of a fresh walk; nullptr when empty.
  T* First() {
    if (!iterator_) iterator_ = hash_.GetIterator();
    else iterator_->First();
    return iterator_->GetValue();
  }

  // The following object; nullptr at the end, before any First, or when the
  // collection changed since First (see IteratorError).
  T* Next() {
    if (!iterator_ || !iterator_->Next()) return nullptr;
    return iterator_->GetValue();
  }

  // Removes the current entry and hands its object back; the walk stays
  // valid and the following Next gives the entry that came after it.
  std::unique_ptr<T> DeleteCurrent() {
    if (!iterator_ || !iterator_->GetKey()) return nullptr;
    T* object = iterator_->GetValue();
    if (!iterator_->Remove()) return nullptr;
    return std::unique_ptr<T>(object);
  }

  // The key of the current entry as stored; empty when there is none.
  std::string CurrentKey() { return iterator_ ? iterator_->GetKeyText() : std::string(); }

  T* Current() { return iterator_ ? iterator_->GetValue() : nullptr; }

  // Why the last walk operation failed; empty when it did not.
  std::string IteratorError() const { return iterator_ ? iterator_->Error() : std::string(); }

 protected:
  // Whether the walk stands on an entry (also one whose object is null).
  bool OnEntry() const { return iterator_ && iterator_->IsValid() && iterator_->GetKey(); }

 private:
  tStringHash<T> hash_;
  std::unique_ptr<tStrHashIterator<T>> iterator_;
};

template <class T>
class TExpireHashObjectCollection : public THashObjectCollection<T> {
  static_assert(std::is_base_of_v<TExpireObject, T>, "an expiring collection holds TExpireObject descendants");

 public:
  using TClock = std::function<int32_t()>;

  int32_t MaxCount() const { return maxCount_; }
  void SetMaxCount(int32_t value) { maxCount_ = value; }
  int32_t MaxAge() const { return maxAge_; }
  void SetMaxAge(int32_t value) { maxAge_ = value; }
  // The time Purge compares stamps with; an empty clock restores the default.
  void SetClock(TClock clock) { clock_ = std::move(clock); }
  int32_t Now() const { return clock_ ? clock_() : PackedLocalTimeNow(); }

  std::unique_ptr<T> Add(std::string_view key, std::unique_ptr<T> object) override {
    if (maxCount_ != 0 || maxAge_ != 0) Purge();
    return THashObjectCollection<T>::Add(key, std::move(object));
  }

  // Frees the objects older than MaxAge, then, when the collection still
  // holds MaxCount entries or more, the one with the smallest stamp (the
  // first met wins a tie). At most one entry goes for the count per call.
  void Purge() {
    const int64_t limit = static_cast<int64_t>(Now()) - maxAge_;
    std::string oldestKey;
    bool haveOldest = false;
    int32_t oldestStamp = 0;
    T* object = this->First();
    while (this->OnEntry()) {
      if (object && maxAge_ != 0 && object->Stamp < limit) {
        this->DeleteCurrent();  // dropped here: the object is freed
      } else if (object && maxCount_ != 0 && (!haveOldest || object->Stamp < oldestStamp)) {
        oldestKey = this->CurrentKey();
        oldestStamp = object->Stamp;
        haveOldest = true;
      }
      object = this->Next();
      if (!this->IteratorError().empty()) break;
    }
    if (maxCount_ != 0 && haveOldest && this->Count() >= maxCount_) this->Remove(oldestKey);
  }

 private:
  int32_t maxCount_ = 0;
  int32_t maxAge_ = 0;
  TClock clock_;
};
