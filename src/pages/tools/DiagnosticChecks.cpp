/*
 * Runs the server diagnostics, away from any window: DNS and MX lookups through the configured
 * servers, TCP connection attempts, and a test message through the server's SMTP port.
 * RunDiagnosticChecks runs the checks in a fixed order and sends each result through Report, which
 * writes the outcome line and a blank line to the caller's emit function. QueryMXThroughServers
 * and TryConnect are the network primitives the checks build on. CheckServices and
 * CheckSMTPTransfer turn their outcome into a text that is placed into the failure message. All
 * inputs come in TDiagnosticsInput, so nothing here reads settings or other shared state.
 */
#include "pages/tools/DiagnosticChecks.h"

#include "console/MessageTexts.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/TextFormat.h"
#include "foundation/mime/MimeDates.h"
#include "foundation/net/DnsQuery.h"
#include "foundation/net/SMTPClient.h"
#include "foundation/net/SocketsUnit.h"

namespace {

// This is the list length at which a missing closing ';' replaces the last character instead of
// being appended.
constexpr std::size_t kServerListLimit = 255;

// Writes a check's heading, its outcome and the empty line after it.
bool Report(const TDiagnosticsEmit& emit, bool ok, const std::string& okLine, const std::string& failure) {
  if (ok) emit(okLine, TDiagnosticsLine::Normal);
  else emit(failure, TDiagnosticsLine::Failure);
  emit("", TDiagnosticsLine::Normal);
  return ok;
}

// Each service that fails adds "\r\n" and its name to `failed`. For example, with SMTP and Control
// down the text becomes "\r\nSMTP\r\nControl", and AddLine later shows each name on its own line.
// True only when all three answered.
bool CheckServices(const TDiagnosticsInput& in, std::string& failed) {
  struct TService {
    bool Running;
    std::uint16_t Port;
    const char* Name;
  };
  failed.clear();
  for (const TService& s : {TService{in.SmtpRunning, in.SmtpPort, "SMTP"}, TService{in.Pop3Running, in.Pop3Port, "POP3"},
                            TService{in.ControlRunning, in.ControlPort, "Control"}}) {
    // A service the console knows to be stopped is not knocked at.
    const bool running = s.Running && TryConnect(in.ServerAddress, s.Port, in.ConnectTimeoutMs);
    if (!running) failed += std::string("\r\n") + s.Name;
  }
  return failed.empty();
}

bool CheckSMTPTransfer(const TDiagnosticsInput& in, std::string& result) {
  const std::string testName = in.Texts.DSendTest;
  std::string admin = in.AdminAddresses;
  const std::size_t semicolon = admin.find(';');
  if (semicolon != std::string::npos) admin.resize(semicolon);
  admin = Trim(admin);
  if (admin.empty()) {
    result = in.Texts.DAdminEmpty;
    return false;
  }
  const std::string message = "Date: " + RfcDateNow() + "\r\nSubject: " + testName + "\r\nFrom: " + admin +
                              "\r\nTo: " + admin + "\r\n" + "" + "\r\n.\r\n";
  // The message goes to the server's own SMTP port.
  const std::string host = in.ServerAddress + ":" + std::to_string(in.SmtpPort);
  std::string reply;
  // On success the text names the test subject and the address. On failure the reply is inspected
  // to choose between a connection failure and a delivery failure.
  if (SendMailBySMTP(reply, host, message, admin, admin, "", "", "", in.ConnectTimeoutMs)) {
    result = FormatText(in.Texts.ADelivered, {testName, admin});
    return true;
  }
  // rfind with position 0 checks for a prefix. A reply starting with the client's connect-failure
  // text reports the host:port that was tried, and any other reply is quoted whole.
  if (reply.rfind("Could not connect to host ", 0) == 0)
    result = FormatText(in.Texts.ACouldnotConnet, {host});
  else
    result = FormatText(in.Texts.ACouldnotdeliver, {testName, reply});
  return false;
}

}  // namespace

// Copies each text field by field from MessageTexts, so the checks work from a snapshot and never
// read MessageTexts themselves.
TDiagnosticsTexts CurrentDiagnosticsTexts() {
  TDiagnosticsTexts t;
  t.DCheckingDNS = MessageTexts::DCheckingDNS;
  t.DDNSOk = MessageTexts::DDNSOk;
  t.DDNSError = MessageTexts::DDNSError;
  t.DPrimary = MessageTexts::DPrimary;
  t.DPrimaryOk = MessageTexts::DPrimaryOk;
  t.DPrimaryError = MessageTexts::DPrimaryError;
  t.DConnect = MessageTexts::DConnect;
  t.DConnectOk = MessageTexts::DConnectOk;
  t.DConnectError = MessageTexts::DConnectError;
  t.DServices = MessageTexts::DServices;
  t.DServicesOK = MessageTexts::DServicesOK;
  t.DServicesError = MessageTexts::DServicesError;
  t.DSendTest = MessageTexts::DSendTest;
  t.DSend = MessageTexts::DSend;
  t.DSendOK = MessageTexts::DSendOK;
  t.DSendError = MessageTexts::DSendError;
  t.DAdminEmpty = MessageTexts::DAdminEmpty;
  t.DServerDiagOK = MessageTexts::DServerDiagOK;
  t.ACouldnotConnet = MessageTexts::ACouldnotConnet;
  t.ACouldnotdeliver = MessageTexts::ACouldnotdeliver;
  t.ADelivered = MessageTexts::ADelivered;
  return t;
}

bool QueryMXThroughServers(const std::string& domain, const std::string& serverList, int timeoutSeconds) {
  std::string list = Trim(serverList);
  if (list.empty() || list.back() != ';') {
    if (list.size() >= kServerListLimit) list.pop_back();
    list += ';';
  }
  while (!list.empty()) {
    const std::size_t end = list.find(';');
    const std::string server = Trim(list.substr(0, end));
    list.erase(0, end == std::string::npos ? list.size() : end + 1);
    if (server.empty()) continue;
    TDnsQuery query;
    // Each server gets one attempt, and a time-out of zero or less is raised to one second, so a
    // bad setting cannot make a server wait forever or be skipped.
    query.Timeout = timeoutSeconds > 0 ? timeoutSeconds : 1;
    query.Attempts = 1;
    query.Server = server;
    query.QueryMX(domain);
    // A server that did not answer in time passes the question on; one that
    // answered decides, whatever it said.
    if (query.Reply.empty()) continue;
    // The first reply decides. Success needs reply code 0 and a non-empty answer name; an error
    // code or an empty answer fails without asking the remaining servers.
    return query.RCode == 0 && !query.AnswerName.empty();
  }
  // Reached when the list held no usable server or none of them replied in time.
  return false;
}

// A blank target fails without a socket. Otherwise the target goes into the name or the address
// parameter of Open depending on IsHostName, and the socket is closed at once because only the
// outcome of opening counts.
bool TryConnect(const std::string& target, std::uint16_t port, int timeoutMs) {
  if (Trim(target).empty()) return false;
  TCustomWinSocket socket;
  socket.SetTimeout(static_cast<std::uint32_t>(timeoutMs));
  std::string error;
  const bool named = IsHostName(target);
  const bool ok = socket.Open(named ? target : std::string(), named ? std::string() : target, port, error);
  socket.Close();
  return ok;
}

bool RunDiagnosticChecks(const TDiagnosticsInput& in, const TDiagnosticsEmit& emit, const std::atomic<bool>& cancel) {
  // `all` is combined with &=, so a failed check does not stop the later ones. Each check still
  // runs and writes its own outcome.
  bool all = true;
  // 1. The DNS servers, asked for a well-known domain.
  if (cancel) return false;
  emit(FormatText(in.Texts.DCheckingDNS, {in.DnsServers}), TDiagnosticsLine::Normal);
  all &= Report(emit, QueryMXThroughServers(in.PublicDomain, in.DnsServers, in.DnsTimeout), in.Texts.DDNSOk,
                in.Texts.DDNSError);
  // 2. The primary domain's MX record.
  if (cancel) return false;
  emit(FormatText(in.Texts.DPrimary, {in.PrimaryDomain}), TDiagnosticsLine::Normal);
  all &= Report(emit, QueryMXThroughServers(in.PrimaryDomain, in.DnsServers, in.DnsTimeout),
                in.Texts.DPrimaryOk, in.Texts.DPrimaryError);
  // 3. A connection to a public mail host.
  if (cancel) return false;
  emit(in.Texts.DConnect, TDiagnosticsLine::Normal);
  std::string address, hostName;
  std::uint16_t port = 25;
  // The port defaults to 25 when PublicMailHost names none. A parsed host name is preferred over
  // the address when connecting.
  ParseHostPort(in.PublicMailHost, 25, address, hostName, port);
  all &= Report(emit, TryConnect(hostName.empty() ? address : hostName, port, in.ConnectTimeoutMs),
                in.Texts.DConnectOk, in.Texts.DConnectError);
  // 4. The server's services.
  if (cancel) return false;
  emit(in.Texts.DServices, TDiagnosticsLine::Normal);
  std::string failed;
  const bool services = CheckServices(in, failed);
  all &= Report(emit, services, in.Texts.DServicesOK, FormatText(in.Texts.DServicesError, {failed}));
  // 5. A test message through the server's SMTP service.
  if (cancel) return false;
  emit(in.Texts.DSend, TDiagnosticsLine::Normal);
  std::string result;
  const bool sent = CheckSMTPTransfer(in, result);
  all &= Report(emit, sent, in.Texts.DSendOK, FormatText(in.Texts.DSendError, {result}));
  // This last check means a run cancelled during the SMTP test never prints the overall success
  // line.
  if (cancel) return false;
  if (all) emit(in.Texts.DServerDiagOK, TDiagnosticsLine::Normal);
  return all;
}
