// The data-access operations done locally on an installation and remotely
// against the control service on a copy of it leave the same bytes in the
// same files and give the same answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/accounts/AccountFixture.h"
#include "store/services/ControlProgramFixture.h"
#include "store/remote/CommandClient.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/remote/RemoteCommands.h"
#include "store/data/StorageStatistics.h"
#include "store/accounts/UserStatistics.h"
#include "support/FakeControlProcess.h"
#include "support/TempDir.h"

namespace {

using accounttest::MakeAccount;
using testsupport::FakeControlProcess;

using controltest::kAdmin;
using controltest::kPassword;

// The text is handed to ControlProgramFixture's constructor as this suite's channel key.
constexpr char kDataAccessParityKey[] = "a channel key of the data-access parity tests";

// Runs each operation twice, through local_ against the fixture's installation and through remote_
// against a FakeControlProcess serving a copy of that installation, then compares the files the
// two sides left or the answers they gave.
class DataAccessParityTest : public controltest::ControlProgramFixture {
 protected:
  DataAccessParityTest() : ControlProgramFixture(kDataAccessParityKey) {}

  // The base SetUp must run first because install_ comes from it, and a failed ASSERT inside it
  // only returns from that function, hence the HasFatalFailure check. The copy is taken before the
  // process starts, so both sides begin from the same files, and the session logs in as the
  // fixture's administrator before any test runs.
  void SetUp() override {
    ControlProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    // The trailing slash matters: Copied and ExistsInCopy append "config/" straight onto copy_.
    copy_ = copyDir_.path().string() + "/";
    ASSERT_TRUE(testsupport::CopyInstallation(install_->Install(), copy_));
    process_ = std::make_unique<FakeControlProcess>(Options(copy_));
    ASSERT_TRUE(process_->ok()) << "the fake control program did not start";
    // Connects to the port the process reports, on the loopback address; RemoteLogin gives 0 on
    // success.
    ASSERT_TRUE(ConnectServer("127.0.0.1", process_->port(), false, 0, ""));
    ASSERT_EQ(RemoteLogin(kAdmin, kPassword), 0u);
  }

  // Closes the client connection while the process still runs, stops the process, and only then
  // lets the base fixture tear down the installation.
  void TearDown() override {
    DisconnectServer();
    process_.reset();
    ControlProgramFixture::TearDown();
  }

  // The file below "config/" on the local installation and on the copy.
  std::string Local(const std::string& file) const { return install_->Read("config/" + file); }
  // Reads the copy's file straight from disk, the state the remote side left behind.
  std::string Copied(const std::string& file) const { return testsupport::TempDir::read(copy_ + "config/" + file); }
  bool ExistsLocally(const std::string& file) const { return install_->Exists("config/" + file); }
  bool ExistsInCopy(const std::string& file) const { return std::filesystem::exists(copy_ + "config/" + file); }

  // Owns the folder holding the copy; it is declared before process_, so members are destroyed
  // with the process going first and the folder after.
  testsupport::TempDir copyDir_;
  std::string copy_;
  std::unique_ptr<FakeControlProcess> process_;
  // TDataAccess keeps a pointer to its mode flag and reads it on each call, so both flags are
  // declared before the objects that point at them and are never changed: local_ stays local and
  // remote_ stays remote.
  bool localMode_ = false;
  bool remoteMode_ = true;
  TDataAccess local_{&localMode_};
  TDataAccess remote_{&remoteMode_};
};

// The cases run in order and their effects pile up on both sides, so each starts from the state
// the earlier ones left: "binding removed" deletes the file "binding" wrote, and "deleted domain"
// removes third.net at index 2 last. A mismatch in one case carries into the later ones.
TEST_F(DataAccessParityTest, WritesLeaveTheSameFiles) {
  // Captured by reference by the "domain record" case, which writes it at index 1, other.org,
  // hence the compared file other.org/domain.cfg.
  TDomainRecord domain;
  domain.SetDescription("Other organisation");
  domain.SetDomainDiskQuota(2048);
  domain.SetAdministratorAlias(kDefaultReservedNames);

  struct Case {
    const char* name;
    std::function<void(TDataAccess&)> operation;
    std::vector<std::string> files;  // compared byte by byte
    std::vector<std::string> gone;   // gone on both sides
  } cases[] = {
      {"new account", [](TDataAccess& data) {
         // With NewAccount set the save adds an account instead of replacing the one at the given
         // index; it is cleared right after so later saves replace.
         data.Frame.NewAccount = true;
         data.ServerSaveAccount("other.org", MakeAccount(TAccountType::User, "dave;d.smith", "dave", "pw2"), 0);
         data.Frame.NewAccount = false;
       }, {"other.org/users.cfg"}, {}},
      {"changed account", [](TDataAccess& data) {
         // Replaces example.com's account at index 0 with new aliases and password.
         data.ServerSaveAccount("example.com", MakeAccount(TAccountType::User, "alice;ali", "alice", "new"), 0);
       }, {"example.com/users.cfg"}, {}},
      {"account by address", [](TDataAccess& data) {
         data.ServerPutAccountByAddress("erin@other.org", MakeAccount(TAccountType::User, "erin", "erin", "pw3"));
       }, {"other.org/users.cfg"}, {}},
      {"deleted account", [](TDataAccess& data) { data.ServerDeleteAccount("example.com", 1); },
       {"example.com/users.cfg"}, {}},
      {"domain record", [&](TDataAccess& data) { data.ServerPutDomainRecord(domain, 1, false); },
       {"other.org/domain.cfg"}, {}},
      {"binding", [](TDataAccess& data) { data.ServerSetDomainBinding(2, "10.0.0.1;10.0.0.2"); },
       {"third.net/bind.dat"}, {}},
      {"binding removed", [](TDataAccess& data) { data.ServerSetDomainBinding(2, ""); }, {}, {"third.net/bind.dat"}},
      {"deleted domain", [](TDataAccess& data) { data.ServerDeleteDomain(2); }, {}, {"third.net"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Local first, then remote, each with its own failure flag checked, so a failure names the
    // side it happened on.
    c.operation(local_);
    EXPECT_FALSE(local_.OperationFailed);
    c.operation(remote_);
    EXPECT_FALSE(remote_.OperationFailed);
    for (const std::string& file : c.files) {
      SCOPED_TRACE(file);
      // ASSERT ends the whole test rather than the case, since the later cases build on these
      // files.
      ASSERT_TRUE(ExistsLocally(file));
      EXPECT_EQ(Copied(file), Local(file));
    }
    for (const std::string& file : c.gone) {
      SCOPED_TRACE(file);
      // Both sides must have removed the file or folder; a leftover on either side fails.
      EXPECT_FALSE(ExistsLocally(file));
      EXPECT_FALSE(ExistsInCopy(file));
    }
  }
}

// Both sides get the same domain record at index 0 and the same binding of index 1 through their
// own path, and the default files are written straight into both roots.
TEST_F(DataAccessParityTest, ReadsGiveTheSameAnswers) {
  TDomainRecord stored;
  stored.SetDescription("Example");
  stored.SetDomainMailboxSize(100);
  for (TDataAccess* data : {&local_, &remote_}) {
    data->ServerPutDomainRecord(stored, 0, false);
    data->ServerSetDomainBinding(1, "192.0.2.1;192.0.2.2");
  }
  // The account defaults: the global file and a domain's own, on both sides.
  for (const std::string& root : {install_->Install(), copy_}) {
    // example.com has no default.ini of its own and reads the global one; other.org's own file is
    // what the checks at the end read back, where ForwardTo comes back empty despite the global
    // value.
    ASSERT_TRUE(SaveStringToFile("ForwardTo=all@x.y\nDomainMIAS=1\n", root + "config/default.ini"));
    ASSERT_TRUE(SaveStringToFile("ServicesAccessSMTP=0\n", root + "config/other.org/default.ini"));
  }

  struct Case {
    const char* name;
    std::function<std::string(TDataAccess&)> read;
  } cases[] = {
      {"domain record", [](TDataAccess& data) {
         TDomainRecord record;
         data.ServerGetDomainRecord(record, 0, true);
         // The whole record as bytes, so any differing field shows.
         return std::string(record.Bytes().begin(), record.Bytes().end());
       }},
      {"binding", [](TDataAccess& data) {
         std::string list;
         data.ServerGetDomainBinding(1, list);
         return list;
       }},
      {"account by address", [](TDataAccess& data) {
         TAccountRecord record;
         const bool found = data.ServerGetAccountByAddress("bob@example.com", record);
         // The found flag leads the text, so a disagreement on whether the address exists shows
         // even when the record bytes match.
         return std::to_string(found) + std::string(record.Bytes().begin(), record.Bytes().end());
       }},
      {"unknown address", [](TDataAccess& data) {
         TAccountRecord record;
         return std::to_string(data.ServerGetAccountByAddress("nobody@example.com", record));
       }},
      {"account defaults", [](TDataAccess& data) {
         TAccountRecord global;
         TAccountRecord own;
         TDomainRecord domain;
         // The first argument is 1 for the two account records and 0 for the domain record; the
         // failure flag is appended so a conversion that failed on one side only shows.
         data.ServerConvertAccountOptions(1, "example.com", "", global.Bytes());
         data.ServerConvertAccountOptions(1, "other.org", "", own.Bytes());
         data.ServerConvertAccountOptions(0, "", "", domain.Bytes());
         return global.ForwardTo() + "|" + std::to_string(own.ServiceFlags()) + "|" +
                std::to_string(domain.DomainMIAS()) + std::to_string(data.OperationFailed);
       }},
      {"alias free", [](TDataAccess& data) {
         return std::to_string(data.ServerIsAliasFree("example.com", "bob")) +
                std::to_string(data.ServerIsAliasFree("example.com", "zed"));
       }},
      {"duplicate login", [](TDataAccess& data) {
         return std::to_string(data.ServerFindMailboxDuplicate("carol", "pw", "someone", "other.org")) +
                std::to_string(data.ServerFindMailboxDuplicate("carol", "other", "someone", "other.org"));
       }},
      {"file text", [](TDataAccess& data) {
         std::string text;
         // The path is built from ConfigFolder with backslashes, the form the remote side also
         // takes; the result code leads the text so a differing code shows even when both texts
         // are empty.
         const TFetchResult result = data.ServerLoadFileText(ConfigFolder() + "example.com\\users.cfg", text);
         return std::to_string(static_cast<int>(result)) + text;
       }},
      {"missing file", [](TDataAccess& data) {
         std::string text;
         return std::to_string(static_cast<int>(data.ServerLoadFileText(ConfigFolder() + "none.dat", text)));
       }},
      {"next free name", [](TDataAccess& data) {
         std::string name;
         int32_t number = 0;
         // The search starts at 1, and the number found must agree as well as the name.
         data.ServerNextFreeFileName(ConfigFolder() + "example.com\\", ".cfg", name, 1, number);
         return name + " " + std::to_string(number);
       }},
      {"enumeration", [](TDataAccess& data) {
         TAccountCursor cursor;
         std::string seen;
         // ServerNextAccount returns false while it produces a record and true at the end, so the
         // loop collects each position and aliases; the list is closed even if opening failed.
         if (data.ServerOpenAccountList(cursor, "example.com", "", 0, 1)) {
           seen += std::to_string(cursor.Count) + ":";
           while (!data.ServerNextAccount(cursor)) seen += std::to_string(cursor.Position) + cursor.Record.Aliases() + ";";
         }
         data.ServerCloseAccountList(cursor);
         return seen;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reads change nothing, so running the same case on both sides gives comparable answers
    // whatever order they run in.
    EXPECT_EQ(c.read(remote_), c.read(local_));
    EXPECT_FALSE(remote_.OperationFailed);
  }
  // The remote answers above are real ones, not two failures alike.
  std::string text;
  EXPECT_EQ(remote_.ServerLoadFileText(ConfigFolder() + "example.com\\users.cfg", text), TFetchResult::Ok);
  // The fixture's example.com holds three accounts, so the text must be exactly three records
  // long.
  EXPECT_EQ(text.size(), 3 * kAccountRecordSize);
  EXPECT_EQ(remote_.ServerLoadFileText(ConfigFolder() + "none.dat", text), TFetchResult::Missing);
  int32_t number = 0;
  remote_.ServerNextFreeFileName(ConfigFolder() + "example.com\\", ".cfg", text, 1, number);
  // No 00001.cfg exists in example.com's config folder, so a search starting at 1 stops at once.
  EXPECT_EQ(text, "00001.cfg");
  TAccountRecord defaults;
  remote_.ServerConvertAccountOptions(1, "other.org", "", defaults.Bytes());
  // The flags come from other.org's own default.ini, and the global ForwardTo is not carried over.
  EXPECT_EQ(defaults.ServiceFlags(), 0x02);
  EXPECT_EQ(defaults.ForwardTo(), "");
}

// Both roots get the same files: a 3000-byte message in alice's mailbox, a 6-byte file in the
// forward queue, a 6-byte file in example.com's domain folder, and alice's counters for one day.
TEST_F(DataAccessParityTest, StatisticsAndTheUserReportAreTheSameRemotely) {
  for (const std::string& root : {install_->Install(), copy_}) {
    ASSERT_TRUE(SaveStringToFile(std::string(3000, 'm'), root + "mail/alice/00001.imap"));
    ASSERT_TRUE(SaveStringToFile("queued", root + "mail/forward/00001.tmp"));
    ASSERT_TRUE(SaveStringToFile("domain", root + "mail/example.com/x.tmp"));
    UpdateUserStatisticsIn(root + "mail/alice/", [] {
      TUserStatRecord counters;
      counters.SetReceived(2);
      counters.SetReceivedAmount(4096);
      return counters;
    }(), TextToDate("2025/03/04"));
  }
  // Empty domain and address, each alone, both together, a domain text that is not a plain domain
  // name, and an address with no domain; every pair must give the same bytes on both sides.
  const std::pair<const char*, const char*> arguments[] = {
      {"", ""}, {"example.com", ""}, {"example.com", "alice@example.com"}, {"../..", "nobody@example.com"},
      {"", "alice@example.com"}};
  for (const auto& [domain, address] : arguments) {
    SCOPED_TRACE(std::string(domain) + " " + address);
    TStorageStatistics local, remote;
    local_.ServerGetStorageStatistics(local.Bytes(), domain, address);
    remote_.ServerGetStorageStatistics(remote.Bytes(), domain, address);
    // A positive free space shows the remote side really answered before the field is zeroed.
    EXPECT_GT(remote.FreeSpace(), 0u);
    local.SetFreeSpace(0);  // the disk changes between the two asks
    remote.SetFreeSpace(0);
    EXPECT_EQ(remote.Bytes(), local.Bytes());
  }
  // The answers are real ones.
  TStorageStatistics statistics;
  remote_.ServerGetStorageStatistics(statistics.Bytes(), "example.com", "alice@example.com");
  // Worked values from the files above: "queued" and "domain" are 6 bytes each, giving QueueSize
  // and DomainSize 6; alice has 2 files, 3000 of their 3032 bytes being the message, and
  // AccountDomainSize is example.com's 6-byte file.
  EXPECT_EQ(statistics.DomainCount(), 3);
  EXPECT_EQ(statistics.UserCount(), 3);
  EXPECT_EQ(statistics.QueueFiles(), 1);
  EXPECT_EQ(statistics.QueueSize(), 6u);
  EXPECT_EQ(statistics.DomainUsers(), 3);
  EXPECT_EQ(statistics.DomainFiles(), 1);
  EXPECT_EQ(statistics.DomainSize(), 6u);
  EXPECT_EQ(statistics.DomainMailSize(), statistics.MailSize());
  EXPECT_EQ(statistics.AccountFiles(), 2);
  EXPECT_EQ(statistics.AccountSize(), 3032u);
  EXPECT_EQ(statistics.AccountDomainSize(), 6u);
  EXPECT_EQ(statistics.MailFiles(), 3);  // below the root only message files count
  // An address alone brings its account and its own domain's folder.
  TStorageStatistics alone;
  remote_.ServerGetStorageStatistics(alone.Bytes(), "", "alice@example.com");
  // With no domain argument no domain users are counted, yet the address still brings its account
  // and example.com's folder size.
  EXPECT_EQ(alone.DomainUsers(), 0);
  EXPECT_EQ(alone.AccountSize(), 3032u);
  EXPECT_EQ(alone.AccountDomainSize(), 6u);

  // The report is written locally and fetched remotely for the same range, which covers the day
  // the counters were stored; the two files must match byte for byte.
  const std::string localReport = install_->Native("local.csv");
  const std::string remoteReport = install_->Native("remote.csv");
  ASSERT_TRUE(ExportUserStatistics("2025/03/01", "2025/03/31", "", false, localReport));
  ASSERT_TRUE(GetRemoteToFile("2025/03/01", "2025/03/31", "", false, remoteReport));
  EXPECT_EQ(testsupport::TempDir::read(remoteReport), testsupport::TempDir::read(localReport));
  // alice's line carries the Received count 2 and, for the 4096 received bytes, 4.
  EXPECT_NE(testsupport::TempDir::read(remoteReport).find("example.com,alice,2,4,"), std::string::npos);
}

}  // namespace
