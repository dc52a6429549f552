#include "download/POP3Client.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "download/DownloadSession.h"
#include "download/DownloadedMail.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/SessionRegistry.h"
#include "foundation/crypto/Digest.h"
#include "foundation/net/SSLUseUnit.h"
#include "store/settings/ServerSettingsState.h"
#include "support/FakePOP3Server.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestCertificate.h"

namespace {

using testsupport::FakePOP3Server;

constexpr const char* kUser = "anna";
constexpr const char* kPassword = "s3cret!pw";

std::string POP3ClientMessage(int n) {
  return "From: sender@example.com\r\nSubject: message " + std::to_string(n) + "\r\n\r\nBody of message " +
         std::to_string(n) + "\r\n.a line that begins with a dot\r\n";
}

class POP3ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    server_.AddUser(kUser, kPassword);
    oldTemp_ = ServerSettings().TempPath();
    ServerSettings().SetTempPath(ServerPath(dir_.file("temp")) + "\\");
    TLogConfig config = *ServerLog().Config();
    config.Levels[LogPOP3] = 3;
    SetLogConfig(config);
    SetDownloadServiceContext(&context_);
  }
  void TearDown() override {
    SetDownloadServiceContext(nullptr);
    ServerSettings().SetTempPath(oldTemp_);
  }

  TRemoteAccountRecord Account(const std::string& password = kPassword) const {
    TRemoteAccountRecord account;
    account.SetRemoteUser(kUser);
    account.SetRemotePassword(password);
    account.SetRemoteServer("127.0.0.1");
    account.SetRemoteDataFile(UidlFile());
    return account;
  }
  std::string UidlFile() const { return ServerPath(dir_.file("uidl.dat")); }
  // An account whose fetched messages are kept in a folder of the test, and
  // what that folder holds, sorted.
  TRemoteAccountRecord Keeping() const {
    TRemoteAccountRecord account = Account();
    account.SetRemoteFolder(ServerPath(dir_.file("kept")) + "\\");
    return account;
  }
  std::vector<std::string> Kept() const {
    std::vector<std::string> bodies;
    for (const std::string& file : testsupport::FilesEndingIn(dir_.file("kept"), "p.tmp"))
      bodies.push_back(testsupport::TempDir::read(file));
    std::sort(bodies.begin(), bodies.end());
    return bodies;
  }

  // Run mode 1: the creator waits, reads the result and deletes.
  int CheckLogin(const TRemoteAccountRecord& account, std::uint8_t tlsMode, const std::string& host = "") {
    auto* thread = new TPOP3ClientThread(host, nullptr, 1, tlsMode, account, server_.port(), host.empty() ? "127.0.0.1" : "");
    thread->WaitFor();
    const int result = thread->ReturnValue();
    delete thread;
    return result;
  }

  // Run mode 0: the thread frees itself; the caller state says when the
  // session ended.
  // guard bounds a session that fails to end (the test then fails).
  void Collect(const TRemoteAccountRecord& account, std::uint8_t tlsMode = 2, std::uint16_t port = 0,
               std::chrono::milliseconds guard = std::chrono::seconds(60)) {
    TDownloadCallerState state;
    state.DownloadRunning = 1;
    auto* thread =
        new TPOP3ClientThread("", &state, 0, tlsMode, account, port != 0 ? port : server_.port(), "127.0.0.1");
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (state.DownloadRunning != 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the session did not end";
        thread->Terminate();  // still running, so not yet freed
        while (state.DownloadRunning != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (ReapDownloadThreads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::vector<std::string> TempFiles() const { return testsupport::FilesEndingIn(dir_.file("temp"), "p.tmp"); }

  // The UIDL bookkeeping lives with the processing of downloaded mail; the
  // tests of what it decides need the real one.
  testsupport::TempDir dir_;
  testsupport::LogCapture log_;
  FakePOP3Server server_;
  TDownloadServiceContext context_;
  std::string oldTemp_;
};

TEST_F(POP3ClientTest, LoginCheckAnswersWithoutFetchingAndNeverLogsThePassword) {
  server_.AddMessage(POP3ClientMessage(1));
  EXPECT_EQ(CheckLogin(Account(), 2), 1);
  EXPECT_EQ(server_.Commands(), (std::vector<std::string>{"USER anna", std::string("PASS ") + kPassword, "QUIT"}));
  EXPECT_TRUE(log_.Contains("Client session >>> PASS *********"));
  EXPECT_TRUE(log_.Contains("Client session <<< +OK logged in"));

  EXPECT_EQ(CheckLogin(Account("wrong"), 2), 0);
  EXPECT_EQ(server_.CommandsOf("STAT").size(), 0u);
  EXPECT_EQ(server_.CommandsOf("RETR").size(), 0u);
  EXPECT_EQ(server_.Commands().back(), "QUIT");
  EXPECT_EQ(server_.RemainingUids().size(), 1u);

  for (const std::string& line : log_.Lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  EXPECT_EQ(TPOP3ClientThread::LiveCount(), 0);

  // The session history has both, newest first: the login that failed and
  // the one that succeeded, named by user and server.
  const std::vector<TSessionRecord> history = SessionHistory(1);
  ASSERT_GE(history.size(), 2u);
  EXPECT_EQ(history[0].Status(), 3);
  EXPECT_EQ(history[1].Status(), 1);
  EXPECT_EQ(history[0].ValueText(), "anna@127.0.0.1");
  EXPECT_EQ(history[0].RemoteAddress(), "127.0.0.1");
}

TEST_F(POP3ClientTest, ApopUsesTheGreetingTimestamp) {
  const std::string timestamp = "<1896.697170952@pop.example.com>";
  server_.SetApopTimestamp(timestamp);
  TRemoteAccountRecord account = Account();
  account.SetUseAPOP(true);
  // Without TLS the greeting goes straight to the login state; with
  // detection CAPA comes first. Both take the greeting's timestamp.
  for (std::uint8_t tlsMode : {2, 0}) {
    SCOPED_TRACE(static_cast<int>(tlsMode));
    EXPECT_EQ(CheckLogin(account, tlsMode), 1);
    const std::vector<std::string> apop = server_.CommandsOf("APOP");
    ASSERT_FALSE(apop.empty());
    EXPECT_EQ(apop.back(), "APOP anna " + Md5OfString(timestamp + kPassword, true));
  }
  EXPECT_EQ(server_.CommandsOf("PASS").size(), 0u);
  TRemoteAccountRecord wrong = Account("wrong");
  wrong.SetUseAPOP(true);
  EXPECT_EQ(CheckLogin(wrong, 2), 0);
  EXPECT_EQ(server_.Commands().back(), "QUIT");
  for (const std::string& line : log_.Lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST_F(POP3ClientTest, ApopWithoutATimestampSendsNoDigest) {
  // A digest without the server's timestamp would be a bare hash of the
  // password, on the wire and in the log.
  TRemoteAccountRecord account = Account();
  account.SetUseAPOP(true);
  EXPECT_EQ(CheckLogin(account, 2), 0);
  EXPECT_EQ(server_.CommandsOf("APOP").size(), 0u);
  EXPECT_EQ(server_.CommandsOf("PASS").size(), 0u);
  EXPECT_EQ(server_.Commands().back(), "QUIT");
}

TEST_F(POP3ClientTest, CapaRefusedAndStlsNotOfferedLoginGoesOn) {
  server_.SetCapa(false);
  EXPECT_EQ(CheckLogin(Account(), 0), 1);
  EXPECT_EQ(server_.Commands(),
            (std::vector<std::string>{"CAPA", "USER anna", std::string("PASS ") + kPassword, "QUIT"}));
}

TEST_F(POP3ClientTest, AGreetingThatRefusesEndsTheSession) {
  server_.SetGreeting("-ERR too busy");
  EXPECT_EQ(CheckLogin(Account(), 0), 0);
  EXPECT_TRUE(server_.Commands().empty());
  // Without TLS detection the refusal is answered with QUIT.
  EXPECT_EQ(CheckLogin(Account(), 2), 0);
  EXPECT_EQ(server_.Commands(), (std::vector<std::string>{"QUIT"}));
}

TEST_F(POP3ClientTest, StlsUpgradesTheLoginAndAFailedHandshakeNeverFallsBackToPlainText) {
  server_.SetStls(true);
  // The process's own client context trusts the system store only, so the
  // test certificate fails the handshake: the session ends, no login.
  EXPECT_EQ(CheckLogin(Account(), 0, "localhost"), 0);
  EXPECT_EQ(server_.Commands(), (std::vector<std::string>{"CAPA", "STLS"}));
  EXPECT_TRUE(log_.Contains("Client session TLS connection could not be established"));
  EXPECT_EQ(server_.Connections(), 1);

  // A client context that trusts the certificate logs in over TLS.
  TSSLContext trusted;
  ASSERT_TRUE(CreateSSLClientContext(0, trusted));
  ASSERT_TRUE(AddSSLTrustFile(trusted, testsupport::TestCertificate::Shared().file));
  context_.TlsClientContext = &trusted;
  EXPECT_EQ(CheckLogin(Account(), 0, "localhost"), 1);
  const std::vector<std::string> commands = server_.Commands();
  EXPECT_EQ(std::vector<std::string>(commands.begin() + 2, commands.end()),
            (std::vector<std::string>{"CAPA", "STLS", "USER anna", std::string("PASS ") + kPassword, "QUIT"}));

  // TLS at once against the same server, which greets in plain text.
  EXPECT_EQ(CheckLogin(Account(), 1, "localhost"), 0);
  EXPECT_EQ(server_.CommandsOf("USER").size(), 1u);

  // TLS at once against a server that speaks it from the start.
  FakePOP3Server tlsServer;
  tlsServer.SetImplicitTls(true);
  tlsServer.AddUser(kUser, kPassword);
  auto* thread = new TPOP3ClientThread("localhost", nullptr, 1, 1, Account(), tlsServer.port(), "");
  thread->WaitFor();
  EXPECT_EQ(thread->ReturnValue(), 1);
  delete thread;
  EXPECT_EQ(tlsServer.Commands(), (std::vector<std::string>{"CAPA", "USER anna", std::string("PASS ") + kPassword, "QUIT"}));
  context_.TlsClientContext = nullptr;
}

// A server that starts the TLS handshake (at once, or after accepting STLS)
// and then trickles it, a 16 kB record a byte every 150 ms, cannot hold the
// session: the whole handshake has the reply deadline, and the session ends
// as on a time-out, before any login, so nothing is deleted; a failed STLS
// is not retried in plain text.
TEST_F(POP3ClientTest, ATricklingHandshakeEndsTheSessionAtTheReplyDeadline) {
  const TDownloadTimeouts defaults = DownloadTimeouts();
  constexpr int kReplyMs = 1000;
  SetDownloadTimeouts({kReplyMs, 60000, 10 * 1024});
  const struct {
    const char* name;
    std::uint8_t tlsMode;
    const char* greeting;
    std::vector<std::string> replies;
    std::vector<std::string> lines;  // what the server heard before the handshake
  } cases[] = {
      {"TLS at once", 1, "", {}, {}},
      {"after STLS", 0, "+OK ready\r\n", {"+OK\r\nUSER\r\nSTLS\r\n.\r\n", "+OK begin TLS\r\n"}, {"CAPA", "STLS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    const auto started = std::chrono::steady_clock::now();
    {
      testsupport::LoopbackServer peer("127.0.0.1", [&](int handle) {
        if (testsupport::LoopbackServer::AnswerLines(handle, c.greeting, c.replies, lines))
          testsupport::LoopbackServer::TrickleTLSHandshake(handle);
      });
      ASSERT_TRUE(peer.ok());
      Collect(Account(), c.tlsMode, peer.port(), std::chrono::milliseconds(20 * kReplyMs));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kReplyMs));
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(log_.Contains("Client session TLS connection could not be established"));
    EXPECT_TRUE(TempFiles().empty());
  }
  SetDownloadTimeouts(defaults);
}

TEST_F(POP3ClientTest, CollectsDeletesAndCounts) {
  for (int n = 1; n <= 3; ++n) server_.AddMessage(POP3ClientMessage(n));
  Collect(Keeping());
  // Each of the three messages in a file of its own, as transferred: the
  // receiver made at the first retrieval writes every later one whole.
  const std::vector<std::string> bodies = Kept();
  ASSERT_EQ(bodies.size(), 3u);
  for (int n = 1; n <= 3; ++n) {
    std::string stuffed = POP3ClientMessage(n);
    stuffed.replace(stuffed.find("\r\n.a line"), 3, "\r\n..");
    EXPECT_EQ(bodies[static_cast<std::size_t>(n) - 1], stuffed + ".\r\n");
  }
  EXPECT_EQ(server_.CommandsOf("RETR"), (std::vector<std::string>{"RETR 1", "RETR 2", "RETR 3"}));
  EXPECT_EQ(server_.CommandsOf("DELE"), (std::vector<std::string>{"DELE 1", "DELE 2", "DELE 3"}));
  EXPECT_EQ(server_.Commands().back(), "QUIT");
  EXPECT_TRUE(server_.RemainingUids().empty());
  EXPECT_EQ(context_.POP3.Downloaded, 3);
  EXPECT_EQ(context_.POP3.Failed, 0);
  EXPECT_EQ(context_.POP3.Started, 1);
  EXPECT_GE(context_.POP3.Peak, 1);
  EXPECT_GT(context_.POP3.BytesReceived, 0);
  EXPECT_GT(context_.POP3.BytesSent, 0);
  EXPECT_TRUE(context_.POP3.Threads.empty());
  EXPECT_EQ(TPOP3ClientThread::LiveCount(), 0);
  EXPECT_TRUE(log_.Contains("Client session Connecting to 127.0.0.1"));
  EXPECT_TRUE(log_.Contains("Client session Disconnected"));
}

TEST_F(POP3ClientTest, StatZeroDeletesAStaleUidlFile) {
  ASSERT_TRUE(SaveStringToFile("old 0 0\r\n", UidlFile()));
  Collect(Account());
  EXPECT_EQ(FileSizeOf(UidlFile()), -1);
  EXPECT_EQ(server_.Commands(),
            (std::vector<std::string>{"USER anna", std::string("PASS ") + kPassword, "STAT", "QUIT"}));
}

TEST_F(POP3ClientTest, AnUnreadableStatCountKeepsTheUidlFile) {
  ASSERT_TRUE(SaveStringToFile("old 0 0\r\n", UidlFile()));
  server_.SetStatReply("many");
  server_.AddMessage(POP3ClientMessage(1));
  Collect(Account());
  EXPECT_GE(FileSizeOf(UidlFile()), 0);
  EXPECT_EQ(server_.CommandsOf("RETR").size(), 0u);
  EXPECT_EQ(server_.Commands().back(), "QUIT");
}

TEST_F(POP3ClientTest, LeaveOnServerDeletesOnlyFromDeleteAboveCount) {
  for (const int count : {10, 9}) {
    SCOPED_TRACE(count);
    FakePOP3Server server;
    server.AddUser(kUser, kPassword);
    for (int n = 1; n <= count; ++n) server.AddMessage(POP3ClientMessage(n));
    TRemoteAccountRecord account = Account();
    account.SetRemoteDataFile(ServerPath(dir_.file("uidl" + std::to_string(count) + ".dat")));
    account.SetLeaveOnServer(true);
    account.SetDeleteAboveCount(10);
    TDownloadCallerState state;
    state.DownloadRunning = 1;
    new TPOP3ClientThread("", &state, 0, 2, account, server.port(), "127.0.0.1");
    while (state.DownloadRunning != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (ReapDownloadThreads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(server.CommandsOf("UIDL").size(), 1u);
    EXPECT_EQ(server.CommandsOf("RETR").size(), static_cast<std::size_t>(count));
    EXPECT_EQ(server.CommandsOf("DELE").size(), count == 10 ? 10u : 0u);
    EXPECT_EQ(server.RemainingUids().size(), count == 10 ? 0u : 9u);
  }
}

TEST_F(POP3ClientTest, LeaveOnServerFetchesOnlyNewMessagesAndDeletesOldOnes) {
  for (int n = 1; n <= 3; ++n) server_.AddMessage(POP3ClientMessage(n));
  TRemoteAccountRecord account = Account();
  account.SetLeaveOnServer(true);
  Collect(account);
  EXPECT_EQ(server_.CommandsOf("RETR").size(), 3u);
  EXPECT_EQ(server_.CommandsOf("DELE").size(), 0u);

  // The next period: one new message, nothing fetched twice, and the one
  // entry older than DeleteOlderDays goes from the server.
  server_.AddMessage(POP3ClientMessage(4));
  TUIDLList list;
  ParseUIDLList(UidlFile(), 4, true, list);
  std::int32_t date = 0;
  std::int32_t size = 0;
  for (const char* uid : {"uid1", "uid2", "uid3"}) EXPECT_FALSE(FindUIDL(uid, list, date, size)) << uid;
  EXPECT_TRUE(FindUIDL("uid4", list, date, size));
  ::unlink(NativePath(UidlFile()).c_str());
  AppendUIDLLine(UidlFile(), "uid1", 0x21000000, 10);  // 1996
  for (const char* uid : {"uid2", "uid3"}) {
    ASSERT_FALSE(FindUIDL(uid, list, date, size));
    // A date the file could not give back would make every known message
    // look ancient.
    ASSERT_NE(date, 0) << "the UIDL file gives back the fetch date of " << uid;
    AppendUIDLLine(UidlFile(), uid, date, size);
  }
  account.SetDeleteOlderDays(30);
  Collect(account);
  const std::vector<std::string> retr = server_.CommandsOf("RETR");
  EXPECT_EQ(std::vector<std::string>(retr.begin() + 3, retr.end()), (std::vector<std::string>{"RETR 4"}));
  EXPECT_EQ(server_.CommandsOf("DELE"), (std::vector<std::string>{"DELE 1"}));
  EXPECT_EQ(server_.RemainingUids(), (std::vector<std::string>{"uid2", "uid3", "uid4"}));
}

TEST_F(POP3ClientTest, AUidlFileFromAnEarlierPeriodSkipsKnownMessagesButDeletesThem) {
  AppendUIDLLine(UidlFile(), "uid1", 0, 10);
  server_.AddMessage(POP3ClientMessage(1));
  server_.AddMessage(POP3ClientMessage(2));
  Collect(Account());
  EXPECT_EQ(server_.CommandsOf("UIDL").size(), 1u);
  EXPECT_EQ(server_.CommandsOf("RETR"), (std::vector<std::string>{"RETR 2"}));
  EXPECT_EQ(server_.CommandsOf("DELE"), (std::vector<std::string>{"DELE 1", "DELE 2"}));
}

TEST_F(POP3ClientTest, EndMarkerSplitAcrossReceivesAndTheBufferBoundary) {
  // The second message is larger than the receive buffer, so the client
  // writes it out in blocks while its end marker arrives in small pieces.
  std::string large = "Subject: large\r\n\r\n";
  while (large.size() < 70000) large += std::string(70, 'z') + "\r\n";
  server_.AddMessage(POP3ClientMessage(1));
  server_.AddMessage(large);
  // Two writes: all but the last CR LF, then that CR LF, so the end marker
  // arrives split.
  const std::size_t total = std::string("+OK message follows\r\n").size() + large.size() + 3;
  server_.SetRetrievePieces(total - 2);
  Collect(Account());
  EXPECT_EQ(server_.CommandsOf("DELE"), (std::vector<std::string>{"DELE 1", "DELE 2"}));
  EXPECT_EQ(context_.POP3.Downloaded, 2);
  EXPECT_EQ(server_.Commands().back(), "QUIT");
}

TEST_F(POP3ClientTest, FailedRetrievalEndsWithoutDeleteOrQuit) {
  const struct {
    const char* name;
    void (*script)(FakePOP3Server&);
  } cases[] = {
      {"closed mid-message", [](FakePOP3Server& s) { s.CloseDuringRetrieve(2, 40); }},
      {"RETR refused", [](FakePOP3Server& s) { s.FailCommand("RETR", 2); }},
      {"DELE refused", [](FakePOP3Server& s) { s.FailCommand("DELE", 2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePOP3Server server;
    server.AddUser(kUser, kPassword);
    for (int n = 1; n <= 3; ++n) server.AddMessage(POP3ClientMessage(n), "m" + std::to_string(n));
    c.script(server);
    const std::vector<std::string> before = TempFiles();
    const int failedBefore = context_.POP3.Failed;
    TDownloadCallerState state;
    state.DownloadRunning = 1;
    new TPOP3ClientThread("", &state, 0, 2, Account(), server.port(), "127.0.0.1");
    while (state.DownloadRunning != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (ReapDownloadThreads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Message 1 was processed and deleted; the session broke off at 2, so
    // the server keeps 2 and 3 (a DELE only counts with QUIT).
    EXPECT_EQ(server.CommandsOf("RETR").size(), 2u);
    EXPECT_EQ(server.CommandsOf("DELE").front(), "DELE 1");
    EXPECT_EQ(server.CommandsOf("QUIT").size(), 0u);
    EXPECT_EQ(server.CommandsOf("RETR 3").size(), 0u);
    const bool retrievalFailed = std::string(c.name) != "DELE refused";
    EXPECT_EQ(server.CommandsOf("DELE").size(), retrievalFailed ? 1u : 2u);
    EXPECT_EQ(context_.POP3.Failed - failedBefore, retrievalFailed ? 1 : 0);
    // No partial file is left behind: what stays (until delivery takes
    // it) is a whole message.
    for (const std::string& file : TempFiles()) {
      if (std::find(before.begin(), before.end(), file) == before.end()) {
        EXPECT_TRUE(testsupport::TempDir::read(file).ends_with("\r\n.\r\n")) << file;
      }
    }
  }
}

// A server that trickles a byte now and then cannot hold a session: each
// reply has a whole deadline (the one under test is shortened here, the
// others stay ample for a busy machine), past which the session ends as on
// a time-out, without DELE or QUIT, so the server keeps every message, and
// the partial file is gone.
TEST_F(POP3ClientTest, ATricklingServerEndsTheSessionAtTheReplyDeadline) {
  const TDownloadTimeouts defaults = DownloadTimeouts();
  std::string large = "Subject: large\r\n\r\n";
  while (large.size() < 2000) large += std::string(70, 'z') + "\r\n";
  // A reply deadline the normal replies of the session meet even on a busy
  // machine; the trickled reply, a byte every 400 ms, would take longer.
  const TDownloadTimeouts replyDeadline{3000, 60000, 10 * 1024};
  const auto pause = std::chrono::milliseconds(400);
  const struct {
    const char* name;
    std::function<void(FakePOP3Server&)> script;
    bool leave;
    TDownloadTimeouts timeouts;
  } cases[] = {
      {"a reply line", [&](FakePOP3Server& s) { s.TrickleReplies("STAT", pause); }, false, replyDeadline},
      {"a listing", [&](FakePOP3Server& s) { s.TrickleReplies("UIDL", pause); }, true, replyDeadline},
      // The status line comes at once, the message at 200 bytes a second;
      // only the transfer's own time is short.
      {"a message", [](FakePOP3Server& s) { s.SetRetrievePieces(1); }, false, {60000, 1000, 10 * 1024}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetDownloadTimeouts(c.timeouts);
    FakePOP3Server server;
    server.AddUser(kUser, kPassword);
    server.AddMessage(large, "m1");
    server.AddMessage(POP3ClientMessage(2), "m2");
    c.script(server);
    std::filesystem::remove(dir_.file("uidl.dat"));  // each case starts with nothing seen
    TRemoteAccountRecord account = Account();
    account.SetLeaveOnServer(c.leave);
    const int failedBefore = context_.POP3.Failed;
    // Ends at the deadline; the guard only bounds a session that does not.
    Collect(account, 2, server.port());
    EXPECT_EQ(server.CommandsOf("DELE").size(), 0u);
    EXPECT_EQ(server.CommandsOf("QUIT").size(), 0u);
    EXPECT_EQ(server.RemainingUids().size(), 2u);
    EXPECT_EQ(server.CommandsOf("RETR").size(), std::string(c.name) == "a message" ? 1u : 0u);
    EXPECT_EQ(context_.POP3.Failed - failedBefore, std::string(c.name) == "a message" ? 1 : 0);
    EXPECT_TRUE(TempFiles().empty());
  }

  // A message that comes at the least rate or faster goes on past the
  // first period: 200 kB in pieces of 2 kB, at about 400 kB a second.
  SetDownloadTimeouts({60000, 300, 10 * 1024});
  FakePOP3Server fast;
  fast.AddUser(kUser, kPassword);
  std::string big = "Subject: big\r\n\r\n";
  while (big.size() < 200 * 1024) big += std::string(98, 'y') + "\r\n";
  fast.AddMessage(big, "b1");
  fast.SetRetrievePieces(2048);
  Collect(Keeping(), 2, fast.port());
  EXPECT_EQ(fast.CommandsOf("DELE"), (std::vector<std::string>{"DELE 1"}));
  EXPECT_EQ(fast.Commands().back(), "QUIT");
  SetDownloadTimeouts(defaults);
}

TEST_F(POP3ClientTest, AMessageAboveTheSizeLimitStaysOnTheServer) {
  TServerSettings& settings = ServerSettings();
  const bool oldActive = settings.MaxMailSizeActive();
  const std::int32_t oldSize = settings.MaxMailSize();
  settings.SetMaxMailSizeActive(true);
  settings.SetMaxMailSize(1000);
  std::string large = "Subject: large\r\n\r\n";
  while (large.size() < 5000) large += std::string(70, 'z') + "\r\n";

  // A server whose LIST tells the size: the large message is not fetched,
  // the session goes on and ends with QUIT. One that announces less: the
  // transfer is given up at the limit and the session ends without QUIT,
  // so the server keeps every message.
  for (const bool truthful : {true, false}) {
    SCOPED_TRACE(truthful ? "size announced" : "size understated");
    FakePOP3Server server;
    server.AddUser(kUser, kPassword);
    server.AddMessage(POP3ClientMessage(1));
    server.AddMessage(large);
    server.AddMessage(POP3ClientMessage(3));
    if (!truthful) server.SetListedSize(2, 100);
    const std::size_t keptBefore = Kept().size();
    TDownloadCallerState state;
    state.DownloadRunning = 1;
    new TPOP3ClientThread("", &state, 0, 2, Keeping(), server.port(), "127.0.0.1");
    while (state.DownloadRunning != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (ReapDownloadThreads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    if (truthful) {
      EXPECT_EQ(server.CommandsOf("RETR"), (std::vector<std::string>{"RETR 1", "RETR 3"}));
      EXPECT_EQ(server.CommandsOf("DELE"), (std::vector<std::string>{"DELE 1", "DELE 3"}));
      EXPECT_EQ(server.RemainingUids(), (std::vector<std::string>{"uid2"}));
      EXPECT_TRUE(log_.Contains("Client session message 2 of 5"));
      EXPECT_TRUE(log_.Contains("bytes is larger than 1000 bytes and stays on the server"));
    } else {
      EXPECT_EQ(server.CommandsOf("RETR"), (std::vector<std::string>{"RETR 1", "RETR 2"}));
      EXPECT_EQ(server.CommandsOf("QUIT").size(), 0u);
      EXPECT_EQ(server.RemainingUids().size(), 3u);
      EXPECT_TRUE(log_.Contains("Client session message larger than 1000 bytes given up; it stays on the server"));
    }
    // Only message 1 (and 3) came; nothing of the large one is left, in
    // the temporary folder or where messages are kept.
    for (const std::string& body : Kept()) EXPECT_EQ(body.find("Subject: large"), std::string::npos);
    EXPECT_EQ(Kept().size() - keptBefore, truthful ? 2u : 1u);
    EXPECT_TRUE(TempFiles().empty());
  }
  settings.SetMaxMailSizeActive(oldActive);
  settings.SetMaxMailSize(oldSize);
}

TEST_F(POP3ClientTest, SessionsStillRunningAtExitAreTerminatedAndFreed) {
  // A server that accepts and then says nothing: the session waits for its
  // greeting until the process ends.
  testsupport::LoopbackServer silent("127.0.0.1", [](int handle) {
    char buffer[64];
    while (recv(handle, buffer, sizeof buffer, 0) > 0) {
    }
  });
  ASSERT_TRUE(silent.ok());
  TDownloadCallerState state;
  state.DownloadRunning = 1;
  new TPOP3ClientThread("", &state, 0, 2, Account(), silent.port(), "127.0.0.1");
  while (silent.accepted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ReapDownloadThreads(), 1u);
  WaitForDownloadThreads(true);
  EXPECT_EQ(state.DownloadRunning, 0);
  EXPECT_EQ(TPOP3ClientThread::LiveCount(), 0);
  EXPECT_EQ(ReapDownloadThreads(), 0u);
}

TEST_F(POP3ClientTest, FreedSessionsAndAConnectionRefused) {
  // Nobody listens on this port once the server is gone.
  std::uint16_t port = 0;
  {
    FakePOP3Server gone;
    port = gone.port();
  }
  std::vector<TDownloadCallerState> states(3);
  for (TDownloadCallerState& state : states) {
    state.DownloadRunning = 1;
    new TPOP3ClientThread("", &state, 0, 2, Account(), port, "127.0.0.1");
  }
  for (TDownloadCallerState& state : states)
    while (state.DownloadRunning != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (ReapDownloadThreads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(TPOP3ClientThread::LiveCount(), 0);
  EXPECT_TRUE(log_.Contains("Client session Could not connect"));
  EXPECT_TRUE(context_.POP3.Threads.empty());
}

}  // namespace
