// The data-access operations: remote command or local routine, what each
// reports, the domain-record cache and the in-memory effects of the remote
// branches.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "store/accounts/AccountFixture.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/remote/RecordingServer.h"
#include "store/services/ServicePipe.h"

namespace {

using namespace remotetest;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;
using accounttest::TStorage;

// One call of the ShowError hook: the error kind and the text it was given.
struct TDataAccessWrappersShown {
  TDataAccessError kind;
  std::string text;
};

// install_ is built before data_, so the operations find the installation in place; remote_ starts
// false, and the tests that go remote flip it and open a TConnectedServer whose scope bounds the
// connection.
class DataAccessWrappersTest : public ::testing::Test {
 protected:
  DataAccessWrappersTest() {
    // Every shown error is recorded instead of displayed, so tests can count them and check kind
    // and text.
    data_.Hooks.ShowError = [this](TDataAccessError kind, const std::string& text) { shown_.push_back({kind, text}); };
  }

  // Each operation that reports a remote status, called once.
  std::vector<std::pair<const char*, std::function<void()>>> RemoteReporters() {
    // Each of these sets or clears OperationFailed from the remote status and shows one error on
    // failure; the first test runs the whole list under a refusal, under success and with no
    // server.
    return {
        {"domain created", [this] { data_.ServerNotifyDomainCreated("new.org"); }},
        {"rename domain", [this] { data_.ServerRenameDomain("other.org", "renamed.org"); }},
        {"domain list", [this] { data_.FetchDomainList(); }},
        {"delete domain", [this] { data_.ServerDeleteDomain(1); }},
        {"get domain record", [this] { TDomainRecord r; data_.ServerGetDomainRecord(r, 1, true); }},
        {"put domain record", [this] { data_.ServerPutDomainRecord(TDomainRecord(), 1, false); }},
        {"get binding", [this] { std::string list; data_.ServerGetDomainBinding(1, list); }},
        {"set binding", [this] { data_.ServerSetDomainBinding(1, "10.1.1.1"); }},
        {"account by address", [this] { TAccountRecord r; data_.ServerGetAccountByAddress("a@example.com", r); }},
        {"put by address", [this] { data_.ServerPutAccountByAddress("a@example.com", TAccountRecord()); }},
        {"save account", [this] { data_.ServerSaveAccount("example.com", MakeAccount(TAccountType::User, "a"), 0); }},
        {"delete account", [this] { data_.ServerDeleteAccount("example.com", 0); }},
        {"put remote account", [this] { data_.ServerPutRemoteAccount(TRemoteAccountImage{}, 0); }},
        {"delete remote account", [this] { data_.ServerDeleteRemoteAccount(0); }},
        {"convert options", [this] { TAccountRecord r; data_.ServerConvertAccountOptions(1, "d", "", r.Bytes()); }},
        {"spam database", [this] { TSpamDatabaseInfo info; data_.ServerGetSpamDatabaseInfo(info); }},
    };
  }

  // Operations that report nothing, remotely or locally.
  std::vector<std::pair<const char*, std::function<void()>>> SilentOperations() {
    // None of these touch OperationFailed or show anything, whether remote with no server or
    // local, whatever they return.
    return {
        {"alias free", [this] { data_.ServerIsAliasFree("example.com", "a"); }},
        {"mailbox duplicate", [this] { data_.ServerFindMailboxDuplicate("m", "p", "a", "example.com"); }},
        {"enumeration", [this] {
           // Open, one step and close, so each part of an enumeration is covered.
           TAccountCursor cursor;
           data_.ServerOpenAccountList(cursor, "example.com", "", 0, 0);
           data_.ServerNextAccount(cursor);
           data_.ServerCloseAccountList(cursor);
         }},
        {"remote account", [this] { TRemoteAccountImage r{}; data_.ServerGetRemoteAccount(r, 0); }},
        {"storage statistics", [this] { TStorageStatisticsImage s{}; data_.ServerGetStorageStatistics(s, "", ""); }},
        {"next free name", [this] {
           std::string name;
           int32_t number = 0;
           data_.ServerNextFreeFileName(ConfigFolder(), ".tmp", name, 1, number);
         }},
        {"service message", [this] { data_.SendServiceMessage(0, 1, 2, 3); }},
        {"service answer", [this] { data_.SendServiceMessageResult(0, 1, 2, 3); }},
    };
  }

  TAccountInstallation install_;
  bool remote_ = false;
  TDataAccess data_{&remote_};
  std::vector<TDataAccessWrappersShown> shown_;
};

TEST_F(DataAccessWrappersTest, ARemoteFailureShowsTheRemoteMessageAndSetsTheFlag) {
  // Status 9 makes the server refuse every request; each reporter must then set the flag and show
  // exactly one remote-operation error.
  remote_ = true;
  {
    TConnectedServer connected;
    ASSERT_TRUE(connected.Connected());
    connected.server.service().SetStatus(9);
    for (auto& [name, call] : RemoteReporters()) {
      SCOPED_TRACE(name);
      shown_.clear();
      data_.OperationFailed = false;
      call();
      EXPECT_TRUE(data_.OperationFailed);
      ASSERT_EQ(shown_.size(), 1u);
      EXPECT_EQ(shown_[0].kind, TDataAccessError::RemoteOperation);
    }
    // With status 0 each reporter must clear a flag that was set and show nothing.
    connected.server.service().SetStatus(0);
    for (auto& [name, call] : RemoteReporters()) {
      SCOPED_TRACE(name);
      // An echoed request is no domain list; its success is tested with the
      // list itself.
      if (std::string(name) == "domain list") continue;
      shown_.clear();
      data_.OperationFailed = true;
      call();
      EXPECT_FALSE(data_.OperationFailed);
      EXPECT_TRUE(shown_.empty());
    }
  }
  // No server at all: the exchange fails, and the status field still holds
  // the command number, which reports like a refusal.
  for (auto& [name, call] : RemoteReporters()) {
    SCOPED_TRACE(name);
    shown_.clear();
    data_.OperationFailed = false;
    call();
    EXPECT_TRUE(data_.OperationFailed);
    EXPECT_EQ(shown_.size(), 1u);
  }
}

TEST_F(DataAccessWrappersTest, OperationsWithoutAReportLeaveTheFlagAlone) {
  // Both modes and both starting values of the flag, so an operation that set or cleared it would
  // show as a change.
  for (bool remote : {true, false}) {
    remote_ = remote;
    SCOPED_TRACE(remote ? "remote, no server" : "local");
    for (bool flag : {true, false}) {
      for (auto& [name, call] : SilentOperations()) {
        SCOPED_TRACE(name);
        data_.OperationFailed = flag;
        call();
        EXPECT_EQ(data_.OperationFailed, flag);
      }
    }
  }
  EXPECT_TRUE(shown_.empty());
}

TEST_F(DataAccessWrappersTest, AFalseLocalResultShowsTheFileMessage) {
  // Each case makes the local routine return false: an index outside the list, an account record
  // with no aliases, a remote-account index past the end, and a remote account never stored. Each
  // must set the flag and show the file message once.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"delete domain outside the list", [this] { data_.ServerDeleteDomain(-1); }},
      {"delete account -1", [this] { data_.ServerDeleteAccount("example.com", -1); }},
      {"save account without aliases", [this] { data_.ServerSaveAccount("example.com", TAccountRecord(), 0); }},
      {"put remote account past the end", [this] { data_.ServerPutRemoteAccount(TRemoteAccountImage{}, 4); }},
      {"delete remote account that is not there", [this] { data_.ServerDeleteRemoteAccount(0); }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    shown_.clear();
    data_.OperationFailed = false;
    call();
    EXPECT_TRUE(data_.OperationFailed);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].kind, TDataAccessError::FileOperation);
    EXPECT_EQ(shown_[0].text, kFileOperationErrorText);
  }
  // A good local result reports nothing and leaves the flag.
  shown_.clear();
  data_.OperationFailed = false;
  // A user save the local store accepts.
  data_.ServerSaveAccount("example.com", MakeAccount(TAccountType::User, "ann", "ann", "pw"), 0);
  EXPECT_FALSE(data_.OperationFailed);
  EXPECT_TRUE(shown_.empty());
}

// A connection string naming a driver that does not exist makes the delete fail inside the
// database layer, so the text shown must be the database's own, neither empty nor the file
// message; without the database library or driver the test is skipped.
TEST(DataAccessDatabaseMode, AFailedLocalSaveShowsTheDatabaseText) {
  TAccountInstallation install(TStorage::Database);
  if (!install.DatabaseReady()) GTEST_SKIP() << "no database library or SQLite driver";
  bool remote = false;
  TDataAccess data(&remote);
  std::vector<TDataAccessWrappersShown> shown;
  data.Hooks.ShowError = [&](TDataAccessError kind, const std::string& text) { shown.push_back({kind, text}); };
  DBSetConnection("DRIVER={No Such Driver};DATABASE=nothing");
  data.ServerDeleteAccount("example.com", 0);
  EXPECT_TRUE(data.OperationFailed);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, TDataAccessError::Database);
  EXPECT_FALSE(shown[0].text.empty());
  EXPECT_NE(shown[0].text, kFileOperationErrorText);
}

TEST_F(DataAccessWrappersTest, TheDomainRecordCacheSavesExchangesAndFollowsWrites) {
  remote_ = true;
  TConnectedServer connected;
  ASSERT_TRUE(connected.Connected());
  RecordingServer& server = connected.server;
  // Every reply carries this description at offset 8, so a record read from the server is
  // recognisable by its text.
  server.Answer({{8, Short("From the server")}});
  int stored = 0;
  // Counts the OnDomainStored calls a successful write makes.
  data_.Frame.OnDomainStored = [&] { ++stored; };

  TDomainRecord record;
  // Two reads of index 1 without reload: only the first reaches the server, the second comes from
  // the cache.
  data_.ServerGetDomainRecord(record, 1, false);
  data_.ServerGetDomainRecord(record, 1, false);
  EXPECT_EQ(server.CountOf(4100), 1u);
  EXPECT_EQ(record.Description(), "From the server");

  // A write of another index replaces the cache: reading it costs nothing,
  // reading the first index again asks the server.
  TDomainRecord written;
  written.SetDescription("Written");
  // Writing index 2 caches the written record in place of index 1 and calls OnDomainStored once.
  data_.ServerPutDomainRecord(written, 2, false);
  EXPECT_EQ(stored, 1);
  data_.ServerGetDomainRecord(record, 2, false);
  EXPECT_EQ(record.Description(), "Written");
  EXPECT_EQ(server.CountOf(4100), 1u);
  data_.ServerGetDomainRecord(record, 1, false);
  EXPECT_EQ(server.CountOf(4100), 2u);

  // Reload reads again even for the cached index.
  data_.ServerGetDomainRecord(record, 1, true);
  EXPECT_EQ(server.CountOf(4100), 3u);
}

TEST_F(DataAccessWrappersTest, TheDomainRecordCacheKeepsOnlyWhatSucceeded) {
  remote_ = true;
  TConnectedServer connected;
  ASSERT_TRUE(connected.Connected());
  RecordingServer& server = connected.server;
  server.Answer({{8, Short("From the server")}});
  TDomainRecord record;

  // A refused read is asked again next time, and then gives the real record.
  server.service().SetStatus(9);
  data_.ServerGetDomainRecord(record, 1, false);
  EXPECT_TRUE(data_.OperationFailed);
  server.service().SetStatus(0);
  data_.ServerGetDomainRecord(record, 1, false);
  // Two exchanges: the refused read was not cached, so the next read asked again.
  EXPECT_EQ(server.CountOf(4100), 2u);
  EXPECT_EQ(record.Description(), "From the server");

  // A refused write of the cached index forgets it: the next read asks.
  TDomainRecord written;
  written.SetDescription("Never stored");
  server.service().SetStatus(9);
  // The write is refused while index 1 is cached; the cache must not keep the unsaved record, so
  // the following read asks the server and gets its text back.
  data_.ServerPutDomainRecord(written, 1, false);
  EXPECT_TRUE(data_.OperationFailed);
  server.service().SetStatus(0);
  data_.ServerGetDomainRecord(record, 1, false);
  EXPECT_EQ(server.CountOf(4100), 3u);
  EXPECT_EQ(record.Description(), "From the server");

  // Locally alike: a domain that cannot be read is not cached.
  remote_ = false;
  // Clears the cache first, so -1 afterwards means the failed local read stored nothing.
  data_.Frame.ForgetDomainRecord();
  data_.ServerGetDomainRecord(record, 999, false);
  EXPECT_EQ(data_.Frame.CachedDomainIndex, -1);
}

TEST_F(DataAccessWrappersTest, ANewDomainReadsAsTheDefaultRecordWithoutAskingAndIsCached) {
  // In both modes the connected server must see no request: a new domain is filled with the
  // default record without any exchange.
  for (bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    remote_ = remote;
    TConnectedServer connected;
    ASSERT_TRUE(connected.Connected());
    data_.Frame.ForgetDomainRecord();
    data_.Frame.NewDomain = true;
    TDomainRecord record;
    // Old content shows the read replaces the whole record: the description becomes empty and the
    // administrator alias takes the default reserved names.
    record.SetDescription("old content");
    data_.ServerGetDomainRecord(record, 5, false);
    EXPECT_EQ(record.AdministratorAlias(), kDefaultReservedNames);
    EXPECT_EQ(record.Description(), "");
    EXPECT_EQ(data_.Frame.CachedDomainIndex, 5);
    data_.Frame.NewDomain = false;
    // With NewDomain cleared the cached default still answers, without asking the server.
    data_.ServerGetDomainRecord(record, 5, false);
    EXPECT_EQ(record.AdministratorAlias(), kDefaultReservedNames);
    EXPECT_EQ(connected.server.RequestCount(), 0u);

    // Reload clears the new-domain flag.
    data_.Frame.NewDomain = true;
    data_.ServerGetDomainRecord(record, 5, true);
    EXPECT_FALSE(data_.Frame.NewDomain);
  }
}

TEST_F(DataAccessWrappersTest, BindingOfAnIndexPastTheListIsEmptyWithoutAnExchange) {
  remote_ = true;
  TConnectedServer connected;
  ASSERT_TRUE(connected.Connected());
  // Any binding request would be answered with this text.
  connected.server.Answer({{8, Short("10.0.0.9")}});
  std::string list = "stale";
  // DomainCount() is one past the last index, so the answer is empty without a request, and the
  // stale text is cleared.
  data_.ServerGetDomainBinding(ServerSettings().DomainCount(), list);
  EXPECT_EQ(list, "");
  EXPECT_EQ(connected.server.CountOf(4113), 0u);
  // Index 2 lies inside the list, so the server is asked once.
  data_.ServerGetDomainBinding(2, list);
  EXPECT_EQ(list, "10.0.0.9");
  EXPECT_EQ(connected.server.CountOf(4113), 1u);
}

TEST_F(DataAccessWrappersTest, AFailedBindingExchangeGivesTheLastLoadedTextAndReports) {
  remote_ = true;
  // No server is connected, so the exchange fails; the answer falls back to BoundIPText and the
  // failure is reported.
  data_.Frame.BoundIPText = "192.0.2.7";
  std::string list;
  data_.ServerGetDomainBinding(1, list);
  EXPECT_EQ(list, "192.0.2.7");
  EXPECT_TRUE(data_.OperationFailed);
}

TEST_F(DataAccessWrappersTest, RemoteBindingFollowsInMemoryAndLeavesTheLocalFileAlone) {
  // One byte of a domain's entry in the stored domain-list bytes, which a binding sets to 1.
  auto flagOf = [](int index) { return DomainListStoredBytes().at(index * kDomainListEntrySize + 95); };
  remote_ = true;
  {
    TConnectedServer connected;
    ASSERT_TRUE(connected.Connected());
    // The remote binding marks entry 1 in the list held here but writes no bind.dat into the local
    // installation; the request carries the text from offset 8.
    data_.ServerSetDomainBinding(1, "10.2.2.2");
    EXPECT_EQ(flagOf(1), 1);
    EXPECT_FALSE(install_.Exists("config/other.org/bind.dat"));
    EXPECT_EQ(connected.server.LastRequest().substr(8, 9), Short("10.2.2.2"));

    // A refused binding changes nothing here.
    connected.server.service().SetStatus(4);
    data_.ServerSetDomainBinding(2, "10.3.3.3");
    EXPECT_EQ(flagOf(2), 0);
  }
  // Locally the same call marks entry 2 and writes third.net's bind.dat.
  remote_ = false;
  data_.ServerSetDomainBinding(2, "10.3.3.3");
  EXPECT_EQ(flagOf(2), 1);
  EXPECT_TRUE(install_.Exists("config/third.net/bind.dat"));
}

TEST_F(DataAccessWrappersTest, ARemoteRenameShowsTheNewNameOnlyWhenTheServerRenamed) {
  remote_ = true;
  TConnectedServer connected;
  ASSERT_TRUE(connected.Connected());
  // Status 2 refuses the rename: the call returns false and the list here keeps the old name.
  connected.server.service().SetStatus(2);
  EXPECT_FALSE(data_.ServerRenameDomain("other.org", "renamed.org"));
  EXPECT_EQ(GetDomainName(1), "other.org");
  connected.server.service().SetStatus(0);
  // Only after the server accepts does the list here show the new name, while no folder appears
  // locally.
  EXPECT_TRUE(data_.ServerRenameDomain("other.org", "renamed.org"));
  EXPECT_EQ(GetDomainName(1), "renamed.org");
  EXPECT_FALSE(install_.Exists("config/renamed.org"));  // the server's folders, not ours
}

TEST_F(DataAccessWrappersTest, SavingANewAccountGivesTheIndexItWasStoredAt) {
  // Locally: the index the store gave the aliases.
  install_.WriteUsers("example.com", {accounttest::TRecordBytes::User("first", "first", "x"),
                                      accounttest::TRecordBytes::User("second", "second", "x")});
  // Two accounts exist, so a new account saved locally lands at index 2, while replacing the one
  // at index 0 gives 0 back.
  data_.Frame.NewAccount = true;
  EXPECT_EQ(data_.ServerSaveAccount("example.com", MakeAccount(TAccountType::User, "third", "t", "p"), 0), 2);
  data_.Frame.NewAccount = false;
  EXPECT_EQ(data_.ServerSaveAccount("example.com", MakeAccount(TAccountType::User, "first", "f", "p"), 0), 0);

  remote_ = true;
  TConnectedServer connected;
  ASSERT_TRUE(connected.Connected());
  // Every save reply carries 57 at offset 4.
  connected.server.Answer({{4, Le32(57)}});
  data_.Frame.NewAccount = true;
  // For a new account the request carries -1 in place of the given index 3 and the call returns
  // the server's 57; for a replacement it sends 3 and returns 3, ignoring the 57.
  EXPECT_EQ(data_.ServerSaveAccount("example.com", MakeAccount(TAccountType::User, "n"), 3), 57);
  EXPECT_EQ(connected.server.LastRequest().substr(4, 4), Le32(-1));
  data_.Frame.NewAccount = false;
  EXPECT_EQ(data_.ServerSaveAccount("example.com", MakeAccount(TAccountType::User, "n"), 3), 3);
  EXPECT_EQ(connected.server.LastRequest().substr(4, 4), Le32(3));
}

TEST_F(DataAccessWrappersTest, ARemoteEnumerationEndsWhenTheServerIsGone) {
  remote_ = true;
  TAccountCursor cursor;
  {
    TConnectedServer connected;
    ASSERT_TRUE(connected.Connected());
    // The open takes its count from the reply, here 2.
    connected.server.Answer({{4, Le32(2)}});
    EXPECT_TRUE(data_.ServerOpenAccountList(cursor, "example.com", "", 0, 0));
    EXPECT_EQ(cursor.Count, 2);
    // The next reply holds the aliases at offset 268 and a zero at 2856; ServerNextAccount returns
    // false while it produces a record.
    connected.server.Answer({{8 + 260, Short("ann")}, {2856, Le32(0)}});
    EXPECT_FALSE(data_.ServerNextAccount(cursor));
    EXPECT_EQ(cursor.Record.Aliases(), "ann");
  }
  // The connection is gone: the next step ends the loop instead of
  // producing the last record forever.
  EXPECT_TRUE(data_.ServerNextAccount(cursor));
}

// Locally 00001 and 00002 exist, so the search from 1 ends at 3; from 4, 00004 exists, so it ends
// at 5.
TEST_F(DataAccessWrappersTest, TheNextFreeNameSkipsNamesThatExist) {
  const std::string folder = ConfigFolder() + "queue\\";
  install_.Write("config/queue/00001.tmp", "");
  install_.Write("config/queue/00002.tmp", "");
  install_.Write("config/queue/00004.tmp", "");
  std::string name;
  int32_t number = 0;
  data_.ServerNextFreeFileName(folder, ".tmp", name, 1, number);
  EXPECT_EQ(name, "00003.tmp");
  EXPECT_EQ(number, 3);
  data_.ServerNextFreeFileName(folder, ".tmp", name, 4, number);
  EXPECT_EQ(name, "00005.tmp");
  EXPECT_EQ(number, 5);

  // Remotely the folder travels relative to the config folder and the
  // answer comes back the same way.
  remote_ = true;
  TConnectedServer connected;
  ASSERT_TRUE(connected.Connected());
  // The reply holds a name relative to the config folder and the number 9; the caller gets back
  // only the file name.
  connected.server.Answer({{520, Short("1queue\\00009.tmp")}, {776, Le32(9)}});
  data_.ServerNextFreeFileName(folder, ".tmp", name, 1, number);
  EXPECT_EQ(connected.server.LastRequest().substr(8, 8), Short("1queue\\"));
  EXPECT_EQ(name, "00009.tmp");
  EXPECT_EQ(number, 9);
}

TEST_F(DataAccessWrappersTest, AGroupWareCallTravelsAsItsVirtualFile) {
  // The stale text shows the result is cleared when the call fails.
  std::string result = "stale";
  // No GroupWare service runs here.
  EXPECT_FALSE(data_.ServerCallGroupWare(result, "GetUsers", "a", "b", "c", "d"));
  EXPECT_EQ(result, "");

  remote_ = true;
  TConnectedServer connected;
  ASSERT_TRUE(connected.Connected());
  // The recording server echoes the request, so the call succeeds and the result is the echo's
  // content.
  EXPECT_TRUE(data_.ServerCallGroupWare(result, "GetUsers", "a", "b", "c", "d"));
  const std::string request = connected.server.LastRequest();
  ASSERT_GT(request.size(), 260u);
  // The request carries the call as a virtual file: a marked name after the command number, and
  // from offset 260 the text GroupWareCallRequest builds.
  EXPECT_EQ(request.substr(0, 4), Le32(4117));
  EXPECT_EQ(request.substr(4, 4), Short(std::string("0") + kVirtualFileMark + "="));
  EXPECT_EQ(request.substr(260), GroupWareCallRequest("GetUsers", "a", "b", "c", "d"));
  // The echo's content: everything after the status.
  EXPECT_EQ(result, request.substr(4));
}

}  // namespace
