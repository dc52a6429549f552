#pragma once
// A one-shot HTTP/1.1 client: fetches one URL over HTTP or HTTPS into a new
// temporary file, following redirects, with Basic authorisation taken from
// the URL, an optional HTTP proxy and the cookies the server sets on the way.
//
// URLs: "http://", "https://" or no scheme (plain HTTP); "user:password@"
// before the host sends "Authorization: Basic"; "%" escapes in the user
// name, password and host are decoded ("+" stays "+"). The port defaults to
// 80 or 443; "[address]" is an IPv6 address. A URL holding control bytes or
// blanks, an empty host, port 0 or another scheme is refused. The fragment
// ("#...") is never sent.
//
// What goes out: "METHOD path HTTP/1.1", "Host: host[:port]", the caller's
// extra header lines, the Basic line, one "Cookie:" line, and for a request
// body a "Content-Length:" line unless the caller gave one. The method is
// the first line of the request text ("GET" without one); what follows its
// first line feed is the request body.
//
// What counts: the status code is read from the status line
// ("HTTP/x.y NNN ..."), never searched for in it. 200 writes the body (with
// the reply header first when keep-headers is set); 301 and 302 follow
// "Location:"; anything else writes nothing. Bodies are delimited by
// "Transfer-Encoding: chunked" (decoded), "Content-Length:", or the end of
// the connection; a body cut short, a malformed chunk, or a time-out is a
// failure. "Set-Cookie:" values (name=value, attributes dropped) are sent
// back along the redirect chain and kept in the state.
//
// Redirects: at most 32 are followed (the request after the 32nd redirect is
// the last). One whose scheme, host or port differs from the request before
// it gets a new connection and loses the URL's credentials, the
// "Authorization:" and "Cookie:" lines and the cookies; one from https to
// http is refused.
//
// Proxy: "host:port" or "http://host:port". Plain URLs go to the proxy with
// the absolute URL (without credentials) in the request line; https URLs
// open a tunnel with "CONNECT host:port" and speak TLS to the server through
// it, so the proxy sees neither the request nor the reply.
//
// TLS: a client context from CreateSSLClientContext verifies the server's
// certificate chain against the system store and its host name; a peer that
// fails gives no download. A context the caller put into the state is used
// instead (the caller then decides what it trusts).
//
// Limits (HttpLimits, process-wide): reply header 64 KiB, body 64 MiB (a
// larger Content-Length is refused before reading), 5 minutes of silence per
// read. A chunk-size line is at most 1,024 bytes, trailers count toward the
// header limit. NUL and 8-bit bytes in bodies are data; in header lines
// they are kept as they are.
//
// Files: the temporary file is created in the private temporary folder
// (GetTempDir, no fall-back) with mode 0600 under a unique name made by
// mkstemp: the local time as "yyyymmddhhnnss", the request counter in
// lower-case hexadecimal (at least four digits), six random characters and
// ".tmp". The returned name is in server form; the caller deletes the file.
// A download that fails or wrote no byte leaves no file behind.
//
// Nothing throws. Threads: any thread may download; a connection state is
// used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/net/SSLUnit.h"

class TCustomWinSocket;

// A connection kept between downloads by a caller that passes it. Without
// one, each request of a download uses its own connection.
struct THttpConnectionState {
  THttpConnectionState();
  ~THttpConnectionState();
  THttpConnectionState(const THttpConnectionState&) = delete;
  THttpConnectionState& operator=(const THttpConnectionState&) = delete;

  // The socket, created on the first request and reused while it stays
  // connected to the same server (and proxy) over the same scheme.
  std::unique_ptr<TCustomWinSocket> Socket;
  // The TLS context for https requests; created on the first one when empty.
  TSSLContext Context;
  // The cookies the last server set, "name=value" joined by "; ".
  std::string Cookie;
  // Where Socket is connected; set by the download.
  std::string Endpoint;
};

struct THttpLimits {
  std::size_t MaxHeaderBytes = 64 * 1024;
  std::uint64_t MaxBodyBytes = 64ull * 1024 * 1024;
  int ReadTimeoutMs = 300000;
};
THttpLimits HttpLimits();
void SetHttpLimits(const THttpLimits& limits);

// Downloads url (see above). fileName receives the temporary file holding
// the body, or an empty text when nothing was written; the result tells the
// same. redirectDepth counts redirects already followed by the caller.
// extraHeaders are whole lines, each ending in CR LF.
bool DownloadHttpFile(const std::string& url, bool keepHeaders, const std::string& requestText,
                      std::string& fileName, THttpConnectionState* state, const std::string& proxyUrl,
                      int redirectDepth, const std::string& extraHeaders);
// The usual call: a GET without state, proxy or extra headers.
bool DownloadHttpFile(const std::string& url, std::string& fileName);

enum class THttpRead {
  Ok,        // a block (one-read) or a text holding CR LF CR LF
  Closed,    // the peer ended the connection, or the socket was not connected
  TimedOut,  // no byte within the read time-out
  TooLarge,  // no CR LF CR LF within maxBytes
};
// Reads from the socket into text (cleared first) in blocks of up to 2,048
// bytes: with oneRead one block, otherwise until the text holds CR LF CR LF
// (which may be followed by more bytes). Closed and TimedOut close the
// socket.
THttpRead ReadHTTPReply(TCustomWinSocket& socket, bool oneRead, std::string& text,
                        std::size_t maxBytes = HttpLimits().MaxHeaderBytes);

// The path a relative location names from the request path basePath: the
// base without its query, cut after its last "/", with the location appended
// (or replaced by it when it starts with "/"), "." and ".." segments
// resolved, and the location's query kept.
std::string ResolveRelativeURL(const std::string& basePath, const std::string& location);

// Decodes a "Transfer-Encoding: chunked" body fed in pieces of any size.
// Each chunk's data goes to the sink as it arrives; a sink that returns false
// stops decoding (Failed then). Chunk extensions are ignored, trailers are
// read and dropped. Bytes after the final CR LF are not part of the body.
class THttpChunkDecoder {
 public:
  using Sink = std::function<bool(std::string_view data)>;
  explicit THttpChunkDecoder(std::size_t maxTrailerBytes = HttpLimits().MaxHeaderBytes)
      : maxTrailerBytes_(maxTrailerBytes) {}

  // False once the stream is malformed or the sink refused; further calls
  // then do nothing. Input after Done is ignored.
  bool Feed(std::string_view data, const Sink& sink);
  bool Done() const { return state_ == State::Done; }
  bool Failed() const { return state_ == State::Failed; }

 private:
  enum class State { SizeLine, Data, DataEnd, Trailer, Done, Failed };
  bool EndSizeLine();

  State state_ = State::SizeLine;
  std::string line_;
  std::uint64_t remaining_ = 0;
  std::size_t trailerBytes_ = 0;
  std::size_t maxTrailerBytes_;
};
