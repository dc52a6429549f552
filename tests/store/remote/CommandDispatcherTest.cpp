// The fake control service program against our real client: logins, the
// login gate, commands answered by the store on the sandbox, confined paths
// and the knobs. Each test builds an installation with the local store,
// saves it, and starts the program on it (or on a copy of it).
#include "support/CommandDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/crypto/Digest.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/AccountFixture.h"
#include "store/services/ControlProgramFixture.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "support/FakeControlProcess.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace {

using accounttest::MakeAccount;
using testsupport::FakeControlProcess;

using controltest::kAdmin;
using controltest::kPassword;

// Channel key handed to the fixture; only the demo-service test steps away from it, emptying the
// program's key and setting the client to the built-in one.
constexpr char kDispatcherTestKey[] = "a channel key of the dispatcher tests";

// Each test gets an installation with its saved store from ControlProgramFixture; the helpers
// below start the fake program on it and connect or log in the client.
class CommandDispatcherTest : public controltest::ControlProgramFixture {
 protected:
  CommandDispatcherTest() : ControlProgramFixture(kDispatcherTestKey) {}

  // A failed start is only a non-fatal expectation, so the process is still returned and the
  // test's later connect or status checks fail as well.
  static std::unique_ptr<FakeControlProcess> Start(FakeControlProcess::Options options) {
    auto process = std::make_unique<FakeControlProcess>(std::move(options));
    EXPECT_TRUE(process->ok()) << "the fake control program did not start";
    return process;
  }

  // Connects the client over loopback to the port the process reports; tests call it again
  // whenever they want a fresh connection.
  static bool Connect(const FakeControlProcess& process) {
    return ConnectServer("127.0.0.1", process.port(), false, 0, "");
  }

  // Returns the login status: 0 when accepted, the server's status when refused, and 0xFFFFFFFF
  // when the connection itself failed, so a failed connect never counts as an accepted login.
  static uint32_t ConnectAndLogin(const FakeControlProcess& process, const std::string& admin = kAdmin,
                                  const std::string& password = kPassword) {
    if (!Connect(process)) return 0xFFFFFFFF;
    // These tests are about the server's side: the administrator agrees to
    // whatever proof form the server's answer calls for.
    return RemoteLogin(admin, password, [] { return true; });
  }
};

// -- Login -------------------------------------------------------------------

TEST_F(CommandDispatcherTest, LoginAcceptsOnlyTheAdministratorWithItsPassword) {
  // One process serves every case; each case opens its own connection through ConnectAndLogin, so
  // no login carries over into the next case.
  auto process = Start(Options());
  // The saved-form cases send a 0xFF byte and then a password digest in place of the password;
  // only the digest of the right password is accepted. A name differing from kAdmin, such as
  // "Admin", is refused.
  struct Case {
    const char* name;
    std::string admin;
    std::string password;
    bool accepted;
  } cases[] = {
      {"right name and password", kAdmin, kPassword, true},
      {"saved password form", kAdmin, "\xFF" + Md5OfString(kPassword, true), true},
      {"wrong password", kAdmin, "s3cret pasS", false},
      {"empty password", kAdmin, "", false},
      {"wrong name", "Admin", kPassword, false},
      {"saved form of another password", kAdmin, "\xFF" + Md5OfString("other", true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t status = ConnectAndLogin(*process, c.admin, c.password);
    EXPECT_EQ(status == 0, c.accepted) << "status " << status;
    // The connection's state follows the login.
    TServerSettings settings;
    // Reading settings needs a logged-in connection, so it succeeds exactly when the login was
    // accepted; this checks the gate itself and not only the status the login returned.
    EXPECT_EQ(RemoteReadSettings(settings) == 0, c.accepted);
  }
}

TEST_F(CommandDispatcherTest, ChallengeProofIsGoodForItsOwnConnectionOnly) {
  auto process = Start(Options());
  ASSERT_TRUE(Connect(*process));
  // ServerInfo is answered before any login and carries the version and this connection's
  // challenge.
  TCommandRecord info(kCmdServerInfo);
  ASSERT_TRUE(info.Send());
  EXPECT_EQ(info.Status(), 0u);
  EXPECT_EQ(info.Get(ServerInfoCommand::Version), testsupport::kFakeServerVersion);
  const std::string firstChallenge = info.Get(ServerInfoCommand::Challenge);
  ASSERT_FALSE(firstChallenge.empty());

  // A fresh connection gets a fresh challenge; the old proof is refused.
  ASSERT_TRUE(Connect(*process));
  TCommandRecord again(kCmdServerInfo);
  ASSERT_TRUE(again.Send());
  EXPECT_NE(again.Get(ServerInfoCommand::Challenge), firstChallenge);
  // The login is built by hand, so the test chooses which challenge is proven: the digest of the
  // first connection's challenge followed by the password, in proof form 1.
  TCommandRecord login(kCmdLogin);
  login.Set(LoginCommand::AdministratorName, kAdmin);
  login.Set(LoginCommand::PasswordProof, Md5OfString(firstChallenge + kPassword, true));
  login.Set(LoginCommand::PasswordForm, 1);
  ASSERT_TRUE(login.Send());
  // The stale proof is answered with the login-required status.
  EXPECT_EQ(login.Status(), testsupport::kStatusLoginRequired);
}

TEST_F(CommandDispatcherTest, CommandsBeforeLoginAreRefused) {
  auto process = Start(Options());
  ASSERT_TRUE(Connect(*process));
  // Compression is switched on first, so the refusals are checked on compressed requests too.
  EnableCompression();
  // Each command goes out as an empty record; only the status is checked, and it must be the
  // login-required one for every command.
  for (int32_t command : {kCmdGetSettings, kCmdGetDomainList, kCmdOpenAccountList, kCmdNextFreeFileName,
                          kCmdServiceStatistics, kCmdGetFile}) {
    SCOPED_TRACE(command);
    TCommandRecord record(command);
    ASSERT_TRUE(record.Send());
    EXPECT_EQ(record.Status(), testsupport::kStatusLoginRequired);
  }
  // A refused login leaves the gate shut.
  EXPECT_NE(RemoteLogin(kAdmin, "wrong"), 0u);
  TServerSettings settings;
  EXPECT_EQ(RemoteReadSettings(settings), testsupport::kStatusLoginRequired);
}

// -- Commands answered by the store ---------------------------------------------

TEST_F(CommandDispatcherTest, SettingsWrittenRemotelyReachTheSandboxFile) {
  auto process = Start(Options());
  ASSERT_EQ(ConnectAndLogin(*process), 0u);
  TServerSettings settings;
  ASSERT_EQ(RemoteReadSettings(settings), 0u);
  EXPECT_EQ(settings.ReportName(), ServerSettings().ReportName());
  EXPECT_EQ(settings.MailPath(), ServerSettings().MailPath());
  // The saved installation holds three domains.
  EXPECT_EQ(settings.DomainCount(), 3);

  settings.SetReportName("Remote Reports");
  settings.SetDomainCount(0);  // the server's own domain list decides the count
  ASSERT_EQ(RemoteWriteSettings(settings), 0u);

  // Restarting and reloading paths and settings reads the file back from disk, so the checks see
  // what the remote write stored and not what the client holds.
  install_->Restart();
  LoadServerPaths();
  ASSERT_TRUE(LoadServerSettings(true, false));
  EXPECT_EQ(ServerSettings().ReportName(), "Remote Reports");
  // The count written as 0 comes back as 3, filled in from the domain list.
  EXPECT_EQ(ServerSettings().DomainCount(), 3);
  EXPECT_EQ(GetDomainCount(), 3);
}

TEST_F(CommandDispatcherTest, DomainListComesFromTheSandbox) {
  auto process = Start(Options());
  ASSERT_EQ(ConnectAndLogin(*process), 0u);
  // The local list is dropped first, so the names checked below can only come from the remote
  // fetch.
  FreeDomainList();
  TServerSettings settings;
  ASSERT_EQ(RemoteReadSettings(settings), 0u);
  ASSERT_EQ(FetchDomainList(settings), 0u);
  EXPECT_EQ(settings.DomainCount(), 3);
  ASSERT_EQ(GetDomainCount(), 3);
  EXPECT_EQ(GetDomainName(0), "example.com");
  EXPECT_EQ(GetDomainName(1), "other.org");
  EXPECT_EQ(GetDomainName(2), "third.net");
}

TEST_F(CommandDispatcherTest, EnumeratesTheAccountsOfADomain) {
  auto process = Start(Options());
  ASSERT_EQ(ConnectAndLogin(*process), 0u);
  struct Case {
    int skip;
    std::vector<std::string> aliases;
  } cases[] = {{0, {"alice", "bob", "carol"}}, {1, {"bob", "carol"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip);
    TCommandRecord open(kCmdOpenAccountList);
    open.Set(OpenAccountListCommand::Skip, c.skip);
    open.Set(OpenAccountListCommand::DomainName, "example.com");
    ASSERT_TRUE(open.Send());
    ASSERT_EQ(open.Status(), 0u);
    EXPECT_EQ(open.Get(OpenAccountListCommand::RecordCount), 3);

    std::vector<std::string> seen;
    // guard caps the walk at ten steps, so a server that never sets NoFurtherRecord fails the test
    // rather than hanging it.
    for (int guard = 0; guard < 10; ++guard) {
      TCommandRecord next(kCmdNextAccount);
      ASSERT_TRUE(next.Send());
      if (next.Get(NextAccountCommand::NoFurtherRecord) != 0) break;
      TAccountRecord account;
      account.Overlay(next.Get(NextAccountCommand::AccountRecord));
      // Positions count from the domain's start: with skip 1 the first record seen reports
      // position 1, the next 2.
      EXPECT_EQ(next.Get(NextAccountCommand::Position), static_cast<int32_t>(c.skip + seen.size()));
      seen.push_back(account.Aliases());
    }
    EXPECT_EQ(seen, c.aliases);
    // Each case closes its enumeration so that the next case opens a fresh one.
    TCommandRecord close(kCmdCloseAccountList);
    EXPECT_TRUE(close.Send());
  }
  // With the enumeration closed there is nothing to step through.
  TCommandRecord next(kCmdNextAccount);
  // After the close, a step fails and also reports no further record.
  ASSERT_TRUE(next.Send());
  EXPECT_NE(next.Status(), 0u);
  EXPECT_EQ(next.Get(NextAccountCommand::NoFurtherRecord), 1);
}

TEST_F(CommandDispatcherTest, RemoteOperationsMatchTheLocalOnesOnACopy) {
  testsupport::TempDir copyDir;
  const std::string copy = copyDir.path().string() + "/";
  // The program serves a copy, while the local calls below change the fixture's own installation;
  // each operation runs once on each side, and the files are compared afterwards.
  ASSERT_TRUE(testsupport::CopyInstallation(install_->Install(), copy));
  auto process = Start(Options(copy));
  ASSERT_EQ(ConnectAndLogin(*process), 0u);

  const TAccountRecord dave = MakeAccount(TAccountType::User, "dave", "dave", "pw2");
  int32_t local = -1;
  ASSERT_TRUE(SaveAccount("other.org", dave, local, ""));
  TCommandRecord save(kCmdSaveAccount);
  // Index -1 asks for a new record; the index the server picks must equal the one the local save
  // returned.
  save.Set(SaveAccountCommand::RecordIndex, -1);
  save.Set(SaveAccountCommand::AccountRecord, dave.Bytes());
  save.Set(SaveAccountCommand::DomainName, "other.org");
  ASSERT_TRUE(save.Send());
  ASSERT_EQ(save.Status(), 0u);
  EXPECT_EQ(save.Get(SaveAccountCommand::RecordIndex), local);

  // The same record, index 1 of example.com, is deleted on both sides, since both stores start out
  // equal.
  ASSERT_TRUE(DeleteAccount("example.com", 1, ""));
  TCommandRecord remove(kCmdDeleteAccount);
  remove.Set(DeleteAccountCommand::RecordIndex, 1);
  remove.Set(DeleteAccountCommand::DomainName, "example.com");
  ASSERT_TRUE(remove.Send());
  ASSERT_EQ(remove.Status(), 0u);

  ASSERT_TRUE(SetDomainBinding(2, "10.0.0.1;10.0.0.2"));
  TCommandRecord bind(kCmdSetDomainBinding);
  bind.Set(SetDomainBindingCommand::DomainIndex, 2);
  bind.Set(SetDomainBindingCommand::Bindings, "10.0.0.1;10.0.0.2");
  ASSERT_TRUE(bind.Send());
  ASSERT_EQ(bind.Status(), 0u);

  const std::string copied = copyDir.path().string() + "/config/";
  // These are the files the three operations write, compared byte for byte between the copy and
  // the original.
  for (const char* file : {"other.org/users.cfg", "example.com/users.cfg", "third.net/bind.dat"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(testsupport::TempDir::read(copied + file), install_->Read(std::string("config/") + file));
  }
  // The original was not touched by the remote side: "dave" is there once.
  TCommandRecord lookup(kCmdGetAccountByAddress);
  lookup.Set(GetAccountByAddressCommand::Address, "dave@other.org");
  ASSERT_TRUE(lookup.Send());
  EXPECT_EQ(lookup.Get(GetAccountByAddressCommand::Found), 1);
  EXPECT_EQ(install_->ReadUsers("other.org").size(), kAccountRecordSize);
}

TEST_F(CommandDispatcherTest, RequestPathsStayInTheSandbox) {
  testsupport::TempDir outside;
  // A symbolic link inside config points to a folder outside the installation, so a path through
  // it must be refused even though it reads as relative.
  std::filesystem::create_directory_symlink(outside.path(), install_->Native("config/escape"));
  // With 00001 taken, a request starting at number 1 yields 00002, which tells an accepted folder
  // from one that was ignored.
  install_->Write("config/example.com/00001.txt", "taken");
  auto process = Start(Options());
  ASSERT_EQ(ConnectAndLogin(*process), 0u);

  // Root code 0 takes an absolute path; this one names the installation's own example.com folder,
  // so it is accepted.
  const std::string inside = "0" + install_->Install() + "config/example.com/";
  struct Case {
    const char* name;
    std::string folder;
    std::string extension;
    bool allowed;
  } cases[] = {
      {"config folder", "1example.com\\", ".txt", true},
      {"forward slashes", "1example.com/", ".txt", true},
      {"absolute inside", inside, ".txt", true},
      {"dot dot", "1..\\..\\", ".txt", false},
      {"dot dot in the middle", "1example.com\\..\\..\\..\\tmp\\", ".txt", false},
      {"absolute outside", "0/tmp/", ".txt", false},
      {"relative after code 0", "0config\\", ".txt", false},
      {"absolute after a root code", "1/tmp/", ".txt", false},
      {"symbolic link out", "1escape\\", ".txt", false},
      {"unknown root code", "9example.com\\", ".txt", false},
      {"extension with a folder", "1example.com\\", "/../x", false},
  };
  // The first character of each folder is a root code: 1 is relative to config, 0 takes an
  // absolute path, and either slash kind may follow.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCommandRecord record(kCmdNextFreeFileName);
    record.Set(NextFreeFileNameCommand::FirstNumber, 1);
    record.Set(NextFreeFileNameCommand::Folder, c.folder);
    record.Set(NextFreeFileNameCommand::Extension, c.extension);
    ASSERT_TRUE(record.Send());
    if (c.allowed) {
      EXPECT_EQ(record.Status(), 0u);
      // Every accepted form is answered in the root-code form with backslashes, whatever form the
      // request used.
      EXPECT_EQ(record.Get(NextFreeFileNameCommand::FoundName), "1example.com\\00002.txt");
      EXPECT_EQ(record.Get(NextFreeFileNameCommand::NumberUsed), 2);
    } else {
      // Refused paths get the bad-request status and an empty name.
      EXPECT_EQ(record.Status(), testsupport::kStatusBadRequest);
      EXPECT_EQ(record.Get(NextFreeFileNameCommand::FoundName), "");
    }
  }
}

TEST_F(CommandDispatcherTest, AccountDataIsDeletedOnlyInsideTheSandbox) {
  install_->Write("mail/example.com/alice/inbox/1.eml", "mail");
  install_->Write("mail/example.com/bob/inbox/1.eml", "mail");
  auto process = Start(Options());
  ASSERT_EQ(ConnectAndLogin(*process), 0u);
  // Root code 3 names the mail folder; one refused request climbs out through dot-dots in the
  // folder, the other uses ".." as the alias.
  struct Case {
    const char* name;
    std::string folder;
    std::string address;
    uint32_t status;
  } cases[] = {
      {"dot dot in the folder", "3example.com\\..\\..\\..\\", "alice@example.com", testsupport::kStatusBadRequest},
      {"dot dot as the alias", "3example.com\\bob\\", "..@example.com", testsupport::kStatusBadRequest},
      {"mailbox in the mail folder", "3example.com\\alice\\", "alice@example.com", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCommandRecord record(kCmdDeleteAccountData);
    record.Set(DeleteAccountDataCommand::MailboxFolder, c.folder);
    record.Set(DeleteAccountDataCommand::Address, c.address);
    ASSERT_TRUE(record.Send());
    EXPECT_EQ(record.Status(), c.status);
  }
  // Only alice's mailbox is gone; bob's mail is still there, so the ".." alias under bob's folder
  // removed nothing.
  EXPECT_FALSE(install_->Exists("mail/example.com/alice"));
  EXPECT_TRUE(install_->Exists("mail/example.com/bob/inbox/1.eml"));
}

// A server without an anti-virus engine has no information to give: that is
// no failure, and the record is all zero (no date), which the console reads
// as "no information".
TEST_F(CommandDispatcherTest, WithoutAnEngineTheAntiVirusInformationIsTheEmptyRecord) {
  auto process = Start(Options());
  ASSERT_EQ(ConnectAndLogin(*process), 0u);
  TCommandRecord request(kCmdAntiVirusInfo);
  ASSERT_TRUE(request.Send());
  EXPECT_EQ(request.Status(), 0u);
  const auto info = request.Get(AntiVirusInfoCommand::EngineInfo);
  EXPECT_EQ(std::count(info.begin(), info.end(), 0), static_cast<std::ptrdiff_t>(info.size()));
}

// As scripts/demo-remote starts it: on the port it is given, with the
// console's built-in channel key for an empty key line, serving on after its
// input closed.
TEST_F(CommandDispatcherTest, TheDemoServiceListensOnItsPortWithTheBuiltInKey) {
  FakeControlProcess::Options options = Options();
  // An empty key puts the program on the console's built-in key, which the client then matches
  // through kDefaultChannelKey.
  options.channelKey = "";
  // A free port is chosen in advance to check that the program listens on the port it is given.
  options.port = testsupport::FreeLoopbackPort();
  ASSERT_NE(options.port, 0);
  // untilSignal keeps the program serving after its input ends.
  options.untilSignal = true;
  auto process = Start(options);
  ASSERT_EQ(process->port(), options.port);
  SetChannelKey(kDefaultChannelKey);
  // It saw its input end, and serves on.
  ASSERT_TRUE(process->WaitForLine("input closed", 120000));
  ASSERT_EQ(ConnectAndLogin(*process), 0u);
  TServerSettings settings;
  EXPECT_EQ(RemoteReadSettings(settings), 0u);
}

// -- Knobs ---------------------------------------------------------------------

TEST_F(CommandDispatcherTest, StatusKnobHitsTheChosenReplies) {
  {
    SCOPED_TRACE("one command");
    FakeControlProcess::Options options = Options();
    // Status 77 goes only on GetSettings replies, every time: both reads get it, while the login
    // and the binding query are answered with 0.
    options.status = 77;
    options.statusCommand = kCmdGetSettings;
    auto process = Start(options);
    ASSERT_EQ(ConnectAndLogin(*process), 0u);
    TServerSettings settings;
    EXPECT_EQ(RemoteReadSettings(settings), 77u);
    EXPECT_EQ(RemoteReadSettings(settings), 77u);
    TCommandRecord binding(kCmdGetDomainBinding);
    ASSERT_TRUE(binding.Send());
    EXPECT_EQ(binding.Status(), 0u);
  }
  {
    SCOPED_TRACE("the next two replies");
    FakeControlProcess::Options options = Options();
    // statusCount 2 puts the status on the next two replies of any command; the ServerInfo after
    // them is answered normally.
    options.status = 9;
    options.statusCount = 2;
    auto process = Start(options);
    EXPECT_EQ(ConnectAndLogin(*process), 9u);  // 4148 and 4096 took the two
    TCommandRecord info(kCmdServerInfo);
    ASSERT_TRUE(info.Send());
    EXPECT_EQ(info.Status(), 0u);
  }
  {
    SCOPED_TRACE("every reply");
    FakeControlProcess::Options options = Options();
    // With neither a command nor a count, every reply carries the status: the login's and each
    // ServerInfo's.
    options.status = 5;
    auto process = Start(options);
    EXPECT_EQ(ConnectAndLogin(*process), 5u);
    for (int i = 0; i < 2; ++i) {
      TCommandRecord info(kCmdServerInfo);
      ASSERT_TRUE(info.Send());
      EXPECT_EQ(info.Status(), 5u);
    }
  }
}

TEST_F(CommandDispatcherTest, ShortReplyCarriesOnlyTheStatus) {
  FakeControlProcess::Options options = Options();
  options.shortReply = true;
  auto process = Start(options);
  ASSERT_TRUE(Connect(*process));
  // The buffer is filled with 0xEE, so any byte the reply wrote would show.
  std::vector<uint8_t> buffer(260, 0xEE);
  ASSERT_TRUE(SendCommand(kCmdServerInfo, buffer, buffer.size()));
  // The first four bytes hold the zero status.
  EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0);
  EXPECT_EQ(buffer[4], 0xEE);  // no version text came back
  EXPECT_EQ(buffer[259], 0xEE);
}

TEST_F(CommandDispatcherTest, CompressionFollowsTheKnob) {
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "refused" : "agreed");
    FakeControlProcess::Options options = Options();
    options.refuseCompression = refuse;
    auto process = Start(options);
    ASSERT_EQ(ConnectAndLogin(*process), 0u);
    // The refuse knob decides whether compression is agreed, and settings are read either way.
    EXPECT_EQ(PayloadsCompressed(), !refuse);
    TServerSettings settings;
    EXPECT_EQ(RemoteReadSettings(settings), 0u);
  }
}

}  // namespace
