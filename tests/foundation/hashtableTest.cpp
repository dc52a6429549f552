/*
 * Tests tHashTable, which stores tComparable keys it owns through unique_ptr, alongside raw value
 * pointers it frees only when asked. Keys are hashed with a 31 multiplier that wraps in 32 bits,
 * and the bucket is the hash modulo capacity, with the newest key placed at the head of its chain.
 * The table grows to twice its capacity plus one when a key is added while the count is already
 * above the threshold, and chains come out reversed after a rehash. Iterators are invalidated by
 * adding or removing keys, clearing or rehashing, and they log the misuse once. tStringHash adds a
 * case flag on top.
 */
#include "foundation/hashtable.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

// A value that records its own destruction.
struct Value {
  // On destruction, appends its name to the optional log, so tests can tell which values the table
  // deleted and in what order.
  explicit Value(std::string n, std::vector<std::string>* freed = nullptr) : name(std::move(n)), log(freed) {}
  ~Value() {
    if (log) log->push_back(name);
  }
  std::string name;
  std::vector<std::string>* log;
};

// A key of another class with a hash the test chooses.
class FixedHashKey : public tComparable {
 public:
  explicit FixedHashKey(int32_t hash) : hash_(hash) {}
  // Equal only to another FixedHashKey with the same hash. A key of another class goes through
  // CompareMismatch, which fills in the error.
  int CompareTo(const tComparable& other, ECompareException* error) const override {
    const auto* key = dynamic_cast<const FixedHashKey*>(&other);
    if (!key) return CompareMismatch("FixedHashKey", other, error);
    return key->hash_ == hash_ ? 0 : 1;
  }
  int32_t HashCode() const override { return hash_; }
  const char* ClassName() const override { return "FixedHashKey"; }

 private:
  int32_t hash_;
};

// Builds a case-sensitive key; Put takes ownership of it.
std::unique_ptr<tComparable> Key(const std::string& text) { return std::make_unique<tString>(text); }

// The keys in iteration order.
template <class V>
std::string Order(tHashTable<V>& table) {
  std::string order;
  auto it = table.GetIterator();
  for (; it->IsEntryValid(); it->Next()) {
    if (!order.empty()) order += ' ';
    order += it->GetKeyText();
  }
  return order;
}

TEST(HashKeys, HashAndCompareAsStoredFilesExpect) {
  EXPECT_EQ(tString("").HashCode(), 0);
  EXPECT_EQ(tString("a").HashCode(), 97);
  EXPECT_EQ(tString("ab").HashCode(), 97 * 31 + 98);
  // Wraps in 32 bits: the 31 bytes below overflow many times over.
  int32_t expected = 0;
  for (unsigned char c : std::string("a rather long key that overflows")) {
    // The product is worked out in uint32_t so the wrap is well defined, then reinterpreted as
    // int32_t.
    expected = static_cast<int32_t>(static_cast<uint32_t>(expected) * 31u + c);
  }
  EXPECT_EQ(tString("a rather long key that overflows").HashCode(), expected);
  // The no-case key hashes its text as lower case, so both spellings land in the same bucket.
  EXPECT_EQ(tStringNoCase("MAIL.Example").HashCode(), tString("mail.example").HashCode());

  // tString compares bytes exactly, so "B" (66) sorts before "a" (97). The no-case key folds case
  // even when compared with a plain tString.
  EXPECT_LT(tString("B").CompareTo(tString("a")), 0);
  EXPECT_GT(tString("ab").CompareTo(tString("a")), 0);
  EXPECT_EQ(tStringNoCase("B").CompareTo(tString("b")), 0);
  EXPECT_GT(tStringNoCase("b").CompareTo(tString("A")), 0);
  EXPECT_GT(tString("\xE9").CompareTo(tString("e")), 0);  // bytes compare unsigned

  const tString a("x");
  const tStringNoCase b("x");
  // KeysEqual also requires the same class, so equal text in different classes does not match. Two
  // nulls are equal; one null is not.
  EXPECT_FALSE(KeysEqual(&a, &b));  // equal text, different class
  EXPECT_TRUE(KeysEqual(nullptr, nullptr));
  EXPECT_FALSE(KeysEqual(&a, nullptr));
}

TEST(HashKeys, ComparingUnrelatedClassesReportsBothNames) {
  ECompareException error;
  // A failed cross-class compare returns nonzero and writes both class names into the error
  // message.
  EXPECT_NE(tString("1").CompareTo(FixedHashKey(1), &error), 0);
  EXPECT_EQ(error.Message, "tString cannot be compared with FixedHashKey");
  tHashEntry<Value> entry(Key("k"), nullptr);
  EXPECT_NE(entry.CompareTo(tString("k"), &error), 0);
  EXPECT_EQ(error.Message, "tHashEntry cannot be compared with tString");
}

TEST(HashTable, IteratesByBucketWithTheNewestKeyFirstInAChain) {
  tHashTable<Value> table(10);
  for (const char* k : {"a", "b", "c", "d", "e", "f", "g", "h"}) EXPECT_TRUE(table.Put(Key(k), nullptr));
  // Single letters hash to their byte: a=97 lands in bucket 7, d=100 in 0.
  EXPECT_EQ(Order(table), "d e f g h a b c");
  table.Put(Key("k"), nullptr);  // 107: bucket 7, ahead of a
  EXPECT_EQ(table.Capacity(), 10);
  EXPECT_EQ(Order(table), "d e f g h k a b c");
}

TEST(HashTable, GrowsToTwiceAndOneAndReversesChainsWhenRehashing) {
  tHashTable<Value> table(10);
  // The threshold is 0.75 of capacity, rounded: 7.5 gives 8, 15.75 gives 16 and 32.25 gives 32.
  EXPECT_EQ(table.Threshold(), 8);  // 7.5 rounds to even
  // "bp" and "ii" share bucket 0 both with 10 and with 21 buckets.
  for (const char* k : {"bp", "ii", "a", "b", "c", "d", "e", "f", "g"}) table.Put(Key(k), nullptr);
  // bp hashes to 98*31+112=3150 and ii to 105*31+105=3360, both 0 modulo 10 and modulo 21. With d
  // at 100, bucket 0 holds d, ii, bp, newest first.
  EXPECT_EQ(Order(table), "d ii bp e f g a b c");
  table.Put(Key("h"), nullptr);  // the tenth key grows the table
  EXPECT_EQ(table.Capacity(), 21);
  EXPECT_EQ(table.Threshold(), 16);
  // After rehashing into 21 buckets, bp comes before ii, so the chain is reversed. a=97 moves to
  // bucket 13, and h=104 lands in bucket 20.
  EXPECT_EQ(Order(table), "bp ii a b c d e f g h");

  for (int i = 0; i < 7; ++i) table.Put(Key("n" + std::to_string(i)), nullptr);
  EXPECT_EQ(table.Count(), 17);
  EXPECT_EQ(table.Capacity(), 21);
  // Seventeen keys are already held, above the threshold of 16, so adding this one grows the
  // capacity to 2*21+1=43.
  table.Put(Key("n7"), nullptr);  // the eighteenth
  EXPECT_EQ(table.Capacity(), 43);
  EXPECT_EQ(table.Threshold(), 32);
  for (const char* k : {"bp", "ii", "a", "h", "n0", "n7"}) EXPECT_TRUE(table.ContainsKey(tString(k))) << k;
}

TEST(HashTable, PutReplacesRemoveAndClearFreeOnlyWhenAsked) {
  std::vector<std::string> freed;
  Value* one = new Value("one", &freed);
  Value* two = new Value("two", &freed);
  tHashTable<Value> table(10);
  // Put returns true for a new key and false when it replaces the value of an existing key.
  EXPECT_TRUE(table.Put(Key("k"), one));
  const uint32_t before = table.ModificationCount();
  // Replacing a value neither bumps the modification count nor frees the old value; one is still
  // alive afterwards.
  EXPECT_FALSE(table.Put(Key("k"), two));
  EXPECT_EQ(table.ModificationCount(), before);
  EXPECT_EQ(table.Count(), 1);
  EXPECT_EQ(table.Get(tString("k")), two);
  EXPECT_EQ(table.Get(tStringNoCase("k")), nullptr);  // another key class never matches
  EXPECT_TRUE(freed.empty());

  // Remove without the free flag hands the value back to the caller. A missing key returns
  // nullptr.
  EXPECT_EQ(table.Remove(tString("missing")), nullptr);
  EXPECT_EQ(table.Remove(tString("k")), two);
  EXPECT_EQ(table.Count(), 0);
  EXPECT_TRUE(freed.empty());

  table.Put(Key("k"), two);
  // With the free flag, the value is deleted and nullptr is returned, so the caller cannot reach
  // the freed object.
  EXPECT_EQ(table.Remove(tString("k"), true), nullptr);
  EXPECT_EQ(freed, std::vector<std::string>{"two"});

  table.Put(Key("x"), one);
  // Clear drops the entries without freeing values. ClearAll(true) frees them, which is why one is
  // logged only after ClearAll.
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(freed.size(), 1u);
  table.Put(Key("x"), one);
  table.ClearAll(true);
  EXPECT_EQ(freed, (std::vector<std::string>{"two", "one"}));
}

TEST(HashTable, FindsValuesOnlyWhenTheyAreComparable) {
  tString stored("v");
  tHashTable<tComparable> comparable(10);
  comparable.Put(Key("k"), &stored);
  const tString sameText("v");
  const tStringNoCase otherClass("v");
  // Values are matched only when they are tComparable, using the same-class rule that keys follow.
  EXPECT_TRUE(comparable.ContainsValue(&sameText));
  EXPECT_FALSE(comparable.ContainsValue(&otherClass));

  Value plain("p");
  tHashTable<Value> table(10);
  table.Put(Key("k"), &plain);
  // Value is not comparable, so even the stored pointer is not found. A null value, however,
  // matches a null search.
  EXPECT_FALSE(table.ContainsValue(&plain));  // not comparable, even the same object
  table.Put(Key("empty"), nullptr);
  EXPECT_TRUE(table.ContainsValue(nullptr));
}

TEST(HashTable, PlacesTheMostNegativeHashWithoutOverflow) {
  tHashTable<Value> table(10);
  Value v("v");
  // Negating INT32_MIN overflows int32_t, yet this key must still be stored in a valid bucket and
  // found again.
  table.Put(std::make_unique<FixedHashKey>(INT32_MIN), &v);
  table.Put(std::make_unique<FixedHashKey>(-3), &v);
  EXPECT_EQ(table.Get(FixedHashKey(INT32_MIN)), &v);
  EXPECT_EQ(table.Get(FixedHashKey(-3)), &v);
  EXPECT_EQ(table.Get(FixedHashKey(3)), nullptr);
}

TEST(HashIterator, ChangesToTheTableInvalidateIt) {
  struct Case {
    const char* change;
    std::function<void(tHashTable<Value>&)> apply;
  };
  const std::vector<Case> cases = {
      {"new key", [](tHashTable<Value>& t) { t.Put(Key("new"), nullptr); }},
      {"remove", [](tHashTable<Value>& t) { t.Remove(tString("a")); }},
      {"clear", [](tHashTable<Value>& t) { t.Clear(); }},
      {"rehash", [](tHashTable<Value>& t) { t.Rehash(); }},
  };
  for (const Case& c : cases) {
    testsupport::LogCapture log;
    tHashTable<Value> table(10);
    table.Put(Key("a"), nullptr);
    table.Put(Key("b"), nullptr);
    auto it = table.GetIterator();
    // Each change here adds or drops keys or rebuilds the buckets, which invalidates the iterator.
    c.apply(table);
    // Invalidation itself logs nothing; the single log line appears only when the iterator is used
    // afterwards.
    EXPECT_TRUE(log.Lines().empty()) << c.change;
    EXPECT_FALSE(it->IsValid()) << c.change;
    EXPECT_FALSE(it->Next()) << c.change;
    EXPECT_EQ(it->Error(), "Iterator no longer valid") << c.change;
    EXPECT_EQ(it->GetKey(), nullptr) << c.change;
    EXPECT_FALSE(it->Remove()) << c.change;
    EXPECT_FALSE(it->SetValue(nullptr)) << c.change;
    EXPECT_EQ(it->GetKeyText(), "") << c.change;
    // The misuse is logged once, however many operations failed.
    EXPECT_EQ(log.Lines().size(), 1u) << c.change;
    EXPECT_TRUE(log.Contains("Collection walk ended: Iterator no longer valid")) << c.change;
    // First restarts the walk from the table's current state, making the iterator valid again and
    // clearing its error.
    it->First();
    EXPECT_TRUE(it->IsValid()) << c.change;
    EXPECT_EQ(it->Error(), "") << c.change;
  }

  tHashTable<Value> table(10);
  table.Put(Key("a"), nullptr);
  auto it = table.GetIterator();
  Value v("v");
  table.Put(Key("a"), &v);  // replacing a value is no change
  EXPECT_TRUE(it->IsValid());
  EXPECT_EQ(it->GetValue(), &v);
}

TEST(HashIterator, RemovingThroughItKeepsItValidAndVisitsEveryEntry) {
  tHashTable<Value> table(10);
  // k=107 shares bucket 7 with a and is newer, so it comes first.
  for (const char* k : {"a", "b", "c", "k"}) table.Put(Key(k), nullptr);  // order: k a b c
  auto it = table.GetIterator();
  std::string visited;
  while (it->IsEntryValid()) {
    visited += it->GetKeyText();
    // Removing through the iterator keeps it valid. The current entry is emptied, and Next moves
    // on to the entry that followed it.
    EXPECT_TRUE(it->Remove());
    EXPECT_EQ(it->GetKey(), nullptr);  // the removed entry is gone
    EXPECT_TRUE(it->Next());
  }
  EXPECT_EQ(visited, "kabc");
  EXPECT_EQ(table.Count(), 0);
  EXPECT_TRUE(it->IsValid());
  EXPECT_EQ(it->Error(), "");
}

TEST(HashIterator, TellsWhatFollowsAndRefusesToSetAPassedEntry) {
  tHashTable<Value> table(10);
  table.Put(Key("a"), nullptr);
  table.Put(Key("b"), nullptr);
  auto it = table.GetIterator();
  EXPECT_TRUE(it->HasNext());
  it->Next();
  EXPECT_EQ(it->GetKeyText(), "b");
  EXPECT_FALSE(it->HasNext());
  it->Remove();
  EXPECT_FALSE(it->HasNext());  // the removed entry was the last
  // Adding b back is a new key, so the iterator is invalidated, which is why First comes next.
  table.Put(Key("b"), nullptr);
  it->First();
  it->Remove();                 // a removed, b follows
  EXPECT_TRUE(it->HasNext());
  it->Next();
  EXPECT_EQ(it->GetKeyText(), "b");
  it->Next();                   // past the end
  EXPECT_FALSE(it->IsEntryValid());
  Value v("v");
  // A walk that has run past the end has no entry to set, so SetValue fails and names the reason.
  EXPECT_FALSE(it->SetValue(&v));
  EXPECT_EQ(it->Error(), "The entry is not valid");

  tHashTable<Value> empty(10);
  auto none = empty.GetIterator();
  EXPECT_FALSE(none->IsEntryValid());
  EXPECT_EQ(none->GetValue(), nullptr);
}

TEST(HashIterator, KeyTextNeedsATextKey) {
  tHashTable<Value> table(10);
  // GetKeyText works only for text keys; for any other class it returns an empty string and names
  // that class in the error.
  table.Put(std::make_unique<FixedHashKey>(5), nullptr);
  auto it = table.GetIterator();
  EXPECT_EQ(it->GetKeyText(), "");
  EXPECT_EQ(it->Error(), "Wrong hash type. Got FixedHashKey");
}

TEST(StringHash, KeysFollowTheCaseFlag) {
  Value v("v");
  tStringHash<Value> exact(true, 10);
  exact.Put("Key", &v);
  EXPECT_EQ(exact.Get("Key"), &v);
  EXPECT_EQ(exact.Get("key"), nullptr);

  tStringHash<Value> folded(false, 10);
  folded.Put("Key", &v);
  EXPECT_TRUE(folded.ContainsKey("KEY"));
  // With folding on, a differently cased Put counts as a replacement: it returns false, the count
  // stays at 1, and the first spelling is kept.
  EXPECT_FALSE(folded.Put("kEY", &v));
  EXPECT_EQ(folded.Count(), 1);
  EXPECT_EQ(folded.GetIterator()->GetKeyText(), "Key");  // the first spelling is kept
  EXPECT_EQ(folded.Remove("key"), &v);
  EXPECT_EQ(folded.Count(), 0);
}

}  // namespace
