#pragma once
// The five checks of the server diagnostics, apart from their window: the
// DNS servers of the settings, the MX record of the primary domain, a TCP
// connection to a public mail host, the ports of the SMTP, POP3 and control
// services, and the delivery of a test message through the server's SMTP
// service. RunDiagnosticChecks runs all five in this order, each of them
// always, and hands every line it writes to `emit` as it goes: a heading,
// then the success line or the failure text (which may span several lines,
// kind Failure), then an empty line; and, when all five passed, "Server
// Diagnostics Successful.".
//
// Every input is a copy taken on the user-interface thread (TDiagnosticsInput),
// so the checks run on a worker: they wait on the network (each DNS server
// at most the DNS time-out, each connection at most ConnectTimeoutMs, each
// SMTP reply at most ConnectTimeoutMs). `cancel` is looked at between the
// checks; a cancelled run writes nothing more. Nothing throws.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// What the lines of the diagnostics are: kind 1 and 2 of the window's
// AddLine (kind 0, clearing, is the window's own).
enum class TDiagnosticsLine { Normal, Failure };

// The texts the checks write, copied from the console's message texts on
// the user-interface thread (a language file may replace them there).
struct TDiagnosticsTexts {
  std::string DCheckingDNS, DDNSOk, DDNSError, DPrimary, DPrimaryOk, DPrimaryError, DConnect, DConnectOk, DConnectError, DServices, DServicesOK, DServicesError, DSendTest, DSend, DSendOK, DSendError, DAdminEmpty, DServerDiagOK, ACouldnotConnet, ACouldnotdeliver, ADelivered;
};
TDiagnosticsTexts CurrentDiagnosticsTexts();

struct TDiagnosticsInput {
  TDiagnosticsTexts Texts;
  std::string DnsServers;    // the settings' list, ";"-separated
  int DnsTimeout = 5;        // seconds per server
  std::uint16_t SmtpPort = 25;
  std::uint16_t Pop3Port = 110;
  std::uint16_t ControlPort = 32000;
  std::string PrimaryDomain;
  std::string AdminAddresses;  // the primary domain's administrators, ";"-separated
  std::string ServerAddress;   // the administered server
  bool SmtpRunning = false;
  bool Pop3Running = false;
  bool ControlRunning = false;
  // The public domain asked for its MX record and the public mail host
  // ("host" or "host:port", port 25 by default) connected to.
  std::string PublicDomain;
  std::string PublicMailHost;
  int ConnectTimeoutMs = 20000;
};

// The public peers the checks use unless told otherwise.
inline constexpr char kDiagnosticsPublicDomain[] = "gmail.com";
inline constexpr char kDiagnosticsPublicMailHost[] = "gmail-smtp-in.l.google.com";

using TDiagnosticsEmit = std::function<void(const std::string& text, TDiagnosticsLine kind)>;

// True when all five checks passed.
bool RunDiagnosticChecks(const TDiagnosticsInput& input, const TDiagnosticsEmit& emit,
                         const std::atomic<bool>& cancel);

// The MX question for the domain asked of the servers of the list in turn:
// a server that does not answer in time passes the question on; the first
// that answers decides (success: reply code 0 and at least one answer).
bool QueryMXThroughServers(const std::string& domain, const std::string& serverList, int timeoutSeconds);
// A TCP connection to the target (a name when it ends with a letter, else
// an address) and port; false for an empty target and on any error.
bool TryConnect(const std::string& target, std::uint16_t port, int timeoutMs);
