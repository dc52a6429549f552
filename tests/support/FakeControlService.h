#pragma once
// A stand-in for the server's control service on a loop-back port: the
// server side of the remote-administration channel, written apart from the
// client so that each checks the other.
//
// Per connection: frames of a 32-bit little-endian total length and the
// CAST-256 cipher text of the payload (feedback mode, started from the
// cipher's initial vector for every message); zlib payloads both ways after
// it agreed to compression (command 4137, which the service answers itself;
// it switches after its answer). Every other request goes to the handler,
// which returns the reply record; the transport knows nothing of commands,
// so a command dispatcher can sit on top. A request it cannot decode closes
// the connection.
//
// Faults (SetFault) change how the next replies go out, to test the
// client's limits and waits. Connections are served one after another on
// the service's own thread; the destructor shuts the connection in hand
// down and joins.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/net/SSLUnit.h"
#include "support/LoopbackServer.h"

namespace testsupport {

class FakeControlService {
 public:
  using Handler = std::function<std::string(const std::string& request)>;

  enum class Fault {
    None,
    Dribble,         // the reply goes out a few bytes at a time
    Silence,         // requests are read and never answered
    CloseMidReply,   // half the reply frame, then the connection closes
    OversizeLength,  // the reply declares more than the client may take
    ShortLength,     // the reply declares 4 bytes (no payload) and sends its payload
    ExtraBytes,      // the reply frame is followed by bytes it did not declare
    CorruptZlib,     // a compressed reply whose zlib stream is broken
    RawReply,        // the handler's reply goes out as it is, unframed and
                     // unenciphered, and the connection closes
    UncompressedPayload,  // while compressing, the handler's reply is
                          // enciphered as it is, without deflating it
  };

  struct Options {
    std::string channelKey;                 // the key both ends share
    const TSSLContext* tls = nullptr;       // serve TLS with this context; plain when null
    bool agreeToCompression = true;         // the answer to command 4137
    bool knowsCompression = true;           // false: 4137 goes to the handler like any command
    // Called on the service's thread when a connection is accepted, before
    // its first request: per-connection state of a handler starts here.
    std::function<void()> onConnection;
    uint16_t port = 0;  // the port to listen on; 0: a free one the system chooses
  };

  FakeControlService(Handler handler, Options options);
  ~FakeControlService();
  FakeControlService(const FakeControlService&) = delete;
  FakeControlService& operator=(const FakeControlService&) = delete;

  bool ok() const { return server_ && server_->ok(); }
  uint16_t port() const { return server_->port(); }
  int connections() const { return server_->accepted(); }

  void SetFault(Fault fault) { fault_ = fault; }
  // A non-zero status is written over the first 32 bits of every reply.
  void SetStatus(uint32_t status) { status_ = status; }

  // The decoded requests in order of arrival (the 4137 requests too).
  std::vector<std::string> Requests() const;
  // Forgets the requests recorded so far (a long-running caller).
  void ClearRequests();
  // Whether the current connection compresses (after 4137 agreed).
  bool Compressing() const { return compressing_; }

 private:
  void Serve(int handle);

  Handler handler_;
  Options options_;
  std::atomic<Fault> fault_{Fault::None};
  std::atomic<uint32_t> status_{0};
  std::atomic<bool> compressing_{false};
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::unique_ptr<LoopbackServer> server_;  // last: stopped first
};

}  // namespace testsupport
