/*
 * Serves the control protocol on the LoopbackServer's thread: for each accepted connection, Serve
 * optionally does a TLS handshake, then loops reading length-framed CAST-256 requests through a
 * buffered Channel. Once compression is on, each request is inflated before it is recorded. The
 * service answers 4137 itself and passes every other request to the handler. The reply then gets
 * the status overwrite and the current fault before being framed, enciphered and sent. fault_ and
 * status_ are read for each reply, so the test thread may change them between requests. requests_
 * is shared under lock_.
 */
#include "support/FakeControlService.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/crypto/CipherCast256.h"
#include "foundation/net/SSLUseUnit.h"

namespace testsupport {

namespace {

// The command number the service answers itself instead of calling the handler.
constexpr uint32_t kEnableCompression = 4137;
// Far above anything a test sends; only keeps a broken client from making
// the service allocate without bound.
constexpr uint32_t kLargestRequest = 64u << 20;
// What the oversize fault declares: one byte over the client's limit.
constexpr uint32_t kOversizeLength = 209715201;

// Reads the first four bytes, so the caller must pass at least four; "\x08\0\0\0" gives 8.
uint32_t GetLE32(const std::string& bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Overwrites the first four bytes in place; the string must already hold at least four.
void PutLE32(std::string& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

std::string Deflate(const std::string& text) {
  // compressBound sizes the buffer for the worst case, and the string is then cut to the length
  // compress2 reports.
  uLongf length = compressBound(static_cast<uLong>(text.size()));
  std::string stream(length, '\0');
  compress2(reinterpret_cast<Bytef*>(stream.data()), &length, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
  stream.resize(length);
  return stream;
}

bool Inflate(const std::string& stream, std::string& text) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int result = Z_OK;
  char block[16384];
  // Appends 16 KiB blocks until the stream ends or fails; text can pass kLargestRequest by up to
  // one block before the loop stops, and success needs Z_STREAM_END with no input left over.
  while (result == Z_OK && text.size() <= kLargestRequest) {
    z.next_out = reinterpret_cast<Bytef*>(block);
    z.avail_out = sizeof block;
    result = inflate(&z, Z_NO_FLUSH);
    text.append(block, sizeof block - z.avail_out);
  }
  inflateEnd(&z);
  return result == Z_STREAM_END && z.avail_in == 0;
}

// The connection, plain or under TLS. Reads go through a buffer, so a
// frame's length and body usually come in one receive.
class Channel {
 public:
  Channel(int handle, TSSLSession* tls) : handle_(handle), tls_(tls) {}

  // Refills the buffer only when it is empty, so one receive can serve a frame's header and body;
  // an end or error mid-count gives false.
  bool Read(char* into, size_t count) {
    while (count > 0) {
      if (start_ == end_) {
        const ssize_t got = tls_ != nullptr ? SSLRead(*tls_, buffer_, static_cast<int>(sizeof buffer_))
                                            : recv(handle_, buffer_, sizeof buffer_, 0);
        if (got <= 0) return false;
        start_ = 0;
        end_ = static_cast<size_t>(got);
      }
      const size_t part = std::min(count, end_ - start_);
      std::memcpy(into, buffer_ + start_, part);
      start_ += part;
      into += part;
      count -= part;
    }
    return true;
  }

  // Loops because a send or SSLWrite may take only part of the bytes.
  bool Write(const char* from, size_t count) {
    while (count > 0) {
      const ssize_t put = tls_ != nullptr ? SSLWrite(*tls_, from, static_cast<int>(count))
                                          : send(handle_, from, count, MSG_NOSIGNAL);
      if (put <= 0) return false;
      from += put;
      count -= static_cast<size_t>(put);
    }
    return true;
  }

 private:
  int handle_;
  TSSLSession* tls_;
  char buffer_[65536];
  size_t start_ = 0;
  size_t end_ = 0;
};

}  // namespace

FakeControlService::FakeControlService(Handler handler, Options options)
    : handler_(std::move(handler)), options_(std::move(options)) {
  server_ = std::make_unique<LoopbackServer>("127.0.0.1", [this](int handle) { Serve(handle); }, SOCK_STREAM,
                                             options_.port);
}

// Resetting server_ first stops the serving thread while handler_, options_ and the other members
// it uses still exist.
FakeControlService::~FakeControlService() { server_.reset(); }

std::vector<std::string> FakeControlService::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void FakeControlService::ClearRequests() {
  std::lock_guard<std::mutex> guard(lock_);
  requests_.clear();
}

void FakeControlService::Serve(int handle) {
  const int on = 1;
  // Without Nagle, small replies and Dribble's 3-byte pieces go out at once.
  setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (options_.onConnection) options_.onConnection();
  PSSLSession session;
  if (options_.tls != nullptr) {
    session = SSLNewSession(*options_.tls);
    // A failed TLS setup or handshake closes the connection before any request is read.
    if (!session || !SSLSetHandle(*session, handle) || SSLHandshake(*session, false) == 0) return;
  }
  Channel channel(handle, session.get());
  TCipher_Cast256 cipher;
  cipher.InitKey(options_.channelKey, nullptr);
  bool compressing = false;
  compressing_ = false;

  for (;;) {
    std::string head(4, '\0');
    if (!channel.Read(head.data(), 4)) return;
    const uint32_t length = GetLE32(head);
    // The length counts its own 4 bytes, so 20 means 16 bytes of cipher text; a value below 4 or
    // above kLargestRequest closes the connection.
    if (length < 4 || length > kLargestRequest) return;
    std::string sealed(length - 4, '\0');
    if (!channel.Read(sealed.data(), sealed.size())) return;
    // Feedback restarts for every message, so each one decrypts from the initial vector.
    cipher.ResetFeedback();
    const std::optional<std::string> opened = cipher.DecryptString(sealed);
    if (!opened) return;
    std::string request;
    if (!compressing) {
      request = *opened;
    } else if (!Inflate(*opened, request)) {
      return;
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(request);
    }

    std::string reply;
    // The switch waits until the answer is sent, so the 4137 answer itself still goes out in the
    // old mode.
    bool compressAfter = compressing;
    // Needs the 4-byte command and one flag byte; the answer is 8 zero bytes with byte 4 set to 1
    // when compression is agreed.
    if (options_.knowsCompression && request.size() >= 5 && GetLE32(request) == kEnableCompression) {
      reply.assign(8, '\0');
      compressAfter = options_.agreeToCompression && request[4] != 0;
      reply[4] = compressAfter ? 1 : 0;
    } else {
      reply = handler_(request);
    }
    // Also applies to the service's own 4137 answer.
    if (status_ != 0 && reply.size() >= 4) PutLE32(reply, status_);

    // Read once, so every branch below sees the same fault.
    const Fault fault = fault_;
    // The request is still recorded, but compression never switches, because the update below is
    // skipped.
    if (fault == Fault::Silence) continue;
    if (fault == Fault::RawReply) {
      channel.Write(reply.data(), reply.size());
      return;
    }
    std::string payload = reply;
    // With UncompressedPayload the plain reply is enciphered even while compressing.
    if (compressing && fault != Fault::UncompressedPayload) payload = fault == Fault::CorruptZlib ? std::string("\x78\x9c not a deflate stream") : Deflate(reply);
    cipher.ResetFeedback();
    const std::optional<std::string> answer = cipher.EncryptString(payload);
    if (!answer) return;
    std::string frame(4, '\0');
    PutLE32(frame, static_cast<uint32_t>(answer->size() + 4));
    frame += *answer;

    switch (fault) {
      case Fault::OversizeLength:
        // Only the declared length changes; the real body still follows.
        PutLE32(frame, kOversizeLength);
        break;
      case Fault::ShortLength:
        PutLE32(frame, 4);
        break;
      case Fault::ExtraBytes:
        frame += "more";
        break;
      case Fault::CloseMidReply:
        // Sends the first half and then returns, which ends the connection.
        channel.Write(frame.data(), frame.size() / 2);
        return;
      case Fault::Dribble:
        for (size_t at = 0; at < frame.size(); at += 3) {
          if (!channel.Write(frame.data() + at, std::min<size_t>(3, frame.size() - at))) return;
          std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        // Dribble applies the agreed compression change just like a normally sent reply.
        compressing = compressing_ = compressAfter;
        continue;
      default:
        break;
    }
    if (!channel.Write(frame.data(), frame.size())) return;
    compressing = compressing_ = compressAfter;
  }
}

}  // namespace testsupport
