/*
 * Tests the IMAP download client by running TIMAPClientThread against FakeIMAPServer or against
 * hand-written LoopbackServer peers. The fixture points the process-wide temporary and
 * configuration folders at private TempDirs and captures the IMAP log. It runs the client in two
 * ways: CheckLogin waits for a run-mode-1 thread and deletes it, while Collect starts a run-mode-0
 * thread that frees itself and polls DownloadRunning until the session ends. Assertions compare
 * the lines the server heard, the ".imap" files found below the temporary folder, the server's
 * folder state and the captured log lines. Tests that change process-wide timeouts, size limits or
 * the download service context restore them themselves.
 */
#include "download/IMAPClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/DownloadServiceContext.h"
#include "download/DownloadSession.h"
#include "download/FakeIMAPServer.h"
#include "foundation/LogUnit.h"
#include "foundation/SessionRegistry.h"
#include "foundation/net/SSLUseUnit.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace {

using testsupport::FakeIMAPServer;

// The IMAP log and the error log captured, every other log quiet; the
// temporary and configuration folders private to the test.
class IMAPClientTest : public ::testing::Test {
 protected:
  // Saves the temporary path and the configuration folder before replacing them, so TearDown can
  // put back exactly what was set.
  void SetUp() override {
    TLogConfig config;
    config.NoLogFiles = true;
    config.DebugOutput = true;
    config.Levels[LogIMAP] = 3;
    SetLogConfig(config);
    oldTemp_ = ServerSettings().TempPath();
    oldConfig_ = ConfigFolder();
    ServerSettings().SetTempPath(temp_.path().string() + "/");
    SetConfigFolder(config_.path().string() + "/");
  }
  void TearDown() override {
    // Passing true reaps every detached session before the saved paths are restored.
    TIMAPClientThread::ReapDetachedSessions(true);
    ServerSettings().SetTempPath(oldTemp_);
    SetConfigFolder(oldConfig_);
  }

  // The default user and password match FakeIMAPServer's built-in login, so a plain Account() logs
  // in unless a test changes either side.
  TRemoteAccountRecord Account(const std::string& user = "user", const std::string& password = "secret") {
    TRemoteAccountRecord account;
    account.SetRemoteUser(user);
    account.SetRemotePassword(password);
    account.SetRemoteServer("127.0.0.1");
    account.SetRemoteIMAP(kRemoteProtocolIMAP4);
    account.SetRemoteDataFile("uidl\\imap.uidl");
    account.SetRemoteFolder(MailFolder());
    return account;
  }

  std::string MailFolder() const { return temp_.path().string() + "/mail"; }
  std::string UidlFile() const { return config_.path().string() + "/uidl/imap.uidl"; }

  // Run mode 1, as the migration page runs it: wait, read, delete.
  int CheckLogin(const TRemoteAccountRecord& account, std::uint16_t port,
                 std::uint8_t tlsMode = kRemoteTLSNone) {
    // Run mode 1 with a null caller state. The caller owns the thread: it waits, reads the result
    // and deletes it. The result is 1 for a successful login and 0 otherwise, as the first test
    // checks.
    auto* thread = new TIMAPClientThread("", nullptr, 1, tlsMode, account, port, "127.0.0.1");
    thread->WaitFor();
    const int result = thread->ReturnValue();
    delete thread;
    return result;
  }

  // Run mode 0: the thread frees itself; the test waits for the session to
  // end (guard bounds one that does not: the test then fails and ends it).
  void Collect(const TRemoteAccountRecord& account, std::uint16_t port, TDownloadCallerState* state = nullptr,
               std::uint8_t tlsMode = kRemoteTLSDetect, std::chrono::milliseconds guard = std::chrono::seconds(60)) {
    // When the caller passes no state, a local one stands in. DownloadRunning is set to 1 before
    // the thread starts, and the client's reset of it to 0 marks the session's end.
    TDownloadCallerState own;
    if (state == nullptr) state = &own;
    state->DownloadRunning = 1;
    auto* thread = new TIMAPClientThread("", state, 0, tlsMode, account, port, "127.0.0.1");
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (state->DownloadRunning != 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the session did not end";
        thread->Terminate();  // still running, so not yet freed
        while (state->DownloadRunning != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    TIMAPClientThread::ReapDetachedSessions(true);
  }

  // The ".imap" files anywhere below the test's folder: fetched messages
  // that wait in the temporary folder and those stored into the account's
  // target folder ("mail/" below it, one folder per remote folder).
  std::vector<std::string> FetchedFiles() const {
    std::vector<std::string> files;
    // Walks the whole temporary tree, so both waiting files and files already stored into the mail
    // folder are counted. The names are sorted for a stable order.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp_.path()))
      if (entry.is_regular_file() && entry.path().extension() == ".imap") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }
  std::vector<std::string> FetchedBodies() const {
    std::vector<std::string> bodies;
    for (const std::string& file : FetchedFiles()) bodies.push_back(testsupport::TempDir::read(file));
    // The bodies are sorted on their own, independent of file order, so tests compare them with a
    // sorted expected list.
    std::sort(bodies.begin(), bodies.end());
    return bodies;
  }

  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static int CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

  testsupport::LogCapture log_;
  testsupport::TempDir temp_;
  testsupport::TempDir config_;
  std::string oldTemp_;
  std::string oldConfig_;
};

// Builds headers and then appends whole lines until the text reaches at least bodyBytes, so it may
// overshoot by up to one line. Message("one") is the 37 header bytes plus one 22-byte line, 59
// bytes in all.
std::string Message(const std::string& subject, std::size_t bodyBytes = 40) {
  std::string text = "From: a@example.com\r\nSubject: " + subject + "\r\n\r\n";
  while (text.size() < bodyBytes) text += "line of text for " + subject + "\r\n";
  return text;
}

// Each password gets a fresh server, so every case's command list starts at a001.
TEST_F(IMAPClientTest, LoginCheckReturnsTheLoginResultAndFetchesNothing) {
  struct Case {
    const char* password;
    int expected;
  } cases[] = {{"secret", 1}, {"wrong", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    FakeIMAPServer server;
    ASSERT_TRUE(server.ok());
    server.AddFolder("INBOX", {{"1", Message("one")}});
    // Detect mode against a server that offers no STARTTLS logs in plain. A wrong password still
    // ends with LOGOUT and returns 0.
    EXPECT_EQ(CheckLogin(Account("user", c.password), server.port(), kRemoteTLSDetect), c.expected);
    const std::vector<std::string> commands = server.Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], "a001 CAPABILITY");
    EXPECT_EQ(commands[1], "a002 LOGIN user " + std::string(c.password));
    EXPECT_EQ(commands[2], "a003 LOGOUT");
    EXPECT_TRUE(FetchedFiles().empty());
    EXPECT_EQ(server.Folders()[0].Messages.size(), 1u);
  }
}

TEST_F(IMAPClientTest, LoginIsLoggedMaskedAndThePasswordAppearsInNoLine) {
  FakeIMAPServer server;
  server.SetLogin("user", "Sup3rSecret");
  server.AddFolder("INBOX", {{"1", Message("one")}});
  // A server that echoes what it was given must not put it into the log.
  server.Refuse("SELECT");
  Collect(Account("user", "Sup3rSecret"), server.port(), nullptr, kRemoteTLSNone);
  // The masked login shows eleven stars, the length of this password.
  EXPECT_TRUE(log_.Contains("Client session >>> a001 LOGIN user ***********"));
  for (const std::string& line : log_.Lines()) EXPECT_EQ(line.find("Sup3rSecret"), std::string::npos) << line;
}

// The fake server undoes quoting and backslash escapes before comparing, so each login succeeds
// only if the client quoted and escaped correctly. A space or quote forces quoting, and so do a
// backslash and braces. A plain atom goes out bare.
TEST_F(IMAPClientTest, CredentialsThatWouldChangeTheCommandGoQuoted) {
  struct Case {
    const char* user;
    const char* password;
    const char* sent;
    int expected;
  } cases[] = {
      {"john smith", "pa ss\"word", "a001 LOGIN \"john smith\" \"pa ss\\\"word\"", 1},
      {"user", "a\\b{3}", "a001 LOGIN user \"a\\\\b{3}\"", 1},
      {"user", "secret", "a001 LOGIN user secret", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    FakeIMAPServer server;
    server.SetLogin(c.user, c.password);
    EXPECT_EQ(CheckLogin(Account(c.user, c.password), server.port()), c.expected);
    ASSERT_FALSE(server.Commands().empty());
    EXPECT_EQ(server.Commands()[0], c.sent);
  }
  // A line break cannot be carried: nothing of the login goes out.
  FakeIMAPServer server;
  // The server's and the account's passwords differ, but the assertion needs only that the client
  // sends no login line at all.
  server.SetLogin("user", "pass\r\nword");
  EXPECT_EQ(CheckLogin(Account("user", "pass\r\na002 DELETE INBOX"), server.port()), 0);
  // Only LOGOUT reached the server: CAPABILITY is not in the list either, so no line before the
  // logout went out.
  EXPECT_EQ(server.Verbs(), (std::vector<std::string>{"LOGOUT"}));
}

// The expected lines show that tags are "a00" followed by the counter, not a fixed width: after
// a009 comes a0010. Each message is fetched and then marked deleted, each folder that had messages
// gets one EXPUNGE, and the empty folder is selected and left at once.
TEST_F(IMAPClientTest, CollectsEveryFolderDeletesAndExpungesWithTagsCountingUp) {
  FakeIMAPServer server;
  server.AddFolder("INBOX", {{"11", Message("first")}, {"12", Message("second")}});
  server.AddFolder("Sent Items", {{"5", Message("sent one")}});
  server.AddFolder("Empty", {});
  TDownloadCallerState state;
  state.DownloadRunning = 1;
  Collect(Account(), server.port(), &state);

  EXPECT_EQ(FetchedBodies(), (std::vector<std::string>{Message("first"), Message("second"), Message("sent one")}));
  const std::vector<std::string> expected = {
      "a001 CAPABILITY",      "a002 LOGIN user secret", "a003 LIST \"\" *",
      "a004 SELECT \"INBOX\"", "a005 FETCH 1 RFC822",    "a006 STORE 1 +FLAGS \\Deleted",
      "a007 FETCH 2 RFC822",  "a008 STORE 2 +FLAGS \\Deleted", "a009 EXPUNGE",
      "a0010 SELECT \"Sent Items\"", "a0011 FETCH 1 RFC822", "a0012 STORE 1 +FLAGS \\Deleted",
      "a0013 EXPUNGE",        "a0014 SELECT \"Empty\"",  "a0015 LOGOUT"};
  EXPECT_EQ(server.Commands(), expected);
  for (const FakeIMAPServer::Folder& folder : server.Folders()) EXPECT_TRUE(folder.Messages.empty()) << folder.Name;
  EXPECT_EQ(state.DownloadRunning.load(), 0);
  EXPECT_EQ(TIMAPClientThread::LiveCount(), 0);
  EXPECT_TRUE(log_.Contains("Client session Connecting to 127.0.0.1"));
  EXPECT_TRUE(log_.Contains("Client session Connected"));
  EXPECT_TRUE(log_.Contains("Client session Disconnected"));
  // The test expects the front entry of the history to be this session: successful, and named
  // user@host.
  const std::vector<TSessionRecord> history = SessionHistory(8);
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.front().Status(), kSessionSuccess);
  EXPECT_EQ(history.front().ValueText(), "user@127.0.0.1");
}

// Both folders hold uid 5, yet both messages are fetched, so a uid seen in one folder does not
// suppress the same uid in another.
TEST_F(IMAPClientTest, LeaveOnServerAsksForUidsAndNeitherDeletesNorExpunges) {
  FakeIMAPServer server;
  server.AddFolder("INBOX", {{"5", Message("inbox five")}});
  server.AddFolder("Sent", {{"5", Message("sent five")}});
  TRemoteAccountRecord account = Account();
  account.SetLeaveOnServer(true);
  Collect(account, server.port());
  const std::vector<std::string> verbs = server.Verbs();
  // With leave-on-server, each folder's message has its UID asked for as well as its body fetched.
  EXPECT_EQ(CountStarting(verbs, "FETCH 1 UID"), 2);
  EXPECT_EQ(CountStarting(verbs, "FETCH 1 RFC822"), 2);
  EXPECT_EQ(CountStarting(verbs, "STORE"), 0);
  EXPECT_EQ(CountStarting(verbs, "EXPUNGE"), 0);
  EXPECT_EQ(FetchedBodies(), (std::vector<std::string>{Message("inbox five"), Message("sent five")}));
  for (const FakeIMAPServer::Folder& folder : server.Folders()) EXPECT_EQ(folder.Messages.size(), 1u);
}

TEST_F(IMAPClientTest, LiteralsArriveWholeHoweverTheyAreCut) {
  struct Case {
    std::size_t size;
    std::size_t pieces;
  } cases[] = {{300, 7}, {65536, 0}, {65536 + 17, 0}, {65535, 0}, {2048 * 3 + 1, 1000}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " in pieces of " + std::to_string(c.pieces));
    FakeIMAPServer server;
    std::string body = c.size == 0 ? std::string() : Message("big", c.size);
    // Cuts the generated message down, or pads it with 'x', to exactly the case's size; the empty
    // case stays empty.
    body.resize(c.size, 'x');
    server.AddFolder("INBOX", {{"1", body}, {"2", Message("after")}});
    server.SetLiteralPieces(c.pieces);
    Collect(Account(), server.port());
    std::vector<std::string> expected = {body, Message("after")};
    std::sort(expected.begin(), expected.end());
    const std::vector<std::string> bodies = FetchedBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_TRUE(bodies == expected) << bodies[0].size() << " and " << bodies[1].size() << " bytes";
    EXPECT_TRUE(Has(server.Verbs(), "LOGOUT"));
    // Removes this case's files, so the next case's FetchedBodies sees only its own two messages.
    for (const std::string& file : FetchedFiles()) std::remove(file.c_str());
  }
}

TEST_F(IMAPClientTest, AServerThatClosesMidLiteralLeavesNoFileAndDeletesNothing) {
  FakeIMAPServer server;
  server.AddFolder("INBOX", {{"1", Message("cut", 500)}});
  // The connection closes after 100 of the 500 announced bytes, so the partial message must leave
  // neither a file nor a STORE behind.
  server.CloseInLiteralAfter(100);
  Collect(Account(), server.port());
  EXPECT_TRUE(FetchedFiles().empty());
  EXPECT_EQ(CountStarting(server.Verbs(), "STORE"), 0);
  EXPECT_EQ(server.Folders()[0].Messages.size(), 1u);
  EXPECT_TRUE(log_.Contains("Client session Disconnected"));
}

// A server that trickles a byte now and then cannot hold a session: each
// reply has a whole deadline (the one under test is shortened here, the
// others stay ample for a busy machine), past which the session ends as on
// a time-out: no STORE, no EXPUNGE, no file left.
TEST_F(IMAPClientTest, ATricklingServerEndsTheSessionAtTheReplyDeadline) {
  // The defaults are saved so the last line can restore the process-wide timeouts for later tests.
  const TDownloadTimeouts defaults = DownloadTimeouts();
  // A reply deadline the normal replies of the session meet even on a busy
  // machine; the trickled reply, a byte every 400 ms, would take longer.
  const TDownloadTimeouts replyDeadline{3000, 60000, 10 * 1024};
  const auto pause = std::chrono::milliseconds(400);
  const struct {
    const char* name;
    std::function<void(FakeIMAPServer&)> script;
    std::size_t size;
    int fetches;
    TDownloadTimeouts timeouts;
  } cases[] = {
      {"a reply", [&](FakeIMAPServer& s) { s.TrickleReplies("SELECT", pause); }, 2000, 0, replyDeadline},
      {"the line before the message", [&](FakeIMAPServer& s) { s.TrickleReplies("FETCH", pause); }, 40, 1,
       replyDeadline},
      // The announcing line comes at once, the message at 200 bytes a
      // second; only the transfer's own time is short.
      {"a message", [](FakeIMAPServer& s) { s.SetLiteralPieces(1, std::chrono::milliseconds(5)); }, 2000, 1,
       {60000, 1000, 10 * 1024}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetDownloadTimeouts(c.timeouts);
    FakeIMAPServer server;
    server.AddFolder("INBOX", {{"1", Message("slow", c.size)}, {"2", Message("next")}});
    c.script(server);
    // Ends at the deadline; Collect's guard only bounds a session that
    // does not.
    Collect(Account(), server.port());
    EXPECT_EQ(CountStarting(server.Verbs(), "FETCH"), c.fetches);
    EXPECT_EQ(CountStarting(server.Verbs(), "STORE"), 0);
    EXPECT_EQ(CountStarting(server.Verbs(), "EXPUNGE"), 0);
    EXPECT_EQ(server.Folders()[0].Messages.size(), 2u);
    EXPECT_TRUE(FetchedFiles().empty());
  }

  // A message that comes at the least rate or faster goes on past the
  // first period: 200 kB in pieces of 2 kB, at about 400 kB a second.
  SetDownloadTimeouts({60000, 300, 10 * 1024});
  FakeIMAPServer fast;
  fast.AddFolder("INBOX", {{"1", Message("big", 200 * 1024)}});
  fast.SetLiteralPieces(2048, std::chrono::milliseconds(5));
  Collect(Account(), fast.port());
  EXPECT_EQ(CountStarting(fast.Verbs(), "STORE"), 1);
  EXPECT_TRUE(fast.Folders()[0].Messages.empty());
  SetDownloadTimeouts(defaults);
}

// A server that starts the TLS handshake (at once, or after accepting
// STARTTLS) and then trickles it, a 16 kB record a byte every 150 ms,
// cannot hold the session: the whole handshake has the reply deadline, and
// the session ends as on a time-out, before any login, so nothing is
// deleted; a failed STARTTLS is not retried in plain text.
TEST_F(IMAPClientTest, ATricklingHandshakeEndsTheSessionAtTheReplyDeadline) {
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
      {"TLS at once", kRemoteTLSDirect, "", {}, {}},
      {"after STARTTLS",
       kRemoteTLSDetect,
       "* OK ready\r\n",
       {"* CAPABILITY IMAP4rev1 STARTTLS\r\na001 OK done\r\n", "a002 OK begin TLS\r\n"},
       {"a001 CAPABILITY", "a002 STARTTLS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    const auto started = std::chrono::steady_clock::now();
    {
      // The peer answers the scripted greeting and replies, collecting the lines it heard, and
      // starts the trickled handshake only if that exchange went through. In direct mode the
      // script is empty.
      testsupport::LoopbackServer peer("127.0.0.1", [&](int handle) {
        if (testsupport::LoopbackServer::AnswerLines(handle, c.greeting, c.replies, lines))
          testsupport::LoopbackServer::TrickleTLSHandshake(handle);
      });
      ASSERT_TRUE(peer.ok());
      // The guard is 20 times the reply deadline, so only a session that ignores the deadline
      // trips it.
      Collect(Account(), peer.port(), nullptr, c.tlsMode, std::chrono::milliseconds(20 * kReplyMs));
    }
    // Elapsed time must reach the reply deadline, so the client waited for the handshake rather
    // than giving up early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kReplyMs));
    // Direct TLS hears nothing. The STARTTLS case hears only CAPABILITY and STARTTLS: no login,
    // and no plain-text retry.
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(FetchedFiles().empty());
  }
  SetDownloadTimeouts(defaults);
}

TEST_F(IMAPClientTest, ALiteralAboveTheMessageSizeLimitIsNotReadAndStaysOnTheServer) {
  FakeIMAPServer server;
  server.AddFolder("INBOX", {{"1", Message("small", 200)}, {"2", Message("large", 5000)}});
  TServerSettings& settings = ServerSettings();
  const bool oldActive = settings.MaxMailSizeActive();
  const std::int32_t oldSize = settings.MaxMailSize();
  settings.SetMaxMailSizeActive(true);
  settings.SetMaxMailSize(1000);
  // The settings are restored right after the session and before any ASSERT can return early, so a
  // failure does not leave the 1000-byte limit in place.
  Collect(Account(), server.port());
  settings.SetMaxMailSizeActive(oldActive);
  settings.SetMaxMailSize(oldSize);

  ASSERT_EQ(FetchedFiles().size(), 1u);
  EXPECT_NE(FetchedBodies()[0].find("Subject: small"), std::string::npos);
  EXPECT_EQ(server.Folders()[0].Messages.size(), 2u);
  EXPECT_FALSE(server.Folders()[0].Messages[1].Deleted);
  // With the limit at 1000 bytes, the 200-byte message is fetched and the 5000-byte one is neither
  // stored nor marked deleted.
  EXPECT_TRUE(log_.Contains("bytes is larger than 1000 bytes and stays on the server"));
}

TEST_F(IMAPClientTest, WithoutASizeSettingTheDefaultLimitHolds) {
  TServerSettings settings;
  settings.SetMaxMailSizeActive(false);
  settings.SetMaxMailSize(1000);
  // An inactive setting gives the 100 MiB default whatever size is stored; an active setting of 0
  // also falls back to it.
  EXPECT_EQ(DownloadMessageLimit(settings), kDefaultDownloadMessageLimit);
  EXPECT_EQ(kDefaultDownloadMessageLimit, 100 * 1024 * 1024);
  settings.SetMaxMailSizeActive(true);
  EXPECT_EQ(DownloadMessageLimit(settings), 1000);
  settings.SetMaxMailSize(0);
  EXPECT_EQ(DownloadMessageLimit(settings), kDefaultDownloadMessageLimit);
}

TEST_F(IMAPClientTest, ARefusedFetchEndsTheFolderLoopButStillLogsOut) {
  FakeIMAPServer server;
  server.AddFolder("INBOX", {{"1", Message("one")}, {"2", Message("two")}});
  server.AddFolder("Other", {{"1", Message("other")}});
  server.Refuse("FETCH");
  TDownloadServiceContext context;
  // The context lives on the test's stack, so it is detached right after the session and before
  // its counters are read.
  SetDownloadServiceContext(&context);
  Collect(Account(), server.port());
  SetDownloadServiceContext(nullptr);
  EXPECT_TRUE(FetchedFiles().empty());
  EXPECT_EQ(server.Verbs(),
            (std::vector<std::string>{"CAPABILITY", "LOGIN user secret", "LIST \"\" *", "SELECT \"INBOX\"",
                                      "FETCH 1 RFC822", "LOGOUT"}));
  EXPECT_EQ(context.IMAP.Failed.load(), 1);
  EXPECT_EQ(context.IMAP.Downloaded.load(), 0);
  EXPECT_EQ(context.IMAP.Started.load(), 1);
  EXPECT_EQ(context.IMAP.Peak.load(), 1);
  EXPECT_GT(context.IMAP.BytesSent.load(), 0);
  EXPECT_GT(context.IMAP.BytesReceived.load(), 0);
  // The thread list is empty again after the session, while Started and Peak record the one
  // session that ran.
  EXPECT_TRUE(context.IMAP.Threads.empty());
}

TEST_F(IMAPClientTest, AFolderWhoseSelectFailsIsSkipped) {
  FakeIMAPServer server;
  // "Gone" is listed but has no folder in the fake server, so its SELECT gets NO and the client
  // goes on to INBOX.
  server.SetListLines({"* LIST (\\Noselect) \"/\" \"Gone\"", "* LIST () \"/\" \"INBOX\""});
  server.AddFolder("INBOX", {{"1", Message("kept")}});
  Collect(Account(), server.port());
  EXPECT_EQ(FetchedBodies(), (std::vector<std::string>{Message("kept")}));
  EXPECT_TRUE(Has(server.Verbs(), "SELECT \"Gone\""));
}

TEST_F(IMAPClientTest, ALongListReplyIsReadToItsTaggedLineAndEveryFolderVisited) {
  FakeIMAPServer server;
  std::vector<std::string> lines;
  // 150 list lines with "." as the delimiter make a multi-kilobyte LIST reply that must be read in
  // full before the first SELECT.
  for (int i = 0; i < 150; ++i) {
    const std::string name = "INBOX.Folder number " + std::to_string(i);
    lines.push_back("* LIST (\\HasNoChildren) \".\" \"" + name + "\"");
    server.AddFolder(name, {});
  }
  server.SetListLines(lines);
  Collect(Account(), server.port());
  const std::vector<std::string> verbs = server.Verbs();
  EXPECT_EQ(CountStarting(verbs, "SELECT "), 150);
  EXPECT_TRUE(Has(verbs, "SELECT \"INBOX.Folder number 149\""));
  EXPECT_EQ(verbs.back(), "LOGOUT");
}

TEST_F(IMAPClientTest, UntaggedDataBeforeTheFetchResponseIsPassedOver) {
  FakeIMAPServer server;
  server.AddFolder("INBOX", {{"1", Message("one")}});
  // The unsolicited "* 2 EXISTS" line comes before the FETCH announcement, and the stored body
  // must still be exactly the message.
  server.SetUntaggedBeforeFetch("* 2 EXISTS");
  Collect(Account(), server.port());
  EXPECT_EQ(FetchedBodies(), (std::vector<std::string>{Message("one")}));
}

TEST_F(IMAPClientTest, NoConnectionNoSession) {
  std::uint16_t port = 0;
  {
    FakeIMAPServer gone;
    // The port of a server that has already been destroyed, so the connection attempt fails.
    port = gone.port();
  }
  EXPECT_EQ(CheckLogin(Account(), port), 0);
  EXPECT_TRUE(log_.Contains("Client session Could not connect"));
  EXPECT_FALSE(log_.Contains("Client session Connected"));
  // Disconnected is logged even when no connection was made.
  EXPECT_TRUE(log_.Contains("Client session Disconnected"));
}

TEST_F(IMAPClientTest, DirectTlsEndsTheSessionWithoutAHandshake) {
  // Without a hosting service the process's own client context is used: a
  // server that speaks no TLS fails the handshake and hears no login.
  FakeIMAPServer server;
  EXPECT_EQ(CheckLogin(Account(), server.port(), kRemoteTLSDirect), 0);
  // The fake server records whatever bytes the client sends as lines, TLS hello included, so the
  // check is that no line contains LOGIN, not that none arrived.
  for (const std::string& verb : server.Verbs()) EXPECT_EQ(verb.find("LOGIN"), std::string::npos) << verb;

  // A server that speaks no TLS: the handshake fails and nothing is sent.
  TDownloadServiceContext context;
  TSSLContext tls;
  // A client TLS context handed to the session through the download service context.
  ASSERT_TRUE(CreateSSLClientContext(0, tls));
  context.TlsClientContext = &tls;
  SetDownloadServiceContext(&context);
  EXPECT_EQ(CheckLogin(Account(), server.port(), kRemoteTLSDirect), 0);
  SetDownloadServiceContext(nullptr);
  for (const std::string& verb : server.Verbs()) EXPECT_EQ(verb.find("LOGIN"), std::string::npos) << verb;
}

TEST_F(IMAPClientTest, DetectModeLogsInPlainWhenTheServerOffersNoStartTls) {
  FakeIMAPServer server;
  TDownloadServiceContext context;
  TSSLContext tls;
  ASSERT_TRUE(CreateSSLClientContext(0, tls));
  context.TlsClientContext = &tls;
  SetDownloadServiceContext(&context);
  // Detect mode with a TLS context available still logs in plain when CAPABILITY does not offer
  // STARTTLS, and the result is 1.
  EXPECT_EQ(CheckLogin(Account(), server.port(), kRemoteTLSDetect), 1);
  SetDownloadServiceContext(nullptr);
  EXPECT_EQ(server.Verbs(), (std::vector<std::string>{"CAPABILITY", "LOGIN user secret", "LOGOUT"}));
}

TEST_F(IMAPClientTest, StartTlsThatFailsNeverLeadsToAPlainLogin) {
  TDownloadServiceContext context;
  TSSLContext tls;
  ASSERT_TRUE(CreateSSLClientContext(0, tls));
  context.TlsClientContext = &tls;
  SetDownloadServiceContext(&context);
  {
    // Accepted, then the handshake fails: the session ends.
    FakeIMAPServer server;
    server.OfferStartTls();
    // The fake server accepts STARTTLS and answers the client's hello with plain text, so the
    // handshake fails and the session ends without a logout.
    EXPECT_EQ(CheckLogin(Account(), server.port(), kRemoteTLSDetect), 0);
    EXPECT_EQ(server.Verbs(), (std::vector<std::string>{"CAPABILITY", "STARTTLS"}));
    EXPECT_TRUE(log_.Contains("Client session TLS connection could not be established"));
  }
  {
    // Refused: the session logs out.
    FakeIMAPServer server;
    server.OfferStartTls();
    server.Refuse("STARTTLS");
    EXPECT_EQ(CheckLogin(Account(), server.port(), kRemoteTLSDetect), 0);
    // A refused STARTTLS leads to LOGOUT, with no plain login in between.
    EXPECT_EQ(server.Verbs(), (std::vector<std::string>{"CAPABILITY", "STARTTLS", "LOGOUT"}));
  }
  SetDownloadServiceContext(nullptr);
  {
    // Without a hosting service STARTTLS still goes through the process's
    // own client context, so an offered TLS is never skipped for a plain
    // login.
    FakeIMAPServer server;
    server.OfferStartTls();
    EXPECT_EQ(CheckLogin(Account(), server.port(), kRemoteTLSDetect), 0);
    EXPECT_EQ(server.Verbs(), (std::vector<std::string>{"CAPABILITY", "STARTTLS"}));
  }
}

TEST_F(IMAPClientTest, AGreetingWithoutItsLineEndIsGivenUpOn) {
  testsupport::LoopbackServer server("127.0.0.1", [](int handle) {
    // A greeting of 1205 bytes without CR LF. The peer then keeps reading until the client closes.
    const std::string greeting = "* OK " + std::string(1200, 'x');
    ::send(handle, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    char c;
    while (::recv(handle, &c, 1, 0) > 0) {
    }
  });
  EXPECT_EQ(CheckLogin(Account(), server.port()), 0);
  // The client gave up on the greeting, so no tagged command was logged.
  EXPECT_FALSE(log_.Contains(">>> a001"));
}

TEST_F(IMAPClientTest, AReplyThatNeverReachesItsTaggedLineIsGivenUpOn) {
  // Untagged lines without end: the client stops reading at its limit
  // instead of holding everything the server sends.
  testsupport::LoopbackServer server("127.0.0.1", [](int handle) {
    const std::string greeting = "* OK ready\r\n";
    ::send(handle, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    const std::string lines = [] {
      std::string text;
      while (text.size() < 65536) text += "* CAPABILITY IMAP4rev1 and more\r\n";
      return text;
    }();
    while (::send(handle, lines.data(), lines.size(), MSG_NOSIGNAL) > 0) {
    }
  });
  EXPECT_EQ(CheckLogin(Account(), server.port(), kRemoteTLSDetect), 0);
  // The client gave up before it got as far as a login.
  EXPECT_FALSE(log_.Contains(" LOGIN "));
}

TEST_F(IMAPClientTest, ARefusedGreetingEndsOrLogsOutByTlsMode) {
  // A server that is not ready: the read of its greeting gives BAD.
  testsupport::LoopbackServer server("127.0.0.1", [](int handle) {
    const std::string greeting = "* BYE too busy\r\n";
    ::send(handle, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    char buffer[256];
    std::string received;
    ssize_t n;
    while ((n = ::recv(handle, buffer, sizeof buffer, 0)) > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
      // The peer waits for the LOGOUT line and answers it with tag a001, the tag a logout sent
      // right after the greeting carries.
      if (received.find("LOGOUT\r\n") != std::string::npos) {
        const std::string reply = "a001 OK bye\r\n";
        ::send(handle, reply.data(), reply.size(), MSG_NOSIGNAL);
        break;
      }
    }
  });
  EXPECT_EQ(CheckLogin(Account(), server.port(), kRemoteTLSNone), 0);
  // In plain mode the refused greeting is followed by a logout.
  EXPECT_TRUE(log_.Contains(">>> a001 LOGOUT"));
  EXPECT_EQ(CheckLogin(Account(), server.port(), kRemoteTLSDetect), 0);
  // Each CheckLogin made its own connection, so the peer accepted two.
  EXPECT_EQ(server.accepted(), 2);
}

}  // namespace
