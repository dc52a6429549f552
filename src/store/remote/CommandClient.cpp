#include "store/remote/CommandClient.h"
#include "store/remote/CommandErrors.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "foundation/crypto/CipherCast256.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/net/SSLOther.h"
#include "foundation/RecordImage.h"
#include "foundation/net/SSLUseUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/SystemUnit.h"
#include "store/remote/RemoteCommandFields.h"

static_assert(kDefaultChannelKey.size() == 59);

namespace {

// Module state of the channel. Function-local so that it exists before any
// other unit's start-up code can reach it.
struct TClientState {
  TCustomWinSocket socket;
  bool useSSL = false;
  std::string acceptedFingerprint;
  std::string serverFingerprint;
  bool compress = false;
  TConnectFailure connectFailure;
  uint32_t connectTimeout = kDefaultConnectTimeout;
  std::atomic<bool> abort{false};
  std::function<void()> pump;
  std::function<void()> disconnectHook;
  std::function<void(const std::string&)> errorHook;
  std::atomic<std::uint64_t> errorsReported{0};
  std::string channelKey{kDefaultChannelKey};
  std::unique_ptr<TCipher_Cast256> cipher;
};

TClientState& CommandClientState() {
  static TClientState* state = new TClientState;  // lives until exit, also for late callers
  return *state;
}

// The TLS client context; null when the TLS library could not be set up.
const TSSLContext* SSLClientContext() {
  static const TSSLContext* context = [] {
    auto made = std::make_unique<TSSLContext>();
    return CreateSSLClientContext(DefaultSSLClientMethod, *made) ? made.release() : nullptr;
  }();
  return context;
}

// A host text that can stand in a CONNECT request line: no blanks, controls
// or line breaks that would change the request.
bool IsRequestLineSafe(const std::string& text) {
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) == 127;
  });
}

// "HTTP/1.x 200" and then the end of the code.
bool ProxyAnswerAccepted(const std::string& answer) {
  static constexpr std::string_view kPrefix = "HTTP/1.";
  if (answer.size() < 12 || answer.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  if (answer[7] < '0' || answer[7] > '9' || answer[8] != ' ') return false;
  if (answer.compare(9, 3, "200") != 0) return false;
  return answer.size() == 12 || answer[12] == ' ' || answer[12] == '\r';
}

bool ProxyConnect(TCustomWinSocket& socket, const std::string& host, uint16_t port) {
  // An IPv6 address needs brackets, or its colons would run into the port.
  const bool bracket = host.find(':') != std::string::npos && host.front() != '[';
  const std::string target = bracket ? "[" + host + "]" : host;
  const std::string request = "CONNECT " + target + ":" + std::to_string(port) + " HTTP/1.0\r\n\r\n";
  if (!socket.SendAll(request.data(), static_cast<int>(request.size()))) return false;
  std::string answer;
  char block[255];
  while (answer.find("\r\n\r\n") == std::string::npos) {
    if (answer.size() > kMaxProxyAnswer) return false;
    const int received = socket.ReceiveData(block, sizeof block);
    if (received <= 0) return false;
    answer.append(block, static_cast<size_t>(received));
  }
  return ProxyAnswerAccepted(answer);
}

// Threads that run exchanges. Starting a thread costs far more than a
// loop-back round trip, so a worker that finished waits for the next
// exchange instead of ending. Every exchange still gets a worker at once: a
// nested exchange waits on lock 0 in a worker of its own, never in a queue
// behind the exchange it interrupted. The pool lives until exit.
class TWorkerPool {
 public:
  static TWorkerPool& Shared() {
    static TWorkerPool* pool = new TWorkerPool;
    return *pool;
  }

  // Throws std::system_error when no thread can be started; the job is
  // then not kept.
  void Run(std::function<void()> job) {
    std::unique_lock<std::mutex> guard(lock_);
    jobs_.push_back(std::move(job));
    if (idle_ >= jobs_.size()) {
      // Woken after the lock is free, so the worker does not wake only to
      // wait for it.
      guard.unlock();
      wake_.notify_one();
      return;
    }
    try {
      std::thread([this] { Work(); }).detach();
    } catch (...) {
      jobs_.pop_back();
      throw;
    }
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      ++idle_;
      wake_.wait(guard, [this] { return !jobs_.empty(); });
      --idle_;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      guard.unlock();
      job();
      job = nullptr;
      guard.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  size_t idle_ = 0;
};

// The end of a job on a worker, shared by the worker and the waiting caller.
struct TDoneSignal {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
};

// One job on a worker of the pool, started by the constructor; the caller
// waits with WaitPumpingMessages. Destroying it waits for the job's end,
// also when the caller's wait was left by an exception from its pump.
class TWorkerJob {
 public:
  explicit TWorkerJob(std::function<void()> job) : signal_(std::make_shared<TDoneSignal>()) {
    TWorkerPool::Shared().Run([job = std::move(job), signal = signal_] {
      job();
      {
        std::lock_guard<std::mutex> guard(signal->lock);
        signal->done = true;
      }
      // The waiter may free what the job used as soon as it sees done, so
      // only the signal, shared with it, is touched from here on.
      signal->finished.notify_one();
    });
  }
  ~TWorkerJob() {
    std::unique_lock<std::mutex> guard(signal_->lock);
    signal_->finished.wait(guard, [this] { return signal_->done; });
  }
  TWorkerJob(const TWorkerJob&) = delete;
  TWorkerJob& operator=(const TWorkerJob&) = delete;

  // Waits in 1 ms steps until the job ended, calling the pump after each
  // step that ends without it.
  void WaitPumpingMessages(const std::function<void()>& pump) {
    std::unique_lock<std::mutex> guard(signal_->lock);
    while (!signal_->finished.wait_for(guard, std::chrono::milliseconds(1), [this] { return signal_->done; })) {
      guard.unlock();
      if (pump) pump();
      guard.lock();
    }
  }

 private:
  std::shared_ptr<TDoneSignal> signal_;
};

// One exchange: send the frame, read the whole reply frame, under lock 0.
// Run on the calling thread, or on a worker by TCommandClientThread.
class TFrameExchange {
 public:
  explicit TFrameExchange(std::string frame) : frame_(std::move(frame)) {}
  TFrameExchange(const TFrameExchange&) = delete;
  TFrameExchange& operator=(const TFrameExchange&) = delete;

  // 0: a whole reply arrived.
  int Run() {
    Execute();
    return returnValue_;
  }
  std::string TakeReply() { return std::move(reply_); }

 private:
  void Execute() {
    TCustomWinSocket& socket = CommandClientState().socket;
    if (terminated_ || !socket.Connected()) return;
    GlobalLockGuard exchangeLock(0);
    size_t sent = 0;
    while (sent < frame_.size()) {
      if (terminated_ || !socket.Connected()) return AbortExchange();
      const int part = static_cast<int>(std::min<size_t>(frame_.size() - sent, INT_MAX));
      const int done = socket.SendData(frame_.data() + sent, part);
      if (done <= 0) return AbortExchange();
      sent += static_cast<size_t>(done);
    }
    ReadReply(socket);
  }

  void ReadReply(TCustomWinSocket& socket) {
    reply_.clear();
    char head[255];
    std::vector<char> block;  // the body's read buffer, allocated once
    uint32_t declared = 0;
    while (!terminated_ && socket.Connected()) {
      if (!WaitForData(socket)) return AbortExchange();
      char* into = head;
      size_t want = sizeof head;
      if (reply_.size() >= 4) {
        // One byte more than the rest shows a peer that sends more than it
        // declared, instead of leaving those bytes for the next exchange.
        want = std::min<size_t>(size_t(declared) - reply_.size() + 1, kReplyReadBlock);
        if (block.empty()) block.resize(want);
        want = std::min(want, block.size());
        into = block.data();
      }
      const int received = socket.ReceiveData(into, static_cast<int>(want));
      if (received <= 0) {
        socket.Close();
        return;
      }
      reply_.append(into, static_cast<size_t>(received));
      if (reply_.size() < 4) continue;
      declared = GetLE32(reply_.data());
      if (declared < 5 || declared > kMaxReplyFrameLength || reply_.size() > declared) return AbortExchange();
      if (reply_.size() == declared) {
        returnValue_ = 0;
        return;
      }
    }
  }

  // Polls in 1 ms steps, at most NetworkTimeout times (at least once);
  // false when nothing became readable, the wait was aborted or the
  // connection went away. A step ends as soon as data arrives.
  bool WaitForData(TCustomWinSocket& socket) {
    const int32_t polls = std::max<int32_t>(NetworkTimeout.load(), 1);
    for (int32_t i = 0; i < polls; ++i) {
      if (socket.WaitReadable(1)) return true;
      if (CommandClientState().abort || terminated_ || !socket.Connected()) return false;
    }
    return false;
  }

  // Ends the exchange as failed: the connection is closed, so the other end
  // can never pair a late reply with the next request.
  void AbortExchange() {
    if (terminated_.exchange(true)) return;
    TCustomWinSocket& socket = CommandClientState().socket;
    if (socket.Connected()) socket.Close();
  }

  std::string reply_;
  std::string frame_;
  int returnValue_ = -1;  // written before the worker signals the end
  std::atomic<bool> terminated_{false};
};

// One exchange on a worker, for the user-interface thread, which must keep
// its messages running meanwhile. Started by the constructor; the caller
// waits with WaitPumpingMessages.
class TCommandClientThread {
 public:
  explicit TCommandClientThread(std::string frame)
      : exchange_(std::move(frame)), job_([this] { returnValue_ = exchange_.Run(); }) {}
  TCommandClientThread(const TCommandClientThread&) = delete;
  TCommandClientThread& operator=(const TCommandClientThread&) = delete;

  // Waits in 1 ms steps, calling the pump after each step that ends without
  // the exchange having finished (the worker's end wakes the wait at once);
  // then the return value (0: a whole reply).
  int WaitPumpingMessages(const std::function<void()>& pump) {
    job_.WaitPumpingMessages(pump);
    return returnValue_;
  }

  std::string TakeReply() { return exchange_.TakeReply(); }

 private:
  TFrameExchange exchange_;
  int returnValue_ = -1;
  TWorkerJob job_;  // last: started once everything it uses exists, ended first
};

// The thread that installed the wait pump: the user-interface thread,
// whose exchanges run on a worker while it pumps. Any other thread runs its
// exchanges itself; it has no messages to keep running.
std::atomic<std::thread::id>& PumpThread() {
  static std::atomic<std::thread::id> thread{};
  return thread;
}

enum class TExchangeResult { Ok, Transport, Decode };

TExchangeResult Exchange(const std::string& payload, std::string& reply) {
  TClientState& state = CommandClientState();
  // The server switches compression only after it answered, so one exchange
  // uses one mode both ways.
  const bool compressed = state.compress;
  std::string body;
  if (compressed) {
    body = payload;
    if (!PackPayload(body, false)) return TExchangeResult::Decode;
  }
  TCipher& cipher = ChannelCipher();
  cipher.ResetFeedback();
  std::optional<std::string> sealed = cipher.EncryptString(compressed ? body : payload);
  cipher.ResetFeedback();
  // The body may hold a login proof; it is not left in freed memory.
  OPENSSL_cleanse(body.data(), body.size());
  if (!sealed || sealed->size() > UINT32_MAX - 4) return TExchangeResult::Decode;

  std::string frame(4, '\0');
  PutLE32(frame.data(), static_cast<uint32_t>(sealed->size() + 4));
  frame += *sealed;
  sealed.reset();

  std::string received;
  if (PumpThread().load() != std::this_thread::get_id()) {
    // Off the user-interface thread: no hand-off to a worker and back.
    TFrameExchange exchange(std::move(frame));
    if (exchange.Run() != 0) return TExchangeResult::Transport;
    received = exchange.TakeReply();
  } else {
    TCommandClientThread thread(std::move(frame));
    // A copy: the pump may replace itself while it runs.
    const std::function<void()> pump = state.pump;
    if (thread.WaitPumpingMessages(pump) != 0) return TExchangeResult::Transport;
    received = thread.TakeReply();
  }
  cipher.ResetFeedback();
  std::optional<std::string> opened = cipher.DecryptString(std::string_view(received).substr(4));
  cipher.ResetFeedback();
  if (!opened) return TExchangeResult::Decode;
  if (compressed && !PackPayload(*opened, true, kMaxReplyFrameLength)) return TExchangeResult::Decode;
  reply = std::move(*opened);
  return TExchangeResult::Ok;
}

}  // namespace

TCustomWinSocket& CommandSocket() { return CommandClientState().socket; }

TCipher& ChannelCipher() {
  TClientState& state = CommandClientState();
  if (!state.cipher) {
    state.cipher = std::make_unique<TCipher_Cast256>();
    state.cipher->InitKey(state.channelKey, nullptr);
  }
  return *state.cipher;
}

void SetChannelKey(std::string_view key) {
  TClientState& state = CommandClientState();
  state.channelKey = key;
  if (state.cipher) state.cipher->InitKey(state.channelKey, nullptr);
}

namespace {

// What the connect worker is given and hands back; the caller reads the
// results only after the worker ended.
struct TConnectJob {
  std::string host;
  uint16_t port = 0;
  bool useProxy = false;
  std::string proxyHost;
  uint16_t proxyPort = 0;
  bool useSSL = false;
  std::string acceptedFingerprint;
  uint32_t timeout = kDefaultConnectTimeout;

  bool ok = false;
  TConnectFailure failure;
  std::string serverFingerprint;
};

// On the worker: connect, the proxy's CONNECT, the TLS handshake. Each
// waits for the peer at most the connect time-out; a close of the socket
// from the waiting caller ends any of them at once.
void RunConnect(TConnectJob& job) {
  TCustomWinSocket& socket = CommandClientState().socket;
  socket.SetTimeout(job.timeout);
  const std::string& target = job.useProxy ? job.proxyHost : job.host;
  const uint16_t targetPort = job.useProxy ? job.proxyPort : job.port;
  const int connected = IsHostName(target) ? socket.Connect(target, "", targetPort)
                                           : socket.Connect("", target, targetPort);
  if (connected != 0) {
    job.failure.Stage = TConnectStage::Connect;
    job.failure.SocketError = connected;
    return;
  }
  // Each frame goes out in one send; do not hold its last segment back.
  const int on = 1;
  setsockopt(socket.Handle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  if (job.useProxy && !ProxyConnect(socket, job.host, job.port)) {
    socket.Close();
    job.failure.Stage = TConnectStage::Proxy;
    return;
  }
  if (job.useSSL) {
    const TSSLContext* context = SSLClientContext();
    // Asked for TLS but it cannot be had: refuse rather than send in the clear.
    int handshake = 0;
    if (context != nullptr) handshake = socket.StartTLS(*context, TSSLPeerCheck{job.host, job.acceptedFingerprint});
    const TSSLSession* session = socket.TLSSession();
    if (session != nullptr) job.serverFingerprint = session->PeerFingerprint();
    if (handshake <= 0) {
      job.failure.Stage = TConnectStage::TLS;
      if (session != nullptr) job.failure.TLS = session->Failure();
      if (job.failure.TLS.Kind == TSSLFailureKind::None) {
        job.failure.TLS.Kind = TSSLFailureKind::Other;
        job.failure.TLS.Text = context == nullptr ? "TLS is not available" : "no TLS session";
      }
      socket.Close();
      return;
    }
  }
  job.ok = true;
}

}  // namespace

bool ConnectServer(const std::string& host, int port, bool useProxy, int proxyPort, const std::string& proxyHost) {
  TClientState& state = CommandClientState();
  DisconnectServer();
  state.compress = false;
  state.serverFingerprint.clear();
  state.connectFailure = TConnectFailure{};
  // A Cancel of an earlier attempt must not end this one.
  state.abort = false;
  if (useProxy && !IsRequestLineSafe(host)) {
    state.connectFailure.Stage = TConnectStage::Proxy;
    return false;
  }

  TConnectJob job;
  job.host = host;
  job.port = static_cast<uint16_t>(port);
  job.useProxy = useProxy;
  job.proxyHost = proxyHost;
  job.proxyPort = static_cast<uint16_t>(proxyPort);
  job.useSSL = state.useSSL;
  job.acceptedFingerprint = state.acceptedFingerprint;
  // Never longer than a reply may take either.
  job.timeout = std::min<uint32_t>(state.connectTimeout, static_cast<uint32_t>(std::max<int32_t>(NetworkTimeout.load(), 1)));

  TCustomWinSocket& socket = state.socket;
  bool cancelled = false;
  try {
    // Lock 0 keeps an exchange started meanwhile from writing into the
    // handshake; it waits for the connection like any other.
    TWorkerJob worker([&job] {
      GlobalLockGuard exchangeLock(0);
      RunConnect(job);
    });
    const std::function<void()> pump = state.pump;
    worker.WaitPumpingMessages([&] {
      if (state.abort && !cancelled) {
        // Closing wakes the worker wherever it waits on the peer.
        cancelled = true;
        socket.Close();
      }
      if (pump) pump();
    });
  } catch (...) {
    // No thread to be had, or a pump that threw (the worker has ended).
    socket.Close();
    state.connectFailure.Stage = TConnectStage::Connect;
    return false;
  }
  state.serverFingerprint = job.serverFingerprint;
  if (cancelled || state.abort) {
    socket.Close();
    state.connectFailure = TConnectFailure{};
    state.connectFailure.Stage = TConnectStage::Cancelled;
    return false;
  }
  state.connectFailure = job.failure;
  if (!job.ok) return false;
  // A blocked read or send gives up when a reply wait would.
  socket.SetTimeout(static_cast<uint32_t>(std::max<int32_t>(NetworkTimeout.load(), 1)));
  return true;
}

TConnectFailure LastConnectFailure() { return CommandClientState().connectFailure; }

void SetConnectTimeout(uint32_t milliseconds) {
  CommandClientState().connectTimeout = milliseconds == 0 ? kDefaultConnectTimeout : std::min(milliseconds, kDefaultConnectTimeout);
}

bool DisconnectServer() {
  TCustomWinSocket& socket = CommandClientState().socket;
  if (!socket.Connected()) return false;
  socket.Close();
  return true;
}

bool IsServerConnected() { return CommandClientState().socket.Connected(); }

// A handshake that failed verification closes the socket, so an open socket
// with a session is a verified one.
bool ServerChannelVerified() {
  const TCustomWinSocket& socket = CommandClientState().socket;
  return socket.Connected() && socket.TLSSession() != nullptr;
}

void SetConnectSSL(bool useSSL) { CommandClientState().useSSL = useSSL; }

void SetConnectSSLFingerprint(const std::string& fingerprint) { CommandClientState().acceptedFingerprint = fingerprint; }

std::string ServerCertificateFingerprint() { return CommandClientState().serverFingerprint; }

void EnableCompression() {
  std::string request(8, '\0');
  PutLE32(request.data(), kCommandEnableCompression);
  constexpr std::size_t kAnswerAt = EnableCompressionCommand::Compression.row->offset;
  request[kAnswerAt] = 1;
  std::string reply;
  // A reply too short to hold the answer byte agrees to nothing.
  if (ExchangePayload(request, reply) && reply.size() > kAnswerAt && GetLE32(reply.data()) == 0) {
    CommandClientState().compress = reply[kAnswerAt] != 0;
  }
}

bool PayloadsCompressed() { return CommandClientState().compress; }

bool SendCommand(int32_t command, std::span<uint8_t> buffer, size_t size, size_t capacity) {
  assert(buffer.size() >= 4 && size <= buffer.size() && capacity <= buffer.size());
  if (buffer.size() < 4) return false;
  PutLE32(buffer.data(), static_cast<uint32_t>(command));
  std::string reply;
  const size_t sent = std::min(size, buffer.size());
  if (!ExchangePayload(std::string(reinterpret_cast<const char*>(buffer.data()), sent), reply)) return false;
  // Fewer bytes than the status would leave part of the command number in
  // it, and two zero bytes over 4096 read as success.
  if (reply.size() < 4) return false;
  const size_t limit = capacity != 0 ? std::min(capacity, buffer.size()) : buffer.size();
  std::memcpy(buffer.data(), reply.data(), std::min(reply.size(), limit));
  return true;
}

bool SendCommand(int32_t command, std::string& buffer, size_t size) {
  assert(buffer.size() >= 4 && size <= buffer.size());
  if (buffer.size() < 4) return false;
  PutLE32(buffer.data(), static_cast<uint32_t>(command));
  std::string reply;
  if (!ExchangePayload(buffer.substr(0, size), reply) || reply.size() < 4) return false;
  buffer = std::move(reply);
  return true;
}

bool ExchangePayload(const std::string& payload, std::string& reply) {
  TClientState& state = CommandClientState();
  reply.clear();
  TExchangeResult result;
  try {
    result = Exchange(payload, reply);
  } catch (...) {
    LogCaughtException("A remote exchange");
    // Out of memory, no thread to be had, or a pump that threw: reported
    // like a reply that cannot be decoded.
    result = TExchangeResult::Decode;
  }
  if (result != TExchangeResult::Ok) reply.clear();
  if (result == TExchangeResult::Decode) {
    ++state.errorsReported;
    const auto hook = state.errorHook;
    if (hook) hook(std::string(kCommandErrorText));
  }
  if (!state.socket.Connected()) {
    const auto hook = state.disconnectHook;
    if (hook) hook();
  }
  return result == TExchangeResult::Ok;
}

void SetCommandAbort(bool abort) { CommandClientState().abort = abort; }

bool CommandAbort() { return CommandClientState().abort; }

void SetCommandWaitPump(std::function<void()> pump) {
  PumpThread() = pump ? std::this_thread::get_id() : std::thread::id();
  CommandClientState().pump = std::move(pump);
}

void SetOnCommandDisconnect(std::function<void()> hook) { CommandClientState().disconnectHook = std::move(hook); }

void SetCommandErrorHook(std::function<void(const std::string& message)> hook) {
  CommandClientState().errorHook = std::move(hook);
}

std::uint64_t CommandErrorsReported() { return CommandClientState().errorsReported; }

bool PackPayload(std::string& text, bool inflate, std::size_t limit) {
  std::string out;
  if (!inflate) {
    uLongf length = compressBound(static_cast<uLong>(text.size()));
    out.resize(length);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
      return false;
    out.resize(length);
    text = std::move(out);
    return true;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(text.data());
  z.avail_in = static_cast<uInt>(text.size());
  int result = Z_OK;
  char block[65536];
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(block);
    z.avail_out = sizeof block;
    result = ::inflate(&z, Z_NO_FLUSH);
    const size_t produced = sizeof block - z.avail_out;
    if (out.size() + produced > limit) {
      result = Z_MEM_ERROR;
      break;
    }
    out.append(block, produced);
  }
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (whole) text = std::move(out);
  return whole;
}
