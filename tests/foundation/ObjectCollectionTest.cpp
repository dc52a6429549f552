/*
 * Checks three collections that own their objects through unique_ptr: an indexed list, a hash
 * collection keyed by case-insensitive strings with a built-in cursor, and an expiring hash
 * collection that drops entries by stamp and age. Removal returns ownership to the caller; only
 * FreeObjects, the destructor and expiry destroy objects. Row writes its name to a shared log when
 * destroyed, so each test sees which objects died and in what order. The last test unpacks the
 * packed local time.
 */
#include "foundation/ObjectCollection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// An object that records its own destruction.
struct Row : TExpireObject {
  // Stamp comes from TExpireObject. The expire tests show the collection compares it with its
  // clock and with the other stamps to choose which entries to drop.
  Row(std::string n, std::vector<std::string>* freed, int32_t stamp = 0) : name(std::move(n)), log(freed) {
    Stamp = stamp;
  }
  // The log vector must outlive every Row, so each test declares it before the collection that
  // holds the rows.
  ~Row() override { log->push_back(name); }
  std::string name;
  std::vector<std::string>* log;
};

std::string Names(const TObjectCollection<Row>& list) {
  std::string names;
  for (int i = 0; i < list.Count(); ++i) names += list[i]->name;
  return names;
}

// The keys of a hash collection in iteration order.
template <class T>
std::string Walk(THashObjectCollection<T>& collection) {
  std::string keys;
  // First, Next and CurrentKey share one cursor held inside the collection, so this walk must not
  // run while a caller is mid-walk on the same collection.
  for (T* object = collection.First(); object; object = collection.Next()) {
    if (!keys.empty()) keys += ' ';
    keys += collection.CurrentKey();
  }
  return keys;
}

// Add returns the new index, and Insert at 1 pushes "c" up. Move(0,2) takes the row at 0 out and
// places it at index 2, turning "abc" into "bca". Reads at an index outside the list give nullptr
// rather than failing.
TEST(ObjectCollection, KeepsRowsInOrderAsTheListPagesEditThem) {
  std::vector<std::string> freed;
  TObjectCollection<Row> list;
  EXPECT_EQ(list.Add(std::make_unique<Row>("a", &freed)), 0);
  EXPECT_EQ(list.Add(std::make_unique<Row>("c", &freed)), 1);
  EXPECT_TRUE(list.Insert(1, std::make_unique<Row>("b", &freed)));
  EXPECT_EQ(Names(list), "abc");
  EXPECT_TRUE(list.Move(0, 2));  // "down" twice in one step
  EXPECT_EQ(Names(list), "bca");
  EXPECT_TRUE(list.Exchange(0, 1));
  EXPECT_EQ(Names(list), "cba");
  Row* b = list[1];
  EXPECT_EQ(list.IndexOf(b), 1);
  EXPECT_EQ(list.GetObject(3), nullptr);
  EXPECT_EQ(list[-1], nullptr);

  // PutObject swaps a new object into the slot and returns the old one. The old row is destroyed
  // only when the caller resets it, as the log shows.
  std::unique_ptr<Row> old = list.PutObject(1, std::make_unique<Row>("B", &freed));
  EXPECT_EQ(old.get(), b);
  EXPECT_EQ(Names(list), "cBa");
  old.reset();
  EXPECT_EQ(freed, std::vector<std::string>{"b"});
  EXPECT_TRUE(list.Extract(b) == nullptr);  // b is no longer in the list
}

TEST(ObjectCollection, DeletingHandsTheObjectBackAndClearingFreesInIndexOrder) {
  std::vector<std::string> freed;
  TObjectCollection<Row> list;
  for (const char* n : {"a", "b", "c", "d"}) list.Add(std::make_unique<Row>(n, &freed));
  // Delete and RemoveObject return the object instead of destroying it, so the log stays empty
  // while the caller holds them.
  std::unique_ptr<Row> b = list.Delete(1);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name, "b");
  std::unique_ptr<Row> d = list.RemoveObject(list[2]);
  ASSERT_TRUE(d);
  EXPECT_EQ(Names(list), "ac");
  EXPECT_TRUE(freed.empty());  // both still alive with the caller

  // An object not in the list, an index past the end, or a negative index makes each call return
  // null, -1 or false and leaves the list as it was.
  Row outsider("x", &freed);
  EXPECT_EQ(list.RemoveObject(&outsider), nullptr);
  EXPECT_EQ(list.IndexOfObject(&outsider), -1);
  EXPECT_EQ(list.Delete(2), nullptr);
  EXPECT_FALSE(list.Move(0, 2));
  EXPECT_FALSE(list.Exchange(-1, 0));
  auto kept = std::make_unique<Row>("k", &freed);
  EXPECT_FALSE(list.Insert(5, std::move(kept)));
  EXPECT_TRUE(kept);  // a failed insert leaves the object with the caller
  EXPECT_EQ(list.Count(), 2);

  // FreeObjects destroys the rows from index 0 upward, which is why the log reads "a" then "c".
  list.FreeObjects();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(freed, (std::vector<std::string>{"a", "c"}));
}

// Keys match without regard to case. Adding a key that is already present in another case replaces
// the object and returns the previous one, so Count stays 1.
TEST(HashObjectCollection, FindsKeysWithoutRegardToCase) {
  std::vector<std::string> freed;
  THashObjectCollection<Row> hosts;
  EXPECT_EQ(hosts.Add("Mail.Example", std::make_unique<Row>("first", &freed)), nullptr);
  ASSERT_NE(hosts.Find("mail.example"), nullptr);
  EXPECT_EQ(hosts.Find("mail.example")->name, "first");

  std::unique_ptr<Row> old = hosts.Add("MAIL.EXAMPLE", std::make_unique<Row>("second", &freed));
  ASSERT_TRUE(old);  // replaced, not freed
  EXPECT_EQ(old->name, "first");
  EXPECT_EQ(hosts.Count(), 1);
  EXPECT_EQ(hosts.Find("mail.Example")->name, "second");

  std::unique_ptr<Row> removed = hosts.Remove("mail.example");
  ASSERT_TRUE(removed);
  EXPECT_EQ(hosts.Remove("mail.example"), nullptr);
  EXPECT_TRUE(freed.empty());
}

// The two walk orders differ, showing that the bucket layout is rebuilt when the tenth key goes
// in. Looking every key up in lower case afterwards shows that none was lost.
TEST(HashObjectCollection, GrowsOnTheTenthKeyAndKeepsEveryKey) {
  std::vector<std::string> freed;
  THashObjectCollection<Row> collection;
  for (const char* k : {"A", "B", "C", "D", "E", "F", "G", "H", "I"}) collection.Add(k, std::make_unique<Row>(k, &freed));
  EXPECT_EQ(Walk(collection), "D E F G H I A B C");  // 10 buckets
  collection.Add("J", std::make_unique<Row>("J", &freed));
  EXPECT_EQ(Walk(collection), "I J A B C D E F G H");  // 21 buckets
  for (const char* k : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) EXPECT_NE(collection.Find(k), nullptr) << k;
}

// Before any key exists, Next and First give nullptr and CurrentKey is empty, so the cursor needs
// no setup.
TEST(HashObjectCollection, WalksWithItsBuiltInIterator) {
  std::vector<std::string> freed;
  THashObjectCollection<Row> collection;
  EXPECT_EQ(collection.Next(), nullptr);  // before any First
  EXPECT_EQ(collection.First(), nullptr);
  EXPECT_EQ(collection.CurrentKey(), "");
  for (const char* k : {"a", "b", "c"}) collection.Add(k, std::make_unique<Row>(k, &freed));

  ASSERT_NE(collection.First(), nullptr);
  EXPECT_NE(collection.Find("c"), nullptr);  // a lookup does not disturb the walk
  ASSERT_NE(collection.Next(), nullptr);
  EXPECT_EQ(collection.CurrentKey(), "b");
  // Adding during a walk makes the cursor invalid: Next and Current give nullptr and IteratorError
  // reports it until First starts again.
  collection.Add("new", std::make_unique<Row>("new", &freed));
  EXPECT_EQ(collection.Next(), nullptr);
  EXPECT_EQ(collection.Current(), nullptr);
  EXPECT_EQ(collection.IteratorError(), "Iterator no longer valid");
  EXPECT_NE(collection.First(), nullptr);  // First starts afresh
  EXPECT_EQ(collection.IteratorError(), "");

  std::vector<std::string> deleted;
  // DeleteCurrent returns the current object and keeps the cursor valid, so Next goes on to the
  // remaining entries and all four come out.
  for (Row* row = collection.First(); row; row = collection.Next()) {
    std::unique_ptr<Row> gone = collection.DeleteCurrent();
    ASSERT_EQ(gone.get(), row);
    deleted.push_back(row->name);
  }
  EXPECT_EQ(deleted.size(), 4u);
  EXPECT_EQ(collection.Count(), 0);
  EXPECT_EQ(collection.IteratorError(), "");
  EXPECT_EQ(freed.size(), 4u);  // freed as each handed-back object was dropped
}

// Clear returns every object to the caller. FreeObjects destroys them. Whatever is still held when
// the collection goes out of scope is destroyed with it.
TEST(HashObjectCollection, ClearHandsObjectsBackAndFreeObjectsFreesThem) {
  std::vector<std::string> freed;
  {
    THashObjectCollection<Row> collection;
    collection.Add("a", std::make_unique<Row>("a", &freed));
    collection.Add("b", std::make_unique<Row>("b", &freed));
    std::vector<std::unique_ptr<Row>> back = collection.Clear();
    EXPECT_EQ(collection.Count(), 0);
    EXPECT_EQ(back.size(), 2u);
    EXPECT_TRUE(freed.empty());
    back.clear();
    EXPECT_EQ(freed.size(), 2u);

    collection.Add("c", std::make_unique<Row>("c", &freed));
    collection.FreeObjects();
    EXPECT_EQ(collection.Count(), 0);
    EXPECT_EQ(freed.size(), 3u);
    collection.Add("d", std::make_unique<Row>("d", &freed));
  }
  EXPECT_EQ(freed.back(), "d");  // the collection frees what it still holds
}

// The fixture sets the cache's clock to read now, so tests move time by assigning to now. Add
// stamps each Row with a chosen value instead of the clock.
class ExpireCollection : public ::testing::Test {
 protected:
  void SetUp() override { cache.SetClock([this] { return now; }); }
  void Add(const std::string& key, int32_t stamp) {
    cache.Add(key, std::make_unique<Row>(key, &freed, stamp));
  }
  int32_t now = 1000;
  std::vector<std::string> freed;
  TExpireHashObjectCollection<Row> cache;
};

// With a limit of 2, adding a third entry destroys the one with the smallest Stamp, whatever the
// insertion order. "a" (10) goes, although it was added after "b" (20).
TEST_F(ExpireCollection, DropsTheOldestStampWhenFull) {
  cache.SetMaxCount(2);
  Add("b", 20);
  Add("a", 10);
  Add("c", 30);
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.Find("a"), nullptr);
  EXPECT_EQ(freed, std::vector<std::string>{"a"});
  Add("d", 40);
  EXPECT_EQ(freed, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ExpireCollection, OnATieTheFirstInWalkOrderGoes) {
  cache.SetMaxCount(2);
  Add("b", 5);
  Add("a", 5);   // a walks before b
  Add("c", 9);
  EXPECT_EQ(freed, std::vector<std::string>{"a"});
}

// An entry goes only when now minus its Stamp exceeds the age limit, and the check runs as entries
// are added. At 1005, 986 is 19 old and goes, while 990 is exactly 15 and stays. At 1020, 990 and
// 999 go, while 1005 is 15 old and stays. The sort is needed because the order of entries freed
// together isn't pinned.
TEST_F(ExpireCollection, FreesEntriesOlderThanTheMaximumAge) {
  cache.SetMaxAge(15);
  Add("old", 986);
  Add("edge", 990);
  Add("fresh", 999);
  EXPECT_TRUE(freed.empty());  // nothing was old while they were added
  now = 1005;                  // older than 990 is too old now
  Add("new", 1005);
  EXPECT_EQ(freed, std::vector<std::string>{"old"});
  EXPECT_EQ(cache.Count(), 3);
  EXPECT_NE(cache.Find("edge"), nullptr);
  now = 1020;
  Add("newer", 1020);
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(freed, (std::vector<std::string>{"edge", "fresh", "old"}));
  EXPECT_EQ(cache.Count(), 2);
}

TEST_F(ExpireCollection, AgeAndCountWorkTogetherAndNoLimitKeepsEverything) {
  cache.SetMaxAge(15);
  cache.SetMaxCount(3);
  Add("a", 990);
  Add("b", 995);
  Add("c", 999);
  now = 1010;  // a is now too old: it goes, and with two left no more goes for the count
  Add("d", 1010);
  EXPECT_EQ(freed, std::vector<std::string>{"a"});
  EXPECT_EQ(cache.Count(), 3);

  TExpireHashObjectCollection<Row> unlimited;
  // Without SetMaxAge or SetMaxCount nothing is dropped, even entries stamped 0, which are far
  // older than now.
  for (int i = 0; i < 50; ++i) unlimited.Add("k" + std::to_string(i), std::make_unique<Row>("k", &freed, 0));
  EXPECT_EQ(unlimited.Count(), 50);
}

// Reads the packed value with the layout the test's name points to: the year offset from bit 25
// up, month in bits 21-24, day in 16-20, hour in 11-15, minute in 5-10. The low five bits hold
// seconds halved, so they never exceed 29.
TEST(PackedTime, HasTheFieldsOfTheFileDateFormat) {
  const int32_t packed = PackedLocalTimeNow();
  const uint32_t v = static_cast<uint32_t>(packed);
  const uint32_t month = (v >> 21) & 0x0F;
  const uint32_t day = (v >> 16) & 0x1F;
  const uint32_t hour = (v >> 11) & 0x1F;
  const uint32_t minute = (v >> 5) & 0x3F;
  EXPECT_GE(v >> 25, 45u);  // 2025 or later
  EXPECT_TRUE(month >= 1 && month <= 12);
  EXPECT_TRUE(day >= 1 && day <= 31);
  EXPECT_LE(hour, 23u);
  EXPECT_LE(minute, 59u);
  EXPECT_LE(v & 0x1F, 29u);
}

}  // namespace
