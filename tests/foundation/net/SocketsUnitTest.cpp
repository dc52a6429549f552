/*
 * Tests TCustomWinSocket over loopback: stream and datagram echo on IPv4 and IPv6, how a host name
 * chooses its address family, failing connects, a bound local address and port, receive time-outs,
 * a close from another thread, and a send speed limit. It also checks reverse zone names, the
 * outgoing bind setting, and reading DNS servers and local addresses. Tests that change module
 * settings or resolvers hold a NetworkSettingsGuard. InstallTestResolver answers names under .test
 * without the system's DNS. LoopbackServer handlers such as Swallow and DatagramEcho play the
 * peer.
 */
#include "foundation/net/SocketsUnit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "foundation/net/IPHelper.h"
#include "foundation/net/IPv6Unit.h"
#include "foundation/net/ServiceBinding.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace {

using testsupport::LoopbackServer;
using Clock = std::chrono::steady_clock;

// Module state a test changes, restored when it ends.
struct NetworkSettingsGuard {
  // Applies the given IPv6 setting at construction; the defaults switch IPv6 off with no servers.
  NetworkSettingsGuard(bool ipv6Enabled = false, const std::string& ipv6Servers = "") {
    SetIPv6Settings(ipv6Enabled, ipv6Servers);
  }
  // Switches IPv6 off, drops the servers and empties both resolvers. This also runs when a failed
  // ASSERT returns early from the test.
  ~NetworkSettingsGuard() {
    SetIPv6Settings(false, "");
    SetIPv4Resolver({});
    SetIPv6Resolver({});
  }
};

// Names under ".test" answered without the system's DNS.
void InstallTestResolver() {
  SetIPv4Resolver([](const std::string& name, bool, uint32_t& address) {
    // Every .test name counts as answered, but only echo.test gets the loopback address; any other
    // gets 0. Connect must then report that 0 as not found.
    address = name == "echo.test" ? htonl(INADDR_LOOPBACK) : 0;
    return name.ends_with(".test");
  });
}

// A port nobody listens on: bound once, then released.
uint16_t UnusedPort() {
  // Binding to port 0 lets the system pick a free port, which getsockname reads back. Once the
  // handle closes the port is free again, though not reserved.
  const int handle = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(handle, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
  close(handle);
  return ntohs(address.sin_port);
}

// Reads until want bytes arrived or a read gives 0.
std::string ReceiveExactly(TCustomWinSocket& socket, std::size_t want) {
  std::string text;
  char buffer[256];
  while (text.size() < want) {
    // Asks for no more than is still missing, so at most want bytes are read. With 5 wanted and 2
    // held, it asks for 3.
    const int received = socket.ReceiveData(buffer, static_cast<int>(std::min(sizeof buffer, want - text.size())));
    if (received == 0) break;
    text.append(buffer, static_cast<std::size_t>(received));
  }
  return text;
}

// Reads and drops everything until the peer closes.
void Swallow(int handle) {
  char buffer[4096];
  // Returns on end of stream or on an error, whichever comes first.
  while (recv(handle, buffer, sizeof buffer, 0) > 0) {
  }
}

void DatagramEcho(int handle) {
  char buffer[2048];
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // recvfrom records each datagram's sender so the echo goes back to it; a read of 0 or an error
    // ends the loop.
    const ssize_t received = recvfrom(handle, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (received <= 0) return;
    sendto(handle, buffer, static_cast<size_t>(received), 0, reinterpret_cast<sockaddr*>(&peer), length);
  }
}

std::string LoopbackText(const std::string& address) {
  // The socket writes IPv6 addresses with every group spelled out, so ::1 is expected in full; an
  // IPv4 text stays as given.
  return address == "::1" ? "0:0:0:0:0:0:0:1" : address;
}

class LoopbackEcho : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "::1" && !testsupport::HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loop-back here";
  }
  // The whole fixture runs with IPv6 enabled and no IPv6 DNS servers.
  NetworkSettingsGuard settings_{true, ""};
};

TEST_P(LoopbackEcho, StreamCarriesBytesBothWaysAndReportsBothAddresses) {
  LoopbackServer server(GetParam(), LoopbackServer::Echo);
  ASSERT_TRUE(server.ok());
  TCustomWinSocket socket;
  ASSERT_EQ(socket.Connect("", GetParam(), server.port()), 0);
  EXPECT_TRUE(socket.Connected());
  EXPECT_EQ(socket.IPv6, GetParam() == "::1");
  EXPECT_EQ(socket.GetRemoteAddress(), LoopbackText(GetParam()));
  EXPECT_EQ(socket.GetLocalAddress(), LoopbackText(GetParam()));

  ASSERT_TRUE(socket.SendAll("hello", 5));
  std::string text;
  ASSERT_TRUE(socket.ReceiveText(text));
  // ReceiveText may return only part of the five bytes, so ReceiveExactly reads whatever is still
  // missing.
  EXPECT_EQ(text + ReceiveExactly(socket, 5 - text.size()), "hello");

  // A second connect is refused and leaves the connection as it was.
  const int handle = socket.Handle();
  EXPECT_EQ(socket.Connect("", GetParam(), server.port()), -1);
  EXPECT_EQ(socket.Handle(), handle);
  ASSERT_TRUE(socket.SendAll("again", 5));
  EXPECT_EQ(ReceiveExactly(socket, 5), "again");

  socket.Close();
  EXPECT_FALSE(socket.Connected());
  EXPECT_EQ(socket.Handle(), -1);
  EXPECT_EQ(socket.GetRemoteAddress(), "");
  // After Close, SendData sends nothing and returns 0.
  EXPECT_EQ(socket.SendData("x", 1), 0);
}

TEST_P(LoopbackEcho, DatagramsGoToTheDestinationAndRecordTheSender) {
  LoopbackServer server(GetParam(), DatagramEcho, SOCK_DGRAM);
  ASSERT_TRUE(server.ok());
  TCustomWinSocket socket;
  socket.Mode = TCustomWinSocket::ModeDatagram;
  // In datagram mode Connect fixes the destination that SendData uses.
  ASSERT_EQ(socket.Connect("", GetParam(), server.port()), 0);
  ASSERT_EQ(socket.SendData("ping", 4), 4);
  ASSERT_TRUE(socket.WaitReadable(5000));
  char buffer[16] = {};
  ASSERT_EQ(socket.ReceiveData(buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  // ReceiveData records the sender in Address(), whose family follows the server's address.
  EXPECT_EQ(socket.Address().ss_family, GetParam() == "::1" ? AF_INET6 : AF_INET);

  // SendTo names the destination for this one datagram and returns the count of bytes sent.
  ASSERT_EQ(socket.SendTo("pong!", 5, "", GetParam(), server.port()), 5);
  std::string text;
  ASSERT_TRUE(socket.ReceiveText(text));
  EXPECT_EQ(text, "pong!");
}

// The name generator gives each instance the suffix IPv4 or IPv6, since gtest parameter names may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Loopback, LoopbackEcho, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return info.param == "::1" ? "IPv6" : "IPv4"; });

TEST(SocketFamily, HostNamesGoOverIPv4WithoutIPv6DNSServers) {
  NetworkSettingsGuard settings(true, "");
  InstallTestResolver();
  bool asked = false;
  // This resolver only records that it was asked. With no IPv6 DNS servers it must stay unused, so
  // the connect goes over IPv4 through the test resolver.
  SetIPv6Resolver([&](const std::string&, const std::string&, TIPv6Address&) { return asked = true; });
  LoopbackServer server("127.0.0.1", LoopbackServer::Echo);
  TCustomWinSocket socket;
  ASSERT_EQ(socket.Connect("echo.test", "", server.port()), 0);
  EXPECT_FALSE(socket.IPv6);
  EXPECT_FALSE(asked);
}

TEST(SocketFamily, HostNameTakesTheIPv6AnswerOfTheFirstIPv6DNSServer) {
  if (!testsupport::HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loop-back here";
  NetworkSettingsGuard settings(true, "fd00::53;fd00::54");
  InstallTestResolver();
  std::string askedServer;
  SetIPv6Resolver([&](const std::string& name, const std::string& server, TIPv6Address& address) {
    askedServer = server;
    address = ParseIPv6Address("::1");
    return name == "echo.test";
  });
  LoopbackServer server("::1", LoopbackServer::Echo);
  TCustomWinSocket socket;
  ASSERT_EQ(socket.Connect("echo.test", "", server.port()), 0);
  EXPECT_TRUE(socket.IPv6);
  // Only the first of the two listed servers is asked.
  EXPECT_EQ(askedServer, "fd00::53");
  EXPECT_EQ(socket.GetRemoteAddress(), "0:0:0:0:0:0:0:1");
}

TEST(SocketFamily, AnIPv6TextWinsOverAHostName) {
  if (!testsupport::HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loop-back here";
  NetworkSettingsGuard settings(true, "");
  InstallTestResolver();
  LoopbackServer server("::1", LoopbackServer::Echo);
  TCustomWinSocket socket;
  // A non-empty IP text is used as given, so the IPv6 address wins even though echo.test resolves
  // to IPv4.
  ASSERT_EQ(socket.Connect("echo.test", "::1", server.port()), 0);
  EXPECT_TRUE(socket.IPv6);
}

TEST(SocketConnect, AClosedPortFailsWithTheSystemErrorAndItsMessage) {
  TCustomWinSocket socket;
  std::string message;
  EXPECT_FALSE(socket.Open("", "127.0.0.1", UnusedPort(), message));
  EXPECT_EQ(socket.LastError(), ECONNREFUSED);
  EXPECT_FALSE(socket.Connected());
  EXPECT_EQ(socket.Handle(), -1);
  // The message gives the system's text, the errno value in brackets, and the API that failed.
  EXPECT_EQ(message, "Socket error: " + SocketErrorText(ECONNREFUSED) + " (" + std::to_string(ECONNREFUSED) +
                         "), on API 'open'");
}

// An address that does not resolve must fail: the zero address would reach
// a server listening on this machine.
TEST(SocketConnect, AnAddressThatDoesNotResolveIsAnErrorNotTheZeroAddress) {
  NetworkSettingsGuard settings;
  InstallTestResolver();
  LoopbackServer server("127.0.0.1", LoopbackServer::Echo);
  const struct {
    const char* host;
    const char* ip;
  } cases[] = {{"nowhere.test", ""}, {"", "300.1.2.3"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + "|" + c.ip);
    TCustomWinSocket socket;
    EXPECT_EQ(socket.Connect(c.host, c.ip, server.port()), SocketErrorHostNotFound);
    EXPECT_FALSE(socket.Connected());
    EXPECT_EQ(socket.Handle(), -1);
  }
  TCustomWinSocket datagram;
  datagram.Mode = TCustomWinSocket::ModeDatagram;
  // SendTo an unresolved name sends nothing and returns 0.
  EXPECT_EQ(datagram.SendTo("x", 1, "nowhere.test", "", server.port()), 0);
}

TEST(SocketConnect, OutgoingBindChoosesTheLocalAddressAndPort) {
  std::promise<uint16_t> peerPort;
  LoopbackServer server("127.0.0.1", [&](int handle) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &length);
    // The server reports the client port it sees, so the bound port can be compared on the test
    // side.
    peerPort.set_value(ntohs(peer.sin_port));
    Swallow(handle);
  });
  TCustomWinSocket socket;
  socket.OutgoingBindAddress = "127.0.0.1";
  // The port comes from UnusedPort so the bind is unlikely to collide.
  socket.OutgoingBindPort = UnusedPort();
  ASSERT_EQ(socket.Connect("", "127.0.0.1", server.port()), 0);
  EXPECT_EQ(peerPort.get_future().get(), socket.OutgoingBindPort);
  EXPECT_EQ(socket.GetLocalAddress(), "127.0.0.1");
}

TEST(SocketTimeouts, SilenceEndsReceivesAfterTheTimeOut) {
  LoopbackServer server("127.0.0.1", Swallow);
  TCustomWinSocket socket;
  socket.SetTimeout(150);
  ASSERT_EQ(socket.Connect("", "127.0.0.1", server.port()), 0);

  auto start = Clock::now();
  std::string text = "stale";
  // A timed-out ReceiveText returns false and clears the text, so stale content does not survive.
  EXPECT_FALSE(socket.ReceiveText(text));
  EXPECT_EQ(text, "");
  // The 140 ms floor against a 150 ms time-out leaves room for clock granularity.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(140));

  start = Clock::now();
  char buffer[16];
  EXPECT_EQ(socket.ReceiveData(buffer, sizeof buffer), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(140));
  // The 5-second ceiling shows the time-out ends the read rather than some longer wait.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(SocketThreads, CloseFromAnotherThreadWakesABlockedRead) {
  LoopbackServer server("127.0.0.1", Swallow);
  TCustomWinSocket socket;
  // A 20-second time-out keeps the read blocked well past the 5-second wait, so only the close can
  // end it in time.
  socket.SetTimeout(20000);
  ASSERT_EQ(socket.Connect("", "127.0.0.1", server.port()), 0);
  std::atomic<int> readerThread{0};
  auto reader = std::async(std::launch::async, [&] {
    readerThread = testsupport::CurrentThreadId();
    char buffer[16];
    return socket.ReceiveData(buffer, sizeof buffer);
  });
  // The close must wake a read that is blocked, not one yet to begin.
  EXPECT_TRUE(testsupport::WaitBlockedInRead(readerThread));
  const auto start = Clock::now();
  socket.Close();
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // A read woken by the close returns 0, and the socket then reports no connection and a handle of
  // -1.
  EXPECT_EQ(reader.get(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(socket.Connected());
  EXPECT_EQ(socket.Handle(), -1);
}

TEST(SocketThrottle, SendsKeepTheAverageUnderTheLimit) {
  LoopbackServer server("127.0.0.1", Swallow);
  TCustomWinSocket socket;
  ASSERT_EQ(socket.Connect("", "127.0.0.1", server.port()), 0);
  // The limit is in bytes per second.
  socket.SetSpeedLimit(10000);
  const std::string block(1000, 'x');
  const auto start = Clock::now();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(socket.SendAll(block.data(), 1000));
  // Each 1000 bytes cost 100 ms at 10,000 bytes per second; the first goes at once.
  const auto elapsed = Clock::now() - start;
  // The first block goes at once and the next two wait about 100 ms each, so about 200 ms; 195
  // leaves room for timer slack.
  EXPECT_GE(elapsed, std::chrono::milliseconds(195));
  EXPECT_LT(elapsed, std::chrono::seconds(3));
}

TEST(SocketAddresses, ReverseZoneNames) {
  const struct {
    const char* address;
    const char* reversed;
  } cases[] = {
      {"10.0.0.1", "1.0.0.10"},
      {"192.168.1.20", "20.1.168.192"},
      {"2001:db8::567:89ab", "b.a.9.8.7.6.5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2"},
      {"::1", "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0"},
  };
  // IPv4 reverses the four octets. IPv6 is written as 32 hex digits in reverse order, one per
  // label, so ::1 gives 1 followed by 31 zeros.
  for (const auto& c : cases) EXPECT_EQ(ReverseIPAddress(c.address), c.reversed) << c.address;
}

TEST(SocketAddresses, OutgoingBindPrefersTheBindSettingOverTheServerAddresses) {
  const struct {
    const char* outgoing;
    const char* server;
    const char* expected;
  } cases[] = {
      {"192.0.2.7", "127.0.0.1;10.0.0.1", "192.0.2.7"},
      {"", " 127.0.0.1 ;10.0.0.1", "127.0.0.1"},
      {"", "", ""},
  };
  // The outgoing setting wins over the server list. Without it, the first server address is used
  // with its spaces trimmed. With neither, the stale value is cleared to empty.
  for (const auto& c : cases) {
    SetServiceBindingAddresses(c.outgoing, c.server);
    TCustomWinSocket socket;
    socket.OutgoingBindAddress = "stale";
    SetOutgoingBindAddress(socket);
    EXPECT_EQ(socket.OutgoingBindAddress, c.expected) << c.outgoing << "|" << c.server;
  }
  // Resets the binding addresses so later tests start with none.
  SetServiceBindingAddresses("", "");
}

TEST(MachineNetwork, DNSServersComeFromTheNameserverLines) {
  testsupport::TempDir dir;
  const struct {
    const char* contents;
    const char* servers;
  } cases[] = {
      {"# local\nsearch example.org\nnameserver 192.0.2.1\nnameserver  2001:db8::1 # second\n",
       "192.0.2.1;2001:db8::1"},
      {"search example.org\noptions ndots:2\n", ""},
      {"nameserver\nnameservers 192.0.2.9\n", ""},
  };
  for (const auto& c : cases) {
    // Only lines whose first word is exactly nameserver count, and a trailing comment after the
    // address is dropped. The servers are joined by ';' with none after the last. A bare
    // nameserver line or the word nameservers adds nothing.
    EXPECT_EQ(GetSystemDNSServers(dir.write("resolv.conf", c.contents)), c.servers) << c.contents;
  }
  // A missing file gives an empty list rather than a failure.
  EXPECT_EQ(GetSystemDNSServers(dir.file("missing.conf")), "");
}

TEST(MachineNetwork, LocalAddressesAreIPv4WithoutLoopbackEachEndingInASemicolon) {
  const std::string list = GetLocalIPAddresses();
  std::size_t start = 0;
  // Each entry must end in ';', parse as IPv4, and have a first octet other than 127. An empty
  // list passes with no checks.
  while (start < list.size()) {
    const std::size_t end = list.find(';', start);
    ASSERT_NE(end, std::string::npos) << list;
    const std::string address = list.substr(start, end - start);
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    EXPECT_NE(ntohl(parsed.s_addr) >> 24, 127u) << address;
    start = end + 1;
  }
}

}  // namespace
