#include "store/data/DataAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/accounts/AccountStore.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

struct TShown {
  TDataAccessError kind;
  std::string text;
};

class DataAccessReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ServerSettings();
    data_.Hooks.ShowError = [this](TDataAccessError kind, const std::string& text) { shown_.push_back({kind, text}); };
  }
  void TearDown() override { ServerSettings() = saved_; }

  bool remote_ = true;
  TDataAccess data_{&remote_};
  std::vector<TShown> shown_;
  TServerSettings saved_;
};

TEST_F(DataAccessReportTest, ARemoteStatusClearsOrSetsTheFlagAndOnlyAFailureIsShown) {
  data_.OperationFailed = true;
  data_.ReportRemoteError(0);
  EXPECT_FALSE(data_.OperationFailed);
  EXPECT_TRUE(shown_.empty());

  // A failed exchange leaves the command number in the status field.
  data_.ReportRemoteError(4099);
  EXPECT_TRUE(data_.OperationFailed);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].kind, TDataAccessError::RemoteOperation);
  EXPECT_EQ(shown_[0].text, kRemoteOperationErrorText);
}

TEST_F(DataAccessReportTest, AFileErrorWithoutADatabaseTextShowsTheFileMessage) {
  // No database library is loaded here, so the database has no text to
  // give: the file message stands in rather than an empty box.
  for (const std::uint8_t mode : {std::uint8_t{1}, kStorageDatabase}) {
    shown_.clear();
    data_.OperationFailed = false;
    ServerSettings().SetStorageMode(mode);
    data_.ReportFileError();
    EXPECT_TRUE(data_.OperationFailed);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].kind, TDataAccessError::FileOperation);
    EXPECT_EQ(shown_[0].text, kFileOperationErrorText);
  }
}

TEST(DataAccessRemoteFlag, FollowsTheSharedFlag) {
  bool remote = false;
  TDataAccess data(&remote);
  EXPECT_FALSE(data.Remote());
  remote = true;
  EXPECT_TRUE(data.Remote());
}

}  // namespace
