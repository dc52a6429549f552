#pragma once
// What the download clients (POP3 and IMAP) share beyond the processing of
// downloaded mail: who frees a session thread that nobody waits for, and
// the client context their TLS uses.
//
// A session started to collect mail (run modes 0, 2 and 3) belongs to nobody
// once it runs: its creator makes it with new and forgets it. A C++ object
// cannot delete itself while its own std::thread runs, so such a thread is
// adopted here instead: the list keeps it until its Execute has returned,
// and then deletes it (its destructor joins the finished thread). Finished
// threads are deleted whenever a new one is adopted and on
// ReapDownloadThreads; at process exit every adopted thread still running
// is terminated (its socket closed) and waited for, then deleted.
//
// A login check (run mode 1) is not adopted: its creator waits with WaitFor,
// reads the result and deletes it.
//
// Ownership: an adopted thread must have been made with new and must not be
// deleted by anyone else while adopted; a destructor that runs anyway (a
// creator that deleted it first) takes it out of the list, so the list
// never holds a dangling pointer. Threads: every function may be called
// from any thread; the list has its own mutex and deletes happen outside
// it. A thread is never deleted from its own Execute.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/net/SSLUnit.h"
#include "store/accounts/TRemoteAccountRecord.h"

class TThreadClientSocket;
struct TDownloadCallerState;
struct TDownloadProtocolCounters;
struct TDownloadServiceContext;

// What a download session was asked to collect, as its constructor got it
// (the same for both protocols). DisplayHost is the host name, or the IP
// address when there is no name: the name in log lines and the one the
// peer's certificate must carry.
struct TDownloadTarget {
  TDownloadTarget(const std::string& hostName, TDownloadCallerState* callerState, std::uint8_t runMode,
                  std::uint8_t tlsMode, const TRemoteAccountRecord& remoteAccount, std::uint16_t port,
                  const std::string& hostIP)
      : RemoteAccount(remoteAccount),
        CallerState(callerState),
        DisplayHost(hostName.empty() ? hostIP : hostName),
        HostName(hostName),
        HostIP(hostIP),
        Port(port),
        TlsMode(tlsMode),
        RunMode(runMode) {}

  TRemoteAccountRecord RemoteAccount;
  TDownloadCallerState* CallerState;
  std::string DisplayHost;
  std::string HostName;
  std::string HostIP;
  std::uint16_t Port;
  std::uint8_t TlsMode;
  std::uint8_t RunMode;
};

// The most bytes one downloaded message may take: the server's maximum
// message size when that limit is on and above zero, else
// kDefaultDownloadMessageLimit. A message past it is given up (its partial
// file deleted, the message left on the server, a log line written), so a
// server that sends without end cannot fill the disk.
inline constexpr std::int64_t kDefaultDownloadMessageLimit = 100LL * 1024 * 1024;
class TServerSettings;
std::int64_t DownloadMessageLimit(const TServerSettings& settings);

// How long a download session waits for its peer. Every reply has a whole
// deadline, so a server that trickles a byte now and then cannot hold a
// session open:
// - a reply line (a greeting, a status line, the line that announces a
//   message) must come whole within ReplyMs;
// - a listing (a POP3 multi-line reply, an IMAP reply up to its tagged
//   line) within ReplyMs, or longer while it comes at TransferBytesPerSecond
//   averaged since it began;
// - a message transfer within TransferGraceMs, or longer while it comes at
//   TransferBytesPerSecond averaged since it began.
// No single wait for data is longer than ReplyMs. Past a deadline the
// session ends as on a time-out: the partial message file is removed and
// nothing more is sent, so nothing is deleted on the server.
struct TDownloadTimeouts {
  int ReplyMs = 300000;
  int TransferGraceMs = 60000;
  std::int64_t TransferBytesPerSecond = 10 * 1024;
};
// The times sessions use; each session reads them when it starts.
TDownloadTimeouts DownloadTimeouts();
// Replaces them (tests shorten them); values below 1 are taken as 1.
void SetDownloadTimeouts(const TDownloadTimeouts& timeouts);

// The deadline of one reply or transfer, from its construction on. Not
// shared between threads.
class TPeerDeadline {
 public:
  enum class TKind { Line, Listing, Transfer };
  TPeerDeadline(TKind kind, const TDownloadTimeouts& timeouts);
  // Counts bytes received; a listing or transfer earns time by them.
  void Received(std::int64_t bytes);
  // The milliseconds the next wait for data may take; 0 once the deadline
  // has passed.
  int WaitMs() const;

 private:
  std::int64_t startMs_;
  std::int64_t firstMs_;
  std::int64_t rate_;  // bytes per second that earn more time; 0: none
  int perWaitMs_;
  std::int64_t received_ = 0;
};

// One more session thread of a protocol started: the counters' peak rises
// to live (the threads of that protocol now alive) when lower.
void CountStartedDownloadThread(TDownloadProtocolCounters& counters, int live);

// The client context for a download session's TLS: the hosting service's
// when it has one, else one made once for this process (TLS 1.2 or newer,
// peers verified against the system's trust store), so that a login is
// protected wherever the server offers TLS, also in a process that hosts no
// download service. Null only when the TLS library cannot make a context.
const TSSLContext* DownloadTlsContext(const TDownloadServiceContext* context);

// Takes over a thread that frees itself when done; deletes the adopted
// threads that have finished first. Null is ignored.
void AdoptDownloadThread(TThreadClientSocket* thread);
// Takes the thread out of the list without deleting it (its destructor
// calls this).
void ForgetDownloadThread(TThreadClientSocket* thread);
// Deletes the adopted threads whose Execute has returned; the number still
// running.
std::size_t ReapDownloadThreads();
// Waits for every adopted thread (terminating each first when terminate is
// set) and deletes them all.
void WaitForDownloadThreads(bool terminate);
