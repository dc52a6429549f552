// One domain's enumeration for the tree: how many records are taken, which
// are skipped by the filter, and what a failed open or an early end gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/frame/AccountListLoader.h"

namespace {

// An enumeration over records in memory that notes what it was asked.
class TMemoryEnumeration : public IAccountEnumeration {
 public:
  explicit TMemoryEnumeration(std::vector<std::string> aliases, bool opens = true)
      : aliases_(std::move(aliases)), opens_(opens) {}
  // Open hands the store filter to `Filter` and sets `Count` to every record, whatever the filter.
  // A start outside the list falls back to 0: with six aliases, start 3 begins at "cid" and start
  // 6 begins at "ann".
  bool Open(TAccountCursor& cursor, const std::string&, const std::string& filter, std::int32_t start) override {
    Filter = filter;
    cursor.Count = std::int32_t(aliases_.size());
    cursor.Position = -1;
    next_ = start > 0 && std::size_t(start) < aliases_.size() ? std::size_t(start) : 0;
    return opens_;
  }
  // Next returns true when no record is left and false after loading one. `Reads` counts every
  // call, including the one that finds the end.
  bool Next(TAccountCursor& cursor) override {
    ++Reads;
    if (next_ >= aliases_.size()) return true;
    cursor.Record = TAccountRecord();
    cursor.Record.SetAliases(aliases_[next_]);
    // Position takes the index just read, then next_ moves past it.
    cursor.Position = std::int32_t(next_++);
    return false;
  }
  void Close(TAccountCursor&) override { ++Closes; }
  std::string Filter;
  int Reads = 0, Closes = 0;

 private:
  std::vector<std::string> aliases_;
  bool opens_;
  std::size_t next_ = 0;
};

// Flattens the result to its aliases, in order, so a whole page can be compared at once.
std::vector<std::string> Aliases(const TAccountListResult& result) {
  std::vector<std::string> out;
  for (const auto& a : result.Accounts) out.push_back(a->Account.Aliases());
  return out;
}

// With Max 2 and filter "an", only "ann" and "anton" fill the page, since skipped "bob" does not
// count. Total still comes from the cursor's Count of 6.
TEST(AccountListLoaderTest, SkippedRecordsDoNotCountTowardsThePage) {
  TMemoryEnumeration source({"ann", "bob", "anton", "cid", "anna", "andy"});
  TAccountListRequest request;
  request.Max = 2;
  request.AccountFilter = "an";
  request.StoreFilter = "(store text)";
  const TAccountListResult result = RunAccountList(source, request);
  EXPECT_TRUE(result.Opened);
  EXPECT_EQ(result.Total, 6);
  EXPECT_TRUE(result.Found);
  EXPECT_EQ(Aliases(result), (std::vector<std::string>{"ann", "anton"}));
  EXPECT_EQ(source.Filter, "(store text)");
  EXPECT_EQ(source.Closes, 1);

  // The database filtered already: the frame takes what it is given.
  TMemoryEnumeration database({"bob", "cid"});
  request.DatabaseStorage = true;
  EXPECT_EQ(Aliases(RunAccountList(database, request)), (std::vector<std::string>{"bob", "cid"}));
}

TEST(AccountListLoaderTest, CheckOnlyStopsAtTheFirstMatch) {
  TMemoryEnumeration source({"bob", "cid", "anna", "ann"});
  TAccountListRequest request;
  request.AccountFilter = "an";
  request.CheckOnly = true;
  const TAccountListResult result = RunAccountList(source, request);
  EXPECT_TRUE(result.Found);
  EXPECT_TRUE(result.Accounts.empty());
  // Three reads, of "bob", "cid" and "anna": the run stops at "anna" without reading "ann".
  EXPECT_EQ(source.Reads, 3);

  TMemoryEnumeration none({"bob", "cid"});
  // Both records are read and neither matches, so Found stays false.
  EXPECT_FALSE(RunAccountList(none, request).Found);
}

TEST(AccountListLoaderTest, AFailedOpenOrACancelReadsNothing) {
  TMemoryEnumeration refused({"ann"}, false);
  const TAccountListResult result = RunAccountList(refused, TAccountListRequest());
  EXPECT_FALSE(result.Opened);
  EXPECT_TRUE(result.Accounts.empty());
  // A refused Open leaves Next uncalled.
  EXPECT_EQ(refused.Reads, 0);

  TMemoryEnumeration source({"ann", "bob"});
  // The cancel flag is already set before the run, so the loop reads nothing.
  std::atomic<bool> cancel{true};
  EXPECT_TRUE(RunAccountList(source, TAccountListRequest(), &cancel).Accounts.empty());
  EXPECT_EQ(source.Reads, 0);
}

}  // namespace
