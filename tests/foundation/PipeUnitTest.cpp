/*
 * Checks the local-socket client. A service name maps to a socket in the run folder. The client
 * connects, retrying while a busy service's backlog is full within the busy wait, then writes raw
 * bytes. It reads either what one read returns or a message framed by a little-endian 32-bit
 * length, and every read ends at the I/O time-out. A PipeListener running its handler on another
 * thread plays the service. The run folder and both waits are process-wide settings, so the
 * fixture sets them per test and puts them back.
 */
#include "foundation/PipeUnit.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>

#include "support/Contender.h"
#include "support/PipeListener.h"
#include "support/TempDir.h"

using testsupport::Contender;
using testsupport::LE32;
using testsupport::PipeListener;
using testsupport::WriteAll;

namespace {

class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = (tmp_.path() / "run").string();
    // The owner-only mode keeps other accounts from reaching the sockets made in this folder.
    std::filesystem::create_directory(run_);
    ::chmod(run_.c_str(), 0700);
    SetServiceRunFolder(run_);
  }
  // The three setters change process-wide state, so each test's changes are undone here before the
  // next test runs.
  void TearDown() override {
    SetServiceRunFolder("");
    SetPipeBusyWait(10000);
    SetPipeIOTimeout(30000);
  }
  std::string SocketPath(const std::string& name) const { return run_ + "/" + name; }

  testsupport::TempDir tmp_;
  std::string run_;
};

// A name must be one plain path component. Empty, ".", "..", anything with a slash, or an embedded
// NUL byte gives an empty path, and a client built from such a name never connects.
TEST_F(PipeTest, SocketPathIsTheRunFolderAndThePlainName) {
  EXPECT_EQ(ServicePipePath("CorvaneSMTP"), run_ + "/CorvaneSMTP");
  for (const char* bad : {"", ".", "..", "a/b", "../CorvaneSMTP"}) {
    EXPECT_EQ(ServicePipePath(bad), "") << bad;
    TPipeClient client(bad);
    EXPECT_FALSE(client.Connected()) << bad;
  }
  EXPECT_EQ(ServicePipePath(std::string("a\0b", 3)), "");
}

// A trailing slash on XDG_RUNTIME_DIR doesn't produce a double slash. Without the variable, the
// folder is an absolute path ending in "run". The variable is restored at the end because the
// environment is shared.
TEST_F(PipeTest, DefaultRunFolderFollowsTheRuntimeFolder) {
  SetServiceRunFolder("");
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242/", 1);
  EXPECT_EQ(ServiceRunFolder(), "/run/user/4242/corvane");
  ::unsetenv("XDG_RUNTIME_DIR");
  std::string beside = ServiceRunFolder();
  EXPECT_EQ(std::filesystem::path(beside).filename(), "run");
  EXPECT_EQ(beside.front(), '/');
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// A service that is not running must not cost the busy wait.
TEST_F(PipeTest, StoppedServiceLeavesTheClientUnconnectedAtOnce) {
  // A socket file left behind by a service that ended: nobody listens.
  {
    // Binding without listening leaves a socket file on which connect is refused, as happens after
    // a service has ended.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = SocketPath("Ended");
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  for (const char* name : {"Missing", "Ended"}) {
    bool connected = true;
    // The 60000 ms busy wait is far longer than kEventually, so finishing in time shows a refusal
    // isn't treated as busy.
    Contender open([&] { connected = TPipeClient(name, 60000).Connected(); });
    EXPECT_TRUE(open.FinishesWithin(testsupport::kEventually)) << name;
    EXPECT_FALSE(connected) << name;
    EXPECT_FALSE(ServicePipeListening(name)) << name;
  }
}

TEST_F(PipeTest, ClientWritesTheRequestAndReadsTheMessage) {
  PipeListener service(SocketPath("Echo"));
  ASSERT_TRUE(service.ok());
  std::promise<std::string> received;
  service.Serve([&](int fd) {
    std::string request = testsupport::ReadOnce(fd);
    received.set_value(request);
    // The answer is a little-endian length followed by that many bytes. The length is the request
    // size plus 2 for the two angle brackets.
    WriteAll(fd, LE32(static_cast<uint32_t>(request.size() + 2)) + "<" + request + ">");
  });
  TPipeClient client("Echo");
  ASSERT_TRUE(client.Connected());
  EXPECT_EQ(client.PipeName(), SocketPath("Echo"));
  // The NUL inside the request and the answer must pass both ways, so both sides go by length
  // rather than by C string.
  ASSERT_TRUE(client.WriteString(std::string("ping\0!", 6)));
  std::string answer;
  ASSERT_TRUE(client.ReadMessage(answer));
  EXPECT_EQ(answer, std::string("<ping\0!>", 8));
  EXPECT_EQ(received.get_future().get(), std::string("ping\0!", 6));
}

TEST_F(PipeTest, EmptyWriteSendsNothing) {
  PipeListener service(SocketPath("Quiet"));
  std::promise<std::string> received;
  service.Serve([&](int fd) { received.set_value(testsupport::ReadOnce(fd)); });
  {
    TPipeClient client("Quiet");
    ASSERT_TRUE(client.Connected());
    EXPECT_TRUE(client.WriteString(""));
  }
  EXPECT_EQ(received.get_future().get(), "");
}

// ReadBytes returns at most the requested count from a single read. Once the service has closed,
// it returns false and empties the text. A zero-length ReadRaw succeeds and sets got to 0.
TEST_F(PipeTest, ByteReadsTakeWhatOneReadGivesAndFailAtTheEnd) {
  PipeListener service(SocketPath("Bytes"));
  service.Serve([&](int fd) { WriteAll(fd, "hello world"); });
  TPipeClient client("Bytes");
  ASSERT_TRUE(client.Connected());
  std::string text;
  ASSERT_TRUE(client.ReadBytes(text, 5));
  EXPECT_EQ(text, "hello");
  ASSERT_TRUE(client.ReadBytes(text, 100));
  EXPECT_EQ(text, " world");
  EXPECT_FALSE(client.ReadBytes(text, 100));  // the service closed the channel
  EXPECT_EQ(text, "");
  char byte;
  std::size_t got = 7;
  EXPECT_TRUE(client.ReadRaw(&byte, 0, got));
  EXPECT_EQ(got, 0u);
}

TEST_F(PipeTest, MessageReads) {
  const std::string big(200000, 'm');
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // written one by one, with short pauses
    bool ok;
    std::string text;
  };
  // The length is read as signed. 0xFFFFFFF0 is negative and gives an empty message with success,
  // leaving "ignored" unread. Lengths above kPipeMessageLimit fail with an empty text. A close
  // inside the body fails but keeps the bytes that arrived. Text starts as "old" in each case,
  // which shows that every outcome overwrites it.
  const std::vector<Case> cases = {
      {"zero length", {LE32(0)}, true, ""},
      {"negative length", {LE32(0xFFFFFFF0u), "ignored"}, true, ""},
      {"length in pieces", {LE32(3).substr(0, 1), LE32(3).substr(1), "abc"}, true, "abc"},
      {"longer than one read", {LE32(static_cast<uint32_t>(big.size())), big.substr(0, 70000), big.substr(70000)},
       true, big},
      {"closed inside the message", {LE32(10), "abcd"}, false, "abcd"},
      {"closed inside the length", {LE32(10).substr(0, 2)}, false, ""},
      {"length just over the limit", {LE32(static_cast<uint32_t>(kPipeMessageLimit + 1)), "x"}, false, ""},
      {"largest length", {LE32(0x7FFFFFFFu), "x"}, false, ""},
  };
  for (const Case& c : cases) {
    PipeListener service(SocketPath("Message"));
    ASSERT_TRUE(service.ok());
    service.Serve([&](int fd) {
      for (const std::string& piece : c.pieces) {
        WriteAll(fd, piece);
        ::usleep(2000);
      }
    });
    TPipeClient client("Message");
    ASSERT_TRUE(client.Connected()) << c.what;
    std::string text = "old";
    EXPECT_EQ(client.ReadMessage(text), c.ok) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
  }
}

// The service never writes, so only the 50 ms I/O time-out can end ReadMessage. Setting release
// afterwards lets the handler return; without it the handler would never end.
TEST_F(PipeTest, SilentServiceEndsTheReadAtTheTimeOut) {
  SetPipeIOTimeout(50);
  PipeListener service(SocketPath("Silent"));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  service.Serve([released](int) { released.wait(); });
  TPipeClient client("Silent");
  ASSERT_TRUE(client.Connected());
  std::string text;
  EXPECT_FALSE(client.ReadMessage(text));
  release.set_value();
}

// listen(0) leaves room for one pending connection; a second is refused as
// busy until the service takes the first one.
class BusyPipeTest : public PipeTest {
 protected:
  void SetUp() override {
    PipeTest::SetUp();
    // A backlog of 0 is filled by pending_. The second ConnectRaw must fail, or the busy tests
    // below would test nothing.
    service_ = std::make_unique<PipeListener>(SocketPath("Busy"), 0);
    ASSERT_TRUE(service_->ok());
    pending_ = testsupport::ConnectRaw(SocketPath("Busy"));
    ASSERT_GE(pending_, 0);
    int refused = testsupport::ConnectRaw(SocketPath("Busy"));
    if (refused >= 0) ::close(refused);
    ASSERT_LT(refused, 0) << "the listener's backlog should be full";
  }
  void TearDown() override {
    if (pending_ >= 0) ::close(pending_);
    service_.reset();
    PipeTest::TearDown();
  }
  std::unique_ptr<PipeListener> service_;
  int pending_ = -1;
};

TEST_F(BusyPipeTest, ClientWaitsForABusyServiceThatFreesUp) {
  // A full backlog still counts as listening. The client keeps retrying and connects once
  // AcceptAndClose frees the slot.
  EXPECT_TRUE(ServicePipeListening("Busy"));  // busy, but there: the service runs
  bool connected = false;
  Contender open([&] { connected = TPipeClient("Busy", 60000).Connected(); });
  EXPECT_FALSE(open.FinishesWithin(testsupport::kStillWaiting));
  ASSERT_TRUE(service_->AcceptAndClose());
  EXPECT_TRUE(open.FinishesWithin(testsupport::kEventually));
  EXPECT_TRUE(connected);
}

TEST_F(BusyPipeTest, ServiceThatStaysBusyLeavesTheClientUnconnected) {
  // With only 30 ms of busy wait the client gives up unconnected. Reads and writes on it then fail
  // rather than block.
  SetPipeBusyWait(30);
  TPipeClient client("Busy");
  EXPECT_FALSE(client.Connected());
  std::string text;
  EXPECT_FALSE(client.ReadMessage(text));
  EXPECT_FALSE(client.WriteString("x"));
}

}  // namespace
